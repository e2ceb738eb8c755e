// The file version of a program file, as text or as a number that compares.
#pragma once

#include <cstdint>
#include <string>

class SystemInfo;
class VersionResources;

// "%d.%d.%d.%d", "Unknown version" when the resource cannot be read, or the empty text when the
// file is missing or has no version resource. An empty name means the running program's file.
std::string GetFileVersionText(VersionResources& versions, SystemInfo& system,
                               const std::string& file_name);

// The four 16-bit fields, major in the top bits, so that versions compare field by field; 0 for
// a file without a readable version.
uint64_t GetFileVersionNumber(VersionResources& versions, SystemInfo& system,
                              const std::string& file_name);
