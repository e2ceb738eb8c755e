// Rules for the file and folder paths that an uninstall log names. The rules on their text alone
// (IsFullEntryPath, NamesWholeDrive, EntryPathRoot) are shared with install.exe and the fakes in
// path_text.h, which comes with this header; what asks the system is here.
#pragma once

#include <cstdint>
#include <string>

#include "path_text.h"

class FileSystem;

// Whether a deletion that failed with this error failed because the path is no longer there:
// the error says the file or a folder on its way is missing (2 or 3), and the drive or share is
// reachable, so the missing path is not merely out of sight.
bool IsAlreadyGone(FileSystem& files, const std::string& path, uint32_t error);
