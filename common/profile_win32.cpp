/*
 * Passes each INI read straight to the Windows profile functions, whose cutting and counting reach
 * the caller unaltered; nothing is kept between calls.
 */
#include <windows.h>

#include "win32_platform.h"

uint32_t Win32Profile::ReadByPath(const char* section, const char* key, const char* fallback,
                                  char* buffer, uint32_t room, const std::string& path) {
  return GetPrivateProfileStringA(section, key, fallback, buffer, room, path.c_str());
}

uint32_t Win32Profile::ReadSectionByPath(const char* section, char* buffer, uint32_t room,
                                         const std::string& path) {
  return GetPrivateProfileSectionA(section, buffer, room, path.c_str());
}
