// Win32FileSystem and FakeFileSystem run the same cases: the fake stands in for the real one in
// every unit test, so each rule the logic relies on must hold for both.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "fake_access_control.h"
#include "fake_file_system.h"
#include "path_text.h"
#include "protection.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

// One file system under test, with a scratch folder (never a drive root) to lay out cases in.
class World {
 public:
  // The fixture owns its world through a World pointer, so the destructor must be virtual for the
  // scratch folder of the real world to be cleaned up.
  virtual ~World() = default;
  // The reference is into the world itself. It dies with the world, so it must not be kept across
  // a second SetUp.
  virtual FileSystem& files() = 0;
  virtual const std::string& root() const = 0;
  // Parents must be added before what they hold: the real world makes one level at a time and
  // fails when the parent is missing.
  virtual void AddFolder(const std::string& relative) = 0;
  // The default for attributes stands only here. Default arguments follow the static type, so it
  // applies to calls through World and not to calls on a derived class.
  virtual void AddFile(const std::string& relative, const std::string& content,
                       uint32_t attributes = 0) = 0;
  // In the real world this and Content look at the disk with free helpers and not through files(),
  // so a result of the file system under test is not confirmed by that same file system.
  virtual bool Exists(const std::string& relative) = 0;
  virtual std::string Content(const std::string& relative) = 0;
  // The root of a drive that has free space to report, and a drive letter with no drive.
  virtual std::string PresentDriveRoot() = 0;
  // The real world gives an empty string when no letter from D to Z is free, so a caller has to
  // check for that.
  virtual std::string MissingDriveRoot() = 0;
  // Whether a read-only file refuses to be written here. Wine keeps the flag as the Unix write
  // permission, which does not hold back a root user; deletion is refused all the same.
  virtual bool ReadOnlyRefusesWriting() = 0;

  // Joins with one backslash and tidies nothing: dots and letter case reach the file system as the
  // test wrote them.
  std::string Path(const std::string& relative) const { return root() + "\\" + relative; }
};

class RealWorld : public World {
 public:
  FileSystem& files() override { return files_; }
  const std::string& root() const override { return scratch_.path(); }
  void AddFolder(const std::string& relative) override {
    // ASSERT_TRUE leaves only this function, which is why it returns void. The calling test goes
    // on with the failure recorded.
    ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
  }
  void AddFile(const std::string& relative, const std::string& content,
               uint32_t attributes) override {
    // The bytes go in before the attributes are set, since a file already read-only could refuse
    // them.
    ASSERT_TRUE(WriteBytes(Path(relative), content)) << relative;
    if (attributes) {
      ASSERT_TRUE(SetFileAttributesA(Path(relative).c_str(), attributes));
    }
  }
  bool Exists(const std::string& relative) override { return PathExists(Path(relative)); }
  std::string Content(const std::string& relative) override {
    std::string bytes;
    ReadBytes(Path(relative), &bytes);
    return bytes;
  }
  // Takes the drive letter, colon and backslash, so "C:\\x\\y" gives "C:\\". This needs a scratch
  // path that begins with a drive letter.
  std::string PresentDriveRoot() override { return root().substr(0, 3); }
  // Finds out by trying: makes a read-only file, asks to open it for writing and takes a refusal
  // as the answer. The probe is removed again, so the cases do not see it in their listings.
  bool ReadOnlyRefusesWriting() override {
    const std::string probe = Path("read-only probe");
    WriteBytes(probe, "x");
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool refused = file == INVALID_HANDLE_VALUE;
    // The probe was opened with no sharing, so the deletion below would fail while this handle is
    // open.
    if (!refused) CloseHandle(file);
    // A read-only file cannot be deleted, so the flag has to go first.
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return refused;
  }
  std::string MissingDriveRoot() override {
    DWORD mask = GetLogicalDrives();
    // Bit n of the mask stands for the letter 'A' + n. The search runs from Z (25) down to D (3),
    // so with only C and Z in use it gives "Y:\\", and it never offers A, B or C.
    for (int letter = 25; letter >= 3; --letter) {
      if (!(mask & (1u << letter))) return std::string(1, static_cast<char>('A' + letter)) + ":\\";
    }
    return "";
  }

