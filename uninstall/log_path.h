// The uninstall log's path in every form that a run needs, resolved once when the run begins, so
// that each step names the same log and none resolves it again.
#pragma once

#include <string>

#include "held_way.h"

class FileSystem;

struct LogPath {
  // As given on the command line: the lines name the log by it, the profile routine reads the log
  // by it, and its first character is the drive whose install root a full removal clears.
  std::string given;
  // As the system resolves it, in its "\\?\" form and with its last name: the way to the log is
  // held by these, the log's folder and the log are judged by its full form, and the log is
  // deleted by its last name through its held folder.
  ResolvedPath resolved;
  // The name of the app's entry is not among these: it is read from the disk with long names,
  // once the way is held and none of those names can change (HeldLog::entry_path).
};

LogPath ResolveLogPath(FileSystem& files, const std::string& given);
