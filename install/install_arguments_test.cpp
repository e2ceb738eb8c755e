#include "install_arguments.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallArgumentsTest, DisplayNameAndDriveSwitch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string display_name;
    std::string drive_letter;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{"Demo App"}, "Demo App", ""},
      {{"Demo App", "extra"}, "Demo App", ""},
      {{"Demo App", "/drive=D"}, "Demo App", "D"},
      {{"/drive=d:", "Demo App"}, "Demo App", "d"},
      {{"Demo App", "/DRIVE=e:"}, "Demo App", "e"},
      {{"/drive=D"}, "", "D"},
      {{"", "/drive=D"}, "", "D"},
      {{"-drive=D"}, "-drive=D", ""},  // only "/" starts a switch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    InstallArguments parsed;
    EXPECT_EQ(ParseInstallArguments(c.arguments, &parsed), std::nullopt);
    EXPECT_EQ(parsed.display_name, c.display_name);
    EXPECT_EQ(parsed.drive_letter, c.drive_letter);
  }
}

TEST(InstallArgumentsTest, WrongSwitchesSayWhatIsAccepted) {
  const std::string accepted = ": the one switch is /drive=<letter>, such as /drive=D or /drive=D:";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Demo App", "/drive="}, "The switch /drive= names no drive letter"},
      {{"Demo App", "/drive=DD"}, "The switch /drive=DD names no drive letter"},
      {{"Demo App", "/drive=1"}, "The switch /drive=1 names no drive letter"},
      {{"Demo App", "/drive=D:\\"}, "The switch /drive=D:\\ names no drive letter"},
      {{"Demo App", "/drive=:"}, "The switch /drive=: names no drive letter"},
      {{"Demo App", "/drive"}, "The switch /drive is not known"},
      {{"/quiet", "Demo App"}, "The switch /quiet is not known"},
      {{"Demo App", "/"}, "The switch / is not known"},
      {{"/drive=D", "Demo App", "/drive=E"}, "The switch /drive=E is given twice"},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(line);
    InstallArguments parsed;
    EXPECT_EQ(ParseInstallArguments(arguments, &parsed), line + accepted);
  }
}

}  // namespace
