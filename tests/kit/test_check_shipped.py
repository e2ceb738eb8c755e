"""scripts/check_shipped given paths that name no program: one line that says what to give, exit
code 2, as for a check that cannot be made, never a traceback."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class CheckShippedPathsTest(unittest.TestCase):
    def test_a_path_that_names_no_program(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        cases = [
            ([os.path.join(folder, "install.exe")], "install.exe does not exist"),
            ([folder], "is a folder, not a program"),
            (["--require-signature", os.path.join(folder, "gone.exe")], "gone.exe does not exist"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                checked = subprocess.run([os.path.join(ROOT, "scripts", "check_shipped"), *args],
                                         capture_output=True, text=True)
                self.assertEqual(checked.returncode, 2)
                self.assertEqual(checked.stdout, "")
                lines = checked.stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("check_shipped: "), lines[0])
                self.assertIn(expected, lines[0])


if __name__ == "__main__":
    unittest.main()
