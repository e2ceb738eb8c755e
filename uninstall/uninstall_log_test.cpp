#include "uninstall_log.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fake_system.h"

namespace {

using Names = std::vector<std::string>;

constexpr char kPath[] = "C:\\tarnwick\\demo.del";

class UninstallLogTest : public ::testing::Test {
 protected:
  FakeProfile profile;
  UninstallLog log{profile, kPath};
};

TEST_F(UninstallLogTest, SectionsAndNamesMatchWithoutRegardToCase) {
  profile.files[kPath] =
      "[app]\r\nNAME=Demo App\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n"
      "[FILES]\r\nb=C:\\b.txt\r\na=C:\\a.txt\r\nC=C:\\c.txt\r\n"
      "[Other]\r\nx=y\r\n";
  EXPECT_EQ(log.Read("App", "Name", "tarnwick"), "Demo App");
  EXPECT_EQ(log.Read("APP", "program", ""), "C:\\Apps\\Demo\\demo.exe");
  EXPECT_EQ(log.ListSection("Files"), (Names{"b", "a", "C"}));  // file order, names as written
  EXPECT_EQ(log.ListSection("files"), (Names{"b", "a", "C"}));
  EXPECT_EQ(log.Read("Files", "c", "?error"), "C:\\c.txt");
}

TEST_F(UninstallLogTest, MissingFileSectionOrEntryGivesEmptyListsAndDefaults) {
  EXPECT_EQ(log.ListSection("Files"), Names{});
  EXPECT_EQ(log.Read("App", "Name", "tarnwick app"), "tarnwick app");
  profile.files[kPath] = "[App]\r\nProgram=x\r\n[Empty]\r\n";
  EXPECT_EQ(log.ListSection("Keys"), Names{});
  EXPECT_EQ(log.ListSection("Empty"), Names{});
  EXPECT_EQ(log.Read("App", "Name", "tarnwick"), "tarnwick");
  EXPECT_EQ(log.Read("Keys", "Software\\Demo", ""), "");
}

TEST_F(UninstallLogTest, QuotesAroundAValueAreStripped) {
  profile.files[kPath] =
      "[Files]\r\n"
      "double=\"C:\\Program Files\\Demo\\a.txt\"\r\n"
      "single='C:\\b.txt'\r\n"
      "inner=C:\\\"odd\"\\c.txt\r\n"
      "empty=\"\"\r\n";
  EXPECT_EQ(log.Read("Files", "double", "?error"), "C:\\Program Files\\Demo\\a.txt");
  EXPECT_EQ(log.Read("Files", "single", "?error"), "C:\\b.txt");
  EXPECT_EQ(log.Read("Files", "inner", "?error"), "C:\\\"odd\"\\c.txt");
  EXPECT_EQ(log.Read("Files", "empty", "?error"), "");
}

TEST_F(UninstallLogTest, LongValueIsCutTo2047Characters) {
  for (size_t length : {size_t{2046}, size_t{2047}, size_t{2048}, size_t{3000}}) {
    SCOPED_TRACE(length);
    std::string value(length, 'v');
    value[0] = 'C';
    profile.files[kPath] = "[Files]\r\nf=" + value + "\r\n";
    EXPECT_EQ(log.Read("Files", "f", "?error"), value.substr(0, 2047));
  }
}

TEST_F(UninstallLogTest, EverySectionReadGoesToTheFileAsItIsNow) {
  profile.files[kPath] = "[Files]\r\na=1\r\n";
  EXPECT_EQ(log.ListSection("Files"), Names{"a"});
  profile.files[kPath] = "[Files]\r\na=2\r\nb=3\r\n";
  EXPECT_EQ(log.ListSection("Files"), (Names{"a", "b"}));
  EXPECT_EQ(log.Read("Files", "a", ""), "2");
  profile.files.erase(kPath);
  EXPECT_EQ(log.Read("Files", "a", "gone"), "gone");
}

// Names of the given lengths, each made unique by its number.
std::string SectionOf(const Names& names) {
  std::string text = "[Files]\r\n";
  for (const std::string& name : names) text += name + "=C:\\" + name + "\r\n";
  return text;
}

// Unique names whose list (each name and its zero byte) takes exactly the given bytes.
Names NamesTaking(size_t bytes) {
  Names names;
  size_t used = 0;
  auto add = [&](size_t length) {
    char number[16];
    std::snprintf(number, sizeof number, "n%06zu", names.size());
    std::string name = number;
    name.resize(length, 'x');
    used += length + 1;
    names.push_back(name);
  };
  while (bytes - used > 2 * 41) add(40);
  size_t rest = bytes - used;  // more than 41: two names of at least 20
  add(rest / 2 - 1);
  add(bytes - used - 1);
  return names;
}

TEST_F(UninstallLogTest, SectionOfAnySizeIsListedWholeAndInOrder) {
  // Around the 16 KB first room and its doublings: a list of names that takes exactly these
  // many bytes (each name with its zero byte), and far more.
  for (size_t bytes :
       {size_t{16380}, size_t{16381}, size_t{16382}, size_t{16383}, size_t{16384}, size_t{16385},
        size_t{32766}, size_t{32767}, size_t{32768}, size_t{100000}}) {
    SCOPED_TRACE(bytes);
    Names names = NamesTaking(bytes);
    size_t taken = 0;
    for (const std::string& name : names) taken += name.size() + 1;
    ASSERT_EQ(taken, bytes);
    profile.files[kPath] = SectionOf(names);
    Names listed = log.ListSection("Files");
    ASSERT_EQ(listed.size(), names.size());
    EXPECT_EQ(listed, names);
    EXPECT_EQ(log.Read("Files", listed.back(), "?error"), "C:\\" + names.back());
  }
}

// Each entry read in one go carries the value that reading its name alone gives, whatever the
// line looks like.
TEST_F(UninstallLogTest, EntriesReadInOneGoMatchReadingEachName) {
  profile.files[kPath] =
      "[Files]\r\n"
      "  a  =  C:\\a.txt  \r\n"
      "quoted=\"C:\\Program Files\\b.txt\"\r\n"
      "single='C:\\c.txt'\r\n"
      "half=\"C:\\d.txt\r\n"
      "; a comment=C:\\not\\a\\name.txt\r\n"
      "a line without its value\r\n"
      "empty=\r\n"
      "A=C:\\second\\a.txt\r\n"  // a name met before, in another case: the first one's value
      "long=C:\\" +
      std::string(3000, 'x') + "\r\n[Other]\r\nz=C:\\z.txt\r\n";
  std::vector<LogEntry> entries = log.ReadEntries("files");
  Names names;
  for (const LogEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    names.push_back(entry.name);
    EXPECT_EQ(entry.value, log.Read("Files", entry.name, "?error"));
  }
  EXPECT_EQ(names, log.ListSection("Files"));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[1].value, "C:\\Program Files\\b.txt");
  EXPECT_EQ(entries[5].value, "C:\\a.txt");
  EXPECT_EQ(entries[6].value.size(), 2047u);
  EXPECT_TRUE(log.ReadEntries("Keys").empty());
  profile.files.erase(kPath);
  EXPECT_TRUE(log.ReadEntries("Files").empty());
}

// The uninstaller reads [Files] of ten thousand entries and more: a few reads of the file while
// the room grows, not one read per entry.
TEST_F(UninstallLogTest, LargeSectionOfEntriesIsReadWholeNotEntryByEntry) {
  Names names = NamesTaking(100000);
  profile.files[kPath] = SectionOf(names);
  profile.reads = 0;
  std::vector<LogEntry> entries = log.ReadEntries("Files");
  ASSERT_EQ(entries.size(), names.size());
  EXPECT_EQ(entries.back().name, names.back());
  EXPECT_EQ(entries.back().value, "C:\\" + names.back());
  EXPECT_LE(profile.reads, 5) << "the room doubles from 16 KB";
}

TEST_F(UninstallLogTest, ShortSectionTakesOneRead) {
  profile.files[kPath] = SectionOf({"a", "b"});
  profile.reads = 0;
  log.ListSection("Files");
  EXPECT_EQ(profile.reads, 1);
}

}  // namespace
