#include "app_folder.h"

#include <algorithm>

#include "app_error.h"
#include "app_registration.h"
#include "file_system.h"
#include "install_run.h"
#include "package_identity.h"
#include "path_text.h"
#include "profile.h"
#include "protection.h"
#include "system_message.h"

namespace {

constexpr uint32_t kNamesRoom = 4096;
constexpr uint32_t kPathRoom = 261;

[[noreturn]] void NotThisAppsFolder(const std::string& path, const std::string& reason) {
  RaiseError("EInstallRoot", "The app folder " + path + " is not this app's: " + reason);
}

// One plain folder name: nothing that could lead elsewhere on the drive, nor the install root.
bool IsOneFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         !EqualsIgnoringAsciiCase(name, "tarnwick") &&
         name.find_first_of("\\/:*?\"<>|") == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 32; });
}

// Whether the folder holds nothing; one that cannot be listed counts as holding something.
bool IsEmpty(FileSystem& files, const std::string& path) {
  FindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<FindHandle> listing = files.FindFirstByPath(path + "\\*", &entry, &error);
  if (!listing) return error == kErrorFileNotFound || error == kErrorNoMoreFiles;
  do {
    if (entry.name != "." && entry.name != "..") return false;
  } while (listing->Next(&entry));
  return true;
}

// Whether this app's log in the install root names the folder in [Folders]. The log counts only
// when administrators alone can change it and nobody writes to it while it is read.
bool LogNamesFolder(InstallPlatform& p, const std::string& log, const std::string& path) {
  if (log.empty()) return false;
  uint32_t error = 0;
  std::unique_ptr<HeldObject> held =
      p.files.HoldByPath(log, FileSystem::HoldFor::kJudgeWithoutWriters, nullptr, &error);
  SecurityFacts facts;
  if (!held || held->ReadSecurity(&facts) != 0 ||
      !IsProtected(facts, TrustedAccounts(p.access.RunningAccount()))) {
    return false;
  }
  char names[kNamesRoom] = {};
  uint32_t length = p.profile.ReadByPath("Folders", nullptr, "", names, kNamesRoom, log);
  for (size_t at = 0; at < length && names[at]; at += std::string(names + at).size() + 1) {
    char value[kPathRoom] = {};
    p.profile.ReadByPath("Folders", names + at, "", value, kPathRoom, log);
    if (EqualsIgnoringAsciiCase(value, path)) return true;
  }
  return false;
}

// <install root>\<identity.log>.del, or "" when the log's name would lead out of the install root
// and so names no log of this app's.
std::string AppLogPath(const std::string& drive_text, const PackageIdentity& identity) {
  return IsOneFolderName(identity.log) ? InstallRootOf(drive_text) + "\\" + identity.log + ".del"
                                       : "";
}

// Why the existing folder held there is not this app's, or "" when it is.
std::string Unfitness(InstallPlatform& p, HeldObject& held, const std::string& path,
                      const std::string& log) {
  uint32_t attributes = 0;
  SecurityFacts facts;
  if (uint32_t error = held.ReadAttributes(&attributes)) return SystemMessage(p.system, error);
  if (attributes & kAttributeReparsePoint) return "it is a link";
  if (!(attributes & kAttributeDirectory)) return "it is no folder";
  if (uint32_t error = held.ReadSecurity(&facts)) return SystemMessage(p.system, error);
  TrustedAccounts trusted(p.access.RunningAccount());
  if (!trusted.Contains(facts.owner)) return "it is owned by another account";
  if (!IsProtected(facts, trusted)) return "users other than administrators can change it";
  if (!IsEmpty(p.files, path) && !LogNamesFolder(p, log, path)) {
    return "it is not empty, and this app's uninstall log does not name it";
  }
  return "";
}

}  // namespace

PreparedAppFolder PrepareAppFolder(InstallPlatform& p, const std::string& drive_text,
                                   const PackageIdentity& identity) {
  PreparedAppFolder prepared;
  const std::string& path = prepared.path = drive_text + "\\" + identity.folder;
  if (!IsOneFolderName(identity.folder)) NotThisAppsFolder(path, "it is not one folder name");
  const std::string log = AppLogPath(drive_text, identity);
  uint32_t error = 0;
  prepared.held = p.files.HoldByPath(path, FileSystem::HoldFor::kJudge, nullptr, &error);
  if (!prepared.held && (error == kErrorFileNotFound || error == kErrorPathNotFound)) {
    error = p.files.CreateFolderByPath(path, kProtectedRootSddl);
    if (error != 0 && error != kErrorAlreadyExists) {
      RaiseError("EInstallRoot", "The app folder " + path +
                                     " cannot be created: " + SystemMessage(p.system, error));
    }
    // Made by someone else in the meantime, it is judged like any folder that was there.
    prepared.created = error == 0;
    prepared.held = p.files.HoldByPath(path, FileSystem::HoldFor::kJudge, nullptr, &error);
  }
  if (!prepared.held) NotThisAppsFolder(path, SystemMessage(p.system, error));
  std::string reason = Unfitness(p, *prepared.held, path, log);
  if (!reason.empty()) NotThisAppsFolder(path, reason);
  return prepared;
}

void LetGoOfMadeAppFolder(FileSystem& files, PreparedAppFolder* folder) {
  if (!folder->created) return;
  folder->held.reset();  // held without delete sharing, which the removal needs
  files.RemoveFolderByPath(folder->path);
}

void LetGoOfUnloggedAppFolder(InstallPlatform& p, const std::string& drive_text,
                              const PackageIdentity& identity, PreparedAppFolder* folder) {
  if (!folder->created || LogNamesFolder(p, AppLogPath(drive_text, identity), folder->path)) return;
  LetGoOfMadeAppFolder(p.files, folder);
}
