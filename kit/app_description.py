"""An app described in one app.ini, read with the checks that keep its install safe.

A package source may hold app.ini in place of setup.bat: what the app installs and what its
uninstall removes then come from one description, so they cannot drift apart. The format:

    [App]                    Name (required), Folder (required: X:\\<Folder>), Log (the log's
                             name in X:\\tarnwick without .del; default Folder), Program (the main
                             program, relative to the app folder)
    [Shortcuts]              <shortcut name>=<target relative to the app folder>
    [HKCU\\Software\\<Own>]    <value name>=<string data>; any keys below the app's own too
    [PreExecute], [PostExecute]   the uninstall's commands, as the log has them; they may
                             hold double quotes, to quote a path that holds {app}

Section names and [App] keys ignore letter case; the other names keep theirs. Only "=" separates
a name from its value, blanks around both are dropped, and a line that starts with ";" is a
comment. Lines end at a line feed, as the system's INI reader ends them; a name that starts with
"[" or ";" or holds a line end is refused, since the uninstall log would read it as a section or
a comment. In any value, {app} and {drive} stand for the app folder and the chosen drive.

read(text, files) returns (Description, faults): faults is a list of lines, one per fault, and
the description is usable only when it is empty.
"""

import re

SECTIONS = ("App", "Shortcuts", "PreExecute", "PostExecute")
APP_KEYS = ("Name", "Folder", "Log", "Program", "Version")
ROOTS = {"HKCU": "HKCU", "HKEY_CURRENT_USER": "HKCU", "HKLM": "HKLM",
         "HKEY_LOCAL_MACHINE": "HKLM"}
TOKENS = ("{app}", "{drive}")
INSTALL_ROOT = "tarnwick"
# Keys below Software that hold what other programs keep: never an app's own key.
SHARED_KEYS = ("classes", "clients", "microsoft", "policies", "registeredapplications", "wine",
               "wow6432node", INSTALL_ROOT)
_RESERVED = re.compile(r"(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?", re.IGNORECASE)
_NOT_IN_NAMES = '<>:"/\\|?*'
CARRIED = "cmd carries only printable ASCII without double quotes"
_VERSION = re.compile(r"\d{1,5}(\.\d{1,5}){0,3}")
# Characters of a folder's name that cmd reads as syntax, or splits a command at, wherever {app}
# brings them: the uninstaller passes an item that holds no blank without its quotes.
CMD_SYNTAX = "&|<>^%!,;"
# The uninstaller reads each log value into a room of this many characters.
VALUE_ROOM = 2047


class Key:
    """A registry key the app writes: its root (HKCU or HKLM), its path below the root and its
    string values in file order, (name, data) pairs."""

    def __init__(self, root, path):
        self.root = root
        self.path = path
        self.values = []


class Description:
    """What app.ini says, with names as written and {app}/{drive} still in the values."""

    def __init__(self):
        self.app = {}
        self.commands = []  # (line number, name, command) of both command sections
        self.shortcuts = []
        self.keys = []
        self.pre_execute = []
        self.post_execute = []

    @property
    def name(self):
        return self.app.get("Name", "")

    @property
    def folder(self):
        return self.app.get("Folder", "")

    @property
    def log(self):
        return self.app.get("Log") or self.folder

    @property
    def program(self):
        return self.app.get("Program")

    @property
    def version(self):
        return self.app.get("Version", "")

    def top_keys(self):
        """The keys that no other declared key holds: the app's own, removed whole."""
        paths = [(key.root, key.path.lower()) for key in self.keys]
        return [key for key in self.keys
                if not any(root == key.root and key.path.lower().startswith(path + "\\")
                           for root, path in paths)]


def carriable(text, quotes=False):
    """Why cmd cannot carry a text, or None: only printable ASCII, without double quotes unless
    quotes."""
    for char in text:
        if char == '"' and not quotes:
            return "holds a double quote"
        if not " " <= char <= "~":
            return f"holds {char!r}"
    return None


def invalid_name(name):
    """Why a text is not one valid Windows file or folder name, or None."""
    if not name:
        return "is empty"
    bad = sorted({char for char in name if char in _NOT_IN_NAMES or ord(char) < 32})
    if bad:
        return "holds " + " ".join(bad) + ", which Windows names cannot"
    if name[-1] in ". ":
        return "ends in a dot or blank, which Windows drops"
    if name[0] == " ":
        return "starts with a blank"
    if _RESERVED.fullmatch(name):
        return "is a device name on Windows"
    return None


