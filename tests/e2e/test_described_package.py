"""Packages made from a description (app.ini) by make-package, run under wine64: the described
demo's round trip, names and values with every character cmd treats specially, installs that
stop halfway, a foreign or open folder in the app's place, and the system's programs that the
script starts by their full paths."""

import os
import shutil
import signal
import subprocess

import wine
from kit import package_contents, package_findings, world_snapshot

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEMO_EXE = os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe")
DRIVE_C = os.path.join(wine.PREFIX, "drive_c")
DESKTOP = os.path.join(DRIVE_C, "users", "Public", "Desktop")
PROGRAMS = os.path.join(DRIVE_C, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
STEPS = ["Writing the uninstall log D:\\tarnwick\\DemoApp.del", "Copying the app's files",
         "Making the shortcuts", "Writing the registry keys"]
# Every character that cmd treats specially, a blank, a trailing backslash and a lone digit, in
# names, values and commands. A command holds no % or !, which the uninstaller refuses to leave
# for the command interpreter to expand, and no lone "\", which names the top of the current
# drive, a folder where users may add folders.
AWKWARD = r"""[App]
Name=A %b% & ^c | <d> !e! (f) 7
Folder=Odd %x% & ^y !z! (1) 2
Log=Odd & ^y !z! (1) 2
Program=bin\p %1 & (2).txt
[Shortcuts]
S %PATH% & ^ !a! (b) 3=bin\p %1 & (2).txt
[HKCU\Software\Odd %x% & ^y | <z> !w! (1) 2]
7=1
v %a% & ^b | <c> !d! (e) 9=d %a% & ^b | <c> !d! (e) \
Dir={app}\
[HKLM\Software\Odd %x% & ^y | <z> !w! (1) 3]
Braces={12AB-34CD} on {drive}
[PostExecute]
1=cmd /d /c echo 5>nul & echo p (s)\
"""
# The demo as a real app describes itself: a version, its product key below the maker's under
# both roots with typed values, a file type of the user's whose command quotes the program and
# %1, and what it makes while it runs. No key below HKLM's Software\Classes: Wine reaches its
# 32-bit view through a registry link.
REAL_APP = r"""[App]
Name=Demo App
Folder=DemoApp
Version=3.0
Program=demo.exe
[Shortcuts]
DemoApp=demo.exe
[HKCU\Software\tarnwick\DemoApp]
InstallDir={app}
WordWrap=dword:0000002a
Paths=multi:"{app}\\data","say \"hi\""
[HKLM\Software\tarnwick\DemoApp]
Home=expand:%SystemDrive%\DemoApp
[HKCU\Software\Classes\.dnote]
@=DemoApp.Note
[HKCU\Software\Classes\DemoApp.Note]
@=Demo note
[HKCU\Software\Classes\DemoApp.Note\shell\open\command]
@="{app}\demo.exe" "%1"
[Folders]
Cache={app}\cache
[Files]
Log={app}\logs\run.log
[EmptyFolders]
{app}\logs\~gone={app}\logs
"""
AWKWARD_APP = "Odd %x% & ^y !z! (1) 2"
AWKWARD_KEY = r"Software\Odd %x% & ^y | <z> !w! (1) 2"
AWKWARD_MACHINE_KEY = r"Software\Odd %x% & ^y | <z> !w! (1) 3"
AWKWARD_FILE = os.path.join("bin", "p %1 & (2).txt")
# Folders of drive C: that hold no app's files here, left out of the snapshots to keep them quick.
SYSTEM_FOLDERS = [r"C:\windows", r"C:\Program Files", r"C:\Program Files (x86)"]


def reg_values(key, view="32"):
    """A key's values as reg.exe lists them, by name; None when the key is missing."""
    shown = subprocess.run([wine.WINE64, "reg", "query", key, "/reg:" + view],
                           env=wine.wine_environment(), capture_output=True)
    if shown.returncode != 0:
        return None
    values = {}
    for line in shown.stdout.decode("latin-1").splitlines():
        if line.startswith("    ") and "    REG_SZ    " in line:
            name, data = line[4:].split("    REG_SZ    ", 1)
            values[name] = data.rstrip("\r")
        elif line.startswith("    ") and line.rstrip().endswith("REG_SZ"):
            values[line[4:].split("    REG_SZ")[0]] = ""
    return values


def reg_value(key, name, view="32"):
    """A value's type and data as reg.exe shows them (name None: the default value), or None."""
    shown = subprocess.run([wine.WINE64, "reg", "query", key, *(["/v", name] if name else ["/ve"]),
                            "/reg:" + view], env=wine.wine_environment(), capture_output=True)
    for line in shown.stdout.decode("latin-1").splitlines():
        fields = line.rstrip("\r").split("    ")
        if shown.returncode == 0 and len(fields) == 4 and fields[0] == "":
            return fields[2], fields[3]
    return None


def lines_of(path):
    with open(path, "rb") as text:
        return text.read().decode("ascii").split("\r\n")


def app_places(snapshot):
    """What an app can own in a snapshot: the system's places, which Wine changes by itself, and
    the drive's install root, which is no app's, left out."""
    return world_snapshot.Snapshot(
        item for item in snapshot
        if not (package_findings.is_system_key(item.name) if item.kind in ("key", "value")
                else package_findings.is_system_path(item.name) or
                item.name.lower().startswith("d:\\tarnwick")))


class DescribedPackageTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d, = self.listed_drives("D")

    def package(self, description=None, extra=None):
        """A package made by make-package from the demo's files and a description (the demo's
        own by default); extra maps further file paths to their text."""
        source = os.path.join(self.tmp, "source")
        shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
        shutil.copy(DEMO_EXE, source)
        if description is not None:
            self.write(os.path.join(source, "app.ini"), description.replace("\n", "\r\n"))
        for path, text in (extra or {}).items():
            self.write(os.path.join(source, path), text)
        return wine.make_package([source], os.path.join(self.tmp, "package"))

    def keeper_package(self):
        """The package of another app, Keeper, that has no files: only its empty folder."""
        keeper = os.path.join(self.tmp, "keeper")
        self.write(os.path.join(keeper, "app.ini"), "[App]\r\nName=Keeper\r\nFolder=Keeper\r\n")
        return wine.make_package([keeper], keeper + "-package")

    def install(self, package, env=None):
        """Installs on D: under the name that the package installs."""
        name = package_contents.described_name(package)
        return wine.run(os.path.join(package, "install.exe"), [name], stdin=b"D\r\n\r\n",
                        cwd=package, env=env)

    def uninstall(self, log, last=True):
        """Runs the installed uninstaller on a log; when it was the last, waits for the install
        root's full removal."""
        work = os.path.join(self.tmp, "work")
        os.makedirs(work, exist_ok=True)
        removed = wine.run(r"D:\tarnwick\uninstall.exe", [log], stdin=b"\r\n", cwd=work,
                           env={"RECORD_FILE": wine.windows_path(os.path.join(self.tmp, "page"))})
        if last:
            wine.WORLD.wait_for_full_removal(self.d.path("tarnwick"), work, 30)
        return removed

    def assertNoShortcuts(self, name):
        for folder in (DESKTOP, PROGRAMS):
            self.assertFalse(os.path.exists(os.path.join(folder, name + ".url")), folder)

    def step_lines(self, result):
        text = result.stdout.decode("latin-1")
        return text.split("Enter drive letter[C]: ", 1)[1].split("\r\n")

    def test_described_demo_installs_shows_its_entry_and_uninstalls_to_nothing(self):
        self.addCleanup(wine.reg, "delete", r"HKCU\Software\tarnwick-DemoApp", "/f")
        installed = self.install(self.package())
        self.assertEqual(installed.code, 0, installed.stdout)
        self.assertEqual(self.step_lines(installed), STEPS + [
            "Installed.", "Updating installer...OK", "Press enter to quit..."])
        self.assertEqual(sorted(os.listdir(self.d.path("DemoApp"))),
                         ["demo.exe", "demo.ini", "docs", "license.txt", "readme.txt"])
        with open(os.path.join(DESKTOP, "DemoApp.url"), "rb") as link:
            self.assertEqual(link.read(),
                             b"[InternetShortcut]\r\nURL=file:///D:\\DemoApp\\demo.exe\r\n")
        self.assertEqual(reg_values(r"HKCU\Software\tarnwick-DemoApp"),
                         {"InstallDir": "D:\\DemoApp"})
        entry = reg_values(UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del")
        self.assertEqual(entry["DisplayName"], "Demo App")
        self.assertEqual(entry["DisplayIcon"], "D:\\DemoApp\\demo.exe")

        removed = self.uninstall(r"D:\tarnwick\DemoApp.del")
        self.assertEqual(removed.code, 0, removed.stdout)
        self.assertEqual(os.listdir(self.d.root), [])
        self.assertNoShortcuts("DemoApp")
        self.assertIsNone(reg_values(r"HKCU\Software\tarnwick-DemoApp"))
        self.assertIsNone(reg_values(UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del"))

    def test_a_real_apps_version_product_key_and_run_time_places(self):
        # demo.exe carries 2.1.0.7: the stated version wins. Its key sits below the maker's,
        # which stays for the maker's other apps; what it makes while it runs goes with it.
        product = r"HKCU\Software\tarnwick\DemoApp"
        machine = r"HKLM\Software\tarnwick\DemoApp"
        file_type = [r"HKCU\Software\Classes\.dnote", r"HKCU\Software\Classes\DemoApp.Note"]
        for key in [product, *file_type]:
            self.addCleanup(wine.reg, "delete", key, "/f")
        self.addCleanup(wine.reg, "delete", machine, "/f", "/reg:32")
        # About 3 MB in a subfolder: make-package puts every app file under files\, and all of
        # them count towards the size the drive list asks for and the entry shows.
        package = self.package(REAL_APP, {os.path.join("data", "maps", "world.bin"): "w" * 3000000})
        size = sum(os.path.getsize(os.path.join(folder, name))
                   for folder, _, names in os.walk(os.path.join(package, "files")) for name in names)
        self.assertGreater(size, 3000000)
        installed = self.install(package)
        self.assertEqual(installed.code, 0, installed.stdout)
        self.assertIn(b"Need about %d KB for this app\r\n" % (size // 1024), installed.stdout)
        entry = reg_values(UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del")
        self.assertEqual(entry["DisplayVersion"], "3.0")
        estimated = subprocess.run(
            [wine.WINE64, "reg", "query", UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del", "/v",
             "EstimatedSize", "/reg:32"], env=wine.wine_environment(), capture_output=True)
        self.assertIn(b"REG_DWORD    0x%x" % ((size + 1023) // 1024), estimated.stdout)
        # The values read back exactly as declared, each with its type.
        for key, name, value in [
                (product, "InstallDir", ("REG_SZ", "D:\\DemoApp")),
                (product, "WordWrap", ("REG_DWORD", "0x2a")),
                (product, "Paths", ("REG_MULTI_SZ", 'D:\\DemoApp\\data\\0say "hi"')),
                (machine, "Home", ("REG_EXPAND_SZ", "%SystemDrive%\\DemoApp")),
                (file_type[0], None, ("REG_SZ", "DemoApp.Note")),
                (file_type[1] + r"\shell\open\command", None,
                 ("REG_SZ", '"D:\\DemoApp\\demo.exe" "%1"'))]:
            with self.subTest(key=key, name=name):
                self.assertEqual(reg_value(key, name), value)
        self.assertIn("Software\\tarnwick\\DemoApp\\=hklm", lines_of(self.d.path("tarnwick",
                                                                                "DemoApp.del")))
        with open(self.d.path("tarnwick", "DemoApp.del"), "rb") as log:
            lines = log.read().decode("ascii").split("\r\n")
        self.assertEqual(lines[:3], ["[App]", "Name=Demo App", "Version=3.0"])
        self.assertEqual(lines[lines.index("[Folders]"):][:3],
                         ["[Folders]", "Cache=D:\\DemoApp\\cache", "App=D:\\DemoApp"])
        self.write(self.d.path("DemoApp", "cache", "page.bin"), "made while it ran\r\n")
        self.write(self.d.path("DemoApp", "logs", "run.log"), "made while it ran\r\n")

        removed = self.uninstall(r"D:\tarnwick\DemoApp.del")
        self.assertEqual(removed.code, 0, removed.stdout)
        self.assertIn(b"File: D:\\DemoApp\\logs\\run.log ", removed.stdout)
        self.assertEqual(os.listdir(self.d.root), [])
        self.assertNoShortcuts("DemoApp")
        for key in [product, *file_type]:
            self.assertIsNone(reg_values(key), key)
        self.assertIsNone(reg_values(machine), machine)
        self.assertEqual(reg_values(r"HKCU\Software\tarnwick"), {})
        self.assertIsNone(reg_values(UNINSTALL + r"\tarnwick D:/tarnwick/DemoApp.del"))

    def test_awkward_names_and_values_install_exactly_and_uninstall_to_nothing(self):
        self.addCleanup(wine.reg, "delete", "HKCU\\" + AWKWARD_KEY, "/f")
        self.addCleanup(wine.reg, "delete", "HKLM\\" + AWKWARD_MACHINE_KEY, "/f", "/reg:32")
        package = self.package(AWKWARD, {AWKWARD_FILE: "awkward\r\n"})
        installed = self.install(package)
        self.assertEqual(installed.code, 0, installed.stdout)
        app = "D:\\" + AWKWARD_APP
        self.assertEqual(self.step_lines(installed)[:2], [
            r"Writing the uninstall log D:\tarnwick\Odd & ^y !z! (1) 2.del",
            "Copying the app's files"])
        self.assertTrue(os.path.isfile(self.d.path(AWKWARD_APP, AWKWARD_FILE)))
        shortcut = "S %PATH% & ^ !a! (b) 3"
        with open(os.path.join(PROGRAMS, shortcut + ".url"), "rb") as link:
            self.assertEqual(link.read().decode("ascii"), "[InternetShortcut]\r\nURL=file:///"
                             "D:\\Odd %25x%25 & ^y !z! (1) 2\\bin\\p %251 & (2).txt\r\n")
        self.assertEqual(reg_values("HKCU\\" + AWKWARD_KEY), {
            "7": "1", "v %a% & ^b | <c> !d! (e) 9": "d %a% & ^b | <c> !d! (e) \\",
            "Dir": app + "\\"})
        self.assertEqual(reg_values("HKLM\\" + AWKWARD_MACHINE_KEY),
                         {"Braces": "{12AB-34CD} on D:"})
        with open(self.d.path("tarnwick", "Odd & ^y !z! (1) 2.del"), "rb") as log:
            lines = log.read().decode("ascii").split("\r\n")
        self.assertIn("Name=A %b% & ^c | <d> !e! (f) 7", lines)
        self.assertIn("1=cmd /d /c echo 5>nul & echo p (s)\\", lines)
        # The shortcuts, appended by the script to the log's last section.
        desktop = f"C:\\users\\Public\\Desktop\\{shortcut}.url"
        self.assertEqual(lines[lines.index("[Files]") + 1:][:1], [f"{desktop}={desktop}"])
        self.assertEqual(len(lines[lines.index("[Files]") + 1:]), 3)

        removed = self.uninstall(r"D:\tarnwick\Odd & ^y !z! (1) 2.del")
        self.assertEqual(removed.code, 0, removed.stdout)
        self.assertIn(b"p (s)\\\r\n", removed.stdout)
        self.assertEqual(os.listdir(self.d.root), [])
        self.assertNoShortcuts(shortcut)
        self.assertIsNone(reg_values("HKCU\\" + AWKWARD_KEY))
        self.assertIsNone(reg_values("HKLM\\" + AWKWARD_MACHINE_KEY))

    def test_a_folder_in_the_apps_place_that_is_not_its_own_stops_the_install(self):
        package = self.package()
        log = os.path.join(package, "setup", "D", "log.del")
        cases = [
            # Another program's folder, which the uninstall would empty.
            ("foreign", 0o755, False,
             "it is not empty, and this app's uninstall log does not name it"),
            # After an uninstall that removed the folder but kept its log, a user made it again.
            ("made again by a user", 0o777, True,
             "users other than administrators can change it"),
        ]
        for name, mode, logged, reason in cases:
            with self.subTest(name):
                shutil.rmtree(self.d.path("DemoApp"), ignore_errors=True)
                shutil.rmtree(self.d.path("tarnwick"), ignore_errors=True)
                self.write(self.d.path("DemoApp", "stop.bat"), "echo someone else's\r\n")
                os.chmod(self.d.path("DemoApp"), mode)
                if logged:
                    os.makedirs(self.d.path("tarnwick"))
                    shutil.copy(log, self.d.path("tarnwick", "DemoApp.del"))
                installed = self.install(package)
                self.assertEqual(installed.code, 1)
                self.assertEqual(self.step_lines(installed), [
                    "EInstallRoot: The app folder D:\\DemoApp is not this app's: " + reason,
                    "Press enter to quit..."])
                self.assertEqual(os.listdir(self.d.path("DemoApp")), ["stop.bat"])
                # A root made for this run goes again; one with a log stays as it was.
                self.assertEqual(os.listdir(self.d.path("tarnwick")) if logged else
                                 os.path.exists(self.d.path("tarnwick")),
                                 ["DemoApp.del"] if logged else False)
                self.assertNoShortcuts("DemoApp")
                self.assertIsNone(reg_values(r"HKCU\Software\tarnwick-DemoApp"))

    def test_a_made_folder_that_the_written_log_does_not_name_goes_again(self):
        # A log cut short, as a script stopped while copying it leaves one: it names no folder,
        # so no uninstall would remove the empty one made for the app.
        self.addCleanup(wine.reg, "delete", UNINSTALL + r"\tarnwick D:/tarnwick/Keeper.del", "/f")
        package = self.keeper_package()
        self.write(os.path.join(package, "setup", "D", "log.del"), "[App]\r\nName=Keeper\r\n")
        self.assertEqual(self.install(package).code, 0)
        self.assertEqual(sorted(os.listdir(self.d.path("tarnwick"))),
                         ["Keeper.del", "uninstall.exe"])
        self.assertFalse(os.path.exists(self.d.path("Keeper")))

    def test_the_script_starts_the_systems_programs_never_the_packages(self):
        # Programs of the same names in the package folder, where cmd looks first for a program
        # named without its folder, are never started.
        self.addCleanup(wine.reg, "delete", r"HKCU\Software\tarnwick-DemoApp", "/f")
        package = self.package()
        for name in ("xcopy.exe", "reg.exe", "icacls.exe", "cmd.exe"):
            shutil.copy(wine.fixture("recorder.exe"), os.path.join(package, name))
        record = os.path.join(self.tmp, "planted.txt")
        installed = self.install(package, env={"RECORD_FILE": wine.windows_path(record)})
        self.assertEqual(installed.code, 0, installed.stdout)
        self.assertEqual(self.step_lines(installed), STEPS + [
            "Installed.", "Updating installer...OK", "Press enter to quit..."])
        self.assertFalse(os.path.exists(record))
        self.assertTrue(os.path.isfile(self.d.path("DemoApp", "demo.exe")))
        self.assertEqual(reg_values(r"HKCU\Software\tarnwick-DemoApp"),
                         {"InstallDir": "D:\\DemoApp"})
        removed = self.uninstall(r"D:\tarnwick\DemoApp.del")
        self.assertEqual(removed.code, 0, removed.stdout)
        self.assertEqual(os.listdir(self.d.root), [])

    def test_an_install_killed_after_each_step_is_undone_by_its_uninstall(self):
        self.addCleanup(wine.reg, "delete", r"HKCU\Software\tarnwick-DemoApp", "/f")
        # Another app's log keeps the install root, so that no uninstall waits for its full
        # removal.
        self.assertEqual(self.install(self.keeper_package()).code, 0)
        # With no files, its folder is kept empty for the log that names it, which was judged
        # under Wine as written.
        self.assertEqual(os.listdir(self.d.path("Keeper")), [])
        package = self.package()
        page = os.path.join(self.tmp, "page")
        wine.set_recorder_file(page)
        drives = {"C": DRIVE_C, "D": self.d.root}
        wine.WORLD.shut_down()
        before = app_places(world_snapshot.take(drives, wine.PREFIX, SYSTEM_FOLDERS))
        wine.ensure_prefix()
        for step in STEPS:
            with self.subTest(killed_after=step):
                process = wine.start(os.path.join(package, "install.exe"), ["Demo App"],
                                     stdin=b"D\r\n\r\n", cwd=package)
                seen = b""
                while step.encode() not in seen:
                    line = process.stdout.readline()
                    self.assertTrue(line, seen)
                    seen += line
                self.end_script_processes(b"cmd.exe")
                process.wait(timeout=60)
                # The step's own program may be left behind, which holds the output open.
                self.end_script_processes(b"xcopy", b"reg")
                # Wine gives a killed process the exit code 0, so install.exe cannot tell here;
                # the scenarios above show a failed script's line and exit code.
                process.communicate(timeout=60)
                if os.path.exists(self.d.path("tarnwick", "DemoApp.del")):
                    removed = self.uninstall(r"D:\tarnwick\DemoApp.del", last=False)
                    self.assertEqual(removed.code, 0, removed.stdout)
                wine.WORLD.shut_down()
                after = app_places(world_snapshot.take(drives, wine.PREFIX, SYSTEM_FOLDERS))
                wine.ensure_prefix()
                self.assertEqual([change.line() for change in
                                  package_findings.change_findings(before, after)], [])

    @staticmethod
    def end_script_processes(*programs):
        """Ends this world's processes that run setup.bat or the programs it starts, as closing
        the install's console window would."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    ours = (b"WINEPREFIX=" + wine.PREFIX.encode() + b"\0") in environ.read()
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    first = cmdline.read().split(b"\0")[0].split(b" ")[0].lower()
            except OSError:
                continue
            if ours and first.rsplit(b"\\", 1)[-1].removesuffix(b".exe") in [
                    program.removesuffix(b".exe") for program in programs]:
                os.kill(int(entry), signal.SIGKILL)
