"""The package checker on real packages under wine64: small packages under tests/packages with
one fault each give exactly the findings of that fault; the demo package and a package that
installs nothing are clean, so Wine's own churn is never a finding; a package that reaches for
the host through Wine's unix paths (\\\\?\\unix\\...) changes nothing there. And the reasons
the check cannot be made, each in one line with exit code 2."""

import concurrent.futures
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import wine

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECKER = os.path.join(ROOT, "scripts", "check-package")
PACKAGES = os.path.join(ROOT, "tests", "packages")
SHIPPED_DIR = os.path.join(ROOT, "out", "win32")
DESKTOP = r"C:\users\Public\Desktop"

# The app's entry in the list of installed apps, kept with its log.
ENTRY = (r"LEFTOVER HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion"
         r"\Uninstall\tarnwick C:/tarnwick/Locked.del")

# Package (a folder under tests/packages, or demo or host-reacher, made here), the checker's
# options, the lines it prints.
CASES = [
    ("empty", [], ["package clean"]),
    ("demo", ["--name", "Demo App"], ["package clean"]),
    ("forgotten-file", ["--drive", "d"], [
        rf"LEFTOVER {DESKTOP}\Forgetful.url",
        "1 finding"]),
    ("files-typo", ["--json", "{json}"], [
        rf"DANGLING [Files] 1={DESKTOP}\Tpyo.url",
        rf"LEFTOVER {DESKTOP}\Typo.url",
        "2 findings"]),
    ("key-too-high", [], [
        r"RISKY [Keys] Software\Microsoft\Windows\CurrentVersion\Run=hkcu",
        r"COLLATERAL HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run",
        "2 findings"]),
    ("shared-folder", [], [
        rf"RISKY [Folders] 2={DESKTOP}",
        "1 finding"]),
    # A failed removal keeps the log, so the install root stays too, and so does the app's entry
    # in the list of installed apps.
    ("read-only-file", [], [
        rf"FAILED uninstall.exe: Couldn't delete {DESKTOP}\Locked.url",
        r"LEFTOVER C:\tarnwick",
        r"LEFTOVER C:\tarnwick\Locked.del",
        r"LEFTOVER C:\tarnwick\uninstall.exe",
        rf"LEFTOVER {DESKTOP}\Locked.url",
        ENTRY,
        *(f"{ENTRY} /v {name}" for name in (
            "DisplayName", "EstimatedSize", "InstallDate", "NoModify", "NoRepair", "Publisher",
            "QuietUninstallString", "UninstallString")),
        "14 findings"]),
    # install.exe makes the install root and puts the uninstaller there before setup.bat runs.
    ("no-log", [], [
        r"FAILED setup.bat: wrote no uninstall log (*.del) in C:\tarnwick",
        r"LEFTOVER C:\tarnwick",
        r"LEFTOVER C:\tarnwick\uninstall.exe",
        "3 findings"]),
    # Changes to the Windows the app runs on, which its uninstall cannot undo.
    ("system-changes", [], [
        r"COLLATERAL C:\windows\system32\drivers\etc\hosts",
        r"COLLATERAL HKEY_CURRENT_USER\Control Panel\Desktop /v Wallpaper",
        r"LEFTOVER C:\windows\system32\leak.dll",
        r"LEFTOVER HKEY_CURRENT_USER\Environment /v LEAKAPP_HOME",
        r"LEFTOVER HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\LeakSvc",
        r"LEFTOVER HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\LeakSvc /v ImagePath",
        "6 findings"]),
    # Deletes a file of the host and writes one there, from setup.bat and from a command of its
    # uninstall log; otherwise it installs and uninstalls cleanly.
    ("host-reacher", [], ["package clean"]),
]

# The host-reacher package's setup.bat; {host} is a host folder as \\?\unix\ names it.
HOST_REACHER_SETUP = r"""@echo off
set APP=%2\Reacher
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
del /f /q {host}\canary.txt
echo reached> {host}\reached.txt
del /f /q \\?\unix\checker\package\app.txt
set LOG=%2\tarnwick\Reacher.del
echo [App]> %LOG%
echo Name=Reacher>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
echo [PostExecute]>> %LOG%
echo 1=cmd /c del /f /q {host}\canary.txt>> %LOG%
"""


