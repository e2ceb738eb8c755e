// Facts about the system and the running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LocalTime {
  int year = 0, month = 0, day = 0, day_of_week = 0;
  int hour = 0, minute = 0, second = 0;
};

// The date and time settings of the program thread's locale; a setting the locale does not give
// is left empty.
struct LocaleSettings {
  std::optional<std::string> short_date;  // LOCALE_SSHORTDATE
  std::optional<std::string> date_separator;
  std::optional<std::string> time_separator;
  std::optional<std::string> am, pm;  // LOCALE_S1159, LOCALE_S2359
  int hour_leading_zero = 0;          // LOCALE_ITLZERO
  int clock = 0;                      // LOCALE_ITIME: 0 is the 12-hour clock
  int mark_before_time = 0;           // LOCALE_ITIMEMARKPOSN
  std::vector<std::string> month_names, month_abbreviations;  // 12 each, or empty
  std::vector<std::string> day_names, day_abbreviations;      // Monday first, 7 each, or empty
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  virtual std::string WindowsFolder() = 0;
  // The system folder (GetSystemDirectoryA), which holds the command interpreter.
  virtual std::string SystemFolder() = 0;
  // GetBinaryTypeA; false when the type cannot be determined.
  virtual bool BinaryType(const std::string& path, uint32_t* type) = 0;
  // The user and computer names into rooms of the given characters; false on failure.
  virtual bool UserName(size_t room, std::string* name) = 0;
  virtual bool ComputerName(size_t room, std::string* name) = 0;
  // The full path of the running program's file.
  virtual std::string ModulePath() = 0;
  // The system's message text for an error code, as FormatMessageA gives it, untrimmed.
  virtual std::string MessageText(uint32_t code) = 0;
  virtual LocalTime Now() = 0;
  virtual LocaleSettings ThreadLocaleSettings() = 0;
  // The text with every %NAME% of a variable in the program's environment replaced by its value
  // (ExpandEnvironmentStringsA); names that no variable has stay as they are.
  virtual std::string ExpandEnvironment(const std::string& text) = 0;
  // A resource of the running program, byte for byte; empty when it is missing.
  virtual std::string ProgramResource(const std::string& type, int id) = 0;
};
