#include "shell_folders.h"

#include "app_error.h"
#include "file_system.h"
#include "registry.h"

namespace {

constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The marker starts with "?", which no path can hold: a value that cannot be read leaves it in
// place, and the short-path step then fails for it. A value too long for the room fails the
// same way.
std::string ShortFolder(Registry& registry, const ScopedKey& key, FileSystem& files,
                        const char* value_name, const char* marker, const char* failure) {
  std::string folder = marker;
  if (key.is_open()) registry.QueryValue(key.get(), value_name, kShellFolderRoom, &folder);
  std::string short_path;
  if (uint32_t error = files.ShortPath(folder, kShellFolderRoom, &short_path)) {
    RaiseError("EShellFolders", failure + std::to_string(error));
  }
  return short_path;
}

}  // namespace

void GetShellFolders(Registry& registry, ScopedKey* key, FileSystem& files, ShellFolders* folders) {
  // A failed open leaves no key; the queries then fail and so does the lookup.
  registry.Open(kLocalMachine, kShellFoldersKey, kKeyRead | kKeyWow64View32, key->Receive());
  folders->desktop =
      ShortFolder(registry, *key, files, "Common Desktop", "?Desktop", "Bad Desktop Path ");
  folders->programs =
      ShortFolder(registry, *key, files, "Common Programs", "?Start", "Bad StartMenu Path ");
  key->Reset();
}
