"""uninstall.exe end to end: the uninstall report page. The Edge registration points at the
recorder fixture, which shows the program and the parameter text that the launch really passes;
the page itself is never opened."""

import os
import re
import shutil
import subprocess
import unittest

import wine

UNINSTALL = wine.program("uninstall.exe")
HTTPS_COMMAND = r"HKLM\Software\Classes\https\shell\open\command"
FORM_SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*-.@_")


def form_encoded(text):
    """The expected query value for a text: form-safe bytes stay, a blank is "+", the rest
    %XX."""
    out = []
    for byte in text.encode("latin-1"):
        if byte in FORM_SAFE:
            out.append(chr(byte))
        elif byte == 0x20:
            out.append("+")
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


class ReportTest(wine.OutputTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.account = wine.system_fact("identity")
        cls.product = wine.system_fact("product")
        cls.recorder = wine.windows_path(wine.fixture("recorder.exe"))

    def setUp(self):
        super().setUp()
        self.d = self.drive("D")
        self.write_log(self.d.path("tarnwick", "other.del"), "")
        self.record = os.path.join(self.tmp, "record.txt")

    def url(self, f):
        # On 64-bit Windows (explorer.exe is a 64-bit program) the edition ends in "(64)".
        self.assertEqual(wine.system_fact("binarytype"), "6")
        return (f"https://{wine.REPORT_HOST}/uninstall.php?f={f}"
                f"&u={form_encoded(self.account)}&o={form_encoded(self.product + '(64)')}")

    def run_log(self, text, stdin=b"\n"):
        log = self.write_log(self.d.path("tarnwick", "demo.del"), text)
        if os.path.exists(self.record):
            os.remove(self.record)
        result = wine.run(UNINSTALL, [self.d.win("tarnwick", "demo.del")], stdin=stdin,
                          cwd=self.tmp, env={"RECORD_FILE": wine.windows_path(self.record)})
        return result, log

    def launch(self):
        """The one command line the report launch started; it is not waited for."""
        self.assertTrue(wine.wait_for(lambda: self.read_record().endswith(b"\n"), timeout=10),
                        "the report was not launched")
        lines = self.read_record().decode("latin-1").splitlines()
        self.assertEqual(len(lines), 1, lines)
        return lines[0]

    def read_record(self):
        if not os.path.exists(self.record):
            return b""
        with open(self.record, "rb") as record:
            return record.read()

    def test_edge_receives_the_address_in_an_app_window(self):
        d = self.d
        demo = d.path("Apps", "Demo App", "demo.exe")
        os.makedirs(os.path.dirname(demo))
        shutil.copy(wine.fixture("versioned.exe"), demo)
        self.write(d.path("plain.txt"), "no version resource")
        own_log = "D%3A%5Ctarnwick%5Cdemo.del"
        for program_entry, f in [
                (r"Program=D:\Apps\Demo App\demo.exe", "D%3A%5CApps%5CDemo+App%5Cdemo.exe2.1.0.7"),
                # Missing entry: the log path and the uninstaller's own version.
                ("Name=Demo", own_log + wine.PROGRAM_VERSION),
                # Present but empty: no program text, and the uninstaller's own version.
                ("Program=", wine.PROGRAM_VERSION),
                (r"Program=D:\plain.txt", "D%3A%5Cplain.txt"),
                (r"Program=D:\missing\gone.exe", "D%3A%5Cmissing%5Cgone.exe"),
                ("Program=C:\\odd #%&+,/;<=>?[]^{|}~`name", "C%3A%5Codd+%23%25%26%2B%2C%2F%3B%3C"
                 "%3D%3E%3F%5B%5D%5E%7B%7C%7D%7E%60name"),
        ]:
            with self.subTest(entry=program_entry):
                result, _ = self.run_log(f"[App]\n{program_entry}\n")
                self.assertEqual(result.code, 0)
                self.assertEqual(self.launch(), f'"{self.recorder}" --app="{self.url(f)}"')

    def test_a_run_with_a_failed_removal_still_opens_the_report(self):
        d = self.d
        wine.set_dos_attributes(self.write(d.path("locked.txt"), "l"), read_only=True)
        result, log = self.run_log("[Files]\n1=D:\\locked.txt\n")
        self.assertEqual(result.stdout[-len(b"Press enter to quit..."):], b"Press enter to quit...")
        self.assertEqual(result.code, 2)
        self.assertEqual(self.launch(),
                         f'"{self.recorder}" --app="{self.url("D%3A%5Ctarnwick%5Cdemo.del" + wine.PROGRAM_VERSION)}"')
        self.assertTrue(os.path.exists(log))

    def test_the_edition_comes_from_the_32_bit_view(self):
        # What the shipped 32-bit program reads on 64-bit Windows, whatever the 64-bit view says.
        key, name = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion", "ProductName"
        original = wine.WORLD.reg_value(key, name)
        self.assertEqual(original, self.product)
        self.addCleanup(wine.reg, "add", key, "/v", name, "/d", original, "/f", "/reg:32")
        wine.reg("add", key, "/v", name, "/d", "Edition of the 32-bit view", "/f", "/reg:32")
        self.assertNotEqual(wine.WORLD.reg_value(key, name, view="64"), "Edition of the 32-bit view")
        result, _ = self.run_log("[App]\nName=Demo\n")
        self.assertEqual(result.code, 0)
        self.assertTrue(self.launch().endswith(
            "&o=" + form_encoded("Edition of the 32-bit view(64)") + '"'))

    def test_an_overlong_address_is_cut_at_the_room_without_a_broken_escape(self):
        # 700 "%" make 2100 characters of f: the address passes the 2039 characters that fit
        # between --app=" and the closing quote.
        result, _ = self.run_log("[App]\nProgram=" + "%" * 700 + "\n")
        self.assertEqual(result.code, 0)
        line = self.launch()
        prefix = f'"{self.recorder}" --app="'
        self.assertTrue(line.startswith(prefix) and line.endswith('"'), line[:200])
        sent = line[len(prefix):-1]
        full = self.url("%25" * 700)
        self.assertTrue(full.startswith(sent))
        self.assertIn(len(sent), (2037, 2038, 2039))
        self.assertTrue(sent.endswith("%25"), sent[-10:])

    def test_without_edge_the_address_goes_to_the_https_handler(self):
        original = self.https_command()
        self.assertIsNotNone(original)
        # The recorder takes the https handler's place before Edge goes, and Edge comes back
        # before the handler is restored: no address ever reaches a real browser.
        self.set_https_command(f'"{self.recorder}" "%1"')
        self.addCleanup(self.set_https_command, original)
        self.addCleanup(wine.register_edge, wine.fixture("recorder.exe"))
        self.assertEqual(wine.reg("delete", wine.EDGE_KEY, "/f"), 0)
        result, _ = self.run_log("[App]\nName=Demo\n")
        self.assertEqual(result.code, 0)
        url = self.url("D%3A%5Ctarnwick%5Cdemo.del" + wine.PROGRAM_VERSION)
        self.assertEqual(self.launch(), f'"{self.recorder}" "{url}"')

    @staticmethod
    def https_command():
        listing = subprocess.run([wine.WINE64, "reg", "query", HTTPS_COMMAND, "/ve"],
                                 env=wine.wine_environment(), capture_output=True).stdout
        match = re.search(rb"REG_SZ {4}(.*?)\r?\n", listing)
        return match.group(1).decode("latin-1") if match else None

    @staticmethod
    def set_https_command(command):
        wine.reg("add", HTTPS_COMMAND, "/ve", "/d", command, "/f")


if __name__ == "__main__":
    unittest.main()
