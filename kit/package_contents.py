"""What a package that make-package assembled installs, by the package's own list: the app
folder (package.ini's Folder) with what its prepared log's [Installed] names, the shortcuts that
its [Shortcuts] names, the keys that its [Keys] names, and the install root with the log and the
app's entry, which every version shares. The upgrade trial judges leftovers against it, not
against the log that setup.bat writes, which names the whole app folder."""

import os

from kit.world_snapshot import CURRENT_USER, LOCAL_MACHINE

IDENTITY = "package.ini"
UNINSTALL_KEY = "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\"


def read_ini(path):
    """Sections of an INI file as {section: [(name, value)]}, names and sections as written."""
    sections, current = {}, None
    with open(path, encoding="latin-1") as opened:
        for line in opened.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].lower(), [])
            elif current is not None and "=" in line and not line.startswith(";"):
                name, _, value = line.partition("=")
                current.append((name.strip(), value.strip()))
    return sections


def is_described(package):
    return os.path.isfile(os.path.join(package, IDENTITY))


def described_name(package):
    """The display name that a described package installs, which install.exe must be given;
    None for a hand-written package and for one made before package.ini recorded it."""
    if not is_described(package):
        return None
    identity = read_ini(os.path.join(package, IDENTITY)).get("package", [])
    return {name.lower(): value for name, value in identity}.get("name") or None


def _key_forms(hive, path):
    """The names under which a [Keys] entry's key shows in the world's hives: HKLM's keys are
    written in the 32-bit view, where Software\\Classes lies under its own Wow6432Node."""
    path = path.strip("\\").lower()
    if hive.lower() == "hkcu":
        return [CURRENT_USER.lower() + "\\" + path]
    rest = path.partition("\\")[2]
    forms = [LOCAL_MACHINE.lower() + "\\software\\wow6432node\\" + rest,
             LOCAL_MACHINE.lower() + "\\" + path]
    if rest == "classes" or rest.startswith("classes\\"):
        below = rest.partition("\\")[2]
        forms.append(LOCAL_MACHINE.lower() + "\\software\\classes\\wow6432node" +
                     ("\\" + below if below else ""))
    return forms


class Contents:
    """What one package installs on one drive."""

    def __init__(self, package, letter):
        identity = read_ini(os.path.join(package, IDENTITY)).get("package", [])
        facts = {name.lower(): value for name, value in identity}
        drive = letter.upper() + ":"
        self.root = (drive + "\\tarnwick").lower()
        self.app = (drive + "\\" + facts.get("folder", "")).lower()
        log_name = facts.get("log") or facts.get("folder", "")
        self.entry = UNINSTALL_KEY + f"tarnwick {drive}/tarnwick/{log_name}.del".lower()
        log = read_ini(os.path.join(package, "setup", letter.upper(), "log.del"))
        self.files = {value.lower().rstrip("\\") for _, value in log.get("installed", [])}
        self.shortcuts = {value.lower() for _, value in log.get("shortcuts", [])}
        self.keys = [form for name, hive in log.get("keys", []) for form in _key_forms(hive, name)]

    def installs(self, item):
        """Whether the package installs this snapshot item (or shares it with every version)."""
        name = item.name.lower()
        if item.kind in ("key", "value"):
            if UNINSTALL_KEY in name and name.endswith(self.entry):
                return True
            # A key of the list, what lies below it, and the keys on the way to it.
            return any(name == key or name.startswith(key + "\\") or key.startswith(name + "\\")
                       for key in self.keys)
        if name == self.root or name.startswith(self.root + "\\") or name == self.app:
            return True
        if name.startswith(self.app + "\\"):
            return name in self.files
        return name.rpartition("\\")[2] in self.shortcuts
