"""An app described in one app.ini, read with the checks that keep its install safe.

A package source may hold app.ini in place of setup.bat: what the app installs and what its
uninstall removes then come from one description, so they cannot drift apart. The format:

    [App]                    Name (required), Folder (required: X:\\<Folder>), Log (the log's
                             name in X:\\tarnwick without .del; default Folder), Program (the main
                             program, relative to the app folder)
    [Shortcuts]              <shortcut name>=<target relative to the app folder>
    [HKCU\\Software\\<Own>]    <value name>=<data>, a string or a typed value
                             (kit/registry_values.py); any keys below the app's own too.
                             The same key may stand under both roots. The topmost key
                             declared is removed whole, so it must be the app's own:
                             Software\\<Own>, Software\\tarnwick\\<Product>, or below
                             Software\\Classes one of the app's file types, ProgIDs, classes or
                             protocols (see CLASS_SHAPES)
    [PreExecute], [PostExecute]   the uninstall's commands, as the log has them; they may
                             hold double quotes, to quote a path that holds {app}
    [Folders], [Files], [EmptyFolders]   what the app makes while it runs, as the log has them;
                             every path lies inside the app folder ({app}\\cache)

app.ini is UTF-8, with or without a byte order mark, so that a character outside ASCII can be
named as the engineer wrote it; every name and value must still be printable ASCII.

Section names and [App] keys ignore letter case; the other names keep theirs. Only "=" separates
a name from its value, blanks around both are dropped, and a line that starts with ";" is a
comment. Lines end at a line feed, as the system's INI reader ends them; a name that starts with
"[" or ";" or holds a line end is refused, since the uninstall log would read it as a section or
a comment. In any value, {app} and {drive} stand for the app folder and the chosen drive.

read(text, files) returns (Description, faults): faults is a list of lines, one per fault, and
the description is usable only when it is empty.
"""

import re

from kit import registry_values
from kit.command_form import form_fault

# The log's sections that a description may add entries to, for what the app makes while it runs.
RUN_TIME = ("Folders", "Files", "EmptyFolders")
SECTIONS = ("App", "Shortcuts", "PreExecute", "PostExecute") + RUN_TIME
APP_KEYS = ("Name", "Folder", "Log", "Program", "Version")
ROOTS = {"HKCU": "HKCU", "HKEY_CURRENT_USER": "HKCU", "HKLM": "HKLM",
         "HKEY_LOCAL_MACHINE": "HKLM"}
TOKENS = ("{app}", "{drive}")
INSTALL_ROOT = "tarnwick"
# Keys below Software that hold what other programs keep: never an app's own key. The maker's
# key and Software\Classes have rules of their own.
SHARED_KEYS = ("clients", "microsoft", "policies", "registeredapplications", "wine", "wow6432node")
# The maker's key below Software, shared by its apps: each app declares its own product key below
# it, and the uninstaller's setting lives at this name there.
MAKER_KEY = INSTALL_ROOT
UNINSTALLER_KEY = "Uninstaller"
CLASSES = "classes"
# Keys right below Software\Classes that every program shares, each with why; an app's own
# names below the first four are its {GUID}s.
SHARED_CLASSES = {
    "clsid": "holds every program's COM classes",
    "appid": "holds every program's COM app IDs",
    "interface": "holds every program's COM interfaces",
    "typelib": "holds every program's type libraries",
    "*": "holds what the shell offers for every file type",
    "directory": "holds what the shell offers for every folder",
    "folder": "holds what the shell offers for every folder and shell folder",
    "drive": "holds what the shell offers for every drive",
    "allfilesystemobjects": "holds what the shell offers for every file and folder",
    "systemfileassociations": "holds the shell's settings for whole kinds of file",
    "applications": "holds every program's registration as an app that opens files",
    "mime": "holds the content types that every program shares",
    "installer": "holds Windows Installer's record of every installed product",
    "local settings": "holds the shell's own settings",
    "wow6432node": "is the 32-bit view of the same classes, shared as they are",
}
GUID_CONTAINERS = ("clsid", "appid", "interface", "typelib")
_GUID = re.compile(r"\{[0-9A-Fa-f]{8}-([0-9A-Fa-f]{4}-){3}[0-9A-Fa-f]{12}\}")
PROTOCOL_VALUE = "URL Protocol"
CLASS_SHAPES = ("an extension (.demo), a ProgID with a dot (DemoApp.Document), "
                "CLSID, AppID, Interface or TypeLib followed by one {GUID}, or a protocol without "
                "a dot whose key declares the value URL Protocol")
