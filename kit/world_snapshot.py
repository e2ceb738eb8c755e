"""What a Wine world holds at one moment, as the package checker compares it: every file, folder
and link on its drives, the Windows folder and the temp folders included, and every key and value
of the registry hives that programs write: HKEY_LOCAL_MACHINE (system.reg), HKEY_CURRENT_USER
(user.reg) and HKEY_USERS\\.Default (userdef.reg), both views (the 32-bit one lives under the
Wow6432Node keys).

Objects are named as Windows names them (C:\\DemoApp\\demo.exe, HKEY_CURRENT_USER\\Software\\X,
and a value as its key, " /v " and its name, or " /ve" for the key's default value, as reg.exe
writes them) and compared without regard to case, as Windows compares them. The registry is read
from the prefix's hive files, which are current only while no wineserver runs for the prefix.

What Wine changes on its own is no snapshot's business: the checker learns it from an idle world
(package_findings.churn) instead of listing it here.
"""

import hashlib
import os
import re

CURRENT_USER = "HKEY_CURRENT_USER"
LOCAL_MACHINE = "HKEY_LOCAL_MACHINE"
USERS = "HKEY_USERS"
# The hive files of a prefix and the names of the keys they hold.
HIVES = (("system.reg", LOCAL_MACHINE), ("user.reg", CURRENT_USER),
         ("userdef.reg", USERS + "\\.Default"))


class Item:
    """One object: its name as Windows shows it, its kind (folder, file, link, key, value) and
    what tells a change (a file's content, a link's target, a value's type and data). A value is
    named by its key's name and its own (value; "" for the default value)."""

    def __init__(self, name, kind, content=None, value=None):
        self.name = name
        self.kind = kind
        self.content = content
        self.value = value

    def identity(self):
        return (self.name.lower(), None if self.value is None else self.value.lower())

    def text(self):
        if self.value is None:
            return self.name
        return f"{self.name} /ve" if self.value == "" else f"{self.name} /v {self.value}"

    def __eq__(self, other):
        return ((self.name, self.kind, self.content, self.value) ==
                (other.name, other.kind, other.content, other.value))

    def __repr__(self):
        return f"Item({self.text()!r}, {self.kind!r})"


class Snapshot:
    """Objects by their identity."""

    def __init__(self, items=()):
        self.items = {item.identity(): item for item in items}

    def __contains__(self, name):
        """Whether a file, folder, link or key of that name is there."""
        return (name.lower(), None) in self.items

    def get(self, name):
        return self.items.get((name.lower(), None))

    def find(self, item):
        """The object of this snapshot that has the same identity as an item of another one."""
        return self.items.get(item.identity())

    def __iter__(self):
        return iter(self.items.values())


# --- Files ----------------------------------------------------------------------------------------


class FileContent:
    """A file's content, read no sooner than needed: a file whose inode has not changed since
    an earlier snapshot (same inode number and change time, which no program can set back) holds
    what it held then, so only files that did change are read.

    path is where to read it: the file itself, or a pristine copy known to hold the same bytes
    (the template that the world was copied from); a snapshot taken before programs it does not
    trust ran reads nothing else lazily, since the file itself may change afterwards."""

    def __init__(self, path, stat, digest=None):
        self.path = path
        self.stat = (stat.st_ino, stat.st_ctime_ns, stat.st_size)
        self._digest = digest

    def digest(self):
        if self._digest is None:
            self._digest = file_digest(self.path)
        return self._digest

    def __eq__(self, other):
        if not isinstance(other, FileContent):
            return NotImplemented
        if self.stat == other.stat:
            return True
        return self.stat[2] == other.stat[2] and self.digest() == other.digest()

    def __repr__(self):
        return f"FileContent({self.path!r})"


def file_digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


def take(drives, prefix, left_out=(), pristine=None, settled=False):
    """A snapshot of the world: drives maps each letter to the Unix folder of its root; prefix is
    the prefix folder with its hive files; left_out holds Windows paths of folders that are the
    checker's own and not looked at.

    A file is read only when needed. pristine(letter, parts) may name an unchanged copy of the
    file C:\\parts... (the template the world was copied from) that is read instead when the
    file still has the copy's size and modification time. Files of an earlier snapshot are read
    when the snapshot is taken, unless the world is settled: no program will run in it again."""
    skipped = {path.lower().rstrip("\\") for path in left_out}
    items = []
    for letter, root in sorted(drives.items()):
        items.extend(_files(letter.upper(), root, skipped, pristine, settled))
    for hive, root in HIVES:
        path = os.path.join(prefix, hive)
        if os.path.exists(path):
            items.extend(_keys(path, root))
    return Snapshot(items)


