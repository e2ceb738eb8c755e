#include "folder_tree.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "entry_paths.h"
#include "file_system.h"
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
bool IsGoneOrDone(uint32_t error) {
  return error == 0 || error == kErrorFileNotFound || error == kErrorPathNotFound;
}

bool EmptyHeldFolder(FileSystem& files, LogLineWriter& log, HeldFolder& folder,
                     const std::string& shown);

// A subfolder found by the listing, opened through its folder's handle: held while it is emptied
// and then deleted through its own handle, and never entered when it is a link, which it may have
// become since the listing.
bool DeleteSubfolder(FileSystem& files, LogLineWriter& log, HeldFolder& folder,
                     const WideText& name, const std::string& path) {
  log.WriteLogLine("Entering directory: " + path);
  uint32_t attributes = 0;
  uint32_t error = 0;
  std::unique_ptr<HeldFolder> held = folder.Open(name, true, &attributes, &error);
  bool ok = true;
  uint32_t removed = 0;
  if (!held) {
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) {
      log.WriteLogLine("Already gone: " + path);
    } else {
      log.WriteLogLine("FAILED to access directory: " + path);
      ok = false;
    }
    removed = folder.DeleteEntry(name, EntryKind::kFolder, false);
  } else if ((attributes & kAttributeDirectory) == 0) {
    log.WriteLogLine("FAILED to access directory: " + path);
    ok = false;
    removed = kErrorAccessDenied;  // a file where the folder was is not the walk's to delete
  } else if (attributes & kAttributeReparsePoint) {
    log.WriteLogLine("REFUSED to enter a linked folder: " + path);
    ok = false;
    removed = held->Delete();  // the link itself
  } else {
    ok = EmptyHeldFolder(files, log, *held, path);
    removed = held->Delete();
  }
  held.reset();  // a folder marked for deletion goes when its handle closes
  if (IsGoneOrDone(removed)) {
    log.WriteLogLine("Removed directory: " + path);
    return ok;
  }
  log.WriteLogLine("FAILED to remove directory: " + path);
  return false;
}

bool DeleteEntry(FileSystem& files, LogLineWriter& log, HeldFolder& folder,
                 const WideFindEntry& entry, const std::string& path) {
  const bool is_folder = (entry.attributes & kAttributeDirectory) != 0;
  const bool is_link = (entry.attributes & kAttributeReparsePoint) != 0;
  if (is_folder && !is_link) return DeleteSubfolder(files, log, folder, entry.name, path);
  if (is_folder) {
    if (IsGoneOrDone(folder.DeleteEntry(entry.name, EntryKind::kFolder, false))) {
      log.WriteLogLine("Removed directory: " + path);
      return true;
    }
    log.WriteLogLine("FAILED to remove directory: " + path);
    return false;
  }
  // A link's attributes would be those of what it points to, so they are left alone.
  if (IsGoneOrDone(folder.DeleteEntry(entry.name, EntryKind::kFile, !is_link))) {
    log.WriteLogLine("Deleted file: " + path);
    return true;
  }
  log.WriteLogLine("FAILED to delete file: " + path);
  return false;
}

// Lists a held folder through its handle and removes every entry; the console shows each entry
// as the folder's shown path and the name in the code page.
bool EmptyHeldFolder(FileSystem& files, LogLineWriter& log, HeldFolder& folder,
                     const std::string& shown) {
  std::vector<WideFindEntry> entries;
  if (folder.List(&entries) != 0) {
    log.WriteLogLine("FAILED to access directory: " + shown);
    return false;
  }
  bool result = true;
  for (const WideFindEntry& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    const std::string path = EntryPath(files, shown, files.ToAnsi(entry.name));
    try {
      if (!DeleteEntry(files, log, folder, entry, path)) result = false;
    } catch (const std::exception& error_raised) {
      log.WriteLogLine("ERROR: " + path + " - " + error_raised.what());
      result = false;
    }
  }
  return result;
}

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
  return EmptyHeldFolder(files, log, way.innermost(), folder);
}
