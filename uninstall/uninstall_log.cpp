#include "uninstall_log.h"

#include "profile.h"

namespace {
constexpr uint32_t kSectionRoom = 16384;
constexpr uint32_t kValueRoom = 2048;
}  // namespace

std::vector<std::string> UninstallLog::ListSection(const std::string& section) const {
  // The system reports a list that did not fit as room - 2 characters; grow until it fits, so
  // that no entry past a cut is silently skipped.
  if (!present_) return {};
  std::vector<char> buffer;
  uint32_t length = 0;
  for (uint32_t room = kSectionRoom;; room *= 2) {
    buffer.assign(room, '\0');
    length = profile_.Read(section.c_str(), nullptr, "", buffer.data(), room, path_);
    if (length + 2 < room) break;
  }
  std::vector<std::string> names;
  for (size_t start = 0; start < length;) {
    std::string name(buffer.data() + start);
    start += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

std::string UninstallLog::Read(const std::string& section, const std::string& name,
                               const std::string& fallback) const {
  if (!present_) return fallback.substr(0, kValueRoom - 1);
  std::vector<char> buffer(kValueRoom, '\0');
  uint32_t length = profile_.Read(section.c_str(), name.c_str(), fallback.c_str(), buffer.data(),
                                  kValueRoom, path_);
  return std::string(buffer.data(), length < kValueRoom ? length : kValueRoom - 1);
}
