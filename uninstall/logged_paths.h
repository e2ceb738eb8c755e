// The removal of one [Files] or [EmptyFolders] value of an uninstall log, through folders that
// are held and are no links.
#pragma once

#include <string>

class Console;
class FileSystem;
struct HeldWay;

enum class FileOutcome { kDeleted, kAlreadyGone, kThroughLink, kFailed };

// Deletes the file that a full path names, with every folder on the way held. A link on the way
// refuses it untouched (kThroughLink); the file itself, when it is a link, is deleted as the
// link. A file that is missing from a real folder on a reachable drive is kAlreadyGone.
// kept, when given, holds the way of the file before: the folders this path shares with it are
// taken over, and it holds this file's way on return, for the next one. Let it go before any of
// its folders must be removable.
FileOutcome DeleteLoggedFile(FileSystem& files, const std::string& path, HeldWay* kept = nullptr);

// Deletes one file that the log names, as DeleteLoggedFile does, and writes its line: "File:
// <path> deleted", "File: <path> already gone", "Couldn't delete <path>", "REFUSED a relative
// path: <path>" (a path that is not full is never touched) or "REFUSED a path through a linked
// folder: <path>". Returns false when the file may still be there. kept as for
// DeleteLoggedFile.
bool DeleteListedFile(Console& console, FileSystem& files, const std::string& path,
                      HeldWay* kept = nullptr);

// Whether a full path names a folder that lists any entry, "." and ".." included, through the
// held way. A link on the way, or the folder itself being one, counts as entries: what lies
// behind it is never looked into, and it must keep anything from being removed.
bool IsListableFolderWithEntries(FileSystem& files, const std::string& path);

// Removes the folder that a full path names when it is empty, with every folder on the way held;
// nothing when one of them is a link or cannot be held.
void RemoveLoggedEmptyFolder(FileSystem& files, const std::string& path);
