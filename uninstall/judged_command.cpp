#include "judged_command.h"

#include "command_judge.h"
#include "command_runner.h"
#include "console.h"
#include "uninstall_run.h"

bool RunJudgedCommand(UninstallPlatform& p, const std::string& command) {
  CommandJudgement judgement = JudgeCommand(p.files, p.access, p.system, command);
  if (judgement.verdict != CommandJudgement::Verdict::kRun) {
    WriteLine(p.console, judgement.line);
    return judgement.verdict != CommandJudgement::Verdict::kRefused;
  }
  // A command without any item names nothing to start, and raises as the runner does.
  if (judgement.file.empty()) RunCommand(p.console, p.processes, p.system, command, true);
  // The ways are let go once the process has started, so that it may remove its own files.
  RunProgram(p.console, p.processes, p.system, judgement.file, judgement.parameters,
             [&judgement] { judgement.ways.clear(); });
  return true;
}
