/*
 * Turns each logged value into a held way, then deletes or lists through the innermost handle of
 * that way. For a listed file, the outcome of the deletion picks both the line written and the
 * result returned. Holds end with each call, unless the caller passes a way to keep.
 */
#include "logged_paths.h"

#include <utility>

#include "console.h"
#include "entry_paths.h"
#include "file_system.h"
#include "held_deletion.h"
#include "held_way.h"

namespace {

FileOutcome DeleteAlongHeldWay(FileSystem& files, HeldWay& way) {
  switch (way.outcome) {
    case HeldWay::Outcome::kLinked:
      return FileOutcome::kThroughLink;
    case HeldWay::Outcome::kGone:
      return FileOutcome::kAlreadyGone;
    case HeldWay::Outcome::kFailed:
      return FileOutcome::kFailed;
    case HeldWay::Outcome::kHeld:
      break;
  }
  // Its attributes stay as they are: a read-only file is not deleted.
  uint32_t error =
      DeleteName(files, way.innermost(), way.last_name, EntryKind::kFile, ReadOnly::kRefuses);
  if (error == 0) return FileOutcome::kDeleted;
  return error == kErrorDeletePending ||
                 IsGoneFromHeldFolder(files, way.innermost(), way.last_name, way.full, error)
             ? FileOutcome::kAlreadyGone
             : FileOutcome::kFailed;
}

}  // namespace

FileOutcome DeleteLoggedFile(FileSystem& files, const std::string& path, HeldWay* kept) {
  HeldWay way = HoldWayTo(files, path, false, kept);
  const FileOutcome outcome = DeleteAlongHeldWay(files, way);
  if (kept) *kept = std::move(way);
  return outcome;
}

bool DeleteListedFile(Console& console, FileSystem& files, const std::string& path, HeldWay* kept) {
  // Tested on the text as logged: resolving would complete a relative x.dll from the current
  // folder and so hide that it was relative.
  if (!IsFullEntryPath(path)) {
    WriteLine(console, "REFUSED a relative path: " + path);
    return false;
  }
  switch (DeleteLoggedFile(files, path, kept)) {
    case FileOutcome::kDeleted:
      WriteLine(console, "File: " + path + " deleted");
      return true;
    case FileOutcome::kAlreadyGone:
      // Removed by an earlier run or by hand: what the log asks for is done.
      WriteLine(console, "File: " + path + " already gone");
      return true;
    case FileOutcome::kThroughLink:
      WriteLine(console, "REFUSED a path through a linked folder: " + path);
      return false;
    case FileOutcome::kFailed:
      break;
  }
  WriteLine(console, "Couldn't delete " + path);
  return false;
}

bool IsListableFolderWithEntries(FileSystem& files, const std::string& path) {
  HeldWay way = HoldWayTo(files, path, true);
  if (way.outcome == HeldWay::Outcome::kLinked) return true;
  if (way.outcome != HeldWay::Outcome::kHeld || (way.attributes & kAttributeDirectory) == 0) {
    return false;
  }
  std::vector<WideFindEntry> entries;
  // A listing that fails counts as no entries.
  return way.innermost().List(&entries) == 0 && !entries.empty();
}

void RemoveLoggedEmptyFolder(FileSystem& files, const std::string& path) {
  HeldWay way = HoldWayTo(files, path, false);
  if (way.outcome == HeldWay::Outcome::kHeld) {
    // The result is dropped, so a folder that cannot be removed stays without a line. Unlike a
    // logged file, a read-only folder is removed too.
    DeleteName(files, way.innermost(), way.last_name, EntryKind::kFolder, ReadOnly::kDeleted);
  }
}
