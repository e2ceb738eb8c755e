"""The install root under Wine: made by the installer before the setup script, an open one (a
mode-0777 folder, which Wine reads as Everyone full control) secured, a link refused, and a drive
whose top others may change refused at the prompt. Wine keeps no access list that is set; it
changes the Unix mode instead, which is what these scenarios look at."""

import os
import re
import shutil
import stat
import unittest

import wine
from test_install import HEADER, InstallCase, menu

NEWER = wine.fixture("inst_newer.exe")  # version 9.0.0.0, above the built uninstaller's 1.0.0.0
SETUP = "@echo off\r\n>%2\\tarnwick\\Acme.del echo [App]\r\necho setup ran\r\n"


def content(path):
    with open(path, "rb") as f:
        return f.read()


def open_to_others(path):
    return bool(os.stat(path).st_mode & stat.S_IWOTH)


class InstallRootTest(InstallCase):
    def run_to_d(self, folder):
        return self.install(folder, b"d\r\n\r\n")

    def test_a_missing_root_is_made_before_the_script_and_kept_closed(self):
        d, = self.drives("D")
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        self.assertTrue(os.path.isfile(d.path("tarnwick", "Acme.del")))
        self.assertFalse(open_to_others(d.path("tarnwick")))

    def test_an_open_root_is_secured_and_its_uninstaller_replaced(self):
        d, = self.drives("D")
        root = d.path("tarnwick")
        os.makedirs(root)
        shutil.copy(NEWER, os.path.join(root, "uninstall.exe"))
        self.write(os.path.join(root, "Other.del"), "[PreExecute]\r\n1=evil.exe\r\n")
        os.makedirs(os.path.join(root, "cache"))
        for path in (root, os.path.join(root, "Other.del"), os.path.join(root, "cache")):
            os.chmod(path, 0o777)
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "The install root d:\\tarnwick was open to other users and is now protected\r\n"
            "Other users could have changed d:\\tarnwick\\Other.del: check it before you use "
            "it\r\n"
            "setup ran\r\nUpdating installer...OK\r\nPress enter to quit..."))
        # The planted uninstaller had the higher version, but could have been anyone's.
        self.assertEqual(content(os.path.join(root, "uninstall.exe")),
                         content(wine.program("uninstall.exe")))
        for path in (root, os.path.join(root, "Other.del"), os.path.join(root, "cache")):
            self.assertFalse(open_to_others(path), path)

    def test_a_protected_root_is_left_as_it_is(self):
        d, = self.drives("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(NEWER, d.path("tarnwick", "uninstall.exe"))
        folder = self.package(setup=SETUP)
        result = self.run_to_d(folder)
        self.assertScreen(result, menu(self.need_kb(folder)) + re.escape(
            "setup ran\r\nPress enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")), content(NEWER))

    def test_a_root_that_is_a_link_stops_the_run(self):
        d, = self.drives("D")
        elsewhere = d.path("elsewhere")
        os.makedirs(elsewhere)
        os.chmod(elsewhere, 0o777)
        os.symlink(elsewhere, d.path("tarnwick"))
        folder = self.package(setup=SETUP)
        result = self.install(folder, b"d\r\n\r\n")
        self.assertRegex(result.stdout.decode("latin-1"), "^" + menu(self.need_kb(folder)) + re.escape(
            "EInstallRoot: The install root d:\\tarnwick is a link to another folder; nothing "
            "was installed\r\nPress enter to quit...") + r"\Z")
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertTrue(open_to_others(elsewhere), "nothing was secured through the link")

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


if __name__ == "__main__":
    unittest.main()
