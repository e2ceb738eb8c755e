"""Windows knows each installed app: the installer gives every uninstall log that its setup script
wrote an entry under the Uninstall key of the 32-bit registry view, a deployment tool removes the
app through that entry's command lines, the uninstaller takes the entry away with the log, and
both programs' exit codes tell a failure from a success."""

import datetime
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import wine

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEMO_EXE = os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROMPT = "Press enter to quit..."


def entry_key(log_path):
    return UNINSTALL_KEY + "\\tarnwick " + log_path.replace("\\", "/")


def entry_values(log_path, view="32"):
    """The entry's values as reg.exe shows them (name: (type, data)), or None without the key."""
    completed = subprocess.run([wine.WINE64, "reg", "query", entry_key(log_path), f"/reg:{view}"],
                               env=wine.wine_environment(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    if completed.returncode != 0:
        return None
    values = {}
    for line in completed.stdout.decode("latin-1").splitlines():
        match = re.match(r"^ {4}(\S+) {4}(REG_\w+) {4}(.*?)\r?$", line)
        if match:
            values[match.group(1)] = (match.group(2), match.group(3))
    return values


def sha256_of(path):
    with open(path, "rb") as log:
        return hashlib.sha256(log.read()).hexdigest()


def package_size_kb(package):
    """The payload size the installer counts, in KB rounded up."""
    size = sum(os.path.getsize(os.path.join(package, name)) for name in os.listdir(package)
               if os.path.isfile(os.path.join(package, name))
               and name.lower() not in ("install.exe", "setup.bat"))
    return (size + 1023) // 1024


def setup_bat(log_name, app_name=None, extra=()):
    """A setup script that makes the install root and writes one log, with [App] Name when
    given, and the lines given after it."""
    lines = ["@echo off", r"if not exist %2\tarnwick mkdir %2\tarnwick",
             rf"set LOG=%2\tarnwick\{log_name}",
             ">%LOG% echo [App]"]
    if app_name:
        lines.append(f">>%LOG% echo Name={app_name}")
    lines += [f">>%LOG% echo {line}" for line in extra]
    return "\r\n".join(lines + [""])


class AppEntryTest(wine.OutputTestCase):
    maxDiff = None

    def package(self, setup, files=None):
        folder = tempfile.mkdtemp(prefix="package_", dir=self.tmp)
        shutil.copy(wine.program("install.exe"), folder)
        shutil.copy(wine.program("uninstall.exe"), folder)
        if setup is not None:
            self.write(os.path.join(folder, "setup.bat"), setup)
        for name, content in (files or {}).items():
            self.write(os.path.join(folder, name), content)
        return folder

    def install(self, package, name, letter):
        return wine.run(os.path.join(package, "install.exe"), [name],
                        stdin=letter.encode() + b"\r\n\r\n", cwd=package)

    def forget_entry(self, log_path):
        self.addCleanup(wine.reg, "delete", entry_key(log_path), "/f", "/reg:32")

    def test_demo_entry_and_its_quiet_removal(self):
        source = os.path.join(self.tmp, "source")
        shutil.copytree(os.path.join(ROOT, "examples", "demo-package"), source)
        shutil.copy(DEMO_EXE, source)
        package = wine.make_package([source], os.path.join(self.tmp, "package"))
        d, = self.listed_drives("D")
        log = r"D:\tarnwick\DemoApp.del"
        self.forget_entry(log)
        self.addCleanup(wine.reg, "delete", r"HKCU\Software\tarnwick-DemoApp", "/f")
        before = datetime.date.today()

        installed = self.install(package, "Demo App", "d")

        self.assertEqual(installed.code, 0, installed)
        self.assertTrue(installed.stdout.endswith(
            b"Demo App installed.\r\nUpdating installer...OK\r\n" + PROMPT.encode()), installed)
        run = r'"D:\tarnwick\uninstall.exe" "D:\tarnwick\DemoApp.del"'
        values = entry_values(log)
        dates = {day.strftime("%Y%m%d") for day in (before, datetime.date.today())}
        self.assertIn(values.pop("InstallDate"), {("REG_SZ", date) for date in dates})
        # The setup script writes the drive as it was typed.
        self.assertEqual(values, {
            "DisplayName": ("REG_SZ", "Demo App"),
            "UninstallString": ("REG_SZ", run),
            "QuietUninstallString": ("REG_SZ",
                                     rf'"C:\windows\System32\cmd.exe" /d /v:off /s /c "{run} < NUL"'),
            "Publisher": ("REG_SZ", "tarnwick"),
            "InstallLocation": ("REG_SZ", r"d:\DemoApp"),
            "DisplayIcon": ("REG_SZ", r"d:\DemoApp\demo.exe"),
            "DisplayVersion": ("REG_SZ", "2.1.0.7"),
            "EstimatedSize": ("REG_DWORD", hex(package_size_kb(package))),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
            "LogSha256": ("REG_SZ", sha256_of(d.path("tarnwick", "DemoApp.del"))),
        })
        self.assertIsNone(entry_values(log, view="64"), "the entry belongs in the 32-bit view")

        # As a deployment tool removes an app: the quiet command line, with nobody to answer. Its
        # own input stays open and silent, so a run that waited for a line would never end.
        work = tempfile.mkdtemp(prefix="tool_", dir=self.tmp)
        tool = wine.start(wine.fixture("run_raw.exe"), stdin=None, cwd=work,
                          env={"RAW_COMMAND_LINE": values["QuietUninstallString"][1]})
        try:
            code = tool.wait(timeout=120)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
            tool.stdin.close()
        out = tool.stdout.read()
        tool.stdout.close()

        self.assertEqual(code, 0, out)
        self.assertIn(b"Success waiting 5 seconds before disappearing...\r\n", out)
        self.assertIsNone(entry_values(log))
        self.assertTrue(wine.WORLD.key_exists(UNINSTALL_KEY), "the Uninstall key itself stays")
        self.assertTrue(wine.WORLD.wait_for_full_removal(d.path("tarnwick"), work, 30))
        self.assertFalse(os.path.exists(d.path("DemoApp")))

    def test_two_apps_on_one_drive_have_their_own_entries(self):
        e, = self.listed_drives("E")
        first = self.package(setup_bat("Notes.del", "Acme Notes", [r"1=%2\notes.txt"]))
        second = self.package(setup_bat("Paint.del"))  # no [App] Name: the argument names it
        logs = [r"E:\tarnwick\Notes.del", r"E:\tarnwick\Paint.del"]
        for log in logs:
            self.forget_entry(log)
        self.write(e.path("notes.txt"), "notes")

        self.assertEqual(self.install(first, "Notes", "e").code, 0)
        self.assertEqual(self.install(second, "Acme Paint", "e").code, 0)

        shown = {log: entry_values(log) for log in logs}
        self.assertEqual(shown[logs[0]]["DisplayName"], ("REG_SZ", "Acme Notes"))
        self.assertEqual(shown[logs[1]]["DisplayName"], ("REG_SZ", "Acme Paint"))
        for log in logs:
            self.assertEqual(shown[log]["UninstallString"],
                             ("REG_SZ", rf'"E:\tarnwick\uninstall.exe" "{log}"'))
            # No Program in these logs: nothing to show for it.
            for name in ("InstallLocation", "DisplayIcon", "DisplayVersion"):
                self.assertNotIn(name, shown[log])

        # The system's list runs UninstallString in a console, where a person presses Enter.
        removed = wine.run_raw(shown[logs[0]]["UninstallString"][1], stdin=b"\r\n",
                               cwd=self.tmp)
        self.assertEqual(removed.code, 0, removed)
        self.assertIsNone(entry_values(logs[0]))
        self.assertEqual(entry_values(logs[1]), shown[logs[1]])
        self.assertEqual(sorted(os.listdir(e.path("tarnwick"))), ["Paint.del", "uninstall.exe"])

    def test_failed_uninstall_keeps_the_entry_and_exits_with_2(self):
        e, = self.listed_drives("E")
        package = self.package(setup_bat("Locked.del", "Locked", [
            "[Files]", r"1=%2\locked.txt"]))
        log = r"E:\tarnwick\Locked.del"
        self.forget_entry(log)
        self.assertEqual(self.install(package, "Locked", "e").code, 0)
        wine.set_dos_attributes(self.write(e.path("locked.txt"), "x"), read_only=True)
        self.addCleanup(os.chmod, e.path("locked.txt"), 0o644)

        removed = wine.run(r"E:\tarnwick\uninstall.exe", [log], stdin=b"\r\n\r\n", cwd=self.tmp)

        self.assertOutput(removed, [
            "Your about to uninstall Locked!",
            "To do so press enter otherwise press Ctrl+C or just close this window",
            "Executing commsds...", "Deleting files...", r"Couldn't delete e:\locked.txt",
            "Deleting registry keys...", "Executing commands..."], 2, prompt=PROMPT)
        self.assertTrue(os.path.exists(e.path("tarnwick", "Locked.del")))
        self.assertEqual(entry_values(log)["DisplayName"], ("REG_SZ", "Locked"))

    def test_installer_error_exits_with_1(self):
        self.listed_drives("E")
        package = self.package(None)  # no setup.bat
        installed = self.install(package, "Nothing", "e")
        self.assertEqual(installed.code, 1, installed)
        self.assertIn(b"EOSError: System Error.  Code: 2.\r\n", installed.stdout)
        self.assertTrue(installed.stdout.endswith(PROMPT.encode()))


if __name__ == "__main__":
    unittest.main()
