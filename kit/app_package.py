"""The setup.bat of a described app (app.ini), and the files it installs from, written into a
package by make-package.

    python3 -m kit.app_package --check SOURCE...     the description's faults, one line each
    python3 -m kit.app_package --out DIR SOURCE...   writes setup.bat, package.ini and
                                                     setup\\<letter>\\ there

cmd substitutes nothing of the app's: everything that names the app is prepared here, for each
drive letter, as bytes that setup.bat copies (the uninstall log, the shortcut files) or hands to
reg import (the keys). The app's files lie in files\\ of the package and are copied by xcopy, so
no name of the app's appears in the script but the app folder's and the log's, which the script
sets in quotes. The script writes the whole uninstall log before it copies anything, so that an
install that stops halfway leaves a log that removes what got there.

package.ini records the app's identity for install.exe, which makes and judges the app folder
before the script runs: the script only copies into it, and starts the system's own programs by
their full paths, never what the package folder might hold under their names.

Exit code 0: done; 1: the description has faults (or there is none), listed one per line.
"""

import argparse
import os
import string
import sys

from kit import app_description, package_source, registry_values

DESCRIPTION = "app.ini"
FILES = "files"
PREPARED = "setup"
IDENTITY = "package.ini"
LETTERS = string.ascii_uppercase
# The system's own programs, by full path: cmd looks in the current folder, the package's, first.
XCOPY = '"%SystemRoot%\\System32\\xcopy.exe"'
REG = '"%SystemRoot%\\System32\\reg.exe"'


class Prepared:
    """A description's files for one drive letter."""

    def __init__(self, description, letter, installed=()):
        self.description = description
        self.drive = letter + ":"
        self.app = self.drive + "\\" + description.folder
        self.installed = installed  # what setup.bat copies into the app folder (installed_paths)

    def value(self, text):
        return app_description.substituted(text, self.app, self.drive)

    def run_time(self, section):
        """The description's entries of a section, for what the app makes while it runs."""
        return [(self.value(name), self.value(value))
                for _, name, value in self.description.run_time[section]]

    def log(self):
        """The uninstall log's bytes, one section each. The description's entries come before the
        app folder's own, so that what lies inside goes first; [Files] stands last, since
        setup.bat appends the shortcuts to it."""
        d = self.description
        lines = ["[App]", "Name=" + self.value(d.name)]
        if d.version:
            lines.append("Version=" + d.version)
        if d.program is not None:
            lines.append("Program=" + self.app + "\\" + d.program.replace("/", "\\"))
        lines += _section("PreExecute", [(n, self.value(v)) for n, v in d.pre_execute])
        lines += _section("Folders", self.run_time("Folders") + [
            (app_description.APP_FOLDER_ENTRY, self.app)])
        lines += _section("EmptyFolders", self.run_time("EmptyFolders") + [
            (f"{self.app}\\{app_description.GONE_CHILD}", self.app)])
        lines += _section("Keys", app_description.log_key_names(d))
        lines += _section("PostExecute", [(n, self.value(v)) for n, v in d.post_execute])
        lines += self.upgrade_sections()
        files = self.run_time("Files")
        if files or d.shortcuts:
            lines += ["[Files]"] + [f"{name}={value}" for name, value in files]
        return _bytes(lines)

    def upgrade_sections(self):
        """[Installed] and [Shortcuts], which the uninstaller's upgrade run compares with an
        installed version's log: what this version copies into the app folder (a folder with a
        trailing backslash), and the file names of its shortcuts, which setup.bat adds to [Files]
        in folders this log cannot name. The normal uninstall reads neither."""
        installed = [self.app + "\\" + path.replace("/", "\\") for path in self.installed]
        shortcuts = [name + ".url" for name, _ in self.description.shortcuts]
        return (_section("Installed", [(n, v) for n, v in enumerate(installed, 1)]) +
                _section("Shortcuts", [(n, v) for n, v in enumerate(shortcuts, 1)]))

    def keys(self):
        """The .reg file that writes the app's keys and values, or None without keys. It is
        UTF-16LE with a byte order mark, as the system's own export writes this format: a reader
        may take hex(2) and hex(7) data for UTF-16LE only in a file of that encoding."""
        if not self.description.keys:
            return None
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key in self.description.keys:
            root = "HKEY_CURRENT_USER" if key.root == "HKCU" else "HKEY_LOCAL_MACHINE"
            lines.append(f"[{root}\\{key.path}]")
            for name, data in key.values:
                quoted = "@" if name == "@" else registry_values.reg_text(name)
                value = registry_values.parsed(data)[0].substituted(self.value)
                lines.append(f"{quoted}={registry_values.reg_data(value)}")
            lines.append("")
        return "".join(["\ufeff"] + [line + "\r\n" for line in lines]).encode("utf-16-le")

    def shortcut(self, target):
        """An Internet shortcut to a file of the app, as the demo makes them."""
        url = (self.app + "\\" + target).replace("%", "%25").replace("#", "%23")
        return _bytes(["[InternetShortcut]", "URL=file:///" + url])


