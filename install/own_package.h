// The package is the folder that holds install.exe itself, whatever folder it was started from:
// deployment tools start a program by its full path from a folder of their own.
#pragma once

#include <memory>
#include <string>

#include "held_object.h"

struct InstallPlatform;

// The folder part of a program file's full path: "C:\pkgs\Notes" for "C:\pkgs\Notes\install.exe",
// "C:\" for "C:\install.exe".
std::string FolderOfProgram(const std::string& program_path);

// Finds the folder of this program's file, holds and judges it (HoldProtectedPackageFolder) and
// then makes it the current folder, so that setup.bat, the payload, the upgrade and the
// uninstaller's copy are all the package's. A folder without a drive letter (a share, "\\?\"
// paths) is refused with "The package folder <path> has no drive letter, and the setup script
// runs only from a folder that has one: copy the package to a folder on a local drive first",
// since the command interpreter runs a script from a share in the Windows folder instead; a
// folder that cannot be made current gets "The package folder <path> cannot be made the current
// folder: <system text>". Returns null, after its line, when any of it fails.
std::unique_ptr<HeldObject> HoldOwnPackageFolder(InstallPlatform& platform);
