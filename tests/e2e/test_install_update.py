"""The installer's update of the shared uninstaller in the install root, under Wine, after a
real setup script: copied when the package's copy is the same or newer, kept when the installed
copy is newer, and a failed copy reported in its line."""

import os
import re
import shutil
import unittest

import wine
from test_install import InstallCase, menu, system_text

NEWER = wine.fixture("inst_newer.exe")  # version 9.0.0.0, above the built uninstaller's version
# What every build carried before the programs' version was raised with each release.
EARLIER = wine.fixture("inst_old.exe")
# A setup script that leaves the install root to the installer.
SETUP_WITHOUT_ROOT = "@echo off\r\necho setup ran\r\n"


def content(path):
    with open(path, "rb") as f:
        return f.read()


class UninstallerUpdateTest(InstallCase):
    def run_to_d(self, folder):
        result = self.install(folder, b"d\r\n\r\n")
        return result, menu(self.need_kb(folder)) + re.escape("setup ran\r\n")

    def test_same_version_is_copied_again(self):
        d, = self.drives("D")
        folder = self.package()
        for _ in range(2):
            result, screen = self.run_to_d(folder)
            self.assertScreen(result, screen + re.escape(
                "Updating installer...OK\r\nPress enter to quit..."))
            self.assertEqual(content(d.path("tarnwick", "uninstall.exe")),
                             content(wine.program("uninstall.exe")))

    def test_newer_installed_copy_stays(self):
        d, = self.drives("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(NEWER, d.path("tarnwick", "uninstall.exe"))
        folder = self.package()
        result, screen = self.run_to_d(folder)
        self.assertScreen(result, screen + re.escape("Press enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")), content(NEWER))

    def test_an_earlier_releases_package_keeps_this_releases_uninstaller(self):
        d, = self.drives("D")
        result, screen = self.run_to_d(self.package())
        self.assertScreen(result, screen + re.escape(
            "Updating installer...OK\r\nPress enter to quit..."))
        # An old package installed afterwards brings an uninstaller that says 1.0.0.0.
        result, screen = self.run_to_d(self.package(uninstaller=EARLIER))
        self.assertScreen(result, screen + re.escape("Press enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")),
                         content(wine.program("uninstall.exe")))

    def test_newer_package_copy_replaces_the_installed_one(self):
        d, = self.drives("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(wine.program("uninstall.exe"), d.path("tarnwick", "uninstall.exe"))
        folder = self.package(uninstaller=NEWER)
        result, screen = self.run_to_d(folder)
        self.assertScreen(result, screen + re.escape(
            "Updating installer...OK\r\nPress enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")), content(NEWER))

    def test_a_script_that_makes_no_root_finds_it_made(self):
        # The installer makes the install root itself, protected, before the script runs.
        d, = self.drives("D")
        folder = self.package(setup=SETUP_WITHOUT_ROOT)
        result, screen = self.run_to_d(folder)
        self.assertScreen(result, screen + re.escape(
            "Updating installer...OK\r\nPress enter to quit..."))
        self.assertEqual(content(d.path("tarnwick", "uninstall.exe")),
                         content(wine.program("uninstall.exe")))

    def test_a_root_the_script_removes_fails_the_copy(self):
        d, = self.drives("D")
        folder = self.package(setup="@echo off\r\nrmdir %2\\tarnwick\r\necho setup ran\r\n")
        result, screen = self.run_to_d(folder)
        self.assertScreen(result, screen + re.escape(
            "Updating installer..." + system_text(3) + "\r\nPress enter to quit..."))
        self.assertFalse(os.path.exists(d.path("tarnwick")))


if __name__ == "__main__":
    unittest.main()
