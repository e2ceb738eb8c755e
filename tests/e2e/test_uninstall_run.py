"""uninstall.exe end to end: its arguments, its own command-line splitting, and whole runs with
their phases, from the confirmation to the ending."""

import os
import shutil
import time
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
CONFIRM = "To do so press enter otherwise press Ctrl+C or just close this window"


class ArgumentTest(wine.OutputTestCase):
    def test_no_argument_waits_for_a_line_then_ends_with_0(self):
        process = wine.start(UNINSTALL, cwd=self.tmp, stdin=None)
        self.addCleanup(process.kill)
        time.sleep(1.5)
        self.assertIsNone(process.poll(), "the program must wait for Enter")
        stdout, _ = process.communicate(b"some text\n", timeout=30)
        self.assertOutput(wine.Result(stdout, process.returncode),
                          ["Missing uninstall log filename, it ends in a .del"], 0,
                          prompt="Press enter to quit...")

    def test_no_argument_with_input_at_its_end(self):
        result = wine.run(UNINSTALL, stdin=b"", cwd=self.tmp)
        self.assertOutput(result, ["Missing uninstall log filename, it ends in a .del"], 0,
                          prompt="Press enter to quit...")

    def test_an_argument_that_is_not_a_full_path_ends_at_once_with_1(self):
        d = self.drive("D")
        work = d.path("work")
        canary = self.write(d.path("canary.txt"), "keep")
        # Each of these names a real log when read relative to the current folder: were any of
        # them read, the canary would go.
        log = "[Files]\n1=D:\\canary.txt\n"
        self.write_log(os.path.join(work, "log.del"), log)
        self.write_log(os.path.join(work, "a.del"), log)
        self.write_log(d.path("a.del"), log)
        for argument in ["log.del", r"\\server\share\a.del", "D:/work/a.del", "D:a.del",
                         r"\a.del", "a.del:\\x"]:
            with self.subTest(argument=argument):
                result = wine.run(UNINSTALL, [argument], stdin=b"\n", cwd=work)
                self.assertOutput(result, ["The uninstall log parameter must be a full path"], 1)
                self.assertTrue(os.path.exists(canary))
        self.assertEqual(sorted(os.listdir(work)), ["a.del", "log.del"])

    def test_only_the_first_argument_must_be_a_full_path(self):
        # "D:\tarnwick\My" passes the test; the second argument completes the path.
        d = self.drive("D")
        self.write_log(d.path("tarnwick", "My App.del"), "[App]\nName=Joined\n")
        self.write_log(d.path("tarnwick", "other.del"), "")
        result = wine.run(UNINSTALL, [d.win("tarnwick", "My"), "App.del"], stdin=b"\n",
                          cwd=self.tmp)
        self.assertOutput(result, ["Your about to uninstall Joined!", CONFIRM,
                                   "Executing commsds...", "Deleting files...",
                                   "Deleting registry keys...", "Executing commands..."], 0)
        self.assertEqual(os.listdir(d.path("tarnwick")), ["other.del"])


