/*
 * Plays the access-control side of a FakeFileSystem in memory, so tests can set owners, rights,
 * writers and failures per path. The constructor hooks FakeAccessControl into the file system,
 * whose hold requests then come back as handle objects. Those objects report to the shared calls
 * log and to open_now, the count of open handles per lower-cased path. They keep a raw pointer to
 * the FakeAccessControl, so they must be destroyed before it. Attempts are logged before an
 * injected failure is looked up, so failed ones show in the log too.
 */
#include "fake_access_control.h"

#include "fake_held_object.h"
#include "path_text.h"

namespace {

// Gives the error a test planted for this path, or 0 for none. The lower-cased path is tried first
// and the path as written second, so a key in mixed case matches only that exact spelling.
uint32_t Injected(const std::map<std::string, uint32_t>& failures, const std::string& path) {
  auto it = failures.find(LowerAsciiText(path));
  if (it == failures.end()) it = failures.find(path);
  return it == failures.end() ? 0 : it->second;
}

// A handle opened for judging. It keeps two records while it lives, a hold in the file system and
// a count in open_now, and the destructor gives back both.
class FakeGuardedObject : public UnmodelledHeldObject {
 public:
  // held_ is computed from files_ and path_, so both must stay declared before it: members are
  // initialised in the order of declaration.
  FakeGuardedObject(FakeAccessControl* access, FakeFileSystem* files, std::string path)
      : access_(access), files_(files), path_(std::move(path)), held_(files_->Hold(path_)) {}
  ~FakeGuardedObject() override {
    files_->LetGo(path_, held_);
    access_->Closed(path_);
  }
  uint32_t ReadSecurity(SecurityFacts* facts) override { return access_->Read(path_, facts); }
  uint32_t ReadAttributes(uint32_t* attributes) override {
    *attributes = files_->AttributesOf(path_);
    return 0;
  }
  // Listed and opened through as a handle of the file system's own.
  uint32_t List(std::vector<WideFindEntry>* entries) override {
    if (!Reached()) return kErrorFileNotFound;
    return reached_->List(entries);
  }
  std::unique_ptr<HeldObject> Open(const WideText& name, OpenFor purpose, uint32_t* attributes,
                                   uint32_t* error) override {
    if (!Reached()) {
      *error = kErrorFileNotFound;
      return nullptr;
    }
    return reached_->Open(name, purpose, attributes, error);
  }

 private:
  // The file system's own handle is fetched at the first List or Open and then kept. A failed
  // fetch leaves reached_ null, so the next call tries again.
  bool Reached() {
    if (!reached_) reached_ = files_->Reach(path_);
    return reached_ != nullptr;
  }

  FakeAccessControl* access_;
  FakeFileSystem* files_;
  std::string path_;
  long held_;
  std::unique_ptr<HeldObject> reached_;
};

// An entry of a moved folder, read as it was when opened.
class FakeReadEntry : public UnmodelledHeldObject {
 public:
  // Attributes, link count and bytes are copies, so later changes to the file system do not show
  // through an entry already opened.
  FakeReadEntry(uint32_t attributes, uint32_t links, std::string bytes)
      : attributes_(attributes), links_(links), bytes_(std::move(bytes)) {}
  uint32_t Read(size_t room, std::string* bytes) override {
    *bytes = bytes_.substr(0, room);
    return 0;
  }
  uint32_t ReadAttributes(uint32_t* attributes) override {
    *attributes = attributes_;
    return 0;
  }
  uint32_t Links(uint32_t* links) override {
    *links = links_;
    return 0;
  }

