"""Runs the real programs under wine64 in a throwaway prefix, for the end-to-end scenarios.

The prefix is a world of kit/wine_world.py, made once per build tree and kept; a persistent
wineserver keeps each program start short. Drive letters are mapped to temporary folders by the
scenarios themselves. The helpers here are the scenarios' own: exact console bytes, temporary
drives, Windows file attributes.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from kit import wine_world
from kit.console_lines import STAMP
from kit.program_version import program_version
from kit.wine_world import EDGE_KEY, WINE64, Result, wait_for, windows_path  # noqa: F401

PREFIX = os.environ.get("WINEPREFIX", os.path.join(_ROOT, "build", "win64", "wineprefix"))
# The built programs' own version, as their version resources carry it.
PROGRAM_VERSION = program_version()
PROGRAM_DIR = os.environ.get("PROGRAM_DIR", os.path.join(_ROOT, "out", "win64"))
SHIPPED_DIR = os.environ.get("SHIPPED_DIR", os.path.join(_ROOT, "out", "win32"))
FIXTURE_DIR = os.environ.get("FIXTURE_DIR", os.path.join(_ROOT, "build", "win64", "fixtures"))
REPORT_HOST = os.environ.get("REPORT_HOST", "uninstall-report.example.com")
WORLD = wine_world.World(PREFIX)
# How the last program that run() started ended, for the message of a check that fails after it.
_last_run = None


def wine_environment(extra=None):
    return WORLD.environment(extra)


def ensure_prefix():
    """Creates the prefix on first use and starts a persistent wineserver for it."""
    with wine_world.locked(PREFIX + ".lock"):
        if not WORLD.exists():
            WORLD.create()
        WORLD.serve()
        WORLD.seed_views()
    # The report page must never reach a real browser: by default, "Edge" is the recorder.
    register_edge(fixture("recorder.exe"))


def register_edge(program_path):
    """Points the Edge registration at a program (by default the recorder fixture)."""
    WORLD.register_edge(windows_path(program_path))


def set_recorder_file(unix_path):
    """Names the file that the recorder writes to when its environment names none, as when the
    desktop shell starts it; None takes the name away."""
    WORLD.name_record_file(None if unix_path is None else windows_path(unix_path))


def make_package(sources, out):
    """A package as scripts/make-package assembles it, which takes only the shipped 32-bit
    programs; the x86_64 builds then stand in for them, since wine64 runs only those."""
    subprocess.run([os.path.join(_ROOT, "scripts", "make-package"), "--programs", SHIPPED_DIR,
                    "--out", out, *sources], check=True, stdout=subprocess.DEVNULL)
    for name in ("install.exe", "uninstall.exe"):
        shutil.copy(program(name), os.path.join(out, name))
    return out


# Both programs write a line before they change anything, and on every way they end. Rarely, in
# full test runs, wine64 has ended one with exit code 1 before it wrote a byte, with no error
# output either: ended from outside, before any code of ours ran to an end. So a start of either
# that wrote nothing at all changed nothing: it is made once more, and said on standard error. A
# program that truly stops before its first line does so again, and its scenario still fails.
OUR_PROGRAMS = ("install.exe", "uninstall.exe")


def run(program, args=(), stdin=b"", cwd=None, env=None, timeout=120):
    """Runs a Windows program and returns its exact stdout bytes and exit code."""
    global _last_run
    result = WORLD.run(program, args, stdin=stdin, cwd=cwd, env=env, timeout=timeout)
    if (not result.stdout and not result.timed_out
            and os.path.basename(program).lower() in OUR_PROGRAMS):
        sys.stderr.write(f"wine.run: {program} wrote nothing and ended with {ended(result)}; "
                         "started once more\n")
        result = WORLD.run(program, args, stdin=stdin, cwd=cwd, env=env, timeout=timeout)
    _last_run = (os.path.basename(program), result)
    if result.timed_out:
        raise AssertionError(f"{program} did not end within {timeout} s")
    return result


def run_raw(command_line, stdin=b"", cwd=None, env=None, timeout=120):
    """Runs a command line exactly as written, as the system would hand it to the program."""
    extra = dict(env or {})
    extra["RAW_COMMAND_LINE"] = command_line
    return run(fixture("run_raw.exe"), stdin=stdin, cwd=cwd, env=extra, timeout=timeout)


def program(name):
    return os.path.join(PROGRAM_DIR, name)


def fixture(name):
    return os.path.join(FIXTURE_DIR, name)


def reg(*args):
    """Runs the prefix's reg.exe; returns its exit code."""
    return WORLD.reg(*args)


