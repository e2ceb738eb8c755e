"""Runs one Windows test program under wine64 and passes on its output and exit code.

The contract tests get what only the host can make: a folder of mode 0777 (CONTRACT_OPEN_FOLDER),
a file for the recorder that the desktop shell starts (CONTRACT_DESKTOP_RECORD), named in the
registry since the shell's programs do not inherit this environment, and a folder of names that
the ordinary Windows calls cannot make (CONTRACT_HOST_NAMES): names that end in a dot or a blank,
and a name outside the ANSI code page; and a folder that the host swaps on request
(CONTRACT_SWAP): when the test writes "request" there, the host renames "held" to "moved", puts a
link to "canary" in its place, and writes "done".
"""

import os
import shutil
import subprocess
import sys
import threading
import time

import wine

HOST_NAMES = {"foo.": "a dot", "bar ": "a blank", "dir./inner.txt": "inside", "日本.txt": "kanji"}

wine.ensure_prefix()
scratch = os.path.join(wine.PREFIX, "drive_c", "contract_host")
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(os.path.join(scratch, "open"))
os.chmod(os.path.join(scratch, "open"), 0o777)
for relative, content in HOST_NAMES.items():
    path = os.path.join(scratch, "names", relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(content)
swap = os.path.join(scratch, "swap")
for relative in ("held/a.txt", "held/b.txt", "held/sub/c.txt", "canary/a.txt", "canary/b.txt",
                 "canary/sub/c.txt", "canary/keep.txt"):
    path = os.path.join(swap, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(relative)
finished = threading.Event()


def swap_on_request():
    while not finished.is_set():
        if os.path.exists(os.path.join(swap, "request")):
            os.rename(os.path.join(swap, "held"), os.path.join(swap, "moved"))
            os.symlink(os.path.join(swap, "canary"), os.path.join(swap, "held"))
            with open(os.path.join(swap, "done"), "w", encoding="utf-8") as file:
                file.write("done")
            return
        time.sleep(0.01)


swapper = threading.Thread(target=swap_on_request, daemon=True)
swapper.start()
record = os.path.join(scratch, "desktop_record.txt")
wine.set_recorder_file(record)
environment = dict(
    CONTRACT_OPEN_FOLDER=wine.windows_path(os.path.join(scratch, "open")),
    CONTRACT_DESKTOP_RECORD=wine.windows_path(record),
    CONTRACT_HOST_NAMES=wine.windows_path(os.path.join(scratch, "names")),
    CONTRACT_SWAP=wine.windows_path(swap))
try:
    completed = subprocess.run([wine.WINE64, *sys.argv[1:]],
                               env=wine.wine_environment(environment))
finally:
    finished.set()
    wine.set_recorder_file(None)
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(completed.returncode)
