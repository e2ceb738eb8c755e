"""uninstall.exe end to end: it acts only on what it judged at its start. A log missing then is
never read, nothing runs from a current folder that others can change, and the app's entry is
found however the log's path is written."""

import os
import select
import shutil
import time
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
CONFIRM = "To do so press enter otherwise press Ctrl+C or just close this window"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def read_until(stream, marker, timeout=60):
    """The bytes of a child's output up to and including the marker, read as they come."""
    seen = b""
    end = time.monotonic() + timeout
    while marker not in seen:
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no {marker!r} in {seen!r}")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"output ended before {marker!r}: {seen!r}")
        seen += chunk
    return seen


class GuardedRunTest(wine.OutputTestCase):
    def test_a_log_made_at_the_prompt_when_it_was_missing_is_never_read(self):
        # Any user may make a folder at the top of a drive, and an administrator may remove an
        # app whose install root is gone: the log made at the prompt is someone else's.
        h = self.drive("H")
        process = wine.start(UNINSTALL, [h.win("tarnwick", "Gone.del")], stdin=None, cwd=self.tmp)
        self.addCleanup(process.kill)
        shown = read_until(process.stdout, CONFIRM.encode())
        log = self.write_log(h.path("tarnwick", "Gone.del"),
                             "[App]\nName=Planted\n[PreExecute]\n1=cmd /c echo run> H:\\pwned.txt\n"
                             "[Files]\n1=H:\\keep.txt\n")
        keep = self.write(h.path("keep.txt"), "keep")
        stdout, _ = process.communicate(b"\n", timeout=120)
        output = wine.mask_output(shown + stdout).decode("latin-1")
        self.assertTrue(output.startswith(wine.crlf(
            "Your about to uninstall tarnwick app!", CONFIRM, "Executing commsds...",
            "Deleting files...", "Deleting registry keys...",
            "Executing commands...").decode("latin-1")), output)
        self.assertIn("Exception EOSError in module uninstall.exe at <ADDR>.\n"
                      "System Error.  Code: 2.\r\n", output)
        self.assertEqual(process.returncode, 1)
        self.assertFalse(os.path.exists(h.path("pwned.txt")))
        self.assertTrue(os.path.exists(keep))
        self.assertTrue(os.path.exists(log))

    def test_nothing_runs_from_a_current_folder_others_can_change(self):
        # The command interpreter looks in the current folder first, for the "ping" of the
        # full-removal script and for the "cmd" of a log's command alike.
        d = self.drive("D")
        log = self.write_log(d.path("tarnwick", "demo.del"),
                             "[PreExecute]\n1=cmd /c echo pre> D:\\pre.txt\n[Files]\n1=D:\\a.txt\n")
        keep = self.write(d.path("a.txt"), "keep")
        cwd = os.path.join(self.tmp, "open")
        os.makedirs(cwd)
        os.chmod(cwd, 0o777)
        self.write(os.path.join(cwd, "ping.bat"), "@echo planted> D:\\planted.txt\r\n")
        shutil.copy(wine.fixture("recorder.exe"), os.path.join(cwd, "cmd.exe"))
        record = os.path.join(self.tmp, "record.txt")
        result = wine.run(UNINSTALL, [d.win("tarnwick", "demo.del")], stdin=b"\n", cwd=cwd,
                          env={"RECORD_FILE": wine.windows_path(record)})
        self.assertOutput(result, [
            f"The current folder {wine.windows_path(cwd)} can be changed by users other than "
            "administrators, so nothing is run from it"], 1, prompt="Press enter to quit...")
        time.sleep(1)  # nothing was started; anything that was would have had time to show
        for made in (d.path("pre.txt"), d.path("planted.txt"), record,
                     os.path.join(cwd, "fullremoval.bat")):
            self.assertFalse(os.path.exists(made), made)
        self.assertTrue(os.path.exists(keep))
        self.assertTrue(os.path.exists(log))

    def test_a_log_named_by_its_short_name_removes_its_entry(self):
        d = self.drive("D")
        log = self.write_log(d.path("tarnwick", "Long Name App.del"), "[App]\nName=Long\n")
        self.write_log(d.path("tarnwick", "other.del"), "")
        # The name install.exe gives the entry: the log's full path with long names.
        key = UNINSTALL_KEY + r"\tarnwick D:/tarnwick/Long Name App.del"
        self.assertEqual(wine.reg("add", key, "/v", "DisplayName", "/d", "Long", "/f",
                                  "/reg:32"), 0)
        self.addCleanup(wine.reg, "delete", key, "/f", "/reg:32")
        short = wine.run(wine.fixture("inst_probe.exe"),
                         ["short", d.win("tarnwick", "Long Name App.del")]).stdout.decode()
        self.assertTrue(short.startswith("D:\\") and " " not in short, short)
        result = wine.run(UNINSTALL, [short], stdin=b"\n", cwd=self.tmp)
        self.assertEqual(result.code, 0, result)
        self.assertFalse(os.path.exists(log))
        self.assertFalse(wine.key_exists(key))


if __name__ == "__main__":
    unittest.main()
