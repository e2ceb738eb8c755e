#include "folder_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_system.h"
#include "held_deletion.h"
#include "held_way.h"
#include "log_line.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kStamp[] = "12/14/2025 5:07:09 PM - ";

// How the walk's wide calls name a path: in its "\\?\" form, as the fake records it.
std::string Literal(const std::string& path) { return "\\\\?\\" + path; }

// A file system that raises, as a failing console write or memory request would, while one
// given path is handled.
class RaisingFileSystem : public FakeFileSystem {
 public:
  std::set<std::string> raise_on_delete;  // deleting these paths raises
  std::set<std::string> raise_on_list;    // listing these patterns raises

  RaisingFileSystem() {
    before_call = [this](const std::string& call) {
      if (call.rfind("delete ", 0) == 0 && raise_on_delete.count(call.substr(7))) {
        throw std::runtime_error("disk on fire");
      }
      if (call.rfind("list ", 0) == 0 && raise_on_list.count(call.substr(5))) {
        throw std::runtime_error("listing exploded");
      }
    };
  }
};

class FolderTreeTest : public ::testing::Test {
 protected:
  FolderTreeTest() { system.locale = UsEnglishLocale(); }

  bool Delete(const std::string& folder) {
    LogLineWriter log(console, system);
    return DeleteFolderTree(files, log, folder);
  }

  // The lines written, each checked for its stamp and CR LF and given without them.
  Lines Written() {
    Lines lines;
    size_t start = 0;
    while (start < console.output.size()) {
      size_t end = console.output.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "line without CR LF";
      if (end == std::string::npos) break;
      std::string line = console.output.substr(start, end - start);
      EXPECT_EQ(line.rfind(kStamp, 0), 0u) << line;
      lines.push_back(line.substr(std::min(line.size(), sizeof kStamp - 1)));
      start = end + 2;
    }
    console.output.clear();
    return lines;
  }

  FakeConsole console;
  RaisingFileSystem files;
  FakeSystemInfo system;
};

TEST_F(FolderTreeTest, SubfolderWithOneFileGivesThreeLinesInOrder) {
  files.AddFile("C:\\App\\S\\f");
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{"Entering directory: C:\\App\\S", "Deleted file: C:\\App\\S\\f",
                              "Removed directory: C:\\App\\S"}));
  EXPECT_TRUE(files.Exists("C:\\App"));  // the folder itself stays
  EXPECT_FALSE(files.Exists("C:\\App\\S"));
}

TEST_F(FolderTreeTest, TrailingBackslashOrNotGivesTheSameLines) {
  const Lines expected = {
      "Deleted file: C:\\App\\a.txt",       "Entering directory: C:\\App\\S",
      "Deleted file: C:\\App\\S\\b.txt",    "Entering directory: C:\\App\\S\\T",
      "Deleted file: C:\\App\\S\\T\\c.txt", "Removed directory: C:\\App\\S\\T",
      "Removed directory: C:\\App\\S",      "Deleted file: C:\\App\\z.txt",
  };
  for (const char* folder : {"C:\\App", "C:\\App\\"}) {
    SCOPED_TRACE(folder);
    files.AddFile("C:\\App\\a.txt");
    files.AddFile("C:\\App\\S\\b.txt");
    files.AddFile("C:\\App\\S\\T\\c.txt");
    files.AddFile("C:\\App\\z.txt");
    EXPECT_TRUE(Delete(folder));
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(files.find_patterns.front(), Literal("C:\\App\\*"));
    files.find_patterns.clear();
  }
}

