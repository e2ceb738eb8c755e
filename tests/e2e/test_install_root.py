"""The install root under Wine: made by the installer before the setup script, an open one (a
mode-0777 folder, which Wine reads as Everyone full control) moved aside and replaced with only
the installed apps' logs carried over, a link moved as the link, a drive whose top others may
change refused at the prompt, and a drive mapped to a mount point judged by the folder itself."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import wine
from test_install import InstallCase, menu
from test_installed_app_entry import entry_values

NEWER = wine.fixture("inst_newer.exe")  # version 9.0.0.0, above the built uninstaller's version
SETUP = "@echo off\r\n>%2\\tarnwick\\Acme.del echo [App]\r\necho setup ran\r\n"
MOVED = (r"The install root d:\\tarnwick was open to other users; it is now "
         r"(d:\\tarnwick-untrusted-\d{8}-\d{6}), and a new protected root takes its place")


def content(path):
    with open(path, "rb") as f:
        return f.read()


def open_to_others(path):
    return bool(os.stat(path).st_mode & stat.S_IWOTH)


class InstallRootTest(InstallCase):
    def run_to_d(self, folder):
        return self.install(folder, b"d\r\n\r\n")

    def moved_aside(self, result, folder, ending):
        """The lines between the menu and the ending, after the line that names the moved
        root; and the moved root's name on drive D."""
        self.assertEqual(result.code, 0, result)
        match = re.fullmatch(menu(self.need_kb(folder)) + "(.*)" + re.escape(ending),
                             result.stdout.decode("latin-1"), re.S)
        self.assertIsNotNone(match, result.stdout)
        lines = match.group(1).split("\r\n")
        self.assertEqual(lines.pop(), "")
        moved = re.fullmatch(MOVED, lines[0])
        self.assertIsNotNone(moved, lines[0])
        return lines[1:], moved.group(1)[3:]

    def test_a_missing_root_is_made_before_the_script_and_kept_closed(self):
        d, = self.drives("D")
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        self.assertTrue(os.path.isfile(d.path("tarnwick", "Acme.del")))
        self.assertFalse(open_to_others(d.path("tarnwick")))

    def test_an_open_root_is_moved_aside_and_only_installed_logs_come_back(self):
        d, = self.drives("D")
        first = self.package(setup="@echo off\r\n>%2\\tarnwick\\Acme.del echo [App]\r\n"
                                   ">%2\\tarnwick\\Beta.del echo [App]\r\n")
        for name in ("Acme.del", "Beta.del"):
            self.addCleanup(wine.reg, "delete", "HKLM\\Software\\Microsoft\\Windows\\"
                            "CurrentVersion\\Uninstall\\tarnwick D:/tarnwick/" + name,
                            "/f", "/reg:32")
        self.assertEqual(self.run_to_d(first).code, 0)
        root = d.path("tarnwick")
        acme = content(os.path.join(root, "Acme.del"))
        # Then others get at it: everything below is theirs to change.
        os.chmod(root, 0o777)
        os.remove(os.path.join(root, "uninstall.exe"))
        shutil.copy(NEWER, os.path.join(root, "uninstall.exe"))
        os.makedirs(os.path.join(root, "cache"))
        os.chmod(os.path.join(root, "cache"), 0o777)
        self.write(os.path.join(root, "Other.del"), "[PreExecute]\r\n1=evil.exe\r\n")
        outside = self.write(d.path("outside.txt"), "not the installer's")
        os.chmod(outside, 0o600)
        os.link(outside, os.path.join(root, "Hard.del"))

        second = self.package(setup="@echo off\r\necho setup ran\r\n")
        lines, moved = self.moved_aside(self.run_to_d(second), second,
                                        "setup ran\r\nUpdating installer...OK\r\n"
                                        "Press enter to quit...")
        left = "The uninstall log d:\\" + moved + "\\{} was left behind: {}"
        self.assertCountEqual(lines, [
            "Carried over d:\\tarnwick\\Acme.del: its contents are as this installer wrote them",
            "Carried over d:\\tarnwick\\Beta.del: its contents are as this installer wrote them",
            left.format("Hard.del", "it is not a plain file with one link"),
            left.format("Other.del", "no installed app's entry vouches for its contents"),
        ])
        self.assertEqual(sorted(os.listdir(root)), ["Acme.del", "Beta.del", "uninstall.exe"])
        self.assertEqual(content(os.path.join(root, "uninstall.exe")),
                         content(wine.program("uninstall.exe")))
        self.assertEqual(content(os.path.join(root, "Acme.del")), acme)
        self.assertFalse(open_to_others(root))
        self.assertEqual(sorted(os.listdir(d.path(moved))),
                         ["Acme.del", "Beta.del", "Hard.del", "Other.del", "cache",
                          "uninstall.exe"])
        self.assertEqual(stat.S_IMODE(os.stat(outside).st_mode), 0o600)
        self.assertEqual(content(outside), b"not the installer's")

        # The app is still removed through its entry, as a deployment tool does it.
        work = tempfile.mkdtemp(prefix="tool_", dir=self.tmp)
        quiet = entry_values(r"D:\tarnwick\Acme.del")["QuietUninstallString"][1]
        removal = wine.run(wine.fixture("run_raw.exe"), cwd=work,
                           env={"RAW_COMMAND_LINE": quiet})
        self.assertEqual(removal.code, 0, removal)
        self.assertIsNone(entry_values(r"D:\tarnwick\Acme.del"))
        self.assertEqual(sorted(os.listdir(root)), ["Beta.del", "uninstall.exe"])

    def test_a_protected_root_is_left_as_it_is(self):
        d, = self.drives("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(NEWER, d.path("tarnwick", "uninstall.exe"))
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nPress enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")), content(NEWER))

    def test_a_root_that_is_a_link_leaves_what_it_leads_to_alone(self):
        # Wine opens and renames the folder that a Unix link leads to, even when told to take the
        # link itself, so the installer cannot move such a link aside here and ends the run; on
        # Windows the link is moved as the link, as the unit tables show.
        d, = self.drives("D")
        elsewhere = d.path("elsewhere")
        os.makedirs(elsewhere)
        os.chmod(elsewhere, 0o777)
        self.write(os.path.join(elsewhere, "Acme.del"), "[App]\r\n")
        os.symlink(elsewhere, d.path("tarnwick"))
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "EInstallRoot: The install root d:\\tarnwick cannot be replaced: "
            + wine.system_message(50) + "\r\nPress enter to quit..."), code=1)
        self.assertEqual(sorted(os.listdir(d.root)), ["elsewhere", "tarnwick"])
        self.assertEqual(os.readlink(d.path("tarnwick")), elsewhere)
        self.assertEqual(os.listdir(elsewhere), ["Acme.del"])
        self.assertTrue(open_to_others(elsewhere), "nothing was done through the link")

    def test_a_drive_whose_top_others_may_change_is_refused(self):
        d, e = self.drives("D", "E")
        os.chmod(e.root, 0o777)
        folder = self.package(setup=SETUP)
        result = self.install(folder, b"e\r\n\r\nd\r\n\r\n")
        need = self.need_kb(folder)
        self.assertScreen(result, menu(need) + re.escape(
            "That drive lets other users rename or delete what lies at its top\r\n"
            "Press enter to choose another drive...") + menu(need) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        self.assertFalse(os.path.exists(e.path("tarnwick")))
        self.assertTrue(os.path.isfile(d.path("tarnwick", "Acme.del")))

    def test_a_drive_mapped_to_a_mount_point_is_judged_by_the_folder_itself(self):
        # Wine shows a mount point at a drive's top as a reparse point; Windows never shows a
        # drive's top so.
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        top = tempfile.mkdtemp(prefix="tmpfs_M_")
        self.addCleanup(os.rmdir, top)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", top],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("mounting a tmpfs is not permitted here: "
                          + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", top], check=True)
        self.assertEqual(os.stat(top).st_uid, os.geteuid())
        link = os.path.join(wine.PREFIX, "dosdevices", "m:")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(top, link)
        self.addCleanup(os.remove, link)
        self.drives()
        folder = self.package(setup=SETUP)
        result = self.install(folder, b"m\r\n\r\n")
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        self.assertEqual(sorted(os.listdir(os.path.join(top, "tarnwick"))),
                         ["Acme.del", "uninstall.exe"])


if __name__ == "__main__":
    unittest.main()
