// Removal of everything inside a folder, at any depth, with one time-stamped line per step.
#pragma once

#include <optional>
#include <string>

class FileSystem;
class LogLineWriter;

// Why a folder path must not be emptied at all: it is empty, or it names a whole drive, a drive's
// current folder ("C:"), the top of the current drive or a network share, however it is written
// ("/" for "\", "." and ".." segments, "\\?\" forms). Nothing when the path may be walked.
std::optional<std::string> RefusedFolderReason(const std::string& folder);

// True when the folder could be listed and everything inside it was removed. The folder itself
// stays. Folder links are removed as links and never entered, so nothing outside the folder is
// touched. A refused path removes nothing and gives false.
bool DeleteFolderTree(FileSystem& files, LogLineWriter& log, const std::string& folder);
