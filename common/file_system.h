// Files, folders and drives, as thin as the Windows calls behind them. Calls that can fail
// return the system error code, 0 for success.
//
// A call whose name ends in ByPath looks its object up by its path at that moment, so whoever can
// change a folder on the way chooses what it meets. Such calls serve only what this run made
// itself, what only administrators can change, the start of a hold (HoldByPath, HoldTopByPath),
// and facts that decide nothing alone; everything else is reached through a HeldObject.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "held_object.h"

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kAttributeReparsePoint = 0x400;

constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidDrive = 15;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDirectory = 267;
// An open that meets a name marked for deletion, which goes once every handle on it closes.
constexpr uint32_t kErrorDeletePending = 303;

// A reparse tag with this bit names another file or folder: a junction (0xA0000003), a symbolic
// link (0xA000000C) and the like. Tags without it (cloud files, deduplication) mark files and
// folders that are themselves.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;

struct FindEntry {
  std::string name;
  uint32_t attributes = 0;
  uint64_t size = 0;
};

// An open listing; destroying it closes the listing.
class FindHandle {
 public:
  virtual ~FindHandle() = default;
  // The next entry, or false when there is none (or the listing failed).
  virtual bool Next(FindEntry* entry) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Starts a listing for a pattern such as "C:\dir\*". On success *first holds the first entry.
  virtual std::unique_ptr<FindHandle> FindFirstByPath(const std::string& pattern, FindEntry* first,
                                                      uint32_t* error) = 0;
  virtual uint32_t SetAttributesByPath(const std::string& path, uint32_t attributes) = 0;
  virtual uint32_t DeleteFileByPath(const std::string& path) = 0;
  // Removes a folder only when it is empty; a folder link is removed as the link itself.
  virtual uint32_t RemoveFolderByPath(const std::string& path) = 0;
  virtual uint32_t CopyOverByPath(const std::string& from, const std::string& to) = 0;
  // Reads a file from its start, at most room bytes, into *bytes. The file stays open to others
  // for reading, writing and deletion meanwhile.
  virtual uint32_t ReadStartByPath(const std::string& path, size_t room, std::string* bytes) = 0;
  // The attributes of a file or folder (GetFileAttributesA); a link's own, not its target's.
  virtual uint32_t GetAttributesByPath(const std::string& path, uint32_t* attributes) = 0;
  // Why a path is held; each purpose opens it its own way.
  enum class HoldFor {
    // The path itself, a link without following it, held as the walk and the way hold their
    // folders: no delete or rename sharing.
    kAsItself,
    // Opened as kAsItself, to read who may change it.
    kJudge,
    // What the path leads to, following links, as a drive letter leads to the folder mapped to
    // it.
    kJudgeWhereItLeads,
    // As kJudge, shared for reading only: the open fails with a sharing violation (32) while
    // anyone has it open for writing, as a handle opened before its access list changed keeps its
    // rights, and nobody can open it for writing while the result lives.
    kJudgeWithoutWriters,
    // A folder, or a link as the link, to move it: with delete access and no sharing at all, so
    // nobody else can open it while the result lives, and what it names stays this folder
    // wherever it is moved. Where the folder's access list refuses listing, it is opened without
    // it, and List fails.
    kMove,
  };
  // Holds a file or folder for the purpose until the result goes: nobody can delete, rename or
  // swap it meanwhile, and its own entries can still be deleted. Unless attributes is null,
  // *attributes are those of what was opened: a link has kAttributeReparsePoint, a file lacks
  // kAttributeDirectory.
  virtual std::unique_ptr<HeldObject> HoldByPath(const std::string& path, HoldFor purpose,
                                                 uint32_t* attributes, uint32_t* error) = 0;
  // Creates a folder with the descriptor (SDDL); fails when anything of that name is there.
  virtual uint32_t CreateFolderByPath(const std::string& path, const std::string& sddl) = 0;
  // Creates a new file with exactly these bytes, whose access list its folder's inheritable
  // entries alone make; fails when anything of that name is there, and leaves nothing behind
  // when the bytes cannot be written.
  virtual uint32_t CreateInheritingFileByPath(const std::string& path,
                                              const std::string& bytes) = 0;

  // Creates a new file with exactly these bytes and the descriptor (SDDL), and keeps it open,
  // shared for reading and deletion only, so that nobody can write to it while the result lives.
  // Fails when anything of that name is there: a file made over another keeps that one's owner
  // and access list. The handle is inherited by programs started later, which keep the file held
  // as long as they run.
  virtual std::unique_ptr<HeldObject> WriteAndHoldByPath(const std::string& path,
                                                         const std::string& bytes,
                                                         const std::string& sddl,
                                                         uint32_t* error) = 0;

  virtual std::string CurrentFolder() = 0;
  // Makes an existing folder the current one (SetCurrentDirectoryA).
  virtual uint32_t SetCurrentFolderByPath(const std::string& path) = 0;
  virtual uint32_t LogicalDriveMask() = 0;
  // Bytes available to the caller on the drive whose root is given, such as "C:\".
  virtual uint32_t FreeBytes(const std::string& root, uint64_t* free_bytes) = 0;
  // The short (8.3) form of an existing path, at most room - 1 characters.
  virtual uint32_t ShortPath(const std::string& path, size_t room, std::string* short_path) = 0;
  // The long form of an existing path (GetLongPathNameA): every 8.3 name replaced by the name
  // it stands for.
  virtual uint32_t LongPath(const std::string& path, std::string* long_path) = 0;
  // Whether the byte begins a two-byte character in the system's code page, where the second
  // byte can be 0x5C, the byte of "\".
  virtual bool IsLeadByte(unsigned char byte) = 0;

  // The full form of a path as the system resolves it (GetFullPathNameA): "/" taken for "\",
  // "." and ".." resolved, trailing dots and blanks of a name trimmed. "\\?\" paths stay as
  // they are.
  virtual uint32_t FullPath(const std::string& path, std::string* full) = 0;
  // ANSI text in wide characters, by the system's code page (MultiByteToWideChar).
  virtual WideText ToWide(const std::string& text) = 0;
  // Wide text in the system's code page (WideCharToMultiByte); a character that the code page
  // cannot show becomes "?".
  virtual std::string ToAnsi(const WideText& text) = 0;

  // Opens the top of a drive or a share ("\\?\C:\", "\\?\UNC\server\share\") to reach the
  // names below it through HeldObject.
  virtual std::unique_ptr<HeldObject> HoldTopByPath(const WideText& root, uint32_t* error) = 0;

  // Waits, as a folder that others are still letting go of is given time.
  virtual void Pause(uint32_t milliseconds) = 0;

  // What this run has learned of each volume's deletion, by HeldObject::Volume.
  std::map<uint64_t, DispositionSupport> dispositions;
};