def relative_path(text):
    """The parts of a path relative to the app folder, or None when it is not one."""
    parts = text.replace("/", "\\").split("\\")
    if text.startswith(("\\", "/")) or ":" in text or any(part in ("", ".", "..")
                                                          for part in parts):
        return None
    return parts


def _lines(text):
    """(line number, section or None, name, value) for each entry line, and the faults of the
    lines that are no entry, section or comment."""
    entries, faults, section = [], [], None
    for number, raw in enumerate(text.split("\n"), 1):
        line = raw.removesuffix("\r").strip(" \t")
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip()
            entries.append((number, section, None, None))
        elif "=" in line:
            name, value = line.split("=", 1)
            entries.append((number, section, name.strip(), value.strip()))
        else:
            faults.append(f"line {number}: {line!r} is no [section], name=value or ; comment")
    return entries, faults


def read(text, files):
    """Reads app.ini's text; files is the set of the sources' file paths relative to the app
    folder, with "/" between folders, which shortcuts and Program must name."""
    description = Description()
    entries, faults = _lines(text.removeprefix("\xef\xbb\xbf"))
    lowered_files = {path.lower() for path in files}
    keys = {}
    seen = {}
    current = None
    for number, section, name, value in entries:
        where = f"line {number}"
        if name is None:
            current = _section(section, keys, description, where, faults)
            continue
        if section is None:
            faults.append(f"{where}: {name}= stands before any [section]")
            continue
        if current is None:
            continue
        kind = current if isinstance(current, str) else "key"
        fault = _forged(name)
        if fault:
            faults.append(f"{where}: the name {name!r} {fault}")
            continue
        command = kind in ("PreExecute", "PostExecute")
        fault = carriable(name) or carriable(value, quotes=command)
        if fault:
            faults.append(f"{where}: {name}={value} {fault}; {CARRIED}")
        if not name:
            faults.append(f"{where}: an entry without a name")
            continue
        seen_key = (kind if kind != "key" else (current.root, current.path.lower()), name.lower())
        if seen_key in seen:
            faults.append(f"{where}: {name} is given twice in [{section}] (also line "
                          f"{seen[seen_key]})")
            continue
        seen[seen_key] = number
        if len(value) > VALUE_ROOM:
            faults.append(f"{where}: the value of {name} is longer than {VALUE_ROOM} characters")
        if kind == "App":
            _app_entry(description, name, value, where, faults)
        elif kind == "Shortcuts":
            _shortcut(description, name, value, where, lowered_files, faults)
        elif kind in ("PreExecute", "PostExecute"):
            if not value:
                faults.append(f"{where}: the command {name} is empty")
            target = description.pre_execute if kind == "PreExecute" else description.post_execute
            target.append((name, value))
            description.commands.append((number, name, value))
        else:
            current.values.append((name, value))
    _app_checks(description, lowered_files, faults)
    _key_checks(description, faults)
    _command_checks(description, faults)
    return description, faults


def _forged(name):
    """Why a name would change the log's sections or comments, or None."""
    if any(char in name for char in "\r\n"):
        return "holds a line end, which would end its line in the uninstall log"
    if name.startswith(("[", ";")):
        return (f"starts with {name[0]}, which the uninstall log would read as a "
                + ("section" if name[0] == "[" else "comment"))
    return None


def _command_checks(description, faults):
    """{app} in a command brings the folder's name into it: a blank outside quotes splits the
    command, and a character of CMD_SYNTAX acts in cmd even in quotes."""
    folder = description.folder
    syntax = sorted(set(folder) & set(CMD_SYNTAX))
    for number, name, command in description.commands:
        # The system's INI reader drops one pair of quotes around a whole value.
        if len(command) > 1 and command[0] in "\"'" and command[-1] == command[0]:
            command = command[1:-1]
        at = command.find("{app}")
        while at >= 0 and folder:
            where = f"line {number}: {{app}} in the command {name}"
            if syntax:
                faults.append(f"{where} brings {' '.join(syntax)} of the folder's name into it, "
                              "which cmd reads as syntax even in quotes; rename the folder")
                break
            if (" " in folder or "\t" in folder) and command.count('"', 0, at) % 2 == 0:
                faults.append(f"{where} brings the blank of the folder's name outside quotes "
                              f"into it, which splits the command there; quote the path "
                              f"(\"{{app}}\\...\") or rename the folder")
                break
            at = command.find("{app}", at + 1)


