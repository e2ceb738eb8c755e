/*
 * Gathers the values that describe an installed app and stores them as one registry entry.
 * Building the list comes first and touches no registry: it draws on the log's [App] section, the
 * caller's facts, the program's file and the clock, and leaves out an optional value whose source
 * is missing. Writing then removes the old entry, creates the key anew and sets the list in order.
 * The log's path names the key in both steps.
 */
#include "app_entry.h"

#include <algorithm>
#include <cstdint>

#include "file_system.h"
#include "file_version.h"
#include "fixed_digits.h"
#include "path_text.h"
#include "profile.h"
#include "registry.h"
#include "sha256.h"
#include "system_info.h"
#include "uninstall_entry.h"

const char kLogDigestValue[] = "LogSha256";

namespace {

constexpr uint32_t kValueRoom = 2048;

std::string ReadAppValue(Profile& profile, const std::string& log_path, const char* name) {
  std::vector<char> buffer(kValueRoom, '\0');
  uint32_t length = profile.ReadByPath("App", name, "", buffer.data(), kValueRoom, log_path);
  // A length at or above the room is cut to 2047, so the copy stays inside the buffer.
  return std::string(buffer.data(), length < kValueRoom ? length : kValueRoom - 1);
}

bool IsExistingFile(FileSystem& files, const std::string& path) {
  uint32_t attributes = 0;
  return files.GetAttributesByPath(path, &attributes) == 0 && !(attributes & kAttributeDirectory);
}

EntryValue Text(const char* name, std::string text) { return {name, false, std::move(text), 0}; }
EntryValue Number(const char* name, uint32_t number) { return {name, true, "", number}; }

}  // namespace

std::vector<EntryValue> AppEntryValues(Profile& profile, FileSystem& files, SystemInfo& system,
                                       VersionResources& versions, const AppFacts& facts) {
  std::string name = ReadAppValue(profile, facts.log_path, "Name");
  if (name.empty()) name = facts.given_name;
  if (name.empty()) {
    name = NameAfterLastBackslash(facts.log_path);
    // "Notes.del" loses 4 of its 9 characters and becomes "Notes"; the min keeps the unsigned size
    // of a shorter name from wrapping.
    name.resize(name.size() - std::min<size_t>(name.size(), 4));  // ".del"
  }
  // Both paths are quoted so that spaces do not split them. The quiet command puts one more pair
  // of quotes around this text, which cmd.exe strips under /s, leaving the inner ones in place.
  const std::string run = "\"" + facts.uninstaller + "\" \"" + facts.log_path + "\"";
  std::vector<EntryValue> values = {Text("DisplayName", name), Text("UninstallString", run)};
  if (facts.log_path.find('%') == std::string::npos) {
    // /d keeps the signed-in user's AutoRun command out, /v:off a delayed expansion that the
    // registry turns on, which would give a "!" in the log's path a meaning.
    values.push_back(Text("QuietUninstallString", "\"" + system.WindowsFolder() +
                                                      "\\System32\\cmd.exe\" /d /v:off /s /c \"" +
                                                      run + " < NUL\""));
  }
  values.push_back(Text("Publisher", "tarnwick"));

  // The version that the package states wins: an app's program may carry none, or the
  // version of a part it shares with other products.
  std::string version = ReadAppValue(profile, facts.log_path, "Version");
  const std::string program = ReadAppValue(profile, facts.log_path, "Program");
  if (IsDriveOrSharePath(program)) {
    // Only the form of the path counts here, so the folder is given even when the program is gone.
    values.push_back(Text("InstallLocation", FolderBeforeLastBackslash(program)));
    if (IsExistingFile(files, program)) {
      values.push_back(Text("DisplayIcon", program));
      if (version.empty()) {
        version = GetFileVersionText(versions, system, program);
        // This text stands for a version that could not be read, and must not reach the entry.
        if (version == "Unknown version") version.clear();
      }
    }
  }
  if (!version.empty()) values.push_back(Text("DisplayVersion", version));

  // 1025 bytes give 2048 / 1024 = 2, and a negative size counts as 0. The min below keeps the cast
  // from wrapping.
  int64_t kilobytes = (std::max<int64_t>(facts.payload_size, 0) + 1023) / 1024;
  values.push_back(
      Number("EstimatedSize", static_cast<uint32_t>(std::min<int64_t>(kilobytes, UINT32_MAX))));
  LocalTime today = system.Now();
  values.push_back(Text("InstallDate", FixedDigits(today.year, 4) + FixedDigits(today.month, 2) +
                                           FixedDigits(today.day, 2)));
  values.push_back(Number("NoModify", 1));
  values.push_back(Number("NoRepair", 1));
  // What a new root may later carry over: only a log whose bytes are still these.
  std::string bytes;
  // Asking for one byte above the limit tells a log of exactly 1048576 bytes, which gets a digest,
  // from a larger one.
  if (files.ReadStartByPath(facts.log_path, kLogDigestRoom + 1, &bytes) == 0 &&
      bytes.size() <= kLogDigestRoom) {
    values.push_back(Text(kLogDigestValue, Sha256Hex(bytes)));
  }
  return values;
}

std::string DisplayNameOf(const std::vector<EntryValue>& values) {
  for (const EntryValue& value : values) {
    if (value.name == "DisplayName") return value.text;
  }
  return "";
}

int32_t WriteAppEntry(Registry& registry, const std::string& log_path,
                      const std::vector<EntryValue>& values) {
  // Removing the old entry first keeps values that the new list lacks from surviving. If that
  // fails, nothing is written.
  if (int32_t error = DeleteUninstallEntry(registry, log_path)) return error;
  int32_t error = kRegOk;
  {
    // The key closes at the end of this block, before the clean-up below removes the entry.
    ScopedKey key(registry);
    error = registry.CreateKey(kLocalMachine, UninstallEntryPath(log_path),
                               kKeyAllAccess | kKeyWow64View32, key.Receive());
    for (size_t i = 0; error == kRegOk && i < values.size(); ++i) {
      const EntryValue& value = values[i];
      error = value.is_number ? registry.SetNumber(key.get(), value.name, value.number)
                              : registry.SetText(key.get(), value.name, value.text);
    }
  }
  // The result of this removal is dropped, so the caller sees the error that stopped the write.
  if (error != kRegOk) DeleteUninstallEntry(registry, log_path);
  return error;
}
