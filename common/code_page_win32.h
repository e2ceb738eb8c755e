// Text between the system's code page and its wide characters, for the Win32 side only.
#pragma once

#include <string>

#include "file_system.h"

// ANSI text in wide characters, by the system's code page (MultiByteToWideChar).
WideText AnsiToWide(const std::string& text);
// Wide text in the system's code page (WideCharToMultiByte); a character that the code page
// cannot show becomes "?".
std::string WideToAnsi(const WideText& text);
