// The wide-character calls take names literally: names that end in a dot or a blank, which the
// 8-bit calls trim, and names outside the ANSI code page, which the 8-bit listing shows as "?",
// are listed, held and removed as they are. The names were made by the host in the Unix folder
// (see wine_run.py), since no ordinary Windows call makes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "win32_platform.h"

namespace {

const WideText kJapanese = u"\u65E5\u672C.txt";

std::map<WideText, uint32_t> ListWide(FileSystem& files, const WideText& folder) {
  std::map<WideText, uint32_t> names;
  WideFindEntry entry;
  uint32_t error = 0;
  std::unique_ptr<WideFindHandle> listing = files.FindFirstWide(folder + u"\\*", &entry, &error);
  if (!listing) return names;
  do {
    if (entry.name != u"." && entry.name != u"..") names[entry.name] = entry.attributes;
  } while (listing->Next(&entry));
  return names;
}

TEST(Win32LiteralNames, WideCallsListAndRemoveNamesTheHostMade) {
  const char* host_made = std::getenv("CONTRACT_HOST_NAMES");
  if (!host_made) GTEST_SKIP() << "run through wine_run.py, which makes the names";
  Win32FileSystem files;
  const WideText folder = u"\\\\?\\" + files.ToWide(host_made);

  std::map<WideText, uint32_t> names = ListWide(files, folder);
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
    std::unique_ptr<HeldFolder> held =
        files.HoldFolderWide(folder + u"\\dir.", &attributes, &error);
    ASSERT_TRUE(held) << error;
    EXPECT_NE(attributes & kAttributeDirectory, 0u);
    EXPECT_EQ(attributes & kAttributeReparsePoint, 0u);
    EXPECT_EQ(files.DeleteFileWide(folder + u"\\dir.\\inner.txt"), 0u);
  }
  EXPECT_EQ(files.RemoveFolderWide(folder + u"\\dir."), 0u);
  for (const WideText& name : {WideText(u"foo."), WideText(u"bar "), kJapanese}) {
    EXPECT_EQ(files.SetAttributesWide(folder + u"\\" + name, kAttributeNormal), 0u);
    EXPECT_EQ(files.DeleteFileWide(folder + u"\\" + name), 0u);
  }
  EXPECT_TRUE(ListWide(files, folder).empty());
  // Once gone, a literal path cannot find it.
  EXPECT_EQ(files.DeleteFileWide(folder + u"\\foo."), kErrorFileNotFound);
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
