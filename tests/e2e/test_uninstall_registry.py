"""uninstall.exe end to end: the [Keys] phase on the real registry of the Wine prefix, in the
32-bit view, with the console lines of each key compared byte for byte."""

import os
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
HEAD = ["Your about to uninstall tarnwick app!",
        "To do so press enter otherwise press Ctrl+C or just close this window",
        "Executing commsds...", "Deleting files...", "Deleting registry keys..."]
BASE = r"Software\TarnwickE2E"
CLASSES = r"Software\Classes\TarnwickE2E"
HKCU = "HKEY_CURRENT_USER\\"
HKLM = "HKEY_LOCAL_MACHINE\\"


class RegistryTest(wine.OutputTestCase):
    def setUp(self):
        super().setUp()
        self.d = self.drive("D")
        self.write_log(self.d.path("tarnwick", "other.del"), "")
        self.addCleanup(self.remove_keys)
        self.remove_keys()

    @staticmethod
    def remove_keys():
        wine.reg("delete", "HKCU\\" + BASE, "/f")
        for view in ("/reg:32", "/reg:64"):
            wine.reg("delete", "HKLM\\" + BASE, view, "/f")
            for progid in (".Document", ".Other"):
                wine.reg("delete", "HKLM\\" + CLASSES + progid, view, "/f")

    def add_keys(self, *keys, view="32"):
        """Creates keys (HKCU\\... or HKLM\\...), each with a value, in one registry import."""
        roots = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}
        text = "\ufeffWindows Registry Editor Version 5.00\r\n"
        for key in keys:
            root, path = key.split("\\", 1)
            text += f'\r\n[{roots[root]}\\{path}]\r\n"Value"="data"\r\n'
        # In wide characters, so that any name can be made.
        source = self.write(os.path.join(self.tmp, "keys.reg"), text.encode("utf-16-le"))
        self.assertEqual(wine.reg("import", wine.windows_path(source), f"/reg:{view}"), 0)

    def run_log(self, keys):
        log = self.write_log(self.d.path("tarnwick", "demo.del"), "[Keys]\n" + keys)
        result = wine.run(UNINSTALL, [self.d.win("tarnwick", "demo.del")], stdin=b"\n",
                          cwd=self.tmp)
        return result, log

    def test_key_trees_under_both_roots_are_removed_deepest_first(self):
        demo, machine, lead = BASE + r"\Demo", BASE + r"\Machine", BASE + r"\Lead"
        self.add_keys("HKCU\\" + demo + r"\A\C\G", "HKCU\\" + demo + r"\B",
                      "HKLM\\" + machine + r"\Sub1\Sub2\Sub3", "HKLM\\" + lead + r"\X",
                      "HKLM\\" + BASE + r"\Keep")
        # The same path in the 64-bit view is another key, and must stay.
        self.add_keys("HKLM\\" + machine, view="64")
        result, log = self.run_log(
            f"{demo}=hkcu\n{machine}=HKLM\n\\{lead}=hklm\n{BASE}\\Missing=Hkcu\n"
            f"{BASE}\\Bad=hkcr\n{BASE}\\Empty=\n")
        d, m = HKCU + demo, HKLM + machine
        self.assertOutput(result, [
            *HEAD,
            f"{d}...{d}\\A...{d}\\A\\C...{d}\\A\\C\\G...OK", "OK", "OK",
            f"{d}\\B...OK", "OK",
            f"{m}...{m}\\Sub1...{m}\\Sub1\\Sub2...{m}\\Sub1\\Sub2\\Sub3...OK", "OK", "OK", "OK",
            # One leading backslash is shown, and the same key is deleted as without it.
            f"{HKLM}\\{lead}...{HKLM}\\{lead}\\X...OK", "OK",
            f"{HKCU}{BASE}\\Missing...NOT FOUND",
            'WARNING! Registry key Name "hkcr" is invalid',
            'WARNING! Registry key Name "" is invalid',
            "Executing commands..."
        ], 0)
        # NOT FOUND and the warnings are no failures: the log went.
        self.assertFalse(os.path.exists(log))
        self.assertFalse(wine.key_exists("HKCU\\" + demo))
        self.assertFalse(wine.key_exists("HKLM\\" + machine))
        self.assertFalse(wine.key_exists("HKLM\\" + lead))
        self.assertTrue(wine.key_exists("HKCU\\" + BASE))
        self.assertTrue(wine.key_exists("HKLM\\" + BASE + r"\Keep"))
        self.assertTrue(wine.key_exists("HKLM\\" + machine, view="64"))

    def test_an_empty_key_path_or_a_backslash_is_refused_and_keeps_the_log(self):
        self.add_keys("HKCU\\" + BASE + r"\Canary", "HKLM\\" + BASE + r"\Canary",
                      "HKCU\\" + BASE + r"\After")
        # An entry without a name comes second: Wine's profile reader lists no names at all for a
        # section whose first name is empty.
        result, log = self.run_log(f"{BASE}\\After=hkcu\n=hkcu\n\\=hklm\n")
        self.assertOutput(result, [
            *HEAD, f"{HKCU}{BASE}\\After...OK", f"{HKCU}...REFUSED", f"{HKLM}\\...REFUSED",
            "Executing commands..."
        ], 2, prompt="Press enter to quit...")
        self.assertTrue(os.path.exists(log))
        self.assertTrue(wine.key_exists("HKCU\\" + BASE + r"\Canary"))
        self.assertTrue(wine.key_exists("HKLM\\" + BASE + r"\Canary"))
        self.assertFalse(wine.key_exists("HKCU\\" + BASE + r"\After"))

    def test_an_apps_classes_and_a_name_outside_the_code_page_are_removed(self):
        # Wine reaches the machine's classes in the 32-bit view through a link, as Windows does;
        # the app's ProgID goes and another app's beside it stays. "Ключ" has no place in the
        # code page: it is opened by its wide name and shown as the code page shows it.
        document, app = CLASSES + ".Document", BASE + r"\App"
        self.add_keys("HKLM\\" + document + r"\shell\open", "HKLM\\" + CLASSES + ".Other",
                      "HKCU\\" + app + "\\\u041a\u043b\u044e\u0447")
        result, log = self.run_log(f"{document}=hklm\n{app}=hkcu\n")
        d, a = HKLM + document, HKCU + app
        self.assertOutput(result, [
            *HEAD,
            f"{d}...{d}\\shell...{d}\\shell\\open...OK", "OK", "OK",
            f"{a}...{a}\\????...OK", "OK",
            "Executing commands..."
        ], 0)
        self.assertFalse(os.path.exists(log))
        self.assertFalse(wine.key_exists("HKLM\\" + document))
        self.assertFalse(wine.key_exists("HKCU\\" + app))
        self.assertTrue(wine.key_exists("HKLM\\" + CLASSES + ".Other"))
        self.assertTrue(wine.key_exists(r"HKLM\Software\Classes"))


if __name__ == "__main__":
    unittest.main()
