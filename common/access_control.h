// Who may change files and folders: their owners and access lists, the volumes' access-control
// support, and descriptors set on what the programs create or take over. As thin as the Windows
// calls behind them; calls that can fail return the system error code, 0 for success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_system.h"

// Well-known accounts, as SID text.
constexpr char kSidSystem[] = "S-1-5-18";
constexpr char kSidAdministrators[] = "S-1-5-32-544";
constexpr char kSidTrustedInstaller[] =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char kSidCreatorOwner[] = "S-1-3-0";
constexpr char kSidCreatorGroup[] = "S-1-3-1";
constexpr char kSidUsers[] = "S-1-5-32-545";
constexpr char kSidAuthenticatedUsers[] = "S-1-5-11";
constexpr char kSidEveryone[] = "S-1-1-0";

// Access rights of files and folders.
constexpr uint32_t kRightReadData = 0x1;
constexpr uint32_t kRightWriteData = 0x2;   // or add a file
constexpr uint32_t kRightAppendData = 0x4;  // or add a folder
constexpr uint32_t kRightReadEa = 0x8;
constexpr uint32_t kRightWriteEa = 0x10;
constexpr uint32_t kRightExecute = 0x20;
constexpr uint32_t kRightDeleteChild = 0x40;
constexpr uint32_t kRightReadAttributes = 0x80;
constexpr uint32_t kRightWriteAttributes = 0x100;
constexpr uint32_t kRightDelete = 0x10000;
constexpr uint32_t kRightReadControl = 0x20000;
constexpr uint32_t kRightWriteDac = 0x40000;
constexpr uint32_t kRightWriteOwner = 0x80000;
constexpr uint32_t kRightSynchronize = 0x100000;
constexpr uint32_t kRightGenericAll = 0x10000000;
constexpr uint32_t kRightGenericWrite = 0x40000000;
constexpr uint32_t kRightsReadAndExecute = 0x1200A9;
constexpr uint32_t kRightsFullControl = 0x1F01FF;

// Entry types and flags of an access list.
constexpr uint8_t kAceAllowed = 0x0;
constexpr uint8_t kAceDenied = 0x1;
constexpr uint8_t kAceAllowedCallback = 0x9;
constexpr uint8_t kAceObjectInherit = 0x1;
constexpr uint8_t kAceContainerInherit = 0x2;
constexpr uint8_t kAceInheritOnly = 0x8;
constexpr uint8_t kAceInherited = 0x10;

// Volume flag: the file system keeps owners and access lists.
constexpr uint32_t kVolumePersistentAcls = 0x8;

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

// A file or folder opened as itself, never through a link, shared for reading and writing but
// not for deletion: nobody can delete, rename or swap it while the result lives. Its own entries
// can still be deleted.
class GuardedObject {
 public:
  virtual ~GuardedObject() = default;
  // Owner, access list and whether the object is a link.
  virtual uint32_t ReadSecurity(SecurityFacts* facts) = 0;
  // The object's own attributes: a link has kAttributeReparsePoint, a file lacks
  // kAttributeDirectory. Needs no right to read the access list.
  virtual uint32_t ReadAttributes(uint32_t* attributes) = 0;
};

// An entry of a held folder, opened relative to it as itself (a link is not followed), shared
// for reading only: nobody was writing to it while it was read.
struct HeldEntry {
  uint32_t attributes = 0;  // kAttributeReparsePoint for a link, kAttributeDirectory for a folder
  uint32_t links = 0;       // hard links to the file
  std::string bytes;        // the file's bytes from its start, at most the room asked for
};

// A folder opened as itself, never through a link, with delete access and no sharing at all:
// nobody else can open it while the result lives, and what it names stays this folder wherever
// it is moved.
class MovableFolder {
 public:
  virtual ~MovableFolder() = default;
  // The attributes of what was opened: a link has kAttributeReparsePoint.
  virtual uint32_t ReadAttributes(uint32_t* attributes) = 0;
  // Renames the held folder, or the link, to a full path on the same drive; never replaces
  // anything: a name that is taken fails with kErrorAlreadyExists or kErrorFileExists.
  virtual uint32_t MoveTo(const std::string& path) = 0;
  // The entries directly in the folder, listed through the held folder ("." and ".." left out).
  virtual uint32_t List(std::vector<FindEntry>* entries) = 0;
  // Opens the entry of that name relative to the held folder and reads at most room bytes.
  virtual uint32_t ReadEntry(const std::string& name, size_t room, HeldEntry* entry) = 0;
};

// The take-ownership and restore privileges of the program's own token, enabled while the result
// lives; when it goes, each is as it was before.
class EnabledPrivileges {
 public:
  virtual ~EnabledPrivileges() = default;
};

class AccessControl {
 public:
  virtual ~AccessControl() = default;

  // kJudge opens the path itself, a link as the link; kJudgeWhereItLeads opens what the path
  // leads to, following links, as a drive letter leads to the folder mapped to it.
  // kJudgeWithoutWriters opens it as itself and shares it for reading only: the open fails with a
  // sharing violation (32) while anyone has it open for writing, as a handle opened before its
  // access list changed keeps its rights, and nobody can open it for writing while the result
  // lives.
  enum class Purpose { kJudge, kJudgeWhereItLeads, kJudgeWithoutWriters };
  // Opens a file or folder as a GuardedObject.
  virtual std::unique_ptr<GuardedObject> Open(const std::string& path, Purpose purpose,
                                              uint32_t* error) = 0;
  // The file system flags of the volume whose root is given ("C:\", "\\server\share\").
  virtual uint32_t VolumeFlags(const std::string& root, uint32_t* flags) = 0;
  // The SID text of the account the program runs as; empty when it cannot be read.
  virtual std::string RunningAccount() = 0;
  // Enables the ownership privileges until the result goes. A privilege the token lacks stays
  // off, and shows in the calls that need it.
  virtual std::unique_ptr<EnabledPrivileges> EnableOwnershipPrivileges() = 0;
  // Creates a folder with the descriptor; fails when anything of that name is there.
  virtual uint32_t CreateFolder(const std::string& path, const std::string& sddl) = 0;
  // Opens a folder, or a link as the link, as a MovableFolder. Where the folder's access list
  // refuses listing, it is opened without it, and List fails.
  virtual std::unique_ptr<MovableFolder> OpenToMove(const std::string& path, uint32_t* error) = 0;
  // Creates a new file with exactly these bytes, whose access list its folder's inheritable
  // entries alone make; fails when anything of that name is there, and leaves nothing behind
  // when the bytes cannot be written.
  virtual uint32_t CreateInheritingFile(const std::string& path, const std::string& bytes) = 0;
};
