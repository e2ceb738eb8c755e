#include "command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* command_line;
  std::vector<std::string> arguments;
};

TEST(SplitCommandLineTest, SplitsByBlanksAndQuotesWithBackslashOrdinary) {
  const SplitCase cases[] = {
      {"uninstall.exe C:\\tarnwick\\a.del", {"uninstall.exe", "C:\\tarnwick\\a.del"}},
      // A trailing backslash before the closing quote is an ordinary character.
      {"u \"C:\\My Dir\\\"", {"u", "C:\\My Dir\\"}},
      {"u \"C:\\My Dir\\\" next", {"u", "C:\\My Dir\\", "next"}},
      {"u  \t C:\\tarnwick\\My \t  App.del  ", {"u", "C:\\tarnwick\\My", "App.del"}},
      {"u \"C:\\tarnwick\\My   App.del\"", {"u", "C:\\tarnwick\\My   App.del"}},
      {"u a\"b c\"d", {"u", "ab cd"}},
      {"u \"\"", {"u", ""}},
      {"\"C:\\Program Files\\u.exe\"", {"C:\\Program Files\\u.exe"}},
      {"", {}},
      {" \t\r\n", {}},
      {"u \"unclosed rest", {"u", "unclosed rest"}},
      {"u a\x01"
       "b",
       {"u", "a", "b"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(SplitCommandLine(c.command_line), c.arguments);
  }
}

}  // namespace
