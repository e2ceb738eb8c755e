"""uninstall.exe cut short at every point of its run: killed after each of its console lines in
turn (a closed window, a power cut, a killed process), then simply run again. The second run
completes and leaves the machine exactly as one run that was never interrupted does.

Each kill point runs on a drive and registry key of its own, a few at a time."""

import os
import queue
import shutil
from concurrent.futures import ThreadPoolExecutor

import wine

UNINSTALL = wine.program("uninstall.exe")
SUCCESS_LINE = b"Success waiting 5 seconds before disappearing...\r\n"
LETTERS = "JKLMN"


class App:
    """A small installed app on its own drive: a folder tree, a read-only file, a shortcut, an
    empty menu folder, a key with a subkey, a command before and after."""

    def __init__(self, test, letter):
        self.test = test
        self.drive = wine.Drive(letter)
        self.drive.__enter__()
        self.key = rf"HKCU\Software\tarnwick-e2e\Interrupted{letter}"
        self.cwd = os.path.join(self.drive.root + "-cwd")

    def install(self):
        d, write = self.drive, self.test.write
        write(d.path("app", "app.exe"), "program")
        write(d.path("app", "bin", "helper.dll"), "library")
        write(d.path("app", "data", "cache", "c1.dat"), "cache")
        wine.set_dos_attributes(write(d.path("app", "license.txt"), "terms"), read_only=True)
        write(d.path("shortcuts", "App.url"), "[InternetShortcut]")
        os.makedirs(d.path("menu", "App"))
        os.makedirs(d.path("tarnwick"))
        shutil.copy(UNINSTALL, d.path("tarnwick", "uninstall.exe"))
        L = d.letter
        self.test.write_log(d.path("tarnwick", "app.del"), "\n".join([
            "[App]", "Name=Interrupted", f"Program={L}:\\app\\app.exe",
            "[PreExecute]", "1=cmd /c echo closing the app",
            "[Folders]", f"1={L}:\\app",
            "[Files]", f"1={L}:\\shortcuts\\App.url",
            "[EmptyFolders]", f"{L}:\\app\\bin={L}:\\menu\\App",
            "[Keys]", f"Software\\tarnwick-e2e\\Interrupted{L}=hkcu",
            "[PostExecute]", "1=cmd /c echo the app is gone", ""]))
        self.test.assertEqual(wine.reg("add", self.key + r"\Settings", "/v", "v", "/d", "1",
                                       "/f", "/reg:32"), 0)
        os.makedirs(self.cwd)

    def start(self):
        return wine.start(self.drive.win("tarnwick", "uninstall.exe"),
                          [self.drive.win("tarnwick", "app.del")], stdin=b"\n", cwd=self.cwd)

    def run_to_end(self):
        """One whole run, and the full removal it may start; returns its console bytes, and
        what a failure needs to be understood: its exit code and its error output."""
        process = self.start()
        stdout, _ = process.communicate(timeout=120)
        errors = wine.WORLD.errors_of(process)
        self.ended = f"exit code {process.returncode}, error output {errors!r}"
        if SUCCESS_LINE in stdout:
            self.test.assertTrue(
                wine.WORLD.wait_for_full_removal(self.drive.path("tarnwick"), self.cwd),
                "the full removal did not happen")
        return stdout

    def log_exists(self):
        return os.path.exists(self.drive.path("tarnwick", "app.del"))

    def run_and_kill_after(self, lines):
        """Kills the uninstaller once it has written this many lines."""
        process = self.start()
        seen = b""
        while seen.count(b"\r\n") < lines:
            byte = process.stdout.read(1)
            if not byte:
                break
            seen += byte
        process.kill()
        process.wait(timeout=60)
        process.stdout.close()
        return seen

    def state(self):
        """Every file and folder on the drive, and the app's keys."""
        found = []
        for folder, folders, files in os.walk(self.drive.root):
            relative = os.path.relpath(folder, self.drive.root)
            found += [os.path.normpath(os.path.join(relative, name)) for name in folders + files]
        return sorted(found), wine.key_exists(self.key), wine.key_exists(self.key + r"\Settings")

    def close(self):
        wine.reg("delete", self.key, "/f", "/reg:32")
        self.drive.__exit__(None, None, None)
        shutil.rmtree(self.cwd, ignore_errors=True)


class InterruptedUninstallTest(wine.OutputTestCase):
    def app(self, letter):
        app = App(self, letter)
        self.addCleanup(app.close)
        return app

    def test_a_second_run_after_a_kill_at_any_line_completes(self):
        reference_app = self.app("I")
        reference_app.install()
        reference_out = reference_app.run_to_end()
        reference = reference_app.state()
        # Nothing of the app is left but the empty folders that held what it listed.
        self.assertEqual(reference, (["app", "menu", "shortcuts"], False, False))
        # The kill points: after each line the uninstaller itself writes, the pause after the
        # last one included.
        points = reference_out[:reference_out.index(SUCCESS_LINE) + len(SUCCESS_LINE)]
        count = points.count(b"\r\n")
        self.assertGreater(count, 12)

        free_letters = queue.Queue()
        for letter in LETTERS:
            free_letters.put(letter)

        def cut_and_rerun(after):
            letter = free_letters.get()
            app = App(self, letter)
            try:
                app.install()
                cut = app.run_and_kill_after(after)
                log_deleted = not app.log_exists()
                second = app.run_to_end()
                shown = f"{second.decode('latin-1')}\n({app.ended})"
                return after, cut, log_deleted, second, shown, app.state()
            finally:
                app.close()
                free_letters.put(letter)

        with ThreadPoolExecutor(len(LETTERS)) as pool:
            outcomes = list(pool.map(cut_and_rerun, range(1, count + 1)))
        for after, cut, log_deleted, second, shown, state in outcomes:
            with self.subTest(killed_after=after, last_line=cut[-80:]):
                if log_deleted:
                    # Killed in the pause between deleting the log and starting the script: the
                    # app is gone in full, only the drive's shared uninstaller stays in the
                    # install root. The next install on the drive uses it again, and the next
                    # uninstall that removes the drive's last log takes it away; with no log
                    # left, a second run has nothing to do and says that its log is missing.
                    files, key, subkey = reference
                    self.assertEqual(state, (sorted(files + ["tarnwick", os.path.join(
                        "tarnwick", "uninstall.exe")]), key, subkey))
                    self.assertIn(b"Exception EOSError", second, shown)
                    continue
                self.assertEqual(state, reference, shown)
                self.assertTrue(second.endswith(SUCCESS_LINE +
                                                b"Giving time for uninstaller app to close...\r\n"),
                                shown)
