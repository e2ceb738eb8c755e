/*
 * Compares whole reports with their expected text, tries the length limit just at, just past and
 * far past its boundary, and checks how a path is cut to its file name. Everything here is plain
 * text, so no console or module is needed.
 */
#include "last_chance_report.h"

#include <gtest/gtest.h>

namespace {

TEST(LastChanceReportTest, FormatsClassModuleOffsetAndMessage) {
  struct Case {
    const char* name;
    const char* class_name;
    uint32_t offset;
    std::string message;
    std::string text;
  };
  const Case cases[] = {
      {"full stop added", "EOSError", 0x1A2B,
       "System Error.  Code: 2.\r\nThe system cannot find the file specified",
       "Exception EOSError in module uninstall.exe at 00001A2B.\n"
       "System Error.  Code: 2.\r\nThe system cannot find the file specified.\r\n"},
      {"message already ends in a full stop", "EListError", 0xABCDEF01,
       "List index out of bounds (0).",
       "Exception EListError in module uninstall.exe at ABCDEF01.\n"
       "List index out of bounds (0).\r\n"},
      {"empty message gets no full stop", "EFileCreate", 0, "",
       "Exception EFileCreate in module uninstall.exe at 00000000.\n\r\n"},
      {"one full stop is enough, several stay", "E", 0xFFFFFFFF, "Odd...",
       "Exception E in module uninstall.exe at FFFFFFFF.\nOdd...\r\n"},
      {"a message ending in a blank still gets one", "E", 0x10, "Trailing ",
       "Exception E in module uninstall.exe at 00000010.\nTrailing .\r\n"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLastChanceReport(c.class_name, "uninstall.exe", c.offset, c.message), c.text);
  }
}

TEST(LastChanceReportTest, TextIsCutAt1024BeforeTheLineEnd) {
  const std::string head = "Exception EOSError in module uninstall.exe at 00000042.\n";
  // The head is 56 characters long, so the lengths are 967, 968 and 5000. With its full stop the
  // first fills 1024 exactly and nothing is cut; the second loses just the full stop; the third
  // loses part of the message.
  for (size_t message_length : {1024 - head.size() - 1, 1024 - head.size(), size_t{5000}}) {
    SCOPED_TRACE(message_length);
    std::string message(message_length, 'm');
    std::string text = FormatLastChanceReport("EOSError", "uninstall.exe", 0x42, message);
    std::string full = head + message + ".";
    // Must stop the test here: for a shorter text, size() - 2 below would wrap round to a huge
    // position and substr would throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::string body = text.substr(0, text.size() - 2);
    EXPECT_EQ(body, full.substr(0, 1024));
  }
}

TEST(LastChanceReportTest, FileNamePartDropsTheFolder) {
  // "C:uninstall.exe" has no backslash, so the colon is the cut; a path that ends in a backslash
  // has an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\tarnwick\\uninstall.exe", "uninstall.exe"},
      {"uninstall.exe", "uninstall.exe"},
      {"C:uninstall.exe", "uninstall.exe"},
      {"\\\\server\\share\\install.exe", "install.exe"},
      {"C:\\folder\\", ""},
  };
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileNamePart(path), name);
  }
}

}  // namespace