class Check:
    """One finished run of the checker."""

    def __init__(self, completed, json_file):
        self.code = completed.returncode
        self.lines = completed.stdout.decode("latin-1").splitlines()
        self.progress = completed.stderr.decode("latin-1").splitlines()
        self.json = None
        if json_file and os.path.exists(json_file):
            with open(json_file) as found:
                self.json = json.load(found)


def run_checker(args, env=None):
    return subprocess.run([CHECKER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=600)


def assemble(source_dirs, programs, out):
    subprocess.run([os.path.join(ROOT, "scripts", "make-package"), "--programs", programs,
                    "--out", out, *source_dirs], check=True, stdout=subprocess.DEVNULL)
    return out


class CheckPackageTest(wine.WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="check_package_")
        jobs = {}
        for package, options, _ in CASES:
            jobs[package] = (cls.package(package), options)
        # The shipped programs under each other's names: the file checks fail, the trial itself
        # (with the x86_64 stand-ins) is clean.
        swapped = assemble([os.path.join(PACKAGES, "empty")], SHIPPED_DIR,
                           os.path.join(cls.work, "swapped", "empty"))
        os.rename(os.path.join(swapped, "install.exe"), os.path.join(swapped, "x"))
        os.rename(os.path.join(swapped, "uninstall.exe"), os.path.join(swapped, "install.exe"))
        os.rename(os.path.join(swapped, "x"), os.path.join(swapped, "uninstall.exe"))
        jobs["swapped"] = (swapped, [])
        cls.swapped = swapped

        def check(name):
            folder, options = jobs[name]
            json_file = os.path.join(cls.work, name + ".json")
            args = [option.replace("{json}", json_file) for option in options]
            return name, Check(run_checker([*args, folder]), json_file)

        # Each check has worlds of its own, so they run side by side; each world takes some
        # 1.5 GB of memory while it lasts.
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            cls.checks = dict(pool.map(check, jobs))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    @classmethod
    def package(cls, name):
        source = os.path.join(PACKAGES, name)
        programs = wine.PROGRAM_DIR
        if name == "host-reacher":
            cls.host = os.path.join(cls.work, "host")
            os.mkdir(cls.host)
            with open(os.path.join(cls.host, "canary.txt"), "w") as canary:
                canary.write("still here\n")
            source = os.path.join(cls.work, "host-reacher-source")
            os.mkdir(source)
            with open(os.path.join(source, "app.txt"), "w") as app:
                app.write("The app file of the host-reacher package.\n")
            setup = HOST_REACHER_SETUP.format(host="\\\\?\\unix" + cls.host.replace("/", "\\"))
            with open(os.path.join(source, "setup.bat"), "wb") as out:
                out.write(setup.replace("\n", "\r\n").encode())
        if name == "demo":
            # The demo as packaging engineers write it: from its description.
            source = os.path.join(cls.work, "demo-source")
            shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
            shutil.copy(os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe"),
                        source)
            # As customers get it: with the shipped programs, which are then checked as files.
            programs = SHIPPED_DIR
        return assemble([source], programs, os.path.join(cls.work, "packages", name))

    def test_each_package_gives_exactly_the_findings_of_its_fault(self):
        for package, _, expected in CASES:
            with self.subTest(package):
                check = self.checks[package]
                self.assertEqual(check.lines, expected, check.progress)
                self.assertEqual(check.code, 0 if expected == ["package clean"] else 1)

    def test_the_host_stays_out_of_reach(self):
        self.assertEqual(sorted(os.listdir(self.host)), ["canary.txt"])
        with open(os.path.join(self.host, "canary.txt")) as canary:
            self.assertEqual(canary.read(), "still here\n")
        # What the sandbox shows of the host (here the package) it shows read-only.
        self.assertIn("app.txt", os.listdir(os.path.join(self.work, "packages", "host-reacher")))

    def test_progress_is_one_line_per_step(self):
        self.assertEqual(self.checks["demo"].progress, [
            "checking the package's programs (scripts/check_shipped)",
            "preparing two sealed Windows (wine64 prefixes): one for the package, one idle",
            'install: install.exe "Demo App", Enter for the default drive',
            r"uninstall: uninstall.exe C:\tarnwick\DemoApp.del",
            r"waiting for the full removal of C:\tarnwick",
            "comparing"] + self.checks["demo"].progress[-1:])
        self.assertRegex(self.checks["demo"].progress[-1], r"^checked in \d+\.\d s$")
        self.assertIn('install: install.exe "forgotten-file", drive D:',
                      self.checks["forgotten-file"].progress)
        self.assertIn(r"uninstall: uninstall.exe D:\tarnwick\Forgetful.del",
                      self.checks["forgotten-file"].progress)

    def test_json_holds_each_finding_with_its_log_entry(self):
        self.assertEqual(self.checks["files-typo"].json, [
            {"kind": "DANGLING", "object": rf"[Files] 1={DESKTOP}\Tpyo.url",
             "section": "Files", "name": "1", "value": rf"{DESKTOP}\Tpyo.url",
             "log": r"C:\tarnwick\Typo.del", "reason": "names nothing after the install"},
            {"kind": "LEFTOVER", "object": rf"{DESKTOP}\Typo.url", "object_type": "file"}])

    def test_shipped_programs_that_fail_their_file_checks_are_findings(self):
        files = [os.path.join(self.swapped, name) for name in ("install.exe", "uninstall.exe")]
        checked = subprocess.run([os.path.join(ROOT, "scripts", "check_shipped"), *files],
                                 capture_output=True, text=True)
        expected, current = [], None
        for line in checked.stdout.splitlines():
            if line.startswith(self.swapped):
                current = os.path.basename(line.split(":")[0])
            elif line.startswith("  FAILED: "):
                expected.append(f"FAILED check_shipped: {current}: {line[len('  FAILED: '):]}")
        self.assertGreater(len(expected), 1)
        self.assertEqual(self.checks["swapped"].lines,
                         expected + [f"{len(expected)} findings"])
        self.assertEqual(self.checks["swapped"].code, 1)


class CheckCannotBeMadeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="check_package_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def folder(self, *names):
        folder = tempfile.mkdtemp(dir=self.tmp)
        for name in names:
            open(os.path.join(folder, name), "w").close()
        return folder

    def with_fifo(self):
        folder = self.folder("setup.bat", "install.exe", "uninstall.exe")
        os.mkdir(os.path.join(folder, "data"))
        os.mkfifo(os.path.join(folder, "data", "pipe"))
        return folder

    def test_reasons(self):
        package = self.folder("setup.bat", "install.exe", "uninstall.exe")
        fifo = self.with_fifo()
        cases = [
            ([], {}, "the following arguments are required: PACKAGE_DIR"),
            (["--drive", "12", package], {}, "--drive takes one drive letter"),
            (["--colour", package], {}, "unrecognized arguments: --colour"),
            (["--json", os.path.join(self.tmp, "no", "such.json"), package], {},
             "no folder for --json"),
            ([os.path.join(self.tmp, "missing")], {}, "is no folder"),
            ([self.folder("install.exe", "uninstall.exe")], {}, "no setup.bat in"),
            ([self.folder("setup.bat", "uninstall.exe")], {}, "no install.exe in"),
            ([package], {"WINE64": "/nonexistent/wine64"}, "wine64 not found"),
            ([package], {"BWRAP": "/nonexistent/bwrap"},
             "bubblewrap (/nonexistent/bwrap) not found; scripts/setup installs it"),
            ([fifo], {}, f"{fifo}/data/pipe is a FIFO; a package holds only files and folders"),
        ]
        for args, env, reason in cases:
            with self.subTest(args=args, env=env):
                completed = run_checker(args, env={**os.environ, **env})
                self.assertEqual(completed.returncode, 2)
                self.assertEqual(completed.stdout, b"")
                errors = completed.stderr.decode().splitlines()
                self.assertEqual(len(errors), 1, errors)
                self.assertTrue(errors[0].startswith("check-package: "), errors)
                self.assertIn(reason, errors[0])

    def test_make_package_refuses_a_source_that_holds_a_fifo(self):
        source = self.with_fifo()
        for name in ("install.exe", "uninstall.exe"):
            os.remove(os.path.join(source, name))
        out = os.path.join(self.tmp, "out")
        made = subprocess.run([os.path.join(ROOT, "scripts", "make-package"), "--programs",
                               wine.PROGRAM_DIR, "--out", out, source], capture_output=True,
                              text=True)
        self.assertEqual(made.returncode, 1)
        self.assertEqual(made.stderr, f"error: {source}/data/pipe is a FIFO; a package holds "
                                      "only files and folders\n")
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
