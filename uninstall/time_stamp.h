// The time stamp of the uninstaller's log lines, in the settings of the thread's locale.
#pragma once

#include <string>

#include "system_info.h"

// The settings the stamp is made from, with the fallbacks for what the locale does not give.
struct TimeStampFormat {
  std::string short_date = "m/d/yy";
  char date_separator = '/';
  char time_separator = ':';
  std::string am = "am", pm = "pm";
  bool hour_leading_zero = false;
  bool twelve_hour_clock = true;
  bool mark_before_time = false;
  std::vector<std::string> month_names, month_abbreviations;
  std::vector<std::string> day_names, day_abbreviations;  // Monday first
};

TimeStampFormat MakeTimeStampFormat(const LocaleSettings& locale);

// The short date and, unless the time is exactly midnight, a blank and the long time.
std::string FormatTimeStamp(const TimeStampFormat& format, const LocalTime& time);
