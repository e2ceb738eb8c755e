// uninstall.exe: undoes one app's installation from its uninstall log.
#include <windows.h>

#include <exception>

#include "app_error.h"
#include "command_line.h"
#include "uninstall_run.h"
#include "win32_platform.h"

#ifndef REPORT_HOST
#error "REPORT_HOST names the host of the uninstall report"
#endif

int main() {
  RestrictDllSearchToSystem();
  Win32Console console;
  Win32FileSystem files;
  Win32Registry registry;
  Win32Processes processes;
  Win32SystemInfo system;
  Win32Profile profile;
  Win32VersionResources versions;
  Win32AccessControl access;
  UninstallPlatform platform{console, files,   registry, processes,
                             system,  profile, versions, access};

  std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());
  try {
    return RunUninstaller(platform, arguments, REPORT_HOST);
  } catch (const AppError& error) {
    WriteLastChanceReport(console, system, error.class_name(), error.message(),
                          error.raise_address());
  } catch (const std::exception& error) {
    WriteLastChanceReport(console, system, "Exception", error.what(), 0);
  }
  return 1;
}
