#include "code_page_win32.h"

#include <windows.h>

WideText AnsiToWide(const std::string& text) {
  if (text.empty()) return WideText();
  const int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  WideText wide(length, u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()),
                      length);
  return wide;
}

std::string WideToAnsi(const WideText& text) {
  if (text.empty()) return std::string();
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, "?", nullptr);
  std::string ansi(length, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, size, ansi.data(), length, "?", nullptr);
  return ansi;
}
