#include "held_way.h"

#include "entry_paths.h"

namespace {

constexpr char16_t kDevicePrefix[] = u"\\\\?\\";

// The "\\?\" form of a full path: a share goes under "UNC\", a device path stays as it is.
WideText LiteralForm(const WideText& full) {
  if (full.compare(0, 4, kDevicePrefix) == 0) return full;
  if (full.compare(0, 2, u"\\\\") == 0) return kDevicePrefix + (u"UNC\\" + full.substr(2));
  return kDevicePrefix + full;
}

}  // namespace

bool IsGoneFromHeldFolder(FileSystem& files, const WideText& literal, const std::string& full_path,
                          uint32_t error) {
  if (error != kErrorFileNotFound && error != kErrorPathNotFound) return false;
  // A link whose target is missing may fail to open, but its folder still lists it.
  WideFindEntry entry;
  uint32_t list_error = 0;
  if (files.FindFirstWide(literal, &entry, &list_error)) return false;
  return IsAlreadyGone(files, full_path, error);
}

HeldWay HoldWayTo(FileSystem& files, const std::string& path, bool hold_last) {
  HeldWay way;
  // A "\\?\" path is taken as it is written, as the system takes it.
  std::string& full = way.full;
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    full = path;
  } else if (files.FullPath(path, &full) != 0) {
    return way;
  }
  if (!IsFullEntryPath(full)) return way;
  WideText wide = files.ToWide(full);
  const size_t root_length = files.ToWide(EntryPathRoot(full)).size();
  while (wide.size() > root_length && wide.back() == u'\\') wide.pop_back();
  way.literal = LiteralForm(wide);
  // What the "\\?\" form adds in front of the resolved path.
  const size_t added = way.literal.size() - wide.size();
  for (size_t at = root_length; at < wide.size();) {
    size_t end = wide.find(u'\\', at);
    if (end == WideText::npos) end = wide.size();
    const bool last = end == wide.size();
    if (last && !hold_last) break;
    if (end == at) {  // an empty name in a "\\?\" path, which names nothing
      way.outcome = HeldWay::Outcome::kFailed;
      return way;
    }
    const WideText name_path = way.literal.substr(0, end + added);
    uint32_t attributes = 0, error = 0;
    std::unique_ptr<HeldFolder> held = files.HoldFolderWide(name_path, &attributes, &error);
    if (!held) {
      way.outcome = IsGoneFromHeldFolder(files, name_path, full, error) ? HeldWay::Outcome::kGone
                                                                        : HeldWay::Outcome::kFailed;
      return way;
    }
    if (attributes & kAttributeReparsePoint) {
      way.outcome = HeldWay::Outcome::kLinked;
      way.link = files.ToAnsi(wide.substr(0, end));
      way.link_is_last = last;
      return way;
    }
    way.folders.push_back(std::move(held));
    if (last) {
      way.attributes = attributes;
    } else if ((attributes & kAttributeDirectory) == 0) {
      way.outcome = HeldWay::Outcome::kFailed;  // a file where a folder should be
      return way;
    }
    at = end + 1;
  }
  way.outcome = HeldWay::Outcome::kHeld;
  return way;
}
