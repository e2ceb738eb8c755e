// Owners and access lists over a FakeFileSystem: an object exists when the file system has it,
// reads as protected unless a test gives it other facts, and is a link when the file system
// lists it as a reparse point. Opening holds the object in the file system (no deletion or
// renaming) until the result goes. Any path can be made to fail on demand.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "access_control.h"
#include "fake_file_system.h"

class FakeAccessControl : public AccessControl {
 public:
  explicit FakeAccessControl(FakeFileSystem& files) : files_(files) {}

  // Facts that a protected object reads as: owner Administrators, SYSTEM and Administrators
  // full control, Users read and execute.
  static SecurityFacts ProtectedFacts();
  // The same with Everyone given these rights on the object itself.
  static SecurityFacts OpenFacts(uint32_t everyone_rights = kRightsFullControl);

  std::map<std::string, SecurityFacts> facts;  // by lower-case path; missing: ProtectedFacts()
  std::map<char, uint32_t> volume_flags;       // by upper-case letter; missing: persistent ACLs
  std::map<char, uint32_t> fail_volume;        // by upper-case letter: the query's error
  std::map<std::string, uint32_t> fail_open, fail_read, fail_set, fail_create;  // by path
  std::map<std::string, uint32_t> fail_judge;  // by path: opens to judge only
  std::map<std::string, int> writers;          // by lower-case path: others' handles that write
  uint32_t fail_privileges = 0;
  std::string running_account = "S-1-5-21-1-2-3-1001";
  // "open X", "open alone X" (without writers), "judge X", "set X <sddl>", "create X <sddl>",
  // "privileges", "close X"
  std::vector<std::string> calls;
  std::map<std::string, int> open_now;  // by lower-case path: guarded objects alive

  std::unique_ptr<GuardedObject> Open(const std::string& path, Purpose purpose,
                                      uint32_t* error) override;
  uint32_t VolumeFlags(const std::string& root, uint32_t* flags) override;
  std::string RunningAccount() override { return running_account; }
  uint32_t EnableOwnershipPrivileges() override;
  uint32_t CreateFolder(const std::string& path, const std::string& sddl) override;

  // For the guarded objects.
  uint32_t Read(const std::string& path, SecurityFacts* out);
  uint32_t Set(const std::string& path, const std::string& sddl);
  void Closed(const std::string& path);

 private:
  FakeFileSystem& files_;
};
