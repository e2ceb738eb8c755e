// Form encoding: the output holds only form-safe characters, "+" and "%XX" with capital hex
// digits, and decodes to the input up to its first zero byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "uninstall_report.h"

namespace {

bool IsFormSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string encoded = FormEncode(input);
  if (encoded.size() > 3 * size) std::abort();
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      if (i + 2 >= encoded.size()) std::abort();
      int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) std::abort();
      char byte = static_cast<char>(high * 16 + low);
      if (IsFormSafe(byte) || byte == ' ') std::abort();  // escaped what needed no escape
      decoded += byte;
      i += 2;
    } else if (IsFormSafe(c)) {
      decoded += c;
    } else {
      std::abort();
    }
  }
  if (decoded != std::string(input.c_str())) std::abort();
  return 0;
}
