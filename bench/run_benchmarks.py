"""Benchmarks of the uninstaller and the installer under wine64, each side by side in one run, as
the median of several runs. Not a test: it prints figures and the goals they are held against.

  scripts/bench [--runs N] [--tree-only] [--package-only]

Needs the win64 build (scripts/build); the start-up probe and the floor of tree removal (a bare
walk by paths: FindFirstFile, SetFileAttributes, DeleteFile, RemoveDirectory) are built here."""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from kit import wine_world

HERE = os.path.dirname(os.path.abspath(__file__))

PROGRAM_DIR = os.path.join(wine_world.ROOT, "out", "win64")
WORLD = None  # the benchmarks' own world, made in main()
# The tree removal's goal against the bare walk by paths: asking only what a decision needs.
TREE_FLOOR_GOAL = 0.50


def program(name):
    return os.path.join(PROGRAM_DIR, name)


def timed(args, stdin=b"", cwd=None):
    start = time.perf_counter()
    result = WORLD.run(args[0], args[1:], stdin=stdin, cwd=cwd, timeout=600)
    elapsed = time.perf_counter() - start
    if result.code != 0:
        raise RuntimeError(f"{args} exited with {result.code}: {result.stdout[-400:]!r}")
    return elapsed


class Drive:
    """A drive letter of the world mapped to a folder of its own."""

    def __init__(self, letter, root):
        self.letter = letter
        self.root = root
        os.makedirs(root)
        WORLD.map_drive(letter, root)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def win(self, *parts):
        return self.letter + ":\\" + "\\".join(parts)


def make_tree(root, folders=200, files_per_folder=100):
    for f in range(folders):
        folder = os.path.join(root, f"folder{f:03d}")
        os.makedirs(folder)
        for i in range(files_per_folder):
            with open(os.path.join(folder, f"file{i:03d}.txt"), "wb") as out:
                out.write(b"x")


