// Versions as packages give them: dotted numbers such as 1.2 or 1.2.3.4.
#pragma once

#include <optional>
#include <string>

// Compares two dotted versions number by number, as numbers of any length: -1 when a is lower,
// 0 when they are the same ("1.0" and "1.0.0" are), 1 when a is higher. Nothing when either is
// not only digits between single dots.
std::optional<int> CompareDottedVersions(const std::string& a, const std::string& b);