TEST_F(FolderTreeTest, SecondByteOfATwoByteCharacterIsNoTrailingBackslash) {
  // In a two-byte code page (0x95 leads here) the folder name 0x95 0x5C ends in the byte of "\"
  // without ending in a backslash: the listing must still be of the folder's own entries, and
  // its entries are shown after the folder as passed in.
  files.lead_bytes = {0x95};
  struct Case {
    const char* folder;
    const char* entry;
    const char* pattern;
  };
  const Case cases[] = {
      // ends in a two-byte character
      {"C:\\\x95\\", "C:\\\x95\\\\f", "C:\\\x95\\\\*"},
      // and with a real backslash after it
      {"C:\\\x95\\\\", "C:\\\x95\\\\f", "C:\\\x95\\\\*"},
      // a single-byte path is unchanged
      {"C:\\A\\", "C:\\A\\f", "C:\\A\\*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    files.AddFile(c.entry);
    files.find_patterns.clear();
    EXPECT_TRUE(Delete(c.folder));
    EXPECT_EQ(Written(), Lines{std::string("Deleted file: ") + c.entry});
    ASSERT_FALSE(files.find_patterns.empty());
    EXPECT_EQ(files.find_patterns.front(), Literal(c.pattern));
  }
}

TEST_F(FolderTreeTest, MissingFolderIsAlreadyGoneOnlyWhenItsDriveIsReachable) {
  // A run that was cut short, or a user who removed the folder by hand, must not make every
  // later run fail. A drive that cannot be reached may still hold the folder, and a path that
  // is a file is no folder that the log could mean.
  files.AddFile("C:\\App\\file.txt");
  files.AddFolder("D:\\Other");
  files.AddFolder("\\\\server\\share\\Apps");
  files.fail_attributes["D:\\"] = 21;               // drive not ready
  files.fail_attributes["\\\\gone\\share\\"] = 53;  // network path not found
  struct Case {
    const char* folder;
    bool result;
    const char* line;
  };
  const Case cases[] = {
      {"C:\\Nope", true, "Already gone: C:\\Nope"},
      {"C:\\Nope\\", true, "Already gone: C:\\Nope\\"},
      {"C:\\Nope\\Deeper", true, "Already gone: C:\\Nope\\Deeper"},  // its parent is missing too
      {"\\\\server\\share\\Gone", true, "Already gone: \\\\server\\share\\Gone"},
      {"C:\\App\\file.txt", false, "FAILED to access directory: C:\\App\\file.txt"},
      {"Q:\\App", false, "FAILED to access directory: Q:\\App"},  // no such drive
      {"D:\\App", false, "FAILED to access directory: D:\\App"},
      {"\\\\gone\\share\\App", false, "FAILED to access directory: \\\\gone\\share\\App"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    files.find_patterns.clear();
    EXPECT_EQ(Delete(c.folder), c.result);
    EXPECT_EQ(Written(), Lines{c.line});
    // Only folders that are there are listed, to see whether a name is missing from them.
    for (const std::string& pattern : files.find_patterns) {
      EXPECT_TRUE(files.Exists(files.ToWide(pattern.substr(0, pattern.size() - 2))))
          << "listed " << pattern;
    }
  }
  EXPECT_TRUE(files.Exists("C:\\App\\file.txt"));
}

TEST_F(FolderTreeTest, EntryThatVanishedAfterTheListingCountsAsDeleted) {
  // Another process took these away between the listing and their deletion.
  files.AddFile("C:\\App\\gone.txt");
  files.AddFolder("C:\\App\\GoneDir");
  files.AddFile("C:\\App\\kept.txt");
  files.fail_delete["C:\\App\\gone.txt"] = kErrorFileNotFound;
  files.before_hold = [this](const std::string& path) {
    if (path == Literal("C:\\App\\GoneDir")) files.RemoveFolderByPath("C:\\App\\GoneDir");
  };
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(),
            (Lines{"Deleted file: C:\\App\\gone.txt", "Entering directory: C:\\App\\GoneDir",
                   "Already gone: C:\\App\\GoneDir", "Removed directory: C:\\App\\GoneDir",
                   "Deleted file: C:\\App\\kept.txt"}));
}

TEST_F(FolderTreeTest, EmptyFolderGivesNoLineAndTrue) {
  files.AddFolder("C:\\Empty");
  EXPECT_TRUE(Delete("C:\\Empty"));
  EXPECT_EQ(console.output, "");
  EXPECT_TRUE(files.Exists("C:\\Empty"));
}

TEST_F(FolderTreeTest, ReadOnlyHiddenAndSystemEntriesAreRemovedOnEveryKindOfVolume) {
  struct Case {
    const char* volume;
    uint32_t lacks_posix, lacks_ignore_read_only;
    // Where the volume cannot delete a read-only entry as it is, its attribute is reset through
    // its own handle first: a file with one name, and a folder.
    bool resets;
  };
  for (const Case& c :
       {Case{"the new class", 0, 0, false}, Case{"Wine's answer", kErrorInvalidFunction, 0, true},
        Case{"an unknown class", kErrorInvalidParameter, 0, true},
        Case{"a network volume", kErrorNotSupported, 0, true},
        Case{"POSIX without the read-only flag", 0, kErrorInvalidParameter, true}}) {
    SCOPED_TRACE(c.volume);
    FakeFileSystem files;
    if (c.lacks_posix) files.posix_answer["C:"] = c.lacks_posix;
    if (c.lacks_ignore_read_only) files.ignore_read_only_answer["C:"] = c.lacks_ignore_read_only;
    files.AddFile("C:\\App\\ro.txt", 1, kAttributeReadOnly);
    files.AddFile("C:\\App\\hidden.txt", 1, kAttributeHidden);
    files.AddFile("C:\\App\\all.sys", 1, kAttributeReadOnly | kAttributeHidden | kAttributeSystem);
    files.AddFolder("C:\\App\\H", kAttributeDirectory | kAttributeHidden | kAttributeReadOnly);
    files.AddFile("C:\\App\\H\\inner.txt", 1, kAttributeReadOnly);
    LogLineWriter log(console, system);
    EXPECT_TRUE(DeleteFolderTree(files, log, "C:\\App"));
    EXPECT_EQ(Written(), (Lines{
                             "Deleted file: C:\\App\\ro.txt",
                             "Deleted file: C:\\App\\hidden.txt",
                             "Deleted file: C:\\App\\all.sys",
                             "Entering directory: C:\\App\\H",
                             "Deleted file: C:\\App\\H\\inner.txt",
                             "Removed directory: C:\\App\\H",
                         }));
    EXPECT_EQ(files.AllPaths(), (Lines{"C:", "C:\\App"}));
    Lines attributes_reset;
    for (const std::string& call : files.calls) {
      if (call.rfind("attrib ", 0) == 0) attributes_reset.push_back(call.substr(7));
    }
    const Lines all_read_only = {Literal("C:\\App\\ro.txt"), Literal("C:\\App\\all.sys"),
                                 Literal("C:\\App\\H\\inner.txt"), Literal("C:\\App\\H")};
    EXPECT_EQ(attributes_reset, c.resets ? all_read_only : Lines());
    // What the volume lacks is asked once and then remembered for the run.
    size_t new_class_refused = 0;
    for (const std::string& asked : files.dispositions_asked) {
      if (asked.rfind(c.lacks_posix ? "posix " : "posix-ignoring-read-only ", 0) == 0) {
        ++new_class_refused;
      }
    }
    EXPECT_EQ(new_class_refused, c.resets ? 1u : all_read_only.size() + 1);
  }
}

TEST_F(FolderTreeTest, FileThatCannotBeDeletedFailsItsFoldersUpToTheTop) {
  files.AddFile("C:\\App\\first.txt");
  files.AddFile("C:\\App\\S\\T\\locked.dll");
  files.AddFile("C:\\App\\S\\T\\other.dll");
  files.AddFile("C:\\App\\last.txt");
  files.fail_delete["C:\\App\\S\\T\\locked.dll"] = kErrorSharingViolation;
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Deleted file: C:\\App\\first.txt",
                           "Entering directory: C:\\App\\S",
                           "Entering directory: C:\\App\\S\\T",
                           "FAILED to delete file: C:\\App\\S\\T\\locked.dll",
                           "Deleted file: C:\\App\\S\\T\\other.dll",
                           "FAILED to remove directory: C:\\App\\S\\T",
                           "FAILED to remove directory: C:\\App\\S",
                           "Deleted file: C:\\App\\last.txt",
                       }));
  EXPECT_TRUE(files.Exists("C:\\App\\S\\T\\locked.dll"));
  EXPECT_FALSE(files.Exists("C:\\App\\S\\T\\other.dll"));
  EXPECT_FALSE(files.Exists("C:\\App\\last.txt"));
}