def write_log(drive, name, sections):
    lines = []
    for section, entries in sections.items():
        lines.append(f"[{section}]")
        lines.extend(f"{key}={value}" for key, value in entries)
    path = drive.path("tarnwick", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    # Another app's log keeps the install root, so no full removal starts.
    open(drive.path("tarnwick", "other.del"), "w").close()
    return drive.win("tarnwick", name)


def fresh_tree(drive):
    """Makes the drive's tree folder anew and returns its Windows path."""
    shutil.rmtree(drive.path("tree"), ignore_errors=True)
    make_tree(drive.path("tree"))
    return drive.win("tree")


def timed_uninstall_of_fresh_tree(drive):
    log = write_log(drive, "tree.del", {"Folders": [("1", fresh_tree(drive))]})
    return timed([program("uninstall.exe"), log], stdin=b"\n")


def bench_tree_removal(drive, runs):
    uninstall, rd = [], []
    for _ in range(runs):
        uninstall.append(timed_uninstall_of_fresh_tree(drive))
        rd.append(timed(["cmd", "/c", "rd", "/s", "/q", fresh_tree(drive)]))
    return statistics.median(uninstall), statistics.median(rd)


def bench_tree_floor(drive, runs, floor):
    """The uninstaller's tree removal, through handles, against the bare walk by paths; the two
    take turns on fresh trees, and the ratio is the median of the pairs' ratios."""
    ratios, ours, bare = [], [], []
    for _ in range(runs):
        ours.append(timed_uninstall_of_fresh_tree(drive))
        bare.append(timed([floor, fresh_tree(drive)]))
        ratios.append(ours[-1] / bare[-1])
    return statistics.median(ours), statistics.median(bare), statistics.median(ratios)


def bench_log_scaling(drive, runs, count):
    samples = []
    for _ in range(runs):
        shutil.rmtree(drive.path("files"), ignore_errors=True)
        os.makedirs(drive.path("files"))
        entries = []
        for i in range(count):
            open(drive.path("files", f"f{i}.txt"), "w").close()
            entries.append((f"f{i}", drive.win("files", f"f{i}.txt")))
        log = write_log(drive, "files.del", {"Files": entries})
        samples.append(timed([program("uninstall.exe"), log], stdin=b"\n"))
    return statistics.median(samples)


# A setup script that only makes the install root, so that an install's time is its own.
ROOT_ONLY_SETUP = b"@echo off\r\nif not exist %2\\tarnwick mkdir %2\\tarnwick\r\n"


def make_package(folder, folders, files_per_folder):
    os.makedirs(folder)
    for name in ("install.exe", "uninstall.exe"):
        shutil.copy(program(name), os.path.join(folder, name))
    with open(os.path.join(folder, "setup.bat"), "wb") as script:
        script.write(ROOT_ONLY_SETUP)
    if folders:
        make_tree(os.path.join(folder, "files"), folders, files_per_folder)


def bench_package_judging(drive, runs):
    """install.exe in a package of 10,000 files against one of none: the difference is the
    judging of every file and folder. Against it, xcopy of the same files, as a setup.bat copies
    them. The drive is not A: or B:, which the installer does not offer."""
    big, empty = drive.path("package"), drive.path("empty")
    make_package(big, 100, 100)
    make_package(empty, 0, 0)
    judged, bare, copied = [], [], []
    for _ in range(runs):
        judged.append(timed([os.path.join(big, "install.exe"), "Bench", f"/drive={drive.letter}"],
                            cwd=big))
        bare.append(timed([os.path.join(empty, "install.exe"), "Bench",
                           f"/drive={drive.letter}"], cwd=empty))
        shutil.rmtree(drive.path("copy"), ignore_errors=True)
        copied.append(timed(["cmd", "/c", "xcopy", "/e", "/i", "/q", drive.win("package", "files"),
                             drive.win("copy")]))
    return statistics.median(judged) - statistics.median(bare), statistics.median(copied)


def bench_startup(runs, probe):
    ours = [timed([program("uninstall.exe")]) for _ in range(runs)]
    theirs = [timed([probe]) for _ in range(runs)]
    return statistics.median(ours), statistics.median(theirs)


def build_program(source, target):
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-s", os.path.join(HERE, source),
                    "-o", target], check=True)


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tree-only", action="store_true",
                        help="only the tree removal against its floor")
    parser.add_argument("--package-only", action="store_true",
                        help="only the judging of a package of 10,000 files against its copy")
    args = parser.parse_args()
    global WORLD
    scratch = tempfile.mkdtemp(prefix="bench_")
    WORLD = wine_world.World(os.path.join(scratch, "prefix"))
    probe = os.path.join(scratch, "startup_probe.exe")
    floor = os.path.join(scratch, "floor.exe")
    build_program("startup_probe.c", probe)
    build_program("floor.c", floor)
    try:
        WORLD.create()
        # Mapped before the services start, whose list of drives install.exe offers.
        package_drive = Drive("D", os.path.join(scratch, "drive_d"))
        WORLD.serve()
        drive = Drive("B", os.path.join(scratch, "drive_b"))
        if args.package_only:
            judging, copying = bench_package_judging(package_drive, args.runs)
            print(f"package judging, 10,000 files in 100 folders, median of {args.runs} runs: "
                  f"install {judging:.2f} s more than with no files, xcopy of them "
                  f"{copying:.2f} s, ratio {judging / copying:.2f} (goal 0.50)")
            return
        walk, bare, floor_ratio = bench_tree_floor(drive, args.runs, floor)
        if args.tree_only:
            print(f"tree removal, 20,000 files in 200 folders, median of {args.runs} pairs: "
                  f"uninstall {walk:.2f} s, floor {bare:.2f} s, ratio {floor_ratio:.2f} "
                  f"(goal {TREE_FLOOR_GOAL:.2f})")
            return
        ours, rd = bench_tree_removal(drive, args.runs)
        small = bench_log_scaling(drive, args.runs, 1000)
        large = bench_log_scaling(drive, args.runs, 10000)
        start_ours, start_probe = bench_startup(max(args.runs, 10), probe)
        judging, copying = bench_package_judging(package_drive, args.runs)
    finally:
        WORLD.shut_down()
        shutil.rmtree(scratch, ignore_errors=True)

    rows = [
        ("tree removal, 20,000 files in 200 folders", f"uninstall {ours:.2f} s",
         f"rd /s /q {rd:.2f} s", ours / rd, 1.25),
        ("tree removal against its floor", f"uninstall {walk:.2f} s",
         f"bare walk {bare:.2f} s", floor_ratio, TREE_FLOOR_GOAL),
        ("[Files] scaling, 10,000 vs 1,000 entries", f"10,000: {large:.2f} s",
         f"1,000: {small:.2f} s", large / small, 11.0),
        # Start-up and the fixed steps of a run are taken out: what is left is the cost of one
        # more entry, or one more file.
        ("[Files] entry against a file of the tree walk",
         f"entry {(large - small) / 9000 * 1000:.3f} ms",
         f"file {(ours - start_ours) / 20000 * 1000:.3f} ms",
         ((large - small) / 9000) / ((ours - start_ours) / 20000), 2.0),
        ("package judging, 10,000 files in 100 folders", f"install {judging:.2f} s",
         f"xcopy of them {copying:.2f} s", judging / copying, 0.5),
        ("start-up, no argument, input at its end", f"uninstall {start_ours:.3f} s",
         f"minimal program {start_probe:.3f} s", start_ours / start_probe, 1.2),
    ]
    print(f"median of {args.runs} runs each (start-up: {max(args.runs, 10)}), under wine64")
    print(f"{'benchmark':44} {'ours':22} {'against':26} {'ratio':>6} {'goal':>6}")
    for name, a, b, ratio, goal in rows:
        mark = "ok" if ratio <= goal else "OVER"
        print(f"{name:44} {a:22} {b:26} {ratio:6.2f} {goal:6.2f} {mark}")


if __name__ == "__main__":
    main()