 private:
  uint32_t attributes_;
  uint32_t links_;
  std::string bytes_;
};

// A folder held for moving. path_ follows each successful move, so later listings, reads and
// judgements use the new place, while opened_as_ keeps the first name.
class FakeMovableFolder : public UnmodelledHeldObject {
 public:
  FakeMovableFolder(FakeAccessControl* access, std::string path)
      : access_(access), path_(std::move(path)) {}
  ~FakeMovableFolder() override {
    access_->calls.push_back("let go of " + path_);
    // HoldToMove counted the handle under the name it was opened by. After a move from C:\a to
    // C:\b, lowering C:\b would leave C:\a at 1 and put C:\b at -1.
    access_->Unheld(opened_as_);
  }
  uint32_t ReadAttributes(uint32_t* attributes) override {
    *attributes = access_->files().AttributesOf(path_);
    return 0;
  }
  uint32_t MoveTo(const std::string& path) override {
    access_->calls.push_back("move " + path_ + " to " + path);
    // Move failures are looked up by the destination, not by the folder being moved.
    if (uint32_t code = Injected(access_->fail_move, path)) return code;
    if (uint32_t code = access_->files().MoveTree(path_, path)) return code;
    // Set only after MoveTree succeeds, so a failed move leaves the handle on the old path. It
    // also comes before after_move, so a hook that uses this handle finds it at the new place.
    path_ = path;
    if (access_->after_move) access_->after_move(path);
    return 0;
  }
  uint32_t List(std::vector<WideFindEntry>* entries) override {
    access_->calls.push_back("list " + path_);
    if (uint32_t code = Injected(access_->fail_list, path_)) return code;
    FakeFileSystem& files = access_->files();
    entries->clear();
    FindEntry entry;
    uint32_t error = 0;
    std::unique_ptr<FindHandle> listing = files.FindFirstByPath(path_ + "\\*", &entry, &error);
    // FindFirstByPath has already filled entry with the first result, so Next runs only after that
    // one is stored.
    for (bool more = listing != nullptr; more; more = listing->Next(&entry)) {
      entries->push_back(WideFindEntry{files.ToWide(entry.name), entry.attributes, entry.size});
    }
    return 0;
  }
  uint32_t ReadSecurity(SecurityFacts* facts) override { return access_->Read(path_, facts); }
  std::unique_ptr<HeldObject> Open(const WideText& name, OpenFor purpose, uint32_t* attributes,
                                   uint32_t* error) override {
    FakeFileSystem& files = access_->files();
    const std::string path = path_ + "\\" + files.ToAnsi(name);
    access_->calls.push_back("read " + path);
    // The assignment inside the condition also resets *error to 0 when no failure is planted; the
    // attribute query below does the same.
    if ((*error = Injected(access_->fail_read_entry, path))) return nullptr;
    if (purpose != OpenFor::kReadingAlone) {
      *error = kErrorAccessDenied;
      return nullptr;
    }
    if ((*error = files.GetAttributesByPath(path, attributes))) return nullptr;
    // Folders and links are opened with empty bytes; only ordinary files have their content read.
    const bool plain = !(*attributes & (kAttributeDirectory | kAttributeReparsePoint));
    return std::make_unique<FakeReadEntry>(*attributes, files.LinksOf(path),
                                           plain ? files.Content(path) : std::string());
  }

 private:
  FakeAccessControl* access_;
  std::string path_;
  // Must stay declared after path_, from which it is initialised; being const, it cannot follow a
  // move.
  const std::string opened_as_ = path_;
};

// Leaves a pair of log lines around its lifetime, so a test can check which calls ran while the
// privileges were on.
class FakeEnabledPrivileges : public EnabledPrivileges {
 public:
  explicit FakeEnabledPrivileges(std::vector<std::string>* calls) : calls_(calls) {
    calls_->push_back("privileges on");
  }
  ~FakeEnabledPrivileges() override { calls_->push_back("privileges restored"); }

 private:
  std::vector<std::string>* calls_;
};

}  // namespace

FakeAccessControl::FakeAccessControl(FakeFileSystem& files) : files_(files) {
  files_.read_security = [this](const std::string& path, SecurityFacts* out) {
    return Read(path, out);
  };
  files_.has_writers = [this](const std::string& path) {
    auto it = writers.find(LowerAsciiText(path));
    return it != writers.end() && it->second > 0;
  };
  files_.hold_for_access = [this](const std::string& path, FileSystem::HoldFor purpose,
                                  uint32_t* error) {
    // Only kMove gives a movable folder; the other purposes go to HoldToJudge, which tells them
    // apart itself.
    return purpose == FileSystem::HoldFor::kMove ? HoldToMove(path, error)
                                                 : HoldToJudge(path, purpose, error);
  };
  files_.create_folder = [this](const std::string& path, const std::string& sddl) {
    return CreateFolder(path, sddl);
  };
  files_.create_inheriting_file = [this](const std::string& path, const std::string& bytes) {
    return CreateInheritingFile(path, bytes);
  };
}

// The hooks capture this, and the file system is only referenced and may live longer, so they are
// cleared to keep it from calling into a destroyed object.
FakeAccessControl::~FakeAccessControl() {
  files_.read_security = nullptr;
  files_.has_writers = nullptr;
  files_.hold_for_access = nullptr;
  files_.create_folder = nullptr;
  files_.create_inheriting_file = nullptr;
}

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

// Adds one entry for everyone to the protected list, without inheritance flags, so it differs from
// ProtectedFacts in that entry alone.
SecurityFacts FakeAccessControl::OpenFacts(uint32_t everyone_rights) {
  SecurityFacts facts = ProtectedFacts();
  facts.dacl.push_back({kAceAllowed, 0, everyone_rights, kSidEveryone});
  return facts;
}

