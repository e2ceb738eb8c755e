#include "system_library_win32.h"

#include <string>

namespace {

HMODULE LoadSystemLibrary(const char* dll) {
  HMODULE module = LoadLibraryExA(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module) return module;
  // Systems without the search flags (Windows 7 before its loader update) refuse the flag; the
  // full path of the system folder's copy is just as safe there.
  char folder[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return nullptr;
  return LoadLibraryA((std::string(folder) + "\\" + dll).c_str());
}

}  // namespace

FARPROC SystemProcedure(const char* dll, const char* name) {
  HMODULE module = LoadSystemLibrary(dll);
  return module ? GetProcAddress(module, name) : nullptr;
}
