"""Tries a package in a throwaway Windows (a wine64 prefix) and lists what its uninstall gets
wrong: failed runs, log entries that are risky or name nothing, what it damages and what it
leaves behind.

  scripts/check-package [--name NAME] [--drive LETTER] [--json FILE] [-v]
                        [--upgrade-from OLD_PACKAGE_DIR] PACKAGE_DIR

It installs the package (install.exe NAME, the drive answer, Enter), runs uninstall.exe on every
uninstall log that appeared in the install root, waits for the full removal, and compares the
whole world before the install, after it and after the uninstall (kit/package_trial.py). With
--upgrade-from, it installs the old package first and the package over it, and also reports what
the old version installed, the new one does not install, and the upgrade left behind
("LEFTOVER after upgrade"), judged against the new package's own list of what it installs, or,
for a package written by hand, against what a trial of it alone installs. The trial runs sealed
off from this machine (kit/trial_sandbox.py), and beside it an idle trial with a package that
installs nothing shows what Wine changes by itself, which is no finding. The
x86_64 builds of the two programs stand in for the package's copies in the trial; the package's
own copies go through scripts/check_shipped, whatever they are. Exit code 0: clean;
1: findings; 2: the check could not be made."""

import argparse
import concurrent.futures
import fcntl
import json
import os
import subprocess
import sys
import time

from kit import (package_contents, package_findings, package_source, package_trial, trial_sandbox,
                 wine_world)

KIT = os.path.dirname(os.path.abspath(__file__))
ROOT = wine_world.ROOT
SCRIPTS = os.path.join(ROOT, "scripts")
PROGRAM_DIR = os.environ.get("PROGRAM_DIR", os.path.join(ROOT, "out", "win64"))
PROGRAMS = package_trial.PROGRAMS
HELPERS = package_trial.HELPERS


class CheckError(Exception):
    """The check cannot be made; the message says why and what to do."""


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        raise CheckError(message + " (see --help)")


def parse_arguments(argv):
    parser = Arguments(prog="check-package", description=__doc__.split("\n\n")[0])
    parser.add_argument("package", metavar="PACKAGE_DIR",
                        help="a package folder as scripts/make-package makes it")
    parser.add_argument("--name", help="the display name for install.exe "
                        "(default: a described package's Name in package.ini, else the "
                        "package folder's name)")
    parser.add_argument("--drive", metavar="LETTER",
                        help="the drive to type at the drive prompt (default: Enter, drive C:)")
    parser.add_argument("--json", metavar="FILE", help="also write the findings there as JSON")
    parser.add_argument("--upgrade-from", metavar="OLD_PACKAGE_DIR",
                        help="install this package (the version to replace) first, then "
                        "PACKAGE_DIR over it, then uninstall")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="show the programs' console output")
    args = parser.parse_args(argv)
    if args.json and not os.path.isdir(os.path.dirname(os.path.abspath(args.json))):
        raise CheckError(f"no folder for --json {args.json}")
    if args.upgrade_from is not None and os.path.abspath(args.upgrade_from) == \
            os.path.abspath(args.package):
        raise CheckError("--upgrade-from names PACKAGE_DIR itself; give the old version's "
                         "package folder")
    if args.drive is not None:
        letter = args.drive.rstrip(":")
        if len(letter) != 1 or not letter.isascii() or not letter.isalpha():
            raise CheckError(f"--drive takes one drive letter, such as D, not {args.drive!r}")
        args.drive = letter.upper()
    return args


def progress(text):
    print(text, file=sys.stderr, flush=True)


def check_package_folder(package):
    if not os.path.isdir(package):
        raise CheckError(f"{package} is no folder")
    unfit = package_source.unfit_entry(package)
    if unfit:
        raise CheckError(unfit)
    names = {name.lower() for name in os.listdir(package)}
    if "setup.bat" not in names:
        raise CheckError(f"no setup.bat in {package}; a package folder holds the app's files, "
                         "its setup.bat and the two programs (scripts/make-package)")
    for program in PROGRAMS:
        if program not in names:
            raise CheckError(f"no {program} in {package}; assemble the package with "
                             "scripts/make-package")


def beside_note(old, new):
    """The line for an upgrade whose new version installs beside the old one, since its Folder or
    its Log differs; None otherwise, and for hand-written packages, whose setup.bat decides."""
    if not (package_contents.is_described(old) and package_contents.is_described(new)):
        return None
    facts = []
    for package in (old, new):
        identity = package_contents.read_ini(os.path.join(package, package_contents.IDENTITY))
        values = {name.lower(): value for name, value in identity.get("package", [])}
        facts.append((values.get("folder", ""), values.get("log") or values.get("folder", "")))
    (old_folder, old_log), (new_folder, new_log) = facts
    changes = []
    if old_folder.lower() != new_folder.lower():
        changes.append(f"Folder {old_folder} -> {new_folder}")
    # A Log that follows Folder changed with it, which the Folder's change already says.
    if old_log.lower() != new_log.lower() and (old_log, new_log) != (old_folder, new_folder):
        changes.append(f"Log {old_log} -> {new_log}")
    if not changes:
        return None
    return "the new version installs beside the old one: " + ", ".join(changes)


def ensure_builds():
    """The x86_64 programs and the checker's helpers, built when one is missing."""
    wanted = ([os.path.join(PROGRAM_DIR, name) for name in PROGRAMS] +
              [os.path.join(wine_world.FIXTURE_DIR, name) for name in HELPERS])
    if all(os.path.isfile(path) for path in wanted):
        return
    progress("building the x86_64 programs (scripts/build)")
    built = subprocess.run([os.path.join(SCRIPTS, "build")], stdout=sys.stderr)
    missing = [path for path in wanted if not os.path.isfile(path)]
    if built.returncode != 0 or missing:
        raise CheckError("scripts/build did not make " + ", ".join(missing or wanted) +
                         "; run scripts/build alone to see why")


