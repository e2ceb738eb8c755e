#include "folder_tree.h"

#include <exception>
#include <memory>

#include "file_system.h"
#include "log_line.h"

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string WithoutTrailingBackslashes(const std::string& path) {
  size_t end = path.find_last_not_of('\\');
  return end == std::string::npos ? "" : path.substr(0, end + 1);
}

bool IsShareRoot(const std::string& path) {
  // \\server\share, with at most the share's own trailing backslash.
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return false;
  std::string rest = WithoutTrailingBackslashes(path.substr(2));
  size_t slash = rest.find('\\');
  return !rest.empty() && (slash == std::string::npos || rest.find('\\', slash + 1) == std::string::npos);
}

std::string EntryPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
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
    if (files.RemoveFolder(path) == 0) {
      log.WriteLogLine("Removed directory: " + path);
      return ok;
    }
    log.WriteLogLine("FAILED to remove directory: " + path);
    return false;
  }
  // A link's attributes would be those of what it points to, so they are left alone.
  if (!is_link) files.SetAttributes(path, kAttributeNormal);
  if (files.DeleteOneFile(path) == 0) {
    log.WriteLogLine("Deleted file: " + path);
    return true;
  }
  log.WriteLogLine("FAILED to delete file: " + path);
  return false;
}

}  // namespace

std::optional<std::string> RefusedFolderReason(const std::string& folder) {
  if (folder.empty()) return "REFUSED an empty folder path";
  std::string trimmed = WithoutTrailingBackslashes(folder);
  bool drive = trimmed.empty() ||
               (trimmed.size() == 2 && IsDriveLetter(trimmed[0]) && trimmed[1] == ':') ||
               IsShareRoot(folder);
  if (drive) return "REFUSED to empty a whole drive: " + folder;
  return std::nullopt;
}

bool DeleteFolderTree(FileSystem& files, LogLineWriter& log, const std::string& folder) {
  if (auto reason = RefusedFolderReason(folder)) {
    log.WriteLogLine(*reason);
    return false;
  }
  FindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<FindHandle> listing = files.FindFirst(EntryPath(folder, "*"), &entry, &error);
  if (!listing) {
    log.WriteLogLine("FAILED to access directory: " + folder);
    return false;
  }
  bool result = true;
  do {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = EntryPath(folder, entry.name);
    try {
      if (!DeleteEntry(files, log, path, entry)) result = false;
    } catch (const std::exception& error_raised) {
      log.WriteLogLine("ERROR: " + path + " - " + error_raised.what());
      result = false;
    }
  } while (listing->Next(&entry));
  return result;
}
