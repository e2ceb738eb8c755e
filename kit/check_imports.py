"""Fails when a program imports a DLL outside the system's own set.

Both programs run elevated from folders that standard users can write to. A DLL that the
system does not always take from its own folder is looked up beside the program first, so a
copy planted there would run with administrator rights. The programs therefore import only the
DLLs below, and load anything else (version.dll) at run time from the system folder.

Usage: scripts/check_imports [--objdump PATH] PROGRAM.exe...
Prints each program's imports; the exit code is 1 when any import is outside the list, 2 when a
program cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys

# Only DLLs that the system always loads from its own folder (known DLLs). Not version.dll, and
# none of the compiler's runtime DLLs: those are linked in.
ALLOWED = {
    "kernel32.dll",
    "advapi32.dll",
    "user32.dll",
    "shell32.dll",
    "msvcrt.dll",
}


def imported_dlls(objdump, path):
    """The DLL names in the program's import and delay-import tables, as written there."""
    completed = subprocess.run([objdump, "-p", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    if completed.returncode != 0:
        raise RuntimeError(completed.stderr.strip() or f"{objdump} failed on {path}")
    if not re.search(r"file format pei-", completed.stdout):
        raise RuntimeError(f"{path} is not a Windows program")
    return re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", completed.stdout, re.MULTILINE)


def main():
    parser = argparse.ArgumentParser(prog="check_imports", description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default=os.environ.get("OBJDUMP", "objdump"))
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()

    status = 0
    for path in options.programs:
        try:
            dlls = imported_dlls(options.objdump, path)
        except (OSError, RuntimeError) as error:
            print(f"{path}: cannot read imports: {error}")
            status = 2
            continue
        outside = sorted({dll for dll in dlls if dll.lower() not in ALLOWED}, key=str.lower)
        print(f"{path}: imports {', '.join(dlls) if dlls else '(none)'}")
        if outside:
            print(f"{path}: NOT ALLOWED: {', '.join(outside)}")
            status = max(status, 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
