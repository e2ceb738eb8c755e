#include "log_path.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"

namespace {

// Every form of the log's path comes from one resolution of the text as given, which itself
// stays as it was typed: the lines and the profile routine name the log by it.
TEST(LogPathTest, EveryFormComesFromOneResolutionOfTheGivenText) {
  struct Case {
    const char* given;
    bool resolved;
    const char* full;
    std::u16string literal;
    std::u16string last_name;
  };
  const Case cases[] = {
      {"C:\\tarnwick\\App.del", true, "C:\\tarnwick\\App.del", u"\\\\?\\C:\\tarnwick\\App.del",
       u"App.del"},
      // Resolved as the system resolves it: "/" separates, ".." goes up, a trailing dot goes.
      {"C:/tarnwick/x/../App.del.", true, "C:\\tarnwick\\App.del", u"\\\\?\\C:\\tarnwick\\App.del",
       u"App.del"},
      // A "\\?\" path is taken as it is written, its trailing dot kept.
      {"\\\\?\\C:\\tarnwick\\App.del.", true, "\\\\?\\C:\\tarnwick\\App.del.",
       u"\\\\?\\C:\\tarnwick\\App.del.", u"App.del."},
      {"\\\\server\\share\\logs\\App.del", true, "\\\\server\\share\\logs\\App.del",
       u"\\\\?\\UNC\\server\\share\\logs\\App.del", u"App.del"},
      // A folder's trailing backslash goes; the top of a drive has no last name.
      {"C:\\tarnwick\\", true, "C:\\tarnwick\\", u"\\\\?\\C:\\tarnwick", u"tarnwick"},
      {"C:\\", true, "C:\\", u"\\\\?\\C:\\", u""},
      {"C:App.del", true, "C:\\pkg\\App.del", u"\\\\?\\C:\\pkg\\App.del", u"App.del"},
      {"", false, "", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    FakeFileSystem files;
    const LogPath log = ResolveLogPath(files, c.given);
    EXPECT_EQ(log.given, c.given);
    EXPECT_EQ(log.resolved.resolved, c.resolved);
    EXPECT_EQ(log.resolved.full, c.full);
    EXPECT_EQ(log.resolved.literal, c.literal);
    EXPECT_EQ(log.resolved.last_name, c.last_name);
  }
}

// The way is held by the resolution it is given, not by the path resolved again: a current folder
// that changes in between does not move it.
TEST(LogPathTest, TheWayIsHeldAlongTheResolutionMadeAtTheStart) {
  FakeFileSystem files;
  files.AddFile("C:\\pkg\\App.del");
  files.AddFile("C:\\other\\App.del");
  const LogPath log = ResolveLogPath(files, "App.del");
  files.current_folder = "C:\\other";
  HeldWay way = HoldWayTo(files, log.resolved, false);
  ASSERT_EQ(way.outcome, HeldWay::Outcome::kHeld);
  EXPECT_EQ(way.full, "C:\\pkg\\App.del");
  EXPECT_EQ(way.last_name, u"App.del");
  ASSERT_EQ(way.folders.size(), 2u);
}

}  // namespace
