"""The installer under Wine, in package folders built by the scenarios: the drive list and the
answers to it, the setup script's argument line, the error line and the ending."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import wine

SHELL_FOLDERS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"

# A setup script that records its argument line, makes the install root of the drive it is
# given and says that it ran.
SETUP_BAT = ("@echo off\r\n>args.txt echo %*\r\nif not exist %2\\tarnwick mkdir %2\\tarnwick\r\n"
             "echo setup ran\r\n")

HEADER = ("Choose a drive to install the app to or press enter to install to the one running "
          "Windows\r\n")
INPUT_ENDED = ("EInputEnded: Input ended before a drive that can take the app was chosen\r\n"
               "Press enter to quit...")


def probe(*args):
    """What the system itself answers, through the probe fixture."""
    return wine.run(wine.fixture("inst_probe.exe"), args).stdout.decode("latin-1")


def system_text(code):
    """The system's message text for an error code, trimmed as the programs print it."""
    return probe("message", str(code)).rstrip("".join(map(chr, range(33))) + ".")


def shell_folder(name, view="32"):
    """A Shell Folders value; by default in the 32-bit registry view, where the programs read."""
    return wine.WORLD.reg_value(SHELL_FOLDERS, name, view=view)


def set_shell_folder(name, value, view="32"):
    if value is None:
        wine.reg("delete", SHELL_FOLDERS, "/v", name, "/f", f"/reg:{view}")
    else:
        wine.reg("add", SHELL_FOLDERS, "/v", name, "/t", "REG_SZ", "/d", value, "/f",
                 f"/reg:{view}")


def drive_letters():
    """The drive letters that the prefix maps, as the system lists them."""
    folder = os.path.join(wine.PREFIX, "dosdevices")
    return sorted(name[0].upper() for name in os.listdir(folder)
                  if re.fullmatch(r"[a-z]:", name) and os.path.exists(os.path.join(folder, name)))


def menu(need_kb, free_kb=None):
    """A pattern of one showing of the drive list. Free space is exact for the drives given in
    free_kb; on drives that share the host's disk it changes from moment to moment."""
    free_kb = free_kb or {}
    parts = [re.escape(HEADER + f"Need about {need_kb} KB for this app\r\n"
                       "List of drives on this computer:\r\n")]
    for letter in drive_letters():
        free = re.escape(str(free_kb[letter])) if letter in free_kb else r"\d+"
        mark = "(Default drive)" if letter == "C" else ""
        parts.append(re.escape(f"Drive {letter}: ") + free + re.escape(f" KB Free{mark}\r\n"))
    parts.append(re.escape("Enter drive letter[C]: "))
    return "".join(parts)


class InstallCase(wine.WineTestCase):
    """Builds package folders and runs the installer in them."""

    def package(self, setup=SETUP_BAT, uninstaller=None, installer="install.exe",
                setup_name="setup.bat"):
        folder = tempfile.mkdtemp(prefix="package_", dir=self.tmp)
        shutil.copy(wine.program("install.exe"), os.path.join(folder, installer))
        shutil.copy(uninstaller or wine.program("uninstall.exe"),
                    os.path.join(folder, "uninstall.exe"))
        if setup is not None:
            self.write(os.path.join(folder, setup_name), setup)
        return folder

    def drives(self, *letters):
        return self.listed_drives(*letters)

    def install(self, folder, stdin, installer="install.exe", args=("Acme Notes",)):
        return wine.run(os.path.join(folder, installer), args, stdin=stdin, cwd=folder,
                        timeout=60)

    @staticmethod
    def need_kb(folder, left_out=("install.exe", "setup.bat")):
        """The package's size in KB: its top-level files, without the installer and script."""
        total = 0
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and name.lower() not in left_out:
                total += os.path.getsize(path)
        return total // 1024

    def assertScreen(self, result, pattern, code=0):
        """The exit code (0 unless the run reported an error) and the screen."""
        self.assertEqual(result.code, code)
        self.assertRegex(result.stdout.decode("latin-1"), "^" + pattern + r"\Z")

    def sparse_file(self, path, size):
        with open(path, "wb") as out:
            out.truncate(size)


