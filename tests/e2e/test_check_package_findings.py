"""The package checker's reading of hive files and its findings, without Wine: which keys and
values a snapshot holds, which console lines are failures, which log entries are risky or name
nothing, and what counts as collateral damage or a leftover."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
from package_findings import (Entry, change_findings, entry_findings,  # noqa: E402
                              run_failures)
from wine_world import Result  # noqa: E402
from world_snapshot import (Item, Snapshot, covers_key, covers_path, key_name,  # noqa: E402
                            parse_hive)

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

[Software\\Microsoft\\Windows\\CurrentVersion\\Fonts] 1700000000
"Arial (TrueType)"="arial.ttf"
"Host Sans (TrueType)"="Z:\\usr\\share\\fonts\\HostSans.ttf"
"Host Serif (TrueType)"="\\??\\unix\\usr\\share\\fonts\\HostSerif.ttf"

[Software\\Wine\\Drives] 1700000000
"c:"="hd"

[Software\\Wow6432Node\\Wine] 1700000000

[System\\CurrentControlSet\\Control] 1700000000
"x"="y"
"""


class HiveTest(unittest.TestCase):
    def setUp(self):
        self.keys = Snapshot(parse_hive(HIVE, "HKEY_LOCAL_MACHINE"))

    def test_keys_written_and_implied_under_software_only(self):
        self.assertEqual(sorted(item.name for item in self.keys), [
            r"HKEY_LOCAL_MACHINE\Software",
            r"HKEY_LOCAL_MACHINE\Software\Acme",
            r"HKEY_LOCAL_MACHINE\Software\Acme\Tool",
            r"HKEY_LOCAL_MACHINE\Software\Acme\Tool\Empty",
            r"HKEY_LOCAL_MACHINE\Software\Acme\Tool\Settings",
            "HKEY_LOCAL_MACHINE\\Software\\Caf\xe9",
            r"HKEY_LOCAL_MACHINE\Software\Microsoft",
            r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows",
            r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion",
            r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Fonts",
            r"HKEY_LOCAL_MACHINE\Software\Wow6432Node",
        ])

    def test_values_without_wine_bookkeeping_or_host_fonts(self):
        settings = self.keys.get(r"hkey_local_machine\SOFTWARE\acme\tool\settings")
        self.assertEqual(settings.content, (("", '"default"'), ("Blob", "hex:01,02,03,04"),
                                            ("Greeting", '"Hello"')))
        fonts = self.keys.get(r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion"
                              r"\Fonts")
        self.assertEqual(fonts.content, (("Arial (TrueType)", '"arial.ttf"'),))
        self.assertEqual(self.keys.get(r"HKEY_LOCAL_MACHINE\Software\Acme").content, ())

    def test_what_a_snapshot_covers(self):
        for name, covered in [(r"C:\DemoApp\demo.exe", True), (r"C:\windows\win.ini", False),
                              (r"C:\WINDOWS", False), (r"C:\users\root\Temp\x", False),
                              (r"C:\users\root\AppData\Local\Temp\x", False),
                              (r"C:\users\root\AppData\Local\Tempest", True),
                              (r"D:\windows", False)]:
            with self.subTest(name):
                self.assertEqual(covers_path(name), covered)
        for name, covered in [(r"HKEY_CURRENT_USER\Software\Acme", True),
                              (r"HKEY_LOCAL_MACHINE\SOFTWARE", True),
                              (r"HKEY_LOCAL_MACHINE\Software\Wine", False),
                              (r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Wine\X", False),
                              (r"HKEY_LOCAL_MACHINE\Software\Wineries", True),
                              (r"HKEY_LOCAL_MACHINE\System\CurrentControlSet", False),
                              (r"HKEY_CLASSES_ROOT\.txt", False)]:
            with self.subTest(name):
                self.assertEqual(covers_key(name), covered)

    def test_key_names_from_the_registry(self):
        for nt_name, name in [
                (r"\REGISTRY\Machine\Software\Wow6432Node\Acme",
                 r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Acme"),
                (r"\REGISTRY\User\S-1-5-21-0-0-0-1000\Software\Acme",
                 r"HKEY_CURRENT_USER\Software\Acme")]:
            self.assertEqual(key_name(nt_name), name)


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
             b"EShellFolders: Bad Desktop Path 2\r\nPress enter to quit...", 0,
             ["FAILED install.exe: EShellFolders: Bad Desktop Path 2"]),
            ("failed update of the uninstaller", "install.exe",
             b"Demo App installed.\r\nUpdating installer...Access denied\r\n"
             b"Press enter to quit...", 0,
             ["FAILED install.exe: Updating installer...Access denied"]),
            ("updated uninstaller", "install.exe",
             b"Updating installer...OK\r\nPress enter to quit...", 0, []),
            ("the uninstaller's ordinary text is no installer error", "uninstall.exe",
             b"Executing commsds...\r\nEnd: of it\r\n", 0, []),
            ("exit code without a line", "uninstall.exe", b"", 1,
             ["FAILED uninstall.exe: exit code 1"]),
        ]
        for name, program, stdout, code, expected in cases:
            with self.subTest(name):
                self.assertEqual(lines(run_failures(program, Result(stdout, code), 300)),
                                 expected)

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

    def test_risky_entries_come_before_dangling_ones_each_in_log_order(self):
        entries = [Entry("L", "Files", "1", r"C:\x", "-", r"C:\x"),
                   Entry("L", "Folders", "2", r"C:\users", "D", r"C:\users"),
                   Entry("L", "Files", "3", r"C:\y", "-", r"C:\y"),
                   Entry("L", "Keys", r"Software\Shared", "hkcu", "K",
                         r"\REGISTRY\User\S-1\Software\Shared")]
        self.assertEqual(lines(entry_findings(entries, self.BEFORE, self.AFTER_INSTALL)), [
            r"RISKY [Folders] 2=C:\users", r"RISKY [Keys] Software\Shared=hkcu",
            r"DANGLING [Files] 1=C:\x", r"DANGLING [Files] 3=C:\y"])


