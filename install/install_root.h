// The install root of the chosen drive, made safe before the package's setup.bat runs: only
// administrators may change what the elevated uninstaller later trusts there.
#pragma once

#include <string>

class AccessControl;
class Console;
class FileSystem;
class SystemInfo;

struct InstallRootOutcome {
  bool created = false;             // made by this run, empty until setup.bat fills it
  bool uninstaller_trusted = true;  // false when other users could have replaced it
};

// <drive text>\tarnwick: a missing root is created protected; a protected one is left as it is;
// an open one is secured (owner Administrators, the protected access list, and every entry
// directly inside it left to inherit from the root alone; a link inside is removed, never
// followed), with one line saying so and one line for each uninstall log found in it. Raises
// "EInstallRoot" when the root is a link or cannot be created or secured.
InstallRootOutcome SecureInstallRoot(Console& console, FileSystem& files, AccessControl& access,
                                     SystemInfo& system, const std::string& drive_text);
