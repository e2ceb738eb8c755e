"""The package checker on real packages under wine64: small packages under tests/packages with
one fault each give exactly the findings of that fault; the demo package and a package that
installs nothing are clean, so Wine's own churn is never a finding; a package that reaches for
the host through Wine's unix paths (\\\\?\\unix\\...) changes nothing there; programs that are
not the shipped kind are findings. And the reasons the check cannot be made, and those for which
make-package makes no package, each in one line."""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import wine
from test_described_package import REAL_APP

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECKER = os.path.join(ROOT, "scripts", "check-package")
PACKAGES = os.path.join(ROOT, "tests", "packages")
SHIPPED_DIR = os.path.join(ROOT, "out", "win32")
DESKTOP = r"C:\users\Public\Desktop"
PROGRAMS = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs"


def kept_entry(log):
    """The findings of an app's entry in the list of installed apps, kept with its log."""
    entry = (r"LEFTOVER HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion"
             r"\Uninstall\tarnwick C:/tarnwick/" + log)
    return [entry, *(f"{entry} /v {name}" for name in (
        "DisplayName", "EstimatedSize", "InstallDate", "LogSha256", "NoModify", "NoRepair",
        "Publisher", "QuietUninstallString", "UninstallString"))]


# Package (a folder under tests/packages, or demo or host-reacher, made here), the checker's
# options, the lines it prints (a compiled pattern where a line holds a name the system makes).
CASES = [
    ("empty", [], ["package clean"]),
    ("demo", ["--name", "Demo App"], ["package clean"]),
    # A file type of the user's, whose command quotes the program and %1, typed values, and one
    # product key under both roots: the install makes Software\Classes, which stays empty.
    ("real-app", ["--name", "Demo App"], ["package clean"]),
    ("forgotten-file", ["--drive", "d"], [
        rf"LEFTOVER {DESKTOP}\Forgetful.url",
        "1 finding"]),
    # The log names the Programs folder as setup.bat gets it, in short form; the finding shows
    # its long form too, the name the leftover goes by.
    ("files-typo", ["--json", "{json}"], [
        rf"DANGLING [Files] 1={DESKTOP}\Tpyo.url",
        re.compile(r"DANGLING \[Files\] 2=C:\\PROG~\w+\\[^ ]+\\Tpyo\.url " +
                   re.escape(rf"(long form: {PROGRAMS}\Tpyo.url)")),
        rf"LEFTOVER {PROGRAMS}\Typo.url",
        rf"LEFTOVER {DESKTOP}\Typo.url",
        "4 findings"]),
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
        *kept_entry("Locked.del"),
        "15 findings"]),
    # install.exe makes the install root and puts the uninstaller there before setup.bat runs.
    ("no-log", [], [
        r"FAILED setup.bat: wrote no uninstall log (*.del) in C:\tarnwick",
        r"LEFTOVER C:\tarnwick",
        r"LEFTOVER C:\tarnwick\uninstall.exe",
        "3 findings"]),
    # setup.bat's copy of a file the package lacks fails; its error output is quoted.
    ("failed-copy", [], [
        "FAILED setup.bat: File not found.",
        "1 finding"]),
    # An [EmptyFolders] entry whose path is its own folder: that path\* always matches the
    # folder's own . and .., so the entry never fires, and the folder is left.
    ("own-folder", [], [
        r"DANGLING [EmptyFolders] C:\Own=C:\Own: C:\Own\* still matches something after the "
        r"uninstall (a folder's own . and .. always do), so C:\Own stays; the path must be "
        "something that is gone once [Folders] and [Files] have run, such as a file or "
        "subfolder of the app",
        r"LEFTOVER C:\Own",
        "2 findings"]),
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
    # uninstall log. The sandbox shows setup.bat no such file, and its error output says so. The
    # uninstaller refuses the command, which names the host's file in its \\?\ form: a failure,
    # so the log, the install root and the app's entry stay.
    ("host-reacher", [], [
        re.compile(r"FAILED setup\.bat: \\\\\?\\unix\\.*\\host\\canary\.txt: File Not Found$"),
        re.compile(r"FAILED uninstall\.exe: REFUSED to run a command: \\\\\?\\unix\\.*\\host\\"
                   r"canary\.txt can be changed by users other than administrators$"),
        r"LEFTOVER C:\tarnwick",
        r"LEFTOVER C:\tarnwick\Reacher.del",
        r"LEFTOVER C:\tarnwick\uninstall.exe",
        *kept_entry("Reacher.del"),
        "15 findings"]),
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


