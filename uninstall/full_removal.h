// The script that removes a drive's whole install root once its last uninstall log is gone.
#pragma once

#include <string>

class Console;
class FileSystem;
class Processes;
class SystemInfo;

constexpr char kFullRemovalScriptName[] = "fullremoval.bat";

// Writes the script from the program's resource into the current folder, pauses 5000 ms and
// starts it for the drive letter, not waited for. Any file of that name goes first, and the
// script is made new with its own access list (SYSTEM and Administrators full control, Users
// read and execute); it is held open against writing from before the pause until the command
// interpreter that runs it ends, which inherits the hold. The system folder's cmd.exe runs it as
// "/d /v:off /c .\fullremoval.bat <letter>" in the current folder, so no part of that folder's
// name is on the command line and no user's settings come along. The current folder must be one
// that only administrators can change, held since the run began. A file that cannot be written
// raises "Cannot create file fullremoval.bat".
void StartFullRemoval(Console& console, FileSystem& files, Processes& processes, SystemInfo& system,
                      char drive_letter);
