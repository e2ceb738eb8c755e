/*
 * Answers questions about the system, the locale and the running program through the ANSI Windows
 * API, copying each result into strings and plain structs that the caller owns. The locale helpers
 * build on one another: LocaleText reads one setting, and LocaleNumber and LocaleNames turn such
 * texts into numbers and lists. Two free functions at the end deal with the process itself: where
 * it loads DLLs from, and where an address lies in its image.
 */
#include <windows.h>

#include "system_library_win32.h"
#include "win32_platform.h"

namespace {

std::optional<std::string> LocaleText(LCID locale, LCTYPE type) {
  char buffer[256];
  int length = GetLocaleInfoA(locale, type, buffer, sizeof buffer);
  // The length counts the terminating zero, so a setting that exists but is empty gives 1 and an
  // empty string, while 0 means failure and gives no value.
  if (length <= 0) return std::nullopt;
  return std::string(buffer);
}

int LocaleNumber(LCID locale, LCTYPE type) {
  auto text = LocaleText(locale, type);
  // A missing or empty setting reads as 0, which callers cannot tell from a real 0.
  return text && !text->empty() ? atoi(text->c_str()) : 0;
}

std::vector<std::string> LocaleNames(LCID locale, LCTYPE first, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Relies on the locale constants for successive months or days being consecutive. One failure
    // drops the whole list, so callers get either count names or none.
    auto name = LocaleText(locale, first + i);
    if (!name) return {};
    names.push_back(*name);
  }
  return names;
}

}  // namespace

std::string Win32SystemInfo::WindowsFolder() {
  char buffer[MAX_PATH + 1] = {};
  // The buffer starts zeroed, so a failed call yields an empty string.
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return buffer;
}

std::string Win32SystemInfo::SystemFolder() {
  char buffer[MAX_PATH + 1] = {};
  GetSystemDirectoryA(buffer, sizeof buffer);
  return buffer;
}

bool Win32SystemInfo::BinaryType(const std::string& path, uint32_t* type) {
  DWORD value = 0;
  if (!GetBinaryTypeA(path.c_str(), &value)) return false;
  *type = value;
  return true;
}

bool Win32SystemInfo::UserName(size_t room, std::string* name) {
  std::string buffer(room, '\0');
  DWORD size = static_cast<DWORD>(room);
  // The room must include the terminating zero; when the name does not fit, the call fails and
  // *name keeps its old value.
  if (!GetUserNameA(buffer.data(), &size)) return false;
  *name = buffer.c_str();
  return true;
}

bool Win32SystemInfo::ComputerName(size_t room, std::string* name) {
  std::string buffer(room, '\0');
  DWORD size = static_cast<DWORD>(room);
  if (!GetComputerNameA(buffer.data(), &size)) return false;
  *name = buffer.c_str();
  return true;
}

std::string Win32SystemInfo::ModulePath() {
  char buffer[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return buffer;
}

std::string Win32SystemInfo::MessageText(uint32_t code) {
  char buffer[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

LocalTime Win32SystemInfo::Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  // Windows counts from Sunday as 0, but day_names starts with Monday: Wednesday is 3 here and
  // index 2 there.
  time.day_of_week = now.wDayOfWeek;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  return time;
}

LocaleSettings Win32SystemInfo::ThreadLocaleSettings() {
  LCID locale = GetThreadLocale();
  LocaleSettings settings;
  settings.short_date = LocaleText(locale, LOCALE_SSHORTDATE);
  settings.date_separator = LocaleText(locale, LOCALE_SDATE);
  settings.time_separator = LocaleText(locale, LOCALE_STIME);
  settings.am = LocaleText(locale, LOCALE_S1159);
  settings.pm = LocaleText(locale, LOCALE_S2359);
  settings.hour_leading_zero = LocaleNumber(locale, LOCALE_ITLZERO);
  settings.clock = LocaleNumber(locale, LOCALE_ITIME);
  settings.mark_before_time = LocaleNumber(locale, LOCALE_ITIMEMARKPOSN);
  settings.month_names = LocaleNames(locale, LOCALE_SMONTHNAME1, 12);
  settings.month_abbreviations = LocaleNames(locale, LOCALE_SABBREVMONTHNAME1, 12);
  settings.day_names = LocaleNames(locale, LOCALE_SDAYNAME1, 7);
  settings.day_abbreviations = LocaleNames(locale, LOCALE_SABBREVDAYNAME1, 7);
  return settings;
}

std::string Win32SystemInfo::ExpandEnvironment(const std::string& text) {
  // The first call only measures, and its count includes the terminating zero; the second fills
  // the string, which is then cut at that zero. If either call returns 0, the text comes back
  // unexpanded.
  std::string expanded(ExpandEnvironmentStringsA(text.c_str(), nullptr, 0), '\0');
  if (expanded.empty() || ExpandEnvironmentStringsA(text.c_str(), &expanded[0],
                                                    static_cast<DWORD>(expanded.size())) == 0) {
    return text;
  }
  expanded.resize(expanded.find('\0'));
  return expanded;
}

std::string Win32SystemInfo::ProgramResource(const std::string& type, int id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type.c_str());
  if (!found) return "";
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return "";
  const char* data = static_cast<const char*>(LockResource(loaded));
  // The explicit size keeps zero bytes inside the resource. The data belongs to the loaded module,
  // so it is copied and nothing is freed.
  return data ? std::string(data, SizeofResource(nullptr, found)) : "";
}

void RestrictDllSearchToSystem() {
  // Looked up rather than imported, so that a system without the call still starts the program.
  auto set_directories =
      SystemFunction<BOOL(WINAPI*)(DWORD)>("kernel32.dll", "SetDefaultDllDirectories");
  // Affects only DLLs loaded after this call, so it belongs early in the program's start.
  if (set_directories) set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

uint32_t OffsetInImage(uintptr_t address) {
  // Subtracting the load address makes the result the same wherever the program is loaded:
  // 0x401234 with a base of 0x400000 gives 0x1234. The address must lie within the program's own
  // image.
  auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  return static_cast<uint32_t>(address - base);
}
