#include "edge_command.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_registry.h"

namespace {

constexpr char kEdgeKey[] =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
constexpr char kEdgeProgram[] = "C:\\Program Files (x86)\\Microsoft\\Edge\\msedge.exe";
const std::string kUrl = "https://report.example.test/uninstall.php?f=a&u=b%40c&o=(64)";

TEST(EdgeCommandTest, RegisteredEdgeOpensTheUrlInAnAppWindow) {
  FakeRegistry registry;
  registry.SetValue(kEdgeKey, "", kEdgeProgram);
  BrowserCommand command;
  EXPECT_TRUE(GetEdgeAppCommand(registry, kUrl, &command));
  EXPECT_EQ(command.program, kEdgeProgram);
  ASSERT_TRUE(command.parameters.has_value());
  EXPECT_EQ(*command.parameters, "--app=\"" + kUrl + "\"");
  // Read with KEY_READ in the default view, and closed again.
  EXPECT_EQ(registry.open_access, std::vector<uint32_t>{kKeyRead | kKeyWow64View32});
  EXPECT_EQ(registry.open_keys, 0);
}

TEST(EdgeCommandTest, WithoutAUsableEdgeTheUrlGoesToTheDefaultHandler) {
  struct Case {
    const char* name;
    bool key;
    std::optional<std::string> default_value;
  };
  const Case cases[] = {
      {"no key", false, std::nullopt},
      {"key without default value", true, std::nullopt},
      {"empty default value", true, ""},
      {"default value too long for its room", true, std::string(kLaunchTextRoom, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    registry.AddKey("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths");
    if (c.key) registry.AddKey(kEdgeKey);
    if (c.default_value) registry.SetValue(kEdgeKey, "", *c.default_value);
    BrowserCommand command;
    command.parameters = "left over";
    EXPECT_FALSE(GetEdgeAppCommand(registry, kUrl, &command));
    EXPECT_EQ(command.program, kUrl);
    EXPECT_FALSE(command.parameters.has_value());
    EXPECT_EQ(registry.open_keys, 0);
  }
}

// A URL made of "%41" escapes from a given place on, so that cuts can fall inside an escape.
std::string UrlWithEscapesFrom(size_t plain, size_t length) {
  std::string url = "https://h/?f=";
  url.resize(plain, 'a');
  while (url.size() < length) url += "%41";
  url.resize(length);
  return url;
}

void ExpectWellFormedPrefix(const std::string& cut, const std::string& url, size_t room) {
  EXPECT_LE(cut.size(), room);
  EXPECT_EQ(url.compare(0, cut.size(), cut), 0) << "not a prefix of the URL";
  EXPECT_GE(cut.size() + 2, std::min(room, url.size())) << "cut more than one escape";
  // Every "%" that is kept has both of its digits.
  for (size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == '%') {
      EXPECT_LE(i + 3, cut.size()) << "escape cut at " << i;
    }
  }
}

TEST(EdgeCommandTest, LongUrlIsCutAtAWholeEscapeAndNeverPastTheRoom) {
  FakeRegistry registry;
  registry.SetValue(kEdgeKey, "", kEdgeProgram);
  FakeRegistry no_edge;
  const size_t kWithout = kLaunchTextRoom - 1;   // 2047
  const size_t kWith = kLaunchTextRoom - 1 - 8;  // 2039: "--app=" and two quotes
  for (size_t length : {kWith - 1, kWith, kWith + 1, kWith + 2, kWith + 3, kWithout - 1, kWithout,
                        kWithout + 1, kWithout + 2, kWithout + 3, size_t{6200}}) {
    // The escapes start at three places, so that each of their three characters meets the cut.
    for (size_t shift = 0; shift < 3; ++shift) {
      std::string url = UrlWithEscapesFrom(100 + shift, length);
      SCOPED_TRACE(testing::Message() << "length " << length << ", shift " << shift);

      BrowserCommand plain;
      EXPECT_FALSE(GetEdgeAppCommand(no_edge, url, &plain));
      if (length <= kWithout) {
        EXPECT_EQ(plain.program, url);
      } else {
        ExpectWellFormedPrefix(plain.program, url, kWithout);
      }

      BrowserCommand edge;
      EXPECT_TRUE(GetEdgeAppCommand(registry, url, &edge));
      ASSERT_TRUE(edge.parameters.has_value());
      const std::string& parameters = *edge.parameters;
      EXPECT_LE(parameters.size(), kWithout);
      ASSERT_GE(parameters.size(), 8u);
      EXPECT_EQ(parameters.substr(0, 7), "--app=\"");
      EXPECT_EQ(parameters.back(), '"');
      std::string inside = parameters.substr(7, parameters.size() - 8);
      if (length <= kWith) {
        EXPECT_EQ(inside, url);
      } else {
        ExpectWellFormedPrefix(inside, url, kWith);
      }
    }
  }
}

}  // namespace
