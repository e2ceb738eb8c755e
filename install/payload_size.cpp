#include "payload_size.h"

#include <vector>

#include "file_system.h"
#include "last_chance_report.h"
#include "path_text.h"

namespace {}  // namespace

int64_t GetPayloadSize(FileSystem& files, const std::string& program_path) {
  std::string folder = files.CurrentFolder();
  // Without a current folder the pattern would list the root of the drive instead.
  if (folder.empty()) return 0;
  if (folder.back() != '\\') folder += '\\';
  const std::string own_name = FileNamePart(program_path);

  FindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<FindHandle> listing = files.FindFirstByPath(folder + "*.*", &entry, &error);
  if (!listing) return 0;
  // Summed in 64 bits, so that files of 4 GiB and more and large packages count in full.
  int64_t total = 0;
  do {
    if ((entry.attributes & kAttributeDirectory) != 0) continue;
    if (EqualsIgnoringAsciiCase(entry.name, own_name)) continue;
    if (EqualsIgnoringAsciiCase(entry.name, "setup.bat")) continue;
    total += static_cast<int64_t>(entry.size);
  } while (listing->Next(&entry));
  return total;
}

int64_t GetDescribedPayloadSize(FileSystem& files) {
  std::string package = files.CurrentFolder();
  if (package.empty()) return 0;
  if (package.back() != '\\') package += '\\';
  // A list of folders still to count instead of a recursion: the depth is the package's own.
  std::vector<std::string> folders{package + "files"};
  int64_t total = 0;
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    FindEntry entry;
    uint32_t error = 0;
    std::unique_ptr<FindHandle> listing = files.FindFirstByPath(folder + "\\*.*", &entry, &error);
    if (!listing) continue;
    do {
      if ((entry.attributes & kAttributeReparsePoint) != 0) continue;
      if ((entry.attributes & kAttributeDirectory) == 0) {
        total += static_cast<int64_t>(entry.size);
      } else if (entry.name != "." && entry.name != "..") {
        folders.push_back(folder + "\\" + entry.name);
      }
    } while (listing->Next(&entry));
  }
  return total;
}
