// Numbers written out in a fixed number of decimal digits, without formatted printing, which
// would add more to each program than everything that uses it.
#pragma once

#include <string>

// A number of 0 or more in exactly this many digits, with leading zeros; higher digits are cut.
std::string FixedDigits(int number, int width);