 private:
  ScratchFolder scratch_;
  Win32FileSystem files_;
};

class FakeWorld : public World {
 public:
  FakeWorld() {
    files_.AddFolder(root_);
    // Only C is given free space. The drive named as missing, Q, has no entry, which lets the
    // free-space test tell the two apart.
    files_.free_bytes['C'] = 5000000;
  }
  FileSystem& files() override { return files_; }
  const std::string& root() const override { return root_; }
  void AddFolder(const std::string& relative) override { files_.AddFolder(Path(relative)); }
  void AddFile(const std::string& relative, const std::string& content,
               uint32_t attributes) override {
    files_.AddFile(Path(relative), 0, attributes, content);
  }
  bool Exists(const std::string& relative) override { return files_.Exists(Path(relative)); }
  std::string Content(const std::string& relative) override {
    return files_.Content(Path(relative));
  }
  std::string PresentDriveRoot() override { return "C:\\"; }
  std::string MissingDriveRoot() override { return "Q:\\"; }
  bool ReadOnlyRefusesWriting() override { return true; }

  FakeFileSystem& fake() { return files_; }

 private:
  std::string root_ = "C:\\scratch";
  // Must stay declared before access_, which is built from it: members are made in the order of
  // declaration and destroyed in reverse.
  FakeFileSystem files_;
  // Answers the file system's holds to judge, as in the unit tests.
  FakeAccessControl access_{files_};
};

// Any kind other than "real" gives the fake, so a misspelt parameter would quietly run the fake
// twice.
std::unique_ptr<World> MakeWorld(const std::string& kind) {
  if (kind == "real") return std::make_unique<RealWorld>();
  return std::make_unique<FakeWorld>();
}

// The outcome of one search. A null handle means that it failed, with the code in error and no
// entries. Otherwise the search handle lives as long as the Listing does.
struct Listing {
  std::unique_ptr<FindHandle> handle;
  uint32_t error = 0;
  std::vector<FindEntry> entries;
};

// Runs a search to its end. The first entry comes from the opening call and the others from Next,
// which reuses the same variable, so each is copied into the list before the next is fetched.
Listing List(FileSystem& files, const std::string& pattern) {
  Listing listing;
  FindEntry entry;
  listing.handle = files.FindFirstByPath(pattern, &entry, &listing.error);
  if (!listing.handle) return listing;
  do {
    listing.entries.push_back(entry);
  } while (listing.handle->Next(&entry));
  return listing;
}

// A set, because the order of a listing is up to the file system. The comparison minds letter
// case, so the tests see the names as they were stored and not as the pattern spelled them.
std::set<std::string> Names(const Listing& listing) {
  std::set<std::string> names;
  for (const FindEntry& entry : listing.entries) names.insert(entry.name);
  return names;
}

// Gives a pointer into the listing's own vector, or null when the name is not there. It is valid
// only until that listing is changed or destroyed.
const FindEntry* Entry(const Listing& listing, const std::string& name) {
  for (const FindEntry& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Runs every case once for each kind of world. Tests that change the tree in a loop call SetUp
// again to start afresh, which replaces the world and ends every reference into the old one.
class FileSystemContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The new world is built before the old one is destroyed, so on a repeated call two scratch
    // folders exist for a moment.
    world_ = MakeWorld(GetParam());
    world_->AddFolder("sub");
    // These 10 bytes are what the size, copy and read tests expect, so a change here has to be
    // carried over to them.
    world_->AddFile("sub\\One.txt", "first file");
    world_->AddFile("sub\\two.TXT", "2");
    world_->AddFolder("sub\\inner");
    world_->AddFile("sub\\inner\\deep.bin", "deep");
    world_->AddFolder("empty");
  }

  World& world() { return *world_; }
  FileSystem& files() { return world_->files(); }

 private:
  std::unique_ptr<World> world_;
};

