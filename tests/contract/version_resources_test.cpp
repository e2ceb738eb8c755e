// Win32VersionResources and FakeVersionResources on the same files: this test program (version
// 3.258.65535.7 from its own resource), the versioned fixture (2.1.0.7), a program without a
// version resource and a missing file. The version text and number on top of them come out the
// same.
#include <gtest/gtest.h>

#include <memory>

#include "fake_system.h"
#include "file_version.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

// Runs the tests below once per parameter with the same expectations, so a fake that drifts from
// the real queries fails under its own name.
class VersionResourcesContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_ = ProgramFolder();
    self_ = folder_ + "\\contract_tests.exe";
    versioned_ = folder_ + "\\versioned.exe";
    plain_ = folder_ + "\\recorder.exe";
    missing_ = folder_ + "\\no_such_file.exe";
    // A fatal failure here makes GoogleTest skip the test body, so no case runs without its
    // fixtures or with versions_ still null.
    ASSERT_TRUE(PathExists(versioned_) && PathExists(plain_)) << "fixtures in " << folder_;
    if (GetParam() == "real") {
      versions_ = std::make_unique<Win32VersionResources>();
    } else {
      auto fake = std::make_unique<FakeVersionResources>();
      // Only these two paths get a version; plain_ and missing_ stay unregistered, so the fake
      // must report them as having none.
      fake->versions[self_] = {3, 258, 65535, 7};
      fake->versions[versioned_] = {2, 1, 0, 7};
      versions_ = std::move(fake);
    }
    // The empty name in VersionTextAndNumberOnTop resolves through this path, for the real
    // implementation too.
    system_.module_path = self_;
  }

  std::string folder_, self_, versioned_, plain_, missing_;
  std::unique_ptr<VersionResources> versions_;
  FakeSystemInfo system_;
};

TEST_P(VersionResourcesContract, ReadsTheFixedFileVersion) {
  struct Case {
    std::string path;
    // Each half packs two 16-bit parts, the first in the high word: 3.258 is 0x00030102 and
    // 65535.7 is 0xFFFF0007. The u suffix matters, as 65535 << 16 does not fit a signed int.
    uint32_t ms, ls;
  } cases[] = {
      {self_, (3u << 16) | 258, (65535u << 16) | 7},
      {versioned_, (2u << 16) | 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.path);
    uint32_t size = versions_->InfoSize(c.path);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block;
    ASSERT_TRUE(versions_->ReadInfo(c.path, size, &block));
    uint32_t ms = 0, ls = 0;
    ASSERT_TRUE(versions_->QueryFileVersion(block, &ms, &ls));
    EXPECT_EQ(ms, c.ms);
    EXPECT_EQ(ls, c.ls);
  }
}

TEST_P(VersionResourcesContract, FilesWithoutAVersionHaveNoSize) {
  for (const std::string& path : {plain_, missing_, std::string()}) {
    SCOPED_TRACE(GetParam() + " '" + path + "'");
    EXPECT_EQ(versions_->InfoSize(path), 0u);
    std::vector<uint8_t> block;
    EXPECT_FALSE(versions_->ReadInfo(path, 0, &block));
  }
  uint32_t ms = 0, ls = 0;
  EXPECT_FALSE(versions_->QueryFileVersion({}, &ms, &ls));
}

TEST_P(VersionResourcesContract, VersionTextAndNumberOnTop) {
  struct Case {
    std::string name;  // empty: the running program's own file
    std::string text;
    // The ms half fills the upper 32 bits and ls the lower: 3, 258, 65535, 7 become 0003, 0102,
    // FFFF, 0007.
    uint64_t number;
  } cases[] = {
      {"", "3.258.65535.7", 0x00030102FFFF0007ull},
      {versioned_, "2.1.0.7", 0x0002000100000007ull},
      {plain_, "", 0},
      {missing_, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " '" + c.name + "'");
    EXPECT_EQ(GetFileVersionText(*versions_, system_, c.name), c.text);
    EXPECT_EQ(GetFileVersionNumber(*versions_, system_, c.name), c.number);
  }
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, VersionResourcesContract, testing::Values("real", "fake"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // The parameter itself becomes the suffix of the test name, so an added
                           // value must be unique and hold only letters, digits and underscores.
                           return info.param;
                         });

}  // namespace
