"""What the package checker finds: failed runs, risky and dangling log entries, collateral damage
and leftovers, from the programs' console output, the log entries and three snapshots of the
world (before the install, after it, after the uninstall), leaving out the churn that an idle
world shows. Reports them as lines and as JSON."""

import re

from kit.console_lines import REPORT_START, without_stamp
from kit.world_snapshot import CURRENT_USER, LOCAL_MACHINE, key_name

KINDS = ("FAILED", "RISKY", "DANGLING", "COLLATERAL", "LEFTOVER after upgrade", "LEFTOVER")

# Lines by which the programs say that a step failed.
FAILURE_MARKS = (b"Couldn't delete", b"Couldn't register", b"FAILED", b"REFUSED", b"ACCESS DENIED",
                 b"WARNING!")
# The installer reports the error that ends its run in one line: class name, ": ", message.
# Only the classes it raises count: a command's own line, such as taskkill's "ERROR: The process
# ... not found.", is no error of the installer's.
INSTALLER_CLASSES = (b"EShellFolders", b"EInstallRoot", b"EOSError", b"EInputEnded", b"Exception")
INSTALLER_ERROR = rb"^(" + b"|".join(INSTALLER_CLASSES) + rb"): "
# The installer's line for a setup.bat that ended with a code other than 0.
SETUP_ENDED = rb"^The setup script ended with code (-?\d+)"
# The installer's line before it starts the upgrade run, and the upgrade run's line after the
# old version's commands: what was written to error output between them is those commands',
# never setup.bat's, which runs after the upgrade run has ended.
UPGRADE_START = b"Replacing "
UPGRADE_COMMANDS_DONE = b"Deleting what the new version does not install..."
INSTALL_MARKS = (UPGRADE_START, UPGRADE_COMMANDS_DONE)
UPDATE_LINE = b"Updating installer..."

# The sections whose entries name places, in the order the uninstaller works them.
PLACE_SECTIONS = ("Folders", "Files", "EmptyFolders", "Keys")
# Entries that name nothing after the install are typos only where the uninstaller removes what
# they name; an [EmptyFolders] folder may rightly be gone already.
DANGLING_SECTIONS = ("Folders", "Files", "Keys")

# The system's own places, which no app's log may name: the Windows folder, each user's temp
# folders, keys outside the two Software keys, and Wine's own keys.
_SYSTEM_FOLDERS = (("windows",), ("users", "*", "temp"),
                   ("users", "*", "appdata", "local", "temp"))
_SYSTEM_KEYS = ("software\\wine", "software\\wow6432node\\wine")
# Keys that the apps share and Windows always has: the maker's key, below which each app's
# uninstall removes only its own product key, and Software\Classes, below which it removes only
# the app's own file types and classes. A fresh Wine world may lack them until an install makes
# them, so each may rightly stay behind, empty.
_SHARED_KEYS = tuple((root + "\\" + path).lower() for root in (CURRENT_USER, LOCAL_MACHINE)
                     for path in ("software\\tarnwick", "software\\wow6432node\\tarnwick",
                                  "software\\classes", "software\\wow6432node\\classes"))


class Finding:
    def __init__(self, kind, subject, identity=None, **details):
        self.kind = kind
        self.subject = subject
        self.details = details
        # For a changed object: the identity of its snapshot item, which churn is made of.
        self.identity = identity

    @classmethod
    def from_json(cls, data):
        data = dict(data)
        identity = data.pop("identity", None)
        return cls(data.pop("kind"), data.pop("object"),
                   tuple(identity) if identity else None, **data)

    def line(self):
        """The finding as one line: kind and object, then the long form of a path that the
        object names in short form, then why, where the kind alone does not say it."""
        text = f"{self.kind} {self.subject}"
        if self.details.get("long_form"):
            text += f" (long form: {self.details['long_form']})"
        if self.details.get("why"):
            text += f": {self.details['why']}"
        return text

    def as_json(self):
        return {"kind": self.kind, "object": self.subject, **self.details}

    def __repr__(self):
        return f"Finding({self.line()!r})"


