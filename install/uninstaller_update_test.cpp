/*
 * Drives UpdateUninstaller with fake versions and files and checks the console text and the
 * installed file's content. The first test walks through the version comparison, the second
 * through copies that fail once the comparison has allowed them, and the third through the drive
 * text as it reaches the copy. File contents differ between the two copies, so an overwrite can be
 * seen.
 */
#include "uninstaller_update.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_system.h"

namespace {

using Version = FakeVersionResources::Version;

// The full path is the one the version is looked up by; the copy itself names its source as plain
// "uninstall.exe", relative to the current folder.
constexpr char kPackageCopy[] = "C:\\pkg\\uninstall.exe";
constexpr char kInstalledCopy[] = "D:\\tarnwick\\uninstall.exe";

TEST(UpdateUninstallerTest, DecisionTable) {
  struct Case {
    const char* name;
    std::optional<Version> package;    // nullopt: no package copy
    std::optional<Version> installed;  // nullopt: no installed copy
    std::string output;
    bool copied;
  };
  const std::string ok = "Updating installer...OK\r\n";
  const Case cases[] = {
      {"no installed copy", Version{1, 0, 0, 0}, std::nullopt, ok, true},
      {"same version", Version{1, 0, 0, 0}, Version{1, 0, 0, 0}, ok, true},
      {"package copy newer", Version{1, 2, 0, 0}, Version{1, 1, 9, 9}, ok, true},
      {"installed copy newer", Version{1, 0, 0, 0}, Version{1, 0, 0, 1}, "", false},
      {"package without uninstall.exe", std::nullopt, Version{1, 0, 0, 0}, "", false},
      {"neither copy present", std::nullopt, std::nullopt,
       "Updating installer...The system cannot find the file specified\r\n", false},
      {"a major of 200 is above 127", Version{200, 0, 0, 0}, Version{127, 0, 0, 0}, ok, true},
      // Every field compares in full: no field above 255 wraps around.
      {"1.0.0.256 is above 1.0.0.1", Version{1, 0, 0, 256}, Version{1, 0, 0, 1}, ok, true},
      {"1.0.1.0 is above 1.0.0.300", Version{1, 0, 1, 0}, Version{1, 0, 0, 300}, ok, true},
      {"1.0.0.300 is below 1.0.1.44", Version{1, 0, 0, 300}, Version{1, 0, 1, 44}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    FakeFileSystem fs;
    FakeSystemInfo system;
    FakeVersionResources versions;
    // The system's text ends in a full stop and a line break; the expected output has no full stop
    // and a single line break.
    system.messages[2] = "The system cannot find the file specified.\r\n";
    fs.AddFolder("C:\\pkg");
    fs.AddFolder("D:\\tarnwick");
    if (c.package) {
      // File and version are set together, so nullopt leaves out both, as on a drive without that
      // copy.
      fs.AddFile(kPackageCopy, 0, 0, "package copy");
      versions.versions[kPackageCopy] = *c.package;
    }
    if (c.installed) {
      fs.AddFile(kInstalledCopy, 0, 0, "installed copy");
      versions.versions[kInstalledCopy] = *c.installed;
    }
    UpdateUninstaller(console, fs, system, versions, "D:");
    EXPECT_EQ(console.output, c.output);
    // Also false when there is no installed file, which is how the row with neither copy expects
    // no copy.
    EXPECT_EQ(fs.Content(kInstalledCopy) == "package copy", c.copied);
  }
}

// No versions are registered here, so both sides count as lowest and each case gets as far as the
// copy.
TEST(UpdateUninstallerTest, FailedCopyShowsTheSystemText) {
  struct Case {
    const char* name;
    void (*arrange)(FakeFileSystem&);
    std::string output;
  };
  const Case cases[] = {
      {"no install root", [](FakeFileSystem&) {},
       "Updating installer...The system cannot find the path specified\r\n"},
      {"installed copy read-only",
       [](FakeFileSystem& fs) {
         fs.AddFile(kInstalledCopy, 0, kAttributeReadOnly, "installed copy");
       },
       "Updating installer...Access is denied\r\n"},
      {"installed copy in use",
       [](FakeFileSystem& fs) {
         fs.AddFile(kInstalledCopy, 0, 0, "installed copy");
         // Code 32 has no entry in system.messages, so the line ends right after the dots.
         fs.fail_copy[kInstalledCopy] = kErrorSharingViolation;
       },
       "Updating installer...\r\n"},  // the system has no text for this code here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    FakeFileSystem fs;
    FakeSystemInfo system;
    FakeVersionResources versions;
    // Blanks between the full stop and the line break must be dropped too.
    system.messages[3] = "The system cannot find the path specified.  \r\n";
    system.messages[5] = "Access is denied.\r\n";
    fs.AddFile(kPackageCopy, 0, 0, "package copy");
    c.arrange(fs);
    UpdateUninstaller(console, fs, system, versions, "D:");
    EXPECT_EQ(console.output, c.output);
  }
}

TEST(UpdateUninstallerTest, UsesTheDriveTextAsTyped) {
  FakeConsole console;
  FakeFileSystem fs;
  FakeSystemInfo system;
  FakeVersionResources versions;
  fs.AddFile(kPackageCopy, 0, 0, "package copy");
  fs.AddFile(kInstalledCopy, 0, 0, "installed copy");
  versions.versions[kPackageCopy] = Version{1, 0, 0, 0};
  versions.versions[kInstalledCopy] = Version{2, 0, 0, 0};
  UpdateUninstaller(console, fs, system, versions, "d:");
  EXPECT_EQ(console.output, "");  // d: names the same installed copy as D:
  // Lowering the installed version from 2.0 to 0.9 makes the package's 1.0 the higher one, so the
  // same call now copies.
  versions.versions[kInstalledCopy] = Version{0, 9, 0, 0};
  UpdateUninstaller(console, fs, system, versions, "d:");
  EXPECT_EQ(console.output, "Updating installer...OK\r\n");
  // One entry for two runs: the first stopped before copying. The target keeps the lower-case "d:"
  // as typed.
  EXPECT_EQ(fs.calls, std::vector<std::string>{"copy uninstall.exe d:\\tarnwick\\uninstall.exe"});
}

}  // namespace
