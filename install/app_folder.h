// A described app's folder at the top of the chosen drive, made by the installer as it makes the
// install root, before setup.bat copies into it: the uninstaller's commands may start the app's
// programs with the administrator's rights, so nothing of it may be another user's.
#pragma once

#include <memory>
#include <string>

#include "access_control.h"

class FileSystem;
struct InstallPlatform;
struct PackageIdentity;

struct PreparedAppFolder {
  std::string path;
  std::unique_ptr<HeldObject> held;  // judged; cannot be renamed or swapped while held
  bool created = false;              // made by this run, still empty
};

// <drive text>\<identity.folder>. A missing folder is created with the install root's
// protected descriptor. An existing one is kept when administrators alone can change it and
// either it is empty (an install that stopped before its log) or this app's log in the install
// root (<install root>\<identity.log>.del, itself protected and written by nobody else now)
// names it in [Folders]. Anything else is never adopted: raises "EInstallRoot" with "The app
// folder <path> is not this app's: <reason>" (a link, no folder, owned by another account, open
// to others, not empty without this app's log, not one folder name, or the system's text for a
// folder that cannot be judged); "The app folder <path> cannot be created: <the system's text>"
// when it cannot be made.
PreparedAppFolder PrepareAppFolder(InstallPlatform& platform, const std::string& drive_text,
                                   const PackageIdentity& identity);

// Removes the folder when this run made it, as if never made: it goes only while it is still
// empty. One that was there before stays.
void LetGoOfMadeAppFolder(FileSystem& files, PreparedAppFolder* folder);

// Lets go of the folder when this run made it and this app's log, as the script left it, does not
// name it in [Folders]: no uninstall would ever remove it then. A script stopped before its log,
// or while copying it, leaves such a log or none.
void LetGoOfUnloggedAppFolder(InstallPlatform& platform, const std::string& drive_text,
                              const PackageIdentity& identity, PreparedAppFolder* folder);
