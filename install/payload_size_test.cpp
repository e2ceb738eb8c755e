/*
 * Checks both ways of sizing a package on a fake file system. GetPayloadSize must count just the
 * files directly in the current folder, without the installer and the setup script, while
 * GetDescribedPayloadSize must walk the whole tree under "files". Sizes are chosen so that a file
 * wrongly counted or left out changes the total.
 */
#include "payload_size.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"

namespace {

// Unsigned 64-bit, so products such as 5 * kGiB do not overflow; sums are cast to int64_t where
// they are compared with a result.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(PayloadSizeTest, CountsTheFilesOfThePackageFolderOnly) {
  struct File {
    const char* name;
    uint64_t size;
    uint32_t attributes;
  };
  struct Case {
    const char* name;
    // Only its file name part matters: "C:acme.exe" has no backslash, yet must still leave out
    // acme.exe.
    const char* program_path;
    std::vector<File> files;
    int64_t expected;
  };
  // Distinct sizes show which files were counted: 1, 20 and 300 can give 321 only together. The
  // large case adds 5 GiB + 1 and 3 GiB to 8 GiB + 1, which a 32-bit sum would cut to 1.
  const Case cases[] = {
      {"own file and setup script left out, whatever their case",
       "C:\\pkg\\install.exe",
       {{"INSTALL.EXE", 1000, 0}, {"Setup.Bat", 500, 0}, {"uninstall.exe", 2000, 0}},
       2000},
      {"the installer is known by its own name, not by install.exe",
       "C:\\pkg\\acme-setup.exe",
       {{"install.exe", 1000, 0}, {"ACME-SETUP.exe", 700, 0}},
       1000},
      {"a name after a drive colon", "C:acme.exe", {{"acme.exe", 700, 0}, {"app.dat", 3, 0}}, 3},
      {"only A to Z compare without case", "C:\\pkg\\\xC4pp.exe", {{"\xE4pp.exe", 9, 0}}, 9},
      {"hidden, system and read-only files count",
       "C:\\pkg\\install.exe",
       {{"h.dat", 1, kAttributeHidden},
        {"s.dll", 20, kAttributeSystem},
        {"r.txt", 300, kAttributeReadOnly}},
       321},
      {"files of 4 GiB and more count in full",
       "C:\\pkg\\install.exe",
       {{"huge.bin", 5 * kGiB + 1, 0}, {"big.bin", 3 * kGiB, 0}},
       static_cast<int64_t>(8 * kGiB + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFolder("C:\\pkg");
    for (const File& f : c.files)
      fs.AddFile(std::string("C:\\pkg\\") + f.name, f.size, f.attributes);
    EXPECT_EQ(GetPayloadSize(fs, c.program_path), c.expected);
  }
}

// Just the 4096 bytes of app.exe count: neither the files in data, at either depth, nor the hidden
// empty folder may change the total.
TEST(PayloadSizeTest, SubfoldersAddNothing) {
  FakeFileSystem fs;
  fs.AddFile("C:\\pkg\\app.exe", 4096);
  fs.AddFile("C:\\pkg\\data\\big.bin", 1 << 20);
  fs.AddFile("C:\\pkg\\data\\more\\setup.bat", 5);
  fs.AddFolder("C:\\pkg\\empty", kAttributeDirectory | kAttributeHidden);
  EXPECT_EQ(GetPayloadSize(fs, "C:\\pkg\\install.exe"), 4096);
}

TEST(PayloadSizeTest, UnlistableFolderGivesZero) {
  FakeFileSystem fs;
  fs.AddFile("C:\\pkg\\app.exe", 4096);
  // The folder does hold a file, so the 0 comes from the failed listing and not from an empty
  // package.
  fs.fail_list["C:\\pkg"] = kErrorAccessDenied;
  EXPECT_EQ(GetPayloadSize(fs, "C:\\pkg\\install.exe"), 0);
}

// A described package keeps the app's files under files\, in their own folders.
TEST(PayloadSizeTest, ADescribedPackageCountsEveryFileUnderFiles) {
  // The files beside "files" have sizes of their own (90000, 3000 and 700), so counting any of
  // them would show in the total.
  FakeFileSystem fs;
  fs.current_folder = "C:\\pkg";
  fs.AddFile("C:\\pkg\\install.exe", 90000);
  fs.AddFile("C:\\pkg\\uninstall.exe", 3000);
  fs.AddFile("C:\\pkg\\setup\\D\\log.del", 700);
  fs.AddFile("C:\\pkg\\files\\demo.exe", 4096);
  fs.AddFile("C:\\pkg\\files\\data\\defaults.ini", 100, kAttributeHidden);
  fs.AddFile("C:\\pkg\\files\\data\\deep\\er\\big.bin", 3 * kGiB);
  fs.AddFolder("C:\\pkg\\files\\empty");
  // A link is counted as nothing: what it leads to is no file of the package.
  fs.AddFolder("C:\\pkg\\files\\linked", kAttributeDirectory | kAttributeReparsePoint);
  // Lies behind the link: following it would add 1 MiB.
  fs.AddFile("C:\\pkg\\files\\linked\\elsewhere.bin", 1 << 20);
  EXPECT_EQ(GetDescribedPayloadSize(fs), static_cast<int64_t>(4096 + 100 + 3 * kGiB));
  // What cannot be listed adds nothing, and the rest still counts.
  fs.fail_list["C:\\pkg\\files\\data\\"] = kErrorAccessDenied;
  // Only demo.exe is left: deep\er is reached through data, so its 3 GiB drop out together with
  // the 100 bytes of defaults.ini.
  EXPECT_EQ(GetDescribedPayloadSize(fs), 4096);
  fs.fail_list["C:\\pkg\\files\\"] = kErrorAccessDenied;
  EXPECT_EQ(GetDescribedPayloadSize(fs), 0);
}

}  // namespace
