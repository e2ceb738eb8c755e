"""The app description (app.ini) and what make-package writes from it, without Wine: the
reading, each refusal, and the exact uninstall log, keys and script for awkward names."""

import os
import struct
import subprocess
import tempfile
import unittest

from kit import app_description, app_package

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FILES = {"demo.exe", "docs/manual.txt", "100% & (1).txt"}
DEMO = """; a comment
[App]
Name=Demo App
Folder=DemoApp
Program=demo.exe
[Shortcuts]
DemoApp=demo.exe
[HKCU\\Software\\tarnwick-DemoApp]
InstallDir={app}
[HKCU\\Software\\tarnwick-DemoApp\\Settings]
Greeting=Hello
[PreExecute]
1=cmd /c echo Closing Demo App
[PostExecute]
1=cmd /c echo Demo App is gone
"""
# Each of % & ^ | < > ! ( ), a blank, a trailing backslash and a lone digit, in names, values and
# commands.
AWKWARD = """[App]
Name=A %b% & ^c | <d> !e! (f) 7
Folder=Odd %x% & ^y !z! (1) 2
Log=Odd & ^y !z! (1) 2
Program=bin\\p %1 & (2).exe
[Shortcuts]
S %PATH% & ^ !a! (b) 3=bin\\p %1 & (2).exe
[HKLM\\Software\\Odd %x% & ^y | <z> !w! (1) 2]
7=1
v %a% & ^b | <c> !d! (e) 9=d %a% & ^b | <c> !d! (e) \\
Dir={app}\\
Braces={12AB-34CD} on {drive}
[PreExecute]
1=cmd /c echo 5>nul & echo "| <q> & (s)" \\
"""
AWKWARD_FILES = {"bin/p %1 & (2).exe"}


def read(text, files=FILES):
    return app_description.read(text, files)


