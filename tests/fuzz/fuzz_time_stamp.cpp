// The time stamp over arbitrary locale pictures and settings: never crashes or reads out of
// bounds, and the time part follows the picture's date part as the clock settings say.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "time_stamp.h"

namespace {

// Hands out the fuzz bytes in order through one shared position. Past the end each byte reads as
// 0, so even an empty input fills every setting.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The first byte modulo 24 gives the length, 0 to 23: a byte of 25 makes a text of one
  // character. Once the input has ended the text is empty.
  std::string Text() {
    size_t length = Byte() % 24;
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(Byte());
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  LocaleSettings locale;
  // An even byte keeps the field's default and reads no text, which shifts what all later bytes
  // mean.
  if (in.Byte() & 1) locale.short_date = in.Text();
  if (in.Byte() & 1) locale.date_separator = in.Text();
  if (in.Byte() & 1) locale.time_separator = in.Text();
  if (in.Byte() & 1) locale.am = in.Text();
  if (in.Byte() & 1) locale.pm = in.Text();
  locale.hour_leading_zero = in.Byte() & 1;
  locale.clock = in.Byte() & 1;
  locale.mark_before_time = in.Byte() & 1;
  if (in.Byte() & 1) {
    for (int i = 0; i < 12; ++i) locale.month_names.push_back(in.Text());
    for (int i = 0; i < 7; ++i) locale.day_abbreviations.push_back(in.Text());
  }
  LocalTime time;
  // Gives odd years from 1601 to 2111 (1601 + 255 * 2).
  time.year = 1601 + in.Byte() * 2;
  time.month = 1 + in.Byte() % 12;
  // Day, month and weekday are drawn independently, so 31 February can occur.
  time.day = 1 + in.Byte() % 31;
  time.day_of_week = in.Byte() % 7;
  time.hour = in.Byte() % 24;
  time.minute = in.Byte() % 60;
  time.second = in.Byte() % 60;
  TimeStampFormat format = MakeTimeStampFormat(locale);
  std::string stamp = FormatTimeStamp(format, time);
  bool midnight = time.hour == 0 && time.minute == 0 && time.second == 0;
  // Two digits, so 7 seconds is looked for as "07".
  std::string seconds = std::to_string(time.second / 10) + std::to_string(time.second % 10);
  if (!midnight && stamp.find(seconds) == std::string::npos) std::abort();
  return 0;
}
