// Judges a command of the uninstall log before it runs with the administrator's rights: every
// path it names must be one that only administrators could have prepared, and stays so until the
// command's process has started.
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
};

// Judges the command as the shell's start will see it: its items as the command runner splits
// them, the first with its environment strings expanded as the start expands them. It names:
//  - every "X:\" or "\\" that begins anywhere in an item, up to the item's end or a ",";
//  - in an item that holds none, the whole item when it is no switch (it starts with neither "/"
//    nor "-") and holds a "\", and the first item or the started script when it holds a "\",
//    "/" or ":"; such a path is resolved against the current folder.
// The started program is the first item and, when that is the command interpreter (cmd or
// cmd.exe), the script or program after its "/c" or "/k". The command goes through the command
// interpreter when it starts cmd, cmd.exe, or a .bat or .cmd file.
// Refused, with "REFUSED to run a command: <path> can be changed by users other than
// administrators": a path in its "\\?\" or "\\.\" form; through the command interpreter, a path
// that holds one of & | < > ^ % ! and any item that holds % or !; a path with a link on the way,
// or one that cannot be held or judged; an existing path that lies on a drive without access
// control, or where others may change it or its folder (the protection rule, adding a subfolder
// included), or rename what a folder above holds. A missing path passes where the nearest folder
// that exists passes that test. A started program that is missing where it does not gives
// "Not run, since <path> is gone: <command line>"; any other missing path is left to the command.
CommandJudgement JudgeCommand(FileSystem& files, AccessControl& access, SystemInfo& system,
                              const std::string& command_line);
