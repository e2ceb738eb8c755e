"""What the package checker finds: failed runs, risky and dangling log entries, collateral damage
and leftovers, from the programs' console output, the log entries and three snapshots of the
world (before the install, after it, after the uninstall). Reports them as lines and as JSON."""

import re

from console_lines import REPORT_START, without_stamp
from world_snapshot import covers_key, covers_path, key_name

KINDS = ("FAILED", "RISKY", "DANGLING", "COLLATERAL", "LEFTOVER")

# Lines by which the programs say that a step failed.
FAILURE_MARKS = (b"Couldn't delete", b"FAILED", b"REFUSED", b"ACCESS DENIED", b"WARNING!")
# The installer reports the error that ends its run in one line: class name, ": ", message.
INSTALLER_ERROR = rb"^E[A-Za-z]+: |^Exception: "
UPDATE_LINE = b"Updating installer..."

# The sections whose entries name places, in the order the uninstaller works them.
PLACE_SECTIONS = ("Folders", "Files", "EmptyFolders", "Keys")
# Entries that name nothing after the install are typos only where the uninstaller removes what
# they name; an [EmptyFolders] folder may rightly be gone already.
DANGLING_SECTIONS = ("Folders", "Files", "Keys")


class Finding:
    def __init__(self, kind, subject, **details):
        self.kind = kind
        self.subject = subject
        self.details = details

    def line(self):
        return f"{self.kind} {self.subject}"

    def as_json(self):
        return {"kind": self.kind, "object": self.subject, **self.details}

    def __repr__(self):
        return f"Finding({self.line()!r})"


class Entry:
    """One log entry as the uninstaller reads it, with what it named right after the install:
    state D (a folder), F (a file), K (a key), - (nothing), ? (no valid root for a key), and
    where: the long path or the registry's name of the key."""

    def __init__(self, log, section, name, value, state, where):
        self.log = log
        self.section = section
        self.name = name
        self.value = value
        self.state = state
        self.where = where

    def text(self):
        return f"[{self.section}] {self.name}={self.value}"

    def finding(self, kind, reason):
        return Finding(kind, self.text(), section=self.section, name=self.name, value=self.value,
                       log=self.log, reason=reason)


def parse_log_facts(log, output):
    """The entries that log_facts.exe printed for one log."""
    entries = []
    for line in output.decode("latin-1").splitlines():
        fields = line.split("\x1f")
        if len(fields) == 5:
            entries.append(Entry(log, *fields))
    return entries


def run_failures(program, result, timeout):
    """FAILED findings of one program run: each failure line it printed, its error report, an
    exit code the programs use for failures only, or a run that did not end."""
    found = []

    def failed(line):
        found.append(Finding("FAILED", f"{program}: {line}", program=program, line=line))

    for raw in result.stdout.split(b"\r\n"):
        line = without_stamp(raw)
        if re.match(REPORT_START, line):
            # The report's message goes on after a single line feed.
            failed(line.replace(b"\n", b" ").decode("latin-1").strip())
        elif any(mark in line for mark in FAILURE_MARKS):
            failed(line.decode("latin-1"))
        elif program == "install.exe" and re.match(INSTALLER_ERROR, line):
            failed(line.decode("latin-1"))
        elif line.startswith(UPDATE_LINE) and line != UPDATE_LINE + b"OK":
            failed(line.decode("latin-1"))
    if result.timed_out:
        failed(f"did not end within {timeout} seconds")
    elif result.code not in (0, None) and not found:
        failed(f"exit code {result.code}")
    return found


def entry_findings(entries, before, after_install):
    """RISKY and DANGLING findings of the log entries, in log order."""
    created_folders = {item.name.lower() for item in after_install
                       if item.kind == "folder" and item.name not in before}
    risky, dangling = [], []
    for entry in entries:
        if entry.section not in PLACE_SECTIONS or entry.state == "?":
            continue
        if entry.state == "-":
            if entry.section in DANGLING_SECTIONS:
                dangling.append(entry.finding("DANGLING", "names nothing after the install"))
            continue
        if entry.section == "Keys":
            target = key_name(entry.where)
            covered = covers_key(target)
        else:
            target = entry.where
            covered = covers_path(target)
        # What the check does not look at (the Windows folder, the temp folders, keys outside
        # Software) is no app's to remove.
        if not covered:
            risky.append(entry.finding("RISKY", "names the system's own place"))
        elif target in before:
            risky.append(entry.finding("RISKY", "names what existed before the install"))
        elif entry.section == "Folders" and not _within(target, created_folders):
            risky.append(entry.finding("RISKY", "outside every folder the install created"))
    return risky + dangling


def _within(path, folders):
    parts = path.lower().split("\\")
    return any("\\".join(parts[:end]) in folders for end in range(1, len(parts) + 1))


def change_findings(before, after):
    """COLLATERAL and LEFTOVER findings: what existed before and is gone or changed, and what is
    there after the uninstall that was not before; folders before their contents, files and
    folders before keys."""
    collateral = []
    for item in before:
        now = after.get(item.name)
        if now is None or now.kind != item.kind or now.content != item.content:
            collateral.append(item)
    leftover = [item for item in after if item.name not in before]

    def order(item):
        return (item.kind == "key", [part.lower() for part in item.name.split("\\")])

    return ([Finding("COLLATERAL", item.name, object_type=item.kind)
             for item in sorted(collateral, key=order)] +
            [Finding("LEFTOVER", item.name, object_type=item.kind)
             for item in sorted(leftover, key=order)])


def in_report_order(findings):
    """The findings ordered by kind, each kind keeping the order in which it was found."""
    return sorted(findings, key=lambda finding: KINDS.index(finding.kind))


def summary(findings):
    if not findings:
        return "package clean"
    return f"{len(findings)} finding" + ("" if len(findings) == 1 else "s")
