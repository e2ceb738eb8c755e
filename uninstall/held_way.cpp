#include "held_way.h"

#include "entry_paths.h"
#include "held_deletion.h"
#include "path_text.h"

bool IsGoneFromHeldFolder(FileSystem& files, HeldObject& folder, const WideText& name,
                          const std::string& full_path, uint32_t error) {
  if (error != kErrorFileNotFound && error != kErrorPathNotFound) return false;
  // A link whose target is missing may fail to open, but its folder still lists it.
  std::vector<WideFindEntry> entries;
  if (folder.List(&entries) != 0) return false;
  // Names compare as the file system compares them, letters of any case alike. Only ASCII letters
  // are folded: a name that differs in another letter's case is taken for another name, which at
  // worst keeps something from counting as gone.
  for (const WideFindEntry& entry : entries) {
    if (EqualsIgnoringAsciiCase(entry.name, name)) return false;
  }
  return IsAlreadyGone(files, full_path, error);
}

namespace {

// Takes the next folder of kept over when it stands for the same start of the literal path as
// the one asked for; from the first that does not, nothing more of kept is taken.
std::unique_ptr<HeldObject> TakeOver(HeldWay* kept, const HeldWay& way, size_t end) {
  const size_t index = way.folders.size();
  if (!kept || index >= kept->folders.size() || !kept->folders[index] || kept->ends[index] != end ||
      kept->literal.compare(0, end, way.literal, 0, end) != 0) {
    return nullptr;
  }
  return std::move(kept->folders[index]);
}

// Holds a folder of the way, taken over or opened, with the length of the literal it stands for.
void Push(HeldWay& way, std::unique_ptr<HeldObject> folder, size_t end) {
  way.folders.push_back(std::move(folder));
  way.ends.push_back(end);
}

HeldWay HoldWayAlong(FileSystem& files, const ResolvedPath& path, bool hold_last, HeldWay* kept) {
  HeldWay way;
  way.full = path.full;
  if (!path.resolved) return way;
  const std::string& full = path.full;
  way.literal = path.literal;
  const WideText& wide = path.wide;
  const size_t root_length = path.root_length;
  // What the "\\?\" form adds in front of the resolved path.
  const size_t added = way.literal.size() - wide.size();
  uint32_t error = 0;
  const size_t top_end = root_length + added;
  std::unique_ptr<HeldObject> top = TakeOver(kept, way, top_end);
  if (!top) top = files.HoldTopByPath(way.literal.substr(0, top_end), &error);
  if (!top) {
    way.outcome =
        IsAlreadyGone(files, full, error) ? HeldWay::Outcome::kGone : HeldWay::Outcome::kFailed;
    return way;
  }
  Push(way, std::move(top), top_end);
  for (size_t at = root_length; at < wide.size();) {
    size_t end = wide.find(u'\\', at);
    if (end == WideText::npos) end = wide.size();
    const bool last = end == wide.size();
    const WideText name = wide.substr(at, end - at);
    if (last) way.last_name = name;
    if (last && !hold_last) break;
    if (name.empty()) {  // an empty name in a "\\?\" path, which names nothing
      way.outcome = HeldWay::Outcome::kFailed;
      return way;
    }
    if (!last) {
      if (std::unique_ptr<HeldObject> taken = TakeOver(kept, way, end + added)) {
        Push(way, std::move(taken), end + added);
        at = end + 1;
        continue;
      }
    }
    HeldObject& parent = *way.folders.back();
    uint32_t attributes = 0;
    std::unique_ptr<HeldObject> held = parent.Open(name, OpenFor::kHolding, &attributes, &error);
    if (!held) {
      // A name marked for deletion is gone, with anything below it.
      way.outcome =
          error == kErrorDeletePending || IsGoneFromHeldFolder(files, parent, name, full, error)
              ? HeldWay::Outcome::kGone
              : HeldWay::Outcome::kFailed;
      return way;
    }
    if (IsLink(attributes, held->ReparseTag())) {
      way.outcome = HeldWay::Outcome::kLinked;
      way.link = files.ToAnsi(wide.substr(0, end));
      way.link_is_last = last;
      return way;
    }
    if (last) {
      way.attributes = attributes;
    } else if ((attributes & kAttributeDirectory) == 0) {
      way.outcome = HeldWay::Outcome::kFailed;  // a file where a folder should be
      return way;
    }
    Push(way, std::move(held), end + added);
    at = end + 1;
  }
  way.outcome = HeldWay::Outcome::kHeld;
  return way;
}

}  // namespace

ResolvedPath ResolvePath(FileSystem& files, const std::string& path) {
  ResolvedPath resolved;
  // A "\\?\" path is taken as it is written, as the system takes it.
  std::string& full = resolved.full;
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    full = path;
  } else if (files.FullPath(path, &full) != 0) {
    return resolved;
  }
  if (!IsFullEntryPath(full)) return resolved;
  WideText& wide = resolved.wide;
  wide = files.ToWide(full);
  resolved.root_length = files.ToWide(EntryPathRoot(full)).size();
  while (wide.size() > resolved.root_length && wide.back() == u'\\') wide.pop_back();
  resolved.literal = LiteralForm(wide);
  if (wide.size() > resolved.root_length) {
    resolved.last_name = wide.substr(wide.find_last_of(u'\\') + 1);
  }
  resolved.resolved = true;
  return resolved;
}

HeldWay HoldWayTo(FileSystem& files, const ResolvedPath& path, bool hold_last, HeldWay* kept) {
  HeldWay way = HoldWayAlong(files, path, hold_last, kept);
  if (kept) kept->Release();  // what was not taken over
  return way;
}

HeldWay HoldWayTo(FileSystem& files, const std::string& path, bool hold_last, HeldWay* kept) {
  return HoldWayTo(files, ResolvePath(files, path), hold_last, kept);
}
