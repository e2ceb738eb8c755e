"""Runs the real programs under wine64 in a throwaway prefix, for the end-to-end scenarios.

The prefix is made once per build tree and kept; a persistent wineserver keeps each program
start short. Drive letters are mapped to temporary folders by the scenarios themselves.
"""

import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE64 = os.environ.get("WINE64", "/usr/lib/wine/wine64")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(_ROOT, "build", "win64", "wineprefix"))
PROGRAM_DIR = os.environ.get("PROGRAM_DIR", os.path.join(_ROOT, "out", "win64"))
FIXTURE_DIR = os.environ.get("FIXTURE_DIR", os.path.join(_ROOT, "build", "win64", "fixtures"))
REPORT_HOST = os.environ.get("REPORT_HOST", "uninstall-report.example.com")


def wine_environment(extra=None):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": PREFIX,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEARCH": "win64",
    })
    if extra:
        env.update(extra)
    return env


def ensure_prefix():
    """Creates the prefix on first use and starts a persistent wineserver for it."""
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    with open(PREFIX + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run([WINE64, "wineboot", "-i"], env=wine_environment(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            subprocess.run(["wineserver", "-w"], env=wine_environment(), check=False)
    subprocess.Popen(["wineserver", "-p"], env=wine_environment(),
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
    # The report page must never reach a real browser: by default, "Edge" is the recorder.
    register_edge(fixture("recorder.exe"))


EDGE_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"


def register_edge(program_path):
    """Points the Edge registration at a program (by default the recorder fixture)."""
    reg("add", EDGE_KEY, "/ve", "/d", windows_path(program_path), "/f")


class Result:
    def __init__(self, stdout, code):
        self.stdout = stdout
        self.code = code

    def __repr__(self):
        return f"Result(code={self.code}, stdout={self.stdout!r})"


def run(program, args=(), stdin=b"", cwd=None, env=None, timeout=120):
    """Runs a Windows program and returns its exact stdout bytes and exit code."""
    completed = subprocess.run([WINE64, program, *args], input=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=cwd, env=wine_environment(env),
                               timeout=timeout)
    return Result(completed.stdout, completed.returncode)


def run_raw(command_line, stdin=b"", cwd=None, env=None, timeout=120):
    """Runs a command line exactly as written, as the system would hand it to the program."""
    extra = dict(env or {})
    extra["RAW_COMMAND_LINE"] = command_line
    return run(fixture("run_raw.exe"), stdin=stdin, cwd=cwd, env=extra, timeout=timeout)


def program(name):
    return os.path.join(PROGRAM_DIR, name)


def fixture(name):
    return os.path.join(FIXTURE_DIR, name)


def windows_path(unix_path):
    """The path of a Unix file as Windows programs see it through drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def reg(*args):
    """Runs the prefix's reg.exe; returns its exit code."""
    return subprocess.run([WINE64, "reg", *args], env=wine_environment(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def key_exists(key, view="32"):
    return reg("query", key, f"/reg:{view}") == 0


class Drive:
    """A drive letter mapped to a fresh temporary folder for the life of a scenario."""

    def __init__(self, letter):
        self.letter = letter.upper()
        self.root = tempfile.mkdtemp(prefix=f"drive_{self.letter}_")
        self.link = os.path.join(PREFIX, "dosdevices", self.letter.lower() + ":")

    def __enter__(self):
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.root, self.link)
        return self

    def __exit__(self, *exc):
        if os.path.lexists(self.link):
            os.remove(self.link)
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, *parts):
        """The Unix path of a place on this drive."""
        return os.path.join(self.root, *parts)

    def win(self, *parts):
        """The Windows path of the same place."""
        return self.letter + ":\\" + "\\".join(parts)


class WineTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ensure_prefix()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="e2e_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def write(self, path, content, mode="w"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, str):
            content = content.encode("latin-1")
        with open(path, "wb") as out:
            out.write(content)
        return path

    def drive(self, letter):
        d = Drive(letter)
        d.__enter__()
        self.addCleanup(d.__exit__, None, None, None)
        return d


# Comparing a program's console output byte for byte. Only two parts of it vary from run to run:
# the time stamp that begins a time-stamped line, and the code address of a last-chance report.
# Both are checked for their form and then shown as <T> and <ADDR>, so that a scenario states
# every other byte it expects.

# A short date (three fields with one separator), then, unless it is midnight, a blank and the
# time, with a day-half designator before or after it when the locale has one.
STAMP = (rb"\d{1,4}([/.-])\d{1,2}\1\d{1,4}"
         rb"(?: (?:[^ \r\n\d][^ \r\n]* )?\d{1,2}[:.]\d{2}[:.]\d{2}(?: [^ \r\n\d-][^ \r\n]*)?)?")


def mask_output(stdout):
    """The output with each line's time stamp as <T> and each report's address as <ADDR>."""
    masked = re.sub(rb"(?m)^" + STAMP + rb"(?= - )", b"<T>", stdout)
    return re.sub(rb"(?m)^(Exception [^ \r\n]+ in module [^ \r\n]+ at )[0-9A-F]{8}(?=\.\n)",
                  rb"\1<ADDR>", masked)


def crlf(*lines, prompt=""):
    """The bytes of console lines, each ended by CR LF, then a prompt without a line end."""
    return ("".join(line + "\r\n" for line in lines) + prompt).encode("latin-1")


def start(program, args=(), stdin=b"", cwd=None, env=None):
    """Starts a Windows program without waiting; the caller reads, waits and closes. With stdin
    None, standard input stays open for the caller to write."""
    process = subprocess.Popen([WINE64, program, *args], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=cwd,
                               env=wine_environment(env))
    if stdin is not None:
        process.stdin.write(stdin)
        process.stdin.close()
        process.stdin = None
    return process


def wait_for(condition, timeout=20.0, interval=0.1):
    """Polls until condition() is true; returns whether it became so in time."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def system_message(code):
    """The system's message text for an error code as this Wine gives it, trimmed of trailing
    bytes up to 32 and full stops, as the programs print it."""
    text = run(fixture("un_facts.exe"), ["message", str(code)]).stdout
    return text.decode("latin-1").rstrip("".join(chr(c) for c in range(33)) + ".")


def system_fact(name):
    """One of the facts that un_facts.exe prints: identity, product or binarytype."""
    result = run(fixture("un_facts.exe"), [name])
    return result.stdout.decode("latin-1") if result.code == 0 else None


def set_dos_attributes(path, read_only=False, hidden=False, system=False):
    """Gives a file or folder Windows attributes as Wine keeps them: read-only as missing write
    permission, hidden and system in the user.DOSATTRIB extended attribute."""
    if read_only:
        os.chmod(path, 0o444)
    bits = (0x2 if hidden else 0) | (0x4 if system else 0)
    if bits:
        os.setxattr(path, "user.DOSATTRIB", b"0x%x" % bits)


class OutputTestCase(WineTestCase):
    def assertOutput(self, result, lines, code, prompt=""):
        """Exact stdout bytes (stamps and addresses masked after their form is checked) and
        exit code."""
        self.assertEqual(mask_output(result.stdout).decode("latin-1"),
                         crlf(*lines, prompt=prompt).decode("latin-1"))
        self.assertEqual(result.code, code)

    def write_log(self, path, text):
        """Writes an uninstall log; text uses \\n, the file gets CR LF."""
        return self.write(path, text.replace("\n", "\r\n"))
