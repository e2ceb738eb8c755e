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

#include "scratch.h"
#include "win32_platform.h"

namespace {

const WideText kJapanese = u"\u65E5\u672C.txt";

std::map<WideText, uint32_t> ListWide(HeldObject& folder) {
  std::map<WideText, uint32_t> names;
  std::vector<WideFindEntry> entries;
  if (folder.List(&entries) != 0) return names;
  for (const WideFindEntry& entry : entries) {
    if (entry.name != u"." && entry.name != u"..") names[entry.name] = entry.attributes;
  }
  return names;
}

// Deletes a name through its folder's handle by the old disposition, which every system has.
uint32_t DeleteEntry(HeldObject& folder, const WideText& name, EntryKind kind,
                     bool clear_read_only) {
  uint32_t attributes = 0, error = 0;
  std::unique_ptr<HeldObject> held =
      folder.Open(name, clear_read_only ? OpenFor::kResettingToDelete : OpenFor::kDeleting,
                  &attributes, &error);
  if (!held) return error;
  const bool is_folder = (attributes & kAttributeDirectory) != 0;
  if (kind == EntryKind::kFile && is_folder) return kErrorAccessDenied;
  if (kind == EntryKind::kFolder && !is_folder) return kErrorDirectory;
  if (clear_read_only && (attributes & kAttributeReadOnly)) {
    if (uint32_t code = held->SetAttributes(attributes & ~kAttributeReadOnly)) return code;
  }
  return held->Dispose(Disposition::kClassic);
}

// Holds a folder by its full path ("C:\..."): the drive's top, then each name below the one
// before.
std::vector<std::unique_ptr<HeldObject>> HoldPath(FileSystem& files, const WideText& path) {
  std::vector<std::unique_ptr<HeldObject>> way;
  uint32_t error = 0, attributes = 0;
  way.push_back(files.HoldTopByPath(u"\\\\?\\" + path.substr(0, 3), &error));
  for (size_t at = 3; way.back() && at < path.size();) {
    size_t end = path.find(u'\\', at);
    if (end == WideText::npos) end = path.size();
    way.push_back(
        way.back()->Open(path.substr(at, end - at), OpenFor::kHolding, &attributes, &error));
    at = end + 1;
  }
  return way;
}

TEST(Win32LiteralNames, HeldFoldersListAndRemoveNamesTheHostMade) {
  const char* host_made = std::getenv("CONTRACT_HOST_NAMES");
  if (!host_made) GTEST_SKIP() << "run through wine_run.py, which makes the names";
  Win32FileSystem files;
  std::vector<std::unique_ptr<HeldObject>> way = HoldPath(files, files.ToWide(host_made));
  ASSERT_TRUE(way.back());
  HeldObject& folder = *way.back();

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
    std::unique_ptr<HeldObject> held =
        folder.Open(u"dir.", OpenFor::kEmptying, &attributes, &error);
    ASSERT_TRUE(held) << error;
    EXPECT_NE(attributes & kAttributeDirectory, 0u);
    EXPECT_EQ(attributes & kAttributeReparsePoint, 0u);
    EXPECT_EQ(DeleteEntry(*held, u"inner.txt", EntryKind::kFile, false), 0u);
    EXPECT_EQ(held->Dispose(Disposition::kClassic), 0u);
  }
  for (const WideText& name : {WideText(u"foo."), WideText(u"bar "), kJapanese}) {
    EXPECT_EQ(DeleteEntry(folder, name, EntryKind::kFile, true), 0u);
  }
  EXPECT_TRUE(ListWide(folder).empty());
  // Once gone, a name cannot be found.
  EXPECT_EQ(DeleteEntry(folder, u"foo.", EntryKind::kFile, false), kErrorFileNotFound);
}

bool Shows(HeldObject& folder, const WideText& name) { return ListWide(folder).count(name) > 0; }

