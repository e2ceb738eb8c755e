// What the protection rule judges besides an object's own owner and access list (which a
// HeldObject reads): the volumes' access-control support and the account the program runs as,
// and the privileges that let it take over what it finds. As thin as the Windows calls behind
// them; calls that can fail return the system error code, 0 for success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The owner and access list that a held object reads, which the protection rule judges.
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

  // The file system flags of the volume whose root is given ("C:\", "\\server\share\").
  virtual uint32_t VolumeFlags(const std::string& root, uint32_t* flags) = 0;
  // The SID text of the account the program runs as; empty when it cannot be read.
  virtual std::string RunningAccount() = 0;
  // Enables the ownership privileges until the result goes. A privilege the token lacks stays
  // off, and shows in the calls that need it.
  virtual std::unique_ptr<EnabledPrivileges> EnableOwnershipPrivileges() = 0;
};
