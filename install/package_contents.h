// Everything inside the package folder: setup.bat, the scripts and programs it starts, the files
// it copies, the logs that an upgrade reads and the uninstall.exe that the upgrade runs and the
// install root receives. A file keeps its own access list when it is moved into a folder, so a
// protected package folder does not make what it holds protected: each folder and file is judged
// on its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "held_object.h"

class AccessControl;
class Console;
class FileSystem;

// Every folder and file below the package folder, each held open as itself.
using HeldPackageContents = std::vector<std::unique_ptr<HeldObject>>;

// Walks the held package folder, whose path is package_path, through handles alone: each name is
// opened relative to its folder's handle, never through a link, and judged by IsProtected. A
// folder is held as the walk holds its folders (nobody can delete, rename or swap it); a file is
// held shared for reading only, so the open fails while anyone has it open for writing or
// deletion, and nobody can open it so while *held lives. Its protection keeps new writers away;
// the hold keeps out, besides, one who held the means to change its access list from before.
// Returns true with everything in *held. Otherwise prints "The package file <path> is a link, so
// nothing is run from it" for a link, or "The package file <path> can be changed by users other
// than administrators, so nothing is run from it" for anything else that fails (others may change
// it, someone has it open to write or delete, or it cannot be opened, listed or judged), lets go
// of what it held, and returns false.
bool HoldProtectedPackageContents(Console& console, FileSystem& files, AccessControl& access,
                                  HeldObject& package_folder, const std::string& package_path,
                                  HeldPackageContents* held);
