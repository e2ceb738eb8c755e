#include "logged_paths.h"

#include "file_system.h"
#include "held_way.h"

FileOutcome DeleteLoggedFile(FileSystem& files, const std::string& path) {
  HeldWay way = HoldWayTo(files, path, false);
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
  uint32_t error = files.DeleteFileWide(way.literal);
  if (error == 0) return FileOutcome::kDeleted;
  return IsGoneFromHeldFolder(files, way.literal, way.full, error) ? FileOutcome::kAlreadyGone
                                                                   : FileOutcome::kFailed;
}

void RemoveLoggedEmptyFolder(FileSystem& files, const std::string& path) {
  HeldWay way = HoldWayTo(files, path, false);
  if (way.outcome == HeldWay::Outcome::kHeld) files.RemoveFolderWide(way.literal);
}
