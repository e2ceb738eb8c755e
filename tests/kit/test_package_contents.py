"""What the upgrade trial counts as left behind, without Wine: a package's own list of what it
installs (package_contents) and the leftovers of an upgrade over three snapshots."""

import os
import tempfile
import unittest

from kit import check_package, package_contents, package_findings
from kit.world_snapshot import Item, Snapshot

HKLM_OWN = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\tarnwick\\Demo"
ENTRY = ("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
         "Uninstall\\tarnwick D:/tarnwick/DemoApp.del")
NEW_LOG = """[App]
Name=Demo App
[Folders]
App=D:\\DemoApp
[Keys]
Software\\tarnwick\\Demo=hklm
Software\\Classes\\.demo=hkcu
[Installed]
1=D:\\DemoApp\\demo.exe
2=D:\\DemoApp\\data\\
3=D:\\DemoApp\\data\\new.ini
[Shortcuts]
1=Demo App.url
"""


def package(log=NEW_LOG):
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, "package.ini"), "w") as ini:
        ini.write("[Package]\nFolder=DemoApp\nLog=DemoApp\nVersion=2\n")
    os.makedirs(os.path.join(folder, "setup", "D"))
    with open(os.path.join(folder, "setup", "D", "log.del"), "w", newline="\r\n") as prepared:
        prepared.write(log)
    return folder


class ContentsTest(unittest.TestCase):
    def test_what_the_new_version_installs_by_its_own_list(self):
        contents = package_contents.Contents(package(), "d")
        cases = [
            (Item("D:\\DemoApp", "folder"), True),
            (Item("D:\\DemoApp\\demo.exe", "file"), True),
            (Item("D:\\DEMOAPP\\Data", "folder"), True),
            (Item("D:\\DemoApp\\data\\new.ini", "file"), True),
            (Item("D:\\DemoApp\\data\\defaults.ini", "file"), False),
            (Item("D:\\DemoApp\\bin", "folder"), False),
            (Item("D:\\DemoApp\\bin\\fc.exe", "file"), False),
            (Item("D:\\tarnwick\\DemoApp.del", "file"), True),
            (Item("D:\\tarnwick\\uninstall.exe", "file"), True),
            (Item("C:\\users\\Public\\Desktop\\Demo App.url", "file"), True),
            (Item("C:\\users\\Public\\Desktop\\File Compare.url", "file"), False),
            (Item(HKLM_OWN, "key"), True),
            (Item(HKLM_OWN + "\\Settings", "value", value="Color"), True),
            # The key on the way to a key of the list is the new version's too.
            (Item("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\tarnwick", "key"), True),
            (Item("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\tarnwick\\Compare", "key"), False),
            (Item("HKEY_CURRENT_USER\\Software\\Classes\\.demo", "key"), True),
            (Item("HKEY_CURRENT_USER\\Software\\Classes\\.cmp", "key"), False),
            (Item(ENTRY, "value", value="DisplayVersion"), True),
        ]
        for item, installed in cases:
            with self.subTest(item.text()):
                self.assertEqual(contents.installs(item), installed)

    def test_hklm_classes_keys_in_the_32_bit_view(self):
        log = NEW_LOG.replace("Software\\Classes\\.demo=hkcu", "Software\\Classes\\.demo=hklm")
        contents = package_contents.Contents(package(log), "D")
        for name in ("HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\.demo",
                     "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes\\.demo"):
            with self.subTest(name):
                self.assertTrue(contents.installs(Item(name, "key")))

    def test_one_key_under_both_roots(self):
        # The log names HKLM's key by its second spelling, with a trailing backslash.
        log = NEW_LOG.replace("Software\\Classes\\.demo=hkcu",
                              "Software\\tarnwick\\Demo\\=hkcu")
        contents = package_contents.Contents(package(log), "D")
        for name in (HKLM_OWN, "HKEY_CURRENT_USER\\Software\\tarnwick\\Demo",
                     "HKEY_CURRENT_USER\\Software\\tarnwick\\Demo\\Settings"):
            with self.subTest(name):
                self.assertTrue(contents.installs(Item(name, "key")))
        self.assertFalse(contents.installs(Item("HKEY_CURRENT_USER\\Software\\tarnwick\\Demo2",
                                                "key")))

    def test_a_package_without_identity_is_no_described_one(self):
        self.assertTrue(package_contents.is_described(package()))
        self.assertFalse(package_contents.is_described(tempfile.mkdtemp()))

    def test_the_name_a_described_package_installs(self):
        named = package()
        with open(os.path.join(named, "package.ini"), "w") as ini:
            ini.write("[Package]\nName = Demo App \nFolder=DemoApp\n")
        cases = [(named, "Demo App"),
                 (package(), None),  # made before package.ini recorded it
                 (tempfile.mkdtemp(), None)]  # hand-written
        for folder, name in cases:
            with self.subTest(name):
                self.assertEqual(package_contents.described_name(folder), name)


