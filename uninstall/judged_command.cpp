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
  // The ways are let go once the process has started, so that it may remove its own files.
  RunCommand(p.console, p.processes, p.system, command, true,
             [&judgement] { judgement.ways.clear(); });
  return true;
}
