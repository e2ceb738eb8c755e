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
             // attribute is reset first through the held object itself, never through its name,
             // and only when nothing else shares it: a file with one name, a folder, a link whose
             // handle shows the link's own reparse point (never the target that Wine opens)
};

// Whether a deletion's error says the name is gone already: missing, or marked for deletion by
// someone else.
bool IsGone(uint32_t error);

// Marks what a held handle holds for deletion, held inside folder (whose volume decides the way).
// A handle for resetting its attribute, when needed, is opened anew through the held one.
uint32_t DeleteHeld(FileSystem& files, HeldObject& folder, HeldObject& held, ReadOnly read_only);

// Opens a name inside a held folder for deletion and deletes it as itself. A name of the other
// kind is refused untouched (kErrorAccessDenied for a folder taken for a file, kErrorDirectory
// for a file taken for a folder).
uint32_t DeleteName(FileSystem& files, HeldObject& folder, const WideText& name, EntryKind kind,
                    ReadOnly read_only);

// Deletes a name inside a held folder that its listing showed as a file, as itself, whatever it
// leads to, as ReadOnly::kDeleted does: by the quickest way the volume has, asking nothing of it
// that no decision needs. Only a deletion refused on a volume that cannot delete a read-only file
// as it is opens it again, to judge whether its attribute may be reset. A folder by that name now
// is refused untouched (kErrorAccessDenied).
uint32_t DeleteFileAsListed(FileSystem& files, HeldObject& folder, const WideText& name);

// Deletes an emptied folder through its own handle (opened with OpenFor::kEmptying). When it
// is not empty only because every name left in it is marked for deletion and still open
// elsewhere, it is tried again for about a second in all.
uint32_t RemoveEmptiedFolder(FileSystem& files, HeldObject& folder, HeldObject& held);
