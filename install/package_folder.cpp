/*
 * Decides whether programs may be run from a folder and keeps that folder held for the caller. The
 * volume is asked first whether it keeps access control; then the folder is opened and its
 * security is read through that same object, so what was judged is what is returned. Every refusal
 * comes back as null, which the public function turns into one message.
 */
#include "package_folder.h"

#include "console.h"
#include "file_system.h"
#include "protection.h"

namespace {

std::unique_ptr<HeldObject> HoldIfProtected(FileSystem& files, AccessControl& access,
                                            const std::string& folder) {
  uint32_t flags = 0, error = 0;
  if (folder.empty() || access.VolumeFlags(VolumeRootOf(folder), &flags) != 0 ||
      !KeepsAccessControl(flags)) {
    return nullptr;
  }
  std::unique_ptr<HeldObject> held =
      files.HoldByPath(folder, FileSystem::HoldFor::kJudge, nullptr, &error);
  SecurityFacts facts;
  // The facts are judged only after a successful read. Returning null destroys held, so a refused
  // folder does not stay held.
  if (!held || held->ReadSecurity(&facts) != 0 ||
      !IsProtected(facts, TrustedAccounts(access.RunningAccount()))) {
    return nullptr;
  }
  return held;
}

}  // namespace

std::string VolumeRootOf(const std::string& path) {
  if (path.rfind("\\\\", 0) != 0) return path.substr(0, 2) + "\\";
  // In "\\server\share\dir" the search from index 2 skips the leading pair and finds the backslash
  // after server; the next one ends the share, which gives "\\server\share\".
  size_t share = path.find('\\', 2);
  size_t end = share == std::string::npos ? share : path.find('\\', share + 1);
  return (end == std::string::npos ? path : path.substr(0, end)) + "\\";
}

std::unique_ptr<HeldObject> HoldProtectedPackageFolder(Console& console, FileSystem& files,
                                                       AccessControl& access,
                                                       const std::string& folder) {
  std::unique_ptr<HeldObject> held = HoldIfProtected(files, access, folder);
  if (!held) {
    WriteLine(console, "The package folder " + folder +
                           " can be changed by users other than administrators, so nothing is "
                           "run from it");
  }
  return held;
}
