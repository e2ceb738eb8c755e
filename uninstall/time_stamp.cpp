/*
 * Turns a local time into log text in two stages. MakeTimeStampFormat settles the locale's
 * optional settings against the defaults of TimeStampFormat, so the formatting code need not ask
 * whether a setting was given. FormatTimeStamp then expands the date picture from left to right
 * and, if the time calls for it, adds the clock text. No state is kept between calls, so one
 * format can serve many stamps.
 */
#include "time_stamp.h"

#include "path_text.h"

namespace {

char FirstOr(const std::optional<std::string>& text, char fallback) {
  return text && !text->empty() ? (*text)[0] : fallback;
}

// Pads but never cuts: Number(7, 2) is "07", while Number(2025, 2) would stay "2025". A caller
// that wants fewer digits has to reduce the value first, as the two-digit year does.
std::string Number(int value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// The lists come from the locale and may be empty or short, so an index outside them, such as -1
// for month 0, gives the fallback.
std::string NameAt(const std::vector<std::string>& names, int index, const std::string& fallback) {
  return index >= 0 && index < static_cast<int>(names.size()) ? names[index] : fallback;
}

// One run of a picture letter, such as "dd" or "yyyy".
std::string FormatDateField(const TimeStampFormat& format, const LocalTime& time, char letter,
                            int count) {
  // Sunday is 0 and becomes 6, Monday is 1 and becomes 0. Adding 6 instead of subtracting 1 keeps
  // Sunday from turning into -1.
  int weekday = (time.day_of_week + 6) % 7;  // the system counts from Sunday, names from Monday
  switch (letter) {
    case 'd':
      if (count == 1) return Number(time.day, 1);
      if (count == 2) return Number(time.day, 2);
      if (count == 3) return NameAt(format.day_abbreviations, weekday, Number(time.day, 2));
      return NameAt(format.day_names, weekday, Number(time.day, 2));
    case 'm':
      if (count == 1) return Number(time.month, 1);
      if (count == 2) return Number(time.month, 2);
      if (count == 3)
        return NameAt(format.month_abbreviations, time.month - 1, Number(time.month, 2));
      return NameAt(format.month_names, time.month - 1, Number(time.month, 2));
    case 'y':
      if (count <= 2) return Number(time.year % 100, count == 1 ? 1 : 2);
      return Number(time.year, 4);
    default:  // era fields ('g') have no calendar of their own here
      return "";
  }
}

std::string FormatDate(const TimeStampFormat& format, const LocalTime& time) {
  const std::string& picture = format.short_date;
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    char letter = LowerAscii(c);
    if (letter == 'd' || letter == 'm' || letter == 'y' || letter == 'g') {
      // The run is measured without regard to case, so "MM" and "mm" both mean the month.
      size_t run = i;
      while (run < picture.size() && LowerAscii(picture[run]) == letter) ++run;
      out += FormatDateField(format, time, letter, static_cast<int>(run - i));
      i = run;
    } else if (c == '\'' || c == '"') {
      size_t close = picture.find(c, i + 1);
      // With no closing quote, the text runs to the end of the picture; i then becomes size + 1,
      // which still ends the loop.
      if (close == std::string::npos) close = picture.size();
      out += picture.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '/') {
      out += format.date_separator;
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string FormatTime(const TimeStampFormat& format, const LocalTime& time) {
  int hour = time.hour;
  if (format.twelve_hour_clock) {
    // Hour 17 becomes 5; hours 0 and 12 both become 0 and are shown as 12.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  std::string clock = Number(hour, format.hour_leading_zero ? 2 : 1) + format.time_separator +
                      Number(time.minute, 2) + format.time_separator + Number(time.second, 2);
  if (!format.twelve_hour_clock) return clock;
  // Chosen from time.hour, because the reduced hour can no longer tell 5 from 17.
  const std::string& mark = time.hour < 12 ? format.am : format.pm;
  return format.mark_before_time ? mark + " " + clock : clock + " " + mark;
}

}  // namespace

TimeStampFormat MakeTimeStampFormat(const LocaleSettings& locale) {
  TimeStampFormat format;
  if (locale.short_date && !locale.short_date->empty()) format.short_date = *locale.short_date;
  format.date_separator = FirstOr(locale.date_separator, '/');
  format.time_separator = FirstOr(locale.time_separator, ':');
  if (locale.am) format.am = *locale.am;
  if (locale.pm) format.pm = *locale.pm;
  format.hour_leading_zero = locale.hour_leading_zero != 0;
  format.twelve_hour_clock = locale.clock == 0;
  format.mark_before_time = locale.mark_before_time != 0;
  format.month_names = locale.month_names;
  format.month_abbreviations = locale.month_abbreviations;
  format.day_names = locale.day_names;
  format.day_abbreviations = locale.day_abbreviations;
  return format;
}

std::string FormatTimeStamp(const TimeStampFormat& format, const LocalTime& time) {
  std::string stamp = FormatDate(format, time);
  if (time.hour != 0 || time.minute != 0 || time.second != 0)
    stamp += " " + FormatTime(format, time);
  return stamp;
}
