#include "uninstall_log.h"

#include <map>

#include "path_text.h"
#include "profile.h"

namespace {
constexpr uint32_t kSectionRoom = 16384;
constexpr uint32_t kValueRoom = 2048;

// Reads a list of zero-ended texts through read(buffer, room). The system reports a list that
// did not fit as room - 2 characters; the room grows until it fits, so that nothing past a cut
// is silently skipped.
template <typename ReadList>
std::vector<std::string> ReadWholeList(ReadList read) {
  std::vector<char> buffer;
  uint32_t length = 0;
  for (uint32_t room = kSectionRoom;; room *= 2) {
    buffer.assign(room, '\0');
    length = read(buffer.data(), room);
    if (length + 2 < room) break;
  }
  std::vector<std::string> texts;
  for (size_t start = 0; start < length;) {
    std::string text(buffer.data() + start);
    start += text.size() + 1;
    texts.push_back(std::move(text));
  }
  return texts;
}

// A value as the reader of one entry gives it: one pair of quotes around it goes, and it is cut
// to the room of a value.
std::string AsRead(std::string value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kValueRoom - 1) value.resize(kValueRoom - 1);
  return value;
}

}  // namespace

std::vector<std::string> UninstallLog::ListSection(const std::string& section) const {
  if (!present_) return {};
  return ReadWholeList([&](char* buffer, uint32_t room) {
    return profile_.ReadByPath(section.c_str(), nullptr, "", buffer, room, path_);
  });
}

std::vector<LogEntry> UninstallLog::ReadEntries(const std::string& section) const {
  if (!present_) return {};
  const std::vector<std::string> lines = ReadWholeList([&](char* buffer, uint32_t room) {
    return profile_.ReadSectionByPath(section.c_str(), buffer, room, path_);
  });
  std::vector<LogEntry> entries;
  // Names are told apart without regard to case; the first entry of a name gives the value that
  // every entry of that name reads.
  std::map<std::string, size_t> first_of_name;
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    // A line without "=" is no entry, nor is a comment, should a system list comments: the list
    // of names leaves both out.
    if (equals == std::string::npos || line[0] == ';') continue;
    LogEntry entry{line.substr(0, equals), AsRead(line.substr(equals + 1))};
    auto [first, is_new] = first_of_name.emplace(LowerAsciiText(entry.name), entries.size());
    if (!is_new) entry.value = entries[first->second].value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string UninstallLog::Read(const std::string& section, const std::string& name,
                               const std::string& fallback) const {
  if (!present_) return fallback.substr(0, kValueRoom - 1);
  std::vector<char> buffer(kValueRoom, '\0');
  uint32_t length = profile_.ReadByPath(section.c_str(), name.c_str(), fallback.c_str(),
                                        buffer.data(), kValueRoom, path_);
  return std::string(buffer.data(), length < kValueRoom ? length : kValueRoom - 1);
}