class CommandLineTest(wine.OutputTestCase):
    """The command line as the system hands it over, split by the program's own rule: blanks
    and control characters separate, double quotes group and are dropped, a backslash is an
    ordinary character (unlike the C runtime's rule, where \\" stands for a quote)."""

    def test_the_log_path_is_rebuilt_from_the_raw_command_line(self):
        d = self.drive("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(UNINSTALL, d.path("tarnwick", "uninstall.exe"))
        self.write_log(d.path("tarnwick", "other.del"), "")
        exe = r"D:\tarnwick\uninstall.exe"
        for command_line in [
                exe + r" D:\tarnwick\My App.del",
                exe + r' "D:\tarnwick\My App.del"',
                exe + " D:\\tarnwick\\My \t  App.del  ",
                exe + " D:\\tarnwick\\My\t\"App.del\"",
                exe + r' "D:\tarnwick\"My App.del',
                '"' + exe + '"\t\t' + r'D:\tarnwick\My   App.del',
        ]:
            with self.subTest(command_line=command_line):
                self.write_log(d.path("tarnwick", "My App.del"),
                               "[App]\nName=My App\n[Files]\n1=D:\\app\\file.txt\n")
                self.write(d.path("app", "file.txt"), "x")
                result = wine.run_raw(command_line, stdin=b"\n", cwd=self.tmp)
                self.assertOutput(result, [
                    "Your about to uninstall My App!", CONFIRM, "Executing commsds...",
                    "Deleting files...", r"File: D:\app\file.txt deleted",
                    "Deleting registry keys...", "Executing commands..."
                ], 0)
                self.assertEqual(sorted(os.listdir(d.path("tarnwick"))),
                                 ["other.del", "uninstall.exe"])
                self.assertFalse(os.path.exists(d.path("app", "file.txt")))


class MissingLogTest(wine.OutputTestCase):
    def test_a_log_path_that_names_no_file_runs_empty_then_fails_to_delete_it(self):
        d = self.drive("D")
        self.write_log(d.path("tarnwick", "other.del"), "")
        record = os.path.join(self.tmp, "report.txt")
        result = wine.run(UNINSTALL, [d.win("tarnwick", "missing.del")], stdin=b"\n",
                          cwd=self.tmp, env={"RECORD_FILE": wine.windows_path(record)})
        self.assertOutput(result, [
            "Your about to uninstall tarnwick app!", CONFIRM, "Executing commsds...",
            "Deleting files...", "Deleting registry keys...", "Executing commands...",
            "Exception EOSError in module uninstall.exe at <ADDR>.\nSystem Error.  Code: 2.\r\n" +
            wine.system_message(2) + "."
        ], 1)
        # The report was opened all the same, before the ending.
        self.assertTrue(wine.wait_for(lambda: os.path.exists(record), timeout=10),
                        "the report was not launched")
        self.assertEqual(os.listdir(d.path("tarnwick")), ["other.del"])


class UntrustedLogTest(wine.OutputTestCase):
    def test_a_log_others_could_change_is_not_run(self):
        # Wine reads a mode-0777 folder or file as Everyone full control.
        d = self.drive("D")
        victim = self.write(d.path("victim", "keep.txt"), "stays")
        marker = os.path.join(self.tmp, "pre-ran.txt")
        text = ("[App]\nName=Planted\n[PreExecute]\n1=cmd /c echo ran>" +
                wine.windows_path(marker) + "\n[Files]\n1=D:\\victim\\keep.txt\n")
        for open_part in ["folder", "log"]:
            with self.subTest(open=open_part):
                log = self.write_log(d.path("tarnwick", "planted.del"), text)
                os.chmod(d.path("tarnwick"), 0o777 if open_part == "folder" else 0o755)
                os.chmod(log, 0o777 if open_part == "log" else 0o644)
                result = wine.run(UNINSTALL, [r"D:\tarnwick\planted.del"], stdin=b"\n",
                                  cwd=self.tmp)
                self.assertOutput(result, [
                    r"The uninstall log D:\tarnwick\planted.del can be changed by users other "
                    "than administrators, so it is not run"], 1, prompt="Press enter to quit...")
                self.assertTrue(os.path.exists(log))
                self.assertTrue(os.path.exists(victim))
                self.assertFalse(os.path.exists(marker))


class WholeRunTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        d = self.d = self.drive("D")
        self.write_log(d.path("tarnwick", "other.del"), "[App]\nName=Other\n")
        # A tree with nested, read-only, hidden and system entries.
        demo = d.path("apps", "demo")
        wine.set_dos_attributes(self.write(os.path.join(demo, "a.txt"), "a"), read_only=True)
        self.write(os.path.join(demo, ".settings"), "hidden by its name")
        self.write(os.path.join(demo, "bin", "prog.exe"), "p")
        deep = self.write(os.path.join(demo, "Data", "sub", "c.txt"), "c")
        wine.set_dos_attributes(deep, read_only=True, hidden=True, system=True)
        wine.set_dos_attributes(os.path.join(demo, "Data"), hidden=True, system=True)
        # The commands show on the shared console when they ran, and what they found.
        self.write_log(d.path("tools", "pre.bat"),
                       "@echo off\nif exist D:\\apps\\demo\\a.txt echo pre: the app is there\n")
        self.write_log(d.path("tools", "post.bat"),
                       "@echo off\nif not exist D:\\apps\\demo\\a.txt echo post: the app is gone\n")
        for name in ["readme.txt", "locked.txt", "notes.txt"]:
            self.write(d.path("apps", name), name)
        os.makedirs(d.path("apps", "keep-empty"))
        os.makedirs(d.path("apps", "empty-b"))
        self.write(d.path("apps", "full-c", "f.txt"), "f")

    TREE_LINES = [
        r"<T> - Deleted file: D:\apps\demo\.settings",
        r"<T> - Deleted file: D:\apps\demo\a.txt",
        r"<T> - Entering directory: D:\apps\demo\bin",
        r"<T> - Deleted file: D:\apps\demo\bin\prog.exe",
        r"<T> - Removed directory: D:\apps\demo\bin",
        r"<T> - Entering directory: D:\apps\demo\Data",
        r"<T> - Entering directory: D:\apps\demo\Data\sub",
        r"<T> - Deleted file: D:\apps\demo\Data\sub\c.txt",
        r"<T> - Removed directory: D:\apps\demo\Data\sub",
        r"<T> - Removed directory: D:\apps\demo\Data",
    ]

    # Sections in another order than the run's, and a header in lower case.
    LOG = r"""[PostExecute]
1=D:\tools\post.bat
[EmptyFolders]
D:\apps\keep-empty=D:\apps\keep-empty
D:\apps\gone-a=D:\apps\empty-b
D:\apps\gone-c=D:\apps\full-c
[files]
1=D:\apps\readme.txt
{locked}
3=D:\apps\notes.txt
[Folders]
1=D:\apps\demo
[App]
Name=Demo App
[PreExecute]
1=D:\tools\pre.bat
"""

    def check_effects(self):
        d = self.d
        self.assertEqual(os.listdir(d.path("apps", "demo")), [])
        for name in ["readme.txt", "notes.txt"]:
            self.assertFalse(os.path.exists(d.path("apps", name)), name)
        # An [EmptyFolders] entry naming an existing folder never removes it, even when empty;
        # one naming no folder removes its value's folder when that is empty.
        self.assertTrue(os.path.isdir(d.path("apps", "keep-empty")))
        self.assertFalse(os.path.exists(d.path("apps", "empty-b")))
        self.assertTrue(os.path.exists(d.path("apps", "full-c", "f.txt")))

    def test_a_failed_file_keeps_the_log_and_asks_for_enter(self):
        d = self.d
        wine.set_dos_attributes(d.path("apps", "locked.txt"), read_only=True)
        log = self.write_log(d.path("tarnwick", "demo.del"),
                             self.LOG.format(locked=r"2=D:\apps\locked.txt"))
        result = wine.run(UNINSTALL, [d.win("tarnwick", "demo.del")], stdin=b"\n", cwd=self.tmp)
        self.assertOutput(result, [
            "Your about to uninstall Demo App!", CONFIRM, "Executing commsds...",
            "pre: the app is there", "Deleting files...", *self.TREE_LINES,
            r"File: D:\apps\readme.txt deleted", r"Couldn't delete D:\apps\locked.txt",
            r"File: D:\apps\notes.txt deleted", "Deleting registry keys...",
            "Executing commands...", "post: the app is gone"
        ], 2, prompt="Press enter to quit...")
        self.check_effects()
        # A read-only file listed in [Files] is not deleted: its attributes are left alone.
        self.assertTrue(os.path.exists(d.path("apps", "locked.txt")))
        self.assertTrue(os.path.exists(log))
        self.assertEqual(sorted(os.listdir(self.tmp)), [])

    def test_a_complete_run_deletes_the_log_and_ends_after_the_post_commands(self):
        d = self.d
        log = self.write_log(d.path("tarnwick", "demo.del"),
                             self.LOG.format(locked=r"2=D:\apps\locked.txt"))
        result = wine.run(UNINSTALL, [d.win("tarnwick", "demo.del")], stdin=b"", cwd=self.tmp)
        # Another app's log is still there: nothing follows the post-commands.
        self.assertOutput(result, [
            "Your about to uninstall Demo App!", CONFIRM, "Executing commsds...",
            "pre: the app is there", "Deleting files...", *self.TREE_LINES,
            r"File: D:\apps\readme.txt deleted", r"File: D:\apps\locked.txt deleted",
            r"File: D:\apps\notes.txt deleted", "Deleting registry keys...",
            "Executing commands...", "post: the app is gone"
        ], 0)
        self.check_effects()
        self.assertFalse(os.path.exists(log))
        self.assertEqual(os.listdir(d.path("tarnwick")), ["other.del"])
        self.assertEqual(os.listdir(self.tmp), [], "no full-removal script may be written")


if __name__ == "__main__":
    unittest.main()
