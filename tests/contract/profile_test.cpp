// Win32Profile and FakeProfile read the same INI texts by the same rules: the uninstall log is
// read through them, so every rule the log reading relies on runs against both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_system.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

const std::string kLog =
    "[App]\r\n"
    "Name=Demo App\r\n"
    "Program = C:\\Apps\\demo.exe  \r\n"
    "Quoted=\"  keeps its blanks  \"\r\n"
    "Single='single'\r\n"
    "HalfQuoted=\"open\r\n"
    "Empty=\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "\r\n"
    "[ Files ]\r\n"
    "a=C:\\Apps\\a.txt\r\n"
    "; a comment=not a name\r\n"
    "B=C:\\Apps\\b.txt\r\n"
    "a line without its value\r\n"
    "c=C:\\Apps\\c.txt\r\n"
    "[Empty Section]\r\n"
    "[lower]\n"
    "unix=line ends\n";

// One INI reader under test, with the log above at path().
class World {
 public:
  virtual ~World() = default;
  virtual Profile& profile() = 0;
  virtual std::string path() = 0;
  virtual std::string missing_path() = 0;
  virtual void Write(const std::string& text) = 0;
};

class RealWorld : public World {
 public:
  Profile& profile() override { return profile_; }
  std::string path() override { return scratch_ / "demo.del"; }
  std::string missing_path() override { return scratch_ / "missing.del"; }
  void Write(const std::string& text) override { ASSERT_TRUE(WriteBytes(path(), text)); }

 private:
  ScratchFolder scratch_;
  Win32Profile profile_;
};

class FakeWorld : public World {
 public:
  Profile& profile() override { return profile_; }
  std::string path() override { return "C:\\tarnwick\\demo.del"; }
  std::string missing_path() override { return "C:\\tarnwick\\missing.del"; }
  void Write(const std::string& text) override { profile_.files[path()] = text; }

 private:
  FakeProfile profile_;
};

class ProfileContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "real") {
      world_ = std::make_unique<RealWorld>();
    } else {
      world_ = std::make_unique<FakeWorld>();
    }
    world_->Write(kLog);
  }

  // Reads a value with a room, and returns what lands in the buffer; *count is the result.
  std::string Read(const char* section, const char* key, const char* fallback, uint32_t room,
                   uint32_t* count, const std::string& path = "") {
    std::string buffer(room + 16, '\x7f');
    *count = world_->profile().ReadByPath(section, key, fallback, buffer.data(), room,
                                          path.empty() ? world_->path() : path);
    EXPECT_EQ(buffer[room], '\x7f') << "written past the room";
    return buffer.substr(0, room);
  }

  std::unique_ptr<World> world_;
};

TEST_P(ProfileContract, ValuesFollowTheIniRules) {
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"App", "Name", "Demo App"},
      {"app", "NAME", "Demo App"},                // sections and names without case
      {"Files", "b", "C:\\Apps\\b.txt"},          // blanks around the section name
      {"App", "Program", "C:\\Apps\\demo.exe"},   // blanks around name and value
      {"App", "Quoted", "  keeps its blanks  "},  // the quotes go, the blanks stay
      {"App", "Single", "single"},
      {"App", "HalfQuoted", "\"open"},  // one quote alone stays
      {"App", "Empty", ""},             // present and empty: not the default
      {"App", "Twice", "first"},        // the first of two wins
      {"lower", "unix", "line ends"},   // line ends without CR
      {"App", "Missing", "(default)"},
      {"Nowhere", "Name", "(default)"},
      {"Files", "a line without its value", "(default)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " [" + c.section + "] " + c.key);
    uint32_t count = 0;
    std::string buffer = Read(c.section, c.key, "(default)", 64, &count);
    EXPECT_EQ(std::string(buffer.c_str()), c.value);
    EXPECT_EQ(count, c.value.size());
  }
}

TEST_P(ProfileContract, LongValuesAreCutToTheRoom) {
  const std::string long_value(3000, 'x');
  world_->Write("[PreExecute]\r\nrun=" + long_value + "\r\n");
  struct Case {
    uint32_t room;
    size_t kept;
  } cases[] = {{2048, 2047}, {2, 1}, {3001, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " room " + std::to_string(c.room));
    uint32_t count = 0;
    std::string buffer = Read("PreExecute", "run", "", c.room, &count);
    EXPECT_EQ(count, c.kept);
    EXPECT_EQ(std::string(buffer.c_str()), long_value.substr(0, c.kept));
  }
}

