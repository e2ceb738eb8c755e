"""uninstall.exe end to end: the [Folders] phase on real folders, where it must stop (a failed
entry, a link, a value that names a whole drive or depends on the current folder), and what
counts as done (a folder that is already gone)."""

import os
import subprocess
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
HEAD = ["Your about to uninstall tarnwick app!",
        "To do so press enter otherwise press Ctrl+C or just close this window",
        "Executing commsds...", "Deleting files..."]
TAIL = ["Deleting registry keys...", "Executing commands..."]


class FolderTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d = self.drive("D")
        self.write_log(self.d.path("tarnwick", "other.del"), "")

    def run_log(self, text, cwd=None):
        log = self.write_log(self.d.path("tarnwick", "demo.del"), text)
        result = wine.run(UNINSTALL, [self.d.win("tarnwick", "demo.del")], stdin=b"\n",
                          cwd=cwd or self.tmp)
        return result, log

    def test_the_first_folder_that_fails_ends_the_phase(self):
        d = self.d
        two = self.write(d.path("apps", "two", "f.txt"), "2")
        three = self.write(d.path("apps", "three", "f.txt"), "3")
        self.write(d.path("apps", "single.txt"), "s")
        self.write(d.path("apps", "notafolder"), "a file where the log says folder")
        result, log = self.run_log("[Folders]\n1=D:\\apps\\notafolder\n2=D:\\apps\\two\n"
                                   "3=D:\\apps\\three\n[Files]\n1=D:\\apps\\single.txt\n")
        self.assertOutput(result, [
            *HEAD, r"<T> - FAILED to access directory: D:\apps\notafolder",
            r"File: D:\apps\single.txt deleted", *TAIL
        ], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(two) and os.path.exists(three))
        self.assertFalse(os.path.exists(d.path("apps", "single.txt")))
        self.assertTrue(os.path.exists(log))

    def test_folders_and_files_already_gone_count_as_done(self):
        d = self.d
        self.write(d.path("apps", "two", "f.txt"), "2")
        result, log = self.run_log("[Folders]\n1=D:\\missing\n2=D:\\apps\\gone\\deeper\n"
                                   "3=D:\\apps\\two\n[Files]\n1=D:\\apps\\gone.txt\n"
                                   "2=D:\\nofolder\\gone.txt\n")
        self.assertOutput(result, [
            *HEAD, r"<T> - Already gone: D:\missing", r"<T> - Already gone: D:\apps\gone\deeper",
            r"<T> - Deleted file: D:\apps\two\f.txt", r"File: D:\apps\gone.txt already gone",
            r"File: D:\nofolder\gone.txt already gone", *TAIL
        ], 0)
        self.assertEqual(os.listdir(d.path("apps")), ["two"])
        self.assertFalse(os.path.exists(log))

    def test_a_hard_link_to_a_read_only_file_outside_leaves_that_file_as_it_was(self):
        # Attributes belong to the file, not to the name: a reset through the planted name
        # would make the protected file writable where it lies.
        d = self.d
        protected = self.write(d.path("system", "protected.dll"), "protected bytes")
        wine.set_dos_attributes(protected, read_only=True)
        self.addCleanup(os.chmod, protected, 0o644)
        self.write(d.path("app", "own.txt"), "own")
        os.link(protected, d.path("app", "planted.dll"))
        result, log = self.run_log("[Folders]\n1=D:\\app\n")
        self.assertEqual(os.stat(protected).st_mode & 0o777, 0o444)
        with open(protected) as still:
            self.assertEqual(still.read(), "protected bytes")
        self.assertFalse(os.path.exists(d.path("app", "own.txt")))
        # Wine has no deletion that ignores read-only: the planted name stays, and so does the
        # log, for a rerun once it is dealt with.
        self.assertEqual(result.code, 2, result.stdout)
        self.assertTrue(os.path.exists(log))

    def test_entries_on_a_drive_that_cannot_be_reached_fail_and_keep_the_log(self):
        # No drive Q: here: its folders and files may still be there once it is back.
        self.assertFalse(os.path.lexists(os.path.join(wine.PREFIX, "dosdevices", "q:")))
        result, log = self.run_log("[Folders]\n1=Q:\\app\n[Files]\n1=Q:\\app.txt\n")
        self.assertOutput(result, [
            *HEAD, r"<T> - FAILED to access directory: Q:\app", r"Couldn't delete Q:\app.txt",
            *TAIL
        ], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(log))

    def test_a_linked_folder_named_by_the_log_is_not_entered(self):
        d = self.d
        outside = d.path("outside")
        keep = self.write(os.path.join(outside, "keep.txt"), "keep")
        os.makedirs(d.path("apps"))
        os.symlink(outside, d.path("apps", "applink"))
        for value in ["D:\\apps\\applink", "D:\\apps\\applink\\"]:
            with self.subTest(value=value):
                result, log = self.run_log(f"[Folders]\n1={value}\n")
                self.assertOutput(result, [
                    *HEAD, "<T> - REFUSED to enter a linked folder: " + value, *TAIL
                ], 2, prompt="Press enter to quit...")
                self.assertEqual(os.listdir(outside), ["keep.txt"])
                self.assertTrue(os.path.exists(keep))
                self.assertTrue(os.path.exists(log))

    def test_a_folder_link_is_not_entered_and_what_lies_behind_it_survives(self):
        d = self.d
        outside = d.path("outside")
        keep = self.write(os.path.join(outside, "keep.txt"), "keep")
        self.write(d.path("apps", "demo", "a.txt"), "a")
        self.write(d.path("apps", "demo", "z.txt"), "z")
        link = d.path("apps", "demo", "link")
        os.symlink(outside, link)
        result, log = self.run_log("[Folders]\n1=D:\\apps\\demo\n")
        # Under Wine a Unix symlink is a folder with the reparse-point attribute, but Wine's
        # RemoveDirectoryA works on the folder behind the link, not on the link: that folder is
        # not empty, so the removal fails and the link stays. On Windows the link itself goes.
        # Either way the walk never enters the link.
        self.assertOutput(result, [
            *HEAD, r"<T> - Deleted file: D:\apps\demo\a.txt",
            r"<T> - FAILED to remove directory: D:\apps\demo\link",
            r"<T> - Deleted file: D:\apps\demo\z.txt", *TAIL
        ], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(keep))
        self.assertEqual(os.listdir(outside), ["keep.txt"])
        self.assertTrue(os.path.islink(link))
        self.assertTrue(os.path.exists(log))

    def test_a_value_that_names_a_whole_drive_is_refused(self):
        d = self.d
        cwd = d.path("cwd")
        os.makedirs(cwd)
        # "\" and the empty path mean the top of the current drive: make sure that is D:, and
        # never Z:, the Unix root, before anything runs.
        where = subprocess.run([wine.WINE64, "cmd", "/c", "cd"], cwd=cwd, capture_output=True,
                               env=wine.wine_environment()).stdout
        if where != b"D:\\cwd\r\n":
            self.fail(f"the current folder must be D:\\cwd, not {where!r}")
        canaries = [self.write(d.path("canary.txt"), "c"),
                    self.write(d.path("apps", "canary.txt"), "c"),
                    self.write(os.path.join(cwd, "canary.txt"), "c")]
        cases = [
            ("", "REFUSED an empty folder path"),
            ("D:\\", "REFUSED to empty a whole drive: D:\\"),
            ("d:\\\\", "REFUSED to empty a whole drive: d:\\\\"),
            ("\\\\server\\share", "REFUSED to empty a whole drive: \\\\server\\share"),
            ("D:\\.", "REFUSED to empty a whole drive: D:\\."),
            ("D:\\apps\\..", "REFUSED to empty a whole drive: D:\\apps\\.."),
            # Trailing blanks and dots, which the system trims away (quotes keep the blank in).
            ('"D:\\apps\\.. "', "REFUSED to empty a whole drive: D:\\apps\\.. "),
            ("D:\\apps\\...", "REFUSED to empty a whole drive: D:\\apps\\..."),
            # What depends on the current drive or folder never reaches it.
            ("D:", "REFUSED a relative path: D:"),
            ("\\", "REFUSED a relative path: \\"),
            ("D:/", "REFUSED a relative path: D:/"),
            ("/", "REFUSED a relative path: /"),
            ("\\apps\\..\\", "REFUSED a relative path: \\apps\\..\\"),
            (".", "REFUSED a relative path: ."),
            ("..", "REFUSED a relative path: .."),
        ]
        for value, line in cases:
            with self.subTest(value=value):
                # The second entry would be emptied if the phase went on after the refusal.
                result, log = self.run_log(f"[Folders]\n1={value}\n2=D:\\apps\n", cwd=cwd)
                self.assertOutput(result, [*HEAD, "<T> - " + line, *TAIL], 2,
                                  prompt="Press enter to quit...")
                for canary in canaries:
                    self.assertTrue(os.path.exists(canary), canary)
                self.assertTrue(os.path.exists(log))


if __name__ == "__main__":
    unittest.main()