class Entry:
    """One log entry as the uninstaller reads it, with what it named right after the install:
    state D (a folder), F (a file), K (a key), - (nothing), ? (no valid root for a key), and
    where: the long path (as far as it exists, the rest as the log has it) or the registry's
    name of the key. For an [EmptyFolders] entry, name_where is the long path of its name, the
    path whose contents decide whether the folder is removed."""

    def __init__(self, log, section, name, value, state, where, name_where=""):
        self.log = log
        self.section = section
        self.name = name
        self.value = value
        self.state = state
        self.where = where
        self.name_where = name_where

    def text(self):
        return f"[{self.section}] {self.name}={self.value}"

    def long_form(self):
        """The long path of the entry's value when the log names it in another form, else
        None."""
        if self.section == "Keys" or not self.where or self.where.lower() == self.value.lower():
            return None
        return self.where

    def finding(self, kind, reason, why=None):
        details = dict(section=self.section, name=self.name, value=self.value, log=self.log,
                       reason=reason)
        if self.long_form():
            details["long_form"] = self.long_form()
        if why:
            details["why"] = why
        return Finding(kind, self.text(), **details)


def parse_log_facts(log, output):
    """The entries that log_facts.exe printed for one log."""
    entries = []
    for line in output.decode("latin-1").splitlines():
        fields = line.split("\x1f")
        if len(fields) in (5, 6):
            entries.append(Entry(log, *fields))
    return entries


def run_failures(program, result, timeout):
    """FAILED findings of one program run: each failure line it printed, its error report, an
    exit code the programs use for failures only, or a run that did not end. For install.exe
    also setup.bat's failure: what the script wrote to its error output (the installer itself
    writes nothing there), or the installer's line for a code other than 0."""
    found = []
    if program == "install.exe":
        found += setup_failures(result)

    def failed(line):
        found.append(Finding("FAILED", f"{program}: {line}", program=program, line=line))

    for raw in result.stdout.split(b"\r\n"):
        line = without_stamp(raw)
        if re.match(REPORT_START, line):
            # The report's message goes on after a single line feed.
            failed(line.replace(b"\n", b" ").decode("latin-1").strip())
        elif any(mark in line for mark in FAILURE_MARKS):
            failed(line.decode("latin-1"))
        elif program == "install.exe" and re.match(SETUP_ENDED, line):
            continue  # setup.bat's failure, told above
        elif program == "install.exe" and re.match(INSTALLER_ERROR, line):
            failed(line.decode("latin-1"))
        elif line.startswith(UPDATE_LINE) and line != UPDATE_LINE + b"OK":
            failed(line.decode("latin-1"))
    if result.timed_out:
        failed(f"did not end within {timeout} seconds")
    elif result.code not in (0, None) and not found:
        failed(f"exit code {result.code}")
    return found


def setup_failures(result):
    """A FAILED finding for setup.bat when it reported an error or ended with a code other
    than 0: its first error line, else the code."""
    errors = [line.strip() for line in setup_error_output(result).decode("latin-1").splitlines()
              if line.strip()]
    ended = next((re.match(SETUP_ENDED, line) for line in result.stdout.split(b"\r\n")
                  if re.match(SETUP_ENDED, line)), None)
    if errors:
        text = errors[0] + (f" (it ended with code {ended.group(1).decode()})" if ended else "")
    elif ended:
        text = f"ended with code {ended.group(1).decode()}"
    else:
        return []
    return [Finding("FAILED", "setup.bat: " + text, program="setup.bat", line=text)]


def setup_error_output(result):
    """What setup.bat wrote to error output in an install.exe run: all of it but what the
    upgrade run's commands wrote there."""
    start = result.marks.get(UPGRADE_START)
    if start is None:
        return result.stderr
    end = result.marks.get(UPGRADE_COMMANDS_DONE, len(result.stderr))
    return result.stderr[:start] + result.stderr[end:]


