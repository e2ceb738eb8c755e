// The script that removes a drive's whole install root once its last uninstall log is gone.
#pragma once

#include <string>

class AccessControl;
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
// ".\fullremoval.bat <letter>" in the current folder, so no part of that folder's name is on the
// command line. When others could still swap it (the current folder lets them remove its
// entries, or its drive keeps no access control), no script is written and one line says the
// install root was left in place, and why. A file that cannot be written raises "Cannot create
// file fullremoval.bat".
void StartFullRemoval(Console& console, FileSystem& files, AccessControl& access,
                      Processes& processes, SystemInfo& system, char drive_letter);
