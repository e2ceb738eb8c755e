"""uninstall.exe against hostile uninstall logs: each ends in a clear outcome, and nothing
outside what the log lists is touched (canary files and a canary registry key)."""

import os
import random
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
CONFIRM = "To do so press enter otherwise press Ctrl+C or just close this window"
CANARY_KEY = r"HKCU\Software\tarnwick-e2e\HostileCanary"
VICTIM_KEY = r"Software\tarnwick-e2e\HostileVictim"
HEADINGS_BEFORE_FILES = ["Executing commsds...", "Deleting files..."]
HEADINGS_AFTER_FILES = ["Deleting registry keys...", "Executing commands..."]


class HostileLogTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d = self.drive("H")
        self.canaries = [self.write(self.d.path("canary", name), "keep")
                         for name in ("a.txt", "sub\\b.txt".replace("\\", os.sep))]
        self.write(self.d.path("tarnwick", "other.del"), "")  # keeps the install root
        self.assertEqual(wine.reg("add", CANARY_KEY, "/v", "v", "/d", "1", "/f", "/reg:32"), 0)
        self.addCleanup(wine.reg, "delete", CANARY_KEY, "/f", "/reg:32")

    def tearDown(self):
        for canary in self.canaries:
            self.assertTrue(os.path.exists(canary), canary)
        self.assertTrue(os.path.exists(self.d.path("tarnwick", "other.del")))
        self.assertTrue(wine.key_exists(CANARY_KEY))
        super().tearDown()

    def run_log(self, content, name="hostile.del", cwd=None):
        path = self.d.path("tarnwick", name)
        self.write(path, content)
        return wine.run(UNINSTALL, [self.d.win("tarnwick", name)], stdin=b"\n",
                        cwd=cwd or self.tmp, timeout=600), path

    def test_entries_that_reach_outside_what_the_log_means_touch_nothing(self):
        # Run from the install root, as a shortcut to the uninstaller would: a relative value
        # would reach the drive, the other logs, or the canaries through a link.
        os.symlink(self.d.path("canary"), self.d.path("applink"))
        rows = [
            ("[Folders]\r\n1=..\r\n", ["<T> - REFUSED a relative path: .."], []),
            ("[Folders]\r\n1=.\r\n", ["<T> - REFUSED a relative path: ."], []),
            ("[Folders]\r\n1=canary\r\n", ["<T> - REFUSED a relative path: canary"], []),
            ("[Files]\r\n1=other.del\r\n", ["REFUSED a relative path: other.del"], []),
            ("[Files]\r\n1=..\\canary\\a.txt\r\n",
             ["REFUSED a relative path: ..\\canary\\a.txt"], []),
            ("[Folders]\r\n1=H:\\tarnwick\\..\r\n",
             ["<T> - REFUSED to empty a whole drive: H:\\tarnwick\\.."], []),
            ("[Folders]\r\n1=H:\\applink\r\n",
             ["<T> - REFUSED to enter a linked folder: H:\\applink"], []),
            ("[Keys]\r\nSoftware=hklm\r\n\\Software\\=hkcu\r\n", [],
             ["HKEY_LOCAL_MACHINE\\Software...REFUSED",
              "HKEY_CURRENT_USER\\\\Software\\...REFUSED"]),
        ]
        for log, removal_lines, key_lines in rows:
            with self.subTest(log=log):
                result, path = self.run_log(log, cwd=self.d.path("tarnwick"))
                self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                           *HEADINGS_BEFORE_FILES, *removal_lines,
                                           "Deleting registry keys...", *key_lines,
                                           "Executing commands..."], 2,
                                  prompt="Press enter to quit...")
                self.assertTrue(os.path.exists(path))
                self.assertTrue(wine.key_exists(CANARY_KEY))

    def test_links_on_the_way_are_never_followed(self):
        # A user who may change the app's folders swaps one on the way for a link to the
        # canaries. Every entry through it is refused with the link's path, and nothing behind
        # it is touched. (A link to an absent disk is left out: Wine hides a Unix link whose
        # target is missing from every listing and open, so it cannot be told from no entry.)
        os.makedirs(self.d.path("app"))
        os.symlink(self.d.path("canary"), self.d.path("app", "plink"))
        os.makedirs(self.d.path("canary", "emptysub"))
        self.canaries.append(self.d.path("canary", "emptysub"))
        link = self.d.win("app", "plink")
        rows = [
            (f"[Folders]\r\n1={link}\\sub\r\n",
             [f"<T> - REFUSED to enter a linked folder: {link}"]),
            (f"[Folders]\r\n1={self.d.win('app')}\\.\\plink\\sub\\\r\n",
             [f"<T> - REFUSED to enter a linked folder: {link}"]),
            (f"[Files]\r\n1={link}\\a.txt\r\n2={link}\\sub\\b.txt\r\n",
             [f"REFUSED a path through a linked folder: {link}\\a.txt",
              f"REFUSED a path through a linked folder: {link}\\sub\\b.txt"]),
        ]
        for log, removal_lines in rows:
            with self.subTest(log=log):
                result, path = self.run_log(log)
                self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                           *HEADINGS_BEFORE_FILES, *removal_lines,
                                           *HEADINGS_AFTER_FILES], 2,
                                  prompt="Press enter to quit...")
                self.assertTrue(os.path.exists(path))
        # An empty folder behind the link is not removed either; that phase prints nothing.
        result, path = self.run_log(
            f"[EmptyFolders]\r\n{self.d.win('nothing')}={link}\\emptysub\r\n")
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, *HEADINGS_AFTER_FILES], 0)
        self.assertEqual(sorted(os.listdir(self.d.path("canary"))), ["a.txt", "emptysub", "sub"])

    def test_registry_links_are_deleted_as_links(self):
        # A link below the app's key, and a link as the app's key itself, both to a key of
        # someone else's with a value and a subkey: the links go, the victim stays whole.
        app = r"Software\tarnwick-e2e\HostileApp"
        top = r"Software\tarnwick-e2e\HostileTopLink"
        self.addCleanup(wine.reg, "delete", "HKCU\\" + VICTIM_KEY, "/f", "/reg:32")
        self.addCleanup(wine.reg, "delete", "HKCU\\" + app, "/f", "/reg:32")
        self.assertEqual(wine.reg("add", "HKCU\\" + VICTIM_KEY + r"\Sub", "/f", "/reg:32"), 0)
        self.assertEqual(wine.reg("add", "HKCU\\" + VICTIM_KEY, "/v", "keep", "/d", "1", "/f",
                                  "/reg:32"), 0)
        self.assertEqual(wine.reg("add", "HKCU\\" + app + r"\Own", "/f", "/reg:32"), 0)
        for link in (app + r"\Link", top):
            made = wine.run(wine.fixture("reg_link.exe"), [link, VICTIM_KEY])
            self.assertEqual(made.code, 0, made.stdout)
        result, path = self.run_log(f"[Keys]\r\n{app}=hkcu\r\n{top}=hkcu\r\n")
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, "Deleting registry keys...",
                                   f"HKEY_CURRENT_USER\\{app}...HKEY_CURRENT_USER\\{app}\\Link...OK",
                                   f"HKEY_CURRENT_USER\\{app}\\Own...OK",
                                   "OK",
                                   f"HKEY_CURRENT_USER\\{top}...OK",
                                   "Executing commands..."], 0)
        self.assertFalse(os.path.exists(path))
        self.assertFalse(wine.key_exists("HKCU\\" + app))
        self.assertFalse(wine.key_exists("HKCU\\" + top))
        self.assertTrue(wine.key_exists("HKCU\\" + VICTIM_KEY + r"\Sub"))
        self.assertEqual(wine.reg("query", "HKCU\\" + VICTIM_KEY, "/v", "keep", "/reg:32"), 0)

    def test_a_registry_link_in_the_middle_of_a_key_path_refuses_the_entry(self):
        # The user's own hive links to a machine key that the user could never delete: the entry
        # is refused, and nothing is deleted, neither the link nor what it leads to.
        canary = r"Software\tarnwick-e2e\CanaryVendor"
        # A name of its own each time: a link left by a failed run cannot be made again.
        link = rf"Software\tarnwick-e2e\LinkKey{os.getpid()}"
        self.addCleanup(wine.reg, "delete", "HKLM\\" + canary, "/f", "/reg:32")
        self.assertEqual(wine.reg("add", "HKLM\\" + canary + r"\App\Sub", "/f", "/reg:32"), 0)
        self.assertEqual(wine.reg("add", "HKLM\\" + canary + r"\Other", "/f", "/reg:32"), 0)
        made = wine.run(wine.fixture("reg_link.exe"),
                        [link, r"\Registry\Machine\Software\Wow6432Node\tarnwick-e2e\CanaryVendor"])
        self.assertEqual(made.code, 0, made.stdout)
        result, path = self.run_log(f"[Keys]\r\n{link}\\App=hkcu\r\n")
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, "Deleting registry keys...",
                                   f"HKEY_CURRENT_USER\\{link}\\App...REFUSED a key path through a "
                                   f"registry link: HKEY_CURRENT_USER\\{link}",
                                   "Executing commands..."], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(path))
        self.assertTrue(wine.key_exists("HKLM\\" + canary + r"\App\Sub"))
        self.assertTrue(wine.key_exists("HKLM\\" + canary + r"\Other"))
        # Named as the last name, the link itself goes, and the machine's key stays.
        result, path = self.run_log(f"[Keys]\r\n{link}=hkcu\r\n", name="unlink.del")
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, "Deleting registry keys...",
                                   f"HKEY_CURRENT_USER\\{link}...OK",
                                   "Executing commands..."], 0)
        self.assertTrue(wine.key_exists("HKLM\\" + canary + r"\App\Sub"))

    def test_names_are_taken_literally(self):
        # Names that the system would trim or cannot show in the code page, made by the host:
        # each is removed, and shown as the code page shows it.
        for relative in ("foo.", "bar ", os.path.join("dir.", "inner.txt"), "日本.txt"):
            path = self.d.path("app", relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write("x")
        result, path = self.run_log(f"[Folders]\r\n1={self.d.win('app')}\r\n")
        out = wine.mask_output(result.stdout).decode("latin-1")
        for line in (f"<T> - Deleted file: {self.d.win('app', 'foo.')}",
                     f"<T> - Deleted file: {self.d.win('app', 'bar ')}",
                     f"<T> - Entering directory: {self.d.win('app', 'dir.')}",
                     f"<T> - Deleted file: {self.d.win('app', 'dir.', 'inner.txt')}",
                     f"<T> - Removed directory: {self.d.win('app', 'dir.')}",
                     f"<T> - Deleted file: {self.d.win('app', '??.txt')}"):
            self.assertIn(line + "\r\n", out)
        self.assertEqual(os.listdir(self.d.path("app")), [])
        self.assertFalse(os.path.exists(path))

    def test_binary_garbage_reads_as_an_empty_log(self):
        garbage = bytes(random.Random(7).randrange(256) for _ in range(4096))
        garbage = garbage.replace(b"[", b"(").replace(b"=", b"-")  # no section can form
        result, path = self.run_log(garbage)
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, *HEADINGS_AFTER_FILES], 0)
        # Nothing was listed, so nothing failed: the unreadable log is done with.
        self.assertFalse(os.path.exists(path))

    def test_a_section_of_20000_entries_is_handled_whole(self):
        # Far more names than 16 KB hold: every entry is reached, the last one too.
        count = 20000
        os.makedirs(self.d.path("many"))
        lines = ["[Files]"]
        for i in range(count):
            open(self.d.path("many", f"f{i}.txt"), "w").close()
            lines.append(f"entry{i:05d}={self.d.win('many', f'f{i}.txt')}")
        result, path = self.run_log("\r\n".join(lines) + "\r\n")
        self.assertEqual(result.code, 0)
        out = result.stdout.decode("latin-1").split("\r\n")
        deleted = [line for line in out if line.startswith("File: ")]
        self.assertEqual(len(deleted), count)
        self.assertEqual(deleted[-1], f"File: {self.d.win('many', f'f{count - 1}.txt')} deleted")
        self.assertEqual(os.listdir(self.d.path("many")), [])
        self.assertFalse(os.path.exists(path))

    def test_a_value_of_3000_characters_is_cut_to_2047(self):
        value = "H:\\canary\\" + "x" * 2990
        result, path = self.run_log(f"[Files]\r\n1={value}\r\n")
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES, "Couldn't delete " + value[:2047],
                                   *HEADINGS_AFTER_FILES], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(path))

    def test_duplicate_entry_names_act_on_one_value(self):
        first = self.write(self.d.path("dup", "first.txt"), "1")
        second = self.write(self.d.path("dup", "second.txt"), "2")
        result, path = self.run_log(
            f"[Files]\r\nsame={self.d.win('dup', 'first.txt')}\r\n"
            f"same={self.d.win('dup', 'second.txt')}\r\n")
        # Both names read the first value: the second time, that file is already gone.
        self.assertOutput(result, ["Your about to uninstall tarnwick app!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES,
                                   f"File: {self.d.win('dup', 'first.txt')} deleted",
                                   f"File: {self.d.win('dup', 'first.txt')} already gone",
                                   *HEADINGS_AFTER_FILES], 0)
        self.assertFalse(os.path.exists(first))
        self.assertTrue(os.path.exists(second))
        self.assertFalse(os.path.exists(path))

    def test_lf_only_line_ends_read_as_usual(self):
        target = self.write(self.d.path("lf", "gone.txt"), "x")
        result, path = self.run_log(
            f"[App]\nName=Line Feeds\n[Files]\n1={self.d.win('lf', 'gone.txt')}\n".encode())
        self.assertOutput(result, ["Your about to uninstall Line Feeds!", CONFIRM,
                                   *HEADINGS_BEFORE_FILES,
                                   f"File: {self.d.win('lf', 'gone.txt')} deleted",
                                   *HEADINGS_AFTER_FILES], 0)
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(path))

    def test_folder_entries_naming_no_folder_or_a_whole_drive_remove_nothing(self):
        for value in ["", "H:\\", "H:", "\\", "H:\\.", "\\\\?\\H:\\"]:
            with self.subTest(value=value):
                result, path = self.run_log(f"[Folders]\r\n1={value}\r\n")
                out = wine.mask_output(result.stdout).decode("latin-1")
                self.assertIn("<T> - REFUSED", out)
                self.assertTrue(out.endswith("Press enter to quit..."), out)
                self.assertEqual(result.code, 2)
                self.assertTrue(os.path.exists(path))

    def test_key_entries_naming_a_whole_root_delete_nothing(self):
        # The INI reader drops blanks around a name, so " =hkcu" is an entry with an empty name.
        result, path = self.run_log("[Keys]\r\n\\=hkcu\r\n =hklm\r\n")
        out = result.stdout.decode("latin-1")
        self.assertIn("HKEY_CURRENT_USER\\\\...REFUSED\r\n", out)
        self.assertTrue(out.endswith("Press enter to quit..."), out)
        self.assertEqual(result.code, 2)
        self.assertTrue(os.path.exists(path))

    def test_a_link_inside_a_removed_tree_leaves_what_it_points_to(self):
        outside = self.write(self.d.path("outside", "precious.txt"), "keep")
        self.canaries.append(outside)
        self.write(self.d.path("app", "own.txt"), "x")
        os.symlink(self.d.path("outside"), self.d.path("app", "link"))
        result, path = self.run_log(f"[Folders]\r\n1={self.d.win('app')}\r\n")
        out = wine.mask_output(result.stdout).decode("latin-1")
        # The link is never entered. Windows removes a folder link as the link itself; Wine
        # cannot remove a Unix link to a folder at all, so there the entry fails and the log
        # stays, which is the safe outcome.
        self.assertNotIn("Entering directory: " + self.d.win("app", "link"), out)
        self.assertIn("<T> - Deleted file: " + self.d.win("app", "own.txt") + "\r\n", out)
        self.assertIn("<T> - FAILED to remove directory: " + self.d.win("app", "link") + "\r\n",
                      out)
        self.assertEqual(result.code, 2)
        self.assertEqual(os.listdir(self.d.path("outside")), ["precious.txt"])
        self.assertTrue(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
