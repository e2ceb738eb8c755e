// The report of an error that ends a program: one text, cut at 1024 characters, then CR LF.
#pragma once

#include <cstdint>
#include <string>

class AppError;

// "Exception <class> in module <module> at <offset>.\n<message><full stop>", where offset is the
// raise site counted from the image base, as eight capital hex digits.
std::string FormatLastChanceReport(const std::string& class_name, const std::string& module_name,
                                   uint32_t offset, const std::string& message);

// The file name part of a path: the text after the last "\" or ":".
std::string FileNamePart(const std::string& path);
