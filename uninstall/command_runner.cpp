/*
 * Cuts a command line into items, joins the items after the first back into parameter text, and
 * starts the result through the shell. RunCommand uses both steps, while RunProgram passes its two
 * texts on untouched; both end in Start, which calls back, waits and turns the outcome into a
 * number.
 */
#include "command_runner.h"

#include <memory>

#include "app_error.h"
#include "console.h"
#include "processes.h"
#include "system_message.h"

namespace {

bool IsSeparator(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

bool NeedsQuotes(const std::string& item) {
  for (char c : item) {
    if (IsSeparator(c) || c == '"') return true;
  }
  return false;
}

int32_t Start(Console& console, Processes& processes, SystemInfo& system,
              const ShellStartRequest& request, const std::function<void()>& started) {
  std::unique_ptr<ProcessHandle> process;
  uint32_t error = 0;
  const bool ok = processes.ShellStart(request, &process, &error);
  // Has to come before both the error return and the wait: the caller can let go of what it held
  // here, on failure too, and the command may need those files free while it runs.
  if (started) started();
  if (!ok) {
    WriteLine(console, SystemMessage(system, error));
    return -1;
  }
  if (!process) return -1;
  process->Wait();
  uint32_t exit_code = 0;
  if (!process->ExitCode(&exit_code)) return -1;
  // 0xC0000005 comes out as -1073741819, and 0xFFFFFFFF as -1, the same as a failure.
  return static_cast<int32_t>(exit_code);
}

}  // namespace

std::vector<std::string> SplitCommandItems(const std::string& command_line,
                                           std::vector<size_t>* starts) {
  std::vector<std::string> items;
  const size_t n = command_line.size();
  size_t i = 0;
  while (i < n && IsSeparator(command_line[i])) ++i;
  while (i < n) {
    std::string item;
    if (starts) starts->push_back(i);
    // A quote counts only as the first character of an item: name="a b" gives name="a and b".
    if (command_line[i] == '"') {
      ++i;
      while (i < n) {
        if (command_line[i] == '"') {
          if (i + 1 < n && command_line[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          // Text right after the closing quote starts a new item, so "a"/b gives a and /b.
          break;
        }
        item += command_line[i++];
      }
    } else {
      while (i < n && !IsSeparator(command_line[i])) item += command_line[i++];
    }
    items.push_back(std::move(item));
    while (i < n && IsSeparator(command_line[i])) ++i;
  }
  return items;
}

std::string JoinParameters(const std::vector<std::string>& parameters) {
  // A single empty item would otherwise become no text at all and be lost.
  if (parameters.size() == 1 && parameters[0].empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ' ';
    const std::string& item = parameters[i];
    if (!NeedsQuotes(item)) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

int32_t RunCommand(Console& console, Processes& processes, SystemInfo& system,
                   const std::string& command_line, bool wait,
                   const std::function<void()>& started) {
  std::vector<std::string> items = SplitCommandItems(command_line);
  // items[0] and begin() + 1 below need at least one item.
  if (items.empty()) RaiseError("EListError", "List index out of bounds (0)");

  ShellStartRequest request;
  request.mask = kSeeMaskDoEnvSubst | kSeeMaskFlagNoUi;
  if (wait) request.mask |= kSeeMaskNoCloseProcess | kSeeMaskNoConsole;
  request.file = items[0];
  request.parameters = JoinParameters({items.begin() + 1, items.end()});
  request.show = kShowNormal;
  return Start(console, processes, system, request, started);
}

int32_t RunProgram(Console& console, Processes& processes, SystemInfo& system,
                   const std::string& program, const std::string& parameters,
                   const std::function<void()>& started) {
  ShellStartRequest request;
  // Without kSeeMaskDoEnvSubst, a % in the program's path stays as it is.
  request.mask = kSeeMaskFlagNoUi | kSeeMaskNoCloseProcess | kSeeMaskNoConsole;
  request.file = program;
  request.parameters = parameters;
  request.show = kShowNormal;
  return Start(console, processes, system, request, started);
}
