// The console as both programs use it: 8-bit text out, one line in at a time.
#pragma once

#include <string>
#include <string_view>

class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes exactly as given and makes them reach the console at once.
  virtual void Write(std::string_view bytes) = 0;

  // Reads one line and returns it without its line end. Nothing past that line is taken from
  // the input, because started child programs share it. At the end of input the result is the
  // empty text and *at_end becomes true.
  virtual std::string ReadLine(bool* at_end) = 0;

  virtual void SetTitle(const std::string& title) = 0;
};

// Writes the text and ends the line with CR LF.
void WriteLine(Console& console, std::string_view text);

// Writes the text without a line end and reads the one line that answers it; the text of the
// answer is ignored. Returns false when the input had already ended.
bool WaitForEnter(Console& console, std::string_view prompt);
