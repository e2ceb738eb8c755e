// The values of an installed app's entry in the system's list of installed apps, and their
// writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileSystem;
class Profile;
class Registry;
class SystemInfo;
class VersionResources;

// The entry's value that holds the SHA-256 of its log's bytes as they were registered, as 64
// lower-case hexadecimal digits. Only administrators can write it, so it vouches for the log
// wherever the log lies.
extern const char kLogDigestValue[];
// A log larger than this gets no digest.
constexpr size_t kLogDigestRoom = 1 << 20;

struct EntryValue {
  std::string name;
  bool is_number = false;
  std::string text;
  uint32_t number = 0;
};

// What the entry of one log is made from.
struct AppFacts {
  std::string log_path;     // full path of the app's uninstall log
  std::string uninstaller;  // full path of the install root's uninstall.exe
  std::string given_name;   // the installer's argument 1
  int64_t payload_size = 0;
};

// The entry's values, in the order they are written:
// - DisplayName: the log's [App] Name; else the given name; else the log's file name without
//   ".del", so that the entry never lacks the name by which the list shows it;
// - UninstallString: "<uninstaller>" "<log path>";
// - QuietUninstallString: the same run through the Windows folder's System32\cmd.exe with its
//   input at its end ("< NUL"), which confirms and ends every prompt; left out when the log path
//   holds a "%", which that command line would expand;
// - Publisher "tarnwick";
// - InstallLocation: the folder of [App] Program, when Program is a full path;
// - DisplayIcon: Program, when it is a full path to an existing file;
// - DisplayVersion: the log's [App] Version, when it is there and not empty; else Program's file
//   version text, when Program is a full path to an existing file that has a readable version;
// - EstimatedSize: the payload size in KB, rounded up; InstallDate: today as YYYYMMDD;
// - NoModify and NoRepair: 1;
// - LogSha256 (kLogDigestValue): the digest of the log's bytes, when it can be read and is not
//   above kLogDigestRoom.
std::vector<EntryValue> AppEntryValues(Profile& profile, FileSystem& files, SystemInfo& system,
                                       VersionResources& versions, const AppFacts& facts);

// The DisplayName among the values.
std::string DisplayNameOf(const std::vector<EntryValue>& values);

// Writes the entry of the log in the 32-bit view, replacing any entry of that name whole.
// Returns the system's error code of the first step that failed, 0 on success; a half-written
// entry is taken away again.
int32_t WriteAppEntry(Registry& registry, const std::string& log_path,
                      const std::vector<EntryValue>& values);
