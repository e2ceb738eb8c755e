// The programs' own splitting of their command line: runs of blanks and control characters
// separate arguments, double quotes group text and are dropped, and a backslash is an ordinary
// character (unlike the C runtime's rule, where a backslash can escape a quote).
#pragma once

#include <string>
#include <vector>

// All arguments, the program name first.
std::vector<std::string> SplitCommandLine(const std::string& command_line);