def shipped_findings(package):
    """The file checks of the package's own programs, whatever they are: programs that are not
    the shipped 32-bit kind fail them, which is a finding, never a reason to skip them."""
    files = [os.path.join(package, name) for name in PROGRAMS]
    progress("checking the package's programs (scripts/check_shipped)")
    checked = subprocess.run([os.path.join(SCRIPTS, "check_shipped"), *files],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    found, current = [], "check_shipped"
    for line in checked.stdout.decode("latin-1").splitlines():
        if not line.startswith(" ") and ": " in line:
            current = os.path.basename(line.split(": ", 1)[0])
        elif line.strip().startswith("FAILED"):
            text = f"{current}: " + line.strip().removeprefix("FAILED").lstrip(": ")
            found.append(package_findings.Finding("FAILED", "check_shipped: " + text,
                                                  program="check_shipped", line=text))
    if checked.returncode != 0 and not found:
        text = f"exit code {checked.returncode}"
        found.append(package_findings.Finding("FAILED", "check_shipped: " + text,
                                              program="check_shipped", line=text))
    return found


def sealed_trial(package, args, name, idle=False):
    """Runs one trial in a sandbox of its own (kit/package_trial.py); returns its result."""
    lent = [(KIT, trial_sandbox.KIT), (wine_world.TEMPLATE, trial_sandbox.TEMPLATE)]
    lent += [(os.path.join(PROGRAM_DIR, name), trial_sandbox.PROGRAMS + "/" + name)
             for name in PROGRAMS]
    lent += [(os.path.join(wine_world.FIXTURE_DIR, name), trial_sandbox.PROGRAMS + "/" + name)
             for name in HELPERS]
    argv = ["python3", "-E", "-s", "-m", "kit.package_trial", "--name", name]
    if idle:
        argv.append("--idle")
    else:
        lent.append((package, trial_sandbox.PACKAGE))
        if args.upgrade_from:
            lent.append((os.path.abspath(args.upgrade_from), trial_sandbox.OLD_PACKAGE))
            argv.append("--upgrade")
    if args.drive:
        argv += ["--drive", args.drive]
    if args.verbose:
        argv.append("-v")
    sealed = subprocess.run(trial_sandbox.command(lent, argv, cwd=trial_sandbox.PYTHON_HOME),
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE if idle else None)
    try:
        result = json.loads(sealed.stdout)
    except ValueError:
        said = (sealed.stderr or b"").decode("latin-1", "replace").strip().splitlines()
        raise CheckError(f"the sealed trial ended with exit code {sealed.returncode} and no "
                         "result" + (f": {said[-1]}" if said else "")) from None
    if "error" in result:
        raise CheckError(result["error"])
    return result


def check(args):
    package = os.path.abspath(args.package)
    check_package_folder(package)
    packages = [package]
    if args.upgrade_from:
        old = os.path.abspath(args.upgrade_from)
        check_package_folder(old)
        packages.insert(0, old)
    missing = wine_world.wine_missing() or trial_sandbox.missing()
    if missing:
        raise CheckError(missing)
    ensure_builds()
    name = args.name
    if name is None:
        name = package_contents.described_name(package) or os.path.basename(package)
    findings = []
    for checked in packages:
        # The same programs in both versions fail in the same way: each finding once.
        findings += [found for found in shipped_findings(checked)
                     if found.line() not in {known.line() for known in findings}]
    progress("preparing two sealed Windows (wine64 prefixes): one for the package, one idle")
    wine_world.ensure_template()
    # The package's trial and the idle one run side by side, while the template they are copied
    # from stays as it is.
    with wine_world.locked(wine_world.TEMPLATE + ".lock", fcntl.LOCK_SH), \
            concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        idle = pool.submit(sealed_trial, package, args, name, idle=True)
        result = sealed_trial(package, args, name)
        churned = {tuple(identity) for identity in idle.result()["churn"]}
    progress("comparing")
    findings += [package_findings.Finding.from_json(found) for found in result["findings"]]
    changes = [package_findings.Finding.from_json(change) for change in result["changes"]]
    return package_findings.in_report_order(
        findings + package_findings.without_churn(changes, churned))


def main(argv):
    started = time.monotonic()
    try:
        args = parse_arguments(argv)
        findings = check(args)
        if args.json:
            try:
                with open(args.json, "w") as out:
                    json.dump([finding.as_json() for finding in findings], out, indent=2)
                    out.write("\n")
            except OSError as error:
                raise CheckError(f"cannot write {args.json}: {error.strerror}") from error
    except (CheckError, wine_world.WorldError) as error:
        print(f"check-package: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        where = f" ({error.filename})" if error.filename else ""
        print(f"check-package: {error.strerror or error}{where}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("check-package: interrupted", file=sys.stderr)
        return 2
    except Exception as error:  # noqa: BLE001 - one line, as for every check that cannot be made
        print(f"check-package: the check failed: {type(error).__name__}: {error}",
              file=sys.stderr)
        return 2
    progress(f"checked in {time.monotonic() - started:.1f} s")
    note = args.upgrade_from and beside_note(os.path.abspath(args.upgrade_from),
                                             os.path.abspath(args.package))
    if note:
        print(note)
    for finding in findings:
        print(finding.line())
    print(package_findings.summary(findings))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
