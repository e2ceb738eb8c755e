// The folders on the way to a path that an uninstall log names, held so that none of them can
// be swapped for a link while the entry is handled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "file_system.h"

// A path in the forms that holding the way to it needs, resolved once. Without resolved, the path
// cannot be resolved or is no full path, and no way to it is held.
struct ResolvedPath {
  bool resolved = false;
  std::string full;  // the path as the system resolves it; a "\\?\" path as it is written
  // full in UTF-16, without a trailing backslash below its root, and the length of its root
  // ("C:\", "\\server\share\"): the names below the root are split from it.
  WideText wide;
  size_t root_length = 0;
  // The "\\?\" form of wide: what the system takes with its names exactly as they are.
  WideText literal;
  // The last name, exactly as resolved; empty for the top of a drive or share.
  WideText last_name;
};

// Resolves a path as the system resolves it (GetFullPathName), once, into the forms above.
ResolvedPath ResolvePath(FileSystem& files, const std::string& path);

struct HeldWay {
  HeldWay() = default;
  HeldWay(HeldWay&&) = default;
  HeldWay& operator=(HeldWay&&) = default;
  ~HeldWay() { Release(); }

  // Lets every folder go, innermost first.
  void Release() {
    while (!folders.empty()) folders.pop_back();
    ends.clear();
  }

  enum class Outcome {
    kHeld,    // every folder asked for is held, and none is a link
    kLinked,  // a link was met, and nothing after it was opened
    kGone,    // a folder on the way, or the last name, is not there, on a reachable drive
    kFailed,  // the path cannot be resolved, or a name cannot be opened as itself
  };
  Outcome outcome = Outcome::kFailed;
  std::string full;  // the path as the system resolves it
  // With kLinked: the link, as the resolved path names it, and whether it is the last name.
  std::string link;
  bool link_is_last = false;
  // The path in its "\\?\" form: resolved as the system resolves the log's value, without a
  // trailing backslash, and with its names exactly as they were resolved.
  WideText literal;
  // With kHeld and the last name held: its attributes, as opened.
  uint32_t attributes = 0;
  // The last name, exactly as resolved.
  WideText last_name;
  // The top of the drive or share, then every folder held below it, each opened through the one
  // before; the last name too when it was asked for.
  std::vector<std::unique_ptr<HeldObject>> folders;
  // For each of folders, the length of the start of literal that it stands for.
  std::vector<size_t> ends;

  // With kHeld: the last name's own hold when it was asked for, else the folder that holds it.
  HeldObject& innermost() { return *folders.back(); }
};

// Opens the full path's drive root or share, then every folder between it and the last name, in
// order, each relative to the one before it and without following a link, and holds it with no
// delete sharing; the last name too when asked. A name is opened only once the folder that holds
// it is held and is known to be no link, so no link on the way is ever followed, and no name is
// looked up by its path again. A missing name is gone only when the folder that should hold it is
// held and its listing does not show the name either, so a path behind a link whose target is
// missing is never taken for gone.
// kept, when given, is the way of an earlier call without the last name: the folders of it that
// this path goes through too, the same names from the top down, are taken over instead of being
// opened again, and the rest of it is let go. Each of them was reached through held folders and
// is held still, so every name is still reached through a held handle.
HeldWay HoldWayTo(FileSystem& files, const ResolvedPath& path, bool hold_last,
                  HeldWay* kept = nullptr);
// The same for a path not resolved yet.
HeldWay HoldWayTo(FileSystem& files, const std::string& path, bool hold_last,
                  HeldWay* kept = nullptr);

// Whether a name that failed in a held folder with this error is gone: the error says it is
// missing (2 or 3), the folder's listing does not show it, and the root of the full path answers.
bool IsGoneFromHeldFolder(FileSystem& files, HeldObject& folder, const WideText& name,
                          const std::string& full_path, uint32_t error);
