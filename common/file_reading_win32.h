// Reading a file through a handle, shared by the reads by path and those through a held folder;
// for the Win32 side only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Closes the handle when it goes, whatever path is taken out.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Reads at most room bytes from where the handle stands (the start, for a file just opened) into
// *bytes; 0 or the system error code.
uint32_t ReadUpTo(HANDLE file, size_t room, std::string* bytes);
