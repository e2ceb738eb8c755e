"""One setup run at a time on the machine, end to end. An install that starts while an uninstall
of the same app runs, or just after it while its full removal is still to come, waits for it and
stays installed; two last-app uninstalls on two drives, started together from one current
folder, both finish and both install roots go."""

import os
import shutil
import tempfile
import threading

import wine

WAITING = "Waiting for another setup program to end..."


def setup_bat(name, folder):
    """A setup script that installs one file into %2\\<folder> and writes the app's log."""
    log = f"%2\\tarnwick\\{folder}.del"
    return ("@echo off\r\n"
            "if not exist %2\\tarnwick mkdir %2\\tarnwick\r\n"
            f"if not exist %2\\{folder} mkdir %2\\{folder}\r\n"
            f"echo app> %2\\{folder}\\app.txt\r\n"
            f"echo [App]> {log}\r\n"
            f"echo Name={name}>> {log}\r\n"
            f"echo [Folders]>> {log}\r\n"
            f"echo 1=%2\\{folder}>> {log}\r\n"
            f"echo [EmptyFolders]>> {log}\r\n"
            f"echo %2\\{folder}\\gone=%2\\{folder}>> {log}\r\n")


class Output:
    """What a started program writes, read as it comes."""

    def __init__(self, process):
        self.process = process
        self.bytes = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            self.bytes += chunk

    def shows(self, text, timeout=60):
        return wine.wait_for(lambda: text.encode("latin-1") in self.bytes, timeout)

    def end(self, timeout=120):
        """The exit code, as soon as the program has ended: a full removal that it started may
        still write to the same output."""
        return self.process.wait(timeout=timeout)


class SetupLockTest(wine.WineTestCase):
    def package(self, name, folder):
        package = tempfile.mkdtemp(prefix="package_", dir=self.tmp)
        shutil.copy(wine.program("install.exe"), package)
        shutil.copy(wine.program("uninstall.exe"), package)
        self.write(os.path.join(package, "setup.bat"), setup_bat(name, folder))
        return package

    def start(self, program, args, cwd, stdin=b""):
        process = wine.start(program, args, stdin=stdin, cwd=cwd)
        for stream in (process.stdin, process.stdout, process.errors):
            if stream is not None:  # an input given at the start is written and closed
                self.addCleanup(stream.close)
        self.addCleanup(process.kill)
        return Output(process)

    def install(self, package, letter):
        return wine.run(os.path.join(package, "install.exe"), ("Lock App", f"/drive={letter}"),
                        cwd=package, timeout=120)

    def uninstall(self, drive, folder, stdin=b"\r\n", cwd=None):
        return self.start(drive.path("tarnwick", "uninstall.exe"),
                          [drive.win("tarnwick", f"{folder}.del")], cwd or self.tmp, stdin)

    def assertInstalled(self, drive, folder):
        for name in (f"{folder}.del", "uninstall.exe"):
            self.assertTrue(os.path.exists(drive.path("tarnwick", name)), name)
        self.assertTrue(os.path.exists(drive.path(folder, "app.txt")))
        entry = ("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick "
                 f"{drive.letter}:/tarnwick/{folder}.del")
        self.assertTrue(wine.key_exists(entry), entry)

    def test_an_install_during_an_uninstall_or_its_full_removal_waits_and_stays(self):
        d, = self.listed_drives("D")
        package = self.package("Lock App", "LockApp")
        self.assertEqual(self.install(package, "D").code, 0)

        # The uninstall holds the lock at its confirmation; the install waits for it, and for
        # the full removal that follows, and then installs anew.
        uninstall = self.uninstall(d, "LockApp", stdin=None)
        self.assertTrue(uninstall.shows("To do so press enter"), uninstall.bytes)
        install = self.start(os.path.join(package, "install.exe"), ("Lock App", "/drive=D"),
                             package)
        self.assertTrue(install.shows(WAITING), install.bytes)
        uninstall.process.stdin.write(b"\r\n")
        uninstall.process.stdin.close()
        self.assertEqual(uninstall.end(), 0, uninstall.bytes)
        self.assertEqual(install.end(), 0, install.bytes)
        self.assertInstalled(d, "LockApp")

        # Installed again the moment an uninstall has ended: the full removal is still to come,
        # and the install waits for it instead of being removed by it.
        uninstall = self.uninstall(d, "LockApp")
        self.assertEqual(uninstall.end(), 0, uninstall.bytes)
        result = self.install(package, "D")
        self.assertEqual(result.code, 0, result)
        self.assertIn(WAITING.encode(), result.stdout)
        self.assertInstalled(d, "LockApp")

        # And its own uninstall leaves nothing.
        self.assertEqual(self.uninstall(d, "LockApp").end(), 0)
        self.assertTrue(wine.WORLD.wait_for_setup_runs())
        self.assertEqual(os.listdir(d.root), [])

    def test_two_last_app_uninstalls_on_two_drives_from_one_folder_both_finish(self):
        d, e = self.listed_drives("D", "E")
        package = self.package("Lock App", "LockApp")
        for letter in "DE":
            self.assertEqual(self.install(package, letter).code, 0)
        # As the system's list of apps starts both: in the system folder.
        system = os.path.join(wine.PREFIX, "drive_c", "windows", "system32")
        runs = [self.uninstall(drive, "LockApp", cwd=system) for drive in (d, e)]
        self.assertEqual([run.end() for run in runs], [0, 0], [run.bytes for run in runs])
        self.assertEqual(sum(WAITING.encode() in run.bytes for run in runs), 1)
        self.assertTrue(wine.WORLD.wait_for_setup_runs())
        self.assertEqual(os.listdir(d.root), [])
        self.assertEqual(os.listdir(e.root), [])
        self.assertFalse(os.path.exists(os.path.join(system, "fullremoval.bat")))
