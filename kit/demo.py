"""The round trip a customer makes, under wine64 in a throwaway prefix: assemble the demo package
from its description,
install Demo App on the default drive, show its entry in the system's list of installed apps,
uninstall it through that entry as Windows does, let the full removal take the install root
away, and show that nothing of the app is left (exit code 1 when something is)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from kit import package_findings, wine_world, world_snapshot

ROOT = wine_world.ROOT
SCRIPTS = os.path.join(ROOT, "scripts")


def banner(text):
    print(f"\n=== {text} ===", flush=True)


def show(result):
    sys.stdout.write(result.stdout.decode("latin-1").replace("\r\n", "\n") + "\n")
    sys.stdout.flush()


def entry_values(world, key):
    """The values of a key in the 32-bit registry view, as reg.exe shows them, by name."""
    shown = subprocess.run([wine_world.WINE64, "reg", "query", key, "/reg:32"],
                           env=world.environment(), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    values = {}
    for line in shown.stdout.decode("latin-1").splitlines():
        match = re.match(r"^ {4}(\S+) {4}(REG_\w+) {4}(.*?)\r?$", line)
        if match:
            values[match.group(1)] = match.group(3)
    return values


def main():
    subprocess.run([os.path.join(SCRIPTS, "build")], stdout=subprocess.DEVNULL, check=True)
    work = tempfile.mkdtemp(prefix="tarnwick-demo.")
    world = wine_world.World(os.path.join(work, "prefix"))
    try:
        return round_trip(work, world)
    finally:
        world.shut_down()
        shutil.rmtree(work, ignore_errors=True)


def app_places(snapshot):
    """The part of a snapshot where an app keeps what is its own, outside the system's places,
    which Wine changes by itself: all that the demo looks at."""
    return world_snapshot.Snapshot(
        item for item in snapshot
        if not (package_findings.is_system_key(item.name) if item.kind in ("key", "value")
                else package_findings.is_system_path(item.name)))


def round_trip(work, world):
    banner("Assembling the demo package from its description (examples/demo-described/app.ini)")
    source, package = os.path.join(work, "source"), os.path.join(work, "package")
    shutil.copytree(os.path.join(ROOT, "examples", "demo-described"), source)
    shutil.copy(os.path.join(ROOT, "build", "win64", "demo-app", "demo.exe"), source)
    subprocess.run([os.path.join(SCRIPTS, "make-package"), "--programs",
                    os.path.join(ROOT, "out", "win32"), "--out", package, source], check=True)
    # This machine runs only 64-bit Windows programs: their x86_64 builds stand in.
    for name in ("install.exe", "uninstall.exe"):
        shutil.copy(os.path.join(ROOT, "out", "win64", name), os.path.join(package, name))

    banner("Preparing a fresh Windows prefix")
    world.create()
    # The report page opens in "Edge"; here a recorder stands in for the browser and keeps the
    # address.
    world.register_edge(wine_world.windows_path(
        os.path.join(wine_world.FIXTURE_DIR, "recorder.exe")))
    report = os.path.join(work, "report.txt")
    # The page opens from the desktop shell, whose programs find the recorder's file in the
    # registry; named before the first look at the world, so the name is not the app's.
    world.name_record_file(wine_world.windows_path(report))
    drive_c = world.drive_root("C")
    world.shut_down()
    before = world_snapshot.take({"C": drive_c}, world.prefix)
    world.serve()

    banner('install.exe "Demo App" (the user presses Enter for the default drive, then Enter '
           'to quit)')
    show(world.run(os.path.join(package, "install.exe"), ["Demo App"], stdin=b"\r\n\r\n",
                   cwd=package))
    installed = [os.path.join(folder, name) for folder in ("tarnwick", "DemoApp")
                 for name in sorted(os.listdir(os.path.join(drive_c, folder)))]
    print("Installed: " + " ".join(installed))

    key = wine_world.UNINSTALL_KEY + r"\tarnwick C:/tarnwick/DemoApp.del"
    banner(f"The app's entry in the list of installed apps ({key}, 32-bit view)")
    values = entry_values(world, key)
    for name, value in values.items():
        print(f"  {name} = {value}")
    if "UninstallString" not in values:
        print("The installer wrote no entry.")
        return 1

    banner(f"Uninstalling as Windows does: {values['UninstallString']} (the user presses Enter "
           "to confirm)")
    temp = os.path.join(drive_c, "windows", "temp")
    show(world.run(os.path.join(wine_world.FIXTURE_DIR, "run_raw.exe"), stdin=b"\r\n", cwd=temp,
                   env={"RECORD_FILE": wine_world.windows_path(report),
                        "RAW_COMMAND_LINE": values["UninstallString"]}))

    banner(r"Waiting for the full removal of C:\tarnwick")
    world.wait_for_full_removal(os.path.join(drive_c, "tarnwick"), temp)

    banner("The report page that opened")
    if os.path.exists(report):
        with open(report, encoding="latin-1") as recorded:
            for line in recorded:
                print("  " + line.rstrip())
    else:
        print("  (none)")

    banner("What is left of Demo App")
    world.shut_down()
    after = world_snapshot.take({"C": drive_c}, world.prefix)
    changes = package_findings.change_findings(app_places(before), app_places(after))
    for change in changes:
        print("  " + ("still there: " if change.kind == "LEFTOVER" else "changed or gone: ") +
              change.subject)
    if changes:
        print("Something of the app is left.")
        return 1
    print("  nothing of the app")
    return 0


if __name__ == "__main__":
    sys.exit(main())
