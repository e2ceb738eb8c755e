/*
 * Turns a system error code into message text without its trailing line break and full stop.
 */
#include "system_message.h"

#include "system_info.h"

std::string TrimSystemMessage(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    // Unsigned, so that bytes above 127 are not cut as negative values.
    auto c = static_cast<unsigned char>(text[end - 1]);
    if (c > 32 && c != '.') break;
    --end;
  }
  return text.substr(0, end);
}

std::string SystemMessage(SystemInfo& system, uint32_t code) {
  return TrimSystemMessage(system.MessageText(code));
}
