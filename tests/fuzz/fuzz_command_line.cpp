// The programs' own argument splitting: never crashes, never keeps a quote or an unquoted
// separator, and the arguments written back in quotes split into the same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // the system's command line is a C string
  std::vector<std::string> arguments = SplitCommandLine(line);
  std::string rejoined;
  for (const std::string& argument : arguments) {
    if (argument.find('"') != std::string::npos) std::abort();
    rejoined += "\"" + argument + "\" ";
  }
  if (SplitCommandLine(rejoined) != arguments) std::abort();
  return 0;
}
