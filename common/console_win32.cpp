#include <windows.h>

#include "win32_platform.h"

Win32Console::Win32Console()
    : output_(GetStdHandle(STD_OUTPUT_HANDLE)), input_(GetStdHandle(STD_INPUT_HANDLE)) {}

void Win32Console::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(output_, data, static_cast<DWORD>(left), &written, nullptr) || written == 0)
      return;
    data += written;
    left -= written;
  }
  // WriteFile keeps no buffer of ours, so the bytes are already on their way. FlushFileBuffers
  // is not used: on a pipe it would block until the reader has read everything.
}

std::string Win32Console::ReadLine(bool* at_end) {
  std::string line;
  *at_end = false;
  // One byte at a time: a child program that shares this input must find the next line there.
  while (!input_ended_) {
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(input_, &c, 1, &got, nullptr) || got == 0) {
      input_ended_ = true;
      break;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  if (line.empty()) *at_end = true;
  return line;
}

void Win32Console::SetTitle(const std::string& title) { SetConsoleTitleA(title.c_str()); }
