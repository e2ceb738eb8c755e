// Owners and access lists over a FakeFileSystem: an object exists when the file system has it,
// reads as protected unless a test gives it other facts, and is a link when the file system
// lists it as a reparse point. The file system's holds to judge or to move and its creations by
// path come here while this lives, so that one log shows them with the judging. Opening to judge
// holds the object in the file system (no deletion or renaming) until the result goes; opening
// to move holds nothing, and renames through the file system. Any path can be made to fail on
// demand.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access_control.h"
#include "fake_file_system.h"

class FakeAccessControl : public AccessControl {
 public:
  // Answers for the file system's held objects, too, while it lives.
  explicit FakeAccessControl(FakeFileSystem& files);
  ~FakeAccessControl() override;

  // Facts that a protected object reads as: owner Administrators, SYSTEM and Administrators
  // full control, Users read and execute.
  static SecurityFacts ProtectedFacts();
  // The same with Everyone given these rights on the object itself.
  static SecurityFacts OpenFacts(uint32_t everyone_rights = kRightsFullControl);

  std::map<std::string, SecurityFacts> facts;  // by lower-case path; missing: ProtectedFacts()
  std::map<char, uint32_t> volume_flags;       // by upper-case letter; missing: persistent ACLs
  std::map<char, uint32_t> fail_volume;        // by upper-case letter: the query's error
  std::map<std::string, uint32_t> fail_open, fail_read, fail_create;  // by path
  std::map<std::string, uint32_t> fail_judge;  // by path: opens to judge only
  std::map<std::string, int> writers;          // by lower-case path: others' handles that write
  // By path: opens to move, renames (by the new path), listings and entry reads (by the held
  // folder's path at the time, and the entry's name), and inheriting files.
  std::map<std::string, uint32_t> fail_move_open, fail_move, fail_list, fail_read_entry, fail_carry;
  // Called with the new path right after each rename through a held folder.
  std::function<void(const std::string&)> after_move;
  std::string running_account = "S-1-5-21-1-2-3-1001";
  // "open X", "open alone X" (without writers), "open X following", "judge X",
  // "create X <sddl>", "privileges on", "privileges restored", "close X", "open to move X",
  // "move X to Y", "list X", "read X", "let go of X", "carry X"
  std::vector<std::string> calls;
  std::map<std::string, int> open_now;  // by lower-case path: guarded and movable objects alive

  uint32_t VolumeFlags(const std::string& root, uint32_t* flags) override;
  std::string RunningAccount() override { return running_account; }
  std::unique_ptr<EnabledPrivileges> EnableOwnershipPrivileges() override;

  // For the guarded and movable objects.
  uint32_t Read(const std::string& path, SecurityFacts* out);
  void Closed(const std::string& path);
  void Unheld(const std::string& path);  // without a call of its own
  FakeFileSystem& files() { return files_; }

 private:
  // What the file system's holds to judge or move and its creations by path do while this lives.
  std::unique_ptr<HeldObject> HoldToJudge(const std::string& path, FileSystem::HoldFor purpose,
                                          uint32_t* error);
  std::unique_ptr<HeldObject> HoldToMove(const std::string& path, uint32_t* error);
  uint32_t CreateFolder(const std::string& path, const std::string& sddl);
  uint32_t CreateInheritingFile(const std::string& path, const std::string& bytes);

  FakeFileSystem& files_;
};