def _section(section, keys, description, where, faults):
    """The section a header opens: a name of SECTIONS, a Key, or None after a fault."""
    for known in SECTIONS:
        if section.lower() == known.lower():
            return known
    root, _, path = section.partition("\\")
    if root.upper() in ROOTS and path:
        fault = carriable(section)
        if fault:
            faults.append(f"{where}: the key [{section}] {fault}; {CARRIED}")
            return None
        parts = path.split("\\")
        if any(not part or part != part.strip() or set(part) & set("[]=") for part in parts):
            faults.append(f"{where}: the key [{section}] has an empty level, blanks around a "
                          "level, or [ ] =, which the log cannot carry")
            return None
        if parts[0].lower() != "software" or len(parts) < 2:
            faults.append(f"{where}: the key [{section}] is not below Software\\<a key of the "
                          "app's own>")
            return None
        identity = (ROOTS[root.upper()], path.lower())
        if identity not in keys:
            keys[identity] = Key(ROOTS[root.upper()], path)
            description.keys.append(keys[identity])
        return keys[identity]
    faults.append(f"{where}: unknown section [{section}]; known are [App], [Shortcuts], "
                  "[PreExecute], [PostExecute] and keys such as [HKCU\\Software\\MyApp]")
    return None


def _app_entry(description, name, value, where, faults):
    for key in APP_KEYS:
        if name.lower() == key.lower():
            description.app[key] = value
            return
    faults.append(f"{where}: unknown [App] entry {name}; known are " + ", ".join(APP_KEYS))


def _shortcut(description, name, value, where, files, faults):
    fault = invalid_name(name + ".url") or invalid_name(name)
    if fault:
        faults.append(f"{where}: the shortcut name {name!r} {fault}")
        return
    parts = relative_path(value)
    if parts is None:
        faults.append(f"{where}: the shortcut {name} leads to {value!r}, which is no path "
                      "relative to the app folder")
        return
    if "/".join(parts).lower() not in files:
        faults.append(f"{where}: the shortcut {name} leads to {value}, which the sources lack")
        return
    description.shortcuts.append((name, "\\".join(parts)))


def _app_checks(description, files, faults):
    for key in ("Name", "Folder"):
        if not description.app.get(key):
            faults.append(f"[App] {key} is missing; it is required")
    folder = description.folder
    if folder:
        fault = invalid_name(folder)
        if fault:
            faults.append(f"[App] Folder {folder!r} {fault}; it must be one folder name")
        elif "=" in folder:
            faults.append(f"[App] Folder {folder} holds =, which the log cannot carry in a name")
        elif folder.lower() == INSTALL_ROOT:
            faults.append(f"[App] Folder {folder} is the install root's name; choose another")
    log = description.log
    if log and "Log" in description.app:
        fault = invalid_name(log + ".del") or invalid_name(log)
        if fault:
            faults.append(f"[App] Log {log!r} {fault}")
    if log and "%" in log:
        faults.append(f"[App] Log {log} holds %, which would cost the app its quiet uninstall "
                      "string; set Log to a name without it")
    version = description.app.get("Version")
    if version is not None and not _VERSION.fullmatch(version):
        faults.append(f"[App] Version {version!r} is no version such as 1.2 or 1.2.3.4")
    program = description.program
    if program is not None:
        parts = relative_path(program)
        if parts is None:
            faults.append(f"[App] Program {program!r} is no path relative to the app folder")
        elif "/".join(parts).lower() not in files:
            faults.append(f"[App] Program {program} is not among the sources' files")


def _key_checks(description, faults):
    # The log names each of the app's keys once, by its path alone; the root is its value.
    roots = {}
    for key in description.top_keys():
        roots.setdefault(key.path.lower(), []).append(key)
    for keys in roots.values():
        if len(keys) > 1:
            faults.append(f"the key {keys[0].path} is declared under both HKCU and HKLM, which "
                          "the uninstall log cannot tell apart; give them different names")
    for key in description.top_keys():
        parts = key.path.split("\\")
        if len(parts) != 2:
            faults.append(f"the key [{key.root}\\{key.path}] is the topmost the app declares, so "
                          f"it would be removed whole; declare [{key.root}\\Software\\<a key of "
                          "the app's own>] above it")
        elif parts[1].lower() in SHARED_KEYS:
            faults.append(f"the key [{key.root}\\{key.path}] is shared with other programs and "
                          "would be removed whole; use a key of the app's own")


def substituted(text, app, drive):
    """A value with {app} and {drive} replaced; other braces stay."""
    return text.replace("{app}", app).replace("{drive}", drive)
