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

// The size of a described package's app: the sum of the sizes of every file under "files" in the
// current folder, at any depth, which is where make-package puts the app's files. Links are not
// followed (make-package never writes one), and a folder that cannot be listed adds nothing.
int64_t GetDescribedPayloadSize(FileSystem& files);
