// The path rules of uninstall log entries: whatever the text, a path that may be emptied is a
// full path below its root, and the root it names is itself refused as a whole drive.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "entry_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  if (!IsFullEntryPath(path)) return 0;
  std::string root = EntryPathRoot(path);
  if (root.empty() || root.back() != '\\') std::abort();
  // The root is the path's own beginning, up to the backslash that may be missing at its end.
  if (path.compare(0, root.size() - 1, root, 0, root.size() - 1) != 0) std::abort();
  if (!IsFullEntryPath(root) || !NamesWholeDrive(root)) std::abort();
  return 0;
}
