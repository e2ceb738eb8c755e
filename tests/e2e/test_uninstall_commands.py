"""uninstall.exe end to end: the [PreExecute] and [PostExecute] commands, started through the
shell. The recorder fixture shows the command line that a started program really receives."""

import os
import shutil
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
HEAD = ["Your about to uninstall tarnwick app!",
        "To do so press enter otherwise press Ctrl+C or just close this window"]
RECORDER = r"D:\My Tools\recorder.exe"


class CommandTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        d = self.d = self.drive("D")
        self.write_log(d.path("tarnwick", "other.del"), "")
        os.makedirs(d.path("My Tools"))
        shutil.copy(wine.fixture("recorder.exe"), d.path("My Tools", "recorder.exe"))
        self.record = os.path.join(self.tmp, "record.txt")

    def run_log(self, text, stdin=b"\n"):
        log = self.write_log(self.d.path("tarnwick", "demo.del"), text)
        # The recorder exits with 7: the run takes no notice of a command's exit code.
        env = {"RECORD_FILE": wine.windows_path(self.record), "RECORD_EXIT_CODE": "7",
               "TOOLS": r"D:\My Tools"}
        result = wine.run(UNINSTALL, [self.d.win("tarnwick", "demo.del")], stdin=stdin,
                          cwd=self.tmp, env=env)
        return result, log

    def recorded(self):
        """The command lines the recorder received as a command, not as the report page."""
        lines = self.read_record().decode("latin-1").splitlines()
        return [line for line in lines if "--app=" not in line]

    def read_record(self):
        if not os.path.exists(self.record):
            return b""
        with open(self.record, "rb") as record:
            return record.read()

    def test_the_started_program_receives_the_items_rejoined(self):
        # A value enclosed in quotes loses them in the profile reader, so the commands that
        # must end in a quote are enclosed in single quotes there.
        result, log = self.run_log(rf"""[PreExecute]
1="{RECORDER}"   a	"b c"  ""  x"y "q""r" "tail"end
2=%TOOLS%\recorder.exe   expanded   name
3='"{RECORDER}" ""'
4="{RECORDER}" "" second
5=  "{RECORDER}" "open quote  to the end
[PostExecute]
1='"{RECORDER}" post'
""")
        self.assertOutput(result, [*HEAD, "Executing commsds...", "Deleting files...",
                                   "Deleting registry keys...", "Executing commands..."], 0)
        quoted = f'"{RECORDER}"'
        self.assertEqual(self.recorded(), [
            quoted + ' a "b c"  "x""y" "q""r" tail end',
            quoted + " expanded name",
            quoted + ' ""',
            quoted + "  second",
            quoted + ' "open quote  to the end"',
            quoted + " post",
        ])
        self.assertFalse(os.path.exists(log))

    def test_a_command_that_cannot_be_started_prints_the_systems_message(self):
        result, log = self.run_log(rf"""[PreExecute]
1=D:\My Tools unquoted
2=D:\nothere\missing.exe
3="{RECORDER}" still runs
[PostExecute]
1=D:\no-such-program.exe x
""")
        # The texts are the system's own for the codes it reports, as this Wine words them.
        file_not_found, path_not_found = wine.system_message(2), wine.system_message(3)
        self.assertTrue(file_not_found and path_not_found)
        self.assertOutput(result, [
            *HEAD, "Executing commsds...", file_not_found, path_not_found, "Deleting files...",
            "Deleting registry keys...", "Executing commands...", file_not_found
        ], 0)
        self.assertEqual(self.recorded(), [f'"{RECORDER}" still runs'])
        # A command that fails to start is no failed removal: the log went.
        self.assertFalse(os.path.exists(log))

    def test_a_command_with_no_item_ends_the_run_through_the_last_chance_report(self):
        d = self.d
        report = "Exception EListError in module uninstall.exe at <ADDR>.\n" \
                 "List index out of bounds (0)."
        removal = [r"<T> - Deleted file: D:\apps\f.txt", r"File: D:\g.txt deleted",
                   "Deleting registry keys..."]
        for section, value, lines in [
                ("PreExecute", "", ["Executing commsds...", report]),
                ("PreExecute", "   ", ["Executing commsds...", report]),
                ("PostExecute", "", ["Executing commsds...", "Deleting files...", *removal,
                                     "Executing commands...", report]),
        ]:
            with self.subTest(section=section, value=value):
                app_file = self.write(d.path("apps", "f.txt"), "f")
                single_file = self.write(d.path("g.txt"), "g")
                if os.path.exists(self.record):
                    os.remove(self.record)
                result, log = self.run_log(f"""[{section}]
1="{RECORDER}" first
2={value}
3="{RECORDER}" never
[Folders]
1=D:\\apps
[Files]
1=D:\\g.txt
""")
                self.assertOutput(result, [*HEAD, *lines], 1)
                self.assertEqual(self.recorded(), [f'"{RECORDER}" first'])
                self.assertTrue(os.path.exists(log))
                removed = section == "PostExecute"
                self.assertEqual(os.path.exists(app_file), not removed)
                self.assertEqual(os.path.exists(single_file), not removed)