def with_long_forms(findings, entries):
    """The FAILED findings of a run, each line that quotes a path of the log in another form
    than its long one followed by that long form."""
    # The longest first, and only where the quoted path ends: a folder's value is no file's.
    forms = sorted(((entry.value, entry.long_form()) for entry in entries if entry.long_form()),
                   key=lambda form: -len(form[0]))
    for finding in findings:
        line = finding.details.get("line", "")
        for value, long_form in forms:
            if re.search(re.escape(value) + r"(?![\\\w~])", line, re.IGNORECASE):
                finding.details["long_form"] = long_form
                break
    return findings


def empty_folder_findings(entries, after):
    """DANGLING findings of the [EmptyFolders] entries that could not fire: after the
    uninstall the folder is still there and so is the path whose contents keep it, a folder
    (whose own . and .. always match path\\*)."""
    found = []
    for entry in entries:
        if entry.section != "EmptyFolders" or not entry.name_where:
            continue
        folder = after.get(entry.where)
        matched = _what_matches(after, entry.name_where)
        if folder is None or folder.kind != "folder" or not matched:
            continue
        found.append(entry.finding(
            "DANGLING", f"{entry.name}\\* still matches something after the uninstall",
            why=(f"{entry.name}\\* still matches something after the uninstall ({matched}), so "
                 f"{entry.value} stays; the path must be something that is gone once [Folders] "
                 "and [Files] have run, such as a file or subfolder of the app")))
    return found


def _what_matches(snapshot, path):
    """What path\\* finds in a snapshot, or None: a folder always has its own . and .., a
    drive's top only what it holds."""
    path = path.rstrip("\\")
    if len(path) == 2 and path[1] == ":":
        top = path.lower() + "\\"
        held = any(item.kind in ("file", "folder", "link") and item.name.lower().startswith(top)
                   for item in snapshot)
        return "the drive is not empty" if held else None
    item = snapshot.get(path)
    return "a folder's own . and .. always do" if item and item.kind == "folder" else None


def entry_findings(entries, before, after_install):
    """RISKY and DANGLING findings of the log entries, in log order."""
    created_folders = {item.name.lower() for item in after_install
                       if item.kind == "folder" and item.name not in before}
    # What an app makes while it runs is not there yet after the install; inside a folder that
    # the same log empties, nothing of it can stay behind when the entry names nothing.
    emptied = [(entry.log, entry.where.lower()) for entry in entries
               if entry.section == "Folders" and entry.state == "D"]
    risky, dangling = [], []
    for entry in entries:
        if entry.section not in PLACE_SECTIONS or entry.state == "?":
            continue
        if entry.state == "-":
            inside = entry.section != "Keys" and any(
                log == entry.log and entry.where.lower().startswith(folder.rstrip("\\") + "\\")
                for log, folder in emptied)
            if entry.section in DANGLING_SECTIONS and not inside:
                dangling.append(entry.finding("DANGLING", "names nothing after the install"))
            continue
        if entry.section == "Keys":
            target = key_name(entry.where)
            system = is_system_key(target)
        else:
            target = entry.where
            system = is_system_path(target)
        if system:
            risky.append(entry.finding("RISKY", "names the system's own place"))
        elif target in before:
            risky.append(entry.finding("RISKY", "names what existed before the install"))
        elif entry.section == "Folders" and not _within(target, created_folders):
            risky.append(entry.finding("RISKY", "outside every folder the install created"))
    return risky + dangling


def is_system_path(windows_path):
    """Whether a path lies in the Windows folder or a user's temp folders."""
    parts = [part.lower() for part in windows_path.split("\\")[1:] if part]
    return any(len(parts) >= len(pattern) and
               all(want in ("*", have) for want, have in zip(pattern, parts))
               for pattern in _SYSTEM_FOLDERS)


