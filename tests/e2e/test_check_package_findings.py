"""The package checker without Wine: which files, keys and values a snapshot of a world holds and
when a file counts as changed; what an idle world's churn leaves out; which console lines are
failures, which log entries are risky or name nothing, and what counts as collateral damage or a
leftover; and which package folders can be packaged at all."""

import os
import shutil
import socket
import tempfile
import unittest

from kit.package_findings import (Entry, change_findings, churn, empty_folder_findings,
                                  entry_findings, is_system_key, is_system_path, run_failures,
                                  with_long_forms, without_churn)
from kit.package_source import unfit_entry
from kit.package_findings import UPGRADE_COMMANDS_DONE as UPGRADE_DONE
from kit.wine_world import Result
from kit.world_snapshot import Item, Snapshot, key_name, parse_hive, take

HIVE = r"""WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Acme\\Tool\\Settings] 1700000000
#time=1dd8d3996f52012
"Greeting"="Hello"
@="default"
"Blob"=hex:01,02,\
  03,04

[Software\\Acme\\Tool\\Empty] 1700000000

[Software\\Caf\xe9] 1700000000
"x"=dword:00000001

[Software\\Wine\\Drives] 1700000000
"c:"="hd"

[System\\CurrentControlSet\\Services\\LeakSvc] 1700000000
"ImagePath"="C:\\Leaky\\app.exe"
"""
LM = "HKEY_LOCAL_MACHINE"