# The names that make-package gives the log's entries of its own: the app folder's in [Folders]
# and [EmptyFolders], and the shortcuts' in [Files], which setup.bat appends as <folder>\<name>.url.
APP_FOLDER_ENTRY = "App"
# The [EmptyFolders] entry's name: a path inside the app folder that is gone once [Folders] has
# emptied it, so the app folder itself goes when it is empty.
GONE_CHILD = "~removed"
_RESERVED = re.compile(r"(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?", re.IGNORECASE)
_NOT_IN_NAMES = '<>:"/\\|?*'
CARRIED = "cmd carries only printable ASCII without double quotes"
ASCII_ONLY = ("names and values must be printable ASCII, since the uninstall log is read in the "
              "machine's own code page: use an ASCII spelling")
_VERSION = re.compile(r"\d{1,5}(\.\d{1,5}){0,3}")
# Characters of a folder's name that cmd reads as syntax, or splits a command at, wherever {app}
# brings them: the uninstaller passes an item that holds no blank without its quotes.
CMD_SYNTAX = "&|<>^%!,;"
# The uninstaller reads each log value into a room of this many characters.
VALUE_ROOM = 2047


class Key:
    """A registry key the app writes: its root (HKCU or HKLM), its path below the root, the line
    that declares it first, and its values in file order, (name, data as written) pairs."""

    def __init__(self, root, path, line=0):
        self.root = root
        self.path = path
        self.line = line
        self.values = []


class Description:
    """What app.ini says, with names as written and {app}/{drive} still in the values."""

    def __init__(self):
        self.app = {}
        self.app_lines = {}  # the line of each [App] entry, and of the [App] header as "App"
        self.commands = []  # (line number, name, command) of both command sections
        self.shortcuts = []
        self.keys = []
        self.pre_execute = []
        self.post_execute = []
        # What the app makes while it runs: (line number, name, value) by log section.
        self.run_time = {section: [] for section in RUN_TIME}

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
            return f"holds {shown_character(char)}"
    return None


def misspelled_token(text):
    """Why a text holds {app} or {drive} in another letter case, which would stay as written, or
    None."""
    for token in TOKENS:
        at = text.lower().find(token)
        while at >= 0:
            written = text[at:at + len(token)]
            if written != token:
                return (f"writes {written}, which is taken as it stands: the token is {token}, "
                        "in lower case")
            at = text.lower().find(token, at + 1)
    return None


def shown_character(char):
    """A character as written, in quotes, with its code point; a control character escaped."""
    shown = char if char.isprintable() else repr(char)[1:-1]
    return f"'{shown}' (U+{ord(char):04X})"


def uncarried(text, quotes=False):
    """Why a name or value cannot go into the log or through cmd, with what to do, or None."""
    fault = carriable(text, quotes)
    if fault is None:
        return None
    return fault + "; " + (CARRIED if fault == "holds a double quote" else ASCII_ONLY)


