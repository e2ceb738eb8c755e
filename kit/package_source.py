"""Whether a folder can make or be a package: it may hold ordinary files and folders, and links
that lead by a relative path to one of those inside it, nothing else (no FIFO, socket or device,
no link that leads outside the folder, nowhere, or by an absolute path, which leads outside any
copy of it), and all of it must be readable.

    python3 -m kit.package_source FOLDER...

prints "error: " and the reason for the first entry that cannot be packaged, with exit code 1;
make-package calls it for each source folder.
"""

import os
import stat
import sys

_KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"))


def unfit_entry(folder):
    """Why the first entry of folder that cannot be packaged cannot be, or None."""
    root = os.path.realpath(folder)
    failed = []
    for parent, subfolders, files in os.walk(folder, onerror=failed.append):
        if failed:
            break
        for name in sorted(subfolders) + sorted(files):
            reason = _unfit(os.path.join(parent, name), root)
            if reason:
                return reason
    if failed:
        return f"{failed[0].filename} cannot be read ({failed[0].strerror})"
    return None


def _unfit(path, root):
    try:
        mode = os.lstat(path).st_mode
    except OSError as error:
        return f"{path} cannot be read ({error.strerror})"
    if stat.S_ISLNK(mode):
        if os.path.isabs(os.readlink(path)):
            return (f"{path} is a link to an absolute path ({os.readlink(path)}), which leads "
                    "outside any copy of the folder")
        target = os.path.realpath(path)
        if target != root and not target.startswith(root + os.sep):
            return f"{path} is a link that leads outside {root} (to {target})"
        if not os.path.exists(target):
            return f"{path} is a link that leads nowhere"
        mode = os.stat(path).st_mode
    for test, kind in _KINDS:
        if test(mode):
            return f"{path} is {kind}; a package holds only files and folders"
    if not os.access(path, os.R_OK | (os.X_OK if stat.S_ISDIR(mode) else 0)):
        return f"{path} cannot be read (permission denied)"
    return None


def main(folders):
    for folder in folders:
        reason = unfit_entry(folder)
        if reason:
            print(f"error: {reason}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
