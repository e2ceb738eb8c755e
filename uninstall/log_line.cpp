/*
 * Puts each stamped line together whole and hands it to the console in one write, with the format
 * fixed at construction.
 */
#include "log_line.h"

#include "console.h"
#include "system_info.h"

LogLineWriter::LogLineWriter(Console& console, SystemInfo& system)
    : console_(console),
      system_(system),
      format_(MakeTimeStampFormat(system.ThreadLocaleSettings())) {}

void LogLineWriter::WriteLogLine(const std::string& text) {
  std::string line = FormatTimeStamp(format_, system_.Now());
  line += " - ";
  line += text;
  line += "\r\n";
  console_.Write(line);
}
