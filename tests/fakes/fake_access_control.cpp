#include "fake_access_control.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

uint32_t Injected(const std::map<std::string, uint32_t>& failures, const std::string& path) {
  auto it = failures.find(Lower(path));
  if (it == failures.end()) it = failures.find(path);
  return it == failures.end() ? 0 : it->second;
}

class FakeGuardedObject : public GuardedObject {
 public:
  FakeGuardedObject(FakeAccessControl* access, FakeFileSystem* files, std::string path,
                    bool for_change)
      : access_(access), files_(files), path_(std::move(path)), for_change_(for_change) {
    files_->held_folders.insert(files_->HoldKey(path_));
  }
  ~FakeGuardedObject() override {
    files_->held_folders.erase(files_->held_folders.find(files_->HoldKey(path_)));
    access_->Closed(path_);
  }
  uint32_t ReadSecurity(SecurityFacts* facts) override { return access_->Read(path_, facts); }
  uint32_t ReadAttributes(uint32_t* attributes) override {
    *attributes = files_->AttributesOf(path_);
    return 0;
  }
  uint32_t SetDescriptor(const std::string& sddl) override {
    if (!for_change_) return kErrorAccessDenied;
    return access_->Set(path_, sddl);
  }

 private:
  FakeAccessControl* access_;
  FakeFileSystem* files_;
  std::string path_;
  bool for_change_;
};

}  // namespace

SecurityFacts FakeAccessControl::ProtectedFacts() {
  SecurityFacts facts;
  facts.owner = kSidAdministrators;
  facts.has_dacl = true;
  facts.dacl = {
      {kAceAllowed, kAceObjectInherit | kAceContainerInherit, kRightsFullControl, kSidSystem},
      {kAceAllowed, kAceObjectInherit | kAceContainerInherit, kRightsFullControl,
       kSidAdministrators},
      {kAceAllowed, kAceObjectInherit | kAceContainerInherit, kRightsReadAndExecute, kSidUsers}};
  return facts;
}

SecurityFacts FakeAccessControl::OpenFacts(uint32_t everyone_rights) {
  SecurityFacts facts = ProtectedFacts();
  facts.dacl.push_back({kAceAllowed, 0, everyone_rights, kSidEveryone});
  return facts;
}

std::unique_ptr<GuardedObject> FakeAccessControl::Open(const std::string& path, Purpose purpose,
                                                       uint32_t* error) {
  const bool alone = purpose == Purpose::kJudgeWithoutWriters;
  calls.push_back((alone ? "open alone " : "open ") + path);
  if ((*error = Injected(fail_open, path))) return nullptr;
  if (purpose != Purpose::kChange && (*error = Injected(fail_judge, path))) return nullptr;
  if (alone && writers.count(Lower(path)) && writers[Lower(path)] > 0) {
    *error = kErrorSharingViolation;
    return nullptr;
  }
  uint32_t attributes = 0;
  if ((*error = files_.GetAttributes(path, &attributes))) return nullptr;
  ++open_now[Lower(path)];
  *error = 0;
  return std::make_unique<FakeGuardedObject>(this, &files_, path, purpose == Purpose::kChange);
}

uint32_t FakeAccessControl::Read(const std::string& path, SecurityFacts* out) {
  calls.push_back("judge " + path);
  if (uint32_t code = Injected(fail_read, path)) return code;
  auto it = facts.find(Lower(path));
  *out = it == facts.end() ? ProtectedFacts() : it->second;
  out->is_link = (files_.AttributesOf(path) & kAttributeReparsePoint) != 0;
  return 0;
}

uint32_t FakeAccessControl::Set(const std::string& path, const std::string& sddl) {
  calls.push_back("set " + path + " " + sddl);
  if (uint32_t code = Injected(fail_set, path)) return code;
  facts[Lower(path)] = ProtectedFacts();
  return 0;
}

void FakeAccessControl::Closed(const std::string& path) {
  calls.push_back("close " + path);
  if (--open_now[Lower(path)] == 0) open_now.erase(Lower(path));
}

uint32_t FakeAccessControl::VolumeFlags(const std::string& root, uint32_t* flags) {
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  auto failed = fail_volume.find(letter);
  if (failed != fail_volume.end()) return failed->second;
  auto it = volume_flags.find(letter);
  *flags = it == volume_flags.end() ? kVolumePersistentAcls : it->second;
  return 0;
}

uint32_t FakeAccessControl::EnableOwnershipPrivileges() {
  calls.push_back("privileges");
  return fail_privileges;
}

uint32_t FakeAccessControl::CreateFolder(const std::string& path, const std::string& sddl) {
  calls.push_back("create " + path + " " + sddl);
  if (uint32_t code = Injected(fail_create, path)) return code;
  uint32_t attributes = 0;
  if (files_.GetAttributes(path, &attributes) == 0) return kErrorAlreadyExists;
  size_t cut = path.find_last_of('\\');
  if (cut != std::string::npos && files_.GetAttributes(path.substr(0, cut), &attributes) != 0) {
    return kErrorPathNotFound;
  }
  files_.AddFolder(path);
  facts[Lower(path)] = ProtectedFacts();
  return 0;
}
