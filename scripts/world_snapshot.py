"""What a Wine world holds at one moment, as the package checker compares it: the files and
folders on its drives and the registry keys under HKEY_CURRENT_USER\\Software and
HKEY_LOCAL_MACHINE\\Software, both views (the 32-bit one lives under Wow6432Node).

Objects are named as Windows names them (C:\\DemoApp\\demo.exe, HKEY_CURRENT_USER\\Software\\X)
and compared without regard to case, as Windows compares them. The registry is read from the
prefix's hive files, which are current only while no wineserver runs for the prefix.
"""

import hashlib
import os
import re

CURRENT_USER = "HKEY_CURRENT_USER"
LOCAL_MACHINE = "HKEY_LOCAL_MACHINE"

# Left out of every snapshot, because Wine changes them on its own or they are no app's to own:
# the Windows folder, each user's temp folders, and Wine's own keys.
_SKIPPED_FOLDERS = (("windows",), ("users", "*", "temp"),
                    ("users", "*", "appdata", "local", "temp"))
_SKIPPED_KEYS = ("software\\wine", "software\\wow6432node\\wine")
# Wine registers the host's fonts as it starts, in Windows' own font lists, through whatever path
# the host folder has at that moment (Z:\usr\share\fonts\..., or \??\unix\... once Z: is
# gone). Those values are Wine's; a font an app installs has a path of its own.
_FONT_LISTS = ("\\currentversion\\fonts",)
_HOST_FONT = re.compile(r'^"(Z:|\\\\\?\?\\\\unix)\\\\', re.IGNORECASE)


class Item:
    """One object: its name as Windows shows it, its kind (folder, file, link, key) and what
    tells a change (a file's content digest, a link's target, a key's values)."""

    def __init__(self, name, kind, content=None):
        self.name = name
        self.kind = kind
        self.content = content

    def __eq__(self, other):
        return (self.name, self.kind, self.content) == (other.name, other.kind, other.content)

    def __repr__(self):
        return f"Item({self.name!r}, {self.kind!r})"


class Snapshot:
    """Objects by their lower-cased name."""

    def __init__(self, items=()):
        self.items = {item.name.lower(): item for item in items}

    def __contains__(self, name):
        return name.lower() in self.items

    def get(self, name):
        return self.items.get(name.lower())

    def __iter__(self):
        return iter(self.items.values())


def covers_path(windows_path):
    """Whether a snapshot looks at a file system path at all (outside the skipped folders)."""
    parts = [part.lower() for part in windows_path.split("\\")[1:] if part]
    return not _skipped(parts)


def covers_key(key_name):
    """Whether a snapshot looks at a key at all: under the two Software keys, not Wine's own."""
    root, _, path = key_name.partition("\\")
    path = path.lower()
    if root.upper() not in (CURRENT_USER, LOCAL_MACHINE):
        return False
    if path != "software" and not path.startswith("software\\"):
        return False
    return not any(path == skipped or path.startswith(skipped + "\\")
                   for skipped in _SKIPPED_KEYS)


def _skipped(parts):
    for pattern in _SKIPPED_FOLDERS:
        if len(parts) >= len(pattern) and all(
                want in ("*", have) for want, have in zip(pattern, parts)):
            return True
    return False


def take(drives, prefix, digest=True):
    """A snapshot of the world: drives maps each letter to the Unix folder of its root; prefix is
    the prefix folder with its hive files. Without digest, files are told apart by size only,
    which is enough where only their existence matters."""
    items = []
    for letter, root in sorted(drives.items()):
        items.extend(_files(letter.upper() + ":", root, digest))
    items.extend(_keys(os.path.join(prefix, "user.reg"), CURRENT_USER))
    items.extend(_keys(os.path.join(prefix, "system.reg"), LOCAL_MACHINE))
    return Snapshot(items)


def _files(drive, root, digest):
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        parts = [] if relative == "." else relative.split(os.sep)
        kept = []
        for name in subfolders:
            path = os.path.join(folder, name)
            if _skipped([part.lower() for part in parts + [name]]):
                continue
            windows = drive + "\\" + "\\".join(parts + [name])
            if os.path.islink(path):
                # A link is never followed: it may lead anywhere on the host.
                yield Item(windows, "link", os.readlink(path))
            else:
                yield Item(windows, "folder")
                kept.append(name)
        subfolders[:] = kept
        for name in files:
            path = os.path.join(folder, name)
            windows = drive + "\\" + "\\".join(parts + [name])
            if os.path.islink(path):
                yield Item(windows, "link", os.readlink(path))
            else:
                yield Item(windows, "file", _digest(path) if digest else os.path.getsize(path))


def _digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


# A hive file is text: a section per key, "[Software\\Acme\\Tool] 1700000000" (a backslash in
# a name is doubled, other characters may be escaped as \xNNNN), then lines of values,
# '"name"=data' or '@=data', a data line continued by a trailing backslash. Lines that begin
# with "#" hold Wine's bookkeeping (modification times, link marks).
_SECTION = re.compile(r"^\[(.*)\](?: \d+)?$")
_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{1,4}|.)")


def _unescape(text):
    def one(match):
        code = match.group(1)
        if code[0] == "x" and len(code) > 1:
            return chr(int(code[1:], 16))
        return {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(code, code)
    return _ESCAPE.sub(one, text)


def parse_hive(text, root):
    """The keys under Software that a hive's text holds, with their values; keys that the text
    only implies (parents of written keys, which Wine leaves out when they hold no values) are
    included with no values."""
    written = {}
    named = []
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
            name = root + "\\" + _unescape(section.group(1))
            named.append(name)
            current = written.setdefault(name.lower(), (name, {})) if covers_key(name) else None
            continue
        if current is None or not line or line.startswith("#") or "=" not in line:
            continue
        value_name, data = _split_value(line)
        if not (current[0].lower().endswith(_FONT_LISTS) and _HOST_FONT.match(data)):
            current[1][value_name.lower()] = (value_name, data)
    keys = {}
    for lower, (name, values) in written.items():
        keys[lower] = Item(name, "key", tuple(sorted(values.values())))
    for name in named:
        parent = name.rpartition("\\")[0]
        while covers_key(parent) and parent.lower() not in keys:
            keys[parent.lower()] = Item(parent, "key", ())
            parent = parent.rpartition("\\")[0]
    return list(keys.values())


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
            return "\\".join([CURRENT_USER] + parts[4:])
    return nt_name
