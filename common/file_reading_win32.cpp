#include "file_reading_win32.h"

#include <algorithm>

uint32_t ReadUpTo(HANDLE file, size_t room, std::string* bytes) {
  std::string buffer(room, '\0');
  size_t filled = 0;
  while (filled < room) {
    // A read's size is 32 bits; a mebibyte at a time keeps each well inside it.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(room - filled, 1 << 20));
    DWORD read = 0;
    if (!ReadFile(file, buffer.data() + filled, chunk, &read, nullptr)) return GetLastError();
    if (read == 0) break;
    filled += read;
  }
  buffer.resize(filled);
  *bytes = std::move(buffer);
  return 0;
}
