#include "log_guard.h"

#include "console.h"
#include "entry_paths.h"
#include "file_system.h"
#include "protection.h"
#include "system_message.h"
#include "uninstall_entry.h"

namespace {

constexpr uint32_t kErrorInvalidName = 123;

bool IsMissing(uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

// Errors that say the path names nothing there is: a missing name, drive or a name no file has.
bool NamesNothing(uint32_t error) {
  return IsMissing(error) || error == kErrorInvalidDrive || error == kErrorInvalidName;
}

// The folder part of the log path; a log at the top of a drive lies in "X:\".
std::string FolderOf(const std::string& log_path) {
  size_t cut = log_path.find_last_of("\\/");
  return cut <= 2 ? log_path.substr(0, 3) : log_path.substr(0, cut);
}

}  // namespace

bool HoldTrustedLog(Console& console, FileSystem& files, AccessControl& access, SystemInfo& system,
                    const std::string& log_path, HeldLog* held) {
  auto cannot_check = [&](uint32_t error) {
    WriteLine(console, "The uninstall log " + log_path +
                           " cannot be checked, so it is not run: " + SystemMessage(system, error));
    return false;
  };
  auto open_to_others = [&]() {
    WriteLine(console, "The uninstall log " + log_path +
                           " can be changed by users other than administrators, so it is not run");
    return false;
  };
  uint32_t error = 0;
  held->way = HoldWayTo(files, log_path, false);
  switch (held->way.outcome) {
    case HeldWay::Outcome::kLinked:
      // Whoever made the link chooses what lies behind it, as in a folder open to them.
      return open_to_others();
    case HeldWay::Outcome::kGone:
      return true;
    case HeldWay::Outcome::kFailed: {
      // The log's own open tells a path that names nothing from one that cannot be held.
      std::unique_ptr<HeldObject> probe =
          access.Open(log_path, AccessControl::Purpose::kJudge, &error);
      if (!probe && NamesNothing(error)) return true;
      return cannot_check(probe ? kErrorAccessDenied : error);
    }
    case HeldWay::Outcome::kHeld:
      break;
  }
  const std::string& full = held->way.full;
  held->folder = access.Open(FolderOf(full), AccessControl::Purpose::kJudge, &error);
  if (!held->folder) return IsMissing(error) || cannot_check(error);
  std::unique_ptr<HeldObject> alone =
      access.Open(full, AccessControl::Purpose::kJudgeWithoutWriters, &error);
  if (!alone && error == kErrorSharingViolation) return open_to_others();
  if (!alone && !IsMissing(error)) return cannot_check(error);

  uint32_t flags = 0;
  if ((error = access.VolumeFlags(EntryPathRoot(full), &flags))) return cannot_check(error);
  bool trusted = KeepsAccessControl(flags);
  const TrustedAccounts accounts(access.RunningAccount());
  for (HeldObject* object : {held->folder.get(), alone.get()}) {
    if (!object) continue;
    SecurityFacts facts;
    if ((error = object->ReadSecurity(&facts))) return cannot_check(error);
    trusted = trusted && IsProtected(facts, accounts);
  }
  if (!trusted) return open_to_others();
  if (!alone) return true;
  // Held from here on shared for writing too, so that a pre-command may still rewrite the log;
  // the first open keeps writers out until this hold is in place.
  held->file = access.Open(full, AccessControl::Purpose::kJudge, &error);
  if (!held->file) return cannot_check(error);
  held->entry_path = EntryLogPath(files, log_path);
  return true;
}
