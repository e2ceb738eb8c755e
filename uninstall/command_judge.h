// Judges a command of the uninstall log before it runs with the administrator's rights: every
// name it starts, loads or hands on must be one that only administrators could have prepared, and
// stays so until the command's process has started. The judge reads the command as what runs it
// reads it, and gives what to start with every name as it was judged.
#pragma once

#include <string>
#include <vector>

#include "held_way.h"

class AccessControl;
class FileSystem;
class SystemInfo;

struct CommandJudgement {
  enum class Verdict {
    kRun,      // nothing it names can be changed by others: start it, then let go of the ways
    kRefused,  // not run, and a failure: the log stays
    kNotRun,   // not run, and no failure: what it would start is gone with the app
  };
  Verdict verdict = Verdict::kRun;
  std::string line;  // with kRefused and kNotRun, the one line that says why
  // With kRun: the ways to every path it names, held until its process has started, so that
  // none of them can be renamed or swapped for a link in between.
  std::vector<HeldWay> ways;
  // With kRun: what to start, the program by its full path, and its parameter text.
  std::string file;
  std::string parameters;
};

// The command's items are split as the command runner splits them, and the first has its
// environment strings expanded. What it starts:
//  - The first item, a program. A name without a folder is looked up in the current folder, the
//    system folder and the Windows folder, in that order, with .com, .exe, .bat and .cmd tried
//    when it ends in none of them; a path without one of them gets the first that exists. It is
//    started by the full path found.
//  - cmd through its /c or /k (only /d, /q, /s and /v:off may come before): the system folder's
//    cmd.exe with "/d /v:off /s /c" and the text after the switch in quotes, which it reads as it
//    is. A .bat or .cmd program: the same, with the text "call", the script's quoted full path and
//    the rest of the command line.
// In cmd's text, quotes make a word whole, and blank, tab, ",", ";", "=", "&", "|", "<", ">" end
// it, as does ")" inside a block that "(" opened where a command begins. Each simple command's
// program, the target of call and of start (after start's switches and title) are started as
// above and written into the text as their quoted full paths; echo, exit and rem take no names,
// rd, rmdir, del and erase take names as parameters. A redirection's target other than nul is a
// name; "2>&1" names none.
// In parameters a word is a name when it begins with "\\" or "//", or holds a "\", a "/" after
// its first character, or a drive's "X:"; of a word that begins with "/" or "-" only the value
// after its first "=" or ":" can be one, and of any other word with "=" only what follows it.
// rundll32's first parameter, up to a ",", and regsvr32's non-switch parameters are loaded: found
// as a program is, with .dll added when they have no extension. "/" separates as "\" does, and a
// relative name is resolved against the current folder.
// Every name is held with the way to it and judged: one that exists, or the nearest folder that
// exists above a missing one, must be protected, on a drive that keeps access control, and no
// folder above it may let others rename what it holds. A started or loaded name missing below a
// folder that fails this gives "Not run, since <path> is gone: <command line>"; everything else
// that fails refuses the command with "REFUSED to run a command: " and one of
//  "<path> can be changed by users other than administrators" (also for "\\?\" and "\\.\"),
//  "<name> is not in the system folders; name it by its full path",
//  "<word> is relative to a drive's current folder; name it by its full path",
//  "cmd's <what> is not judged": "^", "%", "!" or a control character anywhere in cmd's text, an
//  internal command other than call, start, echo, exit, rem, rd, rmdir, del and erase, or a
//  switch or form the judge does not read one way only.
CommandJudgement JudgeCommand(FileSystem& files, AccessControl& access, SystemInfo& system,
                              const std::string& command_line);
