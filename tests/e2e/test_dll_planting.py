"""Both programs run elevated from folders that users can write to. A version.dll planted beside
either one must never run, while the version query that the system's version.dll serves still
works. The planted DLL leaves a marker file when it is loaded; WINEDLLOVERRIDES version=n,b makes
Wine look for that DLL the way Windows does (by default Wine takes its own copy first).

The test builds uninstall_plain_import.exe and install_plain_import.exe import version.dll the
ordinary way; the same runs against them show the marker, so the scenarios do catch the fault."""

import os
import re
import shutil
import unittest
import urllib.parse

import wine
from test_install import InstallCase, menu

PLANTED = wine.fixture("planted_version_dll.dll")
PLAIN_IMPORT = wine.fixture("uninstall_plain_import.exe")
INSTALL = wine.program("install.exe")
INSTALL_PLAIN_IMPORT = wine.fixture("install_plain_import.exe")
NEWER = wine.fixture("inst_newer.exe")  # version 9.0.0.0, above the built uninstaller's version
SEARCH_LIKE_WINDOWS = "mscoree,mshtml=;version=n,b"
SETUP_BAT = "@echo off\r\nif not exist %2\\tarnwick mkdir %2\\tarnwick\r\necho setup ran\r\n"


def read(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


class PlantingCase:
    """The planted DLL, and the marker that it leaves when it is loaded."""

    def setUp(self):
        super().setUp()
        self.marker = os.path.join(self.tmp, "planted_marker.txt")

    def environment(self):
        return {"WINEDLLOVERRIDES": SEARCH_LIKE_WINDOWS,
                "PLANT_MARKER": wine.windows_path(self.marker)}

    @staticmethod
    def plant(folder):
        shutil.copy(PLANTED, os.path.join(folder, "version.dll"))

    def assertNotLoaded(self):
        self.assertFalse(os.path.exists(self.marker),
                         "the planted version.dll ran in: %r" % read(self.marker))


class UninstallerPlantingTest(PlantingCase, wine.OutputTestCase):
    """The uninstaller in its install root D:\\tarnwick, with a log whose [App] has no Program,
    so that the report launch asks for the version of the uninstaller's own file. Another log
    stays in the install root, so no full removal follows."""

    def setUp(self):
        super().setUp()
        self.d = self.drive("D")
        self.root = self.d.path("tarnwick")
        self.write_log(os.path.join(self.root, "other.del"), "")
        self.record = os.path.join(self.tmp, "record.txt")

    def run_uninstaller(self, program, planted=True):
        shutil.copy(program, os.path.join(self.root, "uninstall.exe"))
        if planted:
            self.plant(self.root)
        env = dict(self.environment(), RECORD_FILE=wine.windows_path(self.record))
        log = self.write_log(os.path.join(self.root, "demo.del"), "[App]\nName=Demo\n")
        result = wine.run(os.path.join(self.root, "uninstall.exe"),
                          [self.d.win("tarnwick", "demo.del")], stdin=b"\n", cwd=self.tmp,
                          env=env)
        self.assertEqual(result.code, 0, result)
        self.assertTrue(result.stdout.endswith(b"Executing commands...\r\n"), result)
        self.assertFalse(os.path.exists(log), "the run was complete, so the log went")
        return self.reported_program()

    def reported_program(self):
        """The f field of the report address that the recorder, registered as Edge, received."""
        self.assertTrue(wine.wait_for(lambda: read(self.record).endswith(b"\n"), timeout=10),
                        "the report was not launched")
        line = read(self.record).decode("latin-1")
        match = re.search(r"[?&]f=([^&\"]*)", line)
        self.assertIsNotNone(match, line)
        return urllib.parse.unquote_plus(match.group(1))

    def test_planted_dll_does_not_run_and_the_version_is_read(self):
        f = self.run_uninstaller(wine.program("uninstall.exe"))
        self.assertNotLoaded()
        self.assertEqual(f, "D:\\tarnwick\\demo.del" + wine.PROGRAM_VERSION)

    def test_the_scenario_catches_a_program_that_imports_version_dll(self):
        # Without a planted DLL, the test build reads its version like the shipped one.
        f = self.run_uninstaller(PLAIN_IMPORT, planted=False)
        self.assertEqual(f, "D:\\tarnwick\\demo.del" + wine.PROGRAM_VERSION)
        os.remove(self.record)
        # With it, the planted DLL is loaded at start-up and answers the version query.
        f = self.run_uninstaller(PLAIN_IMPORT)
        self.assertEqual(read(self.marker).decode("latin-1"), "D:\\tarnwick\\uninstall.exe\r\n")
        self.assertEqual(f, "D:\\tarnwick\\demo.del")


class InstallerPlantingTest(PlantingCase, InstallCase):
    """The installer in a package folder that holds a planted version.dll. The install root
    already holds a newer uninstaller, so the update keeps it only when both version queries
    are answered by the system's version.dll; the planted one answers 0 for both, which would
    copy the package's older uninstaller over it."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(INSTALL):
            self.skipTest(f"{INSTALL} is not built")

    def run_installer(self, installer=None, planted=True):
        """Installs to D:, whose install root holds the newer uninstaller; returns the drive."""
        d, = self.drives("D")
        os.makedirs(d.path("tarnwick"))
        shutil.copy(NEWER, d.path("tarnwick", "uninstall.exe"))
        folder = self.package(setup=SETUP_BAT)
        if installer:
            shutil.copy(installer, os.path.join(folder, "install.exe"))
        if planted:
            self.plant(folder)
        result = wine.run(os.path.join(folder, "install.exe"), ["Acme Notes"], stdin=b"d\r\n\r\n",
                          cwd=folder, env=self.environment(), timeout=60)
        self.assertEqual(result.code, 0, result)
        return d, folder, result

    def assertScreenEnds(self, folder, result, ending):
        self.assertRegex(result.stdout.decode("latin-1"),
                         "^" + menu(self.need_kb(folder)) + re.escape("setup ran\r\n" + ending) +
                         r"\Z")

    def test_planted_dll_does_not_run_and_the_newer_uninstaller_stays(self):
        d, folder, result = self.run_installer()
        self.assertNotLoaded()
        self.assertScreenEnds(folder, result, "Press enter to quit...")
        self.assertEqual(read(d.path("tarnwick", "uninstall.exe")), read(NEWER))

    def test_the_scenario_catches_a_program_that_imports_version_dll(self):
        if not os.path.exists(INSTALL_PLAIN_IMPORT):
            self.skipTest(f"{INSTALL_PLAIN_IMPORT} is not built")
        # Without a planted DLL, the test build compares the versions like the shipped one.
        d, folder, result = self.run_installer(INSTALL_PLAIN_IMPORT, planted=False)
        self.assertScreenEnds(folder, result, "Press enter to quit...")
        self.assertEqual(read(d.path("tarnwick", "uninstall.exe")), read(NEWER))
        # With it, the planted DLL runs, answers "no version" for both copies, and the package's
        # older uninstaller replaces the newer one.
        d, folder, result = self.run_installer(INSTALL_PLAIN_IMPORT)
        self.assertEqual(read(self.marker).decode("latin-1"),
                         wine.windows_path(os.path.join(folder, "install.exe")) + "\r\n")
        self.assertScreenEnds(folder, result, "Updating installer...OK\r\nPress enter to quit...")
        self.assertEqual(read(d.path("tarnwick", "uninstall.exe")),
                         read(os.path.join(folder, "uninstall.exe")))

if __name__ == "__main__":
    unittest.main()
