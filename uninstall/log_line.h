// Writes the uninstaller's time-stamped lines: "<stamp> - <text>" and CR LF.
#pragma once

#include <string>

#include "time_stamp.h"

class Console;
class SystemInfo;

class LogLineWriter {
 public:
  // The locale's settings are read here, once, when the program starts.
  LogLineWriter(Console& console, SystemInfo& system);

  void WriteLogLine(const std::string& text);

 private:
  Console& console_;
  SystemInfo& system_;
  TimeStampFormat format_;
};
