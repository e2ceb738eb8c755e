// The command runner's item splitting and parameter joining: splitting the joined parameters
// gives the same items back. Empty items among others are the one exception: they are written
// as nothing but their separator and so vanish.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();
  std::vector<std::string> items = SplitCommandItems(line);
  if (items.empty()) return 0;
  std::vector<std::string> parameters(items.begin() + 1, items.end());
  bool has_empty = false;
  for (const std::string& item : parameters) has_empty |= item.empty();
  if (has_empty && parameters.size() > 1) return 0;
  std::vector<std::string> again = SplitCommandItems(JoinParameters(parameters));
  if (again != parameters) std::abort();
  return 0;
}
