// Rules for the file and folder paths that an uninstall log names.
#pragma once

#include <cstdint>
#include <string>

class FileSystem;

// A full path: a drive letter, a colon and a backslash ("C:\..."), or a share
// ("\\server\share..."), each also in its "\\?\" form ("\\?\C:\...", "\\?\UNC\server\share...").
// Anything else depends on the current drive or folder of whoever runs the uninstaller.
bool IsFullEntryPath(const std::string& path);

// True when the path, as the system resolves it, names a root: the top of a drive, a drive's
// current folder ("C:"), the top of the current drive ("\"), or a network share. "/" separates
// as "\" does, "." stays, ".." goes up but never above the root, and a name made of dots and
// blanks alone, which the system trims away, counts as ".." when it begins with two dots and as
// "." otherwise. "\\?\" and "\\.\" forms count as what they name.
bool NamesWholeDrive(const std::string& path);

// The root a full path lies on, with its backslash: "C:\", "\\server\share\", "\\?\C:\".
std::string EntryPathRoot(const std::string& path);

// Whether a deletion that failed with this error failed because the path is no longer there:
// the error says the file or a folder on its way is missing (2 or 3), and the drive or share is
// reachable, so the missing path is not merely out of sight.
bool IsAlreadyGone(FileSystem& files, const std::string& path, uint32_t error);
