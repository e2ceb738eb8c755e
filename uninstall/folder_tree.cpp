#include "folder_tree.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "entry_paths.h"
#include "file_system.h"
#include "held_deletion.h"
#include "held_way.h"
#include "log_line.h"

namespace {

// Whether the folder path's last character is a backslash. Stepping by whole characters, the
// second byte of a two-byte character is never taken for one, though it can be 0x5C.
bool EndsWithBackslash(FileSystem& files, const std::string& folder) {
  bool backslash = false;
  for (size_t i = 0; i < folder.size(); ++i) {
    backslash = folder[i] == '\\';
    if (files.IsLeadByte(static_cast<unsigned char>(folder[i])) && i + 1 < folder.size()) ++i;
  }
  return backslash;
}

std::string EntryPath(FileSystem& files, const std::string& folder, const std::string& name) {
  if (EndsWithBackslash(files, folder)) return folder + name;
  return folder + "\\" + name;
}

// An entry that vanished between the listing and its deletion is as good as deleted: its folder
// is held, so it cannot have gone out of reach.
bool IsGoneOrDone(uint32_t error) { return error == 0 || IsGone(error); }

// A folder being emptied: held, listed once, and gone through entry by entry.
struct Level {
  std::unique_ptr<HeldObject> held;  // none for the top, which its way holds
  HeldObject* folder = nullptr;
  uint32_t attributes = 0;
  std::string shown;
  std::vector<WideFindEntry> entries;
  size_t next = 0;
  bool ok = true;
};

// Lists a level through its handle; a folder that cannot be listed is reported and left empty.
void ListLevel(LogLineWriter& log, Level* level) {
  if (level->folder->List(&level->entries) != 0) {
    level->entries.clear();
    log.WriteLogLine("FAILED to access directory: " + level->shown);
    level->ok = false;
  }
}

bool ReportRemoval(LogLineWriter& log, uint32_t removed, const std::string& path, bool ok) {
  if (IsGoneOrDone(removed)) {
    log.WriteLogLine("Removed directory: " + path);
    return ok;
  }
  log.WriteLogLine("FAILED to remove directory: " + path);
  return false;
}

class TreeWalk {
 public:
  TreeWalk(FileSystem& files, LogLineWriter& log) : files_(files), log_(log) {}

