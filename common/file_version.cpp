/*
 * Reads a file's version through one shared lookup, whose three outcomes the text form keeps apart
 * while the number form folds both failures into 0.
 */
#include "file_version.h"

#include <vector>

#include "system_info.h"
#include "version_resources.h"

namespace {

enum class VersionRead { kNone, kUnreadable, kRead };

VersionRead ReadFileVersion(VersionResources& versions, SystemInfo& system,
                            const std::string& file_name, uint32_t* ms, uint32_t* ls) {
  std::string path = file_name.empty() ? system.ModulePath() : file_name;
  uint32_t size = versions.InfoSize(path);
  // Size 0 ends the lookup before anything is read, so ms and ls keep the caller's zeros.
  if (size == 0) return VersionRead::kNone;
  std::vector<uint8_t> block;
  if (!versions.ReadInfo(path, size, &block)) return VersionRead::kUnreadable;
  if (!versions.QueryFileVersion(block, ms, ls)) return VersionRead::kUnreadable;
  return VersionRead::kRead;
}

}  // namespace

std::string GetFileVersionText(VersionResources& versions, SystemInfo& system,
                               const std::string& file_name) {
  uint32_t ms = 0, ls = 0;
  switch (ReadFileVersion(versions, system, file_name, &ms, &ls)) {
    case VersionRead::kNone:
      return "";
    case VersionRead::kUnreadable:
      return "Unknown version";
    case VersionRead::kRead:
      break;
  }
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

uint64_t GetFileVersionNumber(VersionResources& versions, SystemInfo& system,
                              const std::string& file_name) {
  uint32_t ms = 0, ls = 0;
  if (ReadFileVersion(versions, system, file_name, &ms, &ls) != VersionRead::kRead) return 0;
  // ms is widened first, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(ms) << 32) | ls;
}
