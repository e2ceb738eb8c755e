/*
 * Fills digits from the right, so 1234 at width 3 gives "234".
 */
#include "fixed_digits.h"

std::string FixedDigits(int number, int width) {
  std::string text(width, '0');
  for (int i = width - 1; i >= 0 && number > 0; --i, number /= 10) {
    text[i] = static_cast<char>('0' + number % 10);
  }
  return text;
}