TEST_P(FileSystemContract, ListingsShowTheDotEntriesAndMatchNamesWithoutCase) {
  // Two failures are kept apart: a folder that is there but has no match gives kErrorFileNotFound,
  // a missing folder gives kErrorPathNotFound. An empty folder is no failure for "*", as its dot
  // entries match.
  struct Case {
    std::string pattern;
    uint32_t error;
    std::set<std::string> names;
  } cases[] = {
      {"sub\\*", 0, {".", "..", "One.txt", "two.TXT", "inner"}},
      {"SUB\\*", 0, {".", "..", "One.txt", "two.TXT", "inner"}},
      {"sub\\*.txt", 0, {"One.txt", "two.TXT"}},
      {"Sub\\ONE.TXT", 0, {"One.txt"}},
      {"empty\\*", 0, {".", ".."}},
      {"sub\\*.del", kErrorFileNotFound, {}},
      {"missing\\*", kErrorPathNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.pattern);
    Listing listing = List(files(), world().Path(c.pattern));
    EXPECT_EQ(listing.error, c.error);
    EXPECT_EQ(listing.handle != nullptr, c.error == 0);
    EXPECT_EQ(Names(listing), c.names);
  }
}

TEST_P(FileSystemContract, ListingEntriesCarryKindAndSize) {
  Listing listing = List(files(), world().Path("sub\\*"));
  const FindEntry* file = Entry(listing, "One.txt");
  const FindEntry* folder = Entry(listing, "inner");
  const FindEntry* dot = Entry(listing, ".");
  // All three are read through below, so a missing one has to end the test here.
  ASSERT_TRUE(file && folder && dot);
  EXPECT_EQ(file->attributes & kAttributeDirectory, 0u);
  EXPECT_EQ(file->size, 10u);
  EXPECT_NE(folder->attributes & kAttributeDirectory, 0u);
  EXPECT_EQ(folder->attributes & kAttributeReparsePoint, 0u);
  EXPECT_NE(dot->attributes & kAttributeDirectory, 0u);

  ASSERT_EQ(files().SetAttributesByPath(world().Path("sub\\One.txt"), kAttributeReadOnly), 0u);
  // The assignment replaces the entries, so file, folder and dot point at nothing from here on.
  listing = List(files(), world().Path("sub\\One.txt"));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_NE(listing.entries[0].attributes & kAttributeReadOnly, 0u);
}

