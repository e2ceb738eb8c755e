// Which uninstall logs a setup script wrote: the install root's logs as they were before it ran,
// compared with what is there afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FileSystem;
struct FindEntry;

// A name that ends in ".del", in any letter case: the name of an uninstall log.
bool IsLogName(const std::string& name);

// An uninstall log as a listing shows it: a file with a log's name.
bool IsUninstallLog(const FindEntry& entry);

// How much of a log is read to tell one state of it from another. Logs are small INI files; a
// larger one is told apart by its size and its first bytes.
constexpr size_t kLogReadRoom = 1 << 20;

struct LogState {
  std::string name;  // as the listing gives it
  uint64_t size = 0;
  uint32_t read_error = 0;  // the system's code when its content could not be read
  std::string content;      // its first kLogReadRoom bytes
};

// The logs of an install root ("X:\tarnwick"): the files whose names end in ".del", in listing
// order. A root that cannot be listed holds none.
std::vector<LogState> ReadRootLogs(FileSystem& files, const std::string& install_root);

// The names of the logs in after that are new, or whose size or content differ from before. A
// log's time is no help: a copy keeps the time of its source. Names compare without regard to
// the case of A to Z, as the file system compares them.
std::vector<std::string> WrittenLogs(const std::vector<LogState>& before,
                                     const std::vector<LogState>& after);