class UpgradeLeftoversTest(unittest.TestCase):
    def test_only_what_the_old_version_made_the_new_one_lacks_and_is_still_there(self):
        system = Item("C:\\windows\\system32\\kernel32.dll", "file", "k")
        made_by_old = [Item("D:\\DemoApp\\demo.exe", "file", "v1"),
                       Item("D:\\DemoApp\\bin\\fc.exe", "file", "fc"),
                       Item("D:\\DemoApp\\data\\defaults.ini", "file", "d"),
                       Item("C:\\users\\Public\\Desktop\\File Compare.url", "file", "u")]
        before = Snapshot([system])
        after_old = Snapshot([system] + made_by_old)
        after_upgrade = Snapshot([system, Item("D:\\DemoApp\\demo.exe", "file", "v2"),
                                  Item("D:\\DemoApp\\data\\defaults.ini", "file", "d"),
                                  Item("C:\\users\\Public\\Desktop\\File Compare.url", "file",
                                       "u")])
        contents = package_contents.Contents(package(), "D")
        found = package_findings.upgrade_leftovers(before, after_old, after_upgrade,
                                                   contents.installs)
        self.assertEqual([finding.line() for finding in found],
                         ["LEFTOVER after upgrade C:\\users\\Public\\Desktop\\File Compare.url",
                          "LEFTOVER after upgrade D:\\DemoApp\\data\\defaults.ini"])
        # Reported before the leftovers of the uninstall, after collateral damage.
        order = [finding.kind for finding in package_findings.in_report_order(
            [package_findings.Finding("LEFTOVER", "x")] + found +
            [package_findings.Finding("COLLATERAL", "y")])]
        self.assertEqual(order, ["COLLATERAL", "LEFTOVER after upgrade",
                                 "LEFTOVER after upgrade", "LEFTOVER"])

    def test_a_hand_written_pair_is_judged_by_what_the_new_version_installs_alone(self):
        # Version 1 made a shortcut and a key that version 2, written by hand, no longer makes;
        # version 2's setup.bat leaves them. What it installs is what a trial of it alone made.
        desktop = "C:\\users\\Public\\Desktop\\"
        system = Item("C:\\windows\\win.ini", "file", "w")
        app = [Item("C:\\Copier", "folder"), Item("C:\\Copier\\copier.exe", "file", "v1"),
               Item("C:\\tarnwick\\Copier.del", "file", "l1")]
        before = Snapshot([system])
        after_old = Snapshot([system, *app, Item(desktop + "Copier.url", "file", "u"),
                              Item(desktop + "Copier Help.url", "file", "h"),
                              Item("HKEY_CURRENT_USER\\Software\\Copier", "key")])
        alone = Snapshot([Item("C:\\windows\\win.ini", "file", "w2"), app[0],
                          Item("C:\\Copier\\copier.exe", "file", "v2"),
                          Item("C:\\tarnwick\\Copier.del", "file", "l2"),
                          Item(desktop + "Copier.url", "file", "u")])
        after_upgrade = Snapshot(list(after_old))
        made = package_findings.changed_identities(before, alone)
        found = package_findings.upgrade_leftovers(before, after_old, after_upgrade,
                                                   lambda item: item.identity() in made)
        self.assertEqual([finding.line() for finding in found], [
            "LEFTOVER after upgrade C:\\users\\Public\\Desktop\\Copier Help.url",
            "LEFTOVER after upgrade HKEY_CURRENT_USER\\Software\\Copier"])


class BesideNoteTest(unittest.TestCase):
    """An upgrade check whose versions differ in Folder or Log says so in one line."""

    def test_folder_and_log(self):
        def described(folder, log):
            made = tempfile.mkdtemp()
            with open(os.path.join(made, "package.ini"), "w") as ini:
                ini.write(f"[Package]\nFolder={folder}\nLog={log}\nVersion=1\n")
            return made

        cases = [
            (("DemoApp", "DemoApp"), ("DemoApp", "DemoApp"), None),
            (("DemoApp", "DemoApp"), ("demoapp", "DEMOAPP"), None),
            (("DemoApp", "DemoApp"), ("DemoApp2", "DemoApp2"),
             "the new version installs beside the old one: Folder DemoApp -> DemoApp2"),
            (("DemoApp", "Demo"), ("DemoApp", "Demo-2"),
             "the new version installs beside the old one: Log Demo -> Demo-2"),
            (("DemoApp", "Demo"), ("DemoApp2", "Demo-2"),
             "the new version installs beside the old one: Folder DemoApp -> DemoApp2, "
             "Log Demo -> Demo-2"),
        ]
        for old, new, line in cases:
            with self.subTest(old=old, new=new):
                self.assertEqual(check_package.beside_note(described(*old), described(*new)),
                                 line)
        # A package written by hand: its setup.bat decides where it installs.
        self.assertIsNone(check_package.beside_note(tempfile.mkdtemp(),
                                                    described("DemoApp", "DemoApp")))


if __name__ == "__main__":
    unittest.main()
