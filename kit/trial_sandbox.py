"""The seal around a package's trial: a bubblewrap sandbox in which nothing of the host can be
written and only what the trial needs can be read.

Wine's \\\\?\\unix\\ paths reach the whole file system that a Windows program's process sees,
with or without a drive letter for it. In the sandbox that file system is a fresh one: the
system's programs and libraries (/usr) and the few files of /etc that Wine reads, the checker's
kit package, the package and the programs it is tried with, and the template prefix, all read-only;
an empty /tmp and the trial's folder (TRIAL), both in memory and gone with the sandbox. There is
no network, no other process is visible, and every process of the trial ends with it. The trial
runs with no capabilities and cannot make new namespaces, so it cannot lift the seal, whether it
was started by root or by an ordinary user.
"""

import os
import shutil
import subprocess

BWRAP = os.environ.get("BWRAP", "bwrap")
# Where the trial's world is made, in memory.
TRIAL = "/trial"
# Where the sandbox shows what the checker lends the trial, read-only. The kit package is lent
# inside PYTHON_HOME, the trial's working folder, which `python3 -E -s -m kit....` puts first on
# its module path: -I would drop it, and -E drops PYTHONPATH.
PYTHON_HOME = "/checker/python"
KIT = PYTHON_HOME + "/kit"
TEMPLATE = "/checker/template"
PACKAGE = "/checker/package"
# The version that the upgrade trial installs first.
OLD_PACKAGE = "/checker/old-package"
PROGRAMS = "/checker/programs"
# What Wine and Python read of /etc: accounts, the library cache, the program alternatives
# (wineserver is one), fonts and the time zone.
_ETC = ("passwd", "group", "nsswitch.conf", "ld.so.cache", "ld.so.conf", "ld.so.conf.d",
        "alternatives", "fonts", "localtime", "timezone")
_TOP_LEVEL = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
# Set in the sandbox, so the trial knows that every process it sees is the trial's own.
SEALED_VARIABLE = "TARNWICK_TRIAL_SEALED"
_SEAL = ["--unshare-all", "--unshare-user", "--disable-userns", "--cap-drop", "ALL",
         "--die-with-parent", "--new-session"]


def command(lent, argv, cwd=TRIAL):
    """The command line that runs argv (a program inside the sandbox and its arguments) in the
    sandbox's folder cwd; lent lists (host path, sandbox path) pairs of what the sandbox shows
    read-only."""
    args = [BWRAP, *_SEAL, "--ro-bind", "/usr", "/usr"]
    for name in _TOP_LEVEL:
        path = "/" + name
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            args += ["--ro-bind", path, path]
    for name in _ETC:
        args += ["--ro-bind-try", "/etc/" + name, "/etc/" + name]
    args += ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--tmpfs", TRIAL]
    for host, inside in lent:
        args += ["--ro-bind", host, inside]
    args += ["--clearenv"]
    # Which wine64 to run, when the checker was told.
    if "WINE64" in os.environ:
        args += ["--setenv", "WINE64", os.environ["WINE64"]]
    args += ["--setenv", "PATH", "/usr/bin:/bin",
             "--setenv", "HOME", TRIAL + "/home",
             "--setenv", "LANG", "C.UTF-8",
             "--setenv", SEALED_VARIABLE, "1",
             "--chdir", cwd]
    return args + argv


def missing():
    """Why no sandbox can be made here, or None."""
    if not shutil.which(BWRAP):
        return f"bubblewrap ({BWRAP}) not found; scripts/setup installs it"
    probe = subprocess.run([BWRAP, *_SEAL, "--ro-bind", "/", "/", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        reason = probe.stderr.decode("latin-1", "replace").strip().splitlines()
        return ("cannot seal the trial with bubblewrap (" + (reason[-1] if reason else
                f"exit code {probe.returncode}") + "); it needs user namespaces: "
                "sysctl user.max_user_namespaces must be above 0")
    return None
