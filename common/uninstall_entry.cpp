#include "uninstall_entry.h"

#include "file_system.h"
#include "path_text.h"
#include "registry.h"

const char kUninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

constexpr size_t kKeyNameRoom = 255;  // characters of a key name

// FNV-1a over the path with A to Z folded to lower case, as the key name compares.
uint64_t PathDigest(const std::string& path) {
  uint64_t digest = 0xcbf29ce484222325ULL;
  for (char c : path) {
    c = c == '/' ? '\\' : LowerAscii(c);
    digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return digest;
}

}  // namespace

std::string EntryLogPath(FileSystem& files, const std::string& log_path) {
  std::string full = log_path;
  if (files.FullPath(log_path, &full) != 0) return log_path;
  std::string long_form;
  return files.LongPath(full, &long_form) == 0 ? long_form : full;
}

std::string UninstallEntryName(const std::string& log_path) {
  std::string name = "tarnwick " + log_path;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.size() <= kKeyNameRoom) return name;
  // "~" and 16 hex digits, spelled out: the formatted-print routines would add more to each
  // program than everything else here.
  std::string digest = "~";
  const uint64_t value = PathDigest(log_path);
  for (int shift = 60; shift >= 0; shift -= 4) digest += "0123456789abcdef"[(value >> shift) & 0xF];
  return name.substr(0, kKeyNameRoom - 17) + digest;
}

std::string UninstallEntryPath(const std::string& log_path) {
  return std::string(kUninstallKeyPath) + "\\" + UninstallEntryName(log_path);
}

int32_t DeleteUninstallEntry(Registry& registry, const std::string& log_path) {
  int32_t result = registry.DeleteKey(kLocalMachine, UninstallEntryPath(log_path), kKeyWow64View32);
  return result == kRegNotFound ? kRegOk : result;
}