TEST_F(FolderTreeTest, SubfolderThatCannotBeListedIsReportedAndStillTriedForRemoval) {
  files.AddFile("C:\\App\\S\\f.txt");
  files.AddFile("C:\\App\\z.txt");
  files.fail_list["C:\\App\\S"] = kErrorAccessDenied;
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Entering directory: C:\\App\\S",
                           "FAILED to access directory: C:\\App\\S",
                           "FAILED to remove directory: C:\\App\\S",
                           "Deleted file: C:\\App\\z.txt",
                       }));
}

TEST_F(FolderTreeTest, EmptySubfolderThatCannotBeRemovedFailsTheWalk) {
  files.AddFolder("C:\\App\\S");
  files.fail_remove["C:\\App\\S"] = kErrorAccessDenied;
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(),
            (Lines{"Entering directory: C:\\App\\S", "FAILED to remove directory: C:\\App\\S"}));
}

TEST_F(FolderTreeTest, FolderLinkIsRemovedAsALinkAndNeverEntered) {
  files.AddFile("C:\\Data\\keep.txt");
  files.AddFile("C:\\Data\\Sub\\keep2.txt");
  files.AddFile("C:\\App\\a.txt");
  files.AddFolderLink("C:\\App\\link", "C:\\Data");
  ASSERT_TRUE(files.Exists("C:\\App\\link\\keep.txt"));  // the fake follows the link
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{"Deleted file: C:\\App\\a.txt", "Removed directory: C:\\App\\link"}));
  EXPECT_FALSE(files.Exists("C:\\App\\link"));
  EXPECT_TRUE(files.Exists("C:\\Data\\keep.txt"));
  EXPECT_TRUE(files.Exists("C:\\Data\\Sub\\keep2.txt"));
  for (const std::string& pattern : files.find_patterns) {
    EXPECT_EQ(pattern.find("link"), std::string::npos) << pattern;
  }
}

TEST_F(FolderTreeTest, FolderLinkThatCannotBeRemovedFailsWithoutEnteringIt) {
  files.AddFile("C:\\Data\\keep.txt");
  files.AddFolderLink("C:\\App\\link", "C:\\Data");
  files.fail_remove["C:\\App\\link"] = kErrorAccessDenied;
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), Lines{"FAILED to remove directory: C:\\App\\link"});
  EXPECT_TRUE(files.Exists("C:\\Data\\keep.txt"));
}

