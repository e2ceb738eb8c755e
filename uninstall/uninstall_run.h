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

// The exit code of a run that kept the log because a removal failed.
constexpr int kRemovalFailed = 2;

// Runs the uninstaller over its arguments (the program name not included) and returns the exit
// code: 0, kRemovalFailed, or 1 for an argument that is no full path. Once the log is deleted,
// so is the app's entry in the system's list of installed apps. Errors that end the run are
// raised as AppError for the last-chance report.
int RunUninstaller(UninstallPlatform& platform, const std::vector<std::string>& arguments,
                   const std::string& report_host);