// Comment lines and lines without "=" are no entries.
TEST_P(ProfileContract, SectionListsNamesInFileOrder) {
  uint32_t count = 0;
  std::string buffer = Read("files", nullptr, "", 256, &count);
  const std::string names("a\0B\0c\0", 6);
  EXPECT_EQ(count, names.size());
  EXPECT_EQ(buffer.substr(0, names.size() + 1), names + std::string(1, '\0'));

  buffer = Read("Empty Section", nullptr, "", 256, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer[0], '\0');
  buffer = Read("Nowhere", nullptr, "", 256, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer[0], '\0');
}

// The log reader grows its room until the count shows that the list fitted, and reads only as
// far as the count; past the count, Wine writes one zero byte where Windows documents two.
TEST_P(ProfileContract, SectionListThatDoesNotFitGivesRoomMinusTwo) {
  // "a\0B\0c\0\0" takes 7 bytes.
  for (uint32_t room : {6u, 5u, 4u, 3u}) {
    SCOPED_TRACE(GetParam() + " room " + std::to_string(room));
    uint32_t count = 0;
    std::string buffer = Read("Files", nullptr, "", room, &count);
    EXPECT_EQ(count, room - 2);
    EXPECT_EQ(buffer.substr(0, room - 1),
              std::string("a\0B\0c\0", 6).substr(0, room - 2) + std::string(1, '\0'));
  }
  uint32_t count = 0;
  Read("Files", nullptr, "", 8, &count);
  EXPECT_EQ(count, 6u) << "room for the list and its closing zero byte";
}

// A section read whole gives its lines as they stand, trimmed but with their quotes: the log
// reader strips the quotes itself, as a read of one name does.
TEST_P(ProfileContract, SectionLinesKeepTheirQuotesAndLeaveOutComments) {
  struct Case {
    const char* section;
    std::vector<std::string> lines;
  } cases[] = {
      {"files",
       {"a=C:\\Apps\\a.txt", "B=C:\\Apps\\b.txt", "a line without its value", "c=C:\\Apps\\c.txt"}},
      {"App",
       {"Name=Demo App", "Program=C:\\Apps\\demo.exe", "Quoted=\"  keeps its blanks  \"",
        "Single='single'", "HalfQuoted=\"open", "Empty=", "Twice=first", "Twice=second"}},
      {"Empty Section", {}},
      {"Nowhere", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " [" + c.section + "]");
    std::string buffer(256 + 16, '\x7f');
    uint32_t count =
        world_->profile().ReadSectionByPath(c.section, buffer.data(), 256, world_->path());
    std::string expected;
    for (const std::string& line : c.lines) expected.append(line).push_back('\0');
    EXPECT_EQ(buffer.substr(0, count), expected);
    EXPECT_EQ(buffer[count], '\0');
  }
  SCOPED_TRACE(GetParam() + " a section that does not fit gives room - 2");
  std::string buffer(32 + 16, '\x7f');
  EXPECT_EQ(world_->profile().ReadSectionByPath("files", buffer.data(), 32, world_->path()), 30u);
  EXPECT_EQ(buffer[32], '\x7f') << "written past the room";
  EXPECT_EQ(world_->profile().ReadSectionByPath("files", buffer.data(), 32, world_->missing_path()),
            0u);
}

TEST_P(ProfileContract, MissingFileGivesTheDefault) {
  uint32_t count = 0;
  std::string buffer = Read("App", "Name", "tarnwick app", 64, &count, world_->missing_path());
  EXPECT_EQ(std::string(buffer.c_str()), "tarnwick app");
  EXPECT_EQ(count, 12u);
  buffer = Read("App", nullptr, "", 64, &count, world_->missing_path());
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer[0], '\0');
  SCOPED_TRACE("a default longer than the room is cut too");
  buffer = Read("App", "Name", "tarnwick app", 5, &count, world_->missing_path());
  EXPECT_EQ(std::string(buffer.c_str()), "tarn");
  EXPECT_EQ(count, 4u);
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, ProfileContract, testing::Values("real", "fake"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