TEST_F(FolderTreeTest, EmptyRelativeAndWholeDrivePathsAreRefusedUntouched) {
  files.AddFile("C:\\top.txt");
  files.AddFile("C:\\x\\inner.txt");
  files.AddFile("C:\\pkg\\here.txt");  // the current folder
  const std::string relative = "REFUSED a relative path: ";
  const std::string drive = "REFUSED to empty a whole drive: ";
  const std::pair<const char*, std::string> refused[] = {
      {"", "REFUSED an empty folder path"},
      // Whatever the current drive or folder is: the log cannot mean it.
      {".", relative},
      {"..", relative},
      {"x", relative},
      {"x\\..\\..", relative},
      {"\\", relative},
      {"\\x\\..", relative},
      {"\\.", relative},
      {"/", relative},
      {"C:", relative},
      {"C:.", relative},
      {"C:x\\..", relative},
      {"C:/", relative},
      {"C:/x/../", relative},
      {"\\\\", relative},
      {"\\\\server", relative},
      {"//server/share/", relative},
      {"\\\\.\\C:\\", relative},
      {"\\\\?\\C:", relative},
      {"\\\\?\\UNC\\server", relative},
      {"\\\\server\\..\\x", relative},  // no share name at all
      {"\\\\a/b\\c\\d", relative},      // "/" parts server and share differently
      // Full paths of a whole drive or share, as the system resolves them.
      {"C:\\", drive},
      {"c:\\\\", drive},
      {"c:\\\\\\", drive},
      {"C:\\.", drive},
      {"C:\\x\\..", drive},
      {"C:\\x\\..\\", drive},
      {"C:\\x/..", drive},
      {"C:\\x\\.\\..\\..", drive},
      {"C:\\x\\.. ", drive},  // trailing blanks and dots are trimmed away
      {"C:\\x\\...", drive},  // taken as ".." to be safe
      {"C:\\x\\. .\\..", drive},
      {"C:\\ ", drive},
      {"\\\\server\\share", drive},
      {"\\\\server\\share\\", drive},
      {"\\\\server\\share\\dir\\..", drive},
      {"\\\\?\\C:\\", drive},
      {"\\\\?\\UNC\\server\\share\\", drive},
  };
  for (const auto& [folder, reason] : refused) {
    SCOPED_TRACE(testing::Message() << "[" << folder << "]");
    files.find_patterns.clear();
    files.calls.clear();
    EXPECT_FALSE(Delete(folder));
    std::string expected = reason == relative || reason == drive ? reason + folder : reason;
    EXPECT_EQ(Written(), Lines{expected});
    EXPECT_TRUE(files.find_patterns.empty());
    EXPECT_TRUE(files.calls.empty());
  }
  EXPECT_TRUE(files.Exists("C:\\top.txt"));
  EXPECT_TRUE(files.Exists("C:\\x\\inner.txt"));
  EXPECT_TRUE(files.Exists("C:\\pkg\\here.txt"));
}

TEST_F(FolderTreeTest, LinkedFolderIsNeverEnteredAtTheTopOrWhenSwappedInBelow) {
  files.AddFile("C:\\Data\\keep.txt");
  files.AddFile("C:\\Data\\Sub\\keep2.txt");
  files.AddFolderLink("C:\\Apps\\Link", "C:\\Data");
  for (const char* folder : {"C:\\Apps\\Link", "C:\\Apps\\Link\\"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(Delete(folder));
    EXPECT_EQ(Written(), Lines{std::string("REFUSED to enter a linked folder: ") + folder});
    EXPECT_TRUE(files.Exists("C:\\Apps\\Link"));
  }
  // Listed as a plain folder, swapped for a link before the walk goes in: the link goes, not
  // what it leads to, and the run counts as failed.
  files.AddFile("C:\\App\\d1\\a.txt");
  files.AddFile("C:\\App\\d2\\b.txt");
  files.before_hold = [this](const std::string& path) {
    if (path == Literal("C:\\App\\d1")) files.ReplaceWithLink("C:\\App\\d1", "C:\\Data");
  };
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Entering directory: C:\\App\\d1",
                           "REFUSED to enter a linked folder: C:\\App\\d1",
                           "Removed directory: C:\\App\\d1",
                           "Entering directory: C:\\App\\d2",
                           "Deleted file: C:\\App\\d2\\b.txt",
                           "Removed directory: C:\\App\\d2",
                       }));
  EXPECT_TRUE(files.Exists("C:\\Data\\keep.txt"));
  EXPECT_TRUE(files.Exists("C:\\Data\\Sub\\keep2.txt"));
}