def key_exists(key, view="32"):
    return WORLD.key_exists(key, view)


class Drive:
    """A drive letter mapped to a fresh temporary folder for the life of a scenario."""

    def __init__(self, letter):
        self.letter = letter.upper()
        self.root = tempfile.mkdtemp(prefix=f"drive_{self.letter}_")

    def __enter__(self):
        WORLD.map_drive(self.letter, self.root)
        return self

    def __exit__(self, *exc):
        WORLD.unmap_drive(self.letter)
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, *parts):
        """The Unix path of a place on this drive."""
        return os.path.join(self.root, *parts)

    def win(self, *parts):
        """The Windows path of the same place."""
        return self.letter + ":\\" + "\\".join(parts)


def restart_services():
    """Ends the prefix's services and serves it again: the services start anew with a first
    program of the world's own, as at the prefix's first use, and not with a scenario's."""
    WORLD.shut_down()
    WORLD.serve()


class WineTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ensure_prefix()

    def setUp(self):
        global _last_run
        _last_run = None
        self.tmp = tempfile.mkdtemp(prefix="e2e_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def tearDown(self):
        # A full removal that a scenario left running holds the machine's setup lock until it
        # ends; the next scenario's programs would wait for it.
        WORLD.wait_for_setup_runs()
        super().tearDown()

    def _formatMessage(self, msg, standardMsg):
        """A failed check that was given no message of its own also tells how the last program
        ended: an output that is not the one expected, such as none at all, is explained by its
        exit code and error output."""
        text = super()._formatMessage(msg, standardMsg)
        if msg is None and _last_run is not None:
            name, result = _last_run
            text += f"\n{name} ended with {ended(result)}"
        return text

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

    def listed_drives(self, *letters):
        """Maps fresh drives that the system's list of drives shows, as Windows lists a drive
        that was just attached: restarts the prefix's services, whose list is the one they made
        at their start from the prefix's drive links. A drive mapped after they started is
        reachable, but install.exe refuses a letter that the list lacks."""
        mapped = [self.drive(letter) for letter in letters]
        restart_services()
        # Later scenarios get services of their own, which list only their own drives.
        self.addCleanup(restart_services)
        return mapped


# Comparing a program's console output byte for byte. Only two parts of it vary from run to run:
# the time stamp that begins a time-stamped line, and the code address of a last-chance report.
# Both are checked for their form and then shown as <T> and <ADDR>, so that a scenario states
# every other byte it expects.


def mask_output(stdout):
    """The output with each line's time stamp as <T> and each report's address as <ADDR>."""
    masked = re.sub(rb"(?m)^" + STAMP + rb"(?= - )", b"<T>", stdout)
    return re.sub(rb"(?m)^(Exception [^ \r\n]+ in module [^ \r\n]+ at )[0-9A-F]{8}(?=\.\n)",
                  rb"\1<ADDR>", masked)


def ended(result):
    """How a program ended, for a failure message."""
    return f"exit code {result.code}, error output {result.stderr!r}"


def crlf(*lines, prompt=""):
    """The bytes of console lines, each ended by CR LF, then a prompt without a line end."""
    return ("".join(line + "\r\n" for line in lines) + prompt).encode("latin-1")


def start(program, args=(), stdin=b"", cwd=None, env=None):
    """Starts a Windows program without waiting; the caller reads, waits and closes. With stdin
    None, standard input stays open for the caller to write."""
    return WORLD.start(program, args, stdin=stdin, cwd=cwd, env=env)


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
        how = ended(result)
        self.assertEqual(mask_output(result.stdout).decode("latin-1"),
                         crlf(*lines, prompt=prompt).decode("latin-1"), how)
        self.assertEqual(result.code, code, how)

    def write_log(self, path, text):
        """Writes an uninstall log; text uses \\n, the file gets CR LF."""
        return self.write(path, text.replace("\n", "\r\n"))
