"""The forms of an uninstall command that the uninstaller refuses whatever the files are, so that
make-package refuses them before a package is made. The uninstaller reads a command through cmd
(cmd /c or /k, or a .bat or .cmd program) with cmd's own rules, and looks a program named without
a folder up only in its current folder, the system folder and the Windows folder.

form_fault(command) returns the reason a command cannot run, or None."""

import re

# Programs that a fresh Windows has in its system folder or its Windows folder: the only ones a
# command may name without a folder. Others live elsewhere (powershell, wmic) or come with other
# software; name them by their full path.
SYSTEM_TOOLS = frozenset("""
    attrib bcdedit cacls certutil choice cmd cscript dism expand explorer find findstr forfiles
    fsutil hh icacls ipconfig msiexec net net1 netsh notepad ping reg regedit regsvr32 robocopy
    rundll32 sc schtasks setx shutdown sort takeown taskkill tasklist timeout where whoami
    wscript xcopy
""".split())
# cmd's internal commands that the uninstaller reads; the others it refuses.
JUDGED_INTERNAL = frozenset("call start echo exit rem rd rmdir del erase".split())
OTHER_INTERNAL = frozenset("""
    assoc break cd chdir cls color copy date dir dpath endlocal for ftype goto if keys md mkdir
    mklink move path pause popd prompt pushd ren rename set setlocal shift time title type ver
    verify vol
""".split())
CMD_SWITCHES = frozenset("/d /q /s /v:off".split())
START_SWITCHES = frozenset("""/wait /b /min /max /i /low /normal /high /realtime /abovenormal
    /belownormal /separate /shared""".split())
PROGRAM_EXTENSIONS = (".com", ".exe", ".bat", ".cmd")
_DRIVE_RELATIVE = re.compile(r"[A-Za-z]:(?![\\/])")
_CMD_WORD = re.compile(r'(?:"[^"]*"?|[^\s,;=&|<>()"])+|&&?|\|\|?|[()]|\d?>>?|<|[,;=\s]+')


def _items(command):
    """The runner's items, with their start in the command: blanks split, quotes group."""
    items = []
    for match in re.finditer(r'"((?:[^"]|"")*)(?:"|$)|[^\s"][^\s]*', command):
        text = match.group(1).replace('""', '"') if match.group(0)[0] == '"' else match.group(0)
        items.append((text, match.start()))
    return items


def _bare_program_fault(word):
    if any(c in word for c in "\\/:"):
        return None
    name = word.lower()
    if name.endswith(PROGRAM_EXTENSIONS):
        name = name[:-4]
    if name in SYSTEM_TOOLS:
        return None
    return f"{word} is not in the system folders; name it by its full path"


def _word_fault(word):
    value = word
    if word[:1] in "/-" and not word.startswith("//"):
        value = re.split("[=:]", word, 1)[1] if re.search("[=:]", word) else ""
    elif "=" in word:
        value = word.split("=", 1)[1]
    if _DRIVE_RELATIVE.match(value):
        return f"{value} is relative to a drive's current folder; name it by its full path"
    return None


def _cmd_text_fault(text):
    for char in "^%!":
        if char in text:
            return f"cmd's {char} is not judged"
    expect, title = "command", False
    redirect, depth = False, 0
    for token in _CMD_WORD.findall(text):
        if token.strip(" \t,;=") == "":
            continue
        # "(" opens a block only where a command begins, and ")" closes only an open block;
        # elsewhere they are ordinary characters of a word.
        if token == "(" and expect != "command" or token == ")" and not depth:
            continue
        if token in ("&", "&&", "|", "||", "(", ")"):
            if expect == "start":
                return "cmd's start without a program is not judged"
            depth += {"(": 1, ")": -1}.get(token, 0)
            expect, title = ("command" if token != ")" else "parameter"), False
            continue
        if token[-1] in "<>":
            redirect = True
            continue
        word = token.replace('"', "")
        if redirect:
            redirect = False
            if word.lower() != "nul" and _DRIVE_RELATIVE.match(word):
                return _word_fault(word)
            continue
        lower = token.lower()
        if expect == "command" and lower in OTHER_INTERNAL:
            return f"cmd's {token} is not judged"
        if expect == "command" and lower in JUDGED_INTERNAL:
            expect = {"call": "command", "start": "start", "echo": "nothing", "exit": "nothing",
                      "rem": "nothing"}.get(lower, "parameter")
            continue
        if expect == "start" and token.startswith("/"):
            if lower not in START_SWITCHES:
                return f"cmd's start {token} is not judged"
            continue
        if expect == "start" and token.startswith('"') and not title:
            title = True
            continue
        if expect in ("command", "start"):
            fault = _bare_program_fault(word) or _word_fault(word)
            expect = "parameter"
        elif expect == "parameter":
            fault = _word_fault(word)
        else:
            fault = None
        if fault:
            return fault
    if expect == "start":
        return "cmd's start without a program is not judged"
    return None


def form_fault(command):
    """Why the uninstaller would refuse the command for its form alone, or None. {app} and
    {drive} stand for a full path and a drive."""
    command = command.replace("{app}", "C:\\App").replace("{drive}", "C:")
    items = _items(command)
    if not items:
        return None
    program = items[0][0]
    fault = _bare_program_fault(program) or _word_fault(program)
    if fault:
        return fault
    name = re.split(r"[\\/]", program)[-1].lower()
    if name in ("cmd", "cmd.exe"):
        for text, start in items[1:]:
            if command[start] == "/" and text[:2].lower() in ("/c", "/k"):
                return _cmd_text_fault(command[start + 2:])
            if text.lower() not in CMD_SWITCHES:
                return f"cmd's {text} is not judged"
        return "cmd without /c is not judged"
    if name.endswith((".bat", ".cmd")):
        rest = command[items[1][1]:] if len(items) > 1 else ""
        return _cmd_text_fault(rest)
    for index, (text, _) in enumerate(items[1:]):
        # rundll32's first parameter names its library up to a ",".
        fault = _word_fault(text.split(",")[0] if name.startswith("rundll32") and not index
                            else text)
        if fault:
            return fault
    return None
