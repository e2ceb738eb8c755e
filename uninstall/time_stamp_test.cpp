/*
 * Checks the stamp text against a table of locales and times, then the log lines that carry the
 * stamp. The table cases run MakeTimeStampFormat and FormatTimeStamp together, so each expected
 * text covers both the choice of fallbacks and the formatting. The LogLineTest cases drive a
 * LogLineWriter over a fake console and a fake system whose locale and clock the test sets by
 * hand. There the order of the assignments matters, since the locale counts when the writer is
 * built and the time when a line is written.
 */
#include "time_stamp.h"

#include <gtest/gtest.h>

#include "fake_console.h"
#include "fake_system.h"
#include "log_line.h"

namespace {

// The weekday is not worked out from the date. It stays 0, Sunday, unless given, which matters
// only for pictures with "ddd" or "dddd".
LocalTime At(int year, int month, int day, int hour, int minute, int second, int day_of_week = 0) {
  LocalTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.day_of_week = day_of_week;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  return time;
}

// A 24-hour locale with leading zeros, as in Germany.
LocaleSettings TwentyFourHourLocale() {
  LocaleSettings locale;
  locale.short_date = "dd.MM.yyyy";
  locale.date_separator = ".";
  locale.time_separator = ":";
  // The empty designators do not show up in a stamp, because a 24-hour clock returns before one is
  // chosen.
  locale.am = "";
  locale.pm = "";
  locale.clock = 1;
  locale.hour_leading_zero = 1;
  return locale;
}

// A 12-hour locale that puts the day-half designator before the time.
LocaleSettings MarkBeforeTimeLocale() {
  LocaleSettings locale;
  locale.short_date = "yyyy/M/d";
  locale.date_separator = "/";
  locale.time_separator = ":";
  locale.am = "AM";
  locale.pm = "PM";
  locale.clock = 0;
  locale.mark_before_time = 1;
  return locale;
}

// Names("Day", 7) gives "Day1" to "Day7", so the number in a stamp shows which position of the
// list was picked.
std::vector<std::string> Names(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

TEST(TimeStampTest, FormatsDateAndTimeByTheLocale) {
  LocaleSettings us = UsEnglishLocale();
  LocaleSettings none;  // the locale gives nothing
  // The designators stay those of the U.S. locale, so the expected "PM" in capitals, not the
  // default "pm", shows that each setting falls back on its own.
  LocaleSettings empty_texts = UsEnglishLocale();
  empty_texts.short_date = "";
  empty_texts.date_separator = "";
  empty_texts.time_separator = "";
  LocaleSettings dashes = UsEnglishLocale();
  dashes.date_separator = "-.";  // only its first character counts
  dashes.time_separator = ".:";
  LocaleSettings us_leading_zero = UsEnglishLocale();
  us_leading_zero.hour_leading_zero = 1;
  LocaleSettings quoted = TwentyFourHourLocale();
  // For 4 March 2025 this gives "day 4 of 3.25 (my)": the letters inside either kind of quotes
  // stay, while the bare / turns into this locale's dot.
  quoted.short_date = "'day' d 'of' M/yy \"(my)\"";
  LocaleSettings unclosed = TwentyFourHourLocale();
  unclosed.short_date = "d.M. 'dmy";
  LocaleSettings names = TwentyFourHourLocale();
  // Four letters pick the full name and three the abbreviation. Sunday, 14 December 2025 therefore
  // gives "Day7" and "D7", "Month12" and "Mon12".
  names.short_date = "dddd, d MMMM yyyy (ddd MMM)";
  names.month_names = Names("Month", 12);
  names.month_abbreviations = Names("Mon", 12);
  names.day_names = Names("Day", 7);  // Monday first
  names.day_abbreviations = Names("D", 7);
  // Copied after the picture was set, so it still asks for names. With the lists empty, "dddd" and
  // "ddd" give the two-digit day of the month, not a number for the weekday.
  LocaleSettings no_names = names;
  no_names.month_names.clear();
  no_names.month_abbreviations.clear();
  no_names.day_names.clear();
  no_names.day_abbreviations.clear();
  LocaleSettings short_year = TwentyFourHourLocale();
  // The bars keep neighbouring fields apart. The year 2005 tells "y" from "yy", as 5 and 05, and
  // the closing "gg" leaves nothing after the last bar.
  short_year.short_date = "y|yy|yyyy|M|MM|d|dd|gg";

  struct Case {
    const char* name;
    // A reference, yet the table may hold temporaries such as TwentyFourHourLocale(): brace
    // initialization of an aggregate extends their life to that of the array. Giving Case a
    // constructor that takes the locale by reference would end that and leave the references
    // dangling.
    const LocaleSettings& locale;
    LocalTime time;
    const char* stamp;
  };
  // The U.S. times sit at the edges of the 12-hour clock: 12:00:00 must read 12 PM, 0:05:00 must
  // read 12:05 AM, and a single second past midnight is enough to bring the time back into the
  // stamp.
  const Case cases[] = {
      {"U.S. English afternoon", us, At(2025, 12, 14, 17, 7, 9), "12/14/2025 5:07:09 PM"},
      {"U.S. English morning", us, At(2025, 1, 2, 9, 30, 0), "1/2/2025 9:30:00 AM"},
      {"U.S. English noon", us, At(2025, 12, 14, 12, 0, 0), "12/14/2025 12:00:00 PM"},
      {"U.S. English five past midnight", us, At(2025, 12, 14, 0, 5, 0), "12/14/2025 12:05:00 AM"},
      {"U.S. English one second past midnight", us, At(2025, 12, 14, 0, 0, 1),
       "12/14/2025 12:00:01 AM"},
      {"U.S. English last second", us, At(2025, 12, 31, 23, 59, 59), "12/31/2025 11:59:59 PM"},
      {"U.S. English exactly midnight: the date alone", us, At(2025, 12, 14, 0, 0, 0),
       "12/14/2025"},
      {"12-hour clock with leading zero", us_leading_zero, At(2025, 12, 14, 17, 7, 9),
       "12/14/2025 05:07:09 PM"},
      {"24-hour with leading zeros", TwentyFourHourLocale(), At(2025, 3, 4, 5, 7, 9),
       "04.03.2025 05:07:09"},
      {"24-hour afternoon", TwentyFourHourLocale(), At(2025, 3, 4, 17, 7, 9),
       "04.03.2025 17:07:09"},
      {"24-hour just after midnight", TwentyFourHourLocale(), At(2025, 3, 4, 0, 5, 0),
       "04.03.2025 00:05:00"},
      {"24-hour exactly midnight", TwentyFourHourLocale(), At(2025, 3, 4, 0, 0, 0), "04.03.2025"},
      {"designator before the time", MarkBeforeTimeLocale(), At(2025, 12, 14, 17, 7, 9),
       "2025/12/14 PM 5:07:09"},
      {"designator before the time, morning", MarkBeforeTimeLocale(), At(2025, 12, 14, 0, 5, 0),
       "2025/12/14 AM 12:05:00"},
      {"nothing from the locale: m/d/yy and am/pm", none, At(2025, 3, 4, 17, 7, 9),
       "3/4/25 5:07:09 pm"},
      {"nothing from the locale, morning", none, At(2005, 11, 24, 8, 1, 2), "11/24/05 8:01:02 am"},
      {"empty texts from the locale fall back too", empty_texts, At(2025, 3, 4, 17, 7, 9),
       "3/4/25 5:07:09 PM"},
      {"a / in the picture is the locale's date separator", dashes, At(2025, 3, 4, 17, 7, 9),
       "3-4-2025 5.07.09 PM"},
      {"quoted text is literal, field letters and / included", quoted, At(2025, 3, 4, 5, 7, 9),
       "day 4 of 3.25 (my) 05:07:09"},
      {"an unclosed quote runs to the end", unclosed, At(2025, 3, 4, 5, 7, 9), "4.3. dmy 05:07:09"},
      {"names of months and days, Sunday counted from Monday", names, At(2025, 12, 14, 5, 7, 9, 0),
       "Day7, 14 Month12 2025 (D7 Mon12) 05:07:09"},
      {"names, a Monday in January", names, At(2024, 1, 1, 5, 7, 9, 1),
       "Day1, 1 Month1 2024 (D1 Mon1) 05:07:09"},
      {"no names from the locale: numbers", no_names, At(2025, 3, 4, 5, 7, 9, 2),
       "04, 4 03 2025 (04 03) 05:07:09"},
      {"every number width; era fields give nothing", short_year, At(2005, 3, 4, 5, 7, 9),
       "5|05|2005|3|03|4|04| 05:07:09"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to a failure message. As EXPECT_EQ does not stop the test, the
    // remaining cases still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTimeStamp(MakeTimeStampFormat(c.locale), c.time), c.stamp);
  }
}

// GoogleTest builds a new fixture for each test, so output, locale and time set in one test do not
// reach the next.
class LogLineTest : public ::testing::Test {
 protected:
  FakeConsole console;
  FakeSystemInfo system;
};

TEST_F(LogLineTest, WritesStampSeparatorTextAndLineEnd) {
  system.locale = UsEnglishLocale();
  LogLineWriter writer(console, system);
  // Set after the writer was built and changed again below, so the expected output holds only if
  // the time is read anew for each line.
  system.now = At(2025, 12, 14, 17, 7, 9);
  writer.WriteLogLine("Deleted file: C:\\Apps\\Demo\\readme.txt");
  // An empty text still gives a whole line, with stamp, separator and line end.
  writer.WriteLogLine("");
  system.now = At(2025, 12, 15, 0, 0, 0);
  writer.WriteLogLine("midnight");
  EXPECT_EQ(console.output,
            "12/14/2025 5:07:09 PM - Deleted file: C:\\Apps\\Demo\\readme.txt\r\n"
            "12/14/2025 5:07:09 PM - \r\n"
            "12/15/2025 - midnight\r\n");
}

TEST_F(LogLineTest, LocaleIsReadOnceAtStart) {
  system.locale = TwentyFourHourLocale();
  LogLineWriter writer(console, system);
  // Were the locale read for each line, the stamp would be "3/4/2025 5:07:09 PM" instead of the
  // 24-hour one expected below.
  system.locale = UsEnglishLocale();  // a change later in the run is not seen
  system.now = At(2025, 3, 4, 17, 7, 9);
  writer.WriteLogLine("x");
  EXPECT_EQ(console.output, "04.03.2025 17:07:09 - x\r\n");
}

}  // namespace
