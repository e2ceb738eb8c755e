"""uninstall.exe against a second Windows process, run by a less trusted local user, that tries
to redirect what the uninstaller deletes or runs while it works: swapping an app's subfolders
for links during the removal, and rewriting the full-removal script while it runs. What lies
behind the links survives, and the script runs as it was written."""

import os
import shutil
import threading
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
SUBFOLDERS = 20
FILES_PER_SUBFOLDER = 100


class HostileProcessTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d = self.drive("G")

    def test_subfolders_swapped_for_links_during_the_removal_lead_nowhere(self):
        d = self.d
        precious = [self.write(d.path("precious", name), "keep") for name in ("p1.txt", "p2.txt")]
        for i in range(SUBFOLDERS):
            for j in range(FILES_PER_SUBFOLDER):
                self.write(d.path("app", f"d{i:03d}", f"f{j:03d}.txt"), "x")
        os.makedirs(d.path("moved"))
        self.write(d.path("tarnwick", "other.del"), "")
        self.write_log(d.path("tarnwick", "app.del"), "[Folders]\n1=G:\\app\n")
        uninstaller = wine.start(UNINSTALL, [d.win("tarnwick", "app.del")], stdin=None,
                                 cwd=self.tmp)
        self.addCleanup(uninstaller.kill)
        swapper = wine.start(wine.fixture("folder_swapper.exe"),
                             [d.win("app"), d.win("moved"), str(SUBFOLDERS)], stdin=b"")
        self.addCleanup(swapper.kill)
        # The swapper renames folders away; the link that takes each one's place is a Unix link,
        # which only this side can make.
        events = []

        def put_links():
            for line in swapper.stdout:
                what, name = line.decode().split()
                events.append((what, name))
                if what == "moved":
                    os.symlink(d.path("precious"), d.path("app", name))

        linker = threading.Thread(target=put_links)
        linker.start()
        uninstaller.stdin.write(b"\n")
        uninstaller.stdin.close()
        uninstaller.stdin = None
        stdout, _ = uninstaller.communicate(timeout=300)
        linker.join(timeout=60)
        swapper.wait(timeout=60)
        swapper.stdout.close()
        out = wine.mask_output(stdout).decode("latin-1")

        self.assertEqual(os.listdir(d.path("precious")), ["p1.txt", "p2.txt"])
        for path in precious:
            self.assertTrue(os.path.exists(path), path)
        # The folder being emptied is held: it cannot be renamed away.
        self.assertIn(("refused", "d000"), events)
        moved = [name for what, name in events if what == "moved"]
        self.assertTrue(moved, events)
        for name in moved:
            path = d.win("app", name)
            self.assertNotIn(f"Deleted file: {path}\\", out)
            # Swapped before the walk went in: refused at the door. (Wine cannot remove a Unix
            # link to a folder, so the link stays and the log is kept.) On a busy machine the walk
            # can catch up with the swapper and come to a folder while it is being renamed away,
            # or before its link is there: it cannot open it, and finds nothing to go into.
            entered = out.split(f"<T> - Entering directory: {path}\r\n", 1)[1]
            self.assertTrue(entered.startswith((
                f"<T> - REFUSED to enter a linked folder: {path}\r\n",
                f"<T> - FAILED to access directory: {path}\r\n",
                f"<T> - Already gone: {path}\r\n")), entered[:300])
        # The first folder is moved while the walk still has most of d000 to empty.
        self.assertIn(f"<T> - REFUSED to enter a linked folder: {d.win('app', moved[0])}\r\n",
                      out)
        self.assertTrue(out.endswith("Press enter to quit..."), out[-200:])
        self.assertTrue(os.path.exists(d.path("tarnwick", "app.del")))

    def test_the_running_full_removal_script_cannot_be_rewritten(self):
        d = self.d
        os.makedirs(d.path("tarnwick"))
        shutil.copy(UNINSTALL, d.path("tarnwick", "uninstall.exe"))
        self.write_log(d.path("tarnwick", "app.del"), "[App]\nName=Demo\n")
        cwd = d.path("cwd")
        os.makedirs(cwd)
        uninstaller = wine.start(d.win("tarnwick", "uninstall.exe"), [d.win("tarnwick", "app.del")],
                                 stdin=b"\n", cwd=cwd)
        self.addCleanup(uninstaller.kill)
        # The process itself ends at once; its output pipe stays open while the script, which
        # shares the console, runs.
        self.assertEqual(uninstaller.wait(timeout=60), 0)
        # From the moment the uninstaller has ended until the script is gone, every attempt to
        # open it for writing is refused.
        writer = wine.run(wine.fixture("script_writer.exe"), [d.win("cwd", "fullremoval.bat")],
                          timeout=90)
        refused, opened, gone = [int(word) for word in writer.stdout.split()[1::2]]
        self.assertEqual(opened, 0, writer.stdout)
        self.assertGreater(refused, 0, writer.stdout)
        self.assertEqual(gone, 1, writer.stdout)
        stdout, _ = uninstaller.communicate(timeout=60)
        self.assertTrue(stdout.endswith(b"Success waiting 5 seconds before disappearing...\r\n"
                                        b"Giving time for uninstaller app to close...\r\n"), stdout)
        self.assertTrue(wine.wait_for(lambda: not os.path.exists(d.path("tarnwick")), 20))
        self.assertEqual(os.listdir(cwd), [])


if __name__ == "__main__":
    unittest.main()
