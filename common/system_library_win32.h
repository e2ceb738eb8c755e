// Routines of system DLLs that the programs load only when they first need them, and only from
// the system folder. A DLL imported at start-up is looked for beside the program first, and
// user32 and shell32 also cost every start the time of setting up the window system.
#pragma once

#include <windows.h>

// The routine, or null when the DLL or the routine cannot be had.
FARPROC SystemProcedure(const char* dll, const char* name);

template <typename Function>
Function SystemFunction(const char* dll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(SystemProcedure(dll, name)));
}
