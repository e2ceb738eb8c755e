// Helpers of the contract tests: a scratch folder under the temp folder that is removed with
// everything in it, and direct file reads and writes that do not go through the code under test.
#pragma once

#include <windows.h>

#include <string>

// A fresh, uniquely named folder under GetTempPath; removed with its content when it goes, even
// when a case left read-only files in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of a place inside the folder, such as "sub\\file.txt".
  std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

 private:
  std::string path_;
};

// Removes a file or a folder tree; read-only entries are made writable first.
void RemoveTree(const std::string& path);

// Creates or replaces a file with exactly these bytes; false on failure.
bool WriteBytes(const std::string& path, const std::string& bytes);
// The whole content of a file, opened for reading with reading and writing shared; false when it
// cannot be opened.
bool ReadBytes(const std::string& path, std::string* bytes);
bool PathExists(const std::string& path);

// The folder that holds the running test program, without a trailing backslash.
std::string ProgramFolder();
