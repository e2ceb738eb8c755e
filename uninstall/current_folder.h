// The current folder, where the log's commands and the full-removal script start and where the
// command interpreter looks first for a program named without its folder: held for the whole
// run, with the way to it, and judged before anything is run from it.
#pragma once

#include <memory>

#include "access_control.h"
#include "held_way.h"

class Console;
class FileSystem;

struct HeldCurrentFolder {
  HeldWay way;  // every folder from the top of the drive to the current folder, which it holds
  std::unique_ptr<HeldObject> folder;  // the current folder, judged
};

// Holds the current folder and the way to it, each folder opened without following links and
// none shared for deletion, and judges the current folder by IsProtectedCurrentFolder on a drive
// that keeps access control. When it fails (others may change it, it or a folder on the way is a
// link, its drive keeps no access control, or it cannot be checked), prints "The current folder
// <path> can be changed by users other than administrators, so nothing is run from it" and
// returns false.
bool HoldProtectedCurrentFolder(Console& console, FileSystem& files, AccessControl& access,
                                HeldCurrentFolder* held);