class ReadingTest(unittest.TestCase):
    def test_demo_reads_into_its_parts(self):
        description, faults = read(DEMO)
        self.assertEqual(faults, [])
        self.assertEqual((description.name, description.folder, description.log,
                          description.program), ("Demo App", "DemoApp", "DemoApp", "demo.exe"))
        self.assertEqual(description.shortcuts, [("DemoApp", "demo.exe")])
        self.assertEqual([(key.root, key.path, key.values) for key in description.keys],
                         [("HKCU", "Software\\tarnwick-DemoApp", [("InstallDir", "{app}")]),
                          ("HKCU", "Software\\tarnwick-DemoApp\\Settings",
                           [("Greeting", "Hello")])])
        self.assertEqual([key.path for key in description.top_keys()],
                         ["Software\\tarnwick-DemoApp"])
        self.assertEqual(description.pre_execute, [("1", "cmd /c echo Closing Demo App")])

    def test_case_blanks_and_separators(self):
        cases = [
            # (text, what is read)
            ("[app]\r\n  NAME =  My App  \r\nfolder=F\r\n", ("My App", "F")),
            ("[APP]\nName=a:b=c\nFolder=F\n", ("a:b=c", "F")),
            ("[App]\nName=N\nFolder=F\n[App]\nLog=L\n", ("N", "F")),
            # A UTF-8 byte order mark, as some editors write.
            ("\ufeff[App]\nName=N\nFolder=F\n", ("N", "F")),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                description, faults = read(text)
                self.assertEqual(faults, [])
                self.assertEqual((description.name, description.folder), expected)

    def test_value_names_keep_their_case_and_keys_merge(self):
        description, faults = read("[App]\nName=N\nFolder=F\n[Shortcuts]\nMy Tool=demo.exe\n"
                                   "[hkcu\\software\\Own]\nCamel=1\n[HKEY_CURRENT_USER\\Software\\"
                                   "OWN]\nOther=2\n")
        self.assertEqual(faults, [])
        self.assertEqual(description.shortcuts, [("My Tool", "demo.exe")])
        self.assertEqual([(key.root, key.path, key.values) for key in description.keys],
                         [("HKCU", "software\\Own", [("Camel", "1"), ("Other", "2")])])

    def test_each_fault_is_one_line(self):
        base = "[App]\nName=N\nFolder=F\n"
        cases = [
            ("[App]\nFolder=F\n", "[App] Name is missing"),
            ("[App]\nName=N\n", "[App] Folder is missing"),
            (base + "[Registry]\n1=x\n", "unknown section [Registry]"),
            (base + "Version=two\n", "[App] Version 'two' is no version such as 1.2"),
            (base + "Build=2\n", "unknown [App] entry Build"),
            ("Name=N\n" + base, "stands before any [section]"),
            (base + "just words\n", "is no [section], name=value or ; comment"),
            (base + "Name=M\n", "Name is given twice in [App]"),
            (base + "[Shortcuts]\nGone=missing.exe\n", "which the sources lack"),
            (base + "[Shortcuts]\nUp=..\\demo.exe\n", "no path relative to the app folder"),
            (base + "[Shortcuts]\nA:B=demo.exe\n", "the shortcut name 'A:B' holds :"),
            (base + "[Shortcuts]\nCON=demo.exe\n", "is a device name"),
            (base + "[Shortcuts]\nx=demo.exe\nX=demo.exe\n", "X is given twice in [Shortcuts]"),
            ("[App]\nName=N\nFolder=tarnwick\n", "the install root's name"),
            ("[App]\nName=N\nFolder=A\\B\n", "it must be one folder name"),
            ("[App]\nName=N\nFolder=Dot.\n", "ends in a dot or blank"),
            ("[App]\nName=N\nFolder=a=b\n", "holds =, which the log cannot carry"),
            ("[App]\nName=N\nFolder=100%\n", "Log 100% holds %"),
            (base + "Log=50%\n", "Log 50% holds %"),
            (base + "Program=none.exe\n", "Program none.exe is not among the sources' files"),
            (base + "Program=C:\\x.exe\n", "is no path relative to the app folder"),
            (base + "[HKCU\\Software\\Own\\Sub]\nv=1\n", "is the topmost the app declares"),
            (base + "[HKCU\\Software\\Microsoft]\nv=1\n", "is shared with other programs"),
            (base + "[HKLM\\System\\Own]\nv=1\n", "is not below Software\\<a key of the app's"),
            (base + "[HKCR\\Software\\Own]\nv=1\n", "unknown section [HKCR\\Software\\Own]"),
            (base + "[HKCU\\Software\\\\Own]\nv=1\n", "has an empty level"),
            (base + "[HKCU\\Software\\Own]\nv=1\nV=2\n", "V is given twice in [HKCU\\Software"),
            ("[App]\nName=Caf\xe9\nFolder=F\n", "line 2: Name holds '\xe9' (U+00E9); names and"),
            # Names and values outside commands and registry data keep cmd's rules.
            ("[App]\nName=Say \"hi\"\nFolder=F\n", "holds a double quote"),
            (base + "[HKCU\\Software\\Own]\nSay \"hi\"=1\n", "the name 'Say \"hi\"' holds a"),
            ("[App]\nName=Tab\there\nFolder=F\n", "holds '\\t' (U+0009)"),
            (base + "[PreExecute]\n1=\n", "the command 1 is empty"),
            # Names that would forge a section or a comment of the uninstall log, or end its line.
            (base + "[PreExecute]\n[Keys]y=cmd /c rd /s /q D:\\Other\n",
             "line 5: the name '[Keys]y' starts with [, which the uninstall log would read as a "
             "section"),
            (base + "[HKCU\\Software\\Own]\n[x=1\n", "the name '[x' starts with ["),
            (base + "[Shortcuts]\nA\rB=demo.exe\n", "the name 'A\\rB' holds a line end"),
            # {app} bringing the folder's name into a command where cmd would split or act on it.
            ("[App]\nName=N\nFolder=Demo App\n[PreExecute]\n1=cmd /d /c {app}\\stop.bat\n",
             "line 5: {app} in the command 1 brings the blank of the folder's name outside quotes "
             "into it, which splits the command there; quote the path (\"{app}\\...\") or "
             "rename the folder"),
            # The system's INI reader drops quotes around a whole value.
            ("[App]\nName=N\nFolder=Demo App\n[PostExecute]\n1=\"{app}\\stop.exe\"\n",
             "{app} in the command 1 brings the blank"),
            ("[App]\nName=N\nFolder=Demo App\n[PostExecute]\n1=x \"{app}\\a\" {app}\\b\n",
             "{app} in the command 1 brings the blank"),
            ("[App]\nName=N\nFolder=AT&T\n[PreExecute]\n1=cmd /d /c \"{app}\\stop.bat\"\n",
             "line 5: {app} in the command 1 brings & of the folder's name into it, which cmd "
             "reads as syntax even in quotes; rename the folder"),
            ("[App]\nName=N\nFolder=R^D %x%\nLog=L\n[PreExecute]\n1=cmd /c \"{app}\\a.bat\"\n",
             "brings % ^ of the folder's name"),
            (base + "[PreExecute]\n1=" + "x" * 2048 + "\n", "longer than 2047 characters"),
            # Forms the uninstaller refuses whatever the files are.
            (base + "[PreExecute]\n1=cmd /d /c stopper\n",
             "line 5: the command 1: stopper is not in the system folders; name it by its full "
             "path"),
            (base + "[PreExecute]\n1=cmd /d /c echo 100%\n", "cmd's % is not judged"),
            (base + "[PreExecute]\n1=cmd /d /c if exist {app}\\x del {app}\\x\n",
             "cmd's if is not judged"),
            (base + "[PostExecute]\n1=rundll32 {drive}x.dll,Entry\n",
             "the command 1: C:x.dll is relative to a drive's current folder"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                _, faults = read(text)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])

    def test_commands_may_quote_the_app_folder(self):
        description, faults = read("[App]\nName=N\nFolder=Demo (App) 2\nVersion=1.2.3.4\n"
                                   "[PreExecute]\n1=cmd /d /c \"{app}\\stop.bat\" /q\n"
                                   "2=\"{app}\\bin\\tool.exe\" /x={drive}\\y\n"
                                   "[PostExecute]\n1=cmd /d /c echo {drive} & echo \"\"\n")
        self.assertEqual(faults, [])
        self.assertEqual(description.version, "1.2.3.4")
        self.assertEqual(description.pre_execute[0], ("1", 'cmd /d /c "{app}\\stop.bat" /q'))
        # A folder without blank or syntax needs no quotes.
        self.assertEqual(read("[App]\nName=N\nFolder=F(1)\n[PreExecute]\n"
                              "1=cmd /c {app}\\stop.bat\n")[1], [])
        # The README's forms of a command.
        self.assertEqual(read("[App]\nName=N\nFolder=F\n[PreExecute]\n"
                              "1=\"{app}\\stop.exe\" /quiet\n2=taskkill /f /im demo.exe\n"
                              "3=cmd /d /c \"{app}\\stop.bat\"\n"
                              "4=rundll32 \"{app}\\x.dll\",Entry\n"
                              "5=regsvr32 /s /u \"{app}\\x.dll\"\n"
                              "6=cmd /d /c start \"\" /wait \"{app}\\x.exe\" >nul 2>&1\n")[1],
                         [])

    def test_several_faults_are_all_listed(self):
        _, faults = read("[App]\n[Nonsense]\n[Shortcuts]\nX=gone.exe\n")
        self.assertEqual(len(faults), 4, faults)


GUID = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"


class RealAppTest(unittest.TestCase):
    """What a real app needs beyond files, shortcuts and a key: its version, keys below the
    maker's key and below Software\\Classes, and the places it makes while it runs."""

    BASE = "[App]\nName=N\nFolder=F\n"

    def test_entries_and_sections_accepted(self):
        cases = [
            "Version=2.1\n",
            "Version=10.0.19045.1\n",
            "[HKCU\\Software\\tarnwick\\Notes]\nDir={app}\n",
            "[HKLM\\Software\\tarnwick\\Notes]\n[HKLM\\Software\\tarnwick\\Notes\\Settings]\nv=1\n",
            "[HKCU\\Software\\Classes\\.demo]\n@=DemoApp.Document\n",
            "[HKCU\\Software\\Classes\\DemoApp.Document]\n@=Demo document\n"
            "[HKCU\\Software\\Classes\\DemoApp.Document\\shell\\open\\command]\n"
            "@={app}\\demo.exe %1\n",
            f"[HKLM\\Software\\Classes\\CLSID\\{GUID}]\n[HKLM\\Software\\Classes\\CLSID\\{GUID}\\"
            "InprocServer32]\n@={app}\\demo.dll\n",
            f"[HKCU\\software\\classes\\appid\\{GUID.lower()}]\nv=1\n",
            f"[HKCU\\Software\\Classes\\Interface\\{GUID}]\nv=1\n",
            f"[HKCU\\Software\\Classes\\TypeLib\\{GUID}]\nv=1\n",
            "[HKCU\\Software\\Classes\\demoapp]\n@=URL:Demo\nURL Protocol=\n",
            "[Folders]\nCache={app}\\cache\n",
            "[Files]\nLog={app}\\logs\\run.log\n",
            "[EmptyFolders]\n{app}\\cache\\tmp={app}\\cache\n",
        ]
        for text in cases:
            with self.subTest(text=text):
                self.assertEqual(read(self.BASE + text)[1], [])

    def test_entries_and_sections_refused(self):
        base = self.BASE
        cases = [
            (base + "Version=2.1 beta\n", "[App] Version '2.1 beta' is no version such as 1.2"),
            (base + "Version=1.2.3.4.5\n", "is no version such as 1.2"),
            # The maker's key is shared by its apps; its Uninstaller key is the uninstaller's.
            (base + "[HKCU\\Software\\tarnwick]\nv=1\n",
             "the key [HKCU\\Software\\tarnwick] is the maker's, shared by its apps; declare the "
             "app's own below it, [HKCU\\Software\\tarnwick\\<Product>]"),
            (base + "[HKLM\\Software\\TARNWICK\\uninstaller]\nv=1\n",
             "holds the uninstaller's setting; choose another product name"),
            (base + "[HKCU\\Software\\tarnwick\\Uninstaller\\Notes]\nv=1\n",
             "holds the uninstaller's setting"),
            (base + "[HKCU\\Software\\tarnwick\\Notes\\Settings]\nv=1\n",
             "is the topmost the app declares, so it would be removed whole; declare "
             "[HKCU\\Software\\tarnwick\\Notes] above it"),
            # Below Software\\Classes: the shapes of the app's own names.
            (base + "[HKCU\\Software\\Classes]\nv=1\n",
             "the key [HKCU\\Software\\Classes] holds every program's file types and classes"),
            (base + "[HKCU\\Software\\Classes\\CLSID]\nv=1\n",
             "holds every program's COM classes and would be removed whole; declare the app's own "
             "{GUID} below it, [HKCU\\Software\\Classes\\CLSID\\{GUID}]"),
            (base + "[HKCU\\Software\\Classes\\*]\nv=1\n",
             "holds what the shell offers for every file type and would be removed whole"),
            (base + "[HKCU\\Software\\Classes\\Local Settings]\nv=1\n",
             "holds the shell's own settings"),
            (base + "[HKLM\\Software\\Classes\\Wow6432Node]\nv=1\n",
             "is the 32-bit view of the same classes"),
            (base + "[HKCU\\Software\\Classes\\CLSID\\DemoApp]\nv=1\n",
             "names DemoApp below CLSID, which is no {GUID}"),
            (base + "[HKCU\\Software\\Classes\\TypeLib\\{0F1E2D3C}]\nv=1\n", "which is no {GUID}"),
            (base + f"[HKCU\\Software\\Classes\\CLSID\\{GUID}\\InprocServer32]\nv=1\n",
             f"declare [HKCU\\Software\\Classes\\CLSID\\{GUID}] above it"),
            (base + "[HKCU\\Software\\Classes\\.demo\\ShellNew]\nv=1\n",
             "declare [HKCU\\Software\\Classes\\.demo] above it"),
            (base + "[HKCU\\Software\\Classes\\demoapp]\n@=URL:Demo\n",
             "the key [HKCU\\Software\\Classes\\demoapp] is none of the app's own classes, which "
             "are an extension (.demo), a ProgID with a dot (DemoApp.Document), CLSID, AppID, "
             "Interface or TypeLib followed by one {GUID}, or a protocol without a dot whose key "
             "declares the value URL Protocol"),
            (base + "[HKCU\\Software\\Classes\\demoapp\\shell]\nURL Protocol=\n",
             "declare [HKCU\\Software\\Classes\\demoapp] above it"),
            # What the app makes while it runs lies inside its folder.
            (base + "[Folders]\nCache={drive}\\cache\n",
             "line 5: [Folders] Cache: the folder {drive}\\cache lies at the top of a drive, which "
             "belongs to whoever makes it first"),
            (base + "[Folders]\nCache=C:\\DemoCache\\\n", "lies at the top of a drive"),
            (base + "[Folders]\nData=%APPDATA%\\Demo\n",
             "lies in a user's profile: data that an app makes per user is the user's, and stays"),
            (base + "[Files]\nLog=C:\\Users\\Public\\demo.log\n", "lies in a user's profile"),
            (base + "[Files]\nLog=C:\\Windows\\Temp\\demo.log\n",
             "the file C:\\Windows\\Temp\\demo.log lies outside the app folder"),
            (base + "[Folders]\nAll={app}\n", "is the app folder itself, which the log already"),
            (base + "[Folders]\nUp={app}\\..\\Other\n", "is no path inside the app folder"),
            (base + "[Folders]\nOdd={app}\\a*b\n", "is no path inside the app folder"),
            (base + "[Folders]\nRel=cache\n", "lies outside the app folder"),
            (base + "[Files]\nLog=\n", "the file  is empty"),
            (base + "[EmptyFolders]\nC:\\x={app}\\cache\n", "the path C:\\x lies at the top"),
            (base + "[EmptyFolders]\n{app}\\cache\\tmp={drive}\\cache\n",
             "the folder {drive}\\cache lies at the top of a drive"),
            (base + "[EmptyFolders]\n{app}\\cache={app}\\cache\n",
             "the path is the folder itself, whose own . and .. always match"),
            (base + "[Folders]\nCache={app}\\a\ncache={app}\\b\n",
             "cache is given twice in [Folders]"),
            # A name that the log's own entries of that section use would merge with them.
            (base + "[Folders]\napp={app}\\cache\n",
             "line 5: [Folders] app is a name that make-package gives an entry of its own in that "
             "section of the log; choose another name"),
            (base + "[EmptyFolders]\n{app}\\~Removed={app}\\cache\n",
             "[EmptyFolders] {app}\\~Removed is a"),
            (base + "[Files]\nC:\\Users\\Public\\Desktop\\Demo.url={app}\\x\n[Shortcuts]\n"
             "demo=demo.exe\n", "is a name that make-package gives"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                faults = read(text)[1]
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])
        # Each container that every program shares is refused with its reason.
        for container, reason in app_description.SHARED_CLASSES.items():
            with self.subTest(container=container):
                faults = read(base + f"[HKLM\\Software\\Classes\\{container}]\nv=1\n")[1]
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(f"the key [HKLM\\Software\\Classes\\{container}] {reason} and "
                              "would be removed whole; declare the app's own", faults[0])

    def test_characters_outside_ascii_are_named_with_their_code_points(self):
        cases = [
            ("[App]\nName=D\xe9mineur \xc9l\xe9gant\nFolder=F\n",
             "line 2: Name holds '\xe9' (U+00E9); names and values must be printable ASCII, since "
             "the uninstall log is read in the machine's own code page: use an ASCII spelling"),
            ("[App]\nName=N\nFolder=F\n[HKCU\\Software\\\u041f\u0440\u043e]\nv=1\n",
             "line 4: the key [HKCU\\Software\\\u041f\u0440\u043e] holds '\u041f' (U+041F); names"),
            ("[App]\nName=N\nFolder=F\n[Shortcuts]\nNot\u00a0es=demo.exe\n",
             "line 5: the name 'Not\\xa0es' holds '\\xa0' (U+00A0); names and values"),
            ("[App]\nName=N\nFolder=F\n[Folders]\nC={app}\\caf\xe9\n",
             "line 5: C holds '\xe9' (U+00E9)"),
            ("[App]\nName=N\nFolder=F\n[PreExecute]\n1=cmd /c echo \U0001F600\n",
             "line 5: 1 holds '\U0001F600' (U+1F600)"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                faults = read(text)[1]
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults[0])

    def test_app_ini_is_read_as_utf8(self):
        text = "[App]\r\nName=Notes\r\nFolder=F\r\n"
        for data in (text.encode(), b"\xef\xbb\xbf" + text.encode()):
            with self.subTest(data=data[:4]):
                self.assertEqual(app_description.decoded(data), (text, None))
        self.assertEqual(app_description.decoded("\ufeff[App]\nName=D\xe9mineur\n".encode()),
                         ("[App]\nName=D\xe9mineur\n", None))
        # Bytes of another code page are no UTF-8: said once, before anything is read.
        self.assertEqual(app_description.decoded(b"[App]\r\nName=D\xe9mineur\r\n"),
                         (None, "line 2: byte 0xE9 is no UTF-8; save app.ini as UTF-8"))

    def test_log_holds_each_section_once_with_the_descriptions_entries(self):
        description, faults = read(DEMO.replace("Program=demo.exe", "Version=2.1\nProgram=demo.exe")
                                   + "[Files]\nLog={app}\\logs\\run.log\n"
                                   "[Folders]\nCache={app}\\cache\n"
                                   "[EmptyFolders]\n{app}\\cache\\tmp={app}\\cache\n")
        self.assertEqual(faults, [])
        log = app_package.Prepared(description, "E").log().decode("ascii")
        self.assertEqual(log.split("\r\n"), [
            "[App]", "Name=Demo App", "Version=2.1", "Program=E:\\DemoApp\\demo.exe",
            "[PreExecute]", "1=cmd /c echo Closing Demo App",
            "[Folders]", "Cache=E:\\DemoApp\\cache", "App=E:\\DemoApp",
            "[EmptyFolders]", "E:\\DemoApp\\cache\\tmp=E:\\DemoApp\\cache",
            "E:\\DemoApp\\~removed=E:\\DemoApp",
            "[Keys]", "Software\\tarnwick-DemoApp=hkcu",
            "[PostExecute]", "1=cmd /c echo Demo App is gone",
            "[Shortcuts]", "1=DemoApp.url",
            # Last, where setup.bat appends the shortcuts.
            "[Files]", "Log=E:\\DemoApp\\logs\\run.log", ""])
        # Without shortcuts, [Files] still stands last.
        description, _ = read(self.BASE + "[Files]\nLog={app}\\run.log\n")
        lines = app_package.Prepared(description, "D").log().decode("ascii").split("\r\n")
        self.assertEqual(lines[-3:], ["[Files]", "Log=D:\\F\\run.log", ""])

    def test_keys_below_the_makers_key_and_classes_are_removed_by_their_top(self):
        description, faults = read(self.BASE + "[HKCU\\Software\\tarnwick\\Notes]\n"
                                   "[HKCU\\Software\\tarnwick\\Notes\\Settings]\nv=1\n"
                                   "[HKCU\\Software\\Classes\\.demo]\n@=Notes.Document\n"
                                   "[HKCU\\Software\\Classes\\Notes.Document\\shell\\open]\n"
                                   "[HKCU\\Software\\Classes\\Notes.Document]\n@=Note\n")
        self.assertEqual(faults, [])
        log = app_package.Prepared(description, "D").log().decode("ascii")
        self.assertIn("[Keys]\r\nSoftware\\tarnwick\\Notes=hkcu\r\nSoftware\\Classes\\.demo=hkcu"
                      "\r\nSoftware\\Classes\\Notes.Document=hkcu\r\n", log)


class RegistryValuesTest(unittest.TestCase):
    """Values as the app reads them: quoted and typed data reach keys.reg exactly, and a value
    that cannot be written so is refused with its line."""

    BASE = "[App]\nName=N\nFolder=F\n[HKCU\\Software\\Own]\n"

    def reg_lines(self, text):
        description, faults = read(self.BASE + text)
        self.assertEqual(faults, [])
        return app_package.Prepared(description, "D").keys().decode("utf-16").split("\r\n")[3:-2]

    def test_each_value_is_written_exactly(self):
        cases = [
            # A file type's command: the program and %1 in quotes, byte for byte.
            ('@="{app}\\x.exe" "%1"', ['@="\\"D:\\\\F\\\\x.exe\\" \\"%1\\""']),
            ('Say=a "b" \\', ['"Say"="a \\"b\\" \\\\"']),
            ("Empty=", ['"Empty"=""']),
            ("WordWrap=dword:00000001", ['"WordWrap"=dword:00000001']),
            ("Big=DWORD:FFFFFFFF", ['"Big"=dword:ffffffff']),
            ("Path=expand:%A%\\", ['"Path"=hex(2):25,00,41,00,25,00,5c,00,00,00']),
            ('List=multi:"a", "b\\\\c","\\"q\\""',
             ['"List"=hex(7):61,00,00,00,62,00,5c,00,63,00,00,00,22,00,71,00,22,00,00,00,00,00']),
            ("None=multi:", ['"None"=hex(7):00,00']),
            ('Dirs=multi:"{app}"', ['"Dirs"=hex(7):44,00,3a,00,5c,00,46,00,00,00,00,00']),
            # A string that begins with a type's prefix.
            ("Text=sz:dword:1", ['"Text"="dword:1"']),
            ("Expand=expand:", ['"Expand"=hex(2):00,00']),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(self.reg_lines(text), expected)

    def test_values_that_cannot_be_written_exactly_are_refused_with_their_line(self):
        cases = [
            ("v=dword:1", "line 5: the value v dword:1 is no DWORD: write eight hex digits, as "
             ".reg files do (dword:0000000a for 10)"),
            ("v=dword:0000000g", "is no DWORD"),
            ("v=dword:100000000", "is no DWORD"),
            ("v=multi:a", 'line 5: the value v multi: takes items in double quotes separated by '
             'commas, such as multi:"first","second"'),
            ('v=multi:"a",', "multi: takes items in double quotes"),
            ('v=multi:"a" "b"', "multi: takes items in double quotes"),
            ('v=multi:"a",""', "line 5: the value v an item of multi: is empty, which would end "
             "the list there; leave it out"),
            ('v=multi:"C:\\x"', "holds a backslash before another character than"),
            ("v=hex(2):25,00,00,00", "line 5: the value v is written as a .reg file writes data, "
             "which app.ini would take for a string; declare the type"),
            ("v=hex:01", "is written as a .reg file writes data"),
            ("v=caf\xe9", "line 5: v holds '\xe9' (U+00E9)"),
            ("v=expand:{App}\\x", "line 5: v writes {App}, which is taken as it stands: the token "
             "is {app}, in lower case"),
        ]
        for text, expected in cases:
            with self.subTest(text):
                faults = read(self.BASE + text + "\n")[1]
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])
                self.assertTrue(faults[0].startswith("line 5: "), faults[0])

    def test_keys_reg_is_utf16_as_the_systems_own_export(self):
        keys = app_package.Prepared(read(self.BASE + "v=expand:x")[0], "D").keys()
        self.assertEqual(keys[:2], b"\xff\xfe")
        self.assertTrue(keys.endswith("\r\n".encode("utf-16-le")))
        self.assertIn('"v"=hex(2):78,00,00,00\r\n'.encode("utf-16-le"), keys)

    def test_one_key_under_both_roots(self):
        description, faults = read("[App]\nName=N\nFolder=F\n"
                                   "[HKCU\\Software\\tarnwick\\Notes]\nWordWrap=dword:00000001\n"
                                   "[HKLM\\Software\\tarnwick\\notes]\nDir={app}\n"
                                   "[HKLM\\Software\\tarnwick\\Other]\n")
        self.assertEqual(faults, [])
        prepared = app_package.Prepared(description, "D")
        # HKLM's entry is the same path with a trailing backslash: a name of its own in the log.
        self.assertIn("[Keys]\r\nSoftware\\tarnwick\\Notes=hkcu\r\n"
                      "Software\\tarnwick\\notes\\=hklm\r\nSoftware\\tarnwick\\Other=hklm\r\n",
                      prepared.log().decode("ascii"))
        self.assertEqual(prepared.keys().decode("utf-16").split("\r\n"), [
            "Windows Registry Editor Version 5.00", "",
            "[HKEY_CURRENT_USER\\Software\\tarnwick\\Notes]", '"WordWrap"=dword:00000001', "",
            "[HKEY_LOCAL_MACHINE\\Software\\tarnwick\\notes]", '"Dir"="D:\\\\F"', "",
            "[HKEY_LOCAL_MACHINE\\Software\\tarnwick\\Other]", "", ""])


class FaultLinesTest(unittest.TestCase):
    """Every fault names its line; a shared key is called shared, a token's letter case is
    named as such."""

    def test_each_fault_names_its_line(self):
        cases = [
            ("[App]\nFolder=F\n", "line 1: [App] Name is missing; it is required"),
            ("[App]\nName=N\nFolder=A\\B\n", "line 3: [App] Folder 'A\\\\B' holds \\"),
            ("[App]\nName=N\nFolder=tarnwick\n", "line 3: [App] Folder tarnwick is the install"),
            ("[App]\nName=N\nFolder=F\nLog=50%\n", "line 4: [App] Log 50% holds %"),
            ("[App]\nFolder=1%\nName=N\n", "line 2: [App] Log 1% holds %"),
            ("[App]\nName=N\nVersion=x\nFolder=F\n", "line 3: [App] Version 'x' is no version"),
            ("[App]\nName=N\nFolder=F\nProgram=none.exe\n", "line 4: [App] Program none.exe"),
            ("[App]\nName=N\nFolder=F\n\n[HKCU\\Software\\Own\\Sub]\nv=1\n",
             "line 5: the key [HKCU\\Software\\Own\\Sub] is the topmost the app declares"),
            ("[App]\nName=N\nFolder=F\n[HKCU\\Software\\Classes\\CLSID]\n",
             "line 4: the key [HKCU\\Software\\Classes\\CLSID] holds every program's COM"),
            ("[App]\nName=N\nFolder=F\n[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"
             "\nApp={app}\\x.exe\n",
             "line 4: the key [HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run] lies in "
             "Software\\Microsoft, a shared key that other programs keep theirs in, and would be "
             "removed whole; an app declares keys of its own only, such as "
             "[HKLM\\Software\\tarnwick\\<Product>]"),
            ("[App]\nName=N\nFolder=F\n[Folders]\nCache={App}\\cache\n",
             "line 5: Cache writes {App}, which is taken as it stands: the token is {app}, in "
             "lower case"),
            ("[App]\nName=N\nFolder=F\n[PreExecute]\n1=del {Drive}\\x\n",
             "line 5: 1 writes {Drive}"),
        ]
        for text, expected in cases:
            with self.subTest(expected):
                faults = read(text)[1]
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults[0])

    def test_a_missing_version_is_a_note(self):
        cases = [
            ("Version=2.0\nProgram=demo.exe\n", None),
            ("Program=demo.exe\n", "[App] has no Version, so the app's entry takes its "
             "DisplayVersion from Program's file version (demo.exe); set Version=1.0 to choose it"),
            ("", "[App] has no Version and no Program, so the app's entry in the list of "
             "installed apps shows no version; set Version=1.0 to show one"),
        ]
        for text, note in cases:
            with self.subTest(text):
                description, faults = read("[App]\nName=N\nFolder=F\n" + text)
                self.assertEqual(faults, [])
                self.assertEqual(app_description.version_note(description), note)


