"""Runs one Windows test program under wine64 and passes on its output and exit code."""

import subprocess
import sys

import wine

wine.ensure_prefix()
completed = subprocess.run([wine.WINE64, *sys.argv[1:]], env=wine.wine_environment())
sys.exit(completed.returncode)
