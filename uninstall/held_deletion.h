// Deletion through held handles as the system's newest way allows, falling back where a volume
// lacks it, with what each volume lacks remembered for the rest of the run.
#pragma once

#include <cstdint>

#include "file_system.h"

// Whether an opened entry is a link, to be removed as itself and never entered: a reparse point
// whose tag names another file or folder. A reparse point without a tag is a link too: Wine gives
// a Unix link no tag.
bool IsLink(uint32_t attributes, uint32_t reparse_tag);

// How a deletion treats a read-only file.
enum class ReadOnly {
  kRefuses,  // a read-only file is not deleted
  kDeleted,  // deleted with its attribute as it is; where the volume cannot, its read-only
             // attribute is reset first, but only when nothing else shares it: a file with one
             // name, a folder, never a link
};

// Whether a deletion's error says the name is gone already: missing, or marked for deletion by
// someone else.
bool IsGone(uint32_t error);

// Marks what a held handle holds for deletion; name is its name inside folder, through which
// a handle for resetting its attribute is opened when needed. A file is opened anew for that,
// and judged again through that handle.
uint32_t DeleteHeld(FileSystem& files, HeldObject& folder, const WideText& name, HeldObject& held,
                    uint32_t attributes, ReadOnly read_only);

// Opens a name inside a held folder for deletion and deletes it as itself. A name of the other
// kind is refused untouched (kErrorAccessDenied for a folder taken for a file, kErrorDirectory
// for a file taken for a folder).
uint32_t DeleteName(FileSystem& files, HeldObject& folder, const WideText& name, EntryKind kind,
                    ReadOnly read_only);

// Deletes an emptied folder through its own handle (opened with OpenFor::kEmptying). When it
// is not empty only because every name left in it is marked for deletion and still open
// elsewhere, it is tried again for about a second in all.
uint32_t RemoveEmptiedFolder(FileSystem& files, HeldObject& folder, const WideText& name,
                             HeldObject& held, uint32_t attributes);
