/*
 * Each test takes a snapshot of the logs in an install root with ReadRootLogs, changes a fake file
 * system as a setup script would, takes a second snapshot and checks which names WrittenLogs gives
 * for the pair. The first snapshot must come before the change, because it is the only record of
 * the old state. Names are compared as ordered lists, so the order of the result counts as well.
 * The later tests cover what a snapshot cannot hold in full: a log that refuses to be read and one
 * longer than the room for its content.
 */
#include "written_logs.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_file_system.h"

namespace {

using Names = std::vector<std::string>;
constexpr char kRoot[] = "D:\\tarnwick";

// The install root before the setup script: Old.del, and a log-like name that is no log.
void Before(FakeFileSystem& files) {
  // This content is 17 bytes long, and so is the one with Name=New in the rewritten case, so a
  // comparison by size alone would miss that change.
  files.AddFile("D:\\tarnwick\\Old.del", 0, 0, "[App]\r\nName=Old\r\n");
  files.AddFile("D:\\tarnwick\\uninstall.exe", 0, 0, "MZ");
}

TEST(WrittenLogsTest, LogsThatCountAsWrittenDuringTheRun) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> script;
    Names written;
  } cases[] = {
      {"none", [](FakeFileSystem&) {}, {}},
      {"new",
       [](FakeFileSystem& f) { f.AddFile("D:\\tarnwick\\New.del", 0, 0, "[App]\r\n"); },
       {"New.del"}},
      {"rewritten with other content of the same size",
       [](FakeFileSystem& f) { f.AddFile("D:\\tarnwick\\Old.del", 0, 0, "[App]\r\nName=New\r\n"); },
       {"Old.del"}},
      // A copy keeps its source's time; only the bytes tell.
      {"copied over from another package",
       [](FakeFileSystem& f) {
         f.AddFile("D:\\tarnwick\\Old.del", 0, 0, "[App]\r\nName=Older and longer\r\n");
       },
       {"Old.del"}},
      {"untouched, or rewritten with the same bytes",
       [](FakeFileSystem& f) { f.AddFile("D:\\tarnwick\\Old.del", 0, 0, "[App]\r\nName=Old\r\n"); },
       {}},
      {"same name in other letter case, same bytes",
       [](FakeFileSystem& f) { f.AddFile("D:\\tarnwick\\OLD.DEL", 0, 0, "[App]\r\nName=Old\r\n"); },
       {}},
      {"deleted", [](FakeFileSystem& f) { f.DeleteFileByPath("D:\\tarnwick\\Old.del"); }, {}},
      {"folders and other names are no logs",
       [](FakeFileSystem& f) {
         f.AddFolder("D:\\tarnwick\\folder.del");
         f.AddFile("D:\\tarnwick\\notes.delta", 0, 0, "x");
       },
       {}},
      {"two new ones, in listing order",
       [](FakeFileSystem& f) {
         f.AddFile("D:\\tarnwick\\b.del", 0, 0, "b");
         f.AddFile("D:\\tarnwick\\a.DEL", 0, 0, "a");
       },
       {"b.del", "a.DEL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem files;
    Before(files);
    std::vector<LogState> before = ReadRootLogs(files, kRoot);
    c.script(files);
    EXPECT_EQ(WrittenLogs(before, ReadRootLogs(files, kRoot)), c.written);
  }
}

TEST(WrittenLogsTest, RootMadeByTheScriptHoldsOnlyNewLogs) {
  FakeFileSystem files;
  std::vector<LogState> before = ReadRootLogs(files, kRoot);
  // The root does not exist yet, and that must read as an empty list, so that whatever the script
  // puts there counts as new.
  EXPECT_TRUE(before.empty());
  files.AddFile("D:\\tarnwick\\App.del", 0, 0, "[App]\r\n");
  EXPECT_EQ(WrittenLogs(before, ReadRootLogs(files, kRoot)), Names{"App.del"});
}

TEST(WrittenLogsTest, LogThatCannotBeReadCountsByWhatCanBeTold) {
  FakeFileSystem files;
  Before(files);
  files.fail_read["D:\\tarnwick\\Old.del"] = kErrorSharingViolation;
  std::vector<LogState> before = ReadRootLogs(files, kRoot);
  // Stops the test here if the list is empty, as before[0] is read next. An unreadable log must
  // still be listed, with its error in place of content.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].read_error, kErrorSharingViolation);
  // Still unreadable and of the same size: nothing tells a change.
  EXPECT_EQ(WrittenLogs(before, ReadRootLogs(files, kRoot)), Names{});
  // Readable now: it was written meanwhile.
  files.fail_read.clear();
  // The old snapshot still carries the read error, so going from unreadable to readable is itself
  // the change.
  EXPECT_EQ(WrittenLogs(before, ReadRootLogs(files, kRoot)), Names{"Old.del"});
}

TEST(WrittenLogsTest, LargeLogIsToldApartByItsSizeAndItsFirstBytes) {
  FakeFileSystem files;
  std::string big(kLogReadRoom + 10, 'x');
  files.AddFile("D:\\tarnwick\\Big.del", 0, 0, big);
  std::vector<LogState> before = ReadRootLogs(files, kRoot);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].content.size(), kLogReadRoom);
  // The added byte lies past the first kLogReadRoom bytes, so both snapshots keep equal content
  // and only the size differs, kLogReadRoom + 10 against kLogReadRoom + 11.
  files.AddFile("D:\\tarnwick\\Big.del", 0, 0, big + "y");
  EXPECT_EQ(WrittenLogs(before, ReadRootLogs(files, kRoot)), Names{"Big.del"});
}

}  // namespace
