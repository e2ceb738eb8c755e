"""Runs one Windows test program under wine64 and passes on its output and exit code.

The contract tests get what only the host can make: a folder of mode 0777 (CONTRACT_OPEN_FOLDER),
a file for the recorder that the desktop shell starts (CONTRACT_DESKTOP_RECORD), named in the
registry since the shell's programs do not inherit this environment, and a folder of names that
the ordinary Windows calls cannot make (CONTRACT_HOST_NAMES): names that end in a dot or a blank,
and a name outside the ANSI code page.
"""

import os
import shutil
import subprocess
import sys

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
record = os.path.join(scratch, "desktop_record.txt")
wine.set_recorder_file(record)
environment = dict(
    CONTRACT_OPEN_FOLDER=wine.windows_path(os.path.join(scratch, "open")),
    CONTRACT_DESKTOP_RECORD=wine.windows_path(record),
    CONTRACT_HOST_NAMES=wine.windows_path(os.path.join(scratch, "names")))
try:
    completed = subprocess.run([wine.WINE64, *sys.argv[1:]],
                               env=wine.wine_environment(environment))
finally:
    wine.set_recorder_file(None)
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(completed.returncode)
