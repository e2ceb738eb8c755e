"""A Windows to run the programs in: a wine64 prefix, its drive letters, its registry as 64-bit
Windows has it, programs run with their input, and the wait for the full removal of an install
root. The end-to-end tests, the demo, the benchmarks and the package checker all build their
worlds here.

A new prefix is a copy of a template prefix that is made once per build tree (build/wine-template):
making one from scratch takes Wine ten seconds or more, copying it about one.
"""

import contextlib
import fcntl
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
WINE64 = os.environ.get("WINE64", "/usr/lib/wine/wine64")
TEMPLATE = os.path.join(ROOT, "build", "wine-template")
FIXTURE_DIR = os.environ.get("FIXTURE_DIR", os.path.join(ROOT, "build", "win64", "fixtures"))

SHELL_FOLDERS_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
WINDOWS_VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
# The values the programs read that 64-bit Windows keeps in both registry views and a fresh
# Wine prefix keeps in the 64-bit view only.
VIEW_SEEDS = ((SHELL_FOLDERS_KEY, "Common Desktop"), (SHELL_FOLDERS_KEY, "Common Programs"),
              (WINDOWS_VERSION_KEY, "ProductName"))
RECORDER_KEY = r"HKCU\Software\tarnwick-tests\Recorder"
EDGE_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"
# The keys that Windows always has in the 32-bit view and a fresh Wine prefix lacks there: the
# installer writes the entries of installed apps below this one, and an app's uninstall must
# leave it as it found it.
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY_SEEDS = (UNINSTALL_KEY,)

# Wine's set-up of a new prefix takes some 15 seconds here; far longer means it is stuck.
BOOT_TIMEOUT = 600


class WorldError(Exception):
    """A world cannot be made; the message says why."""


# Written into a prefix once its 32-bit registry view is seeded; the template's content changes
# when this text does, and a template made by an older Wine or an older text is made again.
_SEEDED_MARK = ".tarnwick-seeded"
_SEEDED_TEXT = ("".join(f"32-bit view: {key} {name}\n" for key, name in VIEW_SEEDS) +
                "".join(f"32-bit view: {key}\n" for key in KEY_SEEDS))


def wine_missing():
    """Why programs cannot run here, or None when wine64 and its server are installed."""
    if not os.access(WINE64, os.X_OK):
        return f"wine64 not found at {WINE64} (scripts/setup installs it)"
    if not shutil.which("wineserver"):
        return "wineserver not found (scripts/setup installs wine64)"
    return None