def decoded(data):
    """app.ini's bytes as text: UTF-8, a byte order mark dropped; (text, None), or (None, fault)
    when the bytes are no UTF-8."""
    try:
        return data.decode("utf-8").removeprefix("\ufeff"), None
    except UnicodeDecodeError as error:
        line = data[:error.start].count(b"\n") + 1
        return None, (f"line {line}: byte 0x{data[error.start]:02X} is no UTF-8; save app.ini as "
                      "UTF-8")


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
    entries, faults = _lines(text.removeprefix("\ufeff"))
    lowered_files = {path.lower() for path in files}
    keys = {}
    seen = {}
    current = None
    for number, section, name, value in entries:
        where = f"line {number}"
        if name is None:
            current = _section(section, keys, description, number, faults)
            if current == "App":
                description.app_lines.setdefault("App", number)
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
        # Commands may quote a path, and registry data reaches the registry through keys.reg,
        # never through cmd.
        quotes = kind in ("PreExecute", "PostExecute", "key")
        fault = uncarried(name)
        if fault:
            faults.append(f"{where}: the name {name!r} {fault}")
        else:
            fault = uncarried(value, quotes=quotes)
            if fault:
                faults.append(f"{where}: {name} {fault}")
            elif misspelled_token(name) or misspelled_token(value):
                faults.append(f"{where}: {name} "
                              + (misspelled_token(name) or misspelled_token(value)))
                continue
            elif kind == "key":
                fault = registry_values.parsed(value)[1]
                if fault:
                    faults.append(f"{where}: the value {name} {fault}")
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
            _app_entry(description, name, value, number, faults)
        elif kind == "Shortcuts":
            _shortcut(description, name, value, where, lowered_files, faults)
        elif kind in ("PreExecute", "PostExecute"):
            if not value:
                faults.append(f"{where}: the command {name} is empty")
            target = description.pre_execute if kind == "PreExecute" else description.post_execute
            target.append((name, value))
            description.commands.append((number, name, value))
        elif kind in RUN_TIME:
            _run_time_entry(description, kind, number, name, value, faults)
        else:
            current.values.append((name, value))
    _app_checks(description, lowered_files, faults)
    _key_checks(description, faults)
    _command_checks(description, faults)
    _run_time_checks(description, faults)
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
        reported = len(faults)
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
        # One fault a command: a value too long, or a folder's name that breaks it, says enough.
        fault = form_fault(command) if len(command) <= VALUE_ROOM else None
        if fault and len(faults) == reported:
            faults.append(f"line {number}: the command {name}: {fault}")


def _section(section, keys, description, number, faults):
    """The section a header opens: a name of SECTIONS, a Key, or None after a fault."""
    where = f"line {number}"
    for known in SECTIONS:
        if section.lower() == known.lower():
            return known
    root, _, path = section.partition("\\")
    if root.upper() in ROOTS and path:
        fault = uncarried(section)
        if fault:
            faults.append(f"{where}: the key [{section}] {fault}")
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
            keys[identity] = Key(ROOTS[root.upper()], path, number)
            description.keys.append(keys[identity])
        return keys[identity]
    faults.append(f"{where}: unknown section [{section}]; known are [App], [Shortcuts], "
                  "[PreExecute], [PostExecute], [Folders], [Files], [EmptyFolders] and keys such "
                  "as [HKCU\\Software\\MyApp]")
    return None


def inside_app_folder(path):
    """Why a path is no path inside the app folder written as {app}\\..., or None."""
    if not path:
        return "is empty; write {app}\\ and the path within it"
    rest = path[len("{app}"):] if path.startswith("{app}") else None
    if rest == "" or rest == "\\":
        return "is the app folder itself, which the log already removes whole"
    parts = relative_path(rest[1:]) if rest and rest[0] == "\\" else None
    if parts is not None and not any("{" in part or invalid_name(part) for part in parts):
        return None
    if rest is not None:
        return "is no path inside the app folder; write {app}\\ and the path within it"
    drive_top = re.fullmatch(r"(\{drive\}|[A-Za-z]:)\\[^\\]+\\?", path)
    if drive_top:
        return ("lies at the top of a drive, which belongs to whoever makes it first; keep the "
                "app's data inside its folder ({app}\\...)")
    if re.search(r"%(appdata|localappdata|userprofile|homepath|temp|tmp)%|\\users\\|"
                 r"\\documents and settings\\", path, re.IGNORECASE):
        return ("lies in a user's profile: data that an app makes per user is the user's, and "
                "stays; list only places inside the app folder ({app}\\...)")
    return ("lies outside the app folder, where the uninstall would remove what others own; list "
            "only places inside it ({app}\\...)")


