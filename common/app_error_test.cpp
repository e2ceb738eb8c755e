#include "app_error.h"

#include <gtest/gtest.h>

#include "fake_system.h"
#include "system_message.h"

namespace {

TEST(OsErrorTest, MessageForCodeZeroAndOthers) {
  struct Case {
    uint32_t code;
    const char* system_text;
    const char* message;
  };
  const Case cases[] = {
      {0, "The operation completed successfully.\r\n", "A call to an OS function failed"},
      {2, "The system cannot find the file specified.\r\n",
       "System Error.  Code: 2.\r\nThe system cannot find the file specified"},
      {5, "Access is denied.  \r\n", "System Error.  Code: 5.\r\nAccess is denied"},
      {1234, "", "System Error.  Code: 1234.\r\n"},
      {32, "In use... \t\r\n.", "System Error.  Code: 32.\r\nIn use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OsErrorMessage(c.code, c.system_text), c.message);
  }
}

TEST(OsErrorTest, RaiseOsErrorCarriesTheSystemsTextAndTheRaiseSite) {
  FakeSystemInfo system;
  system.messages[3] = "The system cannot find the path specified.\r\n";
  try {
    RaiseOsError(3, system);
    FAIL() << "nothing raised";
  } catch (const AppError& error) {
    EXPECT_EQ(error.class_name(), "EOSError");
    EXPECT_EQ(error.message(),
              "System Error.  Code: 3.\r\nThe system cannot find the path specified");
    EXPECT_STREQ(error.what(), error.message().c_str());
    EXPECT_NE(error.raise_address(), 0u);
  }
}

TEST(OsErrorTest, RaiseErrorKeepsClassAndMessage) {
  try {
    RaiseError("EListError", "List index out of bounds (0)");
    FAIL() << "nothing raised";
  } catch (const AppError& error) {
    EXPECT_EQ(error.class_name(), "EListError");
    EXPECT_EQ(error.message(), "List index out of bounds (0)");
  }
}

TEST(SystemMessageTest, TrimsTrailingControlBytesBlanksAndFullStops) {
  const std::pair<std::string, std::string> cases[] = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Text. . .\r\n\t ", "Text"},
      {std::string("Text\0\0", 6), "Text"},
      {"Mid.dle stays.", "Mid.dle stays"},
      {"  leading blanks stay", "  leading blanks stay"},
      {"...\r\n", ""},
      {"", ""},
      {"\xE9t\xE9.", "\xE9t\xE9"},  // bytes above 127 are text
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TrimSystemMessage(text), trimmed);
  }
}

TEST(SystemMessageTest, EmptyWhenTheSystemHasNoText) {
  FakeSystemInfo system;
  system.messages[2] = "The system cannot find the file specified.\r\n";
  EXPECT_EQ(SystemMessage(system, 2), "The system cannot find the file specified");
  EXPECT_EQ(SystemMessage(system, 99999), "");
}

}  // namespace
