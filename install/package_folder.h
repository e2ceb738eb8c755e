// The package folder, the installer's current folder: setup.bat runs there, and the command
// interpreter looks there first for every program that a script names without its folder. So
// nothing is run from it unless administrators alone can change it.
#pragma once

#include <memory>
#include <string>

#include "access_control.h"

class Console;
class FileSystem;

// The top of the drive or share that a full path lies on: "C:\", "\\server\share\".
std::string VolumeRootOf(const std::string& path);

// Holds the folder as itself (no link followed, not shared for deletion, so it cannot be
// renamed or swapped while the result lives) and judges it by IsProtected, adding a subfolder
// included, since setup.bat copies the package's subfolders, on a drive that keeps access
// control. When it fails (others may change it, it is a link, its drive keeps no access control,
// or it cannot be judged), prints "The package folder <path> can be changed by users other than
// administrators, so nothing is run from it" and returns null.
std::unique_ptr<HeldObject> HoldProtectedPackageFolder(Console& console, FileSystem& files,
                                                       AccessControl& access,
                                                       const std::string& folder);
