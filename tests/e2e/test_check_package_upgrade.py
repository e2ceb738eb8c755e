"""The package checker's upgrade trial under wine64: the demo's version 2 over its version 1 is
clean, and over a version 1 whose log does not list the files it installed (as make-package
wrote logs before it listed them) the files that only version 1 installed are reported as left
behind by the upgrade; a pair written by hand is judged by what its version 2 installs alone."""

import concurrent.futures
import os
import shutil
import tempfile
import unittest

import wine
from test_check_package import PACKAGES, ROOT, Check, assemble, run_checker
# Version 2 drops bin\fc.exe with its shortcut and its key, and a data file.
from test_upgrade import DEMO_EXE, VERSION_1, VERSION_2

VERSION_1_FILES = {os.path.join("bin", "fc.exe"): "fc", os.path.join("data", "defaults.ini"): "d"}


def without_installed_list(package):
    """The package as make-package wrote it before logs listed the files they install."""
    setup = os.path.join(package, "setup")
    for letter in os.listdir(setup):
        path = os.path.join(setup, letter, "log.del")
        with open(path, "rb") as log:
            lines = log.read().split(b"\r\n")
        kept, skipping = [], False
        for line in lines:
            if line.startswith(b"["):
                skipping = line.lower() == b"[installed]"
            if not skipping:
                kept.append(line)
        with open(path, "wb") as log:
            log.write(b"\r\n".join(kept))
    return package


class UpgradeCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.ensure_prefix()
        cls.work = tempfile.mkdtemp(prefix="check_upgrade_")
        old = cls.package("v1", VERSION_1, VERSION_1_FILES)
        unlisted = without_installed_list(cls.package("v1-unlisted", VERSION_1, VERSION_1_FILES))
        new = cls.package("v2", VERSION_2, {})
        jobs = {"listed": (old, new, "Demo App"), "unlisted": (unlisted, new, "Demo App"),
                "hand-written": (assemble([os.path.join(PACKAGES, "forgotten-file")],
                                          os.path.join(cls.work, "packages", "forgetful-1")),
                                 cls.hand_written_version_2(), "Forgetful")}

        def check(name):
            old, new, display_name = jobs[name]
            return name, Check(run_checker(["--name", display_name, "--upgrade-from", old, new]),
                               None)

        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            cls.checks = dict(pool.map(check, jobs))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def package(cls, name, description, extra):
        source = os.path.join(cls.work, name + "-source")
        shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
        shutil.copy(DEMO_EXE, source)
        for path, text in {"app.ini": description.replace("\n", "\r\n"), **extra}.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), "w", newline="") as out:
                out.write(text)
        return assemble([source], os.path.join(cls.work, "packages", name))

    def test_an_upgrade_that_removes_what_version_2_dropped_is_clean(self):
        check = self.checks["listed"]
        self.assertEqual(check.lines, ["package clean"], check.progress)
        self.assertEqual(check.code, 0)
        self.assertIn('install of the new version over it: install.exe "Demo App", Enter for '
                      "the default drive", check.progress)

    def test_what_the_old_log_does_not_list_is_left_by_the_upgrade(self):
        check = self.checks["unlisted"]
        self.assertEqual(check.lines, [r"LEFTOVER after upgrade C:\DemoApp\bin",
                                       r"LEFTOVER after upgrade C:\DemoApp\bin\fc.exe",
                                       r"LEFTOVER after upgrade C:\DemoApp\data",
                                       r"LEFTOVER after upgrade C:\DemoApp\data\defaults.ini",
                                       "4 findings"], check.progress)
        self.assertEqual(check.code, 1)

    @classmethod
    def hand_written_version_2(cls):
        """Version 2 of the forgotten-file package, written by hand: it no longer makes the
        desktop shortcut that version 1 made, and leaves it where it is."""
        source = os.path.join(cls.work, "forgetful-2-source")
        shutil.copytree(os.path.join(PACKAGES, "forgotten-file"), source)
        setup = os.path.join(source, "setup.bat")
        with open(setup, "rb") as script:
            lines = script.read().split(b"\r\n")
        lines = [line.replace(b"mkdir %APP%", b"if not exist %APP% mkdir %APP%") for line in lines
                 if b"Forgetful.url" not in line]
        with open(setup, "wb") as script:
            script.write(b"\r\n".join(lines))
        return assemble([source], os.path.join(cls.work, "packages", "forgetful-2"))

    def test_a_hand_written_pair_is_judged_by_what_version_2_installs_alone(self):
        check = self.checks["hand-written"]
        shortcut = r"C:\users\Public\Desktop\Forgetful.url"
        self.assertEqual(check.lines, [f"LEFTOVER after upgrade {shortcut}",
                                       f"LEFTOVER {shortcut}", "2 findings"], check.progress)
        self.assertEqual(check.code, 1)


if __name__ == "__main__":
    unittest.main()
