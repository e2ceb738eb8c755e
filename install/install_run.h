// One run of the installer, from its arguments to its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell_folders.h"

class AccessControl;
class Console;
class FileSystem;
class Processes;
class Profile;
class Registry;
class SystemInfo;
class VersionResources;

struct InstallPlatform {
  Console& console;
  FileSystem& files;
  Registry& registry;
  Processes& processes;
  SystemInfo& system;
  VersionResources& versions;
  AccessControl& access;
  Profile& profile;
};

// Room of the setup script's argument line, the terminator included.
constexpr size_t kSetupArgumentsRoom = 1025;

// Starts "setup.bat" in the current folder through the shell, sharing this console, with the
// argument line "<binary type of explorer.exe> <drive text> <desktop> <programs>", and waits for
// it to end. A folder that holds a blank or one of &()^=;!, (its long form, where 8.3 names are
// off) is passed in double quotes. The binary type is 0 when it cannot be read. Raises "EOSError"
// when the script cannot be started. Returns the script's exit code, 0 when it cannot be read.
uint32_t RunSetupScript(Processes& processes, SystemInfo& system, const std::string& windows_folder,
                        const ShellFolders& folders, const std::string& drive_text);

// Runs the installer over its arguments (the program name not included; see
// ParseInstallArguments): the package, the folder of the program's own file, judged, held and
// made the current folder (HoldOwnPackageFolder), and everything in it
// (HoldProtectedPackageContents; when either fails, nothing else is done), a described package's
// Name matched against the display name given, the shell folders, the payload size, the console
// title "<display name> Installer", the drive choice (or the drive given by the switch), the
// machine's setup lock (TakeSetupLock; held until before the last prompt, and passed down to the
// upgrade run), the install root made safe, a described package refused when the drive's install
// root records a newer version of it (RefuseDowngrade), the setup script looked for ("EOSError:
// <message>: <path>" when it is missing), a described package's app folder prepared
// (PrepareAppFolder) and an installed version of it replaced (ReplaceInstalledVersion; when that
// fails, the run ends there), the setup script, the registration of the logs it wrote, and the
// uninstaller update. A script that ends with a code other than 0 gets the line "The setup script
// ended with code <n>" before the update. Any error ends those steps with the line "<class>:
// <message>". Then "Press enter to quit..." waits for one line, unless a drive was given: then
// nothing waits. Wrong arguments, and a name that is not the package's ("This package installs
// <Name>, not <given>"), get their one line and nothing else. Returns the exit code: 0, or
// kInstallFailed after wrong arguments, a refused package folder, name, drive or downgrade, a
// reported error, a failed registration or a failed script, or kAnotherSetupRunning when the
// lock was not had in time.
constexpr int kInstallFailed = 1;
int RunInstaller(InstallPlatform& platform, const std::vector<std::string>& arguments);
