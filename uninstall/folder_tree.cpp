#include "folder_tree.h"

#include <exception>
#include <memory>
#include <string>

#include "entry_paths.h"
#include "file_system.h"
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

// The folder path without a trailing backslash, so that asking for the path asks for the folder
// entry itself and not what a link of that name leads to. A root keeps its backslash.
std::string WithoutTrailingBackslash(FileSystem& files, const std::string& folder) {
  if (!EndsWithBackslash(files, folder) || NamesWholeDrive(folder)) return folder;
  return folder.substr(0, folder.size() - 1);
}

bool DeleteEntry(FileSystem& files, LogLineWriter& log, const std::string& path,
                 const FindEntry& entry) {
  const bool is_folder = (entry.attributes & kAttributeDirectory) != 0;
  const bool is_link = (entry.attributes & kAttributeReparsePoint) != 0;
  if (is_folder) {
    bool ok = true;
    if (!is_link) {
      log.WriteLogLine("Entering directory: " + path);
      ok = DeleteFolderTree(files, log, path);
    }
    if (IsGoneOrDone(files.RemoveFolder(path))) {
      log.WriteLogLine("Removed directory: " + path);
      return ok;
    }
    log.WriteLogLine("FAILED to remove directory: " + path);
    return false;
  }
  // A link's attributes would be those of what it points to, so they are left alone.
  if (!is_link) files.SetAttributes(path, kAttributeNormal);
  if (IsGoneOrDone(files.DeleteOneFile(path))) {
    log.WriteLogLine("Deleted file: " + path);
    return true;
  }
  log.WriteLogLine("FAILED to delete file: " + path);
  return false;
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
  // Held until it has been emptied, so that it cannot be swapped for a link meanwhile; whether it
  // already is one is asked of what was opened, not of an earlier listing.
  const std::string own_path = WithoutTrailingBackslash(files, folder);
  uint32_t attributes = 0;
  uint32_t error = 0;
  std::unique_ptr<HeldFolder> held = files.HoldFolder(own_path, &attributes, &error);
  if (!held) {
    if (IsAlreadyGone(files, own_path, error)) {
      log.WriteLogLine("Already gone: " + folder);
      return true;
    }
    log.WriteLogLine("FAILED to access directory: " + folder);
    return false;
  }
  if ((attributes & kAttributeDirectory) == 0) {
    log.WriteLogLine("FAILED to access directory: " + folder);
    return false;
  }
  if (attributes & kAttributeReparsePoint) {
    log.WriteLogLine("REFUSED to enter a linked folder: " + folder);
    return false;
  }
  FindEntry entry;
  std::unique_ptr<FindHandle> listing =
      files.FindFirst(EntryPath(files, folder, "*"), &entry, &error);
  if (!listing) {
    log.WriteLogLine("FAILED to access directory: " + folder);
    return false;
  }
  bool result = true;
  do {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = EntryPath(files, folder, entry.name);
    try {
      if (!DeleteEntry(files, log, path, entry)) result = false;
    } catch (const std::exception& error_raised) {
      log.WriteLogLine("ERROR: " + path + " - " + error_raised.what());
      result = false;
    }
  } while (listing->Next(&entry));
  return result;
}