TEST_P(FileSystemContract, DeletionFollowsTheSystemRules) {
  // The act may prepare the tree first, and the code it returns is that of its last call, the one
  // under test. Both the code and the tree are checked, so a refusal that still removed something
  // would fail.
  struct Case {
    std::string name;
    std::function<uint32_t(World&)> act;
    uint32_t error;
    std::string gone;  // what the step removes; empty when nothing may go
    std::string kept;  // what must still be there afterwards
  } cases[] = {
      {"a file, named in other letter case",
       [](World& w) { return w.files().DeleteFileByPath(w.Path("SUB\\one.TXT")); }, 0,
       "sub\\One.txt", "sub\\two.TXT"},
      {"a read-only file",
       [](World& w) {
         w.files().SetAttributesByPath(w.Path("sub\\One.txt"), kAttributeReadOnly);
         return w.files().DeleteFileByPath(w.Path("sub\\One.txt"));
       },
       kErrorAccessDenied, "", "sub\\One.txt"},
      {"a read-only file made normal first",
       [](World& w) {
         w.files().SetAttributesByPath(w.Path("sub\\One.txt"), kAttributeReadOnly);
         // Checked on the spot, because only the deletion's code is returned and a failure here
         // would otherwise look like a failed deletion.
         EXPECT_EQ(w.files().SetAttributesByPath(w.Path("sub\\One.txt"), kAttributeNormal), 0u);
         return w.files().DeleteFileByPath(w.Path("sub\\One.txt"));
       },
       0, "sub\\One.txt", ""},
      {"a missing file",
       [](World& w) { return w.files().DeleteFileByPath(w.Path("sub\\gone.txt")); },
       kErrorFileNotFound, "", "sub\\One.txt"},
      {"a folder as a file", [](World& w) { return w.files().DeleteFileByPath(w.Path("empty")); },
       kErrorAccessDenied, "", "empty"},
      {"a folder that is not empty",
       [](World& w) { return w.files().RemoveFolderByPath(w.Path("sub\\inner")); },
       kErrorDirNotEmpty, "", "sub\\inner\\deep.bin"},
      {"an empty folder, named in other letter case",
       [](World& w) { return w.files().RemoveFolderByPath(w.Path("EMPTY")); }, 0, "empty", "sub"},
      {"a missing folder",
       [](World& w) { return w.files().RemoveFolderByPath(w.Path("sub\\none")); },
       kErrorFileNotFound, "", "sub"},
      {"a folder emptied first",
       [](World& w) {
         // The folder must be empty before it can go. The case above shows the refusal when this
         // step is left out.
         EXPECT_EQ(w.files().DeleteFileByPath(w.Path("sub\\inner\\deep.bin")), 0u);
         return w.files().RemoveFolderByPath(w.Path("sub\\inner"));
       },
       0, "sub\\inner", "sub\\One.txt"},
      {"setting attributes of a missing file",
       [](World& w) {
         return w.files().SetAttributesByPath(w.Path("sub\\gone.txt"), kAttributeNormal);
       },
       kErrorFileNotFound, "", "sub"},
      {"a file in a missing folder",
       [](World& w) { return w.files().DeleteFileByPath(w.Path("missing\\a.txt")); },
       kErrorPathNotFound, "", "sub"},
      {"a folder in a missing folder",
       [](World& w) { return w.files().RemoveFolderByPath(w.Path("missing\\inner")); },
       kErrorPathNotFound, "", "sub"},
      {"setting attributes in a missing folder",
       [](World& w) {
         return w.files().SetAttributesByPath(w.Path("missing\\a"), kAttributeNormal);
       },
       kErrorPathNotFound, "", "sub"},
      {"a file as a folder",
       [](World& w) { return w.files().RemoveFolderByPath(w.Path("sub\\One.txt")); }, 267, "",
       "sub\\One.txt"},  // ERROR_DIRECTORY
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.name);
    SetUp();  // a fresh tree for every case
    EXPECT_EQ(c.act(world()), c.error);
    // An empty name has to be skipped: Path("") is the scratch folder with a trailing backslash,
    // and that exists. The same goes for kept below.
    if (!c.gone.empty()) {
      EXPECT_FALSE(world().Exists(c.gone));
    }
    if (!c.kept.empty()) {
      EXPECT_TRUE(world().Exists(c.kept));
    }
  }
}

TEST_P(FileSystemContract, AttributesOfWhatIsThereAndCodesForWhatIsNot) {
  struct Case {
    std::string path;
    uint32_t error;
    uint32_t directory;  // the directory bit expected when there is no error
  } cases[] = {
      {world().Path("sub"), 0, kAttributeDirectory},
      {world().Path("SUB\\one.txt"), 0, 0},
      {world().PresentDriveRoot(), 0, kAttributeDirectory},
      {world().Path("sub\\gone.txt"), kErrorFileNotFound, 0},
      {world().Path("missing\\gone.txt"), kErrorPathNotFound, 0},
  };
  // These calls only read, so all cases share one tree and no new SetUp is needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.path);
    uint32_t attributes = 0;
    EXPECT_EQ(files().GetAttributesByPath(c.path, &attributes), c.error);
    if (c.error == 0) {
      // Only the directory bit is compared. The real system may set others, such as the archive
      // bit on a new file.
      EXPECT_EQ(attributes & kAttributeDirectory, c.directory);
    }
  }
  // A drive that is not there is no place where anything could be gone from.
  uint32_t attributes = 0;
  EXPECT_NE(files().GetAttributesByPath(world().MissingDriveRoot(), &attributes), 0u);
}