def _run_time_entry(description, section, number, name, value, faults):
    where = f"line {number}: [{section}] {name}"
    places = [("the path", name), ("the folder", value)] if section == "EmptyFolders" else [
        ("the " + section[:-1].lower(), value)]
    for what, path in places:
        fault = inside_app_folder(path)
        if fault:
            faults.append(f"{where}: {what} {path} {fault}")
            return
    if section == "EmptyFolders" and name.rstrip("\\").lower() == value.rstrip("\\").lower():
        faults.append(f"{where}: the path is the folder itself, whose own . and .. always match "
                      "path\\*, so it is never removed; name a file or subfolder inside it")
        return
    description.run_time[section].append((number, name, value))


def _run_time_checks(description, faults):
    """A name of the description that the log's own entries of that section already use would
    make both one entry."""
    generated = {"Folders": {APP_FOLDER_ENTRY.lower()},
                 "EmptyFolders": {f"{{app}}\\{GONE_CHILD}".lower()},
                 "Files": set()}
    links = ["\\" + name.lower() + ".url" for name, _ in description.shortcuts]
    for section, entries in description.run_time.items():
        for number, name, _ in entries:
            lowered = name.lower()
            if lowered in generated[section] or (section == "Files" and lowered.endswith(
                    tuple(links))):
                faults.append(f"line {number}: [{section}] {name} is a name that make-package "
                              "gives an entry of its own in that section of the log; choose "
                              "another name")


def _app_entry(description, name, value, number, faults):
    for key in APP_KEYS:
        if name.lower() == key.lower():
            description.app[key] = value
            description.app_lines[key] = number
            return
    faults.append(f"line {number}: unknown [App] entry {name}; known are " + ", ".join(APP_KEYS))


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
    def at(key):
        """Where an [App] entry stands: its line, or the [App] header's for a missing one."""
        number = description.app_lines.get(key, description.app_lines.get("App"))
        return f"line {number}: " if number else ""

    for key in ("Name", "Folder"):
        if not description.app.get(key):
            faults.append(f"{at(key)}[App] {key} is missing; it is required")
    folder = description.folder
    if folder:
        fault = invalid_name(folder)
        if fault:
            faults.append(f"{at('Folder')}[App] Folder {folder!r} {fault}; it must be one folder "
                          "name")
        elif "=" in folder:
            faults.append(f"{at('Folder')}[App] Folder {folder} holds =, which the log cannot "
                          "carry in a name")
        elif folder.lower() == INSTALL_ROOT:
            faults.append(f"{at('Folder')}[App] Folder {folder} is the install root's name; "
                          "choose another")
    log = description.log
    log_at = at("Log" if "Log" in description.app else "Folder")
    if log and "Log" in description.app:
        fault = invalid_name(log + ".del") or invalid_name(log)
        if fault:
            faults.append(f"{log_at}[App] Log {log!r} {fault}")
    if log and "%" in log:
        faults.append(f"{log_at}[App] Log {log} holds %, which would cost the app its quiet "
                      "uninstall string; set Log to a name without it")
    version = description.app.get("Version")
    if version is not None and not _VERSION.fullmatch(version):
        faults.append(f"{at('Version')}[App] Version {version!r} is no version such as 1.2 or "
                      "1.2.3.4")
    program = description.program
    if program is not None:
        parts = relative_path(program)
        if parts is None:
            faults.append(f"{at('Program')}[App] Program {program!r} is no path relative to the "
                          "app folder")
        elif "/".join(parts).lower() not in files:
            faults.append(f"{at('Program')}[App] Program {program} is not among the sources' "
                          "files")


def version_note(description):
    """The note for a description without Version: where the entry's DisplayVersion comes from
    then."""
    if description.version:
        return None
    if description.program is None:
        return ("[App] has no Version and no Program, so the app's entry in the list of installed "
                "apps shows no version; set Version=1.0 to show one")
    return (f"[App] has no Version, so the app's entry takes its DisplayVersion from Program's "
            f"file version ({description.program}); set Version=1.0 to choose it")


