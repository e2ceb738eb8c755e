#include "entry_paths.h"

#include "file_system.h"

bool IsAlreadyGone(FileSystem& files, const std::string& path, uint32_t error) {
  if (error != kErrorFileNotFound && error != kErrorPathNotFound) return false;
  uint32_t attributes = 0;
  return files.GetAttributesByPath(EntryPathRoot(path), &attributes) == 0;
}
