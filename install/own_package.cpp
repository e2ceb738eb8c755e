/*
 * Turns the running program's path into a held current folder, in a fixed order: check the drive
 * letter, hold and judge the folder, then make it current. Each failure returns null, and a folder
 * already held by then is let go with its pointer. The caller must keep the returned object for as
 * long as the folder has to stay held.
 */
#include "own_package.h"

#include "console.h"
#include "file_system.h"
#include "install_run.h"
#include "package_folder.h"
#include "system_info.h"
#include "system_message.h"

namespace {

bool HasDriveLetter(const std::string& folder) {
  // The size test comes first so that the indexes stay in range: "C:\" passes with exactly three
  // characters, while "\\srv\pkgs" fails at folder[1].
  return folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\' &&
         ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
}

}  // namespace

std::string FolderOfProgram(const std::string& program_path) {
  const size_t cut = program_path.find_last_of('\\');
  if (cut == std::string::npos) return "";
  // The top of a drive keeps its backslash: "C:" alone is the drive's current folder.
  return program_path.substr(0, cut == 2 && program_path[1] == ':' ? cut + 1 : cut);
}

std::unique_ptr<HeldObject> HoldOwnPackageFolder(InstallPlatform& p) {
  const std::string folder = FolderOfProgram(p.system.ModulePath());
  // An empty folder, from a path with no backslash, skips this message and is left to
  // HoldProtectedPackageFolder.
  if (!folder.empty() && !HasDriveLetter(folder)) {
    WriteLine(p.console, "The package folder " + folder +
                             " has no drive letter, and the setup script runs only from a folder "
                             "that has one: copy the package to a folder on a local drive first");
    return nullptr;
  }
  std::unique_ptr<HeldObject> held =
      HoldProtectedPackageFolder(p.console, p.files, p.access, folder);
  if (!held) return nullptr;
  if (uint32_t error = p.files.SetCurrentFolderByPath(folder)) {
    WriteLine(p.console, "The package folder " + folder + " cannot be made the current folder: " +
                             SystemMessage(p.system, error));
    return nullptr;
  }
  return held;
}
