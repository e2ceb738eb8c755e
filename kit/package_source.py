"""Whether a folder can make or be a package: it may hold ordinary files and folders, and links
that lead by a relative path to one of those inside it, nothing else (no FIFO, socket or device,
no link that leads outside the folder, nowhere, or by an absolute path, which leads outside any
copy of it, and no link to a folder that holds it, whose copy would never end), and all of it
must be readable. make-package copies what each link leads to, so no package holds a link:
install.exe refuses one. And whether a folder holds the programs that a
package ships: install.exe and uninstall.exe as 32-bit Windows console programs.

    python3 -m kit.package_source FOLDER...
    python3 -m kit.package_source --programs FOLDER

prints "error: " and the reason for the first entry that cannot be packaged, or for the first
program that cannot be shipped, with exit code 1; make-package calls it for its folders.
"""

import os
import stat
import struct
import sys

PROGRAMS = ("install.exe", "uninstall.exe")
# Machines of Windows programs by their PE header's machine field.
_MACHINES = {0x14C: "x86", 0x8664: "x86-64", 0xAA64: "ARM64", 0x1C4: "ARM"}
_SUBSYSTEMS = {1: "driver", 2: "GUI program", 3: "console program"}

_KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"))


def walk_copied(folder, failed=None):
    """(parent, subfolders, files, loops) of folder as a copy that follows links sees it, top
    down as os.walk gives them: a link to a folder is a subfolder, walked through. loops are the
    subfolders that lead back to a folder that holds them in that copy, which are not walked
    again. A folder that cannot be listed goes to failed, a list, when one is given."""
    stack = [(folder, (os.path.realpath(folder),))]
    while stack:
        parent, chain = stack.pop()
        try:
            names = os.listdir(parent)
        except OSError as error:
            if failed is not None:
                failed.append(error)
            continue
        subfolders = sorted(name for name in names if os.path.isdir(os.path.join(parent, name)))
        files = sorted(name for name in names if name not in subfolders)
        reals = {name: os.path.realpath(os.path.join(parent, name)) for name in subfolders}
        loops = [name for name in subfolders if reals[name] in chain]
        yield parent, subfolders, files, loops
        for name in reversed(subfolders):
            if name not in loops:
                stack.append((os.path.join(parent, name), chain + (reals[name],)))


def unfit_entry(folder):
    """Why the first entry of folder that cannot be packaged cannot be, or None."""
    root = os.path.realpath(folder)
    failed = []
    for parent, subfolders, files, loops in walk_copied(folder, failed):
        if failed:
            break
        for name in subfolders + files:
            reason = _unfit(os.path.join(parent, name), root)
            if reason:
                return reason
        for name in loops:
            path = os.path.join(parent, name)
            return (f"{path} is a link to a folder that holds it ({os.path.realpath(path)}), "
                    "so its copy would never end")
    if failed:
        return f"{failed[0].filename} cannot be read ({failed[0].strerror})"
    return None


def _unfit(path, root):
    try:
        mode = os.lstat(path).st_mode
    except OSError as error:
        return f"{path} cannot be read ({error.strerror})"
    if stat.S_ISLNK(mode):
        if os.path.isabs(os.readlink(path)):
            return (f"{path} is a link to an absolute path ({os.readlink(path)}), which leads "
                    "outside any copy of the folder")
        target = os.path.realpath(path)
        if target != root and not target.startswith(root + os.sep):
            return f"{path} is a link that leads outside {root} (to {target})"
        if not os.path.exists(target):
            return f"{path} is a link that leads nowhere"
        mode = os.stat(path).st_mode
    for test, kind in _KINDS:
        if test(mode):
            return f"{path} is {kind}; a package holds only files and folders"
    if not os.access(path, os.R_OK | (os.X_OK if stat.S_ISDIR(mode) else 0)):
        return f"{path} cannot be read (permission denied)"
    return None


def program_kind(path):
    """What a file is, when it is not a 32-bit Windows console program (PE32, x86, console
    subsystem), as words that follow "is"; None when it is one."""
    try:
        with open(path, "rb") as program:
            head = program.read(4096)
    except OSError as error:
        return f"not readable ({error.strerror})"
    try:
        if head[:2] != b"MZ":
            return "not a Windows program (no MZ header)"
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        if head[pe:pe + 4] != b"PE\0\0":
            return "not a Windows program (no PE header)"
        machine = struct.unpack_from("<H", head, pe + 4)[0]
        magic = struct.unpack_from("<H", head, pe + 24)[0]
        subsystem = struct.unpack_from("<H", head, pe + 24 + 68)[0]
    except struct.error:
        return "not a Windows program (its header is cut short)"
    bits = {0x10B: "32-bit", 0x20B: "64-bit"}.get(magic, f"PE magic {magic:#x}")
    kind = _SUBSYSTEMS.get(subsystem, f"program for subsystem {subsystem}")
    where = _MACHINES.get(machine, f"machine {machine:#x}")
    if (bits, kind, where) == ("32-bit", "console program", "x86"):
        return None
    return f"a {bits} Windows {kind} ({where})"


def unfit_programs(folder):
    """Why the folder cannot give a package its programs, or None."""
    if not os.path.isdir(folder):
        return (f"--programs {folder}: no such folder; the shipped programs are built with "
                "scripts/build (or cmake --build --preset win32) into out/win32")
    for name in PROGRAMS:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            return (f"{path} not found; build the shipped programs with scripts/build (or "
                    "cmake --build --preset win32), which puts them in out/win32")
        kind = program_kind(path)
        if kind:
            return (f"{path} is {kind}; a package ships the 32-bit Windows console programs "
                    "(out/win32)")
    return None


def main(args):
    if args[:1] == ["--programs"]:
        reason = unfit_programs(args[1]) if len(args) == 2 else "usage: --programs FOLDER"
        if reason:
            print(f"error: {reason}", file=sys.stderr)
            return 1
        return 0
    for folder in args:
        reason = unfit_entry(folder)
        if reason:
            print(f"error: {reason}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
