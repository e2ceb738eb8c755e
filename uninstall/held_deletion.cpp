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
    // The read-only flag is a flag of the new class: a volume without the class lacks it too.
    support.lacks_posix = true;
    support.lacks_ignore_read_only = true;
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

// Whether resetting the read-only attribute through this handle changes what it holds alone.
bool MayReset(HeldObject& resetter, uint32_t attributes) {
  if ((attributes & kAttributeReadOnly) == 0) return false;
  // A handle without the tag holds a link's target, as Wine opens it: the target is not ours.
  if ((attributes & kAttributeReparsePoint) && resetter.ReparseTag() == 0) return false;
  if (attributes & kAttributeDirectory) return true;  // a folder has no other names
  uint32_t links = 0;
  return resetter.Links(&links) == 0 && links == 1;
}

}  // namespace

bool IsLink(uint32_t attributes, uint32_t reparse_tag) {
  if ((attributes & kAttributeReparsePoint) == 0) return false;
  return reparse_tag == 0 || (reparse_tag & kReparseTagNameSurrogate) != 0;
}

bool IsGone(uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorDeletePending;
}

uint32_t DeleteHeld(FileSystem& files, HeldObject& folder, HeldObject& held, ReadOnly read_only) {
  DispositionSupport& support = files.dispositions[folder.Volume()];
  const bool ignore_read_only = read_only == ReadOnly::kDeleted;
  const uint32_t error = Mark(support, held, ignore_read_only);
  if (error != kErrorAccessDenied || !ignore_read_only || !support.lacks_ignore_read_only) {
    return error;
  }
  // Through the held object itself: its name may lead elsewhere by now.
  uint32_t attributes = 0;
  uint32_t open_error = 0;
  std::unique_ptr<HeldObject> resetter =
      held.Open(WideText(), OpenFor::kResetting, &attributes, &open_error);
  if (!resetter || !MayReset(*resetter, attributes)) return error;
  return ResetAndMark(support, *resetter, attributes, held);
}

uint32_t DeleteName(FileSystem& files, HeldObject& folder, const WideText& name, EntryKind kind,
                    ReadOnly read_only) {
  uint32_t attributes = 0;
  uint32_t error = 0;
  // A file whose attribute may be reset is opened so that its handle shows whether it is a link,
  // even where the system opens a link's target.
  const bool may_reset = kind == EntryKind::kFile && read_only == ReadOnly::kDeleted;
  std::unique_ptr<HeldObject> held = folder.Open(
      name, may_reset ? OpenFor::kResettingToDelete : OpenFor::kDeleting, &attributes, &error);
  if (!held) return error;
  const bool is_folder = (attributes & kAttributeDirectory) != 0;
  if (kind == EntryKind::kFile && is_folder) return kErrorAccessDenied;
  if (kind == EntryKind::kFolder && !is_folder) return kErrorDirectory;
  return DeleteHeld(files, folder, *held, read_only);
}

uint32_t DeleteFileAsListed(FileSystem& files, HeldObject& folder, const WideText& name) {
  DispositionSupport& support = files.dispositions[folder.Volume()];
  uint32_t attributes = 0;
  uint32_t error = 0;
  if (support.lacks_posix) {
    // The old way, marked by the open itself: the name goes as its handle closes here.
    if (folder.Open(name, OpenFor::kDeletingFileOnClose, &attributes, &error)) return 0;
  } else if (std::unique_ptr<HeldObject> held =
                 folder.Open(name, OpenFor::kDeletingFile, &attributes, &error)) {
    error = Mark(support, *held, true);
  }
  if (error != kErrorAccessDenied || !support.lacks_ignore_read_only) return error;
  return DeleteName(files, folder, name, EntryKind::kFile, ReadOnly::kDeleted);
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

uint32_t RemoveEmptiedFolder(FileSystem& files, HeldObject& folder, HeldObject& held) {
  uint32_t error = DeleteHeld(files, folder, held, ReadOnly::kDeleted);
  for (uint32_t wait = kFirstWait;
       error == kErrorDirNotEmpty && wait <= kLastWait && HoldsOnlyPendingNames(held); wait *= 2) {
    files.Pause(wait);
    error = DeleteHeld(files, folder, held, ReadOnly::kDeleted);
  }
  return error;
}
