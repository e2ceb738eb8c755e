// The script that removes a drive's whole install root once its last uninstall log is gone.
#pragma once

#include <string>

class Console;
class FileSystem;
class Processes;
class SetupLock;
class SystemInfo;
struct HeldWay;

constexpr char kFullRemovalScriptName[] = "fullremoval.bat";

// Whether the log's folder, as held on the way to the log, is the install root at the top of its
// drive, and its listing through that hold shows no uninstall log ("*.del", entries of every
// kind) now that this one is deleted. A log anywhere else never leads to the full removal: its
// drive's install root may be a folder that anyone made. A listing that fails counts as another
// log.
bool IsLastLogOfInstallRoot(HeldWay& log_way);

// Writes the script from the program's resource into the current folder, pauses 5000 ms and
// starts it for the drive letter, not waited for. Any file of that name goes first, and the
// script is made new with its own access list (SYSTEM and Administrators full control, Users
// read and execute); it is held open against writing from before the pause until the command
// interpreter that runs it ends, which inherits the hold. The system folder's cmd.exe runs it as
// "/d /v:off /c .\fullremoval.bat <letter>" in the current folder, so no part of that folder's
// name is on the command line and no user's settings come along. The current folder must be one
// that only administrators can change, held since the run began. A file that cannot be written
// raises "Cannot create file fullremoval.bat". The command interpreter inherits the setup lock
// too, and with it holds every later run up until the install root is gone: nothing installed
// after this run can be removed by the script.
void StartFullRemoval(Console& console, FileSystem& files, Processes& processes, SystemInfo& system,
                      SetupLock& lock, char drive_letter);
