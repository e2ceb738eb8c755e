// One command of an uninstall log, started only when JudgeCommand lets it run.
#pragma once

#include <string>

struct UninstallPlatform;

// Judges the command (JudgeCommand); one it does not let run gets its line and is not started.
// Otherwise starts the program and parameter text that the judge gives and waits for it, holding
// the ways to what it names until its process has started. Returns false when the command was
// refused, a failure that keeps the log; a command that is not run since its program is gone, or
// that fails to start, is none.
bool RunJudgedCommand(UninstallPlatform& platform, const std::string& command);
