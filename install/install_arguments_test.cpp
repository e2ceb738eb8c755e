#include "install_arguments.h"

#include <gtest/gtest.h>

namespace {

const std::string kAccepted =
    ": install.exe takes the app's display name and at most one /drive=<letter>, such as "
    "install.exe \"Demo App\" /drive=D";
const std::string kSwitchAccepted =
    ": the one switch is /drive=<letter>, such as /drive=D or /drive=D:";

TEST(InstallArgumentsTest, OneNameAndAtMostOneDriveSwitch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string display_name;
    std::string drive_letter;
  };
  const Case cases[] = {
      {{"Demo App"}, "Demo App", ""},
      {{"Demo App", "/drive=D"}, "Demo App", "D"},
      {{"/drive=d:", "Demo App"}, "Demo App", "d"},
      {{"Demo App", "/DRIVE=e:"}, "Demo App", "e"},
      // Blanks, dashes and slashes inside a name are the name's own.
      {{"Notes - Pro"}, "Notes - Pro", ""},
      {{"AC/DC Tools", "/drive=D"}, "AC/DC Tools", "D"},
      {{"Demo App 2"}, "Demo App 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    InstallArguments parsed;
    EXPECT_EQ(ParseInstallArguments(c.arguments, &parsed), std::nullopt);
    EXPECT_EQ(parsed.display_name, c.display_name);
    EXPECT_EQ(parsed.drive_letter, c.drive_letter);
  }
}

// Whatever is not taken is refused with one line, never dropped: a run that went on without it
// would install where nobody asked, or wait for an answer nobody gives.
TEST(InstallArgumentsTest, AnythingElseIsRefusedWithWhatIsAccepted) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Demo App", "/drive="}, "The switch /drive= names no drive letter" + kSwitchAccepted},
      {{"Demo App", "/drive=DD"}, "The switch /drive=DD names no drive letter" + kSwitchAccepted},
      {{"Demo App", "/drive=1"}, "The switch /drive=1 names no drive letter" + kSwitchAccepted},
      {{"Demo App", "/drive=D:\\"},
       "The switch /drive=D:\\ names no drive letter" + kSwitchAccepted},
      {{"Demo App", "/drive=:"}, "The switch /drive=: names no drive letter" + kSwitchAccepted},
      {{"Demo App", "/drive"}, "The switch /drive is not known" + kSwitchAccepted},
      {{"/quiet", "Demo App"}, "The switch /quiet is not known" + kSwitchAccepted},
      {{"Demo App", "/"}, "The switch / is not known" + kSwitchAccepted},
      {{"/drive=D", "Demo App", "/drive=E"},
       "The switch /drive=E is given twice" + kSwitchAccepted},
      // A dash for the slash is no switch of ours, and no name either.
      {{"Demo App", "-drive=D"}, "The switch -drive=D is not known" + kSwitchAccepted},
      {{"-drive=D"}, "The switch -drive=D is not known" + kSwitchAccepted},
      {{"Demo App", "-"}, "The switch - is not known" + kSwitchAccepted},
      {{}, "No display name was given" + kAccepted},
      {{"/drive=D"}, "No display name was given" + kAccepted},
      {{"", "/drive=D"}, "The display name is empty" + kAccepted},
      {{"Demo App", "extra", "/drive=D"}, "The argument \"extra\" is a second name" + kAccepted},
      {{"Demo", "App"}, "The argument \"App\" is a second name" + kAccepted},
      // The name and a switch quoted as one argument.
      {{"Demo App /drive=D"}, "The name \"Demo App /drive=D\" holds a switch" + kAccepted},
      {{"Demo App -drive=D"}, "The name \"Demo App -drive=D\" holds a switch" + kAccepted},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(line);
    InstallArguments parsed;
    EXPECT_EQ(ParseInstallArguments(arguments, &parsed), line);
  }
}

}  // namespace
