// A file, folder or link that the programs hold: opened as itself, or where it leads when
// asked, through a handle that the object owns and closes when it goes. Everything inside a held
// folder is reached through it alone: names are opened relative to its handle, never looked up
// again by a path, so a folder that is renamed away, or whose path comes to lead through a link,
// still gives what was opened. Names are taken literally, as listed: no trimming, no resolving,
// no character lost. Calls that can fail return the system error code, 0 for success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Text in the system's wide characters (UTF-16 code units, as the system keeps names).
using WideText = std::u16string;

struct WideFindEntry {
  WideText name;
  uint32_t attributes = 0;
  uint64_t size = 0;
};

// What a deletion expects a name to be: a file (or a file link), or a folder (or a folder link).
// A name that turns out to be the other kind is not deleted.
enum class EntryKind { kFile, kFolder };

// What an open is for, and so the rights and the sharing it asks.
enum class OpenFor {
  kHolding,   // looked into and held: nobody can delete, rename or swap it meanwhile
  kEmptying,  // held as kHolding, and deleted through this handle once it is empty
  kDeleting,  // deleted at once; others' handles that allow deletion do not stand in the way
  // as kDeleting, for a file alone (a folder fails with kErrorAccessDenied), and with nothing
  // asked of it but the open: *attributes are not read and stay 0, and it shows no reparse tag
  kDeletingFile,
  // as kDeletingFile, and marked for deletion by the old way as it opens: it goes when the last
  // handle on it closes, and the open fails as that mark would (kErrorAccessDenied for a
  // read-only file)
  kDeletingFileOnClose,
  kResettingToDelete,  // as kDeleting, and its attributes may be changed first
  kResetting,          // only its attributes changed, while another handle holds it
  // read while nobody writes to it: shared for reading only, the open fails with a sharing
  // violation while anyone has it open for writing, and nobody can open it for writing meanwhile
  kReadingAlone,
};

// How a handle marks what it holds for deletion: by FileDispositionInformationEx with POSIX
// semantics (the name goes at once, even while others hold the file open), with or without the
// flag that deletes a read-only file as it is; or by the old FileDispositionInformation (the name
// stays, delete pending, until the last handle closes).
enum class Disposition { kPosixIgnoringReadOnly, kPosix, kClassic };

// What a run has learned of one volume's deletion: the answers of the newer ways that it lacks.
struct DispositionSupport {
  bool lacks_ignore_read_only = false;
  bool lacks_posix = false;
};

// Entry types and flags of an access list.
constexpr uint8_t kAceAllowed = 0x0;
constexpr uint8_t kAceDenied = 0x1;
constexpr uint8_t kAceAllowedCallback = 0x9;
constexpr uint8_t kAceObjectInherit = 0x1;
constexpr uint8_t kAceContainerInherit = 0x2;
constexpr uint8_t kAceInheritOnly = 0x8;
constexpr uint8_t kAceInherited = 0x10;

struct AccessEntry {
  uint8_t type = kAceAllowed;
  uint8_t flags = 0;
  uint32_t mask = 0;
  std::string sid;  // empty for entry types whose account cannot be read plainly
};

// What decides who may change an object.
struct SecurityFacts {
  bool is_link = false;  // a reparse point
  std::string owner;     // SID text; empty when there is none
  bool has_dacl = false;
  std::vector<AccessEntry> dacl;
};

class HeldObject {
 public:
  virtual ~HeldObject() = default;
  // Opens a name inside this folder without following a link, with the rights that the purpose
  // needs; an empty name opens what this handle holds anew, whatever it is, never through a name.
  // *attributes are those of what was opened: a reparse point has kAttributeReparsePoint
  // (see ReparseTag), a file lacks kAttributeDirectory. A name marked for deletion fails with
  // kErrorDeletePending.
  virtual std::unique_ptr<HeldObject> Open(const WideText& name, OpenFor purpose,
                                           uint32_t* attributes, uint32_t* error) = 0;
  // Every entry of this folder as it is now, "." and ".." included where the system lists them
  // (in every folder other than a drive's top).
  virtual uint32_t List(std::vector<WideFindEntry>* entries) = 0;

  // Marks what this handle holds for deletion, opened for it: a link goes as the link, a folder
  // only when empty. A way the volume lacks fails with kErrorInvalidFunction,
  // kErrorInvalidParameter or kErrorNotSupported, as the system answers.
  virtual uint32_t Dispose(Disposition how) = 0;
  // Renames what this handle holds, a link as the link, to a full path on the same drive; never
  // replaces anything: a name that is taken fails with kErrorAlreadyExists or kErrorFileExists.
  // Needs a hold for moving.
  virtual uint32_t MoveTo(const std::string& path) = 0;

  // Its bytes from the start, at most room of them.
  virtual uint32_t Read(size_t room, std::string* bytes) = 0;
  // Owner, access list and whether it is a link.
  virtual uint32_t ReadSecurity(SecurityFacts* facts) = 0;
  // Its attributes as they are now: a link has kAttributeReparsePoint, a file lacks
  // kAttributeDirectory. Needs no right to read the access list.
  virtual uint32_t ReadAttributes(uint32_t* attributes) = 0;
  // The reparse tag that the handle itself shows, when its attributes show a reparse point. 0
  // when the system gives none, as where it opened a link's target though told not to (Wine):
  // there only the folder's listing shows the link, so the attributes still have
  // kAttributeReparsePoint, but the handle holds the target.
  virtual uint32_t ReparseTag() = 0;
  // How many names the file has (its hard links).
  virtual uint32_t Links(uint32_t* links) = 0;
  // The volume that holds it, as its serial number; 0 when it cannot be told.
  virtual uint64_t Volume() = 0;
  // Sets its attributes, opened for resetting; 0 sets none.
  virtual uint32_t SetAttributes(uint32_t attributes) = 0;
};