def _files(letter, root, skipped, pristine, settled):
    drive = letter + ":"
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        parts = [] if relative == "." else relative.split(os.sep)
        kept = []
        for name in sorted(subfolders):
            path = os.path.join(folder, name)
            windows = drive + "\\" + "\\".join(parts + [name])
            if windows.lower() in skipped:
                continue
            if os.path.islink(path):
                # A link is never followed: it may lead anywhere on the machine.
                yield Item(windows, "link", os.readlink(path))
            else:
                yield Item(windows, "folder")
                kept.append(name)
        subfolders[:] = kept
        for name in sorted(files):
            path = os.path.join(folder, name)
            windows = drive + "\\" + "\\".join(parts + [name])
            if windows.lower() in skipped:
                continue
            stat = os.lstat(path)
            if os.path.islink(path):
                yield Item(windows, "link", os.readlink(path))
            else:
                yield Item(windows, "file",
                           _content(path, stat, letter, parts + [name], pristine, settled))


def _content(path, stat, letter, parts, pristine, settled):
    if settled:
        return FileContent(path, stat)
    copy = pristine(letter, parts) if pristine else None
    if copy:
        try:
            copied = os.lstat(copy)
        except OSError:
            copied = None
        if (copied and copied.st_size == stat.st_size and
                copied.st_mtime_ns == stat.st_mtime_ns):
            return FileContent(copy, stat)
    return FileContent(path, stat, file_digest(path))


# --- The registry ---------------------------------------------------------------------------------

# A hive file is text: a section per key, "[Software\\Acme\\Tool] 1700000000" (a backslash in
# a name is doubled, other characters may be escaped as \xNNNN), then lines of values,
# '"name"=data' or '@=data', a data line continued by a trailing backslash. Lines that begin
# with "#" hold Wine's bookkeeping (modification times, link marks).
_SECTION = re.compile(r"^\[(.*)\](?: \d+)?$")
_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{1,4}|.)")


def _unescape(text):
    if "\\" not in text:
        return text

    def one(match):
        code = match.group(1)
        if code[0] == "x" and len(code) > 1:
            return chr(int(code[1:], 16))
        return {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(code, code)
    return _ESCAPE.sub(one, text)


def parse_hive(text, root):
    """The keys and values that a hive's text holds. Keys that the text only implies (parents of
    written keys, which Wine leaves out when they hold no values) are included."""
    keys = {}
    values = []
    current = None
    pending = ""
    for raw in text.splitlines():
        line = pending + raw.lstrip() if pending else raw
        pending = ""
        if current is not None and line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        section = _SECTION.match(line)
        if section:
            current = root + "\\" + _unescape(section.group(1))
            keys.setdefault(current.lower(), current)
            continue
        if current is None or not line or line.startswith("#") or "=" not in line:
            continue
        name, data = _split_value(line)
        values.append(Item(current, "value", data, value=name))
    for name in list(keys.values()):
        parent = name.rpartition("\\")[0]
        while parent.lower() != root.lower() and parent.lower() not in keys:
            keys[parent.lower()] = parent
            parent = parent.rpartition("\\")[0]
    return [Item(name, "key") for name in keys.values()] + values


def _split_value(line):
    """A value line's name and its data text, data kept as written."""
    if line.startswith("@="):
        return "", line[2:]
    match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not match:
        return line, ""
    return _unescape(match.group(1)), match.group(2)


def _keys(hive, root):
    with open(hive, encoding="utf-8", errors="surrogateescape") as text:
        return parse_hive(text.read(), root)


def key_name(nt_name):
    """The key name that the registry gives an opened key (\\REGISTRY\\Machine\\Software\\X,
    \\REGISTRY\\User\\S-1-5-21-...\\Software\\X) written with its root's usual name."""
    parts = nt_name.split("\\")
    if len(parts) >= 3 and parts[1].upper() == "REGISTRY":
        if parts[2].upper() == "MACHINE":
            return "\\".join([LOCAL_MACHINE] + parts[3:])
        if parts[2].upper() == "USER" and len(parts) >= 4:
            if parts[3] == ".Default":
                return "\\".join([USERS, ".Default"] + parts[4:])
            return "\\".join([CURRENT_USER] + parts[4:])
    return nt_name
