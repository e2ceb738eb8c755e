"""One trial of the package checker, run by check-package inside its sandbox
(kit/trial_sandbox.py): the package's install and uninstall in a world of its own, made in
the sandbox's memory as a copy of the template prefix, with snapshots of the whole world before
the install, after it and after the uninstall.

    python3 -m kit.package_trial --name NAME [--drive LETTER] [--idle] [--upgrade] [-v]

The package is the one the sandbox shows at trial_sandbox.PACKAGE, or, with --idle, one that
installs nothing. With --upgrade, the package at trial_sandbox.OLD_PACKAGE is installed first and
the package over it, with one more snapshot after each; what the old version installed, the new
one does not install, and the upgrade left there is a finding of its own. What the new one
installs is its own list, or, for a package written by hand, what it installs alone, in another
world of the same sandbox made first.
The trial writes its result to standard output as JSON: its findings (failed runs, setup.bat's errors among them, risky and dangling log entries, empty-folder entries that
could not fire), the changes between the first and the last snapshot, and
what changed in the world beyond the install root (which, for the idle trial, is Wine's own
churn); or the reason why the trial could not be made, with exit code 2.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import traceback

from kit import package_contents, package_findings, trial_sandbox, wine_world, world_snapshot

PROGRAMS = ("install.exe", "uninstall.exe")
HELPERS = ("recorder.exe", "log_facts.exe")
INSTALL_TIMEOUT = 300
UNINSTALL_TIMEOUT = 300
FULL_REMOVAL_TIMEOUT = 60
FULL_REMOVAL_LINE = b"Success waiting 5 seconds before disappearing..."
# Where the package copy and the checker's helpers sit inside the world. The snapshots leave this
# folder out: what is in it is the checker's.
SCRATCH = ("windows", "temp", "tarnwick-check")
SCRATCH_WINDOWS = "C:\\" + "\\".join(SCRATCH)
REPORT = SCRATCH_WINDOWS + "\\report.txt"
IDLE_SETUP = (b"@echo off\r\n"
              b"rem Installs nothing: what changes in its world is Wine's own churn.\r\n"
              b"if not exist %2\\tarnwick mkdir %2\\tarnwick\r\n"
              b"echo [App]> %2\\tarnwick\\Idle.del\r\n"
              b"echo Name=Idle>> %2\\tarnwick\\Idle.del\r\n")


class TrialError(Exception):
    """The trial cannot be made; the message says why."""


def progress(text):
    print(text, file=sys.stderr, flush=True)


def find_named(folder, name):
    """The Unix path of an entry of a folder, its name compared as Windows compares names."""
    if os.path.isdir(folder):
        for entry in os.listdir(folder):
            if entry.lower() == name.lower():
                return os.path.join(folder, entry)
    return os.path.join(folder, name)


def end_other_processes():
    """Ends every process of the sandbox but this one and the sandbox's own first process: a
    program the package started, Windows or not, must not change the world while it is read."""
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in (1, me):
            try:
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


class Trial:
    """The package's install and uninstall in a world of its own."""

    def __init__(self, name, typed, idle, verbose, upgrade=False, folder=trial_sandbox.TRIAL):
        self.folder = folder
        self.world = wine_world.World(os.path.join(self.folder, "prefix"))
        self.name = name
        # The drive answer; Enter picks the default drive, which is C: here.
        self.typed = typed
        self.letter = typed or "C"
        self.idle = idle
        self.verbose = verbose and not idle
        self.findings = []
        self.scratch = os.path.join(self.world.prefix, "drive_c", *SCRATCH)
        self.package_copy = os.path.join(self.scratch, "package")
        self.upgrade = upgrade and not idle
        self.old_copy = os.path.join(self.scratch, "old-package")

    def progress(self, text):
        if not self.idle:
            progress(text)

    def drives(self):
        return {letter: self.world.drive_root(letter) for letter in self.world.drive_letters()}

    def pristine(self, letter, parts):
        """The template's copy of a file of drive C:, which the world was copied from."""
        if letter != "C":
            return None
        return os.path.join(trial_sandbox.TEMPLATE, "drive_c", *parts)

    def snapshot(self, last=False):
        # The hive files are current only once the server has ended.
        self.world.shut_down()
        if os.environ.get(trial_sandbox.SEALED_VARIABLE):
            end_other_processes()
        taken = world_snapshot.take(self.drives(), self.world.prefix, [SCRATCH_WINDOWS],
                                    pristine=self.pristine, settled=last)
        if not last:
            self.world.serve()
        return taken

    def run(self, label, program, args, stdin, cwd, timeout, env=None):
        marks = package_findings.INSTALL_MARKS if label == "install.exe" else ()
        result = self.world.run(program, args, stdin=stdin, cwd=cwd, env=env, timeout=timeout,
                                marks=marks)
        if self.verbose:
            sys.stderr.write(result.stdout.decode("latin-1").replace("\r\n", "\n"))
            # The installer itself writes nothing there: what is there is setup.bat's, and on an
            # upgrade also the old version's commands'.
            errors = (package_findings.setup_error_output(result) if label == "install.exe"
                      else result.stderr)
            if result.stderr != errors:
                sys.stderr.write("\n[the upgrade run's commands and setup.bat: their error "
                                 "output]\n")
                sys.stderr.write(result.stderr.decode("latin-1").replace("\r\n", "\n"))
            elif errors:
                whose = "setup.bat" if label == "install.exe" else label
                sys.stderr.write(f"\n[{whose}: its error output]\n")
                sys.stderr.write(errors.decode("latin-1").replace("\r\n", "\n"))
            sys.stderr.write(f"\n[{label}: exit code {result.code}]\n")
        self.findings += package_findings.run_failures(label, result, timeout)
        return result

    def prepare(self):
        # The sandbox's HOME, which a trial of the same sandbox before this one may have made.
        os.makedirs(os.path.join(self.folder, "home"), exist_ok=True)
        subprocess.run(["cp", "-a", "--no-target-directory", trial_sandbox.TEMPLATE,
                        self.world.prefix], check=True)
        if self.idle:
            os.makedirs(self.package_copy)
            with open(os.path.join(self.package_copy, "setup.bat"), "wb") as setup:
                setup.write(IDLE_SETUP)
        else:
            shutil.copytree(trial_sandbox.PACKAGE, self.package_copy, symlinks=True)
        copies = [self.package_copy]
        if self.upgrade:
            shutil.copytree(trial_sandbox.OLD_PACKAGE, self.old_copy, symlinks=True)
            copies.append(self.old_copy)
        for copy in copies:
            for name in PROGRAMS:
                shutil.copy(os.path.join(trial_sandbox.PROGRAMS, name), find_named(copy, name))
        for name in HELPERS:
            shutil.copy(os.path.join(trial_sandbox.PROGRAMS, name), self.scratch)
        # The world has drive C: and the chosen drive, nothing of the host.
        for letter in self.world.drive_letters():
            if letter != "C":
                self.world.unmap_drive(letter)
        if self.letter != "C":
            root = os.path.join(self.folder, "drive_" + self.letter)
            os.mkdir(root)
            self.world.map_drive(self.letter, root)
        self.world.serve()
        self.world.register_edge(SCRATCH_WINDOWS + "\\recorder.exe")
        # The recorder's file is named in the registry too, before the first snapshot: that
        # key is the checker's, not the package's.
        self.world.name_record_file(REPORT)

    def install(self, package=None, which=""):
        package = package or self.package_copy
        answer = (self.typed or "").encode() + b"\r\n\r\n"
        shown = f"drive {self.typed}:" if self.typed else "Enter for the default drive"
        self.progress(f'install{which}: install.exe "{self.name}", {shown}')
        self.run("install.exe", os.path.join(package, "install.exe"), [self.name],
                 answer, package, INSTALL_TIMEOUT)
        self.root = find_named(self.world.drive_root(self.letter), "tarnwick")
        self.root_win = f"{self.letter}:\\tarnwick"
        logs = sorted((name for name in (os.listdir(self.root) if os.path.isdir(self.root) else [])
                       if name.lower().endswith(".del")), key=str.lower)
        if not logs:
            text = f"wrote no uninstall log (*.del) in {self.root_win}"
            self.findings.append(package_findings.Finding(
                "FAILED", "setup.bat: " + text, program="setup.bat", line=text))
        self.logs = [self.root_win + "\\" + name for name in logs]
        self.entries = []
        for log in self.logs:
            # Under a heavy load a Wine program now and then fails to start; once more then.
            for _ in range(2):
                facts = self.world.run(os.path.join(self.scratch, "log_facts.exe"), [log],
                                       cwd=self.scratch)
                if facts.code == 0:
                    break
            if facts.code != 0:
                raise TrialError(f"log_facts.exe could not read {log} (exit code {facts.code})")
            self.entries += package_findings.parse_log_facts(log, facts.stdout)

    def uninstall(self):
        full_removal = False
        for log in self.logs:
            self.progress(f"uninstall: uninstall.exe {log}")
            program = find_named(self.root, "uninstall.exe")
            if not os.path.isfile(program):
                program = os.path.join(self.package_copy, "uninstall.exe")
            result = self.run("uninstall.exe", program, [log], b"\r\n", self.scratch,
                              UNINSTALL_TIMEOUT,
                              env={"RECORD_FILE": REPORT})
            full_removal = FULL_REMOVAL_LINE in result.stdout
        report = os.path.join(self.scratch, "report.txt")
        if self.verbose and os.path.exists(report):
            with open(report, encoding="latin-1") as opened:
                sys.stderr.write("[the report page that opened: " + opened.read().strip() + "]\n")
        if full_removal:
            self.progress(f"waiting for the full removal of {self.root_win}")
            if not self.world.wait_for_full_removal(self.root, self.scratch,
                                                    FULL_REMOVAL_TIMEOUT):
                text = f"did not remove {self.root_win} within {FULL_REMOVAL_TIMEOUT} seconds"
                self.findings.append(package_findings.Finding(
                    "FAILED", "fullremoval.bat: " + text, program="fullremoval.bat", line=text))

    def installs_alone(self):
        """What the package installs by a trial of its own in another world: a test of an item.
        A package that make-package did not assemble has no list of what it installs."""
        alone = Trial(self.name, self.typed, idle=False, verbose=False,
                      folder=os.path.join(self.folder, "alone"))
        alone.progress = lambda text: None
        self.progress("install of the new version alone, to learn what it installs")
        try:
            alone.prepare()
            before = alone.snapshot()
            alone.install()
            made = package_findings.changed_identities(before, alone.snapshot(last=True))
        finally:
            alone.world.shut_down()
            shutil.rmtree(alone.folder, ignore_errors=True)
        return lambda item: item.identity() in made

    def check(self):
        """The trial's result, as result.json holds it."""
        installs = None
        if self.upgrade and not package_contents.is_described(trial_sandbox.PACKAGE):
            installs = self.installs_alone()
        self.prepare()
        before = self.snapshot()
        upgrade_findings = []
        if self.upgrade:
            self.install(self.old_copy, " of the old version")
            after_old = self.snapshot()
            self.install(which=" of the new version over it")
            after_install = self.snapshot()
            if installs is None:
                installs = package_contents.Contents(self.package_copy, self.letter).installs
            upgrade_findings = package_findings.upgrade_leftovers(before, after_old,
                                                                  after_install, installs)
        else:
            self.install()
            after_install = self.snapshot()
        self.uninstall()
        after = self.snapshot(last=True)
        findings = (package_findings.with_long_forms(self.findings, self.entries) +
                    package_findings.entry_findings(self.entries, before, after_install) +
                    package_findings.empty_folder_findings(self.entries, after))
        # Changes, so that what Wine changes by itself is left out of them as well.
        changes = upgrade_findings + package_findings.change_findings(before, after)
        churn = package_findings.churn([before, after_install, after], [self.root_win])
        return {
            "findings": [finding.as_json() for finding in findings],
            "changes": [dict(finding.as_json(), identity=finding.identity)
                        for finding in changes],
            "churn": sorted(churn, key=lambda identity: (identity[0], identity[1] or "")),
        }


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="kit.package_trial")
    parser.add_argument("--name", required=True)
    parser.add_argument("--drive")
    parser.add_argument("--idle", action="store_true")
    parser.add_argument("--upgrade", action="store_true")
    parser.add_argument("-v", "--verbose", action="store_true")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    trial = Trial(args.name, args.drive, args.idle, args.verbose, args.upgrade)
    code = 0
    try:
        result = trial.check()
    except (TrialError, wine_world.WorldError) as error:
        result, code = {"error": str(error)}, 2
    except Exception as error:  # noqa: BLE001 - the checker reports it in one line
        if args.verbose:
            traceback.print_exc()
        result, code = {"error": f"the trial failed: {type(error).__name__}: {error}"}, 2
    finally:
        trial.world.shut_down()
    json.dump(result, sys.stdout)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
