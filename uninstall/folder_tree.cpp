#include "folder_tree.h"

#include <cctype>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "file_system.h"
#include "log_line.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDeviceOrUncMark(const std::string& segment, const char* mark) {
  if (segment.size() != std::char_traits<char>::length(mark)) return false;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(segment[i])) != mark[i]) return false;
  }
  return true;
}

// True when the path, as the system resolves it ("/" separates as "\" does, "." stays, ".." goes
// up but never above the root), names a root: the top of a drive, a drive's current folder
// ("C:"), the top of the current drive ("\"), or a network share. "\\?\" and "\\.\" forms count
// as what they name. A relative path is below the current folder and names no root.
bool NamesRoot(const std::string& path) {
  std::vector<std::string> segments;
  for (size_t i = 0; i < path.size();) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > i) segments.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  size_t root = 0;  // leading segments that make up the root
  const bool rooted = !path.empty() && IsSeparator(path[0]);
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (rooted && path.size() >= 2 && IsSeparator(path[1])) {
    bool device = !segments.empty() && (segments[0] == "?" || segments[0] == ".");
    if (device && segments.size() >= 2 && IsDeviceOrUncMark(segments[1], "UNC")) {
      root = 4;  // \\?\UNC\server\share
    } else {
      root = 2;  // \\server\share, or \\?\C:
    }
  } else if (drive) {
    segments[0].erase(0, 2);  // "C:" and what follows it directly, as in "C:x"
    if (segments[0].empty()) segments.erase(segments.begin());
  } else if (!rooted) {
    return false;
  }
  size_t depth = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i < root || segments[i] == ".") continue;
    if (segments[i] == "..") {
      if (depth > 0) --depth;
    } else {
      ++depth;
    }
  }
  return depth == 0;
}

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
  if (NamesRoot(folder)) return "REFUSED to empty a whole drive: " + folder;
  return std::nullopt;
}

bool DeleteFolderTree(FileSystem& files, LogLineWriter& log, const std::string& folder) {
  if (auto reason = RefusedFolderReason(folder)) {
    log.WriteLogLine(*reason);
    return false;
  }
  FindEntry entry;
  uint32_t error = 0;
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