def is_system_key(name):
    """Whether a key lies outside HKEY_CURRENT_USER\\Software and HKEY_LOCAL_MACHINE\\Software,
    or in Wine's own keys there."""
    root, _, path = name.partition("\\")
    path = path.lower()
    if root.upper() not in (CURRENT_USER, LOCAL_MACHINE):
        return True
    if path != "software" and not path.startswith("software\\"):
        return True
    return any(path == wine or path.startswith(wine + "\\") for wine in _SYSTEM_KEYS)


def _within(path, folders):
    parts = path.lower().split("\\")
    return any("\\".join(parts[:end]) in folders for end in range(1, len(parts) + 1))


def churn(snapshots, own=()):
    """What changes in a world by itself: the identities of the objects that differ between any
    two of the snapshots of an idle world, one that runs the same steps with a package that does
    nothing, leaving out the places that package makes its own (own: Windows paths, its install
    root), where the package under check is to be judged."""
    owned = [path.lower().rstrip("\\") for path in own]
    changed = set()
    for index, first in enumerate(snapshots):
        for second in snapshots[index + 1:]:
            changed.update(item.identity() for item in _differences(first, second))
    return {identity for identity in changed
            if not any(identity[0] == path or identity[0].startswith(path + "\\")
                       for path in owned)}


def changed_identities(before, after):
    """The identities of the objects that are new or changed in after."""
    return {item.identity() for item in _differences(before, after) if after.find(item)}


def _differences(before, after):
    """The objects of before that are gone or changed in after, and those new in after."""
    for item in before:
        now = after.find(item)
        if now is None or now.kind != item.kind or now.content != item.content:
            yield item
    for item in after:
        if before.find(item) is None:
            yield item


def change_findings(before, after):
    """COLLATERAL and LEFTOVER findings: what existed before and is gone or changed, and what is
    there after the uninstall that was not before; folders before their contents, files and
    folders before keys, a key's values after it."""
    collateral, leftover = [], []
    for item in _differences(before, after):
        if before.find(item) is item:
            collateral.append(item)
        elif not _empty_shared_key(item, after):
            leftover.append(item)
    return ([Finding("COLLATERAL", item.text(), item.identity(), object_type=item.kind)
             for item in sorted(collateral, key=_report_order)] +
            [Finding("LEFTOVER", item.text(), item.identity(), object_type=item.kind)
             for item in sorted(leftover, key=_report_order)])


def _report_order(item):
    """Folders before their contents, files and folders before keys, a key's values after it."""
    return (item.kind in ("key", "value"), [part.lower() for part in item.name.split("\\")],
            item.value is not None, (item.value or "").lower())


def upgrade_leftovers(before, after_old, after_upgrade, installs):
    """LEFTOVER after upgrade findings: what the old version's install made (new in after_old),
    that is still there after the new version was installed over it, and that the new version
    does not install by its own list (installs: a test of an item)."""
    left = [item for item in after_old
            if before.find(item) is None and after_upgrade.find(item) is not None and
            not installs(item)]
    return [Finding("LEFTOVER after upgrade", item.text(), item.identity(), object_type=item.kind)
            for item in sorted(left, key=_report_order)]


def _empty_shared_key(item, after):
    """Whether an item is one of the shared keys, left without values or subkeys."""
    if item.kind != "key" or item.name.lower() not in _SHARED_KEYS:
        return False
    inside = item.name.lower() + "\\"
    return not any(other.name.lower().startswith(inside) or
                   (other.kind == "value" and other.name.lower() == item.name.lower())
                   for other in after)


def without_churn(changes, churned):
    """The COLLATERAL and LEFTOVER findings whose object did not change in the idle world."""
    return [finding for finding in changes if finding.identity not in churned]


def in_report_order(findings):
    """The findings ordered by kind, each kind keeping the order in which it was found."""
    return sorted(findings, key=lambda finding: KINDS.index(finding.kind))


def summary(findings):
    if not findings:
        return "package clean"
    return f"{len(findings)} finding" + ("" if len(findings) == 1 else "s")
