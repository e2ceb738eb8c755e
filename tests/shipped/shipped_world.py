"""The Windows that the shipped i686 programs run in: a 64-bit Wine prefix whose 32-bit side
(syswow64, the 32-bit registry view) is set up by Wine itself, with 32-bit code run through qemu's
user-mode emulation (scripts/test-shipped registers it before this runs).

Setting up the 32-bit side runs under emulation and takes minutes, so the prefix is kept in the
build tree and made again only when Wine or the seeding changes. It is made aside and renamed
into place once complete, so a half-made prefix from an interrupted run is never used.
"""

import os
import shutil

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from kit import wine_world
from kit.wine_world import WINDOWS_VERSION_KEY, SHELL_FOLDERS_KEY

PREFIX = os.path.join(ROOT, "build", "win32", "wineprefix")
WINE32 = "/usr/lib/wine/wine"
_READY = ".tarnwick-shipped"
# What a 32-bit program and its .bat files need from the prefix's 32-bit system folder.
_SYSWOW64_NEEDS = ("kernel32.dll", "ntdll.dll", "cmd.exe", "ping.exe", "version.dll")


def _version(program):
    """Which build of a program this is; the 32-bit loader cannot be asked without emulation."""
    try:
        facts = os.stat(program)
    except OSError:
        return "missing"
    return f"{facts.st_size} bytes of {int(facts.st_mtime)}"


def _ready_text():
    seeds = "".join(f"{key} {name}\n" for key, name in wine_world.VIEW_SEEDS)
    return (f"wine64 {_version(wine_world.WINE64)}\nwine32 {_version(WINE32)}\n"
            f"32-bit side set up by wineboot under emulation\n{seeds}")


def missing_32bit_side(prefix):
    """What the prefix's 32-bit system folder lacks, as a list of file names."""
    syswow64 = os.path.join(prefix, "drive_c", "windows", "syswow64")
    return [name for name in _SYSWOW64_NEEDS if not os.path.exists(os.path.join(syswow64, name))]


def prepare(prefix=PREFIX, say=print, need_32bit=True):
    """Returns the world of the kept prefix and whether it was made now, making it first unless
    a complete one for this Wine is there. The caller holds the prefix's lock. need_32bit=False
    accepts a prefix without a 32-bit side, for a rehearsal with the x86_64 build."""
    ready_file = os.path.join(prefix, _READY)
    ready_text = _ready_text() + ("" if need_32bit else "no 32-bit side needed\n")
    try:
        with open(ready_file) as ready:
            if ready.read() == ready_text:
                return wine_world.World(prefix), False
    except OSError:
        pass
    say(f"Making the 32-bit prefix {os.path.relpath(prefix, ROOT)} (once per build tree; Wine "
        "sets up its 32-bit side under emulation, which takes a few minutes)...")
    fresh = wine_world.World(prefix + ".new")
    fresh.shut_down()
    shutil.rmtree(fresh.prefix, ignore_errors=True)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    try:
        fresh.boot()
    finally:
        fresh.shut_down()  # also when interrupted: no Wine of the half-made prefix stays behind
    lacking = missing_32bit_side(fresh.prefix)
    if lacking and need_32bit:
        raise RuntimeError(
            f"Wine did not set up the 32-bit side of {fresh.prefix}: syswow64 lacks "
            f"{', '.join(lacking)}. Check that 32-bit programs start here: "
            f"QEMU_RESERVED_VA=0xfffe0000 {WINE32} --version")
    with open(os.path.join(fresh.prefix, _READY), "w") as ready:
        ready.write(ready_text)
    old = wine_world.World(prefix)
    old.shut_down()
    shutil.rmtree(prefix, ignore_errors=True)
    os.rename(fresh.prefix, prefix)
    return wine_world.World(prefix), True


# Values that 64-bit programs see in the 64-bit registry view and the shipped programs must not:
# a 32-bit program reads the 32-bit view, so a decoy that shows up in its output means that it
# asked for the other view.
DECOY_FOLDER = r"C:\decoy\64-bit view"
DECOYS = ((SHELL_FOLDERS_KEY, "Common Desktop", DECOY_FOLDER + r"\Desktop"),
          (SHELL_FOLDERS_KEY, "Common Programs", DECOY_FOLDER + r"\Programs"),
          (WINDOWS_VERSION_KEY, "ProductName", "Decoy Windows of the 64-bit view"))


def set_decoys(world):
    """Puts the decoys into the 64-bit view; returns the values they replace."""
    # Real folders, so that reading the wrong view shows as other short paths rather than as
    # a failed lookup.
    for _, _, value in DECOYS[:2]:
        os.makedirs(world.unix_path(value), exist_ok=True)
    replaced = []
    for key, name, value in DECOYS:
        replaced.append((key, name, world.reg_value(key, name, view="64")))
        world.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", "/reg:64")
    return replaced


def restore(world, replaced):
    """Puts back what set_decoys replaced."""
    for key, name, value in replaced:
        if value is None:
            world.reg("delete", key, "/v", name, "/f", "/reg:64")
        else:
            world.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", "/reg:64")