class JudgedCommandTest(wine.OutputTestCase):
    """What a user prepared in a place that users may change never runs with the administrator's
    rights. Mode 0777 stands for a folder that users may change; the top of D: lets users add
    folders, as the top of Windows' own drive does."""

    # cmd reads the script's name up to the ")", and so does the judge.
    STOP = r"cmd /d /c (taskkill /f /im demo.exe & D:\DemoApp\stop.bat)"
    REFUSED = (r"REFUSED to run a command: D:\DemoApp\stop.bat can be changed by users other "
               "than administrators")

    def setUp(self):
        super().setUp()
        d = self.d = self.drive("D")
        os.chmod(d.root, 0o777)
        self.write_log(d.path("tarnwick", "other.del"), "")
        self.marker = os.path.join(self.tmp, "marker.txt")

    def user_made_app_folder(self):
        """The app's folder made again by a user, with a script that leaves a marker."""
        app = self.d.path("DemoApp")
        self.write(os.path.join(app, "stop.bat"),
                   f"@echo off\r\necho ran>{wine.windows_path(self.marker)}\r\n")
        os.chmod(app, 0o777)

    def run_log(self, text):
        log = self.write_log(self.d.path("tarnwick", "demo.del"), text)
        result = wine.run(UNINSTALL, [self.d.win("tarnwick", "demo.del")], stdin=b"\n\n",
                          cwd=self.tmp)
        return result, log

    def test_a_rerun_never_starts_what_a_user_put_where_the_app_was(self):
        log_text = f"[PreExecute]\n1={self.STOP}\n[Folders]\n1=D:\\DemoApp\n"
        self.user_made_app_folder()
        result, log = self.run_log(log_text)
        self.assertOutput(result, [
            *HEAD, "Executing commsds...", self.REFUSED, "Deleting files...",
            r"<T> - Deleted file: D:\DemoApp\stop.bat", "Deleting registry keys...",
            "Executing commands..."], 2, prompt="Press enter to quit...")
        self.assertFalse(os.path.exists(self.marker))
        self.assertTrue(os.path.exists(log))
        # With the folder gone, what the command would start went with the app: the rerun ends.
        shutil.rmtree(self.d.path("DemoApp"))
        result, log = self.run_log(log_text)
        self.assertOutput(result, [
            *HEAD, "Executing commsds...", r"Not run, since D:\DemoApp\stop.bat is gone: " +
            self.STOP, "Deleting files...", r"<T> - Already gone: D:\DemoApp",
            "Deleting registry keys...", "Executing commands..."], 0)
        self.assertFalse(os.path.exists(log))

    def test_a_post_command_naming_a_file_in_an_open_folder_is_refused(self):
        self.user_made_app_folder()
        self.write(self.d.path("DemoApp", "evil.dll"), "not run")
        # A forward slash separates names as a backslash does.
        result, log = self.run_log(f"[PostExecute]\n1={self.STOP}\n"
                                   "2=rundll32 D:/DemoApp/evil.dll,Entry\n")
        self.assertOutput(result, [
            *HEAD, "Executing commsds...", "Deleting files...", "Deleting registry keys...",
            "Executing commands...", self.REFUSED,
            r"REFUSED to run a command: D:\DemoApp\evil.dll can be changed by users other than "
            "administrators"], 2, prompt="Press enter to quit...")
        self.assertFalse(os.path.exists(self.marker))
        self.assertTrue(os.path.exists(log))

if __name__ == "__main__":
    unittest.main()
