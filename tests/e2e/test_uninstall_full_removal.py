"""uninstall.exe end to end: the full removal of an install root once its last log is deleted.
The uninstaller lies in the install root, as in a real installation, and runs from there."""

import os
import shutil
import subprocess
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
SCRIPT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "uninstall",
                             "fullremoval.bat")
PHASES = ["Your about to uninstall Demo!",
          "To do so press enter otherwise press Ctrl+C or just close this window",
          "Executing commsds...", "Deleting files...", "Deleting registry keys...",
          "Executing commands...", "Success waiting 5 seconds before disappearing..."]
INSTALLED_UNINSTALLER = r"D:\tarnwick\uninstall.exe"


class FullRemovalTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        d = self.d = self.drive("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(UNINSTALL, d.path("tarnwick", "uninstall.exe"))
        self.write(d.path("tarnwick", "data", "kept by nobody.txt"), "x")
        self.canary = self.write(d.path("keep", "canary.txt"), "stays")
        self.write(d.path("apps", "demo", "app.txt"), "app")
        with open(SCRIPT_SOURCE, "rb") as source:
            self.script = source.read()

    def marker_script(self, name):
        """A batch file that leaves a marker behind when it runs."""
        marker = os.path.join(self.tmp, name)
        return marker, f"@echo off\r\necho ran>{wine.windows_path(marker)}\r\n"

    def start_uninstaller(self, log, cwd):
        return wine.start(INSTALLED_UNINSTALLER, [log], stdin=b"\n", cwd=cwd)

    def test_the_last_log_gone_the_script_removes_the_install_root_and_itself(self):
        d = self.d
        cwd = self.drive("E").path("cur dir")
        script = os.path.join(cwd, "fullremoval.bat")
        leftover_marker, leftover = self.marker_script("leftover-ran.txt")
        planted_marker, planted = self.marker_script("planted-ran.txt")
        self.write(script, leftover)
        # The uninstaller's own folder: a script of the same name there must never run.
        self.write(d.path("tarnwick", "fullremoval.bat"), planted)
        self.write_log(d.path("tarnwick", "demo.del"),
                       "[App]\nName=Demo\n[Folders]\n1=D:\\apps\\demo\n")
        process = self.start_uninstaller(r"D:\tarnwick\demo.del", cwd)
        self.addCleanup(process.kill)
        # During the pause the current folder holds the script, replaced byte for byte.
        self.assertTrue(wine.wait_for(lambda: self.content(script) == self.script, timeout=15),
                        self.content(script))
        stdout, _ = process.communicate(timeout=60)
        # The script shares the console: its first message follows the uninstaller's last line.
        lines = PHASES[:4] + [r"<T> - Deleted file: D:\apps\demo\app.txt"] + PHASES[4:]
        self.assertOutput(wine.Result(stdout, process.returncode),
                          lines + ["Giving time for uninstaller app to close..."], 0)
        self.assertTrue(wine.wait_for(lambda: not os.path.exists(d.path("tarnwick")), 20))
        self.assertTrue(wine.wait_for(lambda: not os.path.exists(script), 20))
        self.assertEqual(os.listdir(cwd), [])
        self.assertFalse(os.path.exists(leftover_marker))
        self.assertFalse(os.path.exists(planted_marker))
        self.assertTrue(os.path.exists(self.canary))
        self.assertEqual(os.listdir(d.path("apps", "demo")), [])

    def test_a_log_outside_the_install_root_never_leads_to_the_full_removal(self):
        # The log lies in a folder of its own on a drive where a user made a folder of the
        # install root's name: neither that folder nor what is in it is touched.
        e = self.drive("E")
        user_root = e.path("tarnwick")
        self.write(os.path.join(user_root, "inside", "the user's.txt"), "x")
        os.chmod(user_root, 0o777)
        log = self.write_log(e.path("kept logs", "demo.del"), "[App]\nName=Demo\n")
        stdout, code = self.run_to_end(r"E:\kept logs\demo.del", self.tmp)
        self.assertOutput(wine.Result(stdout, code), PHASES[:-1], 0)
        self.assertFalse(os.path.exists(log))
        self.assertEqual(os.listdir(self.tmp), [])  # no script was written
        self.assertEqual(os.listdir(os.path.join(user_root, "inside")), ["the user's.txt"])

    def test_a_script_that_cannot_be_written_ends_the_run_after_the_log_is_gone(self):
        d = self.d
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(os.path.join(cwd, "fullremoval.bat"))  # a folder of that name
        log = self.write_log(d.path("tarnwick", "demo.del"), "[App]\nName=Demo\n")
        stdout, code = self.run_to_end(r"D:\tarnwick\demo.del", cwd)
        self.assertOutput(wine.Result(stdout, code), PHASES + [
            "Exception EFileCreate in module uninstall.exe at <ADDR>.\n"
            "Cannot create file fullremoval.bat."
        ], 1)
        self.assertFalse(os.path.exists(log))
        self.assertEqual(sorted(os.listdir(d.path("tarnwick"))), ["data", "uninstall.exe"])

    def test_nothing_runs_from_a_mounted_folder(self):
        # A mount point reads as a reparse point, as on Windows: what it leads to is not judged,
        # and the run stops before anything is run or removed.
        d = self.d
        cwd = os.path.join(self.tmp, "mounted")
        os.makedirs(cwd)
        if not self.mount_read_only(cwd):
            self.skipTest("no mount: needs root and mount")
        log = self.write_log(d.path("tarnwick", "demo.del"), "[App]\nName=Demo\n")
        stdout, code = self.run_to_end(r"D:\tarnwick\demo.del", cwd)
        self.assertOutput(wine.Result(stdout, code), [
            f"The current folder {wine.windows_path(cwd)} can be changed by users other than "
            "administrators, so nothing is run from it"], 1, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(log))
        self.assertEqual(sorted(os.listdir(d.path("tarnwick"))),
                         ["data", "demo.del", "uninstall.exe"])

    def test_nothing_runs_where_others_could_swap_the_script(self):
        # In a folder where others may remove entries (mode 1777 reads as Everyone with
        # delete-child), they could replace the script while the command interpreter reads it:
        # the run stops before anything is run or removed.
        d = self.d
        cwd = os.path.join(self.tmp, "open")
        os.makedirs(cwd)
        os.chmod(cwd, 0o1777)
        log = self.write_log(d.path("tarnwick", "demo.del"), "[App]\nName=Demo\n")
        stdout, code = self.run_to_end(r"D:\tarnwick\demo.del", cwd)
        self.assertOutput(wine.Result(stdout, code), [
            f"The current folder {wine.windows_path(cwd)} can be changed by users other than "
            "administrators, so nothing is run from it"], 1, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(log))
        self.assertEqual(os.listdir(cwd), [])
        self.assertEqual(sorted(os.listdir(d.path("tarnwick"))),
                         ["data", "demo.del", "uninstall.exe"])

    def run_to_end(self, log, cwd):
        process = self.start_uninstaller(log, cwd)
        self.addCleanup(process.kill)
        stdout, _ = process.communicate(timeout=60)
        return stdout, process.returncode

    def mount_read_only(self, path):
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k,mode=0755", "tmpfs",
                                  path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            return False
        # Lazily: the persistent wineserver may still hold the folder it ran in.
        self.addCleanup(subprocess.run, ["umount", "-l", path])
        return True

    @staticmethod
    def content(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None


if __name__ == "__main__":
    unittest.main()