class InstallRunTest(InstallCase):
    def test_setup_script_gets_the_drive_as_typed_and_the_short_folders(self):
        d, = self.drives("D")
        folder = self.package()
        self.write(os.path.join(folder, "app.dat"), b"a" * 5000)
        result = self.install(folder, b"d\r\n\r\n")
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        desktop = probe("short", shell_folder("Common Desktop"))
        programs = probe("short", shell_folder("Common Programs"))
        self.assertIn("~", programs)  # "Start Menu" has a long name
        with open(os.path.join(folder, "args.txt"), "rb") as args:
            # 6: the Windows shell of this prefix is a 64-bit program.
            self.assertEqual(args.read().decode("latin-1"), f"6 d: {desktop} {programs}\r\n")
        with open(d.path("tarnwick", "uninstall.exe"), "rb") as installed, \
                open(os.path.join(folder, "uninstall.exe"), "rb") as package:
            self.assertEqual(installed.read(), package.read())

    def test_a_package_folder_that_others_can_change_runs_nothing(self):
        folder = self.package()
        os.chmod(folder, 0o777)  # under Wine: everyone may change it
        result = self.install(folder, b"d\r\n\r\n")
        self.assertEqual(result.stdout.decode("latin-1"), (
            f"The package folder {wine.windows_path(folder)} can be changed by users other than "
            "administrators, so nothing is run from it\r\nPress enter to quit..."))
        self.assertEqual(result.code, 1)
        self.assertFalse(os.path.exists(os.path.join(folder, "args.txt")))

    def test_a_package_file_that_others_can_change_runs_nothing(self):
        def open_script(folder):
            os.chmod(os.path.join(folder, "setup.bat"), 0o666)  # everyone may change it
            return "setup.bat"

        def open_subfolder(folder):
            os.chmod(os.path.join(folder, "setup", "D"), 0o777)
            return "setup\\D"

        for name, arrange in [("a setup.bat of mode 0666", open_script),
                              ("an open setup\\D\\", open_subfolder)]:
            with self.subTest(name):
                folder = self.package()
                self.write(os.path.join(folder, "setup", "D", "log.del"), "[Folders]\r\n")
                shown = wine.windows_path(folder) + "\\" + arrange(folder)
                result = self.install(folder, b"d\r\n\r\n")
                self.assertEqual(result.stdout.decode("latin-1"), (
                    f"The package file {shown} can be changed by users other than "
                    "administrators, so nothing is run from it\r\nPress enter to quit..."))
                self.assertEqual(result.code, 1)
                self.assertFalse(os.path.exists(os.path.join(folder, "args.txt")))

    def test_shell_folders_come_from_the_32_bit_view(self):
        # What the shipped 32-bit program reads on 64-bit Windows, whatever the 64-bit view says.
        original = shell_folder("Common Desktop")
        self.addCleanup(set_shell_folder, "Common Desktop", original)
        elsewhere = r"C:\users\Public\Documents"
        set_shell_folder("Common Desktop", elsewhere)
        self.assertEqual(shell_folder("Common Desktop", view="64"), original)
        self.addCleanup(shutil.rmtree, os.path.join(wine.PREFIX, "drive_c", "tarnwick"), True)
        folder = self.package()
        result = self.install(folder, b"\r\n\r\n")
        self.assertEqual(result.code, 0, result)
        programs = probe("short", shell_folder("Common Programs"))
        with open(os.path.join(folder, "args.txt"), "rb") as args:
            self.assertEqual(args.read().decode("latin-1"),
                             f"6 C: {probe('short', elsewhere)} {programs}\r\n")

    def test_payload_counts_the_top_level_files_except_installer_and_script(self):
        self.drives("D")
        folder = self.package(installer="Acme-Setup.EXE", setup_name="SETUP.BAT")
        shutil.copy(wine.program("install.exe"), os.path.join(folder, "install.exe"))
        self.sparse_file(os.path.join(folder, "huge.bin"), 5 * 2**30 + 5)
        self.write(os.path.join(folder, ".hidden"), b"h" * 1000)
        os.makedirs(os.path.join(folder, "sub"))
        self.sparse_file(os.path.join(folder, "sub", "big.bin"), 10 * 2**20)
        expected = (5 * 2**30 + 5 + 1000 + os.path.getsize(os.path.join(folder, "install.exe"))
                    + os.path.getsize(os.path.join(folder, "uninstall.exe"))) // 1024
        self.assertEqual(expected, self.need_kb(folder, ("acme-setup.exe", "setup.bat")))
        result = self.install(folder, b"d\r\n\r\n", installer="Acme-Setup.EXE")
        self.assertScreen(result, menu(expected) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))

    def test_refused_answers_show_the_list_again(self):
        _, e = self.drives("D", "E")
        folder = self.package()
        answers = ["C:", "5", " ", "drive", "x" * 300,
                   # What lies beyond the room of 260 characters is not the next answer.
                   "x" * 260 + "d",
                   "e", ""]
        result = self.install(folder, "\r\n".join(answers).encode("latin-1") + b"\r\n")
        self.assertScreen(result, menu(self.need_kb(folder)) * 7 + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        with open(os.path.join(folder, "args.txt"), "rb") as args:
            self.assertTrue(args.read().startswith(b"6 e: "))
        self.assertTrue(os.path.exists(e.path("tarnwick", "uninstall.exe")))

    @staticmethod
    def start_unattended(folder, args):
        """As a deployment tool starts it: by its full path, from the system folder, with an
        input that stays open and is never written to. Returns the exit code and the screen."""
        system = os.path.join(wine.PREFIX, "drive_c", "windows", "system32")
        process = wine.WORLD.start(os.path.join(folder, "install.exe"), args, stdin=None,
                                   cwd=system)
        try:
            code = process.wait(timeout=60)
            screen = process.stdout.read()
        finally:
            process.kill()
            process.stdin.close()
            process.stdout.close()
            process.errors.close()
        return code, screen.decode("latin-1")

    def test_a_given_drive_installs_without_asking_or_waiting(self):
        d, = self.drives("D")
        folder = self.package()
        # The package is the installer's own folder, not the folder it was started from.
        code, screen = self.start_unattended(folder, ("Acme Notes", "/drive=D"))
        self.assertEqual(code, 0, screen)
        self.assertRegex(screen, "^" + menu(self.need_kb(folder)) + re.escape(
            "D\r\nsetup ran\r\nUpdating installer...OK\r\n") + r"\Z")
        self.assertTrue(os.path.exists(d.path("tarnwick", "uninstall.exe")))
        self.assertTrue(os.path.exists(os.path.join(folder, "args.txt")))
        # A dash for the slash is refused at once, asking and waiting for nothing.
        code, screen = self.start_unattended(folder, ("Acme Notes", "-drive=D"))
        self.assertEqual((code, screen), (1, "The switch -drive=D is not known: the one switch is "
                                             "/drive=<letter>, such as /drive=D or /drive=D:\r\n"))
        # A letter without a drive ends the run at once, with nothing done.
        result = self.install(folder, b"", args=("Acme Notes", "/drive=Q:"))
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "Q\r\nThere is no drive Q:\r\n"), code=1)

    def test_without_setup_script_the_error_line_ends_the_run(self):
        d, = self.drives("D")
        folder = self.package(setup=None)
        result = self.install(folder, b"d\r\n\r\n")
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "EOSError: System Error.  Code: 2.\r\n" + system_text(2) + ": " +
            wine.windows_path(folder) + "\\setup.bat\r\nPress enter to quit..."), code=1)
        self.assertFalse(os.path.exists(d.path("tarnwick")))

    def test_unreadable_shell_folder_ends_the_run_before_the_drive_list(self):
        for name, message in [("Common Desktop", "Bad Desktop Path"),
                              ("Common Programs", "Bad StartMenu Path")]:
            with self.subTest(name):
                original = shell_folder(name)
                self.assertIsNotNone(original)
                self.addCleanup(set_shell_folder, name, original)
                set_shell_folder(name, None)
                # The marker text left in place of the value is what fails to shorten.
                marker = "?Desktop" if name == "Common Desktop" else "?Start"
                code = re.fullmatch(r"error (\d+)", probe("short", marker)).group(1)
                folder = self.package()
                result = self.install(folder, b"\r\n\r\n")
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stdout.decode("latin-1"),
                                 f"EShellFolders: {message} {code}\r\nPress enter to quit...")
                self.assertFalse(os.path.exists(os.path.join(folder, "args.txt")))
                set_shell_folder(name, original)


