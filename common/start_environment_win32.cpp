// Every process that the programs start inherits this program's environment, and with it the
// search path for its programs and libraries: only folders that administrators alone may change.
#include <windows.h>

#include <string>

#include "win32_platform.h"

Win32Processes::Win32Processes() {
  char system[MAX_PATH + 1] = {};
  char windows[MAX_PATH + 1] = {};
  GetSystemDirectoryA(system, sizeof system);
  GetSystemWindowsDirectoryA(windows, sizeof windows);
  const std::string path = std::string(system) + ';' + windows + ';' + system + "\\Wbem";
  SetEnvironmentVariableA("PATH", path.c_str());
  SetEnvironmentVariableA("PATHEXT", ".COM;.EXE;.BAT;.CMD");
}
