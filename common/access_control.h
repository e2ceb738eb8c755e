// Who may change files and folders: their owners and access lists, the volumes' access-control
// support, and descriptors set on what the programs create or take over. As thin as the Windows
// calls behind them; calls that can fail return the system error code, 0 for success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "held_object.h"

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

// Volume flag: the file system keeps owners and access lists.
constexpr uint32_t kVolumePersistentAcls = 0x8;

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
  // Holds a file or folder, opened for reading and shared for reading and writing as the purpose
  // says, and never for deletion: nobody can delete, rename or swap it while the result lives. Its
  // own entries can still be deleted.
  virtual std::unique_ptr<HeldObject> HoldToJudgeByPath(const std::string& path, Purpose purpose,
                                                        uint32_t* error) = 0;
  // The file system flags of the volume whose root is given ("C:\", "\\server\share\").
  virtual uint32_t VolumeFlags(const std::string& root, uint32_t* flags) = 0;
  // The SID text of the account the program runs as; empty when it cannot be read.
  virtual std::string RunningAccount() = 0;
  // Enables the ownership privileges until the result goes. A privilege the token lacks stays
  // off, and shows in the calls that need it.
  virtual std::unique_ptr<EnabledPrivileges> EnableOwnershipPrivileges() = 0;
  // Creates a folder with the descriptor; fails when anything of that name is there.
  virtual uint32_t CreateFolderByPath(const std::string& path, const std::string& sddl) = 0;
  // Holds a folder, or a link as the link, to move it: with delete access and no sharing at all,
  // so nobody else can open it while the result lives, and what it names stays this folder
  // wherever it is moved. Where the folder's access list refuses listing, it is opened without
  // it, and List fails.
  virtual std::unique_ptr<HeldObject> HoldToMoveByPath(const std::string& path,
                                                       uint32_t* error) = 0;
  // Creates a new file with exactly these bytes, whose access list its folder's inheritable
  // entries alone make; fails when anything of that name is there, and leaves nothing behind
  // when the bytes cannot be written.
  virtual uint32_t CreateInheritingFileByPath(const std::string& path,
                                              const std::string& bytes) = 0;
};
