// The rules for full paths as an uninstall log names them, and for the "\\?\" form, declared in
// path_text.h. They sit apart from the other rules there because only the uninstaller and the
// fakes use them: an object file that a program links is linked whole (its unwind tables refer
// to every function in it), so install.exe would carry them too.
#include <vector>

#include "path_text.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }

// "X:\" at the given offset.
bool DriveRootAt(const std::string& path, size_t at) {
  return path.size() >= at + 3 && IsDriveLetter(path[at]) && path[at + 1] == ':' &&
         path[at + 2] == '\\';
}

// A name the system trims to nothing: dots and blanks only.
bool IsDotsAndBlanks(const std::string& segment) {
  return segment.find_first_not_of(". ") == std::string::npos;
}

// A server or share name: not empty, no "/" (which the system takes for a separator) and not
// made of dots and blanks alone (which the system would resolve or trim away).
bool IsShareName(const std::string& name) {
  return !IsDotsAndBlanks(name) && name.find('/') == std::string::npos;
}

// The length of "server\share" at the given offset, followed by the end or a backslash; 0 when
// there is none.
size_t ShareAt(const std::string& path, size_t at) {
  size_t server_end = path.find('\\', at);
  if (server_end == std::string::npos) return 0;
  size_t share_end = path.find('\\', server_end + 1);
  if (share_end == std::string::npos) share_end = path.size();
  if (!IsShareName(path.substr(at, server_end - at)) ||
      !IsShareName(path.substr(server_end + 1, share_end - server_end - 1))) {
    return 0;
  }
  return share_end - at;
}

constexpr char kDevicePrefix[] = "\\\\?\\";
constexpr size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;

bool HasDevicePrefix(const std::string& path) {
  return path.compare(0, kDevicePrefixLength, kDevicePrefix) == 0;
}

bool HasUncDevicePrefix(const std::string& path) {
  return HasDevicePrefix(path) &&
         EqualsIgnoringAsciiCase(path.substr(kDevicePrefixLength, 4), std::string("UNC\\"));
}

}  // namespace

bool IsFullEntryPath(const std::string& path) {
  if (HasUncDevicePrefix(path)) return ShareAt(path, kDevicePrefixLength + 4) > 0;
  if (HasDevicePrefix(path)) return DriveRootAt(path, kDevicePrefixLength);
  if (path.compare(0, 2, "\\\\") == 0) {
    return path.size() > 2 && path[2] != '?' && path[2] != '.' && ShareAt(path, 2) > 0;
  }
  return DriveRootAt(path, 0);
}

bool NamesWholeDrive(const std::string& path) {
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
    if (device && segments.size() >= 2 &&
        EqualsIgnoringAsciiCase(segments[1], std::string("UNC"))) {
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
  for (size_t i = root; i < segments.size(); ++i) {
    if (!IsDotsAndBlanks(segments[i])) {
      ++depth;
    } else if (segments[i].compare(0, 2, "..") == 0 && depth > 0) {
      --depth;
    }
  }
  return depth == 0;
}

std::string EntryPathRoot(const std::string& path) {
  size_t at = 0;
  if (HasUncDevicePrefix(path)) {
    at = kDevicePrefixLength + 4;
  } else if (HasDevicePrefix(path)) {
    return path.substr(0, kDevicePrefixLength + 3);
  } else if (path.compare(0, 2, "\\\\") == 0) {
    at = 2;
  } else {
    return path.substr(0, 3);
  }
  return path.substr(0, at + ShareAt(path, at)) + "\\";
}

namespace {

constexpr char16_t kLiteralPrefix[] = u"\\\\?\\";
constexpr size_t kLiteralPrefixLength = 4;

}  // namespace

std::u16string LiteralForm(const std::u16string& full) {
  if (full.compare(0, kLiteralPrefixLength, kLiteralPrefix) == 0) return full;
  if (full.compare(0, 2, u"\\\\") == 0) return kLiteralPrefix + (u"UNC\\" + full.substr(2));
  return kLiteralPrefix + full;
}

std::u16string WithoutLiteralPrefix(const std::u16string& path) {
  if (path.compare(0, kLiteralPrefixLength, kLiteralPrefix) != 0) return path;
  std::u16string rest = path.substr(kLiteralPrefixLength);
  if (EqualsIgnoringAsciiCase(rest.substr(0, 4), std::u16string(u"UNC\\"))) {
    return u"\\\\" + rest.substr(4);
  }
  return rest;
}
