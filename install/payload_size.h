// The size of the app that a package brings.
#pragma once

#include <cstdint>
#include <string>

class FileSystem;

// The sum of the sizes of the files in the current folder, in bytes, leaving out "setup.bat" and
// the installer's own file (the file name part of program_path); both names compare without
// regard to the case of A to Z. Hidden and system files count; folders and what they hold do
// not. A folder that cannot be listed gives 0.
int64_t GetPayloadSize(FileSystem& files, const std::string& program_path);
