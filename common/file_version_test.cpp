/*
 * Checks the text and the number made from a file's version against fake version resources, with
 * no real files read. The fixture sets up one file for each outcome of the lookup, and tests add
 * further versions under names of their own. The comparison tests use values that would come out
 * in the wrong order if a field were cut to 8 bits or taken as signed.
 */
#include "file_version.h"

#include <gtest/gtest.h>

#include "fake_system.h"

namespace {

// GoogleTest builds a new fixture for each test, so versions added in one test are not seen by
// another.
class FileVersionTest : public ::testing::Test {
 protected:
  FileVersionTest() {
    system.module_path = "C:\\tarnwick\\uninstall.exe";
    versions.versions["C:\\tarnwick\\uninstall.exe"] = {1, 0, 0, 0};
    versions.versions["C:\\Apps\\Demo\\demo.exe"] = {2, 10, 0, 15};
    versions.unreadable["C:\\Apps\\Demo\\broken.exe"] = true;          // the read fails
    versions.unreadable["C:\\Apps\\Demo\\no-fixed-info.exe"] = false;  // no root block
  }

  FakeSystemInfo system;
  FakeVersionResources versions;
};

TEST_F(FileVersionTest, TextAndNumberForEveryKindOfFile) {
  struct Case {
    const char* file;
    const char* text;
    uint64_t number;
  };
  const Case cases[] = {
      {"C:\\Apps\\Demo\\demo.exe", "2.10.0.15", 0x0002000A'0000000FULL},
      // Names are the system's: compared without regard to case.
      {"c:\\apps\\demo\\DEMO.EXE", "2.10.0.15", 0x0002000A'0000000FULL},
      // The empty name is the running program's own file.
      {"", "1.0.0.0", 0x00010000'00000000ULL},
      // A missing file and a file without a version resource look the same.
      {"C:\\Apps\\Demo\\missing.exe", "", 0},
      {"C:\\Apps\\Demo\\readme.ini", "", 0},
      // A resource that is there but cannot be used.
      {"C:\\Apps\\Demo\\broken.exe", "Unknown version", 0},
      {"C:\\Apps\\Demo\\no-fixed-info.exe", "Unknown version", 0},
  };
  for (const Case& c : cases) {
    // Names the file in a failure message, as the checks in the loop share the same lines.
    SCOPED_TRACE(c.file);
    EXPECT_EQ(GetFileVersionText(versions, system, c.file), c.text);
    EXPECT_EQ(GetFileVersionNumber(versions, system, c.file), c.number);
  }
}

TEST_F(FileVersionTest, TextShowsEverySixteenBitFieldInFull) {
  // Each field needs more than 8 bits, and 65535 is the largest that 16 bits hold.
  versions.versions["C:\\big.exe"] = {65535, 300, 256, 65534};
  EXPECT_EQ(GetFileVersionText(versions, system, "C:\\big.exe"), "65535.300.256.65534");
}

TEST_F(FileVersionTest, NumbersCompareFieldByFieldMajorFirst) {
  struct Case {
    FakeVersionResources::Version older, newer;
  };
  // Each pair differs by a step that a faulty packing would lose: 260 cut to 8 bits is 4, equal to
  // the older build, and 300 - 256 is 44, what 300 would be cut to.
  const Case cases[] = {
      // The low byte alone would put 1.0.0.256 below 1.0.0.1.
      {{1, 0, 0, 1}, {1, 0, 0, 256}},
      {{1, 2, 3, 4}, {1, 2, 3, 260}},
      {{300 - 256, 2, 3, 4}, {300, 2, 3, 4}},
      // Compared unsigned: a major field of 128 or more is not negative.
      {{127, 255, 255, 255}, {200, 0, 0, 0}},
      {{32767, 65535, 65535, 65535}, {32768, 0, 0, 0}},
      {{1, 65535, 65535, 65535}, {2, 0, 0, 0}},
      {{1, 2, 65535, 65535}, {1, 3, 0, 0}},
      {{1, 2, 3, 65535}, {1, 2, 4, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.older.major << "." << c.older.minor << "." << c.older.release << "."
                 << c.older.build << " < " << c.newer.major << "." << c.newer.minor << "."
                 << c.newer.release << "." << c.newer.build);
    // Both names are used again in each pass, so these assignments replace the versions of the
    // case before.
    versions.versions["C:\\older.exe"] = c.older;
    versions.versions["C:\\newer.exe"] = c.newer;
    uint64_t older = GetFileVersionNumber(versions, system, "C:\\older.exe");
    uint64_t newer = GetFileVersionNumber(versions, system, "C:\\newer.exe");
    EXPECT_LT(older, newer);
  }
}

TEST_F(FileVersionTest, MissingVersionIsLowestAndSameVersionIsEqual) {
  versions.versions["C:\\a.exe"] = {1, 2, 3, 4};
  versions.versions["C:\\b.exe"] = {1, 2, 3, 4};
  versions.versions["C:\\lowest.exe"] = {0, 0, 0, 1};
  uint64_t missing = GetFileVersionNumber(versions, system, "C:\\missing.exe");
  uint64_t unreadable = GetFileVersionNumber(versions, system, "C:\\Apps\\Demo\\broken.exe");
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(unreadable, 0u);
  EXPECT_LT(missing, GetFileVersionNumber(versions, system, "C:\\lowest.exe"));
  EXPECT_EQ(GetFileVersionNumber(versions, system, "C:\\a.exe"),
            GetFileVersionNumber(versions, system, "C:\\b.exe"));
}

}  // namespace
