"""The shipped install.exe and uninstall.exe (out/win32) run themselves under 32-bit Wine, through
qemu's user-mode emulation: four cases, each checking the exact console bytes, the exit code, and
what is left on the drives and in the registry afterwards. scripts/test-shipped registers the
emulator and then runs this.

Each 32-bit process start costs about a minute under emulation, so the cases are few, each
starts as few 32-bit processes as it can (a .bat runs in a 32-bit cmd.exe too), and two lanes of
cases run side by side. The helpers they use (the recorder standing in for Edge, reg.exe, the
fact probes) are 64-bit programs and start at full speed.

    python3 tests/shipped/stage.py [CASE...] [--programs DIR] [--prefix DIR]

With --programs out/win64 --prefix /tmp/somewhere the same cases run the x86_64 build under
wine64 in seconds, without emulation: a quick rehearsal of the cases themselves.
"""

import argparse
import contextlib
import datetime
import fcntl
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import shipped_world
from shipped_world import ROOT, SHELL_FOLDERS_KEY, WINDOWS_VERSION_KEY, wine_world

# scripts/test-shipped puts tests/e2e on the module path too.
import wine  # exact console bytes: mask_output, crlf
from test_uninstall_report import form_encoded

FIXTURES = os.path.join(ROOT, "build", "win64", "fixtures")
CONFIRM = "To do so press enter otherwise press Ctrl+C or just close this window"
PROMPT = "Press enter to quit..."
TEST_KEY = r"Software\TarnwickShipped"
I386, AMD64 = 0x14C, 0x8664