TEST_F(FolderTreeTest, LinkAtAnyDepthOfTheWayRefusesTheFolderWithTheLinksPath) {
  // A user who may change the app's folders swaps one on the way for a link: the walk must not
  // go through it, whatever lies behind it, a missing disk included.
  files.AddFile("C:\\Victim\\data\\keep.txt");
  files.AddFolderLink("C:\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\Deep\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\mnt", "Q:\\Disk");
  struct Case {
    const char* folder;
    const char* link;
  };
  const Case cases[] = {
      {"C:\\L\\data", "C:\\L"},
      {"C:\\Apps\\L\\data", "C:\\Apps\\L"},
      {"C:\\Apps\\Deep\\L\\data\\", "C:\\Apps\\Deep\\L"},
      {"C:\\Apps\\x\\..\\L\\data", "C:\\Apps\\L"},  // the link as the resolved path names it
      {"C:\\Apps\\mnt\\data", "C:\\Apps\\mnt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    files.find_patterns.clear();
    EXPECT_FALSE(Delete(c.folder));
    EXPECT_EQ(Written(), Lines{std::string("REFUSED to enter a linked folder: ") + c.link});
    EXPECT_TRUE(files.find_patterns.empty());
    EXPECT_TRUE(files.Exists("C:\\Victim\\data\\keep.txt"));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

TEST_F(FolderTreeTest, EveryFolderOnTheWayIsHeldUntilTheFolderIsEmptied) {
  files.AddFile("C:\\Apps\\App\\data\\f.txt");
  files.before_hold = [this](const std::string& path) {
    if (path != Literal("C:\\Apps\\App\\data")) return;
    // Nobody can swap a folder on the way while the one below it is opened; the drive's top is
    // held too, to open the first name through.
    EXPECT_EQ(files.held_folders.size(), 3u);
    EXPECT_EQ(files.RemoveFolderByPath("C:\\Apps\\App"), kErrorSharingViolation);
  };
  EXPECT_TRUE(Delete("C:\\Apps\\App\\data"));
  EXPECT_EQ(files.calls.front(), "hold " + Literal("C:\\Apps"));
  EXPECT_EQ(files.calls.back(), "release " + Literal("C:\\Apps"));
  EXPECT_TRUE(files.held_folders.empty());
  EXPECT_FALSE(files.Exists("C:\\Apps\\App\\data\\f.txt"));
}

TEST_F(FolderTreeTest, MissingIsGoneOnlyWhenNothingOfThatNameIsListed) {
  // A name that its held folder lists but that cannot be opened (as a link to a missing target
  // may be) still holds whatever it holds: that is a failure, not "Already gone".
  files.AddFolder("C:\\Apps\\mnt");
  files.fail_hold["C:\\Apps\\mnt"] = kErrorPathNotFound;
  EXPECT_FALSE(Delete("C:\\Apps\\mnt\\data"));
  EXPECT_EQ(Written(), Lines{"FAILED to access directory: C:\\Apps\\mnt\\data"});
  files.fail_hold.clear();
  EXPECT_TRUE(Delete("C:\\Apps\\none\\data"));
  EXPECT_EQ(Written(), Lines{"Already gone: C:\\Apps\\none\\data"});
}

TEST_F(FolderTreeTest, NamesAreTakenLiterallyAndShownAsTheCodePageShowsThem) {
  // Names that the 8-bit calls would trim ("foo." is "foo" to them) or cannot name at all.
  files.AddFile(u"C:\\App\\foo.");
  files.AddFile(u"C:\\App\\bar ");
  files.AddFile(u"C:\\App\\dir.\\inner.txt");
  files.AddFile(u"C:\\App\\\u65E5\u672C.txt");
  files.AddFile("C:\\App\\foo");  // what the trimmed name would reach instead
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Deleted file: C:\\App\\foo.",
                           "Deleted file: C:\\App\\bar ",
                           "Entering directory: C:\\App\\dir.",
                           "Deleted file: C:\\App\\dir.\\inner.txt",
                           "Removed directory: C:\\App\\dir.",
                           "Deleted file: C:\\App\\??.txt",
                           "Deleted file: C:\\App\\foo",
                       }));
  FindEntry entry;
  uint32_t error = 0;
  EXPECT_FALSE(files.FindFirstByPath("C:\\App\\*.*", &entry, &error) && entry.name != ".");
  EXPECT_FALSE(files.Exists(u"C:\\App\\foo."));

  // In a two-byte code page that has the character, it is shown with its two bytes.
  files.lead_bytes = {0x97};
  files.AddFile(u"C:\\App\\\u65E5.txt");
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(), Lines{"Deleted file: C:\\App\\\x97\xE5.txt"});
}

TEST_F(FolderTreeTest, HeldFolderCannotBeRemovedUntilItIsLetGo) {
  // While the walk holds a folder, nobody can delete or swap it, the walk itself included.
  files.AddFile("C:\\App\\S\\f.txt");
  files.before_hold = [this](const std::string& path) {
    if (path != Literal("C:\\App\\S")) return;
    EXPECT_EQ(files.RemoveFolderByPath("C:\\App"), kErrorSharingViolation);
  };
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_TRUE(files.held_folders.empty());
  EXPECT_FALSE(files.Exists("C:\\App\\S"));
}

TEST_F(FolderTreeTest, FoldersBelowARootAreWalked) {
  const std::pair<const char*, const char*> walked[] = {
      {"C:\\x", "\\\\?\\C:\\x\\*"},
      {"C:\\x\\", "\\\\?\\C:\\x\\*"},
      {"\\\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\dir\\*"},
      {"C:\\x\\..\\y", "\\\\?\\C:\\y\\*"},  // resolved as the system resolves it
      {"C:\\x\\y\\.", "\\\\?\\C:\\x\\y\\*"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x\\*"},
      {"\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\dir\\*"},
      {"C:\\x\\...y", "\\\\?\\C:\\x\\...y\\*"},  // a name with dots in it is a name
  };
  for (const auto& [folder, pattern] : walked) {
    SCOPED_TRACE(folder);
    files.AddFolder(folder);
    files.find_patterns.clear();
    Delete(folder);
    Written();
    ASSERT_FALSE(files.find_patterns.empty());
    EXPECT_EQ(files.find_patterns[0], pattern);
  }
}

TEST_F(FolderTreeTest, ErrorRaisedForOneEntryIsReportedAndTheWalkGoesOn) {
  files.AddFile("C:\\App\\a.txt");
  files.AddFile("C:\\App\\bad.txt");
  files.AddFile("C:\\App\\S\\inner.txt");
  files.AddFile("C:\\App\\z.txt");
  files.raise_on_delete.insert(Literal("C:\\App\\bad.txt"));
  files.raise_on_list.insert(Literal("C:\\App\\S\\*"));
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Deleted file: C:\\App\\a.txt",
                           "ERROR: C:\\App\\bad.txt - disk on fire",
                           // A nested level that raises: its folder is not removed.
                           "Entering directory: C:\\App\\S",
                           "ERROR: C:\\App\\S - listing exploded",
                           "Deleted file: C:\\App\\z.txt",
                       }));
  EXPECT_TRUE(files.Exists("C:\\App\\S\\inner.txt"));
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "rmdir " + Literal("C:\\App\\S")),
            0);
}