std::unique_ptr<HeldObject> FakeAccessControl::HoldToJudge(const std::string& path,
                                                           FileSystem::HoldFor purpose,
                                                           uint32_t* error) {
  const bool alone = purpose == FileSystem::HoldFor::kJudgeWithoutWriters;
  const bool following = purpose == FileSystem::HoldFor::kJudgeWhereItLeads;
  calls.push_back((alone ? "open alone " : "open ") + path + (following ? " following" : ""));
  if ((*error = Injected(fail_open, path))) return nullptr;
  // fail_judge spares opens that follow a link, so a test can fail the plain open of a path and
  // still let the following one through; fail_open stops both.
  if (!following && (*error = Injected(fail_judge, path))) {
    return nullptr;
  }
  // The count check comes first because operator[] would add an entry for a path that has no
  // writers.
  if (alone && writers.count(LowerAsciiText(path)) && writers[LowerAsciiText(path)] > 0) {
    *error = kErrorSharingViolation;
    return nullptr;
  }
  uint32_t attributes = 0;
  if ((*error = files_.GetAttributesByPath(path, &attributes))) return nullptr;
  // Raised only once every refusal is past, so a failed open needs no closing; the destructor of
  // the returned object lowers it through Closed.
  ++open_now[LowerAsciiText(path)];
  *error = 0;
  return std::make_unique<FakeGuardedObject>(this, &files_, path);
}

uint32_t FakeAccessControl::Read(const std::string& path, SecurityFacts* out) {
  calls.push_back("judge " + path);
  if (uint32_t code = Injected(fail_read, path)) return code;
  auto it = facts.find(LowerAsciiText(path));
  *out = it == facts.end() ? ProtectedFacts() : it->second;
  // Taken from the file system even when the test supplied facts, so an is_link set there is
  // overwritten.
  out->is_link = (files_.AttributesOf(path) & kAttributeReparsePoint) != 0;
  return 0;
}

void FakeAccessControl::Closed(const std::string& path) {
  calls.push_back("close " + path);
  Unheld(path);
}

void FakeAccessControl::Unheld(const std::string& path) {
  // The entry is erased at zero, so open_now is empty once each handle has been let go.
  if (--open_now[LowerAsciiText(path)] == 0) open_now.erase(LowerAsciiText(path));
}

uint32_t FakeAccessControl::VolumeFlags(const std::string& root, uint32_t* flags) {
  char letter = UpperAscii(root[0]);
  auto failed = fail_volume.find(letter);
  if (failed != fail_volume.end()) return failed->second;
  auto it = volume_flags.find(letter);
  *flags = it == volume_flags.end() ? kVolumePersistentAcls : it->second;
  return 0;
}

std::unique_ptr<EnabledPrivileges> FakeAccessControl::EnableOwnershipPrivileges() {
  return std::make_unique<FakeEnabledPrivileges>(&calls);
}

uint32_t FakeAccessControl::CreateFolder(const std::string& path, const std::string& sddl) {
  // The sddl is recorded only here; the new folder gets ProtectedFacts whatever it says, so tests
  // check the text in the log.
  calls.push_back("create " + path + " " + sddl);
  if (uint32_t code = Injected(fail_create, path)) return code;
  uint32_t attributes = 0;
  if (files_.GetAttributesByPath(path, &attributes) == 0) return kErrorAlreadyExists;
  size_t cut = path.find_last_of('\\');
  // The parent of C:\a\b is C:\a, which must exist already; a path without a backslash skips this
  // check.
  if (cut != std::string::npos &&
      files_.GetAttributesByPath(path.substr(0, cut), &attributes) != 0) {
    return kErrorPathNotFound;
  }
  files_.AddFolder(path);
  facts[LowerAsciiText(path)] = ProtectedFacts();
  return 0;
}

// Unlike HoldToJudge, this does not look at writers, so a path with open writers can still be held
// for moving.
std::unique_ptr<HeldObject> FakeAccessControl::HoldToMove(const std::string& path,
                                                          uint32_t* error) {
  calls.push_back("open to move " + path);
  if ((*error = Injected(fail_move_open, path))) return nullptr;
  uint32_t attributes = 0;
  if ((*error = files_.GetAttributesByPath(path, &attributes))) return nullptr;
  ++open_now[LowerAsciiText(path)];
  return std::make_unique<FakeMovableFolder>(this, path);
}

uint32_t FakeAccessControl::CreateInheritingFile(const std::string& path,
                                                 const std::string& bytes) {
  calls.push_back("carry " + path);
  if (uint32_t code = Injected(fail_carry, path)) return code;
  uint32_t attributes = 0;
  // A folder of that name counts as well as a file, and what is already there stays untouched.
  if (files_.GetAttributesByPath(path, &attributes) == 0) return kErrorFileExists;
  files_.AddFile(path, 0, 0, bytes);
  return 0;
}
