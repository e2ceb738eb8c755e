#include "uninstaller_update.h"

#include "console.h"
#include "file_system.h"
#include "file_version.h"
#include "system_message.h"

namespace {
constexpr char kPackageCopy[] = "uninstall.exe";
}  // namespace

void UpdateUninstaller(Console& console, FileSystem& files, SystemInfo& system,
                       VersionResources& versions, const std::string& drive_text) {
  const std::string installed = drive_text + "\\tarnwick\\" + kPackageCopy;
  // The version is read through the full path: a bare name would be looked up along the
  // program's library search, which is restricted to the system folder, not the package.
  std::string folder = files.CurrentFolder();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  uint64_t package_version = GetFileVersionNumber(versions, system, folder + kPackageCopy);
  uint64_t installed_version = GetFileVersionNumber(versions, system, installed);
  if (package_version < installed_version) return;

  console.Write("Updating installer...");
  if (uint32_t error = files.CopyOverByPath(kPackageCopy, installed)) {
    WriteLine(console, SystemMessage(system, error));
  } else {
    WriteLine(console, "OK");
  }
}
