#include "log_guard.h"

#include "console.h"
#include "entry_paths.h"
#include "file_system.h"
#include "path_text.h"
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

}  // namespace

bool HoldTrustedLog(Console& console, FileSystem& files, AccessControl& access, SystemInfo& system,
                    const LogPath& log, HeldLog* held) {
  const std::string& log_path = log.given;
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
  held->way = HoldWayTo(files, log.resolved, false);
  switch (held->way.outcome) {
    case HeldWay::Outcome::kLinked:
      // Whoever made the link chooses what lies behind it, as in a folder open to them.
      return open_to_others();
    case HeldWay::Outcome::kGone:
      return true;
    case HeldWay::Outcome::kFailed: {
      // The log's own open tells a path that names nothing from one that cannot be held.
      std::unique_ptr<HeldObject> probe =
          files.HoldByPath(log_path, FileSystem::HoldFor::kJudge, nullptr, &error);
      if (!probe && NamesNothing(error)) return true;
      return cannot_check(probe ? kErrorAccessDenied : error);
    }
    case HeldWay::Outcome::kHeld:
      break;
  }
  const std::string& full = log.resolved.full;
  // The log's folder is the way's last hold, and the log is reached through it alone.
  HeldObject& folder = held->way.innermost();
  const WideText& log_name = log.resolved.last_name;
  uint32_t attributes = 0;
  std::unique_ptr<HeldObject> alone =
      folder.Open(log_name, OpenFor::kReadingAlone, &attributes, &error);
  if (!alone && error == kErrorSharingViolation) return open_to_others();
  // A log marked for deletion is refused as an open of its path refuses it.
  if (!alone && error == kErrorDeletePending) error = kErrorAccessDenied;
  if (!alone && !IsMissing(error)) return cannot_check(error);

  uint32_t flags = 0;
  if ((error = access.VolumeFlags(EntryPathRoot(full), &flags))) return cannot_check(error);
  bool trusted = KeepsAccessControl(flags);
  const TrustedAccounts accounts(access.RunningAccount());
  for (HeldObject* object : {&folder, alone.get()}) {
    if (!object) continue;
    SecurityFacts facts;
    if ((error = object->ReadSecurity(&facts))) return cannot_check(error);
    trusted = trusted && IsProtected(facts, accounts);
  }
  if (!trusted) return open_to_others();
  if (!alone) return true;
  // Held from here on shared for writing too, so that a pre-command may still rewrite the log;
  // the first open keeps writers out until this hold is in place.
  held->file = folder.Open(log_name, OpenFor::kHolding, &attributes, &error);
  if (!held->file) return cannot_check(error);
  held->entry_path = EntryLogPath(files, log_path);
  return true;
}