def _section(name, entries):
    return ["[" + name + "]"] + [f"{key}={value}" for key, value in entries] if entries else []


def _bytes(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def _batch_text(text):
    """A text for inside double quotes in a batch file: % is the only character they leave
    active. The app folder is written out wherever the script uses it, never kept in a variable:
    Wine's cmd expands a variable's value again, which would take a %...% of the name for one."""
    return text.replace("%", "%%")


def _echo_text(text):
    """A text that echo prints as it stands: outside quotes, ^ keeps & | < > ^ from acting. The
    names are written out, never echoed from a variable: Wine's cmd expands a for loop's body
    again, which would take a %...% of a name for a variable."""
    text = text.replace("%", "%%")
    return "".join("^" + char if char in "^&|<>" else char for char in text)


def setup_script(description, has_files):
    """setup.bat: one line per step; a step that fails stops it with a line and exit code 1."""
    d = description
    app = "%DRIVE%\\" + _batch_text(d.folder)
    lines = [
        "@echo off",
        "rem Installs the app that app.ini describes. make-package wrote this script and the files",
        "rem it installs from (setup\\<drive letter>\\, files\\): change app.ini, not these.",
        "rem Called by install.exe as: setup.bat BINTYPE DRIVE DESKTOP PROGRAMS",
        "setlocal DisableDelayedExpansion",
        'set "DRIVE=%~2"',
        'set "PREPARED=setup\\%DRIVE:~0,1%"',
        'set "ROOT=%DRIVE%\\tarnwick"',
        f'set "LOG=%ROOT%\\{_batch_text(d.log)}.del"',
        'set "VIEW="',
        'if "%~1"=="6" set "VIEW=/reg:32"',
        'set "STEP=finding the prepared files for drive %DRIVE%"',
        'if not exist "%PREPARED%\\log.del" goto failed',
        "rem install.exe makes and judges the app folder (package.ini names it); never made here.",
        'set "STEP=finding the app folder that install.exe prepared"',
        f'if not exist "{app}" goto failed',
        f"echo Writing the uninstall log %ROOT%\\{_echo_text(d.log)}.del",
        'set "STEP=writing the uninstall log"',
        'copy /y "%PREPARED%\\log.del" "%LOG%" >nul',
        "if errorlevel 1 goto failed",
    ]
    if d.shortcuts:
        lines += [
            'for %%F in (%PREPARED%\\links\\*.url) do >>"%LOG%" echo.%~3\\%%~nxF=%~3\\%%~nxF',
            'for %%F in (%PREPARED%\\links\\*.url) do >>"%LOG%" echo.%~4\\%%~nxF=%~4\\%%~nxF',
        ]
    if has_files:
        lines += [
            "echo Copying the app's files",
            "set \"STEP=copying the app's files\"",
            f'{XCOPY} "{FILES}" "{app}" /e /i /y /q /h /k /r >nul',
            "if errorlevel 1 goto failed",
        ]
    if d.shortcuts:
        lines += [
            "echo Making the shortcuts",
            'set "STEP=making the shortcuts"',
            'copy /y "%PREPARED%\\links\\*.url" "%~3\\" >nul',
            "if errorlevel 1 goto failed",
            'copy /y "%PREPARED%\\links\\*.url" "%~4\\" >nul',
            "if errorlevel 1 goto failed",
        ]
    if d.keys:
        lines += [
            "echo Writing the registry keys",
            'set "STEP=writing the registry keys"',
            f'{REG} import "%PREPARED%\\keys.reg" %VIEW% >nul',
            "if errorlevel 1 goto failed",
        ]
    lines += [
        "echo Installed.",
        "exit /b 0",
        ":failed",
        "echo Setup stopped: %STEP% failed.",
        "exit /b 1",
    ]
    return _bytes(lines)


def identity(description):
    """package.ini: the app's identity, which install.exe reads; the mark of a described
    package."""
    d = description
    return _bytes(["[Package]", "Name=" + d.name, "Folder=" + d.folder, "Log=" + d.log,
                   "Version=" + d.version])


def source_files(sources):
    """The files of the sources, relative to the app folder with "/", app.ini left out, as
    make-package copies them: through links, each link to a file a file of its own and each link
    to a folder a folder of its own. A link back to a folder that holds it is not walked (make-
    package refuses one)."""
    found = set()
    for source in sources:
        for parent, _, names, _ in package_source.walk_copied(source):
            for name in names:
                path = os.path.relpath(os.path.join(parent, name), source).replace(os.sep, "/")
                if path != DESCRIPTION:
                    found.add(path)
    return found


def source_folders(sources):
    """The folders of the sources, relative with "/", as source_files finds them."""
    found = set()
    for source in sources:
        for parent, folders, _, _ in package_source.walk_copied(source):
            for name in folders:
                found.add(os.path.relpath(os.path.join(parent, name), source).replace(os.sep, "/"))
    return found


def installed_paths(files, folders=()):
    """What setup.bat copies into the app folder, relative with "/": the files, then every
    folder that holds one or is in folders, each with a trailing "/". A name the log cannot
    carry (anything but printable ASCII: it is read in the machine's code page) is left out, and
    with it the folders that hold it: what is not listed is kept by an upgrade, never taken for
    another file."""
    below = set()
    for path in [*files, *(folder + "/" for folder in folders)]:
        parts = path.split("/")[:-1]
        below.update("/".join(parts[:end]) for end in range(1, len(parts) + 1))
    kept = [path for path in files if not _printable(path)]
    folders = [f for f in below if _printable(f) and not any(k.startswith(f + "/") for k in kept)]
    return (sorted(path for path in files if _printable(path)) +
            sorted(folder + "/" for folder in folders))


def _printable(text):
    return all(" " <= char <= "~" for char in text)


def find_description(sources):
    """The one app.ini of the sources, or None; raises ValueError for more than one."""
    found = [os.path.join(source, name) for source in sources
             for name in (os.listdir(source) if os.path.isdir(source) else [])
             if name == DESCRIPTION]
    if len(found) > 1:
        raise ValueError("more than one app.ini (" + ", ".join(found) + "); a package has one")
    return found[0] if found else None


def load(sources):
    """(description, files, faults) of the sources' app.ini."""
    try:
        path = find_description(sources)
    except ValueError as error:
        return None, set(), [str(error)]
    if path is None:
        return None, set(), ["no app.ini in the sources"]
    with open(path, "rb") as opened:
        text, fault = app_description.decoded(opened.read())
    if fault:
        return None, set(), [f"{path}: {fault}"]
    files = source_files(sources)
    description, faults = app_description.read(text, files)
    return description, files, [f"{path}: {fault}" for fault in faults]


def write(out, description, files, folders=()):
    """Writes setup.bat and the prepared files of every drive letter into the package out, for
    the app's files and folders (relative, with "/")."""
    with open(os.path.join(out, "setup.bat"), "wb") as script:
        script.write(setup_script(description, bool(files)))
    with open(os.path.join(out, IDENTITY), "wb") as written:
        written.write(identity(description))
    for letter in LETTERS:
        prepared = Prepared(description, letter, installed_paths(files, folders))
        folder = os.path.join(out, PREPARED, letter)
        os.makedirs(folder)
        with open(os.path.join(folder, "log.del"), "wb") as log:
            log.write(prepared.log())
        keys = prepared.keys()
        if keys is not None:
            with open(os.path.join(folder, "keys.reg"), "wb") as reg:
                reg.write(keys)
        if description.shortcuts:
            os.mkdir(os.path.join(folder, "links"))
            for name, target in description.shortcuts:
                with open(os.path.join(folder, "links", name + ".url"), "wb") as link:
                    link.write(prepared.shortcut(target))


def main(argv):
    parser = argparse.ArgumentParser(prog="kit.app_package",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only list the faults")
    parser.add_argument("--out", metavar="DIR", help="the package folder to write into")
    parser.add_argument("sources", nargs="+", metavar="SOURCE_DIR")
    args = parser.parse_args(argv)
    description, files, faults = load(args.sources)
    for fault in faults:
        print(f"error: {fault}", file=sys.stderr)
    if faults:
        return 1
    if args.out and not args.check:
        note = app_description.version_note(description)
        if note:
            print(f"note: {note}", file=sys.stderr)
        write(args.out, description, files, source_folders(args.sources))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
