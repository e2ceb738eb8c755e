// Removal of everything inside a folder, at any depth, with one time-stamped line per step.
#pragma once

#include <optional>
#include <string>

class FileSystem;
class LogLineWriter;

// Why a folder path must not be emptied at all: it is empty, it is no full path (and so depends
// on the current drive or folder), or it names a whole drive or share however it is written.
// Nothing when the path may be walked.
std::optional<std::string> RefusedFolderReason(const std::string& folder);

// True when the folder could be listed and everything inside it was removed, or when it is
// already gone from a reachable drive ("Already gone: "). The folder itself stays. Each folder is
// held while it is emptied and is never entered when it is a link ("REFUSED to enter a linked
// folder: "), so nothing outside the folder is touched; a link below it is removed as the link
// itself. A refused path removes nothing and gives false.
bool DeleteFolderTree(FileSystem& files, LogLineWriter& log, const std::string& folder);