TEST(Win32HeldFolders, SwapAfterTheHoldChangesNothingThatIsReached) {
  const char* swap = std::getenv("CONTRACT_SWAP");
  if (!swap) GTEST_SKIP() << "run through wine_run.py, which swaps the folder";
  const std::string root = swap;
  Win32FileSystem files;
  std::vector<std::unique_ptr<HeldObject>> way = HoldPath(files, files.ToWide(root + "\\held"));
  ASSERT_TRUE(way.back());
  HeldObject& held = *way.back();
  EXPECT_EQ(ListWide(held).size(), 3u);

  // The host renames the held folder away and puts a link to the canary in its place.
  ASSERT_TRUE(WriteBytes(root + "\\request", "swap"));
  for (DWORD start = GetTickCount(); !PathExists(root + "\\done");) {
    ASSERT_LT(GetTickCount() - start, 10000u) << "the host did not swap";
    Sleep(10);
  }
  // By its path the folder is now the canary, which holds keep.txt, through a link, which a new
  // hold of the way finds; the handle still lists what was held.
  ASSERT_TRUE(PathExists(root + "\\held\\keep.txt"));
  {
    std::vector<std::unique_ptr<HeldObject>> again = HoldPath(files, files.ToWide(root));
    ASSERT_TRUE(again.back());
    uint32_t attributes = 0, error = 0;
    std::unique_ptr<HeldObject> link =
        again.back()->Open(u"held", OpenFor::kHolding, &attributes, &error);
    ASSERT_TRUE(link) << error;
    // Wine shows a Unix link as a reparse point without a tag.
    EXPECT_NE(attributes & kAttributeReparsePoint, 0u);
    EXPECT_EQ(link->ReparseTag(), 0u);
    ASSERT_TRUE(again.back()->Open(u"moved", OpenFor::kHolding, &attributes, &error)) << error;
    EXPECT_EQ(attributes & kAttributeReparsePoint, 0u);
  }
  std::map<WideText, uint32_t> names = ListWide(held);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names.count(u"keep.txt"), 0u);

  // Deleting through the handles never touches the canary. Wine deletes by the name stored at
  // the open when the last handle goes, and refuses when that name now leads elsewhere; so a
  // deletion is done only when a fresh listing through the handle no longer shows the entry.
  uint32_t attributes = 0, error = 0;
  {
    std::unique_ptr<HeldObject> sub = held.Open(u"sub", OpenFor::kEmptying, &attributes, &error);
    ASSERT_TRUE(sub) << error;
    EXPECT_EQ(ListWide(*sub).count(u"c.txt"), 1u);
    DeleteEntry(*sub, u"c.txt", EntryKind::kFile, false);
    if (!Shows(*sub, u"c.txt")) sub->Dispose(Disposition::kClassic);
  }
  DeleteEntry(held, u"a.txt", EntryKind::kFile, false);
  DeleteEntry(held, u"b.txt", EntryKind::kFile, false);
  for (const char* kept : {"a.txt", "b.txt", "sub\\c.txt", "keep.txt"}) {
    SCOPED_TRACE(kept);
    EXPECT_TRUE(PathExists(root + "\\canary\\" + kept));
  }
  for (const WideText& name : {WideText(u"a.txt"), WideText(u"b.txt"), WideText(u"sub")}) {
    if (!Shows(held, name)) EXPECT_FALSE(PathExists(root + "\\moved\\" + files.ToAnsi(name)));
  }
}

TEST(Win32HeldFolders, OpenListAndDeleteThroughHandles) {
  const char* open = std::getenv("CONTRACT_OPEN_FOLDER");
  if (!open) GTEST_SKIP() << "run through wine_run.py, which makes the folder";
  const std::string root = open;
  ASSERT_TRUE(CreateDirectoryA((root + "\\t").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((root + "\\t\\Sub").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(root + "\\t\\Sub\\f.txt", "x"));
  ASSERT_TRUE(WriteBytes(root + "\\t\\ro.txt", "x"));
  ASSERT_TRUE(SetFileAttributesA((root + "\\t\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  Win32FileSystem files;
  std::vector<std::unique_ptr<HeldObject>> way = HoldPath(files, files.ToWide(root + "\\t"));
  ASSERT_TRUE(way.back());
  HeldObject& folder = *way.back();
  std::map<WideText, uint32_t> names = ListWide(folder);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[u"Sub"] & kAttributeDirectory, 0u);
  uint32_t attributes = 0, error = 0;
  // Names are looked up without regard to case, and a missing one is a missing file.
  EXPECT_FALSE(folder.Open(u"none", OpenFor::kHolding, &attributes, &error));
  EXPECT_EQ(error, kErrorFileNotFound);
  // A folder that holds something is not deleted; a read-only file only when asked to clear it.
  EXPECT_EQ(DeleteEntry(folder, u"SUB", EntryKind::kFolder, false), kErrorDirNotEmpty);
  EXPECT_EQ(DeleteEntry(folder, u"Sub", EntryKind::kFile, false), kErrorAccessDenied);
  EXPECT_NE(DeleteEntry(folder, u"ro.txt", EntryKind::kFile, false), 0u);
  EXPECT_TRUE(Shows(folder, u"ro.txt"));
  EXPECT_EQ(DeleteEntry(folder, u"ro.txt", EntryKind::kFile, true), 0u);
  {
    std::unique_ptr<HeldObject> sub = folder.Open(u"sub", OpenFor::kEmptying, &attributes, &error);
    ASSERT_TRUE(sub) << error;
    EXPECT_NE(attributes & kAttributeDirectory, 0u);
    EXPECT_EQ(sub->Dispose(Disposition::kClassic), kErrorDirNotEmpty);
    EXPECT_EQ(DeleteEntry(*sub, u"F.TXT", EntryKind::kFile, false), 0u);
    EXPECT_EQ(sub->Dispose(Disposition::kClassic), 0u);
  }
  EXPECT_TRUE(ListWide(folder).empty());
  way.pop_back();
  EXPECT_TRUE(RemoveDirectoryA((root + "\\t").c_str()));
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
