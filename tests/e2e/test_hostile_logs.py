"""uninstall.exe against hostile uninstall logs: each ends in a clear outcome, and nothing
outside what the log lists is touched (canary files and a canary registry key)."""

import os
import random
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
CONFIRM = "To do so press enter otherwise press Ctrl+C or just close this window"
CANARY_KEY = r"HKCU\Software\tarnwick-e2e\HostileCanary"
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
                                           "Executing commands..."], 0,
                                  prompt="Press enter to quit...")
                self.assertTrue(os.path.exists(path))
                self.assertTrue(wine.key_exists(CANARY_KEY))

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
                                   *HEADINGS_AFTER_FILES], 0, prompt="Press enter to quit...")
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
                self.assertEqual(result.code, 0)
                self.assertTrue(os.path.exists(path))

    def test_key_entries_naming_a_whole_root_delete_nothing(self):
        # The INI reader drops blanks around a name, so " =hkcu" is an entry with an empty name.
        result, path = self.run_log("[Keys]\r\n\\=hkcu\r\n =hklm\r\n")
        out = result.stdout.decode("latin-1")
        self.assertIn("HKEY_CURRENT_USER\\\\...REFUSED\r\n", out)
        self.assertTrue(out.endswith("Press enter to quit..."), out)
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
        self.assertEqual(result.code, 0)
        self.assertEqual(os.listdir(self.d.path("outside")), ["precious.txt"])
        self.assertTrue(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
