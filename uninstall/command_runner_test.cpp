/*
 * Checks the splitting of command lines, the joining of parameters and the start itself, the last
 * against fakes that record each request. Tables pin down the rules for separators and quotes, and
 * random items are joined and split again to show that splitting undoes joining for items that are
 * not empty. The RunCommand tests then look at the request that reaches the shell, the number
 * returned for each outcome, the message written after a failed start and the error for a line
 * without items.
 */
#include "command_runner.h"

#include <gtest/gtest.h>

#include <random>

#include "app_error.h"
#include "fake_console.h"
#include "fake_system.h"

namespace {

using Items = std::vector<std::string>;

TEST(SplitCommandItemsTest, SplitsByTheRunnersRules) {
  struct Case {
    const char* name;
    std::string command_line;
    Items items;
  };
  // Some literals are broken in two because a hex escape takes every hex digit that follows:
  // "\x01a" would be one character, 0x1A, instead of 0x01 and the letter a.
  const Case cases[] = {
      {"plain items", "notepad.exe C:\\a.txt", {"notepad.exe", "C:\\a.txt"}},
      {"runs of blanks and tabs, at both ends too", "  \t prog \t\t a   b\t ", {"prog", "a", "b"}},
      {"every code 1 to 32 separates",
       "p\x01"
       "a\x1F"
       "b\r\nc\x7F"
       "d",
       {"p", "a", "b",
        "c\x7F"
        "d"}},
      {"bytes above 127 are ordinary", "p \xA0\xE9", {"p", "\xA0\xE9"}},
      {"commas and semicolons are ordinary", "p a,b;c", {"p", "a,b;c"}},
      {"quoted first item with blanks",
       "\"C:\\Program Files\\Demo\\setup.exe\" /x",
       {"C:\\Program Files\\Demo\\setup.exe", "/x"}},
      {"unquoted path with blanks is cut at its first blank",
       "C:\\Program Files\\Demo\\run.exe /q",
       {"C:\\Program", "Files\\Demo\\run.exe", "/q"}},
      {"quoted parameter without separator", "p \"plain\"", {"p", "plain"}},
      {"quoted parameter with a blank", "p \"two words\"", {"p", "two words"}},
      {"quote inside a plain item is ordinary",
       "p name=\"value with blanks\"",
       {"p", "name=\"value", "with", "blanks\""}},
      {"lone empty quoted item", "p \"\"", {"p", ""}},
      {"empty quoted item among others", "p a \"\" b", {"p", "a", "", "b"}},
      {"empty quoted item first", "p \"\" b", {"p", "", "b"}},
      {"text after a closing quote is a new item", "p \"quoted\"/opt", {"p", "quoted", "/opt"}},
      {"pair of quotes inside quotes", "p \"say \"\"hi\"\" now\"", {"p", "say \"hi\" now"}},
      {"only a pair inside quotes", "p \"\"\"\"", {"p", "\""}},
      {"missing closing quote runs to the end",
       "p \"open  \t to \"\"end",
       {"p", "open  \t to \"end"}},
      {"quote right at the end", "p \"", {"p", ""}},
      {"backslash before a quote is ordinary", "p \"C:\\dir\\\" x", {"p", "C:\\dir\\", "x"}},
      {"nothing at all", "", {}},
      {"separators only", " \t\r\n ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitCommandItems(c.command_line), c.items);
  }
}

TEST(JoinParametersTest, JoinsByTheRunnersRules) {
  struct Case {
    const char* name;
    Items parameters;
    std::string text;
  };
  // An empty item is written as two quotes only when it is alone. Among others it leaves just its
  // blank, so a, empty, b gives two blanks in a row, and splitting that text returns only a and b.
  const Case cases[] = {
      {"none", {}, ""},
      {"one plain", {"/q"}, "/q"},
      {"one blank between items", {"a", "b", "c"}, "a b c"},
      {"lone empty item", {""}, "\"\""},
      {"empty item among others leaves two blanks", {"a", "", "b"}, "a  b"},
      {"empty item first leads with a blank", {"", "b"}, " b"},
      {"empty item last ends with a blank", {"a", ""}, "a "},
      {"two empty items", {"", ""}, " "},
      {"item with a blank is quoted", {"two words", "x"}, "\"two words\" x"},
      {"item with a tab is quoted", {"a\tb"}, "\"a\tb\""},
      {"item with a control byte is quoted",
       {"a\x01"
        "b"},
       "\"a\x01"
       "b\""},
      {"quotes are doubled inside quotes", {"name=\"value"}, "\"name=\"\"value\""},
      {"a lone quote", {"\""}, "\"\"\"\""},
      {"bytes above 127 need no quotes", {"\xE9t\xE9"}, "\xE9t\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinParameters(c.parameters), c.text);
  }
}

TEST(JoinParametersTest, SplittingTheJoinedTextGivesTheItemsBack) {
  // Every byte but NUL, with the separators, quotes and backslashes made likely.
  std::mt19937 random(20251214);
  const std::string likely = " \t\"\"\\\\aZ/=";
  auto random_byte = [&]() -> char {
    // Half of the bytes come from the ten likely ones, two of which are quotes, so about one byte
    // in ten is a quote.
    if (random() % 2) return likely[random() % likely.size()];
    // Gives 1 to 255, so NUL is left out.
    return static_cast<char>(1 + random() % 255);
  };
  for (int round = 0; round < 3000; ++round) {
    Items items;
    size_t count = random() % 5;
    for (size_t i = 0; i < count; ++i) {
      // Lengths run from 1 to 8 and never 0, because an empty item among others does not come back
      // from the joined text.
      std::string item(1 + random() % 8, ' ');
      for (char& c : item) c = random_byte();
      items.push_back(item);
    }
    std::string joined = JoinParameters(items);
    SCOPED_TRACE(joined);
    // prog takes the place of the first item, which JoinParameters does not get. With no items the
    // text is just "prog " and must give one item.
    EXPECT_EQ(SplitCommandItems("prog " + joined), [&] {
      Items all{"prog"};
      all.insert(all.end(), items.begin(), items.end());
      return all;
    }());
  }
  // The one empty item that survives the round trip: a lone one.
  EXPECT_EQ(SplitCommandItems("prog " + JoinParameters({""})), (Items{"prog", ""}));
}

class RunCommandTest : public ::testing::Test {
 protected:
  RunCommandTest() {
    // Both messages end in a full stop and a line break, the second with blanks between, so that
    // the trimming has something to remove.
    system.messages[2] = "The system cannot find the file specified.\r\n";
    system.messages[1155] =
        "No application is associated with the specified file for this "
        "operation.  \r\n";
  }
  int32_t Run(const std::string& command_line, bool wait = true) {
    return RunCommand(console, processes, system, command_line, wait);
  }

  FakeConsole console;
  FakeProcesses processes;
  FakeSystemInfo system;
};

TEST_F(RunCommandTest, BuildsTheStartRequest) {
  struct Case {
    const char* name;
    std::string command_line;
    bool wait;
    const char* file;
    const char* parameters;
    uint32_t mask;
  };
  // The masks are written as numbers, which checks the constants as well. Waiting adds 0x8040 to
  // 0x0600, which is kSeeMaskNoCloseProcess and kSeeMaskNoConsole together.
  const Case cases[] = {
      {"waiting", "\"C:\\My App\\clean.exe\"  /all\t\"C:\\My Data\"", true, "C:\\My App\\clean.exe",
       "/all \"C:\\My Data\"", 0x8640},
      {"not waiting", "clean.exe /all", false, "clean.exe", "/all", 0x0600},
      {"no parameters: an empty text", "clean.exe", true, "clean.exe", "", 0x8640},
      {"environment variables are left to the shell", "%WINDIR%\\notepad.exe %TEMP%\\a b", true,
       "%WINDIR%\\notepad.exe", "%TEMP%\\a b", 0x8640},
      {"quoted parameter without separator loses its quotes", "p \"plain\" \"two words\"", true,
       "p", "plain \"two words\"", 0x8640},
      {"lone empty parameter", "p \"\"", true, "p", "\"\"", 0x8640},
      {"empty parameter among others", "p \"\" b \"\" c", true, "p", " b  c", 0x8640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake gathers starts over all cases, and the size check below expects just the one of
    // this case.
    processes.starts.clear();
    Run(c.command_line, c.wait);
    ASSERT_EQ(processes.starts.size(), 1u);
    const ShellStartRequest& request = processes.starts[0].request;
    EXPECT_EQ(request.mask, c.mask);
    EXPECT_EQ(request.file, c.file);
    // Parameters must be present even when empty; an absent value would also make the next line
    // invalid.
    ASSERT_TRUE(request.parameters.has_value());
    EXPECT_EQ(*request.parameters, c.parameters);
    EXPECT_EQ(request.show, 1);
    EXPECT_EQ(processes.starts[0].waited, c.wait);
  }
  EXPECT_EQ(console.output, "");  // a start that succeeds writes nothing
}

TEST_F(RunCommandTest, ResultIsTheExitCodeOnlyWhenWaitedForAndReadable) {
  struct Case {
    const char* name;
    bool wait;
    bool give_handle;
    bool readable;
    uint32_t exit_code;
    int32_t result;
  };
  // -1 stands for three outcomes without a result and is also what exit code 0xFFFFFFFF turns
  // into, so a caller cannot tell them apart.
  const Case cases[] = {
      {"exit code 0", true, true, true, 0, 0},
      {"exit code 3", true, true, true, 3, 3},
      {"top bit set comes out negative", true, true, true, 0xC0000005u, -1073741819},
      {"all bits set", true, true, true, 0xFFFFFFFFu, -1},
      {"not waiting", false, true, true, 3, -1},
      {"the shell gave no process", true, false, true, 3, -1},
      {"exit code cannot be read", true, true, false, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three settings are written for each case, because the fake is shared and keeps them from
    // one case to the next.
    processes.give_handle = c.give_handle;
    processes.exit_code_readable = c.readable;
    processes.exit_codes["tool.exe"] = c.exit_code;
    EXPECT_EQ(Run("tool.exe", c.wait), c.result);
  }
  EXPECT_EQ(console.output, "");
}

TEST_F(RunCommandTest, FailedStartWritesTheTrimmedSystemMessageAsOneLine) {
  struct Case {
    uint32_t code;
    const char* line;
  };
  const Case cases[] = {
      {2, "The system cannot find the file specified\r\n"},
      {1155, "No application is associated with the specified file for this operation\r\n"},
      {4242, "\r\n"},  // no text for the code: an empty line
      {0, "\r\n"},     // a failure without a code is still a failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    console.output.clear();
    // The unquoted path is cut at its first blank, so the program asked for is C:\Program, and the
    // error is set for that name.
    processes.start_errors["C:\\Program"] = c.code;
    EXPECT_EQ(Run("C:\\Program Files\\Demo\\run.exe /q"), -1);
    EXPECT_EQ(console.output, c.line);
  }
}

TEST_F(RunCommandTest, CommandLineWithoutItemsRaisesAndStartsNothing) {
  for (const char* command_line : {"", " ", " \t \r\n"}) {
    SCOPED_TRACE(testing::Message() << "[" << command_line << "]");
    try {
      Run(command_line);
      // Reached only when Run returned normally; without it a line that raises nothing would pass.
      ADD_FAILURE() << "nothing raised";
    } catch (const AppError& error) {
      EXPECT_EQ(error.message(), "List index out of bounds (0)");
    }
  }
  // The error is raised before a request is built, so the shell was never asked.
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_EQ(console.output, "");
}

}  // namespace
