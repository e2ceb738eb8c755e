/*
 * Builds the report and cuts a path by string work alone, with no system call.
 */
#include "last_chance_report.h"

std::string FormatLastChanceReport(const std::string& class_name, const std::string& module_name,
                                   uint32_t offset, const std::string& message) {
  std::string address(8, '0');
  // Fills from the right, lowest four bits first: 0x1A2B gives B, 2, A, 1, and the leading zeros
  // stay.
  for (int digit = 7; digit >= 0; --digit, offset >>= 4)
    address[digit] = "0123456789ABCDEF"[offset & 0xF];
  std::string text =
      "Exception " + class_name + " in module " + module_name + " at " + address + ".\n" + message;
  if (!message.empty() && message.back() != '.') text += '.';
  // Cut before CR LF is added, so even a cut report ends its line and the result holds at most
  // 1026 characters.
  if (text.size() > 1024) text.resize(1024);
  return text + "\r\n";
}

std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
