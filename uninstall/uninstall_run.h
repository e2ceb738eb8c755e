// One run of the uninstaller, from its arguments to its exit code.
#pragma once

#include <string>
#include <vector>

class AccessControl;
class Console;
class FileSystem;
class Processes;
class Profile;
class Registry;
class SystemInfo;
class VersionResources;

struct UninstallPlatform {
  Console& console;
  FileSystem& files;
  Registry& registry;
  Processes& processes;
  SystemInfo& system;
  Profile& profile;
  VersionResources& versions;
  AccessControl& access;
};

// Runs the uninstaller over its arguments (the program name not included) and returns the exit
// code. Errors that end the run are raised as AppError for the last-chance report.
int RunUninstaller(UninstallPlatform& platform, const std::vector<std::string>& arguments,
                   const std::string& report_host);