class PreparedFilesTest(unittest.TestCase):
    def prepared(self, text=AWKWARD, files=AWKWARD_FILES, letter="D"):
        description, faults = read(text, files)
        self.assertEqual(faults, [])
        return description, app_package.Prepared(description, letter,
                                                 app_package.installed_paths(files))

    def test_demo_log_names_everything_the_script_makes(self):
        _, prepared = self.prepared(DEMO, FILES, "C")
        self.assertEqual(prepared.log().decode("ascii").split("\r\n"), [
            "[App]", "Name=Demo App", "Program=C:\\DemoApp\\demo.exe",
            "[PreExecute]", "1=cmd /c echo Closing Demo App",
            "[Folders]", "App=C:\\DemoApp",
            "[EmptyFolders]", "C:\\DemoApp\\~removed=C:\\DemoApp",
            "[Keys]", "Software\\tarnwick-DemoApp=hkcu",
            "[PostExecute]", "1=cmd /c echo Demo App is gone",
            "[Installed]", "1=C:\\DemoApp\\100% & (1).txt", "2=C:\\DemoApp\\demo.exe",
            "3=C:\\DemoApp\\docs\\manual.txt", "4=C:\\DemoApp\\docs\\",
            "[Shortcuts]", "1=DemoApp.url",
            "[Files]", ""])

    def test_awkward_characters_reach_the_log_and_keys_exactly(self):
        _, prepared = self.prepared()
        app = "D:\\Odd %x% & ^y !z! (1) 2"
        self.assertEqual(prepared.log().decode("ascii").split("\r\n"), [
            "[App]", "Name=A %b% & ^c | <d> !e! (f) 7", f"Program={app}\\bin\\p %1 & (2).exe",
            "[PreExecute]", "1=cmd /c echo 5>nul & echo \"| <q> & (s)\" \\",
            "[Folders]", f"App={app}",
            "[EmptyFolders]", f"{app}\\~removed={app}",
            "[Keys]", "Software\\Odd %x% & ^y | <z> !w! (1) 2=hklm",
            "[Installed]", f"1={app}\\bin\\p %1 & (2).exe", f"2={app}\\bin\\",
            "[Shortcuts]", "1=S %PATH% & ^ !a! (b) 3.url",
            "[Files]", ""])
        self.assertEqual(prepared.keys().decode("utf-16").split("\r\n"), [
            "Windows Registry Editor Version 5.00", "",
            "[HKEY_LOCAL_MACHINE\\Software\\Odd %x% & ^y | <z> !w! (1) 2]",
            '"7"="1"',
            '"v %a% & ^b | <c> !d! (e) 9"="d %a% & ^b | <c> !d! (e) \\\\"',
            '"Dir"="D:\\\\Odd %x% & ^y !z! (1) 2\\\\"',
            '"Braces"="{12AB-34CD} on D:"', "", ""])
        self.assertEqual(prepared.shortcut("bin\\p %1 & (2).exe"),
                         b"[InternetShortcut]\r\nURL=file:///D:\\Odd %25x%25 & ^y !z! (1) 2\\bin"
                         b"\\p %251 & (2).exe\r\n")

    def test_installed_lists_files_then_folders_that_the_copy_makes(self):
        cases = [
            ("files only at the top", {"a.exe", "b.dll"}, set(), ["a.exe", "b.dll"]),
            ("every folder on the way, once", {"a/b/c.txt", "a/d.txt"}, set(),
             ["a/b/c.txt", "a/d.txt", "a/", "a/b/"]),
            ("an empty folder, which xcopy /e copies too", {"a.exe"}, {"cache", "x/y"},
             ["a.exe", "cache/", "x/", "x/y/"]),
            # Read in the machine's code page, such a name could name another file: it and the
            # folders that hold it are kept by an upgrade.
            ("a name the log cannot carry", {"a/é.txt", "a/b.txt", "c/d.txt"}, set(),
             ["a/b.txt", "c/d.txt", "c/"]),
            ("nothing", set(), set(), []),
        ]
        for name, files, folders, expected in cases:
            with self.subTest(name):
                self.assertEqual(app_package.installed_paths(files, folders), expected)

    def test_upgrade_sections_stand_before_the_files_that_setup_appends_to(self):
        # Without shortcuts, [Files] is not written, and the log ends with [Installed].
        _, prepared = self.prepared("[App]\nName=N\nFolder=F\n", {"x/y.txt"})
        self.assertEqual(prepared.log().decode("ascii").split("\r\n")[-4:],
                         ["[Installed]", "1=D:\\F\\x\\y.txt", "2=D:\\F\\x\\", ""])
        # Without files or shortcuts, neither section is there.
        _, prepared = self.prepared("[App]\nName=N\nFolder=F\n", set())
        log = prepared.log().decode("ascii")
        self.assertNotIn("[Installed]", log)
        self.assertNotIn("[Shortcuts]", log)

    def test_script_names_no_file_and_sets_the_folder_in_quotes(self):
        description, _ = self.prepared()
        script = app_package.setup_script(description, True).decode("ascii")
        self.assertIn('if not exist "%DRIVE%\\Odd %%x%% & ^y !z! (1) 2" goto failed\r\n', script)
        self.assertIn('"%DRIVE%\\Odd %%x%% & ^y !z! (1) 2" /e /i', script)
        self.assertIn('set "LOG=%ROOT%\\Odd & ^y !z! (1) 2.del"\r\n', script)
        # Step lines name them written out, each character escaped for echo.
        self.assertIn("echo Writing the uninstall log %ROOT%\\Odd ^& ^^y !z! (1) 2.del\r\n",
                      script)
        # The log's name passes the same escaping as the folder's.
        description.app["Log"] = "L %TEMP%"
        script = app_package.setup_script(description, True).decode("ascii")
        self.assertIn('set "LOG=%ROOT%\\L %%TEMP%%.del"\r\n', script)
        self.assertNotIn("p %1", script)
        self.assertNotIn("PATH", script)
        self.assertIn("setlocal DisableDelayedExpansion\r\n", script)
        self.assertTrue(script.startswith("@echo off\r\n"))

    def test_script_writes_the_log_before_it_makes_anything(self):
        description, _ = self.prepared(DEMO, FILES)
        lines = app_package.setup_script(description, True).decode("ascii").split("\r\n")
        steps = [line for line in lines if line.startswith("echo ")]
        self.assertEqual(steps, [
            "echo Writing the uninstall log %ROOT%\\DemoApp.del", "echo Copying the app's files",
            "echo Making the shortcuts", "echo Writing the registry keys", "echo Installed.",
            "echo Setup stopped: %STEP% failed."])
        # Without the folder that install.exe prepared, nothing is written.
        self.assertLess(lines.index('if not exist "%DRIVE%\\DemoApp" goto failed'),
                        lines.index('copy /y "%PREPARED%\\log.del" "%LOG%" >nul'))
        first_made = min(lines.index(line) for line in lines if line.startswith('"%SystemRoot%'))
        self.assertLess(lines.index('copy /y "%PREPARED%\\log.del" "%LOG%" >nul'), first_made)
        # Every command that can fail is followed by the check that stops the script.
        for number, line in enumerate(lines):
            if line.startswith(("copy ", '"%SystemRoot%', "if not exist ")):
                if "goto" not in line:
                    self.assertEqual(lines[number + 1], "if errorlevel 1 goto failed", line)
        self.assertEqual(lines[-3:], ["echo Setup stopped: %STEP% failed.", "exit /b 1", ""])

    def test_script_makes_no_folder_and_starts_only_the_systems_programs(self):
        description, _ = self.prepared(DEMO, FILES)
        lines = app_package.setup_script(description, True).decode("ascii").split("\r\n")
        for absent in ("mkdir", "md ", "icacls", "cmd"):
            self.assertFalse([line for line in lines if absent in line.lower()], absent)
        started = [line.split(" ", 1)[0] for line in lines if line.startswith('"')]
        self.assertEqual(started, ['"%SystemRoot%\\System32\\xcopy.exe"',
                                   '"%SystemRoot%\\System32\\reg.exe"'])
        # Every other line begins with one of cmd's own commands.
        builtins = ("@echo", "rem ", "setlocal ", "set ", "if ", "echo", "copy ", "for ", "exit ",
                    ":failed", "goto ")
        self.assertEqual([line for line in lines if line and not line.startswith('"')
                          and not line.startswith(builtins)], [])

    def test_identity_names_the_app_its_folder_the_log_and_the_version(self):
        description, _ = self.prepared(DEMO.replace("Folder=DemoApp", "Folder=DemoApp\n"
                                                    "Log=Demo-1\nVersion=2.5"), FILES)
        self.assertEqual(app_package.identity(description),
                         b"[Package]\r\nName=Demo App\r\nFolder=DemoApp\r\nLog=Demo-1\r\n"
                         b"Version=2.5\r\n")

    def test_optional_steps_follow_the_description(self):
        description, _ = self.prepared("[App]\nName=N\nFolder=F\n", set())
        script = app_package.setup_script(description, False).decode("ascii")
        for absent in ("xcopy", "reg import", "links", "Making the shortcuts"):
            self.assertNotIn(absent, script)
        self.assertIn('reg.exe" import "%PREPARED%\\keys.reg" %VIEW% >nul',
                      app_package.setup_script(read(DEMO)[0], True).decode("ascii"))


