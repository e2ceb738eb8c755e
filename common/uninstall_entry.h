// The entry by which Windows lists an installed app (Apps & features, the system's own list of
// programs to uninstall): one key under HKEY_LOCAL_MACHINE's Uninstall key, in the 32-bit view,
// named after the full path of the app's uninstall log, so that the uninstaller finds it again
// from that path alone.
#pragma once

#include <cstdint>
#include <string>

class FileSystem;
class Registry;

// The key that holds the entries of all installed apps, below HKEY_LOCAL_MACHINE.
extern const char kUninstallKeyPath[];

// The path that names a log's entry: its full path (GetFullPathName) with long names
// (GetLongPathName), so that every way of writing it (an 8.3 name, ".\", doubled backslashes)
// names the same entry. Where a step fails, what it was given. Both programs name the entry
// through this.
std::string EntryLogPath(FileSystem& files, const std::string& log_path);

// The entry's key name: "tarnwick " and the log path with each "\" written as "/", a character
// that no file name holds. Key names compare without regard to case, as paths do. A name longer
// than the registry allows is cut and ends in a digest of the whole path instead.
std::string UninstallEntryName(const std::string& log_path);

// The entry's key path below HKEY_LOCAL_MACHINE.
std::string UninstallEntryPath(const std::string& log_path);

// Deletes the entry of the log; an entry that is not there counts as deleted. The key is deleted
// as it is, never entered: an entry with keys of its own below it stays. Returns the system's
// error code, kRegOk (0) on success.
int32_t DeleteUninstallEntry(Registry& registry, const std::string& log_path);