def windows_path(unix_path):
    """The path of a Unix file as Windows programs see it through drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class Result:
    """How a program ended: its exact stdout bytes, what it and the programs that share its
    console wrote to standard error, and its exit code, or timed_out."""

    def __init__(self, stdout, code, timed_out=False, stderr=b"", marks=None):
        self.stdout = stdout
        self.stderr = stderr
        self.code = code
        self.timed_out = timed_out
        # For each text of standard output asked for: how much standard error held when it came.
        self.marks = marks or {}

    def __repr__(self):
        return (f"Result(code={self.code}, timed_out={self.timed_out}, stdout={self.stdout!r}, "
                f"stderr={self.stderr!r})")


@contextlib.contextmanager
def locked(path, mode=fcntl.LOCK_EX):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a") as lock:
        fcntl.flock(lock, mode)
        yield


class World:
    """One prefix. Every program of the world runs with the same environment, so that all of
    them meet the same wineserver."""

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)
        # The machine's setup lock: there while a run of either program, or a full removal that
        # one started, holds it.
        self.setup_lock = os.path.join(self.prefix, "drive_c", "windows", "tarnwick-setup.lock")
        # Wine derives each file's access list from its Unix mode, so the caller's umask would
        # decide whether the programs judge what they made open to other users. Every world
        # makes files as Windows' own defaults read: Everyone may read, nobody else may change.
        os.umask(0o022)

    def environment(self, extra=None):
        env = dict(os.environ)
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No .NET or HTML engine: Wine would offer to download them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEARCH": "win64",
        })
        if extra:
            env.update(extra)
        return env

    def exists(self):
        return os.path.exists(os.path.join(self.prefix, "system.reg"))

    # --- Making the prefix ---------------------------------------------------------------------

    def create(self):
        """Makes the prefix as a copy of the template, which is made first when needed. A
        half-made prefix in its place (no registry yet) is replaced."""
        ensure_template()
        if os.path.exists(self.prefix) and not self.exists():
            shutil.rmtree(self.prefix)
        with locked(TEMPLATE + ".lock", fcntl.LOCK_SH):
            subprocess.run(["cp", "-a", "--no-target-directory", TEMPLATE, self.prefix],
                           check=True)

    def boot(self):
        """Makes the prefix from scratch with Wine's own set-up, and seeds it."""
        try:
            subprocess.run([WINE64, "wineboot", "-i"], env=self.environment(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=BOOT_TIMEOUT)
            subprocess.run(["wineserver", "-w"], env=self.environment(), timeout=BOOT_TIMEOUT)
        except subprocess.TimeoutExpired as expired:
            self.shut_down()
            raise WorldError(
                f"Wine's set-up of a new prefix ({self.prefix}) did not end within "
                f"{BOOT_TIMEOUT} s; when qemu-i386 is registered in binfmt_misc, Wine sets up its "
                "32-bit side too, which takes minutes: try again once it is gone") from expired
        self._cut_host_links()
        self.serve()
        self.seed_views()

    def _cut_host_links(self):
        """Wine links a user's Desktop, Documents and the like to the host's home folder. A world
        must never write there, so each link becomes an empty folder of its own."""
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users):
            for name in os.listdir(os.path.join(users, user)):
                path = os.path.join(users, user, name)
                if os.path.islink(path):
                    os.remove(path)
                    os.mkdir(path)

    def seed_views(self):
        """Gives the 32-bit registry view what 64-bit Windows has there and a fresh Wine prefix
        lacks, copied from the 64-bit view. The programs read that view only. Done once per
        prefix, so that a scenario may change a seeded value for a while."""
        mark = os.path.join(self.prefix, _SEEDED_MARK)
        with contextlib.suppress(OSError), open(mark) as seeded:
            if seeded.read() == _SEEDED_TEXT:
                return
        for key, name in VIEW_SEEDS:
            value = self.reg_value(key, name, view="64")
            if value is None:
                raise WorldError(f"{key} has no value {name} in {self.prefix}")
            self.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", "/reg:32")
        for key in KEY_SEEDS:
            if self.reg("add", key, "/f", "/reg:32") != 0:
                raise WorldError(f"{key} cannot be made in the 32-bit view of {self.prefix}")
        with open(mark, "w") as seeded:
            seeded.write(_SEEDED_TEXT)

    def register_edge(self, program):
        """Registers a program (its Windows path) as Edge, where the programs look for it (the
        32-bit view), so that a report page opens in it instead of a real browser."""
        self.reg("add", EDGE_KEY, "/ve", "/d", program, "/f", "/reg:32")

    # --- The server -----------------------------------------------------------------------------

    def serve(self):
        """Starts a wineserver that stays after its last program: later starts take a tenth of a
        second instead of several."""
        subprocess.run(["wineserver", "-p"], env=self.environment(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        # The first program of a server starts the prefix's background services, which keep that
        # program's standard handles open for as long as they run. Started here with no pipe, so
        # a later program whose output is read to its end never waits on them.
        self.reg("query", r"HKLM\Software", "/ve")

    def shut_down(self):
        """Ends every program of the world and its server. The server writes the registry to
        the prefix's .reg files as it ends, so they are current afterwards."""
        subprocess.run(["wineserver", "-k"], env=self.environment(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=self.environment(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    # --- Drives ---------------------------------------------------------------------------------

    def drive_link(self, letter):
        return os.path.join(self.prefix, "dosdevices", letter.lower() + ":")

    def map_drive(self, letter, folder):
        """Makes a Unix folder the drive letter's root."""
        self.unmap_drive(letter)
        os.symlink(os.path.abspath(folder), self.drive_link(letter))

    def unmap_drive(self, letter):
        if os.path.lexists(self.drive_link(letter)):
            os.remove(self.drive_link(letter))

    def drive_letters(self):
        """The letters that name a drive, in order."""
        folder = os.path.join(self.prefix, "dosdevices")
        return sorted(name[0].upper() for name in os.listdir(folder)
                      if re.fullmatch(r"[a-z]:", name))

    def drive_root(self, letter):
        """The Unix folder of a drive's root."""
        return os.path.realpath(self.drive_link(letter))

    def unix_path(self, windows_path):
        """The Unix path of a full Windows path on one of the world's drives, or None."""
        match = re.fullmatch(r"([A-Za-z]):\\?(.*)", windows_path)
        if not match or match.group(1).upper() not in self.drive_letters():
            return None
        parts = [part for part in match.group(2).split("\\") if part]
        return os.path.join(self.drive_root(match.group(1)), *parts)

    # --- Programs -------------------------------------------------------------------------------

    def name_record_file(self, windows_path):
        """Names the file that the recorder fixture writes to when its environment names none:
        what the desktop shell starts, such as the report page's browser, has the shell's
        environment and not the caller's. None takes the name away."""
        if windows_path is None:
            self.reg("delete", RECORDER_KEY, "/f")
        else:
            self.reg("add", RECORDER_KEY, "/v", "RecordFile", "/d", windows_path, "/f")

    def _follow_record_file(self, env):
        if env and "RECORD_FILE" in env:
            self.name_record_file(env["RECORD_FILE"])

    def run(self, program, args=(), stdin=b"", cwd=None, env=None, timeout=120, marks=()):
        """Runs a Windows program to its end. Its standard output is read to its end too: that
        waits also for the programs it started that share its console. Its standard error, and
        theirs, is what they wrote there by the time it ended: a file, not a pipe, since the
        services that a program's start may bring up keep that handle open long after. A
        RECORD_FILE in env is named for the recorder in the registry as well. For each text of
        marks, the result tells how much standard error held when that text came on standard
        output, which tells apart what the programs that ran one after another wrote there."""
        self._follow_record_file(env)
        if marks:
            return self._run_marked(program, args, stdin, cwd, env, timeout, marks)
        with tempfile.TemporaryFile() as errors:
            try:
                completed = subprocess.run([WINE64, program, *args], input=stdin,
                                           stdout=subprocess.PIPE, stderr=errors, cwd=cwd,
                                           env=self.environment(env), timeout=timeout)
            except subprocess.TimeoutExpired as expired:
                errors.seek(0)
                return Result(expired.stdout or b"", None, timed_out=True, stderr=errors.read())
            errors.seek(0)
            return Result(completed.stdout, completed.returncode, stderr=errors.read())

    def _run_marked(self, program, args, stdin, cwd, env, timeout, marks):
        with tempfile.TemporaryFile() as errors:
            process = subprocess.Popen([WINE64, program, *args], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=errors, cwd=cwd,
                                       env=self.environment(env))
            # A program that ends without reading its input closes the pipe: nothing lost.
            with contextlib.suppress(BrokenPipeError):
                process.stdin.write(stdin)
            with contextlib.suppress(BrokenPipeError):
                process.stdin.close()
            out, found = bytearray(), {}
            deadline = time.monotonic() + timeout
            timed_out = False
            with process:
                while True:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        timed_out = True
                        process.kill()
                        break
                    if not select.select([process.stdout], [], [], left)[0]:
                        continue
                    chunk = os.read(process.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    out += chunk
                    for mark in marks:
                        if mark not in found and mark in out:
                            found[mark] = os.fstat(errors.fileno()).st_size
                try:
                    code = None if timed_out else process.wait(max(deadline - time.monotonic(),
                                                                    1))
                except subprocess.TimeoutExpired:
                    process.kill()
                    code, timed_out = None, True
            errors.seek(0)
            return Result(bytes(out), code, timed_out=timed_out, stderr=errors.read(),
                          marks=found)

    def start(self, program, args=(), stdin=b"", cwd=None, env=None):
        """Starts a Windows program without waiting; the caller reads, waits and closes. With
        stdin None, standard input stays open for the caller to write. Its standard error goes
        to a file (see run), which errors_of reads."""
        self._follow_record_file(env)
        errors = tempfile.TemporaryFile()
        process = subprocess.Popen([WINE64, program, *args], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=errors, cwd=cwd,
                                   env=self.environment(env))
        process.errors = errors
        if stdin is not None:
            process.stdin.write(stdin)
            process.stdin.close()
            process.stdin = None
        return process

    @staticmethod
    def errors_of(process):
        """What a started program, and the programs sharing its console, wrote to standard
        error so far."""
        process.errors.seek(0)
        return process.errors.read()

    def reg(self, *args):
        """Runs the world's reg.exe; returns its exit code."""
        return subprocess.run([WINE64, "reg", *args], env=self.environment(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def reg_value(self, key, name, view="32"):
        """A registry value as reg.exe shows it, or None when it is missing."""
        completed = subprocess.run([WINE64, "reg", "query", key, "/v", name, f"/reg:{view}"],
                                   env=self.environment(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        match = re.search(r"^ +" + re.escape(name) + r" +REG_\w+ +(.*?)\r?$",
                          completed.stdout.decode("latin-1"), re.MULTILINE)
        return match.group(1) if match else None

    def key_exists(self, key, view="32"):
        return self.reg("query", key, f"/reg:{view}") == 0

    def wait_for_full_removal(self, install_root, script_folder, timeout=60.0):
        """Waits until the full-removal script has taken the install root (a Unix path) away,
        deleted itself from the folder it was written to, and ended; returns whether it did in
        time."""
        script = os.path.join(script_folder, "fullremoval.bat")
        # The script holds the machine's setup lock until its command interpreter has ended.
        return wait_for(lambda: not any(map(os.path.exists,
                                            (install_root, script, self.setup_lock))), timeout)

    def wait_for_setup_runs(self, timeout=60.0):
        """Waits until no run, and no full removal that one started, holds the setup lock;
        returns whether that came in time."""
        return wait_for(lambda: not os.path.exists(self.setup_lock), timeout)


def wait_for(condition, timeout=20.0, interval=0.1):
    """Polls until condition() is true; returns whether it became so in time."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def _wine_version():
    completed = subprocess.run([WINE64, "--version"], capture_output=True, text=True)
    return completed.stdout.strip()


def ensure_template():
    """Makes the template prefix unless a current one is there. Made aside and then renamed,
    so a half-made template is never copied."""
    stamp = _wine_version() + "\n" + _SEEDED_TEXT
    stamp_file = os.path.join(TEMPLATE, ".tarnwick-template")
    with locked(TEMPLATE + ".lock"):
        with contextlib.suppress(OSError), open(stamp_file) as current:
            if current.read() == stamp:
                return
        fresh = World(TEMPLATE + ".new")
        shutil.rmtree(fresh.prefix, ignore_errors=True)
        fresh.boot()
        fresh.shut_down()
        with open(os.path.join(fresh.prefix, ".tarnwick-template"), "w") as out:
            out.write(stamp)
        shutil.rmtree(TEMPLATE, ignore_errors=True)
        os.rename(fresh.prefix, TEMPLATE)