def assemble(source_dirs, out):
    """A package as customers get it, with the shipped programs; the checker's trial runs the
    x86_64 builds in their place."""
    subprocess.run([os.path.join(ROOT, "scripts", "make-package"), "--programs", SHIPPED_DIR,
                    "--out", out, *source_dirs], check=True, stdout=subprocess.DEVNULL)
    return out


def expected_shipped_findings(package):
    """The findings that check_shipped's failures on a package's programs make."""
    files = [os.path.join(package, name) for name in ("install.exe", "uninstall.exe")]
    checked = subprocess.run([os.path.join(ROOT, "scripts", "check_shipped"), *files],
                             capture_output=True, text=True)
    expected, current = [], None
    for line in checked.stdout.splitlines():
        if line.startswith(package):
            current = os.path.basename(line.split(":")[0])
        elif line.startswith("  FAILED: "):
            expected.append(f"FAILED check_shipped: {current}: {line[len('  FAILED: '):]}")
    return expected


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
        swapped = assemble([os.path.join(PACKAGES, "empty")],
                           os.path.join(cls.work, "swapped", "empty"))
        os.rename(os.path.join(swapped, "install.exe"), os.path.join(swapped, "x"))
        os.rename(os.path.join(swapped, "uninstall.exe"), os.path.join(swapped, "install.exe"))
        os.rename(os.path.join(swapped, "x"), os.path.join(swapped, "uninstall.exe"))
        jobs["swapped"] = (swapped, [])
        cls.swapped = swapped
        # The x86_64 test builds in place of the shipped programs, as a package made by hand
        # from out/win64 holds them: the trial is clean, the file checks are not.
        x86_64 = assemble([os.path.join(PACKAGES, "empty")],
                          os.path.join(cls.work, "x86_64", "empty"))
        for name in ("install.exe", "uninstall.exe"):
            shutil.copy(os.path.join(wine.PROGRAM_DIR, name), os.path.join(x86_64, name))
        jobs["x86_64"] = (x86_64, [])
        cls.x86_64 = x86_64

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
        if name in ("demo", "real-app"):
            # The demo as packaging engineers write it: from its description.
            source = os.path.join(cls.work, name + "-source")
            shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
            shutil.copy(os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe"),
                        source)
            if name == "real-app":
                with open(os.path.join(source, "app.ini"), "w", newline="\r\n") as described:
                    described.write(REAL_APP)
        return assemble([source], os.path.join(cls.work, "packages", name))

    def test_each_package_gives_exactly_the_findings_of_its_fault(self):
        for package, _, expected in CASES:
            with self.subTest(package):
                check = self.checks[package]
                self.assertEqual(len(check.lines), len(expected), (check.lines, check.progress))
                for line, want in zip(check.lines, expected):
                    if isinstance(want, str):
                        self.assertEqual(line, want, check.progress)
                    else:
                        self.assertRegex(line, want)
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
        found = self.checks["files-typo"].json
        short = found[1].pop("value")
        self.assertRegex(short, r"^C:\\PROG~\w+\\.*\\Tpyo\.url$")
        self.assertEqual(found[1].pop("object"), f"[Files] 2={short}")
        self.assertEqual(found, [
            {"kind": "DANGLING", "object": rf"[Files] 1={DESKTOP}\Tpyo.url",
             "section": "Files", "name": "1", "value": rf"{DESKTOP}\Tpyo.url",
             "log": r"C:\tarnwick\Typo.del", "reason": "names nothing after the install"},
            {"kind": "DANGLING", "section": "Files", "name": "2",
             "log": r"C:\tarnwick\Typo.del", "reason": "names nothing after the install",
             "long_form": rf"{PROGRAMS}\Tpyo.url"},
            {"kind": "LEFTOVER", "object": rf"{PROGRAMS}\Typo.url", "object_type": "file"},
            {"kind": "LEFTOVER", "object": rf"{DESKTOP}\Typo.url", "object_type": "file"}])

    def test_programs_that_fail_their_file_checks_are_findings(self):
        # The shipped programs under each other's names, and the x86_64 test builds, which
        # are never skipped as not the shipped kind. The trial itself is clean in both.
        for name, package in [("swapped", self.swapped), ("x86_64", self.x86_64)]:
            with self.subTest(name):
                expected = expected_shipped_findings(package)
                self.assertGreater(len(expected), 1)
                self.assertEqual(self.checks[name].lines,
                                 expected + [f"{len(expected)} findings"])
                self.assertEqual(self.checks[name].code, 1)
        for program in ("install.exe", "uninstall.exe"):
            self.assertIn(f"FAILED check_shipped: {program}: not PE32 i386 (machine 0x8664, "
                          "magic 0x20b)", self.checks["x86_64"].lines)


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

    def make_package(self, *args):
        return subprocess.run([os.path.join(ROOT, "scripts", "make-package"), *args],
                              capture_output=True, text=True)

    def test_make_package_refuses_a_source_that_holds_a_fifo(self):
        source = self.with_fifo()
        for name in ("install.exe", "uninstall.exe"):
            os.remove(os.path.join(source, name))
        out = os.path.join(self.tmp, "out")
        made = self.make_package("--programs", SHIPPED_DIR, "--out", out, source)
        self.assertEqual(made.returncode, 1)
        self.assertEqual(made.stderr, f"error: {source}/data/pipe is a FIFO; a package holds "
                                      "only files and folders\n")
        self.assertFalse(os.path.exists(out))

    def test_make_package_takes_only_the_shipped_kind_of_program(self):
        def programs(change):
            folder = tempfile.mkdtemp(dir=self.tmp)
            for name in ("install.exe", "uninstall.exe"):
                shutil.copy(os.path.join(SHIPPED_DIR, name), folder)
            change(os.path.join(folder, "install.exe"))
            return folder

        def as_gui_program(path):
            with open(path, "r+b") as program:
                program.seek(0x3C)
                pe = int.from_bytes(program.read(4), "little")
                program.seek(pe + 24 + 68)
                program.write((2).to_bytes(2, "little"))

        def as_text(path):
            with open(path, "w") as out:
                out.write("@echo off\n")

        missing = os.path.join(self.tmp, "win23")
        gui = programs(as_gui_program)
        text = programs(as_text)
        empty = self.folder()
        cases = [
            (wine.PROGRAM_DIR, f"error: {wine.PROGRAM_DIR}/install.exe is a 64-bit Windows "
             "console program (x86-64); a package ships the 32-bit Windows console programs "
             "(out/win32)"),
            (gui, f"error: {gui}/install.exe is a 32-bit Windows GUI program (x86); a package "
             "ships the 32-bit Windows console programs (out/win32)"),
            (text, f"error: {text}/install.exe is not a Windows program (no MZ header); a "
             "package ships the 32-bit Windows console programs (out/win32)"),
            (missing, f"error: --programs {missing}: no such folder; the shipped programs are "
             "built with scripts/build (or cmake --build --preset win32) into out/win32"),
            (empty, f"error: {empty}/install.exe not found; build the shipped programs with "
             "scripts/build (or cmake --build --preset win32), which puts them in out/win32"),
        ]
        for folder, line in cases:
            with self.subTest(folder):
                out = os.path.join(self.tmp, "out")
                made = self.make_package("--programs", folder, "--out", out,
                                         os.path.join(PACKAGES, "empty"))
                self.assertEqual((made.returncode, made.stderr), (1, line + "\n"))
                self.assertFalse(os.path.exists(out))

    def test_make_package_help_and_wrong_arguments(self):
        helped = self.make_package("--help")
        self.assertEqual(helped.returncode, 0)
        for word in ("SOURCE_DIR", "--programs DIR", "--out DIR", "--require-signature",
                     "--ca FILE", "Exit code"):
            self.assertIn(word, helped.stdout)
        cases = [
            ([], "--programs DIR is required"),
            (["--programs"], "--programs needs a value"),
            (["--programs", SHIPPED_DIR, "src"], "--out DIR is required"),
            (["--programs", SHIPPED_DIR, "--out", "x"], "no SOURCE_DIR given"),
            (["--colour", "x"], "unknown option --colour"),
            (["--programs", SHIPPED_DIR, "--out", "x", "--ca", "c.pem", "src"],
             "--ca goes with --require-signature"),
        ]
        for args, reason in cases:
            with self.subTest(args):
                made = self.make_package(*args)
                self.assertEqual(made.returncode, 2)
                self.assertEqual(made.stderr.splitlines()[-1],
                                 f"make-package: {reason} (see --help)")


if __name__ == "__main__":
    unittest.main()
