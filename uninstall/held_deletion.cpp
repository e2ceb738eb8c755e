#include "held_deletion.h"

#include <vector>

namespace {

// The answers of a system or volume that lacks the asked way of deletion.
bool LacksTheWay(uint32_t error) {
  return error == kErrorInvalidFunction || error == kErrorInvalidParameter ||
         error == kErrorNotSupported;
}

// Marks by the newest way the volume has, learning what it lacks.
uint32_t Mark(DispositionSupport& support, HeldObject& held, bool ignore_read_only) {
  if (!support.lacks_posix) {
    if (ignore_read_only && !support.lacks_ignore_read_only) {
      const uint32_t error = held.Dispose(Disposition::kPosixIgnoringReadOnly);
      if (!LacksTheWay(error)) return error;
      support.lacks_ignore_read_only = true;
    }
    const uint32_t error = held.Dispose(Disposition::kPosix);
    if (!LacksTheWay(error)) return error;
    support.lacks_posix = true;
  }
  return held.Dispose(Disposition::kClassic);
}

// Resets the read-only attribute through a handle for resetting, marks target, and puts the
// attribute back when the mark fails.
uint32_t ResetAndMark(DispositionSupport& support, HeldObject& resetter, uint32_t attributes,
                      HeldObject& target) {
  if (uint32_t error = resetter.SetAttributes(attributes & ~kAttributeReadOnly)) return error;
  const uint32_t error = Mark(support, target, true);
  if (error) resetter.SetAttributes(attributes);
  return error;
}

}  // namespace

bool IsLink(uint32_t attributes, uint32_t reparse_tag) {
  if ((attributes & kAttributeReparsePoint) == 0) return false;
  return reparse_tag == 0 || (reparse_tag & kReparseTagNameSurrogate) != 0;
}

bool IsGone(uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorDeletePending;
}

uint32_t DeleteHeld(FileSystem& files, HeldObject& folder, const WideText& name, HeldObject& held,
                    uint32_t attributes, ReadOnly read_only) {
  DispositionSupport& support = files.dispositions[folder.Volume()];
  const bool ignore_read_only = read_only == ReadOnly::kDeleted;
  const uint32_t error = Mark(support, held, ignore_read_only);
  if (error != kErrorAccessDenied || !ignore_read_only || !support.lacks_ignore_read_only ||
      (attributes & kAttributeReadOnly) == 0 || (attributes & kAttributeReparsePoint)) {
    return error;
  }
  uint32_t open_error = 0;
  if (attributes & kAttributeDirectory) {
    // A folder has no other names, and its hold keeps this name on it.
    std::unique_ptr<HeldObject> resetter =
        folder.Open(name, OpenFor::kResetting, &attributes, &open_error);
    if (!resetter) return error;
    return ResetAndMark(support, *resetter, attributes, held);
  }
  // The name may lead elsewhere by now, so the file is judged again through the handle that
  // resets and deletes it.
  std::unique_ptr<HeldObject> again =
      folder.Open(name, OpenFor::kResettingToDelete, &attributes, &open_error);
  if (!again) return open_error;
  uint32_t links = 0;
  if ((attributes & (kAttributeDirectory | kAttributeReparsePoint)) ||
      (attributes & kAttributeReadOnly) == 0 || again->Links(&links) != 0 || links != 1) {
    return Mark(support, *again, true);
  }
  return ResetAndMark(support, *again, attributes, *again);
}

uint32_t DeleteName(FileSystem& files, HeldObject& folder, const WideText& name, EntryKind kind,
                    ReadOnly read_only) {
  uint32_t attributes = 0;
  uint32_t error = 0;
  std::unique_ptr<HeldObject> held = folder.Open(name, OpenFor::kDeleting, &attributes, &error);
  if (!held) return error;
  const bool is_folder = (attributes & kAttributeDirectory) != 0;
  if (kind == EntryKind::kFile && is_folder) return kErrorAccessDenied;
  if (kind == EntryKind::kFolder && !is_folder) return kErrorDirectory;
  return DeleteHeld(files, folder, name, *held, attributes, read_only);
}

namespace {

// Whether every name a folder lists, but "." and "..", is marked for deletion.
bool HoldsOnlyPendingNames(HeldObject& held) {
  std::vector<WideFindEntry> entries;
  if (held.List(&entries) != 0) return false;
  for (const WideFindEntry& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    uint32_t attributes = 0;
    uint32_t error = 0;
    if (held.Open(entry.name, OpenFor::kHolding, &attributes, &error) ||
        error != kErrorDeletePending) {
      return false;
    }
  }
  return true;
}

// The waits between tries, doubling: about a second in all.
constexpr uint32_t kFirstWait = 1;
constexpr uint32_t kLastWait = 512;

}  // namespace

uint32_t RemoveEmptiedFolder(FileSystem& files, HeldObject& folder, const WideText& name,
                             HeldObject& held, uint32_t attributes) {
  uint32_t error = DeleteHeld(files, folder, name, held, attributes, ReadOnly::kDeleted);
  for (uint32_t wait = kFirstWait;
       error == kErrorDirNotEmpty && wait <= kLastWait && HoldsOnlyPendingNames(held); wait *= 2) {
    files.Pause(wait);
    error = DeleteHeld(files, folder, name, held, attributes, ReadOnly::kDeleted);
  }
  return error;
}
