// The common Desktop and Start-menu Programs folders, which the setup script receives in their
// short (8.3) form.
#pragma once

#include <string>

class FileSystem;
class Registry;
class ScopedKey;

// Room of each folder path, the terminator included.
constexpr size_t kShellFolderRoom = 261;

struct ShellFolders {
  std::string desktop;   // short path of "Common Desktop"
  std::string programs;  // short path of "Common Programs"
};

// Reads "Common Desktop" and then "Common Programs" from the machine's Shell Folders key and
// shortens each. The first folder that cannot be resolved raises "EShellFolders" with
// "Bad Desktop Path <code>" or "Bad StartMenu Path <code>", the code being the error of the
// short-path step. The key is opened from the registry into *key (a key of that registry):
// closed again on success, left open after a failure for the run to close at its very end.
void GetShellFolders(Registry& registry, ScopedKey* key, FileSystem& files, ShellFolders* folders);
