// The script that removes a drive's whole install root once its last uninstall log is gone.
#pragma once

#include <string>

class Console;
class FileSystem;
class Processes;
class SystemInfo;

constexpr char kFullRemovalScriptName[] = "fullremoval.bat";

// Writes the script from the program's resource into the current folder, pauses 5000 ms and
// starts it for the drive letter, not waited for. The file is held open against writing from
// before the pause until the command interpreter that runs it ends, which inherits the hold, and
// it is started by its full path. A file that cannot be written
// raises "Cannot create file fullremoval.bat".
void StartFullRemoval(Console& console, FileSystem& files, Processes& processes, SystemInfo& system,
                      char drive_letter);