def console_program_header():
    """The header of a 32-bit Windows console program (PE32, x86): all that make-package reads
    of the programs it ships."""
    head = bytearray(0x200)
    head[:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", head, 0x84, 0x14C)  # machine: x86
    struct.pack_into("<H", head, 0x98, 0x10B)  # optional header: PE32
    struct.pack_into("<H", head, 0x98 + 68, 3)  # subsystem: console
    return bytes(head)


class MakePackageTest(unittest.TestCase):
    """scripts/make-package with a description: its refusals and the package it makes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.programs = os.path.join(self.tmp, "programs")
        os.mkdir(self.programs)
        for name in ("install.exe", "uninstall.exe"):
            with open(os.path.join(self.programs, name), "wb") as program:
                program.write(console_program_header())

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.tmp], check=True)

    def source(self, name, files):
        folder = os.path.join(self.tmp, name)
        for path, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as written:
                written.write(content)
        return folder

    def make(self, *sources):
        out = os.path.join(self.tmp, "out")
        made = subprocess.run([os.path.join(ROOT, "scripts", "make-package"), "--programs",
                               self.programs, "--out", out, *sources], capture_output=True,
                              text=True)
        return made, out

    def test_described_package_holds_the_script_and_the_prepared_files(self):
        source = self.source("app", {"app.ini": DEMO, "demo.exe": "x", "docs/manual.txt": "m"})
        os.mkdir(os.path.join(source, "cache"))
        made, out = self.make(source)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "app.ini")))
        self.assertFalse(os.path.exists(os.path.join(out, "files", "app.ini")))
        self.assertTrue(os.path.isfile(os.path.join(out, "files", "docs", "manual.txt")))
        self.assertTrue(os.path.isfile(os.path.join(out, "setup.bat")))
        with open(os.path.join(out, "package.ini"), "rb") as identity:
            self.assertEqual(identity.read(),
                             b"[Package]\r\nName=Demo App\r\nFolder=DemoApp\r\nLog=DemoApp\r\n"
                             b"Version=\r\n")
        for letter in "ACZ":
            folder = os.path.join(out, "setup", letter)
            self.assertEqual(sorted(os.listdir(folder)), ["keys.reg", "links", "log.del"])
            with open(os.path.join(folder, "log.del"), "rb") as log:
                text = log.read()
                self.assertIn(f"App={letter}:\\DemoApp\r\n".encode(), text)
                app = letter + ":\\DemoApp\\"
                self.assertTrue(text.endswith(
                    f"[Installed]\r\n1={app}demo.exe\r\n2={app}docs\\manual.txt\r\n"
                    f"3={app}cache\\\r\n4={app}docs\\\r\n"
                    "[Shortcuts]\r\n1=DemoApp.url\r\n[Files]\r\n".encode()), text)

    def test_refusals_make_no_package(self):
        cases = [
            ({"a": {"app.ini": DEMO, "demo.exe": "x", "setup.bat": "@echo off"}},
             "both app.ini and setup.bat"),
            ({"a": {"app.ini": DEMO, "demo.exe": "x"}, "b": {"app.ini": DEMO}},
             "more than one app.ini"),
            ({"a": {"app.ini": "[App]\nName=N\n[Odd]\n"}}, None),
            ({"a": {"app.ini": "[App]\nName=N\nFolder=F\n[PreExecute]\n[Keys]y=cmd /c x\n"}},
             "line 5: the name '[Keys]y' starts with ["),
            ({"a": {"setup.bat": "@echo off", "package.ini": "[Package]\nFolder=F\n"}},
             "holds a package.ini"),
            ({"a": {"app.ini": "\ufeff[App]\nName=D\xe9mineur\nFolder=F\n"}},
             "app.ini: line 2: Name holds '\xe9' (U+00E9); names and values must be printable "
             "ASCII, since the uninstall log is read in the machine's own code page: use an ASCII "
             "spelling"),
        ]
        for sources, expected in cases:
            with self.subTest(expected=expected):
                folders = [self.source(name + str(len(expected or "")), files)
                           for name, files in sources.items()]
                made, out = self.make(*folders)
                self.assertEqual(made.returncode, 1)
                self.assertFalse(os.path.exists(out))
                lines = made.stderr.splitlines()
                if expected:
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(expected, lines[0])
                else:
                    self.assertEqual(len(lines), 2, lines)
                    self.assertIn("[App] Folder is missing", made.stderr)
                    self.assertIn("unknown section [Odd]", made.stderr)

    def test_output_folder_and_sources_must_lie_apart(self):
        source = self.source("app", {"app.ini": DEMO, "demo.exe": "x"})
        source_file = self.source("plain", {"setup.bat": "@echo off"})
        cases = [
            (os.path.join(source, "dist"), source,
             f"error: the output folder {source}/dist lies inside the source folder {source}, so "
             "the package would be copied into itself; choose an output folder outside the "
             "sources"),
            (source, source, "lies inside the source folder"),
            (os.path.join(source, "a", "..", "b"), source, "lies inside the source folder"),
            (self.tmp, source, f"error: the source folder {source} lies inside the output "
             f"folder {self.tmp}; choose an output folder outside the sources"),
            (os.path.join(source_file, "setup.bat"), source,
             f"error: --out {source_file}/setup.bat is a file, not a folder; name a new folder "
             "for the package"),
        ]
        for out, folder, expected in cases:
            with self.subTest(out):
                before = sorted(os.walk(self.tmp))
                made = subprocess.run([os.path.join(ROOT, "scripts", "make-package"),
                                       "--programs", self.programs, "--out", out, folder],
                                      capture_output=True, text=True)
                self.assertEqual(made.returncode, 1)
                self.assertEqual(len(made.stderr.splitlines()), 1, made.stderr)
                self.assertIn(expected, made.stderr)
                # Refused before anything is copied.
                self.assertEqual(sorted(os.walk(self.tmp)), before)

    def test_a_description_without_version_gets_one_note_and_its_package(self):
        source = self.source("app", {"app.ini": DEMO, "demo.exe": "x"})
        made, out = self.make(source)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(made.stderr, "note: [App] has no Version, so the app's entry takes its "
                         "DisplayVersion from Program's file version (demo.exe); set Version=1.0 "
                         "to choose it\n")
        self.assertTrue(os.path.isfile(os.path.join(out, "setup.bat")))

    def test_links_are_copied_as_what_they_lead_to(self):
        source = self.source("app", {"app.ini": "[App]\nName=N\nFolder=F\n"
                                                "[Shortcuts]\nM=extra/same.txt\n",
                                     "docs/manual.txt": "m"})
        os.symlink("manual.txt", os.path.join(source, "docs", "same.txt"))
        os.symlink("docs", os.path.join(source, "extra"))
        expected = {"docs/manual.txt", "docs/same.txt", "extra/manual.txt", "extra/same.txt"}
        self.assertEqual(app_package.source_files([source]), expected)
        made, out = self.make(source)
        self.assertEqual(made.returncode, 0, made.stderr)
        copied = set()
        for parent, folders, names in os.walk(os.path.join(out)):
            for name in folders + names:
                self.assertFalse(os.path.islink(os.path.join(parent, name)), name)
            copied.update(os.path.relpath(os.path.join(parent, name), os.path.join(out, "files"))
                          for name in names if parent.startswith(os.path.join(out, "files")))
        self.assertEqual(copied, expected)
        with open(os.path.join(out, "files", "extra", "same.txt")) as same:
            self.assertEqual(same.read(), "m")
        # The log lists what was copied, so the uninstall removes it.
        with open(os.path.join(out, "setup", "D", "log.del"), "rb") as log:
            self.assertIn(b"\\extra\\same.txt", log.read())

    def test_a_link_back_to_a_folder_that_holds_it_makes_no_package(self):
        for name, make_links in [
                ("to its own folder", lambda s: os.symlink("..", os.path.join(s, "docs", "up"))),
                ("through another link", lambda s: (
                    os.symlink(os.path.join("..", "b"), os.path.join(s, "docs", "tob")),
                    os.mkdir(os.path.join(s, "b")),
                    os.symlink(os.path.join("..", "docs"), os.path.join(s, "b", "todocs"))))]:
            with self.subTest(name):
                source = self.source(name, {"app.ini": "[App]\nName=N\nFolder=F\n",
                                            "docs/manual.txt": "m"})
                make_links(source)
                made, out = self.make(source)
                self.assertEqual(made.returncode, 1)
                self.assertFalse(os.path.exists(out))
                self.assertIn("is a link to a folder that holds it", made.stderr)
                self.assertIn("so its copy would never end", made.stderr)

if __name__ == "__main__":
    unittest.main()
