"""uninstall.exe run again after a run that failed: what the first run removed counts as done,
so once the cause is mended the second run completes and the install root goes."""

import os
import shutil
import unittest

import wine

UNINSTALL = r"D:\tarnwick\uninstall.exe"
KEY = r"HKCU\Software\tarnwick-e2e\Rerun"
HEAD = ["Your about to uninstall Rerun!",
        "To do so press enter otherwise press Ctrl+C or just close this window",
        "Executing commsds...", "Deleting files..."]


class RerunTest(wine.OutputTestCase):
    def test_a_run_that_failed_on_a_read_only_file_completes_once_the_bit_is_cleared(self):
        d = self.drive("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(wine.program("uninstall.exe"), d.path("tarnwick", "uninstall.exe"))
        self.write(d.path("app", "tree", "sub", "a.txt"), "a")
        read_only = self.write(d.path("app", "notes.txt"), "n")
        wine.set_dos_attributes(read_only, read_only=True)
        self.assertEqual(wine.reg("add", KEY, "/v", "v", "/d", "1", "/f", "/reg:32"), 0)
        self.addCleanup(wine.reg, "delete", KEY, "/f", "/reg:32")
        log = self.write_log(d.path("tarnwick", "rerun.del"), "\n".join([
            "[App]", "Name=Rerun", "[Folders]", r"1=D:\app\tree", "[Files]", r"1=D:\app\notes.txt",
            "[Keys]", r"Software\tarnwick-e2e\Rerun=hkcu", ""]))
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)

        first = wine.run(UNINSTALL, [r"D:\tarnwick\rerun.del"], stdin=b"\n\n", cwd=cwd)
        self.assertOutput(first, [
            *HEAD, r"<T> - Entering directory: D:\app\tree\sub",
            r"<T> - Deleted file: D:\app\tree\sub\a.txt", r"<T> - Removed directory: D:\app\tree\sub",
            r"Couldn't delete D:\app\notes.txt", "Deleting registry keys...",
            r"HKEY_CURRENT_USER\Software\tarnwick-e2e\Rerun...OK", "Executing commands..."
        ], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(log))

        os.chmod(read_only, 0o644)  # the user clears the read-only bit
        second = wine.start(UNINSTALL, [r"D:\tarnwick\rerun.del"], stdin=b"\n", cwd=cwd)
        self.addCleanup(second.kill)
        stdout, _ = second.communicate(timeout=60)
        self.assertOutput(wine.Result(stdout, second.returncode), [
            *HEAD, r"File: D:\app\notes.txt deleted", "Deleting registry keys...",
            r"HKEY_CURRENT_USER\Software\tarnwick-e2e\Rerun...NOT FOUND", "Executing commands...",
            "Success waiting 5 seconds before disappearing...",
            "Giving time for uninstaller app to close..."
        ], 0)
        self.assertTrue(wine.WORLD.wait_for_full_removal(d.path("tarnwick"), cwd))
        self.assertEqual(os.listdir(d.path("app")), ["tree"])
        self.assertEqual(os.listdir(d.path("app", "tree")), [])


if __name__ == "__main__":
    unittest.main()
