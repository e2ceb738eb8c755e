"""The demo package's whole round trip, as scripts/demo shows it: assemble the package with the
package kit, install on the default drive, uninstall from the log, and the full removal of the
install root. Afterwards nothing of the app is left."""

import os
import shutil
import tempfile
import unittest

import wine

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEMO_EXE = os.path.join(os.path.dirname(wine.FIXTURE_DIR), "demo-app", "demo.exe")
DRIVE_C = os.path.join(wine.PREFIX, "drive_c")
LEFTOVERS = ["tarnwick", "DemoApp", os.path.join("users", "Public", "Desktop", "DemoApp.url"),
             os.path.join("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                          "DemoApp.url")]
APP_KEY = r"HKCU\Software\tarnwick-DemoApp"


class DemoRoundTripTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        # The prefix is shared with the other scenarios; an interrupted one may have left an
        # install root behind, which would keep this round trip's full removal from starting.
        self.remove_leftovers()
        self.addCleanup(self.remove_leftovers)

    def remove_leftovers(self):
        for path in LEFTOVERS:
            full = os.path.join(DRIVE_C, path)
            if os.path.isdir(full):
                shutil.rmtree(full, ignore_errors=True)
            elif os.path.exists(full):
                os.chmod(full, 0o644)
                os.remove(full)
        wine.reg("delete", APP_KEY, "/f")

    def make_package(self):
        source = os.path.join(self.tmp, "source")
        shutil.copytree(os.path.join(ROOT, "examples", "demo-package"), source)
        shutil.copy(DEMO_EXE, source)
        return wine.make_package([source], os.path.join(self.tmp, "package"))

    def install(self):
        package = self.make_package()
        installed = wine.run(os.path.join(package, "install.exe"), ["Demo App"], stdin=b"\n\n",
                             cwd=package)
        self.assertEqual(installed.code, 0)
        return installed.stdout.decode("latin-1")

    def uninstall(self):
        """Runs the installed uninstaller on the demo's log; its output (stamps masked) and the
        folder it ran in."""
        work = tempfile.mkdtemp(prefix="cur ", dir=self.tmp)
        removed = wine.run(r"C:\tarnwick\uninstall.exe", [r"C:\tarnwick\DemoApp.del"],
                           stdin=b"\n", cwd=work)
        self.assertEqual(removed.code, 0)
        return wine.mask_output(removed.stdout).decode("latin-1"), work

    def assertNothingLeft(self, work):
        gone = wine.wait_for(lambda: not any(
            os.path.exists(os.path.join(DRIVE_C, path)) for path in LEFTOVERS)
            and not os.path.exists(os.path.join(work, "fullremoval.bat")), timeout=30)
        self.assertTrue(gone, [p for p in LEFTOVERS if os.path.exists(os.path.join(DRIVE_C, p))]
                        + os.listdir(work))
        self.assertFalse(wine.key_exists(APP_KEY, view="64"))

    def test_install_then_uninstall_leaves_nothing(self):
        out = self.install()
        self.assertRegex(out, r"\r\nDrive C: \d+ KB Free\(Default drive\)\r\n")
        self.assertIn("Enter drive letter[C]: Installing Demo App to "
                      "C:\\DemoApp ...\r\nDemo App installed.\r\nUpdating installer...OK\r\n"
                      "Press enter to quit...", out)
        for name in ["demo.exe", "demo.ini", "readme.txt", "license.txt", "docs"]:
            self.assertTrue(os.path.exists(os.path.join(DRIVE_C, "DemoApp", name)), name)
        self.assertEqual(sorted(os.listdir(os.path.join(DRIVE_C, "tarnwick"))),
                         ["DemoApp.del", "uninstall.exe"])
        self.assertTrue(wine.key_exists(APP_KEY, view="64"))

        out, work = self.uninstall()
        self.assertTrue(out.startswith("Your about to uninstall Demo App!\r\n"), out)
        for line in ["Closing Demo App", "<T> - Deleted file: C:\\DemoApp\\license.txt",
                     "<T> - Removed directory: C:\\DemoApp\\docs",
                     "File: C:\\users\\Public\\Desktop\\DemoApp.url deleted",
                     "HKEY_CURRENT_USER\\Software\\tarnwick-DemoApp...HKEY_CURRENT_USER\\Software"
                     "\\tarnwick-DemoApp\\Settings...OK", "Demo App is gone",
                     "Success waiting 5 seconds before disappearing..."]:
            self.assertIn(line + "\r\n", out)
        # The uninstaller says nothing after its last line; the script it started shares the
        # console and speaks next.
        tail = out[out.index("Success waiting"):]
        self.assertTrue(tail.startswith("Success waiting 5 seconds before disappearing...\r\n"
                                        "Giving time for uninstaller app to close...\r\n"), tail)
        self.assertNothingLeft(work)

    def test_a_shortcut_deleted_by_hand_does_not_keep_the_app(self):
        # People delete desktop shortcuts: what is already gone counts as removed.
        self.install()
        os.remove(os.path.join(DRIVE_C, LEFTOVERS[2]))
        out, work = self.uninstall()
        self.assertIn("\r\nFile: C:\\users\\Public\\Desktop\\DemoApp.url already gone\r\n", out)
        self.assertNotIn("Press enter to quit...", out)
        self.assertNothingLeft(work)


if __name__ == "__main__":
    unittest.main()