class ChangeFindingsTest(unittest.TestCase):
    def test_collateral_and_leftovers(self):
        before = Snapshot([Item(r"C:\Data", "folder"), Item(r"C:\Data\kept.txt", "file", "a"),
                           Item(r"C:\Data\changed.txt", "file", "a"),
                           Item(r"C:\Data\gone.txt", "file", "a"),
                           Item(r"HKEY_CURRENT_USER\Software\Run", "key", (("x", "1"),)),
                           Item(r"HKEY_CURRENT_USER\Software\Same", "key", ())])
        after = Snapshot([Item(r"C:\data", "folder"), Item(r"C:\Data\KEPT.TXT", "file", "a"),
                          Item(r"C:\Data\changed.txt", "file", "b"),
                          Item(r"HKEY_CURRENT_USER\Software\Run", "key", ()),
                          Item(r"HKEY_CURRENT_USER\Software\Same", "key", ()),
                          Item(r"HKEY_CURRENT_USER\Software\App", "key", ()),
                          Item(r"C:\tarnwick\uninstall.exe", "file", "u"),
                          Item(r"C:\App", "folder"), Item(r"C:\tarnwick", "folder"),
                          Item(r"C:\App\sub", "folder"), Item(r"C:\App-old", "folder")])
        self.assertEqual(lines(change_findings(before, after)), [
            r"COLLATERAL C:\Data\changed.txt",
            r"COLLATERAL C:\Data\gone.txt",
            r"COLLATERAL HKEY_CURRENT_USER\Software\Run",
            r"LEFTOVER C:\App",
            r"LEFTOVER C:\App\sub",
            r"LEFTOVER C:\App-old",
            r"LEFTOVER C:\tarnwick",
            r"LEFTOVER C:\tarnwick\uninstall.exe",
            r"LEFTOVER HKEY_CURRENT_USER\Software\App"])

    def test_an_object_that_changed_kind_is_collateral(self):
        before = Snapshot([Item(r"C:\Data", "folder")])
        after = Snapshot([Item(r"C:\Data", "file", "x")])
        self.assertEqual(lines(change_findings(before, after)), [r"COLLATERAL C:\Data"])


if __name__ == "__main__":
    unittest.main()
