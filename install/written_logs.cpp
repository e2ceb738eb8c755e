/*
 * Takes a snapshot of an install root's logs and compares two such snapshots. ReadRootLogs is
 * meant to run once before and once after the script; WrittenLogs then works on the two lists
 * alone, without touching the disk.
 */
#include "written_logs.h"

#include "file_system.h"
#include "path_text.h"

bool IsLogName(const std::string& name) {
  // The size test comes first because size() - 4 is unsigned and would wrap for a shorter name.
  return name.size() >= 4 && HoldsWordAt(name, name.size() - 4, ".del");
}

bool IsUninstallLog(const FindEntry& entry) {
  return !(entry.attributes & kAttributeDirectory) && IsLogName(entry.name);
}

std::vector<LogState> ReadRootLogs(FileSystem& files, const std::string& install_root) {
  std::vector<LogState> logs;
  FindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<FindHandle> listing =
      files.FindFirstByPath(install_root + "\\*.del", &entry, &error);
  if (!listing) return logs;
  // FindFirstByPath has already filled the first entry, so it is handled before Next is called;
  // continue also goes on to Next.
  do {
    // The pattern also matches names whose short form ends in .DEL, such as "x.delta".
    if (!IsUninstallLog(entry)) continue;
    LogState log;
    log.name = entry.name;
    log.size = entry.size;
    // A log that cannot be read is kept with its error code, so a change between readable and
    // unreadable counts as a difference.
    log.read_error =
        files.ReadStartByPath(install_root + "\\" + entry.name, kLogReadRoom, &log.content);
    logs.push_back(std::move(log));
  } while (listing->Next(&entry));
  return logs;
}

std::vector<std::string> WrittenLogs(const std::vector<LogState>& before,
                                     const std::vector<LogState>& after) {
  std::map<std::string, const LogState*> earlier;
  // The map points into before, which must stay unchanged while it is used.
  for (const LogState& log : before) earlier[LowerAsciiText(log.name)] = &log;
  std::vector<std::string> written;
  for (const LogState& log : after) {
    auto it = earlier.find(LowerAsciiText(log.name));
    bool same = it != earlier.end() && it->second->size == log.size &&
                it->second->read_error == log.read_error && it->second->content == log.content;
    // Logs that were in before but are gone from after are not reported.
    if (!same) written.push_back(log.name);
  }
  return written;
}