// The installer holds its package folder to judge it, and then makes it the current folder.
TEST_P(FileSystemContract, AFolderHeldToJudgeItCanBeMadeTheCurrentFolder) {
  // In the real world the current folder belongs to the whole process, so it is kept here and put
  // back at the end for the tests that follow.
  const std::string before = files().CurrentFolder();
  uint32_t error = 99;
  std::unique_ptr<HeldObject> held =
      files().HoldByPath(world().Path("sub"), FileSystem::HoldFor::kJudge, nullptr, &error);
  ASSERT_TRUE(held) << error;
  // The hold is still alive here, so its sharing must be loose enough for the system to open the
  // folder a second time.
  EXPECT_EQ(files().SetCurrentFolderByPath(world().Path("sub")), 0u);
  EXPECT_TRUE(EqualsIgnoringAsciiCase(files().CurrentFolder(), world().Path("sub")))
      << files().CurrentFolder();
  world().AddFile("file.txt", "x");
  EXPECT_EQ(files().SetCurrentFolderByPath(world().Path("file.txt")), kErrorDirectory);
  const uint32_t missing = files().SetCurrentFolderByPath(world().Path("missing"));
  EXPECT_TRUE(missing == kErrorFileNotFound || missing == kErrorPathNotFound) << missing;
  // Neither of the two refused calls may have moved the current folder.
  EXPECT_TRUE(EqualsIgnoringAsciiCase(files().CurrentFolder(), world().Path("sub")));
  // The scratch folder goes at the end, which the current folder would keep. The fake's folder
  // before is no folder of its world.
  files().SetCurrentFolderByPath(before);
}

TEST_P(FileSystemContract, HeldFolderCannotBeRemovedButItsEntriesCan) {
  uint32_t attributes = 0, error = 99;
  std::unique_ptr<HeldObject> held =
      files().HoldByPath(world().Path("sub"), FileSystem::HoldFor::kAsItself, &attributes, &error);
  ASSERT_TRUE(held);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(attributes & (kAttributeDirectory | kAttributeReparsePoint), kAttributeDirectory);
  EXPECT_EQ(files().DeleteFileByPath(world().Path("sub\\One.txt")), 0u);
  EXPECT_EQ(files().DeleteFileByPath(world().Path("sub\\inner\\deep.bin")), 0u);
  EXPECT_EQ(files().RemoveFolderByPath(world().Path("sub\\inner")), 0u);
  EXPECT_EQ(files().DeleteFileByPath(world().Path("sub\\two.TXT")), 0u);
  // By now the folder is empty, so the refusal can only come from the hold. With an entry left,
  // kErrorDirNotEmpty could hide it.
  EXPECT_EQ(files().RemoveFolderByPath(world().Path("sub")), kErrorSharingViolation);
  EXPECT_TRUE(world().Exists("sub"));
  held.reset();
  EXPECT_EQ(files().RemoveFolderByPath(world().Path("sub")), 0u);

  // A file is held too, and shows that it is no folder; what is missing cannot be held.
  held = files().HoldByPath(world().Path("empty\\..\\sub"), FileSystem::HoldFor::kAsItself,
                            &attributes, &error);
  // The path leads back to "sub", which was removed just above. The two file systems may name the
  // failure differently for a path with dots, so either code will do.
  EXPECT_FALSE(held);
  EXPECT_TRUE(error == kErrorFileNotFound || error == kErrorPathNotFound) << error;
  world().AddFile("file.txt", "x");
  held = files().HoldByPath(world().Path("file.txt"), FileSystem::HoldFor::kAsItself, &attributes,
                            &error);
  ASSERT_TRUE(held);
  EXPECT_EQ(attributes & kAttributeDirectory, 0u);
  held = files().HoldByPath(world().Path("missing\\deeper"), FileSystem::HoldFor::kAsItself,
                            &attributes, &error);
  EXPECT_FALSE(held);
  EXPECT_EQ(error, kErrorPathNotFound);
}