def pe_facts(path):
    """The machine of a Windows program and the range of its code section, counted from the
    image base."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path} is no Windows program")
    machine, sections = struct.unpack_from("<HH", data, pe + 4)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        name, size, address = struct.unpack_from("<8sII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".text":
            return machine, range(address, address + size)
    raise ValueError(f"{path} has no .text section")


def report_host():
    """The report host that the shipped build was configured with."""
    if os.environ.get("REPORT_HOST"):
        return os.environ["REPORT_HOST"]
    try:
        with open(os.path.join(ROOT, "build", "win32", "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("REPORT_HOST:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "uninstall-report.example.com"


def minutes(seconds):
    return f"{int(seconds) // 60}m{int(seconds) % 60:02d}s"


class Check(unittest.TestCase):
    """The assertions of unittest, with full differences, outside a test runner."""

    maxDiff = None

    def runTest(self):
        pass


class Ran:
    """How a program ended: exact stdout bytes, exit code (None when it was stopped at the time
    limit) and the last lines Wine wrote to stderr, for the failure message."""

    def __init__(self, stdout, code, stderr):
        self.stdout, self.code, self.stderr = stdout, code, stderr

    def context(self):
        tail = self.stderr.decode("latin-1", "replace").strip().splitlines()[-5:]
        text = f"exit code {self.code}" if self.code is not None else "stopped at the time limit"
        return text + "".join(f"\n  stderr: {line}" for line in tail)


class Stage:
    """The world the cases share: the kept prefix with drives D, E and F mapped to fresh
    folders, the recorder registered as Edge in the 32-bit view, the decoys in the 64-bit view,
    and the facts the expectations need."""

    LETTERS = "DEF"

    def __init__(self, world, programs, deadline):
        self.world = world
        self.programs = programs
        self.deadline = deadline
        self.tmp = tempfile.mkdtemp(prefix="shipped_")
        self.roots = {}
        self.replaced = None

    def set_up(self):
        world = self.world
        world.shut_down()  # a server left by an interrupted run
        # Drives first: the prefix's services list the drives once, as they start.
        for letter in self.LETTERS:
            self.roots[letter] = os.path.join(self.tmp, f"drive_{letter}")
            os.mkdir(self.roots[letter])
            world.map_drive(letter, self.roots[letter])
        world.serve()
        # A prefix made before the 32-bit view held every seed gets the missing ones now.
        world.seed_views()
        self.delete_test_keys()
        self.recorder = wine_world.windows_path(self.fixture("recorder.exe"))
        world.register_edge(self.recorder)
        # Under the emulator, a 32-bit program that has talked to the desktop shell over COM
        # keeps the threads that brings, and a program it then starts (the removal script) dies
        # in its start now and then. The setting for machines whose desktop shell cannot start
        # programs keeps the desktop shell out here, and the uninstaller prints the report's
        # address instead of starting a browser; the desktop shell's route is the wine64
        # scenarios' matter.
        world.reg("add", r"HKLM\Software\tarnwick\Uninstaller", "/v", "ReportThroughDesktopShell",
                  "/d", "0", "/f", "/reg:32")
        # Where the desktop shell opens the page, its programs have its environment and find the
        # recorder's file in the registry: one file for every case, told apart by their
        # addresses.
        self.shell_record = os.path.join(self.tmp, "record-desktop-shell.txt")
        world.name_record_file(wine_world.windows_path(self.shell_record))
        self.replaced = shipped_world.set_decoys(world)
        self.account = self.probe("un_facts.exe", "identity")
        self.product = self.value_32(WINDOWS_VERSION_KEY, "ProductName")
        self.missing_file_text = self.probe("un_facts.exe", "message", "2").rstrip(
            "".join(map(chr, range(33))) + ".")
        self.short_folders = [
            self.probe("inst_probe.exe", "short", self.value_32(SHELL_FOLDERS_KEY, name))
            for name in ("Common Desktop", "Common Programs")]
        folder = os.path.join(world.prefix, "dosdevices")
        self.drive_letters = sorted(name[0].upper() for name in os.listdir(folder)
                                    if re.fullmatch(r"[a-z]:", name)
                                    and os.path.exists(os.path.join(folder, name)))

    def value_32(self, key, name):
        value = self.world.reg_value(key, name, view="32")
        if value is None:
            raise RuntimeError(f"the 32-bit registry view has no {key} {name}; delete "
                               f"{os.path.relpath(self.world.prefix, ROOT)} to make it again")
        return value

    def tear_down(self):
        if self.replaced is not None:
            shipped_world.restore(self.world, self.replaced)
            self.delete_test_keys()
        self.world.shut_down()
        for letter in self.roots:
            self.world.unmap_drive(letter)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def delete_test_keys(self):
        for view in ("/reg:32", "/reg:64"):
            self.world.reg("delete", "HKLM\\" + TEST_KEY, "/f", view)
            for log in ENTRY_LOGS:
                self.world.reg("delete", entry_key(log), "/f", view)

    def entry_values(self, log, view="32"):
        """An installed app's entry as reg.exe shows it (name: (type, data)), or None."""
        done = subprocess.run([wine_world.WINE64, "reg", "query", entry_key(log), f"/reg:{view}"],
                              env=self.world.environment(), capture_output=True, timeout=120)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode("latin-1").splitlines():
            match = re.match(r"^ {4}(\S+) {4}(REG_\w+) {4}(.*?)\r?$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values

    def program(self, name):
        return os.path.join(self.programs, name)

    @staticmethod
    def fixture(name):
        return os.path.join(FIXTURES, name)

    def probe(self, fixture, *args):
        completed = subprocess.run([wine_world.WINE64, self.fixture(fixture), *args],
                                   env=self.world.environment(), capture_output=True,
                                   timeout=120)
        return completed.stdout.decode("latin-1")

    def drive(self, letter):
        """The Unix folder of a drive's root."""
        return self.roots[letter]

    def folder(self, name):
        """A fresh folder outside the drives (seen through Z:)."""
        return tempfile.mkdtemp(prefix=name + "_", dir=self.tmp)

    def time_left(self, cap):
        return max(1.0, min(cap, self.deadline - time.monotonic()))

    def run(self, program, args=(), stdin=b"", cwd=None, env=None, cap=300):
        """Runs a Windows program to its end, and reads its output to the end: that waits also
        for what it started on its console."""
        try:
            done = subprocess.run([wine_world.WINE64, program, *args], input=stdin,
                                  capture_output=True, cwd=cwd, env=self.world.environment(env),
                                  timeout=self.time_left(cap))
        except subprocess.TimeoutExpired as expired:
            return Ran(expired.stdout or b"", None, expired.stderr or b"")
        return Ran(done.stdout, done.returncode, done.stderr)

    def report_url(self, f):
        # explorer.exe is a 64-bit program here, as on 64-bit Windows: the edition ends in (64).
        return (f"https://{report_host()}/uninstall.php?f={f}"
                f"&u={form_encoded(self.account)}&o={form_encoded(self.product + '(64)')}")

    def report_launches(self, record, f):
        """The launches of the report page with this f: those the case's own recorder file got
        (a browser the uninstaller started itself) and those the desktop shell's recorder got."""
        url = self.report_url(f)
        return recorded(record) + [line for line in recorded(self.shell_record) if url in line]


# The logs whose entries in the list of installed apps the cases make or remove.
ENTRY_LOGS = (r"D:\tarnwick\demo.del", r"E:\tarnwick\AcmeNotes.del")


def entry_key(log):
    return wine_world.UNINSTALL_KEY + "\\tarnwick " + log.replace("\\", "/")


def recorded(path):
    """The command lines the recorder was started with."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as record:
        return record.read().decode("latin-1").splitlines()


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content.encode("latin-1") if isinstance(content, str) else content)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_output(check, ran, lines, code, prompt=""):
    check.assertEqual(ran.code, code, ran.context())
    check.assertEqual(wine.mask_output(ran.stdout).decode("latin-1"),
                      wine.crlf(*lines, prompt=prompt).decode("latin-1"), ran.context())


# --- The cases ----------------------------------------------------------------------------------


def case_no_argument(stage, check):
    """uninstall.exe with no argument: the two lines, the prompt flushed while it waits for
    Enter, and exit code 0."""
    process = subprocess.Popen([wine_world.WINE64, stage.program("uninstall.exe")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=stage.folder("cwd"),
                               env=stage.world.environment())
    try:
        shown = b""
        deadline = time.monotonic() + stage.time_left(240)
        while not shown.endswith(PROMPT.encode()) and time.monotonic() < deadline:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            shown += chunk
        check.assertTrue(shown.endswith(PROMPT.encode()), f"no prompt shown: {shown!r}")
        time.sleep(1)
        check.assertIsNone(process.poll(), "the program must wait for Enter")
        rest, _ = process.communicate(b"some text\r\n", timeout=stage.time_left(60))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    check_output(check, Ran(shown + rest, process.returncode, b""),
                 ["Missing uninstall log filename, it ends in a .del"], 0, prompt=PROMPT)


def case_last_log(stage, check):
    """uninstall.exe, installed in D:\\tarnwick, on the drive's last log: a folder tree, a file,
    an HKLM key with a subkey in the 32-bit view (its twin in the 64-bit view stays), the report's
    address printed with no browser started, and the full removal of D:\\tarnwick by the script."""
    d = stage.drive("D")
    os.makedirs(os.path.join(d, "tarnwick"))
    shutil.copy(stage.program("uninstall.exe"), os.path.join(d, "tarnwick", "uninstall.exe"))
    write(os.path.join(d, "tarnwick", "demo.del"), "\r\n".join([
        "[App]", "Name=Demo App",
        "[Folders]", r"1=D:\apps\demo",
        "[Files]", r"1=D:\apps\readme.txt",
        "[EmptyFolders]", r"D:\apps\demo\docs=D:\apps\demo",
        "[Keys]", TEST_KEY + r"\Demo=hklm", ""]))
    os.chmod(write(os.path.join(d, "apps", "demo", "app.ini"), "[Demo]\r\n"), 0o444)
    write(os.path.join(d, "apps", "demo", "bin", "demo.exe"), b"MZ")
    write(os.path.join(d, "apps", "demo", "docs", "guide.txt"), "guide")
    write(os.path.join(d, "apps", "readme.txt"), "readme")
    canary = write(os.path.join(d, "keep", "canary.txt"), "stays")
    key = "HKLM\\" + TEST_KEY + r"\Demo"
    for view in ("32", "64"):
        check.assertEqual(stage.world.reg("add", key + r"\Sub", "/v", "View", "/d", view, "/f",
                                          f"/reg:{view}"), 0)
    # The entry that install.exe would have made for this log, in the 32-bit view.
    check.assertEqual(stage.world.reg("add", entry_key(r"D:\tarnwick\demo.del"), "/v",
                                      "DisplayName", "/d", "Demo App", "/f", "/reg:32"), 0)
    script_folder = stage.folder("script")
    record = os.path.join(stage.tmp, "record-last-log.txt")
    # No Program entry: the log path and the uninstaller's own version, read from the shipped
    # file's version resource.
    report_f = "D%3A%5Ctarnwick%5Cdemo.del" + wine.PROGRAM_VERSION

    ran = stage.run(r"D:\tarnwick\uninstall.exe", [r"D:\tarnwick\demo.del"], stdin=b"\r\n",
                    cwd=script_folder, env={"RECORD_FILE": wine_world.windows_path(record)},
                    cap=480)

    shown = "HKEY_LOCAL_MACHINE\\" + TEST_KEY + r"\Demo"
    check_output(check, ran, [
        "Your about to uninstall Demo App!", CONFIRM, "Executing commsds...", "Deleting files...",
        r"<T> - Deleted file: D:\apps\demo\app.ini",
        r"<T> - Entering directory: D:\apps\demo\bin",
        r"<T> - Deleted file: D:\apps\demo\bin\demo.exe",
        r"<T> - Removed directory: D:\apps\demo\bin",
        r"<T> - Entering directory: D:\apps\demo\docs",
        r"<T> - Deleted file: D:\apps\demo\docs\guide.txt",
        r"<T> - Removed directory: D:\apps\demo\docs",
        r"File: D:\apps\readme.txt deleted",
        "Deleting registry keys...",
        f"{shown}...{shown}\\Sub...OK", "OK",
        "Executing commands...",
        # The setting keeps the desktop shell out, and no browser starts with the
        # administrator's rights: the address is printed where the page would have opened.
        f"Uninstall report: {stage.report_url(report_f)}",
        "Success waiting 5 seconds before disappearing...",
        # The script shares the console; its output ends when the script has ended.
        "Giving time for uninstaller app to close...",
    ], 0)
    check.assertTrue(wine_world.wait_for(lambda: not os.path.exists(os.path.join(d, "tarnwick")),
                                         30), "the script left D:\\tarnwick")
    # The script holds the setup lock until its command interpreter has ended.
    check.assertTrue(stage.world.wait_for_setup_runs(120),
                     "the script still holds the setup lock")
    check.assertEqual(stage.report_launches(record, report_f), [], "a browser was started")
    check.assertEqual(os.listdir(script_folder), [], "the script must delete itself")
    check.assertEqual(sorted(os.listdir(d)), ["apps", "keep"])
    check.assertEqual(os.listdir(os.path.join(d, "apps")), [])
    check.assertEqual(read(canary), b"stays")
    check.assertFalse(stage.world.key_exists(key, view="32"), "the 32-bit key is still there")
    check.assertTrue(stage.world.key_exists(key + r"\Sub", view="64"),
                     "the key of the same path in the 64-bit view must stay")
    check.assertIsNone(stage.entry_values(r"D:\tarnwick\demo.del"), "the app's entry stays")
    check.assertTrue(stage.world.key_exists(wine_world.UNINSTALL_KEY, view="32"))


SETUP_BAT = "\r\n".join([
    "@echo off",
    ">args.txt echo %*",
    r"if not exist %2\tarnwick mkdir %2\tarnwick",
    r"mkdir %2\Acme",
    r"copy notes.dat %2\Acme > nul",
    r"set LOG=%2\tarnwick\AcmeNotes.del",
    ">%LOG% echo [App]",
    ">>%LOG% echo Name=Acme Notes",
    r">>%LOG% echo Program=%2\Acme\notes.dat",
    ">>%LOG% echo [Folders]",
    r">>%LOG% echo 1=%2\Acme",
    "echo setup ran",
    ""])


def drive_menu(need_kb, letters):
    """A pattern of the drive list. Free space changes from moment to moment on drives that
    share the host's disk."""
    parts = [re.escape("Choose a drive to install the app to or press enter to install to the "
                       "one running Windows\r\n"
                       f"Need about {need_kb} KB for this app\r\n"
                       "List of drives on this computer:\r\n")]
    for letter in letters:
        mark = "(Default drive)" if letter == "C" else ""
        parts.append(re.escape(f"Drive {letter}: ") + r"\d+" + re.escape(f" KB Free{mark}\r\n"))
    parts.append(re.escape("Enter drive letter[C]: "))
    return "".join(parts)


def case_install(stage, check):
    """install.exe in a package whose setup.bat uses cmd built-ins only, drive e typed: the
    argument line the script got, the log it wrote, the uninstaller copied to E:\\tarnwick, and
    the app's entry in the 32-bit view of the list of installed apps."""
    package = stage.folder("package")
    for name in ("install.exe", "uninstall.exe"):
        shutil.copy(stage.program(name), os.path.join(package, name))
    write(os.path.join(package, "setup.bat"), SETUP_BAT)
    notes = write(os.path.join(package, "notes.dat"), b"n" * 5000)
    payload = os.path.getsize(notes) + os.path.getsize(os.path.join(package, "uninstall.exe"))
    need_kb = payload // 1024
    before = datetime.date.today()

    ran = stage.run(os.path.join(package, "install.exe"), ["Acme Notes"], stdin=b"e\r\n\r\n",
                    cwd=package, cap=360)

    check.assertEqual(ran.code, 0, ran.context())
    check.assertRegex(ran.stdout.decode("latin-1"), "^" + drive_menu(need_kb, stage.drive_letters)
                      + re.escape(f"setup ran\r\nUpdating installer...OK\r\n{PROMPT}") + r"\Z")
    desktop, programs = stage.short_folders
    check.assertIn("~", programs, "Programs has long names; the script gets the short ones")
    # 6: the Windows shell (explorer.exe) is a 64-bit program. The drive as typed. The folders
    # from the 32-bit view, where the shipped program reads.
    check.assertEqual(read(os.path.join(package, "args.txt")).decode("latin-1"),
                      f"6 e: {desktop} {programs}\r\n")
    e = stage.drive("E")
    check.assertEqual(read(os.path.join(e, "tarnwick", "AcmeNotes.del")).decode("latin-1"),
                      "[App]\r\nName=Acme Notes\r\nProgram=e:\\Acme\\notes.dat\r\n"
                      "[Folders]\r\n1=e:\\Acme\r\n")
    check.assertEqual(read(os.path.join(e, "Acme", "notes.dat")), read(notes))
    check.assertEqual(read(os.path.join(e, "tarnwick", "uninstall.exe")),
                      read(stage.program("uninstall.exe")))
    check.assertEqual(sorted(os.listdir(os.path.join(e, "tarnwick"))),
                      ["AcmeNotes.del", "uninstall.exe"])
    log = r"E:\tarnwick\AcmeNotes.del"
    log_bytes = read(os.path.join(e, "tarnwick", "AcmeNotes.del"))
    values = stage.entry_values(log)
    check.assertIsNotNone(values, "no entry in the 32-bit view")
    dates = {day.strftime("%Y%m%d") for day in (before, datetime.date.today())}
    check.assertIn(values.pop("InstallDate", None), {("REG_SZ", date) for date in dates})
    run = rf'"E:\tarnwick\uninstall.exe" "{log}"'
    # notes.dat exists and has no version: no DisplayVersion.
    check.assertEqual(values, {
        "DisplayName": ("REG_SZ", "Acme Notes"),
        "UninstallString": ("REG_SZ", run),
        "QuietUninstallString": ("REG_SZ",
                                 rf'"C:\windows\System32\cmd.exe" /d /v:off /s /c "{run} < NUL"'),
        "Publisher": ("REG_SZ", "tarnwick"),
        "InstallLocation": ("REG_SZ", r"e:\Acme"),
        "DisplayIcon": ("REG_SZ", r"e:\Acme\notes.dat"),
        "EstimatedSize": ("REG_DWORD", hex((payload + 1023) // 1024)),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        # What a later install checks before it carries the log into a new root.
        "LogSha256": ("REG_SZ", hashlib.sha256(log_bytes).hexdigest()),
    })
    check.assertIsNone(stage.entry_values(log, view="64"), "an entry in the 64-bit view")


def case_no_log(stage, check):
    """uninstall.exe on a log path that names no file: the phases of an empty log, the report,
    then the last-chance report of the failed deletion, exit code 1."""
    f = stage.drive("F")
    other = write(os.path.join(f, "tarnwick", "other.del"), "[App]\r\nName=Other\r\n")
    cwd = stage.folder("cwd")
    record = os.path.join(stage.tmp, "record-no-log.txt")
    report_f = "F%3A%5Ctarnwick%5Cgone.del" + wine.PROGRAM_VERSION

    ran = stage.run(stage.program("uninstall.exe"), [r"F:\tarnwick\gone.del"], stdin=b"\r\n",
                    cwd=cwd, env={"RECORD_FILE": wine_world.windows_path(record)}, cap=240)

    check_output(check, ran, [
        "Your about to uninstall tarnwick app!", CONFIRM, "Executing commsds...",
        "Deleting files...", "Deleting registry keys...", "Executing commands...",
        f"Uninstall report: {stage.report_url(report_f)}",
        "Exception EOSError in module uninstall.exe at <ADDR>.\nSystem Error.  Code: 2.\r\n"
        + stage.missing_file_text + ".",
    ], 1)
    # The address is the raise site counted from the image base: inside the program's code.
    address = re.search(rb"^Exception EOSError in module uninstall\.exe at ([0-9A-F]{8})\.\n",
                        ran.stdout, re.MULTILINE)
    _, code = pe_facts(stage.program("uninstall.exe"))
    check.assertIn(int(address.group(1), 16), code,
                   f"the report's address lies outside the code section {code}")
    check.assertEqual(stage.report_launches(record, report_f), [], "a browser was started")
    check.assertEqual(read(other), b"[App]\r\nName=Other\r\n")
    check.assertEqual(os.listdir(os.path.join(f, "tarnwick")), ["other.del"])
    check.assertEqual(os.listdir(cwd), [], "no full-removal script may be written")


# Number, what it shows, the 32-bit processes it starts, the case, and whether it takes the
# machine's setup lock: one setup program at a time, so such cases never run side by side.
CASES = [
    (1, "uninstall.exe with no argument", 1, case_no_argument, False),
    (2, "uninstall.exe on a drive's last log, through to the full removal", 3, case_last_log, True),
    (3, "install.exe on a package with a setup.bat of cmd built-ins", 2, case_install, True),
    (4, "uninstall.exe on a log path that names no file", 1, case_no_log, True),
]


def lanes_for(cases, count):
    """Shares the cases out to lanes, the longest first, each to the lane with least work. The
    cases that take the setup lock go together into one lane: side by side, one would wait for
    the other and say so."""
    lanes = [[] for _ in range(count)]
    locking = sorted((case for case in cases if case[4]), key=lambda case: -case[2])
    if locking:
        lanes[0].extend(locking)
    for case in sorted((case for case in cases if not case[4]), key=lambda case: -case[2]):
        min(lanes, key=lambda lane: sum(c[2] for c in lane)).append(case)
    return [lane for lane in lanes if lane]


def run_cases(stage, cases, say):
    outcomes = {}
    lock = threading.Lock()

    def run_lane(lane):
        for number, title, _, case, _ in lane:
            started = time.monotonic()
            check = Check()
            try:
                case(stage, check)
                failure = None
            except AssertionError as error:
                failure = str(error)
            except Exception as error:  # a broken world is this case's failure, not the stage's
                failure = f"{type(error).__name__}: {error}"
            took = time.monotonic() - started
            with lock:
                outcomes[number] = failure
                verdict = "passed" if failure is None else "FAILED"
                say(f"case {number} {verdict} ({minutes(took)}): {title}")
                if failure is not None:
                    say("".join("    " + line + "\n" for line in failure.splitlines()).rstrip())

    threads = [threading.Thread(target=run_lane, args=(lane,), daemon=True)
               for lane in lanes_for(cases, 2 if (os.cpu_count() or 1) > 1 else 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


@contextlib.contextmanager
def stage_lock(path, say):
    """One run of the stage at a time per prefix: runs share its drives and registry."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            say(f"Waiting for another run of the stage to finish ({os.path.relpath(path, ROOT)})")
            fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def world_failed(reason, cases, say):
    say(f"ERROR: {reason}")
    say(f"0 passed, {len(cases)} failed")
    return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cases", nargs="*", type=int, metavar="CASE",
                        help="case numbers to run (default: all)")
    parser.add_argument("--programs", default=os.path.join(ROOT, "out", "win32"),
                        help="folder of install.exe and uninstall.exe (default: out/win32)")
    parser.add_argument("--prefix", default=shipped_world.PREFIX,
                        help="the kept Wine prefix (default: build/win32/wineprefix)")
    parser.add_argument("--minutes", type=float, default=15,
                        help="time limit of the whole stage (default: 15)")
    options = parser.parse_args(argv)
    options.programs = os.path.abspath(options.programs)
    started = time.monotonic()

    def say(text):
        print(text, flush=True)

    cases = [case for case in CASES if not options.cases or case[0] in options.cases]
    unknown = set(options.cases) - {case[0] for case in CASES}
    if unknown or not cases:
        parser.error(f"no case {sorted(unknown)}; the cases are 1 to {len(CASES)}")
    needed = [os.path.join(options.programs, name) for name in ("install.exe", "uninstall.exe")]
    needed += [Stage.fixture(name) for name in ("recorder.exe", "un_facts.exe", "inst_probe.exe")]
    absent = [path for path in needed if not os.path.isfile(path)]
    if absent:
        say("ERROR: not built: " + ", ".join(os.path.relpath(p, ROOT) for p in absent)
            + ". Run scripts/build first.")
        return 2
    machines = {pe_facts(path)[0] for path in needed[:2]}
    if machines - {I386, AMD64}:
        say(f"ERROR: {options.programs} holds programs for neither i386 nor x86-64")
        return 2

    with stage_lock(options.prefix + ".lock", say):
        try:
            world, made = shipped_world.prepare(options.prefix, say=say,
                                                need_32bit=I386 in machines)
        except (RuntimeError, OSError, subprocess.SubprocessError) as error:
            return world_failed(f"the prefix could not be made: {error}", cases, say)
        if made:
            say(f"32-bit prefix made in {minutes(time.monotonic() - started)}")
        stage = Stage(world, options.programs, started + options.minutes * 60)
        try:
            stage.set_up()
            say(f"Running {len(cases)} case(s) of {os.path.relpath(options.programs, ROOT)}"
                + (" (about a minute per 32-bit program start)..." if I386 in machines else "..."))
            outcomes = run_cases(stage, cases, say)
        except (RuntimeError, OSError, subprocess.SubprocessError,
                wine_world.WorldError) as error:
            return world_failed(f"the stage's world could not be set up: {error}", cases, say)
        except (KeyboardInterrupt, SystemExit):
            say("STOPPED: the stage was interrupted; cleaning up")
            raise
        finally:
            stage.tear_down()

    failed = sum(1 for failure in outcomes.values() if failure is not None)
    say(f"Stage time {minutes(time.monotonic() - started)}")
    say(f"{len(outcomes) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    # Stopped from outside: end through the clean-up, so no Wine of the stage stays behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main(sys.argv[1:]))