class HiveTest(unittest.TestCase):
    def setUp(self):
        self.items = parse_hive(HIVE, LM)

    def test_every_key_written_or_implied(self):
        self.assertEqual(sorted(item.name for item in self.items if item.kind == "key"), [
            LM + r"\Software",
            LM + r"\Software\Acme",
            LM + r"\Software\Acme\Tool",
            LM + r"\Software\Acme\Tool\Empty",
            LM + r"\Software\Acme\Tool\Settings",
            LM + "\\Software\\Caf\xe9",
            LM + r"\Software\Wine",
            LM + r"\Software\Wine\Drives",
            LM + r"\System",
            LM + r"\System\CurrentControlSet",
            LM + r"\System\CurrentControlSet\Services",
            LM + r"\System\CurrentControlSet\Services\LeakSvc",
        ])

    def test_each_value_is_an_object_of_its_own_without_wine_bookkeeping(self):
        self.assertEqual(sorted((item.text(), item.content) for item in self.items
                                if item.kind == "value"), [
            (LM + r"\Software\Acme\Tool\Settings /v Blob", "hex:01,02,03,04"),
            (LM + r"\Software\Acme\Tool\Settings /v Greeting", '"Hello"'),
            (LM + r"\Software\Acme\Tool\Settings /ve", '"default"'),
            (LM + "\\Software\\Caf\xe9 /v x", "dword:00000001"),
            (LM + r"\Software\Wine\Drives /v c:", '"hd"'),
            (LM + r"\System\CurrentControlSet\Services\LeakSvc /v ImagePath",
             r'"C:\\Leaky\\app.exe"'),
        ])

    def test_a_value_and_a_subkey_of_the_same_name_are_two_objects(self):
        items = parse_hive("[Software\\\\A]\n\"B\"=\"1\"\n[Software\\\\A\\\\B]\n", LM)
        found = Snapshot(items)
        self.assertEqual(found.get(LM + r"\software\a\b").kind, "key")
        self.assertEqual(found.find(Item(LM + r"\Software\A", "value", value="b")).content,
                         '"1"')

    def test_key_names_from_the_registry(self):
        for nt_name, name in [
                (r"\REGISTRY\Machine\Software\Wow6432Node\Acme",
                 r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Acme"),
                (r"\REGISTRY\User\S-1-5-21-0-0-0-1000\Software\Acme",
                 r"HKEY_CURRENT_USER\Software\Acme"),
                (r"\REGISTRY\User\.Default\Control Panel",
                 r"HKEY_USERS\.Default\Control Panel")]:
            self.assertEqual(key_name(nt_name), name)


class SystemPlacesTest(unittest.TestCase):
    """The places no app's log may name (RISKY), which the snapshots now cover too."""

    def test_paths(self):
        for name, system in [(r"C:\DemoApp\demo.exe", False), (r"C:\windows\win.ini", True),
                             (r"C:\WINDOWS", True), (r"C:\users\root\Temp\x", True),
                             (r"C:\users\root\AppData\Local\Temp\x", True),
                             (r"C:\users\root\AppData\Local\Tempest", False),
                             (r"D:\windows", True)]:
            with self.subTest(name):
                self.assertEqual(is_system_path(name), system)

    def test_keys(self):
        for name, system in [(r"HKEY_CURRENT_USER\Software\Acme", False),
                             (r"HKEY_LOCAL_MACHINE\SOFTWARE", False),
                             (r"HKEY_LOCAL_MACHINE\Software\Wine", True),
                             (r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Wine\X", True),
                             (r"HKEY_LOCAL_MACHINE\Software\Wineries", False),
                             (r"HKEY_LOCAL_MACHINE\System\CurrentControlSet", True),
                             (r"HKEY_CURRENT_USER\Environment", True),
                             (r"HKEY_CLASSES_ROOT\.txt", True)]:
            with self.subTest(name):
                self.assertEqual(is_system_key(name), system)


class WorldSnapshotTest(unittest.TestCase):
    """take() on a small world: a drive with a Windows folder and a temp folder, the checker's
    scratch folder, a link, and the three hive files."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="snapshot_")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.prefix = os.path.join(self.tmp, "prefix")
        self.drive = os.path.join(self.prefix, "drive_c")
        self.template = os.path.join(self.tmp, "template")
        self.write("windows/system32/drivers/etc/hosts", "127.0.0.1 localhost\n")
        self.write("windows/temp/tarnwick-check/package/setup.bat", "@echo off\n")
        self.write("users/root/Temp/wine.tmp", "x")
        self.write("App/app.txt", "app")
        os.symlink("/etc", os.path.join(self.drive, "host"))
        for hive, text in [("system.reg", "[Software\\\\Acme]\n\"v\"=\"1\"\n"),
                           ("user.reg", "[Environment]\n\"TEMP\"=\"C:\\\\t\"\n"),
                           ("userdef.reg", "[Control Panel\\\\Desktop]\n\"Wallpaper\"=\"\"\n")]:
            self.write(os.path.join("..", hive), text)
        shutil.copytree(self.drive, os.path.join(self.template, "drive_c"), symlinks=True,
                        copy_function=shutil.copy2)

    def write(self, relative, text):
        path = os.path.join(self.drive, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)
        return path

    def take(self, settled=False):
        return take({"C": self.drive}, self.prefix, [r"C:\windows\temp\tarnwick-check"],
                    pristine=lambda letter, parts: os.path.join(self.template, "drive_c", *parts),
                    settled=settled)

    def test_the_whole_world_but_the_checkers_own_folder(self):
        taken = self.take()
        self.assertEqual(sorted(item.text() for item in taken), [
            r"C:\App", r"C:\App\app.txt", r"C:\host", r"C:\users", r"C:\users\root",
            r"C:\users\root\Temp", r"C:\users\root\Temp\wine.tmp", r"C:\windows",
            r"C:\windows\system32", r"C:\windows\system32\drivers",
            r"C:\windows\system32\drivers\etc", r"C:\windows\system32\drivers\etc\hosts",
            r"C:\windows\temp",
            r"HKEY_CURRENT_USER\Environment", r"HKEY_CURRENT_USER\Environment /v TEMP",
            r"HKEY_LOCAL_MACHINE\Software", r"HKEY_LOCAL_MACHINE\Software\Acme",
            r"HKEY_LOCAL_MACHINE\Software\Acme /v v",
            r"HKEY_USERS\.Default\Control Panel", r"HKEY_USERS\.Default\Control Panel\Desktop",
            r"HKEY_USERS\.Default\Control Panel\Desktop /v Wallpaper"])
        # A link is never followed.
        self.assertEqual(taken.get(r"C:\host").kind, "link")
        self.assertEqual(taken.get(r"C:\host").content, "/etc")

    def test_a_file_changed_in_place_is_told_by_its_content(self):
        hosts = r"C:\windows\system32\drivers\etc\hosts"
        before = self.take()
        # The same bytes written again, and the modification time set back: unchanged.
        path = self.write(r"windows/system32/drivers/etc/hosts", "127.0.0.1 localhost\n")
        self.assertEqual(before.get(hosts), self.take(settled=True).get(hosts))
        # Other bytes of the same size, with the old modification time: changed.
        self.write(r"windows/system32/drivers/etc/hosts", "127.0.0.1 leakyapp\n")
        stat = os.stat(os.path.join(self.template, "drive_c", "windows", "system32", "drivers",
                                    "etc", "hosts"))
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        self.assertNotEqual(before.get(hosts), self.take(settled=True).get(hosts))

    def test_a_file_not_like_its_template_copy_is_read_when_taken(self):
        app = self.write("App/app.txt", "new")
        before = self.take()
        self.write("App/app.txt", "old")
        os.utime(app, ns=(0, 0))
        self.assertNotEqual(before.get(r"C:\App\app.txt"),
                            self.take(settled=True).get(r"C:\App\app.txt"))


def lines(findings):
    return [finding.line() for finding in findings]


class RunFailuresTest(unittest.TestCase):
    def test_failure_lines(self):
        cases = [
            ("clean run", "uninstall.exe", b"Deleting files...\r\nFile: C:\\a deleted\r\n"
             b"HKEY_CURRENT_USER\\Software\\A...NOT FOUND\r\n", 0, []),
            ("stamped folder line", "uninstall.exe",
             b"12/16/2025 9:01:28 AM - FAILED to delete file: C:\\A\\b.txt\r\n"
             b"12/16/2025 9:01:28 AM - Deleted file: C:\\A\\c.txt\r\n", 0,
             [r"FAILED uninstall.exe: FAILED to delete file: C:\A\b.txt"]),
            ("file, key and warning lines", "uninstall.exe",
             b"Couldn't delete C:\\a.url\r\nHKEY_CURRENT_USER\\X...ACCESS DENIED\r\n"
             b"HKEY_LOCAL_MACHINE\\Software...REFUSED\r\n"
             b"WARNING! Registry key Name \"hkcr\" is invalid\r\n", 0,
             [r"FAILED uninstall.exe: Couldn't delete C:\a.url",
              r"FAILED uninstall.exe: HKEY_CURRENT_USER\X...ACCESS DENIED",
              r"FAILED uninstall.exe: HKEY_LOCAL_MACHINE\Software...REFUSED",
              'FAILED uninstall.exe: WARNING! Registry key Name "hkcr" is invalid']),
            ("last-chance report", "uninstall.exe",
             b"Executing commands...\r\nException EOSError in module uninstall.exe at 0001A2B3."
             b"\nSystem Error.  Code: 2.\r\nFile not found.\r\n", 1,
             ["FAILED uninstall.exe: Exception EOSError in module uninstall.exe at 0001A2B3. "
              "System Error.  Code: 2."]),
            ("installer's error line", "install.exe",
             b"EShellFolders: Bad Desktop Path 2\r\nPress enter to quit...", 1,
             ["FAILED install.exe: EShellFolders: Bad Desktop Path 2"]),
            ("failed registration of the app", "install.exe",
             b"Couldn't register Demo App with Windows: Access denied\r\n"
             b"Updating installer...OK\r\nPress enter to quit...", 1,
             ["FAILED install.exe: Couldn't register Demo App with Windows: Access denied"]),
            ("kept log", "uninstall.exe",
             b"Couldn't delete C:\\a.url\r\nExecuting commands...\r\nPress enter to quit...", 2,
             [r"FAILED uninstall.exe: Couldn't delete C:\a.url"]),
            ("failed update of the uninstaller", "install.exe",
             b"Demo App installed.\r\nUpdating installer...Access denied\r\n"
             b"Press enter to quit...", 0,
             ["FAILED install.exe: Updating installer...Access denied"]),
            ("updated uninstaller", "install.exe",
             b"Updating installer...OK\r\nPress enter to quit...", 0, []),
            ("the uninstaller's ordinary text is no installer error", "uninstall.exe",
             b"Executing commsds...\r\nEnd: of it\r\n", 0, []),
            ("each class the installer raises", "install.exe",
             b"EInstallRoot: The app folder D:\\A is not this app's: it is a link\r\n"
             b"EInputEnded: Input ended\r\nEOSError: System Error.  Code: 2.\r\n"
             b"Exception: out of memory\r\n", 1,
             ["FAILED install.exe: EInstallRoot: The app folder D:\\A is not this app's: it is a "
              "link", "FAILED install.exe: EInputEnded: Input ended",
              "FAILED install.exe: EOSError: System Error.  Code: 2.",
              "FAILED install.exe: Exception: out of memory"]),
            # A closing command's line when the app is not running, as the upgrade run shows it.
            ("taskkill's line is no installer error", "install.exe",
             b"Replacing Tarnpad 1.0 on C:\r\nExecuting commands...\r\n"
             b"ERROR: The process \"tarnpad.exe\" not found.\r\n"
             b"Deleting what the new version does not install...\r\nUpdating installer...OK\r\n",
             0, []),
            ("another command's error line", "install.exe", b"Error: Could not find it\r\n", 0,
             []),
            ("exit code without a line", "uninstall.exe", b"", 1,
             ["FAILED uninstall.exe: exit code 1"]),
        ]
        for name, program, stdout, code, expected in cases:
            with self.subTest(name):
                self.assertEqual(lines(run_failures(program, Result(stdout, code), 300)),
                                 expected)

    def test_setup_scripts_errors(self):
        # What setup.bat wrote to its error output reaches install.exe's result; the installer
        # tells a code other than 0 in a line of its own.
        ended = b"The setup script ended with code 3\r\n"
        done = b"Updating installer...OK\r\nPress enter to quit..."
        cases = [
            ("a failed copy", b"", b"File not found.\r\n\r\nFile not found.\r\n", 0,
             ["FAILED setup.bat: File not found."]),
            ("blank lines before the first error line", b"", b"\r\n  \r\nAccess denied.\r\n", 0,
             ["FAILED setup.bat: Access denied."]),
            ("a code other than 0", ended, b"", 1, ["FAILED setup.bat: ended with code 3"]),
            ("an error line and a code", ended, b"The system cannot find the path.\r\n", 1,
             ["FAILED setup.bat: The system cannot find the path. (it ended with code 3)"]),
            ("a clean script", b"Copier installed.\r\n", b"", 0, []),
        ]
        for name, stdout, stderr, code, expected in cases:
            with self.subTest(name):
                result = Result(stdout + done, code, stderr=stderr)
                self.assertEqual(lines(run_failures("install.exe", result, 300)), expected)
        # What the upgrade run's commands wrote there is theirs: only what came before the
        # upgrade run or after its commands is setup.bat's.
        upgrade = (b"Replacing Tarnpad 1.0 on C:\r\nExecuting commands...\r\n"
                   b"Deleting what the new version does not install...\r\n")
        killed = b"ERROR: The process \"tarnpad.exe\" not found.\r\n"
        cases = [
            ("the commands' error output", killed, {b"Replacing ": 0, UPGRADE_DONE: len(killed)},
             []),
            ("setup.bat's after it", killed + b"Access denied.\r\n",
             {b"Replacing ": 0, UPGRADE_DONE: len(killed)}, ["FAILED setup.bat: Access denied."]),
            # An upgrade run that ended before its deletions: no setup.bat ran after it.
            ("an upgrade run cut short", killed, {b"Replacing ": 0}, []),
            ("no upgrade", killed, {}, ['FAILED setup.bat: ERROR: The process "tarnpad.exe" not '
                                        'found.']),
        ]
        for name, stderr, marks, expected in cases:
            with self.subTest(name):
                result = Result(upgrade + done, 0, stderr=stderr, marks=marks)
                self.assertEqual(lines(run_failures("install.exe", result, 300)), expected)
        # Only the installer's error output is setup.bat's.
        self.assertEqual(
            lines(run_failures("uninstall.exe", Result(b"", 0, stderr=b"noise\r\n"), 300)), [])

    def test_run_that_did_not_end(self):
        result = Result(b"Your about to uninstall X!\r\n", None, timed_out=True)
        self.assertEqual(lines(run_failures("uninstall.exe", result, 300)),
                         ["FAILED uninstall.exe: did not end within 300 seconds"])


def snapshot(*names):
    """Folders end with a backslash, keys begin with HKEY_, everything else is a file."""
    items = []
    for name in names:
        if name.startswith("HKEY_"):
            items.append(Item(name, "key", ()))
        elif name.endswith("\\"):
            items.append(Item(name[:-1], "folder"))
        else:
            items.append(Item(name, "file", "digest"))
    return Snapshot(items)


class EntryFindingsTest(unittest.TestCase):
    BEFORE = snapshot("C:\\users\\", "C:\\users\\Public\\", "C:\\users\\Public\\Desktop\\",
                      r"C:\users\Public\Desktop\old.url", r"HKEY_CURRENT_USER\Software",
                      r"HKEY_CURRENT_USER\Software\Shared")
    AFTER_INSTALL = snapshot(*(item.name + ("\\" if item.kind == "folder" else "")
                               for item in BEFORE),
                             "C:\\App\\", "C:\\App\\docs\\", r"C:\App\a.txt",
                             r"C:\users\Public\Desktop\App.url",
                             r"HKEY_CURRENT_USER\Software\App")

    def test_entries(self):
        hkcu = r"\REGISTRY\User\S-1-5-21-0-0-0-1000"
        cases = [
            # section, value, state and where after the install, the finding or None
            ("Folders", r"C:\App", "D", r"C:\App", None),
            ("Folders", r"C:\APP\docs", "D", r"C:\App\docs", None),
            ("Folders", r"C:\users\Public\Desktop", "D", r"C:\users\Public\Desktop", "RISKY"),
            ("Folders", r"C:\windows\temp", "D", r"C:\windows\temp", "RISKY"),
            ("Folders", r"C:\users\Public\Desktop\App.url", "F",
             r"C:\users\Public\Desktop\App.url", "RISKY"),
            ("Folders", r"C:\Ap", "-", r"C:\Ap", "DANGLING"),
            ("Files", r"C:\users\Public\Desktop\App.url", "F",
             r"C:\users\Public\Desktop\App.url", None),
            ("Files", r"C:\users\Public\Desktop\old.url", "F",
             r"C:\users\Public\Desktop\old.url", "RISKY"),
            ("Files", r"C:\users\Public\Desktop\Ap.url", "-",
             r"C:\users\Public\Desktop\Ap.url", "DANGLING"),
            ("EmptyFolders", r"C:\App", "D", r"C:\App", None),
            ("EmptyFolders", r"C:\users\Public", "D", r"C:\users\Public", "RISKY"),
            ("EmptyFolders", r"C:\Gone", "-", r"C:\Gone", None),
            ("Keys", "hkcu", "K", hkcu + r"\Software\App", None),
            ("Keys", "hkcu", "K", hkcu + r"\Software\Shared", "RISKY"),
            ("Keys", "hklm", "K", r"\REGISTRY\Machine\System\Setup", "RISKY"),
            ("Keys", "hkcu", "-", "", "DANGLING"),
            ("Keys", "hkcr", "?", "", None),
        ]
        for section, value, state, where, kind in cases:
            with self.subTest(section=section, value=value, where=where):
                entry = Entry(r"C:\tarnwick\App.del", section, "1", value, state, where)
                found = entry_findings([entry], self.BEFORE, self.AFTER_INSTALL)
                self.assertEqual(lines(found), [f"{kind} [{section}] 1={value}"] if kind else [])

    def test_what_the_app_makes_while_it_runs_may_be_missing_inside_an_emptied_folder(self):
        log, other = r"C:\tarnwick\App.del", r"C:\tarnwick\Other.del"
        emptied = Entry(log, "Folders", "App", r"C:\App", "D", r"C:\App")
        cases = [
            # section, value, log, finding or None
            ("Folders", r"C:\App\cache", log, None),
            ("Files", r"C:\App\logs\run.log", log, None),
            ("Folders", r"C:\App-cache", log, "DANGLING"),
            ("Files", r"C:\Ap\run.log", log, "DANGLING"),
            # Another log's folder says nothing of this log's entries.
            ("Folders", r"C:\App\cache", other, "DANGLING"),
        ]
        for section, value, entry_log, kind in cases:
            with self.subTest(section=section, value=value, log=entry_log):
                entry = Entry(entry_log, section, "1", value, "-", value)
                found = entry_findings([entry, emptied], self.BEFORE, self.AFTER_INSTALL)
                self.assertEqual(lines(found), [f"{kind} [{section}] 1={value}"] if kind else [])

    def test_a_path_the_log_names_in_short_form_shows_its_long_form(self):
        programs = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs"
        entries = [
            Entry("L", "Files", "1", r"C:\PROG~BDQ\MICR~X1\Windows\STAR~Q2\Programs\Tpyo.url", "-",
                  programs + r"\Tpyo.url"),
            Entry("L", "Files", "2", r"C:\users\Public\Desktop\Tpyo.url", "-",
                  r"C:\users\Public\Desktop\Tpyo.url"),
            Entry("L", "Folders", "1", r"C:\APP", "-", r"C:\App")]
        self.assertEqual(lines(entry_findings(entries, self.BEFORE, self.AFTER_INSTALL)), [
            r"DANGLING [Files] 1=C:\PROG~BDQ\MICR~X1\Windows\STAR~Q2\Programs\Tpyo.url "
            rf"(long form: {programs}\Tpyo.url)",
            r"DANGLING [Files] 2=C:\users\Public\Desktop\Tpyo.url",
            r"DANGLING [Folders] 1=C:\APP"])
        # A failed run's line that quotes such a path: the longest value that ends there.
        short = r"C:\PROG~BDQ\MICR~X1\Windows\STAR~Q2\Programs"
        entries = [Entry("L", "Folders", "1", short, "D", programs),
                   Entry("L", "Files", "1", short + r"\Locked.url", "F",
                         programs + r"\Locked.url")]
        result = Result(f"Couldn't delete {short}\\Locked.url\r\n"
                        f"Couldn't delete {short}\\Locked.urls\r\n".encode(), 2)
        self.assertEqual(lines(with_long_forms(run_failures("uninstall.exe", result, 300),
                                               entries)), [
            rf"FAILED uninstall.exe: Couldn't delete {short}\Locked.url "
            rf"(long form: {programs}\Locked.url)",
            rf"FAILED uninstall.exe: Couldn't delete {short}\Locked.urls"])

    def test_empty_folder_entries_that_cannot_fire(self):
        after = snapshot("C:\\Own\\", "C:\\Kept\\", "C:\\Kept\\docs\\", "C:\\Gone\\")
        cases = [
            # name, folder, whether the finding is made
            (r"C:\Own", r"C:\Own", "a folder's own . and .. always do"),
            (r"C:\Kept\docs", r"C:\Kept", "a folder's own . and .. always do"),
            (r"C:\Gone\app.txt", r"C:\Gone", None),  # a file: gone once [Files] has run
            (r"C:\Away", r"C:\Away", None),  # the folder went: the entry fired
            ("C:", r"C:\Gone", "the drive is not empty"),
        ]
        for name, folder, matched in cases:
            with self.subTest(name):
                entry = Entry("L", "EmptyFolders", name, folder, "D", folder, name)
                expected = [] if matched is None else [
                    f"DANGLING [EmptyFolders] {name}={folder}: {name}\\* still matches something "
                    f"after the uninstall ({matched}), so {folder} stays; the path must be "
                    "something that is gone once [Folders] and [Files] have run, such as a file "
                    "or subfolder of the app"]
                self.assertEqual(lines(empty_folder_findings([entry], after)), expected)

    def test_risky_entries_come_before_dangling_ones_each_in_log_order(self):
        entries = [Entry("L", "Files", "1", r"C:\x", "-", r"C:\x"),
                   Entry("L", "Folders", "2", r"C:\users", "D", r"C:\users"),
                   Entry("L", "Files", "3", r"C:\y", "-", r"C:\y"),
                   Entry("L", "Keys", r"Software\Shared", "hkcu", "K",
                         r"\REGISTRY\User\S-1\Software\Shared")]
        self.assertEqual(lines(entry_findings(entries, self.BEFORE, self.AFTER_INSTALL)), [
            r"RISKY [Folders] 2=C:\users", r"RISKY [Keys] Software\Shared=hkcu",
            r"DANGLING [Files] 1=C:\x", r"DANGLING [Files] 3=C:\y"])


HKCU = "HKEY_CURRENT_USER"


class ChangeFindingsTest(unittest.TestCase):
    def test_collateral_and_leftovers(self):
        before = Snapshot([Item(r"C:\Data", "folder"), Item(r"C:\Data\kept.txt", "file", "a"),
                           Item(r"C:\Data\changed.txt", "file", "a"),
                           Item(r"C:\Data\gone.txt", "file", "a"),
                           Item(HKCU + r"\Control Panel\Desktop", "key"),
                           Item(HKCU + r"\Control Panel\Desktop", "value", '""', "Wallpaper"),
                           Item(HKCU + r"\Software\Run", "key"),
                           Item(HKCU + r"\Software\Run", "value", '"x"', "Other"),
                           Item(HKCU + r"\Software\Same", "key")])
        after = Snapshot([Item(r"C:\data", "folder"), Item(r"C:\Data\KEPT.TXT", "file", "a"),
                          Item(r"C:\Data\changed.txt", "file", "b"),
                          Item(HKCU + r"\Control Panel\Desktop", "key"),
                          Item(HKCU + r"\Control Panel\Desktop", "value", '"C:\\\\App\\\\a.bmp"',
                               "WALLPAPER"),
                          Item(HKCU + r"\Software\Run", "key"),
                          Item(HKCU + r"\Software\Same", "key"),
                          Item(HKCU + r"\Software\App", "key"),
                          Item(HKCU + r"\Software\App\Sub", "key"),
                          Item(HKCU + r"\Software\App", "value", '"x"', ""),
                          Item(HKCU + r"\Software\App", "value", '"x"', "Dir"),
                          Item(HKCU + r"\Environment", "value", '"C:\\\\App"', "APP_HOME"),
                          Item(r"C:\tarnwick\uninstall.exe", "file", "u"),
                          Item(r"C:\App", "folder"), Item(r"C:\tarnwick", "folder"),
                          Item(r"C:\App\sub", "folder"), Item(r"C:\App-old", "folder")])
        self.assertEqual(lines(change_findings(before, after)), [
            r"COLLATERAL C:\Data\changed.txt",
            r"COLLATERAL C:\Data\gone.txt",
            r"COLLATERAL HKEY_CURRENT_USER\Control Panel\Desktop /v Wallpaper",
            r"COLLATERAL HKEY_CURRENT_USER\Software\Run /v Other",
            r"LEFTOVER C:\App",
            r"LEFTOVER C:\App\sub",
            r"LEFTOVER C:\App-old",
            r"LEFTOVER C:\tarnwick",
            r"LEFTOVER C:\tarnwick\uninstall.exe",
            r"LEFTOVER HKEY_CURRENT_USER\Environment /v APP_HOME",
            r"LEFTOVER HKEY_CURRENT_USER\Software\App",
            r"LEFTOVER HKEY_CURRENT_USER\Software\App /ve",
            r"LEFTOVER HKEY_CURRENT_USER\Software\App /v Dir",
            r"LEFTOVER HKEY_CURRENT_USER\Software\App\Sub"])

    def test_the_shared_keys_may_stay_behind_empty(self):
        maker = HKCU + r"\Software\tarnwick"
        machine = r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\tarnwick"
        before = Snapshot([Item(HKCU + r"\Software", "key")])
        cases = [
            ([Item(maker, "key")], []),
            ([Item(machine, "key")], []),
            # Software\Classes, which Windows always has and a fresh Wine world may lack.
            ([Item(HKCU + r"\Software\Classes", "key")], []),
            ([Item(r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Classes", "key")], []),
            ([Item(HKCU + r"\Software\Classes", "key"),
              Item(HKCU + r"\Software\Classes\.tnote", "key")],
             [f"LEFTOVER {HKCU}\\Software\\Classes",
              f"LEFTOVER {HKCU}\\Software\\Classes\\.tnote"]),
            ([Item(maker, "key"), Item(maker + r"\Notes", "key")],
             [f"LEFTOVER {maker}", f"LEFTOVER {maker}\\Notes"]),
            ([Item(maker, "key"), Item(maker, "value", '"x"', "Dir")],
             [f"LEFTOVER {maker}", f"LEFTOVER {maker} /v Dir"]),
            # Only the maker's key itself: a product key left empty is the app's leftover.
            ([Item(maker + r"\Notes", "key")], [f"LEFTOVER {maker}\\Notes"]),
            ([Item(HKCU + r"\Software\tarnwick-Notes", "key")],
             [f"LEFTOVER {HKCU}\\Software\\tarnwick-Notes"]),
        ]
        for items, expected in cases:
            with self.subTest(items=items):
                after = Snapshot([Item(HKCU + r"\Software", "key"), *items])
                self.assertEqual(lines(change_findings(before, after)), expected)

    def test_an_object_that_changed_kind_is_collateral(self):
        before = Snapshot([Item(r"C:\Data", "folder")])
        after = Snapshot([Item(r"C:\Data", "file", "x")])
        self.assertEqual(lines(change_findings(before, after)), [r"COLLATERAL C:\Data"])


class ChurnTest(unittest.TestCase):
    """Wine's own changes, learned from the snapshots of an idle world, are left out of the
    package's findings; the same objects changed by the package where Wine leaves them alone are
    not."""

    DRIVER = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E968}\0000"

    def idle(self, date):
        return Snapshot([Item(self.DRIVER, "key"),
                         Item(self.DRIVER, "value", date, "DriverDateData"),
                         Item(r"C:\windows\system32\drivers\etc\hosts", "file", "h")])

    def test_churn_of_an_idle_world(self):
        before = self.idle("hex:01")
        installed = Snapshot(list(self.idle("hex:02")) + [
            Item(r"C:\tarnwick", "folder"), Item(r"C:\tarnwick\Idle.del", "file", "l"),
            Item(r"C:\users\root\Temp\wine.tmp", "file", "t")])
        after = Snapshot(list(self.idle("hex:03")) + [
            Item(r"C:\windows\Fonts\host.ttf", "file", "f")])
        # The idle package's own install root is no churn: that place is judged.
        self.assertEqual(churn([before, installed, after], [r"C:\tarnwick"]), {
            (self.DRIVER.lower(), "driverdatedata"),
            (r"c:\users\root\temp\wine.tmp", None),
            (r"c:\windows\fonts\host.ttf", None)})

    def test_a_package_is_judged_without_the_churn(self):
        churned = churn([self.idle("hex:01"), self.idle("hex:02")])
        before = self.idle("hex:01")
        after = Snapshot([Item(self.DRIVER, "key"),
                          Item(self.DRIVER, "value", "hex:09", "DriverDateData"),
                          Item(r"C:\windows\system32\drivers\etc\hosts", "file", "changed"),
                          Item(r"C:\windows\system32\leak.dll", "file", "d")])
        self.assertEqual(lines(without_churn(change_findings(before, after), churned)), [
            r"COLLATERAL C:\windows\system32\drivers\etc\hosts",
            r"LEFTOVER C:\windows\system32\leak.dll"])


class PackageSourceTest(unittest.TestCase):
    """What a package folder may hold: files, folders and links that stay inside it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="package_source_")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.source = os.path.join(self.tmp, "source")
        os.makedirs(os.path.join(self.source, "docs"))
        for name in ("setup.bat", os.path.join("docs", "manual.txt")):
            with open(os.path.join(self.source, name), "w") as out:
                out.write("x")

    def test_entries(self):
        def fifo(path):
            os.mkfifo(path)

        def sock(path):
            server = socket.socket(socket.AF_UNIX)
            server.bind(path)
            self.addCleanup(server.close)

        cases = [
            ("files, folders and a link inside", lambda: os.symlink(
                os.path.join("..", "setup.bat"), os.path.join(self.source, "docs", "s.bat")),
             None),
            ("a FIFO", lambda: fifo(os.path.join(self.source, "docs", "pipe")),
             "docs/pipe is a FIFO; a package holds only files and folders"),
            ("a socket", lambda: sock(os.path.join(self.source, "sock")),
             "sock is a socket; a package holds only files and folders"),
            ("a link out", lambda: os.symlink(os.path.join("..", ".."),
                                              os.path.join(self.source, "up")),
             "up is a link that leads outside"),
            ("an absolute link", lambda: os.symlink(os.path.join(self.source, "setup.bat"),
                                                    os.path.join(self.source, "abs.bat")),
             "abs.bat is a link to an absolute path"),
            ("a link to nothing", lambda: os.symlink("gone.txt",
                                                     os.path.join(self.source, "gone.bat")),
             "gone.bat is a link that leads nowhere"),
            ("a link to a FIFO inside", lambda: (fifo(os.path.join(self.source, "p")), os.symlink(
                "p", os.path.join(self.source, "a"))),
             "a is a FIFO; a package holds only files and folders"),
            ("a link back to a folder that holds it", lambda: os.symlink(
                "..", os.path.join(self.source, "docs", "up")),
             "docs/up is a link to a folder that holds it"),
        ]
        for name, make, reason in cases:
            with self.subTest(name):
                self.setUp()
                make()
                found = unfit_entry(self.source)
                if reason is None:
                    self.assertIsNone(found)
                else:
                    self.assertTrue(found.startswith(os.path.join(self.source, reason)), found)


if __name__ == "__main__":
    unittest.main()
