// Keeps the install root's shared uninstaller at the highest version any package brought.
#pragma once

#include <string>

class Console;
class FileSystem;
class SystemInfo;
class VersionResources;

// Copies the package's "uninstall.exe" (in the current folder) over the one in the install root
// of the drive, <drive text>\tarnwick\uninstall.exe, unless the installed copy has the higher
// file version; a missing or unreadable version counts as the lowest. Writes
// "Updating installer..." and then "OK" or the system's text for the failed copy, as one line.
// The install root is not created. Raises nothing.
void UpdateUninstaller(Console& console, FileSystem& files, SystemInfo& system,
                       VersionResources& versions, const std::string& drive_text);