TEST_F(FolderTreeTest, ErrorDeepDownFailsOnlyItsOwnEntryAndTheParentsAbove) {
  files.AddFile("C:\\App\\S\\bad.txt");
  files.AddFile("C:\\App\\S\\ok.txt");
  files.raise_on_delete.insert(Literal("C:\\App\\S\\bad.txt"));
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{
                           "Entering directory: C:\\App\\S",
                           "ERROR: C:\\App\\S\\bad.txt - disk on fire",
                           "Deleted file: C:\\App\\S\\ok.txt",
                           "FAILED to remove directory: C:\\App\\S",
                       }));
}

}  // namespace

namespace {

TEST_F(FolderTreeTest, SwapAfterTheHoldChangesNothingThatIsReached) {
  // Once a folder is held, the host renames it away and puts a link to a canary in its place.
  // The walk goes on through its handles: it empties the folder it held, now under its new name,
  // and the canary, which has entries of the same names, stays whole.
  struct Case {
    const char* swapped;  // the folder swapped
    const char* call;     // swapped right before this call
    const char* moved;    // where it went
  };
  const Case cases[] = {
      {"C:\\App", "hold \\\\?\\C:\\App\\sub", "C:\\Moved"},
      {"C:\\App", "delete \\\\?\\C:\\App\\a.txt", "C:\\Moved"},
      {"C:\\App\\sub", "delete \\\\?\\C:\\App\\sub\\b.txt", "C:\\Moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FakeFileSystem files;
    for (const char* prefix : {"C:\\App", "C:\\Canary"}) {
      files.AddFile(std::string(prefix) + "\\sub\\b.txt");
      files.AddFile(std::string(prefix) + "\\a.txt");
    }
    files.AddFile("C:\\Canary\\keep.txt");
    bool swapped = false;
    auto swap = [&](const std::string& call) {
      if (swapped || call != c.call) return;
      swapped = true;
      files.Rename(c.swapped, c.moved);
      files.AddFolderLink(c.swapped, "C:\\Canary");
    };
    files.before_call = swap;
    files.before_hold = [&](const std::string& path) { swap("hold " + path); };
    FakeConsole out;
    LogLineWriter log(out, system);
    EXPECT_TRUE(DeleteFolderTree(files, log, "C:\\App"));
    EXPECT_TRUE(swapped);
    for (const char* kept :
         {"C:\\Canary\\a.txt", "C:\\Canary\\sub\\b.txt", "C:\\Canary\\keep.txt"}) {
      EXPECT_TRUE(files.Exists(kept)) << kept;
    }
    EXPECT_FALSE(files.Exists(std::string(c.moved) + "\\b.txt"));
    EXPECT_FALSE(files.Exists(std::string(c.moved) + "\\a.txt"));
    EXPECT_FALSE(files.Exists(std::string(c.moved) + "\\sub"));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

TEST_F(FolderTreeTest, EveryStepGoesThroughAHeldFolder) {
  // The walk opens, lists and deletes by handles only: every call the fake records is one of a
  // held folder's, which it names by the "\\?\" path it was reached by, and no path call is made.
  files.AddFile("C:\\App\\a.txt", 1, kAttributeReadOnly);
  files.AddFile("C:\\App\\sub\\deep\\b.txt");
  files.AddFolderLink("C:\\App\\link", "C:\\Other");
  EXPECT_TRUE(Delete("C:\\App"));
  ASSERT_FALSE(files.calls.empty());
  for (const std::string& call : files.calls) {
    EXPECT_NE(call.find(" \\\\?\\C:\\App"), std::string::npos) << call;
  }
  for (const std::string& pattern : files.find_patterns) {
    EXPECT_EQ(pattern.rfind("\\\\?\\C:\\App", 0), 0u) << pattern;
  }
  EXPECT_EQ(files.AllPaths(), (Lines{"C:", "C:\\App"}));
}

}  // namespace

namespace {

TEST_F(FolderTreeTest, HardLinkedReadOnlyFileKeepsItsAttributeWhereResetsAreNeeded) {
  files.posix_answer["C:"] = kErrorInvalidFunction;
  files.AddFile("C:\\Protected\\system.dll", 1, kAttributeReadOnly);
  files.AddHardLink("C:\\Protected\\system.dll", "C:\\App\\planted.dll");
  files.AddFile("C:\\App\\own.dll", 1, kAttributeReadOnly);
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{"FAILED to delete file: C:\\App\\planted.dll",
                              "Deleted file: C:\\App\\own.dll"}));
  EXPECT_EQ(files.AttributesOf("C:\\Protected\\system.dll"), kAttributeReadOnly);
  EXPECT_EQ(files.AttributesOf("C:\\App\\planted.dll"), kAttributeReadOnly);
}

TEST_F(FolderTreeTest, ResetThroughAHardLinkShowsAtEveryName) {
  // The rule the walk above guards against: attributes belong to the file, not to a name.
  files.AddFile("C:\\A\\f", 1, kAttributeReadOnly);
  files.AddHardLink("C:\\A\\f", "C:\\B\\g");
  uint32_t error = 0, attributes = 0;
  HeldWay way = HoldWayTo(files, "C:\\B", true);
  ASSERT_EQ(way.outcome, HeldWay::Outcome::kHeld);
  auto held = way.innermost().Open(u"g", OpenFor::kResetting, &attributes, &error);
  ASSERT_TRUE(held);
  uint32_t links = 0;
  EXPECT_EQ(held->Links(&links), 0u);
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(held->SetAttributes(0), 0u);
  EXPECT_EQ(files.AttributesOf("C:\\A\\f"), 0u);
}

TEST_F(FolderTreeTest, LinksAreToldByTheirTagOnTheHeldHandle) {
  struct Case {
    const char* kind;
    uint32_t tag;
    bool folder;
    bool is_link;
  };
  for (const Case& c :
       {Case{"junction", 0xA0000003, true, true}, Case{"symbolic link", 0xA000000C, true, true},
        Case{"Wine's Unix link, without a tag", 0, true, true},
        Case{"cloud-file folder", 0x9000601A, true, false},
        Case{"deduplicated file", 0x80000013, false, false}}) {
    SCOPED_TRACE(c.kind);
    FakeFileSystem files;
    files.AddFile("C:\\Elsewhere\\keep.txt");
    if (c.folder && !c.is_link) {
      files.AddFile("C:\\App\\E\\inside.txt");
    } else if (c.folder) {
      files.AddFolder("C:\\App\\E");
    } else {
      files.AddFile("C:\\App\\E");
    }
    files.SetReparseTag("C:\\App\\E", c.tag);
    LogLineWriter log(console, system);
    EXPECT_TRUE(DeleteFolderTree(files, log, "C:\\App"));
    const Lines expected = !c.folder   ? Lines{"Deleted file: C:\\App\\E"}
                           : c.is_link ? Lines{"Removed directory: C:\\App\\E"}
                                       : Lines{"Entering directory: C:\\App\\E",
                                               "Deleted file: C:\\App\\E\\inside.txt",
                                               "Removed directory: C:\\App\\E"};
    EXPECT_EQ(Written(), expected);
    EXPECT_FALSE(files.Exists("C:\\App\\E"));
    EXPECT_TRUE(files.Exists("C:\\Elsewhere\\keep.txt"));
  }
}

TEST_F(FolderTreeTest, FolderOnTheWayWithAnotherTagIsWalkedAndALinkIsRefused) {
  files.AddFile("C:\\Cloud\\App\\f");
  files.SetReparseTag("C:\\Cloud", 0x9000601A);
  EXPECT_TRUE(Delete("C:\\Cloud\\App"));
  EXPECT_EQ(Written(), (Lines{"Deleted file: C:\\Cloud\\App\\f"}));
  files.AddFile("C:\\Link\\App\\f");
  files.SetReparseTag("C:\\Link", 0xA000000C);
  EXPECT_FALSE(Delete("C:\\Link\\App"));
  EXPECT_EQ(Written(), (Lines{"REFUSED to enter a linked folder: C:\\Link"}));
}

TEST_F(FolderTreeTest, DeletePendingNamesAreGoneAndTheirFolderIsTriedAgainForAboutASecond) {
  struct Case {
    const char* what;
    bool closed_while_waiting;  // the scanner lets go during the waits
    bool removed;
  };
  for (const Case& c :
       {Case{"the scanner lets go", true, true}, Case{"the scanner holds on", false, false}}) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.posix_answer["C:"] = kErrorInvalidFunction;  // the old semantics only
    files.AddFile("C:\\App\\S\\scanned.dll");
    files.OpenElsewhere("C:\\App\\S\\scanned.dll");
    files.on_pause = [&](uint32_t) {
      if (c.closed_while_waiting && files.pauses.size() == 3) {
        files.CloseElsewhere("C:\\App\\S\\scanned.dll");
      }
    };
    LogLineWriter log(console, system);
    EXPECT_EQ(DeleteFolderTree(files, log, "C:\\App"), c.removed);
    EXPECT_EQ(Written(),
              (Lines{"Entering directory: C:\\App\\S", "Deleted file: C:\\App\\S\\scanned.dll",
                     c.removed ? "Removed directory: C:\\App\\S"
                               : "FAILED to remove directory: C:\\App\\S"}));
    uint32_t waited = 0;
    for (uint32_t pause : files.pauses) waited += pause;
    EXPECT_LE(waited, 1100u);
    if (!c.removed) {
      EXPECT_GE(waited, 900u);
    }
    EXPECT_EQ(files.Exists("C:\\App\\S"), !c.removed);
  }
}

TEST_F(FolderTreeTest, FolderWithANameThatIsNotPendingIsNotWaitedFor) {
  files.AddFile("C:\\App\\S\\f");
  files.fail_delete["C:\\App\\S\\f"] = kErrorAccessDenied;
  EXPECT_FALSE(Delete("C:\\App"));
  EXPECT_TRUE(files.pauses.empty());
}

TEST_F(FolderTreeTest, PosixDeletionFreesTheNameAtOnceWhileOthersHoldTheFile) {
  files.AddFile("C:\\App\\S\\scanned.dll");
  files.OpenElsewhere("C:\\App\\S\\scanned.dll");
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_FALSE(files.Exists("C:\\App\\S"));
  EXPECT_TRUE(files.pauses.empty());
}

// Runs the walk on a thread whose stack a recursion one frame per level would overflow.
struct DeepWalk {
  FakeFileSystem* files;
  LogLineWriter* log;
  bool result = false;
};

void* WalkOnSmallStack(void* argument) {
  auto* walk = static_cast<DeepWalk*>(argument);
  walk->result = DeleteFolderTree(*walk->files, *walk->log, "C:\\App");
  return nullptr;
}

TEST_F(FolderTreeTest, TwoThousandLevelsAreRemovedOnA64KilobyteStack) {
  constexpr int kDepth = 2000;
  std::string path = "C:\\App";
  files.AddFolder(path);
  std::string key = files.HoldKey(path);
  Lines expected;
  for (int level = 0; level < kDepth; ++level) {
    path += "\\d";
    key = files.AddBelow(key, "d", kAttributeDirectory);
    expected.push_back("Entering directory: " + path);
  }
  files.AddBelow(key, "f");
  expected.push_back("Deleted file: " + path + "\\f");
  for (int level = 0; level < kDepth; ++level) {
    expected.push_back("Removed directory: " + path);
    path.resize(path.size() - 2);
  }
  LogLineWriter log(console, system);
  DeepWalk walk{&files, &log};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, WalkOnSmallStack, &walk), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(walk.result);
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(files.AllPaths(), (Lines{"C:", "C:\\App"}));
}

}  // namespace

