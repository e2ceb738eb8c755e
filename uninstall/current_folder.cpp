#include "current_folder.h"

#include "console.h"
#include "entry_paths.h"
#include "file_system.h"
#include "protection.h"

namespace {

bool IsProtectedAndHeld(FileSystem& files, AccessControl& access, const std::string& folder,
                        HeldCurrentFolder* held) {
  if (folder.empty()) return false;
  // Held from the top of the drive down before anything is judged: a folder on the way that
  // was swapped for a link afterwards would lead the programs started here somewhere else.
  held->way = HoldWayTo(files, folder, true);
  if (held->way.outcome != HeldWay::Outcome::kHeld) return false;
  uint32_t flags = 0, error = 0;
  if (access.VolumeFlags(EntryPathRoot(held->way.full), &flags) != 0 ||
      !KeepsAccessControl(flags)) {
    return false;
  }
  held->folder = files.HoldByPath(held->way.full, FileSystem::HoldFor::kJudge, nullptr, &error);
  SecurityFacts facts;
  return held->folder && held->folder->ReadSecurity(&facts) == 0 &&
         IsProtectedCurrentFolder(facts, TrustedAccounts(access.RunningAccount()));
}

}  // namespace

bool HoldProtectedCurrentFolder(Console& console, FileSystem& files, AccessControl& access,
                                HeldCurrentFolder* held) {
  const std::string folder = files.CurrentFolder();
  if (IsProtectedAndHeld(files, access, folder, held)) return true;
  WriteLine(console, "The current folder " + folder +
                         " can be changed by users other than administrators, so nothing is run "
                         "from it");
  return false;
}
