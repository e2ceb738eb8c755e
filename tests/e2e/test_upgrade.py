"""A described app upgraded under wine64: version 2 installed over version 1 removes what only
version 1 installed (a program, its shortcut, a data file, a key), keeps what the app made while
it ran, version 1 is then refused over it, and its uninstall leaves nothing of either version."""

import os
import shutil

import wine
from test_described_package import DESKTOP, PROGRAMS, ROOT, UNINSTALL, reg_values

DEMO_EXE = os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe")
ENTRY = UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del"
VERSION_1 = r"""[App]
Name=Demo App
Folder=DemoApp
Program=demo.exe
Version=1.0
[Shortcuts]
DemoApp=demo.exe
File Compare=bin\fc.exe
[HKCU\Software\tarnwick-DemoApp]
InstallDir={app}
Greeting=Hello
[HKCU\Software\tarnwick-DemoTools]
Tool={app}\bin\fc.exe
"""
# Drops bin\fc.exe with its shortcut and key, and data\defaults.ini; changes a value.
VERSION_2 = r"""[App]
Name=Demo App
Folder=DemoApp
Program=demo.exe
Version=2.0
[Shortcuts]
DemoApp=demo.exe
[HKCU\Software\tarnwick-DemoApp]
InstallDir={app}
Greeting=Hi
"""


class UpgradeTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d = self.listed_drives("D")[0]
        for key in (r"HKCU\Software\tarnwick-DemoApp", r"HKCU\Software\tarnwick-DemoTools"):
            self.addCleanup(wine.reg, "delete", key, "/f")

    def package(self, name, description, extra):
        source = os.path.join(self.tmp, name + "-source")
        shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
        shutil.copy(DEMO_EXE, source)
        self.write(os.path.join(source, "app.ini"), description.replace("\n", "\r\n"))
        for path, text in extra.items():
            self.write(os.path.join(source, path), text)
        return wine.make_package([source], os.path.join(self.tmp, name))

    def install(self, package):
        installed = wine.run(os.path.join(package, "install.exe"), ["Demo App"],
                             stdin=b"D\r\n\r\n", cwd=package)
        self.assertEqual(installed.code, 0, installed.stdout)
        shown = installed.stdout.decode("latin-1")
        return shown.split("Enter drive letter[C]: ", 1)[1].split("\r\n")

    def state(self):
        """Every file and folder of D: with its size and time, and the app's entry and keys."""
        places = []
        for folder, subfolders, files in os.walk(self.d.root):
            for name in subfolders + files:
                facts = os.lstat(os.path.join(folder, name))
                places.append((os.path.join(folder, name), facts.st_size, facts.st_mtime_ns))
        return (sorted(places), reg_values(ENTRY), reg_values(r"HKCU\Software\tarnwick-DemoApp"))

    def test_version_2_over_version_1_then_the_uninstall(self):
        fc = os.path.join("bin", "fc.exe")
        old = self.package("v1", VERSION_1, {fc: "fc", os.path.join("data", "defaults.ini"): "d"})
        new = self.package("v2", VERSION_2, {})
        self.install(old)
        self.assertTrue(os.path.isfile(self.d.path("DemoApp", fc)))
        self.assertTrue(os.path.isfile(os.path.join(DESKTOP, "File Compare.url")))
        # What the app makes while it runs, in a folder that version 2 no longer installs.
        self.write(self.d.path("DemoApp", "data", "user.dat"), "made by the app")
        self.assertEqual(reg_values(ENTRY)["DisplayVersion"], "1.0")

        lines = self.install(new)
        upgrade = lines[:lines.index(r"Writing the uninstall log D:\tarnwick\DemoApp.del")]
        self.assertEqual(upgrade[:5] + upgrade[7:], [
            "Replacing Demo App 1.0 on D:", "Executing commands...",
            "Deleting what the new version does not install...",
            r"File: D:\DemoApp\bin\fc.exe deleted", r"File: D:\DemoApp\data\defaults.ini deleted",
            r"HKEY_CURRENT_USER\Software\tarnwick-DemoTools...OK"])
        # The shortcuts, as the log names them: the shell folders in short form.
        for line in upgrade[5:7]:
            self.assertRegex(line, r"^File: C:\\.*\\File Compare\.url deleted$")
        self.assertEqual(sorted(os.listdir(self.d.path("DemoApp"))),
                         ["data", "demo.exe", "demo.ini", "docs", "license.txt", "readme.txt"])
        self.assertEqual(os.listdir(self.d.path("DemoApp", "data")), ["user.dat"])
        for folder in (DESKTOP, PROGRAMS):
            self.assertFalse(os.path.exists(os.path.join(folder, "File Compare.url")), folder)
            self.assertTrue(os.path.isfile(os.path.join(folder, "DemoApp.url")), folder)
        self.assertIsNone(reg_values(r"HKCU\Software\tarnwick-DemoTools"))
        self.assertEqual(reg_values(r"HKCU\Software\tarnwick-DemoApp"),
                         {"InstallDir": "D:\\DemoApp", "Greeting": "Hi"})
        self.assertEqual(sorted(os.listdir(self.d.path("tarnwick"))),
                         ["DemoApp.del", "uninstall.exe"])
        entry = reg_values(ENTRY)
        self.assertEqual((entry["DisplayName"], entry["DisplayVersion"]), ("Demo App", "2.0"))

        # Version 1 over version 2 is refused, and nothing changes.
        before = self.state()
        refused = wine.run(os.path.join(old, "install.exe"), ["Demo App"], stdin=b"D\r\n\r\n",
                           cwd=old)
        self.assertEqual(refused.code, 1, refused.stdout)
        self.assertTrue(refused.stdout.decode("latin-1").endswith(
            "Enter drive letter[C]: Demo App 2.0 is installed, which is newer than 1.0: uninstall "
            "it first to go back\r\nPress enter to quit..."), refused.stdout)
        self.assertEqual(self.state(), before)

        work = os.path.join(self.tmp, "work")
        os.makedirs(work)
        removed = wine.run(r"D:\tarnwick\uninstall.exe", [r"D:\tarnwick\DemoApp.del"],
                           stdin=b"\r\n", cwd=work,
                           env={"RECORD_FILE": wine.windows_path(os.path.join(self.tmp, "page"))})
        self.assertEqual(removed.code, 0, removed.stdout)
        wine.WORLD.wait_for_full_removal(self.d.path("tarnwick"), work, 30)
        self.assertEqual(os.listdir(self.d.root), [])
        for folder in (DESKTOP, PROGRAMS):
            for name in ("DemoApp.url", "File Compare.url"):
                self.assertFalse(os.path.exists(os.path.join(folder, name)), folder)
        self.assertIsNone(reg_values(r"HKCU\Software\tarnwick-DemoApp"))
        self.assertIsNone(reg_values(ENTRY))
