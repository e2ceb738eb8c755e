// What Wine answers for the ways of deletion through a held handle, and the reparse tag it gives.
#include <gtest/gtest.h>

#include <memory>

#include "scratch.h"
#include "win32_platform.h"

namespace {

std::unique_ptr<HeldObject> HoldScratch(Win32FileSystem& files, const ScratchFolder& scratch) {
  uint32_t attributes = 0, error = 0;
  std::unique_ptr<HeldObject> folder =
      files.HoldByPath(scratch.path(), FileSystem::HoldFor::kAsItself, &attributes, &error);
  EXPECT_TRUE(folder) << error;
  return folder;
}

TEST(Win32HeldDeletion, WineLacksTheNewClassAndTheOldOneDeletesAsItDid) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteBytes(scratch / "f.txt", "x"));
  ASSERT_TRUE(WriteBytes(scratch / "ro.txt", "x"));
  ASSERT_TRUE(SetFileAttributesA((scratch / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  Win32FileSystem files;
  std::unique_ptr<HeldObject> folder = HoldScratch(files, scratch);
  ASSERT_TRUE(folder);
  uint32_t attributes = 0, error = 0;
  {
    std::unique_ptr<HeldObject> held =
        folder->Open(u"f.txt", OpenFor::kDeleting, &attributes, &error);
    ASSERT_TRUE(held) << error;
    // Wine 8's SetFileInformationByHandle does not know FileDispositionInfoEx and refuses it as an
    // invalid parameter, with or without the read-only flag, as Windows before the class came
    // does: the answer that sends the deletion to the old class.
    EXPECT_EQ(held->Dispose(Disposition::kPosixIgnoringReadOnly), kErrorInvalidParameter);
    EXPECT_EQ(held->Dispose(Disposition::kPosix), kErrorInvalidParameter);
    EXPECT_EQ(held->Dispose(Disposition::kClassic), 0u);
  }
  EXPECT_FALSE(PathExists(scratch / "f.txt"));
  // The fallback for a read-only file with one name: its attribute is reset through its own
  // handle, then it is marked.
  std::unique_ptr<HeldObject> held =
      folder->Open(u"ro.txt", OpenFor::kResettingToDelete, &attributes, &error);
  ASSERT_TRUE(held) << error;
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);
  EXPECT_EQ(held->Dispose(Disposition::kClassic), kErrorAccessDenied);
  uint32_t links = 0;
  EXPECT_EQ(held->Links(&links), 0u);
  EXPECT_EQ(links, 1u);
  EXPECT_EQ(held->SetAttributes(attributes & ~kAttributeReadOnly), 0u);
  EXPECT_EQ(held->Dispose(Disposition::kClassic), 0u);
  held.reset();
  EXPECT_FALSE(PathExists(scratch / "ro.txt"));
}

TEST(Win32HeldDeletion, NameMarkedForDeletionStaysWhileOpenElsewhere) {
  ScratchFolder scratch;
  ASSERT_TRUE(WriteBytes(scratch / "f.txt", "x"));
  HANDLE elsewhere = CreateFileA((scratch / "f.txt").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);
  Win32FileSystem files;
  std::unique_ptr<HeldObject> folder = HoldScratch(files, scratch);
  ASSERT_TRUE(folder);
  uint32_t attributes = 0, error = 0;
  {
    std::unique_ptr<HeldObject> held =
        folder->Open(u"f.txt", OpenFor::kDeleting, &attributes, &error);
    ASSERT_TRUE(held) << error;
    EXPECT_EQ(held->Dispose(Disposition::kClassic), 0u);
  }
  // Windows refuses the open with STATUS_DELETE_PENDING, which the seam gives as
  // kErrorDeletePending; Wine 8 still opens the name (the fakes model Windows).
  {
    std::unique_ptr<HeldObject> again =
        folder->Open(u"f.txt", OpenFor::kHolding, &attributes, &error);
    EXPECT_TRUE(again || error == kErrorDeletePending) << error;
  }
  EXPECT_TRUE(PathExists(scratch / "f.txt"));  // the name stays while another handle is open
  CloseHandle(elsewhere);
  EXPECT_FALSE(PathExists(scratch / "f.txt"));
}

}  // namespace
