#include "log_guard.h"

#include "console.h"
#include "file_system.h"
#include "protection.h"
#include "system_message.h"

namespace {

bool IsMissing(uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

// The folder part of the log path; a log at the top of a drive lies in "X:\".
std::string FolderOf(const std::string& log_path) {
  size_t cut = log_path.find_last_of("\\/");
  return cut <= 2 ? log_path.substr(0, 3) : log_path.substr(0, cut);
}

}  // namespace

bool HoldTrustedLog(Console& console, AccessControl& access, SystemInfo& system,
                    const std::string& log_path, HeldLog* held) {
  auto cannot_check = [&](uint32_t error) {
    WriteLine(console, "The uninstall log " + log_path +
                           " cannot be checked, so it is not run: " + SystemMessage(system, error));
    return false;
  };
  uint32_t error = 0;
  held->folder = access.Open(FolderOf(log_path), AccessControl::Purpose::kJudge, &error);
  if (!held->folder) return IsMissing(error) || cannot_check(error);
  held->file = access.Open(log_path, AccessControl::Purpose::kJudge, &error);
  if (!held->file && !IsMissing(error)) return cannot_check(error);

  uint32_t flags = 0;
  if ((error = access.VolumeFlags(log_path.substr(0, 3), &flags))) return cannot_check(error);
  bool trusted = KeepsAccessControl(flags);
  const TrustedAccounts accounts(access.RunningAccount());
  for (GuardedObject* object : {held->folder.get(), held->file.get()}) {
    if (!object) continue;
    SecurityFacts facts;
    if ((error = object->ReadSecurity(&facts))) return cannot_check(error);
    trusted = trusted && IsProtected(facts, accounts);
  }
  if (!trusted) {
    WriteLine(console, "The uninstall log " + log_path +
                           " can be changed by users other than administrators, so it is not run");
  }
  return trusted;
}
