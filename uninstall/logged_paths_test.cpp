#include "logged_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_file_system.h"
#include "held_way.h"

namespace {

// A [Files] or [EmptyFolders] value, C:\App\x, whose folder the host renames away once the way
// to it is held, and replaces with a link to a canary that holds an x of its own.
struct SwapCase {
  const char* path;  // the value
  const char* call;  // swapped right before this call
  bool folder;       // an [EmptyFolders] value
};

void SwapBefore(FakeFileSystem& files, const char* call) {
  files.before_call = [&files, call](const std::string& made) {
    if (made != call || files.Exists("C:\\Moved")) return;
    files.Rename("C:\\App", "C:\\Moved");
    files.AddFolderLink("C:\\App", "C:\\Canary");
  };
}

TEST(LoggedPathsTest, SwapAfterTheHoldChangesNothingThatIsReached) {
  const SwapCase cases[] = {
      {"C:\\App\\x", "delete \\\\?\\C:\\App\\x", false},
      {"C:\\App\\x", "rmdir \\\\?\\C:\\App\\x", true},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.call);
    FakeFileSystem files;
    for (const char* prefix : {"C:\\App\\x", "C:\\Canary\\x"}) {
      if (c.folder) {
        files.AddFolder(prefix);
      } else {
        files.AddFile(prefix);
      }
    }
    SwapBefore(files, c.call);
    if (c.folder) {
      RemoveLoggedEmptyFolder(files, c.path);
    } else {
      EXPECT_EQ(DeleteLoggedFile(files, c.path), FileOutcome::kDeleted);
    }
    EXPECT_TRUE(files.Exists("C:\\Moved"));
    EXPECT_FALSE(files.Exists("C:\\Moved\\x"));
    EXPECT_TRUE(files.Exists("C:\\Canary\\x"));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

TEST(LoggedPathsTest, EmptyFoldersLookThroughTheHeldWay) {
  // Whether a name holds entries is asked of its own held handle; a link on the way, or the name
  // itself being one, counts as entries, so nothing behind a link keeps anything from staying.
  FakeFileSystem files;
  files.AddFolder("C:\\Empty");
  files.AddFile("C:\\Full\\f.txt");
  files.AddFile("C:\\file.txt");
  files.AddFolder("C:\\Victim\\Empty");
  files.AddFolderLink("C:\\L", "C:\\Victim");
  struct Case {
    const char* path;
    bool entries;
  };
  const Case cases[] = {
      {"C:\\Empty", true},  // "." and ".." are listed too
      {"C:\\Full", true},  {"C:\\Missing", false}, {"C:\\file.txt", false},
      {"C:\\L", true},     {"C:\\L\\Empty", true}, {"C:\\Missing\\Deeper", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    files.find_patterns.clear();
    EXPECT_EQ(IsListableFolderWithEntries(files, c.path), c.entries);
    for (const std::string& pattern : files.find_patterns) {
      EXPECT_EQ(pattern.rfind("\\\\?\\C:\\", 0), 0u) << pattern;
    }
  }
  EXPECT_TRUE(files.held_folders.empty());
}

}  // namespace

namespace {

TEST(LoggedPathsTest, FilesEntriesKeepTheirReadOnlyRuleOnEveryVolume) {
  for (uint32_t lacks : {0u, kErrorInvalidFunction, kErrorInvalidParameter, kErrorNotSupported}) {
    SCOPED_TRACE(lacks);
    FakeFileSystem files;
    if (lacks) files.posix_answer["C:"] = lacks;
    files.AddFile("C:\\App\\ro.txt", 1, kAttributeReadOnly);
    files.AddFile("C:\\App\\plain.txt");
    EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\ro.txt"), FileOutcome::kFailed);
    EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\plain.txt"), FileOutcome::kDeleted);
    EXPECT_TRUE(files.Exists("C:\\App\\ro.txt"));
    EXPECT_EQ(files.AttributesOf("C:\\App\\ro.txt"), kAttributeReadOnly);
    EXPECT_FALSE(files.Exists("C:\\App\\plain.txt"));
    // POSIX semantics, never the flag that deletes a read-only file as it is.
    for (const std::string& asked : files.dispositions_asked) {
      EXPECT_EQ(asked.rfind("posix-ignoring-read-only", 0), std::string::npos) << asked;
    }
  }
}

TEST(LoggedPathsTest, ReadOnlyEmptyFolderIsRemovedAfterAFilesEntryOnEveryVolume) {
  // A [Files] entry first asks for POSIX deletion without the read-only flag; a volume that lacks
  // the class lacks the flag too, so a read-only [EmptyFolders] value is then reset and removed.
  struct Case {
    const char* volume;
    uint32_t lacks_posix, lacks_ignore_read_only;
  };
  for (const Case& c :
       {Case{"the new class", 0, 0}, Case{"Wine's answer", kErrorInvalidFunction, 0},
        Case{"an unknown class", kErrorInvalidParameter, 0},
        Case{"a network volume", kErrorNotSupported, 0},
        Case{"POSIX without the read-only flag", 0, kErrorInvalidParameter}}) {
    SCOPED_TRACE(c.volume);
    FakeFileSystem files;
    if (c.lacks_posix) files.posix_answer["C:"] = c.lacks_posix;
    if (c.lacks_ignore_read_only) files.ignore_read_only_answer["C:"] = c.lacks_ignore_read_only;
    files.AddFile("C:\\App\\f.txt");
    files.AddFolder("C:\\App\\RO", kAttributeDirectory | kAttributeReadOnly);
    EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\f.txt"), FileOutcome::kDeleted);
    RemoveLoggedEmptyFolder(files, "C:\\App\\RO");
    EXPECT_FALSE(files.Exists("C:\\App\\RO"));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

TEST(LoggedPathsTest, ReadOnlyEmptyFolderIsResetThroughItselfNeverThroughItsName) {
  // The folder is opened for deletion sharing deletion, so the host can rename it away and put
  // another read-only folder in its place before its attribute is reset.
  for (uint32_t lacks_posix : {0u, kErrorInvalidFunction}) {
    SCOPED_TRACE(lacks_posix);
    FakeFileSystem files;
    if (lacks_posix) files.posix_answer["C:"] = lacks_posix;
    files.ignore_read_only_answer["C:"] = kErrorInvalidParameter;
    files.AddFolder("C:\\App\\RO", kAttributeDirectory | kAttributeReadOnly);
    files.before_call = [&files](const std::string& call) {
      if (call != "rmdir \\\\?\\C:\\App\\RO" || files.Exists("C:\\App\\Moved")) return;
      files.Rename("C:\\App\\RO", "C:\\App\\Moved");
      files.AddFolder("C:\\App\\RO", kAttributeDirectory | kAttributeReadOnly | kAttributeHidden);
      files.AddFile("C:\\App\\RO\\keep.txt");
    };
    RemoveLoggedEmptyFolder(files, "C:\\App\\RO");
    EXPECT_FALSE(files.Exists("C:\\App\\Moved"));
    EXPECT_EQ(files.AttributesOf("C:\\App\\RO"),
              kAttributeDirectory | kAttributeReadOnly | kAttributeHidden);
    EXPECT_TRUE(files.Exists("C:\\App\\RO\\keep.txt"));
  }
}

TEST(LoggedPathsTest, NameMarkedForDeletionIsAlreadyGone) {
  FakeFileSystem files;
  files.posix_answer["C:"] = kErrorInvalidFunction;
  files.AddFile("C:\\App\\x.dll");
  files.OpenElsewhere("C:\\App\\x.dll");  // a scanner keeps it open
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\x.dll"), FileOutcome::kDeleted);
  EXPECT_TRUE(files.IsPending("C:\\App\\x.dll"));
  // A rerun meanwhile meets the pending name: gone, never refused.
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\x.dll"), FileOutcome::kAlreadyGone);
  files.CloseElsewhere("C:\\App\\x.dll");
  EXPECT_FALSE(files.Exists("C:\\App\\x.dll"));
}

}  // namespace

namespace {

int HoldsOf(const FakeFileSystem& files, const std::string& path) {
  int holds = 0;
  for (const std::string& call : files.calls) holds += call == "hold " + path;
  return holds;
}

TEST(LoggedPathsTest, FilesShareTheWayTheyHaveInCommonWithTheFileBefore) {
  FakeFileSystem files;
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) files.AddFile("C:\\App\\Sub\\f" + std::to_string(i));
  files.AddFile("C:\\App\\Other\\x");
  files.AddFile("C:\\App\\Sub\\g");
  HeldWay kept;
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\Sub\\f" + std::to_string(i), &kept),
              FileOutcome::kDeleted);
  }
  EXPECT_EQ(HoldsOf(files, "\\\\?\\C:\\App"), 1);
  EXPECT_EQ(HoldsOf(files, "\\\\?\\C:\\App\\Sub"), 1);
  // Only the part in common is taken over; a folder left is opened anew when met again.
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\Other\\x", &kept), FileOutcome::kDeleted);
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\Sub\\g", &kept), FileOutcome::kDeleted);
  EXPECT_EQ(HoldsOf(files, "\\\\?\\C:\\App"), 1);
  EXPECT_EQ(HoldsOf(files, "\\\\?\\C:\\App\\Other"), 1);
  EXPECT_EQ(HoldsOf(files, "\\\\?\\C:\\App\\Sub"), 2);
  EXPECT_EQ(files.AllPaths(),
            (std::vector<std::string>{"C:", "C:\\App", "C:\\App\\Sub", "C:\\App\\Other"}));
  // The last way is held until it is let go, and then nothing is.
  EXPECT_EQ(files.held_folders.count(files.HoldKey("C:\\App\\Sub")), 1u);
  kept.Release();
  EXPECT_TRUE(files.held_folders.empty());
}

TEST(LoggedPathsTest, KeptWayNeverLeadsThroughALinkMadeSinceTheFileBefore) {
  // Once held, the folder is reached as itself: a link planted under its old name is not
  // followed, as within one value.
  FakeFileSystem files;
  files.AddFile("C:\\App\\a");
  files.AddFile("C:\\App\\b");
  files.AddFile("C:\\Canary\\b");
  HeldWay kept;
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\a", &kept), FileOutcome::kDeleted);
  files.Rename("C:\\App", "C:\\Moved");
  files.AddFolderLink("C:\\App", "C:\\Canary");
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\b", &kept), FileOutcome::kDeleted);
  EXPECT_FALSE(files.Exists("C:\\Moved\\b"));
  EXPECT_TRUE(files.Exists("C:\\Canary\\b"));
  // A way held anew meets the link.
  kept.Release();
  EXPECT_EQ(DeleteLoggedFile(files, "C:\\App\\b", &kept), FileOutcome::kThroughLink);
  EXPECT_TRUE(files.Exists("C:\\Canary\\b"));
  kept.Release();
  EXPECT_TRUE(files.held_folders.empty());
}

}  // namespace
