#include "folder_tree.h"

#include <exception>
#include <memory>
#include <string>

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

// A folder as the console shows it (the path as passed in, names converted to the code page) and
// as the calls take it (the "\\?\" path with the names exactly as listed).
struct Place {
  std::string shown;
  WideText literal;
};

Place EntryPlace(FileSystem& files, const Place& folder, const WideText& name) {
  return Place{EntryPath(files, folder.shown, files.ToAnsi(name)), folder.literal + u"\\" + name};
}

bool EmptyHeldFolder(FileSystem& files, LogLineWriter& log, const Place& folder);

// A subfolder found by the listing: held while it is emptied, and never entered when it is a
// link, which it may have become since the listing.
bool DeleteSubfolderTree(FileSystem& files, LogLineWriter& log, const Place& folder) {
  uint32_t attributes = 0;
  uint32_t error = 0;
  std::unique_ptr<HeldFolder> held = files.HoldFolderWide(folder.literal, &attributes, &error);
  if (!held) {
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) {
      log.WriteLogLine("Already gone: " + folder.shown);
      return true;
    }
    log.WriteLogLine("FAILED to access directory: " + folder.shown);
    return false;
  }
  if ((attributes & kAttributeDirectory) == 0) {
    log.WriteLogLine("FAILED to access directory: " + folder.shown);
    return false;
  }
  if (attributes & kAttributeReparsePoint) {
    log.WriteLogLine("REFUSED to enter a linked folder: " + folder.shown);
    return false;
  }
  return EmptyHeldFolder(files, log, folder);
}

bool DeleteEntry(FileSystem& files, LogLineWriter& log, const Place& entry_place,
                 const WideFindEntry& entry) {
  const std::string& path = entry_place.shown;
  const bool is_folder = (entry.attributes & kAttributeDirectory) != 0;
  const bool is_link = (entry.attributes & kAttributeReparsePoint) != 0;
  if (is_folder) {
    bool ok = true;
    if (!is_link) {
      log.WriteLogLine("Entering directory: " + path);
      ok = DeleteSubfolderTree(files, log, entry_place);
    }
    if (IsGoneOrDone(files.RemoveFolderWide(entry_place.literal))) {
      log.WriteLogLine("Removed directory: " + path);
      return ok;
    }
    log.WriteLogLine("FAILED to remove directory: " + path);
    return false;
  }
  // A link's attributes would be those of what it points to, so they are left alone.
  if (!is_link) files.SetAttributesWide(entry_place.literal, kAttributeNormal);
  if (IsGoneOrDone(files.DeleteFileWide(entry_place.literal))) {
    log.WriteLogLine("Deleted file: " + path);
    return true;
  }
  log.WriteLogLine("FAILED to delete file: " + path);
  return false;
}

bool EmptyHeldFolder(FileSystem& files, LogLineWriter& log, const Place& folder) {
  WideFindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<WideFindHandle> listing =
      files.FindFirstWide(folder.literal + u"\\*", &entry, &error);
  if (!listing) {
    log.WriteLogLine("FAILED to access directory: " + folder.shown);
    return false;
  }
  bool result = true;
  do {
    if (entry.name == u"." || entry.name == u"..") continue;
    const Place place = EntryPlace(files, folder, entry.name);
    try {
      if (!DeleteEntry(files, log, place, entry)) result = false;
    } catch (const std::exception& error_raised) {
      log.WriteLogLine("ERROR: " + place.shown + " - " + error_raised.what());
      result = false;
    }
  } while (listing->Next(&entry));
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
  return EmptyHeldFolder(files, log, Place{folder, way.literal});
}