// Whatever a path is held for, what it names stays in place while the hold lives, its entries
// can still go, and the attributes read through the hold are those of what was opened.
TEST_P(FileSystemContract, EveryHoldByPathKeepsWhatItHoldsInPlace) {
  const struct {
    const char* name;
    FileSystem::HoldFor purpose;
  } cases[] = {
      {"as itself", FileSystem::HoldFor::kAsItself},
      {"to judge", FileSystem::HoldFor::kJudge},
      {"to judge where it leads", FileSystem::HoldFor::kJudgeWhereItLeads},
      {"to judge without writers", FileSystem::HoldFor::kJudgeWithoutWriters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round makes this folder and removes it again, so the rounds can share one world. A
    // folder left behind would make the next round fail here in the real world.
    world().AddFolder("held");
    world().AddFile("held\\entry.txt", "x");
    uint32_t attributes = 0, error = 99;
    std::unique_ptr<HeldObject> held =
        files().HoldByPath(world().Path("held"), c.purpose, &attributes, &error);
    ASSERT_TRUE(held) << error;
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(attributes & (kAttributeDirectory | kAttributeReparsePoint), kAttributeDirectory);
    // The entry goes while the folder is held, which also leaves the folder empty, so that the
    // refusal below is due to the hold alone.
    EXPECT_EQ(files().DeleteFileByPath(world().Path("held\\entry.txt")), 0u);
    EXPECT_EQ(files().RemoveFolderByPath(world().Path("held")), kErrorSharingViolation);
    held.reset();
    EXPECT_EQ(files().RemoveFolderByPath(world().Path("held")), 0u);
    // Also shows that a caller who does not want the attributes may pass null. The parent is still
    // there, so the code is kErrorFileNotFound and not kErrorPathNotFound.
    held = files().HoldByPath(world().Path("held"), c.purpose, nullptr, &error);
    EXPECT_FALSE(held);
    EXPECT_EQ(error, kErrorFileNotFound);
  }
}

TEST_P(FileSystemContract, CopyOverReplacesTheTargetAndNeedsItsFolder) {
  struct Case {
    std::string from, to;
    // Set on the target before the copy; 0 leaves it as SetUp made it. Only the last case uses it,
    // to see a read-only target refuse the copy.
    uint32_t target_attributes;  // of an existing target "sub\\two.TXT"
    uint32_t error;
    std::string content;  // of the target afterwards, when the copy succeeds
  } cases[] = {
      {"sub\\One.txt", "sub\\two.TXT", 0, 0, "first file"},
      {"sub\\One.txt", "sub\\TWO.txt", 0, 0, "first file"},
      {"sub\\One.txt", "empty\\new.txt", 0, 0, "first file"},
      {"sub\\One.txt", "missing\\new.txt", 0, kErrorPathNotFound, ""},
      {"sub\\gone.txt", "empty\\new.txt", 0, kErrorFileNotFound, ""},
      {"missing\\gone.txt", "empty\\new.txt", 0, kErrorPathNotFound, ""},
      {"sub\\One.txt", "sub\\two.TXT", kAttributeReadOnly, kErrorAccessDenied, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.from + " -> " + c.to);
    SetUp();
    // Where a read-only file can be written, the copy would succeed and the expected code would be
    // wrong, so the case is skipped with a note in the output.
    if (c.target_attributes && !world().ReadOnlyRefusesWriting()) {
      std::cout << "[   NOTE   ] " << GetParam()
                << ": read-only files can be written here, copy over one not checked\n";
      continue;
    }
    if (c.target_attributes) {
      ASSERT_EQ(files().SetAttributesByPath(world().Path("sub\\two.TXT"), c.target_attributes), 0u);
    }
    EXPECT_EQ(files().CopyOverByPath(world().Path(c.from), world().Path(c.to)), c.error);
    if (c.error == 0) {
      EXPECT_EQ(world().Content(c.to), c.content);
      // The source must come through unchanged, so that a move in place of a copy would be
      // noticed.
      EXPECT_EQ(world().Content(c.from), c.content);
    } else if (c.target_attributes) {
      // A refused copy must leave the old byte in place, neither emptied nor partly overwritten.
      EXPECT_EQ(world().Content("sub\\two.TXT"), "2");
    }
  }
}

TEST_P(FileSystemContract, ReadStartGivesTheFirstBytesOfAFile) {
  struct Case {
    std::string path;
    // The most bytes to give: 5 cuts "first file" to "first", 100 gives all 10, and 0 succeeds
    // with nothing.
    size_t room;
    uint32_t error;
    std::string bytes;
  } cases[] = {
      {"sub\\One.txt", 100, 0, "first file"},
      {"SUB\\one.TXT", 5, 0, "first"},
      {"sub\\One.txt", 0, 0, ""},
      {"sub\\gone.txt", 100, kErrorFileNotFound, ""},
      {"missing\\gone.txt", 100, kErrorPathNotFound, ""},
      {"sub\\inner", 100, kErrorAccessDenied, ""},  // a folder is no file to read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.path + " in " + std::to_string(c.room));
    // A marker that no file holds. It shows that a failed read leaves the output alone, and that a
    // read with room 0 really empties it.
    std::string bytes = "unchanged";
    EXPECT_EQ(files().ReadStartByPath(world().Path(c.path), c.room, &bytes), c.error);
    EXPECT_EQ(bytes, c.error ? "unchanged" : c.bytes);
  }
}

// The script is only ever made new: whatever has its name already keeps its bytes, so that the
// owner and access list of a file someone else made never carry over to what runs.
TEST_P(FileSystemContract, WriteAndHoldWritesExactlyTheBytesIntoANewFileOnly) {
  // Holds what a text-mode or C-string write would spoil: a bare line feed, a Ctrl-Z, a zero byte
  // and a byte above 127.
  const char kBytes[] = "@echo off\r\nline\nno end\x1a\0\xff";
  // The length is given because the text has a zero byte inside, where a plain conversion would
  // stop. The 1 taken off is the literal's own terminator.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  // Marks the case where only failure is required and the code is left open. It is never compared
  // with a returned code.
  constexpr uint32_t kAnyError = ~0u;
  struct Case {
    std::string path;
    bool read_only;  // the file is there, read-only
    uint32_t error;
  } cases[] = {
      {"empty\\new.bat", false, 0},
      {"sub\\One.txt", false, kErrorFileExists},
      {"sub\\One.txt", true, kErrorFileExists},
      {"missing\\new.bat", false, kErrorPathNotFound},
      {"sub", false, kAnyError},  // a folder of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.path + (c.read_only ? " (read-only)" : ""));
    SetUp();
    if (c.read_only) {
      ASSERT_EQ(files().SetAttributesByPath(world().Path(c.path), kAttributeReadOnly), 0u);
    }
    uint32_t error = 0;
    std::unique_ptr<HeldObject> held =
        files().WriteAndHoldByPath(world().Path(c.path), bytes, kProtectedFileSddl, &error);
    if (c.error == kAnyError) {
      EXPECT_NE(error, 0u);
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(held != nullptr, c.error == 0);
    if (c.error == 0) {
      // Read while the hold is alive, so the bytes must be complete at once and the hold must let
      // others read.
      EXPECT_EQ(world().Content(c.path), bytes);
    }
    held.reset();
    if (c.error == 0) {
      // Letting go must neither delete the file nor change it.
      EXPECT_EQ(world().Content(c.path), bytes);
    } else if (c.path == "sub\\One.txt") {
      EXPECT_EQ(world().Content(c.path), "first file");
    }
  }
}

TEST_P(FileSystemContract, FreeBytesFailsForAMissingDrive) {
  uint64_t free_bytes = 0;
  EXPECT_EQ(files().FreeBytes(world().PresentDriveRoot(), &free_bytes), 0u);
  EXPECT_GT(free_bytes, 0u);
  std::string missing = world().MissingDriveRoot();
  // If every letter from D to Z is in use there is no missing drive to ask about, and the test
  // says so here.
  ASSERT_FALSE(missing.empty());
  EXPECT_NE(files().FreeBytes(missing, &free_bytes), 0u) << missing;
}

// The installer reports the code of a failed short-path step: a deleted folder is a missing
// file, and a "?" marker left by a value that could not be read is an invalid name.
TEST_P(FileSystemContract, ShortPathCodes) {
  // Unlike the attribute and deletion calls, a missing parent gives kErrorFileNotFound here too,
  // as "missing\\deeper" shows.
  struct Case {
    std::string path;
    size_t room;
    uint32_t error;
  } cases[] = {
      {world().Path("sub"), 261, 0},
      {world().Path("SUB\\One.txt"), 261, 0},
      {world().Path("missing"), 261, kErrorFileNotFound},
      {world().Path("missing\\deeper"), 261, kErrorFileNotFound},
      {"?Desktop", 261, 123},  // ERROR_INVALID_NAME
      {"?Start", 261, 123},
      {world().Path("sub"), 5, 122},  // ERROR_INSUFFICIENT_BUFFER
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + ": " + c.path + " in " + std::to_string(c.room));
    std::string short_path = "unchanged";
    EXPECT_EQ(files().ShortPath(c.path, c.room, &short_path), c.error);
    if (c.error == 0) {
      EXPECT_FALSE(short_path.empty());
      // Strictly less, because the room also has to take the terminating zero. In the fake,
      // "C:\\scratch\\sub" has 14 characters and cannot fit in a room of 5.
      EXPECT_LT(short_path.size(), c.room);
      // A short path may look nothing like the long one, so it is checked by use: a search for it
      // has to find something.
      EXPECT_TRUE(List(files(), short_path).handle) << short_path << " names the same place";
    } else {
      EXPECT_EQ(short_path, "unchanged");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, FileSystemContract, testing::Values("real", "fake"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // The parameter becomes the end of the test's name, where only letters,
                           // digits and underscores are allowed.
                           return info.param;
                         });

// While the held file lives, nobody can write to it, but it can be read, as the command
// interpreter reads the script, and deleted, as the script deletes itself at its end.
TEST(Win32FileSystemHold, HeldFileCanBeReadAndDeletedButNotWritten) {
  // Declared before the hold and so destroyed after it: a file still held could keep the folder
  // from being removed.
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string path = scratch / "fullremoval.bat";
  uint32_t error = 99;
  std::unique_ptr<HeldObject> held =
      files.WriteAndHoldByPath(path, "echo held\r\n", kProtectedFileSddl, &error);
  ASSERT_TRUE(held);
  ASSERT_EQ(error, 0u);

  std::string content;
  EXPECT_TRUE(ReadBytes(path, &content)) << GetLastError();
  EXPECT_EQ(content, "echo held\r\n");
  // Sharing is checked both ways. This reader does not share writing, so it gets in only if the
  // hold has no write access of its own left open.
  HANDLE reader =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading with reading shared only";
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  // This one shares everything, so a refusal can only come from what the hold itself denies.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::unique_ptr<HeldObject> second =
      files.WriteAndHoldByPath(path, "echo swapped\r\n", kProtectedFileSddl, &error);
  // Two rules apply, the name is taken and the file is held, so the test asks for some error and
  // not for a certain one.
  EXPECT_EQ(second, nullptr) << "a second writer must not replace the held file";
  EXPECT_NE(error, 0u);
  ASSERT_TRUE(ReadBytes(path, &content));
  EXPECT_EQ(content, "echo held\r\n");

  // Works only because the hold shares deletion. Windows may keep the name until the last handle
  // closes, so its absence is checked only after the hold is let go.
  EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
  held.reset();
  EXPECT_FALSE(PathExists(path));
}

// The fake counts the files held open, so the unit tests can see the hold end.
TEST(FakeFileSystemHold, CountsHeldFiles) {
  FakeFileSystem files;
  uint32_t error = 99;
  std::unique_ptr<HeldObject> held = files.WriteAndHoldByPath("C:\\script.bat", "x", "", &error);
  // The count follows the life of the hold object: up when the file is written and held, down
  // again when the object is destroyed.
  EXPECT_EQ(files.held_files, 1);
  held.reset();
  EXPECT_EQ(files.held_files, 0);
}

}  // namespace
