// SHA-256 of a byte string, computed here so that neither program needs a cryptography library.
#pragma once

#include <string>

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);
