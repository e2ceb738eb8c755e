// The wide-character calls take names literally: names that end in a dot or a blank, which the
// 8-bit calls trim, and names outside the ANSI code page, which the 8-bit listing shows as "?",
// are listed, held and removed as they are. The names were made by the host in the Unix folder
// (see wine_run.py), since no ordinary Windows call makes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "win32_platform.h"

namespace {

const WideText kJapanese = u"\u65E5\u672C.txt";

std::map<WideText, uint32_t> ListWide(HeldFolder& folder) {
  std::map<WideText, uint32_t> names;
  std::vector<WideFindEntry> entries;
  if (folder.List(&entries) != 0) return names;
  for (const WideFindEntry& entry : entries) {
    if (entry.name != u"." && entry.name != u"..") names[entry.name] = entry.attributes;
  }
  return names;
}

// Holds a folder by its full path ("C:\..."): the drive's top, then each name below the one
// before.
std::vector<std::unique_ptr<HeldFolder>> HoldPath(FileSystem& files, const WideText& path) {
  std::vector<std::unique_ptr<HeldFolder>> way;
  uint32_t error = 0, attributes = 0;
  way.push_back(files.HoldTop(u"\\\\?\\" + path.substr(0, 3), &error));
  for (size_t at = 3; way.back() && at < path.size();) {
    size_t end = path.find(u'\\', at);
    if (end == WideText::npos) end = path.size();
    way.push_back(way.back()->Open(path.substr(at, end - at), false, &attributes, &error));
    at = end + 1;
  }
  return way;
}

TEST(Win32LiteralNames, HeldFoldersListAndRemoveNamesTheHostMade) {
  const char* host_made = std::getenv("CONTRACT_HOST_NAMES");
  if (!host_made) GTEST_SKIP() << "run through wine_run.py, which makes the names";
  Win32FileSystem files;
  std::vector<std::unique_ptr<HeldFolder>> way = HoldPath(files, files.ToWide(host_made));
  ASSERT_TRUE(way.back());
  HeldFolder& folder = *way.back();

  std::map<WideText, uint32_t> names = ListWide(folder);
  ASSERT_EQ(names.size(), 4u);
  ASSERT_TRUE(names.count(u"foo."));
  ASSERT_TRUE(names.count(u"bar "));
  ASSERT_TRUE(names.count(kJapanese));
  ASSERT_TRUE(names.count(u"dir."));
  EXPECT_NE(names[u"dir."] & kAttributeDirectory, 0u);

  // Shown on the console as the system converts it: what the code page lacks becomes "?".
  if (GetACP() == 1252) {
    EXPECT_EQ(files.ToAnsi(kJapanese), "??.txt");
  }
  EXPECT_EQ(files.ToAnsi(u"bar "), "bar ");

  uint32_t attributes = 0, error = 0;
  {
    std::unique_ptr<HeldFolder> held = folder.Open(u"dir.", true, &attributes, &error);
    ASSERT_TRUE(held) << error;
    EXPECT_NE(attributes & kAttributeDirectory, 0u);
    EXPECT_EQ(attributes & kAttributeReparsePoint, 0u);
    EXPECT_EQ(held->DeleteEntry(u"inner.txt", EntryKind::kFile, false), 0u);
    EXPECT_EQ(held->Delete(), 0u);
  }
  for (const WideText& name : {WideText(u"foo."), WideText(u"bar "), kJapanese}) {
    EXPECT_EQ(folder.DeleteEntry(name, EntryKind::kFile, true), 0u);
  }
  EXPECT_TRUE(ListWide(folder).empty());
  // Once gone, a name cannot be found.
  EXPECT_EQ(folder.DeleteEntry(u"foo.", EntryKind::kFile, false), kErrorFileNotFound);
}

TEST(Win32LiteralNames, FullPathResolvesAsTheSystemDoes) {
  Win32FileSystem files;
  struct Case {
    const char* path;
    const char* full;
  };
  const Case cases[] = {
      {"C:\\app\\x\\..\\data", "C:\\app\\data"},
      {"C:\\app\\.\\data\\", "C:\\app\\data\\"},
      {"C:/app/data", "C:\\app\\data"},
      {"C:\\app\\data. ", "C:\\app\\data"},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string full;
    ASSERT_EQ(files.FullPath(c.path, &full), 0u);
    EXPECT_EQ(full, c.full);
  }
}

}  // namespace
