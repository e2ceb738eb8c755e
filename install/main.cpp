// install.exe: installs an app from its package folder, the current directory.
#include <windows.h>

#include <exception>

#include "app_error.h"
#include "command_line.h"
#include "install_run.h"
#include "win32_platform.h"

// Builds the Win32 services, bundles them into one InstallPlatform and hands it with the arguments
// to RunInstaller, whose result becomes the exit code. DLL search is restricted before the
// services are built. They live outside the try block, so the handlers can still report through
// them before main returns 1.
int main() {
  RestrictDllSearchToSystem();
  Win32Console console;
  Win32FileSystem files;
  Win32Registry registry;
  Win32Processes processes;
  Win32SystemInfo system;
  Win32VersionResources versions;
  Win32AccessControl access;
  Win32Profile profile;
  InstallPlatform platform{console, files, registry, processes, system, versions, access, profile};

  std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
  // Drops the program's own name; erasing from an empty list would be undefined.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  try {
    return RunInstaller(platform, arguments);
  } catch (const AppError& error) {
    WriteLastChanceReport(console, system, error.class_name(), error.message(),
                          error.raise_address());
  } catch (const std::exception& error) {
    WriteLastChanceReport(console, system, "Exception", error.what(), 0);
  }
  return 1;
}
