"""The descriptors the programs set, seen in the calls themselves. Wine keeps no access list that
is set, so a relay trace of the security calls is what shows them: the install root made with
its protected descriptor, an open root moved aside with the ownership privileges on for that
alone and replaced, a carried log made to inherit from the new root, the removal script made new
with its own, and the report page opened through the desktop shell without the uninstaller's own
shell start."""

import hashlib
import os
import re
import shutil
import subprocess
import unittest

import wine
from test_install import InstallCase

RELAY = ("advapi32.ConvertStringSecurityDescriptorToSecurityDescriptorA;"
         "advapi32.SetKernelObjectSecurity;advapi32.AdjustTokenPrivileges;"
         "kernel32.CreateDirectoryA;kernel32.CreateFileA;kernel32.GetProcAddress;"
         "ntdll.NtSetInformationFile")
DEBUG_KEY = r"HKCU\Software\Wine\Debug"
ROOT_SDDL = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
SCRIPT_SDDL = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)"
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tarnwick D:/tarnwick/Old.del"
RENAME = 10  # NtSetInformationFile's class for a rename


def relayed(program, args, stdin, cwd, env=None):
    """The program's stdout and the relayed calls of the program itself (not of what it
    starts), as (name, arguments) pairs in order."""
    # The server's background services start with its first program and keep that program's
    # standard handles: a program of ours must not be the first.
    wine.WORLD.serve()
    environment = wine.wine_environment(dict(env or {}, WINEDEBUG="+relay"))
    completed = subprocess.run([wine.WINE64, program, *args], input=stdin, capture_output=True,
                               cwd=cwd, env=environment, timeout=120)
    lines = completed.stderr.decode("latin-1").splitlines()
    first = next((line.split(":")[0] for line in lines if ":Call " in line), None)
    calls = [(m.group(1), m.group(2)) for line in lines if line.startswith(f"{first}:Call ")
             for m in [re.match(r"\w+:Call (\w+\.\w+)\((.*)\) ret=", line)] if m]
    return completed.stdout.decode("latin-1"), calls


def names(calls, *wanted):
    return [(name, args) for name, args in calls if name.split(".")[1] in wanted]


LOCK_SDDL = "D:P(A;;FA;;;SY)(A;;FA;;;BA)"


class RelayTest(InstallCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(wine.reg("add", DEBUG_KEY, "/v", "RelayInclude", "/d", RELAY, "/f"), 0)
        self.addCleanup(wine.reg, "delete", DEBUG_KEY, "/v", "RelayInclude", "/f")

    def install(self, folder, stdin, **kwargs):
        return relayed(os.path.join(folder, "install.exe"), ["Acme"], stdin, folder)

    def test_a_missing_root_is_made_with_the_protected_descriptor(self):
        d, = self.drives("D")
        folder = self.package(setup="@echo off\r\n")
        stdout, calls = self.install(folder, b"d\r\n\r\n")
        self.assertIn("Updating installer...OK", stdout)
        made = names(calls, "ConvertStringSecurityDescriptorToSecurityDescriptorA",
                     "CreateDirectoryA")
        # The machine's setup lock comes first, made for administrators alone, before anything
        # is made on the drive.
        self.assertIn(f'"{LOCK_SDDL}"', made[0][1], calls)
        made = made[1:]
        self.assertEqual(len(made), 2, calls)
        self.assertIn(f'"{ROOT_SDDL}"', made[0][1])
        attributes = made[1][1].split('",')[1]
        self.assertIn('"d:\\\\tarnwick"', made[1][1])
        self.assertNotEqual(int(attributes, 16), 0, "made with security attributes")

    def test_an_open_root_is_moved_aside_with_privileges_for_that_alone(self):
        d, = self.drives("D")
        root = d.path("tarnwick")
        os.makedirs(os.path.join(root, "cache"))
        log = self.write(os.path.join(root, "Old.del"), "[App]\r\n")
        os.chmod(root, 0o777)
        with open(log, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(wine.reg("add", ENTRY, "/v", "LogSha256", "/d", digest, "/f",
                                  "/reg:32"), 0)
        self.addCleanup(wine.reg, "delete", ENTRY, "/f", "/reg:32")
        folder = self.package(setup="@echo off\r\n")
        stdout, calls = self.install(folder, b"d\r\n\r\n")
        self.assertIn("Carried over d:\\tarnwick\\Old.del", stdout)
        steps = []
        for name, args in calls:
            name = name.split(".")[1]
            if name == "NtSetInformationFile" and int(args.split(",")[-1], 16) == RENAME:
                steps.append("rename")
            elif name in ("AdjustTokenPrivileges", "SetKernelObjectSecurity"):
                steps.append(name)
            elif name == "CreateDirectoryA" and "tarnwick" in args:
                steps.append("make root")
            elif name == "CreateFileA" and "Old.del" in args:
                # The carried log is made new (CREATE_NEW, 1) without security attributes of its
                # own, so that it inherits the new root's; other opens only read it. A register's
                # upper half may hold anything beyond a 32-bit argument.
                attributes, creation = args.split('",')[1].split(",")[2:4]
                if int(creation, 16) & 0xFFFFFFFF == 1:
                    self.assertEqual(int(attributes, 16), 0, args)
                    steps.append("carry")
        # The privileges are on for the rename alone, and nothing's descriptor is set.
        self.assertEqual(steps, ["AdjustTokenPrivileges", "rename", "AdjustTokenPrivileges",
                                 "make root", "carry"])

    def test_the_script_is_made_new_and_the_page_left_to_the_desktop_shell(self):
        d, = self.drives("D")
        self.write(d.path("tarnwick", "demo.del"), "[App]\r\nName=Demo\r\n")
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        stdout, calls = relayed(wine.program("uninstall.exe"), [r"D:\tarnwick\demo.del"], b"\r\n",
                                cwd, env={"RECORD_FILE": wine.windows_path(
                                    os.path.join(self.tmp, "report.txt"))})
        self.assertIn("Success waiting 5 seconds before disappearing...", stdout)
        made = [args for name, args in names(calls, "CreateFileA") if "fullremoval.bat" in args]
        # The writer makes it new (CREATE_NEW, 1) with security attributes; the holder opens it.
        # A register's upper half may hold anything beyond a 32-bit argument.
        access, share, attributes, creation = made[0].split('",')[1].split(",")[:4]
        self.assertEqual(int(creation, 16) & 0xFFFFFFFF, 1, made[0])
        self.assertNotEqual(int(attributes, 16), 0, made[0])
        converted = names(calls, "ConvertStringSecurityDescriptorToSecurityDescriptorA")
        self.assertIn(f'"{SCRIPT_SDDL}"', converted[-1][1])
        # The shell routines are looked up when first needed: the desktop shell's COM routines
        # are, the uninstaller's own shell start is not.
        looked_up = [re.search(r'"(\w+)"', args).group(1)
                     for _, args in names(calls, "GetProcAddress") if '"' in args]
        self.assertIn("CoCreateInstance", looked_up)
        self.assertNotIn("ShellExecuteA", looked_up)
        wine.WORLD.wait_for_full_removal(d.path("tarnwick"), cwd)


if __name__ == "__main__":
    unittest.main()