class DriveSpaceTest(InstallCase):
    def tmpfs_drive(self, letter, size):
        """A drive letter on a fresh tmpfs of the given size; needs the right to mount."""
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        root = tempfile.mkdtemp(prefix=f"tmpfs_{letter}_")
        self.addCleanup(os.rmdir, root)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", root],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("mounting a tmpfs is not permitted here: "
                          + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", root], check=True)
        link = os.path.join(wine.PREFIX, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(root, link)
        self.addCleanup(os.remove, link)
        return root

    def nearly_full_drive(self):
        """T: a 1 MB drive, D: a roomy one, and a package with 2 MB of app that T cannot take;
        returns T's root, the package, T's free space and the payload, in bytes."""
        root = self.tmpfs_drive("T", "1m")
        self.drives("D")
        folder = self.package()
        self.sparse_file(os.path.join(folder, "app.dat"), 2 * 2**20)
        stat = os.statvfs(root)
        free = stat.f_bavail * stat.f_frsize
        payload = 2 * 2**20 + os.path.getsize(os.path.join(folder, "uninstall.exe"))
        return root, folder, free, payload

    def test_shortfall_on_a_nearly_full_drive(self):
        root, folder, free, payload = self.nearly_full_drive()
        screen = menu(payload // 1024, {"T": free // 1024})
        # The letter typed at the shortfall prompt is not an answer to the drive question.
        result = self.install(folder, b"t\r\nd\r\nd\r\n\r\n")
        self.assertScreen(result, screen + re.escape(
            f"That drive needs {(payload - free) // 1024} KB more of free space\r\n"
            "Press enter to choose another drive...") + screen + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        self.assertEqual(os.listdir(root), [])

    def test_a_refused_drive_then_the_end_of_input_installs_nowhere(self):
        # As a deployment tool pipes it: "echo T|". The end of input at the wait must not
        # become Enter for the Windows drive, which has room.
        root, folder, free, payload = self.nearly_full_drive()
        result = self.install(folder, b"T\r\n")
        self.assertScreen(result, menu(payload // 1024, {"T": free // 1024}) + re.escape(
            f"That drive needs {(payload - free) // 1024} KB more of free space\r\n"
            "Press enter to choose another drive..." + INPUT_ENDED), code=1)
        self.assertFalse(os.path.exists(os.path.join(folder, "args.txt")))
        self.assertEqual(os.listdir(root), [])

    def test_ended_input_with_too_small_windows_drive_ends_the_run(self):
        # A sparse file larger than any drive here: the Windows drive is too small.
        self.drives()
        folder = self.package()
        self.sparse_file(os.path.join(folder, "app.dat"), 5 * 2**40)
        screen = menu(self.need_kb(folder))
        shortfall = r"That drive needs \d+ KB more of free space\r\n"
        for stdin, expected in [
                (b"", screen + shortfall + re.escape(INPUT_ENDED)),
                (b"z\r\n", screen + shortfall + re.escape("Press enter to choose another drive..."
                                                             + INPUT_ENDED))]:
            with self.subTest(stdin=stdin):
                self.assertScreen(self.install(folder, stdin), expected, code=1)
                self.assertFalse(os.path.exists(os.path.join(folder, "args.txt")))


if __name__ == "__main__":
    unittest.main()
