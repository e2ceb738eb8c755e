#include "command_line.h"

namespace {
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = command_line.size();
  while (true) {
    while (i < n && IsSeparator(command_line[i])) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    for (; i < n && (quoted || !IsSeparator(command_line[i])); ++i) {
      if (command_line[i] == '"') {
        quoted = !quoted;
      } else {
        argument += command_line[i];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}