namespace {

TEST_F(FolderTreeTest, ReadOnlyLinkIsResetAndRemovedAsItselfWhenItsHandleShowsIt) {
  // A read-only link refuses the old deletion as a read-only file does. Its handle shows its own
  // tag, so its attribute is reset through it, and the target keeps its own; Wine's tag-0 link
  // is a handle on the target, so nothing of it is reset.
  struct Case {
    const char* what;
    uint32_t lacks_posix, lacks_ignore_read_only, tag;
    bool folder, removed, reset;
  };
  for (const Case& c : {
           Case{"junction, new class", 0, 0, 0xA0000003, true, true, false},
           Case{"junction, old class", kErrorInvalidFunction, 0, 0xA0000003, true, true, true},
           Case{"junction, no flag", 0, kErrorInvalidParameter, 0xA0000003, true, true, true},
           Case{"file link, old class", kErrorNotSupported, 0, 0xA000000C, false, true, true},
           Case{"Wine's folder link", kErrorInvalidFunction, 0, 0, true, false, false},
           Case{"Wine's file link", kErrorInvalidFunction, 0, 0, false, false, false},
       }) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    if (c.lacks_posix) files.posix_answer["C:"] = c.lacks_posix;
    if (c.lacks_ignore_read_only) files.ignore_read_only_answer["C:"] = c.lacks_ignore_read_only;
    files.AddFolder("C:\\Target", kAttributeDirectory | kAttributeReadOnly);
    files.AddFile("C:\\Target\\keep.txt", 1, kAttributeReadOnly);
    if (c.folder) {
      files.AddFolderLink("C:\\App\\L", "C:\\Target", kAttributeReadOnly);
    } else {
      files.AddFile("C:\\App\\L", 1, kAttributeReadOnly);
    }
    files.SetReparseTag("C:\\App\\L", c.tag);
    LogLineWriter log(console, system);
    EXPECT_EQ(DeleteFolderTree(files, log, "C:\\App"), c.removed);
    const std::string line =
        c.folder ? (c.removed ? "Removed directory: " : "FAILED to remove directory: ")
                 : (c.removed ? "Deleted file: " : "FAILED to delete file: ");
    EXPECT_EQ(Written(), Lines{line + "C:\\App\\L"});
    EXPECT_EQ(files.Exists("C:\\App\\L"), !c.removed);
    EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "attrib " + Literal("C:\\App\\L")),
              c.reset ? 1 : 0);
    EXPECT_EQ(files.AttributesOf("C:\\Target"), kAttributeDirectory | kAttributeReadOnly);
    EXPECT_EQ(files.AttributesOf("C:\\Target\\keep.txt"), kAttributeReadOnly);
  }
}

TEST_F(FolderTreeTest, ReadOnlyEntriesAreResetOnAVolumeWhoseLackAFilesEntryFoundFirst) {
  // A [Files] deletion asks for POSIX without the read-only flag and learns that the volume
  // lacks the class; the walk after it must know that the flag is lacking too.
  files.posix_answer["C:"] = kErrorInvalidFunction;
  files.AddFile("C:\\Logged.txt");
  files.AddFile("C:\\App\\ro.txt", 1, kAttributeReadOnly);
  files.AddFolder("C:\\App\\RO", kAttributeDirectory | kAttributeReadOnly);
  uint32_t error = 0;
  {
    std::unique_ptr<HeldObject> top = files.HoldTopByPath(u"\\\\?\\C:\\", &error);
    ASSERT_TRUE(top);
    EXPECT_EQ(DeleteName(files, *top, u"Logged.txt", EntryKind::kFile, ReadOnly::kRefuses), 0u);
  }
  EXPECT_TRUE(Delete("C:\\App"));
  EXPECT_EQ(Written(), (Lines{"Deleted file: C:\\App\\ro.txt", "Entering directory: C:\\App\\RO",
                              "Removed directory: C:\\App\\RO"}));
}

}  // namespace