def _key_checks(description, faults):
    # A key declared under both roots is named twice in the log's [Keys], HKLM's as
    # log_key_names gives it.
    for key in description.top_keys():
        fault = _top_key_fault(key)
        if fault:
            faults.append(f"line {key.line}: the key [{key.root}\\{key.path}] {fault}")


def log_key_names(description):
    """The log's [Keys] entries, (key path, root in lower case), one per topmost key. A key that
    HKCU declares too gets, under HKLM, its path with a trailing backslash: an entry name of its
    own in the log, which the uninstaller splits into the same key names."""
    top = description.top_keys()
    current_user = {key.path.lower() for key in top if key.root == "HKCU"}
    return [(key.path + ("\\" if key.root == "HKLM" and key.path.lower() in current_user else ""),
             key.root.lower()) for key in top]


def _top_key_fault(key):
    """Why a topmost declared key is not the app's own, which the uninstall removes whole, or
    None."""
    parts = key.path.split("\\")
    below = parts[1].lower()
    if below == MAKER_KEY:
        if len(parts) == 2:
            return ("is the maker's, shared by its apps; declare the app's own below it, "
                    f"[{key.root}\\Software\\{MAKER_KEY}\\<Product>]")
        if parts[2].lower() == UNINSTALLER_KEY.lower():
            return "holds the uninstaller's setting; choose another product name"
        if len(parts) > 3:
            return _deeper(key, f"Software\\{MAKER_KEY}\\{parts[2]}")
        return None
    if below == CLASSES:
        return _class_key_fault(key, parts)
    if below in SHARED_KEYS:
        if len(parts) > 2:
            return (f"lies in Software\\{parts[1]}, a shared key that other programs keep theirs "
                    "in, and would be removed whole; an app declares keys of its own only, such "
                    f"as [{key.root}\\Software\\{MAKER_KEY}\\<Product>]")
        return ("is shared with other programs and would be removed whole; use a key of the app's "
                "own")
    if len(parts) > 2:
        return _deeper(key, "Software\\<a key of the app's own>")
    return None


def _class_key_fault(key, parts):
    """The rule of shapes below Software\\Classes: the topmost key must be one of CLASS_SHAPES."""
    if len(parts) == 2:
        return ("holds every program's file types and classes and would be removed whole; "
                "declare the app's own below it: " + CLASS_SHAPES)
    name = parts[2].lower()
    if name in SHARED_CLASSES:
        if name in GUID_CONTAINERS and len(parts) == 4:
            if _GUID.fullmatch(parts[3]):
                return None
            return (f"names {parts[3]} below {parts[2]}, which is no {{GUID}} such as "
                    "{12345678-9ABC-DEF0-1234-56789ABCDEF0}")
        if name in GUID_CONTAINERS and len(parts) > 4:
            return _deeper(key, "\\".join(parts[:4]))
        advice = (f"declare the app's own {{GUID}} below it, [{key.root}\\Software\\Classes\\"
                  f"{parts[2]}\\{{GUID}}]" if name in GUID_CONTAINERS
                  else "declare the app's own file type, ProgID or protocol instead")
        return f"{SHARED_CLASSES[name]} and would be removed whole; {advice}"
    if len(parts) > 3:
        return _deeper(key, "\\".join(parts[:3]))
    if name.strip("."):
        if "." in name:
            return None  # an extension, or a ProgID
        if any(value.lower() == PROTOCOL_VALUE.lower() for value, _ in key.values):
            return None
    return f"is none of the app's own classes, which are {CLASS_SHAPES}"


def _deeper(key, shape):
    return (f"is the topmost the app declares, so it would be removed whole; declare "
            f"[{key.root}\\{shape}] above it")


def substituted(text, app, drive):
    """A value with {app} and {drive} replaced; other braces stay."""
    return text.replace("{app}", app).replace("{drive}", drive)