  // Empties a held folder with an explicit stack of held folders, one per level, so that any
  // depth is walked without growing the call stack. The lines come in the order of a walk that
  // finishes each subfolder before the next entry of its parent.
  bool Empty(HeldObject& top, const std::string& shown) {
    levels_.emplace_back();
    levels_.back().folder = &top;
    levels_.back().shown = shown;
    ListLevel(log_, &levels_.back());
    while (true) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        if (levels_.size() == 1) break;
        Finish();
        continue;
      }
      const WideFindEntry entry = level.entries[level.next++];
      if (entry.name == u"." || entry.name == u"..") continue;
      const size_t at = levels_.size() - 1;
      const std::string path = EntryPath(files_, level.shown, files_.ToAnsi(entry.name));
      try {
        if (!StartEntry(entry, path)) levels_[at].ok = false;
      } catch (const std::exception& error_raised) {
        log_.WriteLogLine("ERROR: " + path + " - " + error_raised.what());
        levels_[at].ok = false;
      }
    }
    const bool ok = levels_.back().ok;
    levels_.clear();
    return ok;
  }

 private:
  // Removes the emptied folder on top of the stack through its own handle.
  void Finish() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    Level& parent = levels_.back();
    try {
      const uint32_t removed = RemoveEmptiedFolder(files_, *parent.folder, *done.held);
      done.held.reset();  // a folder marked for deletion goes when its handle closes
      if (!ReportRemoval(log_, removed, done.shown, done.ok)) parent.ok = false;
    } catch (const std::exception& error_raised) {
      log_.WriteLogLine("ERROR: " + done.shown + " - " + error_raised.what());
      parent.ok = false;
    }
  }

  // Handles one listed entry of the folder on top; a subfolder to empty is pushed.
  bool StartEntry(const WideFindEntry& entry, const std::string& path) {
    HeldObject& folder = *levels_.back().folder;
    if ((entry.attributes & kAttributeDirectory) == 0) {
      if (IsGoneOrDone(DeleteFileAsListed(files_, folder, entry.name))) {
        log_.WriteLogLine("Deleted file: " + path);
        return true;
      }
      log_.WriteLogLine("FAILED to delete file: " + path);
      return false;
    }
    if (entry.attributes & kAttributeReparsePoint) {
      // Listed as a reparse point: a link goes as itself; what its handle shows decides.
      uint32_t attributes = 0;
      uint32_t error = 0;
      std::unique_ptr<HeldObject> held =
          folder.Open(entry.name, OpenFor::kDeleting, &attributes, &error);
      if (!held) return ReportRemoval(log_, error, path, true);
      if ((attributes & kAttributeDirectory) == 0)
        return ReportRemoval(log_, kErrorDirectory, path, true);
      if (IsLink(attributes, held->ReparseTag())) {
        const uint32_t removed = DeleteHeld(files_, folder, *held, ReadOnly::kDeleted);
        held.reset();
        return ReportRemoval(log_, removed, path, true);
      }
    }
    return StartSubfolder(entry.name, path);
  }

  // A subfolder opened through its folder's handle: held while it is emptied and then deleted
  // through its own handle, and never entered when it is a link, which it may have become since
  // the listing.
  bool StartSubfolder(const WideText& name, const std::string& path) {
    HeldObject& folder = *levels_.back().folder;
    log_.WriteLogLine("Entering directory: " + path);
    Level sub;
    uint32_t error = 0;
    sub.held = folder.Open(name, OpenFor::kEmptying, &sub.attributes, &error);
    if (!sub.held) {
      bool ok = true;
      if (IsGone(error)) {
        log_.WriteLogLine("Already gone: " + path);
      } else {
        log_.WriteLogLine("FAILED to access directory: " + path);
        ok = false;
      }
      return ReportRemoval(
          log_, DeleteName(files_, folder, name, EntryKind::kFolder, ReadOnly::kDeleted), path, ok);
    }
    if ((sub.attributes & kAttributeDirectory) == 0) {
      log_.WriteLogLine("FAILED to access directory: " + path);
      sub.held.reset();
      // a file where the folder was is not the walk's to delete
      return ReportRemoval(log_, kErrorAccessDenied, path, false);
    }
    if (IsLink(sub.attributes, sub.held->ReparseTag())) {
      log_.WriteLogLine("REFUSED to enter a linked folder: " + path);
      const uint32_t removed = DeleteHeld(files_, folder, *sub.held, ReadOnly::kDeleted);
      sub.held.reset();
      return ReportRemoval(log_, removed, path, false);
    }
    sub.folder = sub.held.get();
    sub.shown = path;
    ListLevel(log_, &sub);
    levels_.push_back(std::move(sub));
    return true;
  }

  FileSystem& files_;
  LogLineWriter& log_;
  std::vector<Level> levels_;
};

}  // namespace

std::optional<std::string> RefusedFolderReason(const std::string& folder) {
  if (folder.empty()) return "REFUSED an empty folder path";
  if (!IsFullEntryPath(folder)) return "REFUSED a relative path: " + folder;
  if (NamesWholeDrive(folder)) return "REFUSED to empty a whole drive: " + folder;
  return std::nullopt;
}

bool DeleteFolderTree(FileSystem& files, LogLineWriter& log, const std::string& folder) {
  if (auto reason = RefusedFolderReason(folder)) {
    log.WriteLogLine(*reason);
    return false;
  }
  // The folder and every folder on the way to it are held until it has been emptied, so that
  // none can be swapped for a link meanwhile; whether one already is a link is asked of what was
  // opened, not of an earlier listing.
  HeldWay way = HoldWayTo(files, folder, true);
  switch (way.outcome) {
    case HeldWay::Outcome::kGone:
      log.WriteLogLine("Already gone: " + folder);
      return true;
    case HeldWay::Outcome::kLinked:
      log.WriteLogLine("REFUSED to enter a linked folder: " +
                       (way.link_is_last ? folder : way.link));
      return false;
    case HeldWay::Outcome::kFailed:
      log.WriteLogLine("FAILED to access directory: " + folder);
      return false;
    case HeldWay::Outcome::kHeld:
      break;
  }
  if ((way.attributes & kAttributeDirectory) == 0) {
    log.WriteLogLine("FAILED to access directory: " + folder);
    return false;
  }
  return TreeWalk(files, log).Empty(way.innermost(), folder);
}
