#include "console.h"

void WriteLine(Console& console, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  console.Write(line);
}

bool WaitForEnter(Console& console, std::string_view prompt) {
  console.Write(prompt);
  bool at_end = false;
  console.ReadLine(&at_end);
  return !at_end;
}
