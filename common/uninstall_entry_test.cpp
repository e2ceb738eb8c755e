#include "uninstall_entry.h"

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "fake_registry.h"

namespace {

const std::string kUninstall = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(UninstallEntryTest, NameComesFromTheWholeLogPath) {
  struct Case {
    const char* log_path;
    const char* name;
  } cases[] = {
      {"C:\\tarnwick\\DemoApp.del", "tarnwick C:/tarnwick/DemoApp.del"},
      {"D:\\tarnwick\\My App.del", "tarnwick D:/tarnwick/My App.del"},
      {"D:\\other\\DemoApp.del", "tarnwick D:/other/DemoApp.del"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_path);
    EXPECT_EQ(UninstallEntryName(c.log_path), c.name);
    EXPECT_EQ(UninstallEntryPath(c.log_path), std::string(kUninstallKeyPath) + "\\" + c.name);
  }
}

TEST(UninstallEntryTest, LongPathGetsANameThatFitsAndStaysApart) {
  const std::string folder = "D:\\" + std::string(240, 'f') + "\\";
  const std::string a = folder + "a.del", b = folder + "b.del";
  EXPECT_EQ(UninstallEntryName(a).size(), 255u);
  EXPECT_NE(UninstallEntryName(a), UninstallEntryName(b));
  // The same file named in other letter case, or with "/", finds the same entry.
  std::string upper = a;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string slashed = a;
  slashed[2] = '/';
  EXPECT_EQ(UninstallEntryName(upper).substr(238), UninstallEntryName(a).substr(238));
  EXPECT_EQ(UninstallEntryName(slashed), UninstallEntryName(a));
}

// However the log is named, both programs take the one path that names its entry.
TEST(UninstallEntryTest, TheEntryIsNamedFromTheFullPathWithLongNames) {
  FakeFileSystem files;
  files.AddFile("C:\\tarnwick\\Demo App.del");
  files.short_paths["C:\\tarnwick"] = "C:\\TARNWI~1";
  files.short_paths["C:\\tarnwick\\Demo App.del"] = "C:\\TARNWI~1\\DEMOAP~1.DEL";
  struct Case {
    const char* given;
    const char* entry_path;
  } cases[] = {
      {"C:\\tarnwick\\Demo App.del", "C:\\tarnwick\\Demo App.del"},
      {"C:\\TARNWI~1\\DEMOAP~1.DEL", "C:\\tarnwick\\Demo App.del"},
      {"C:\\tarnwick\\.\\Demo App.del", "C:\\tarnwick\\Demo App.del"},
      {"C:\\tarnwick\\\\Demo App.del", "C:\\tarnwick\\Demo App.del"},
      {"C:\\Apps\\..\\tarnwick\\Demo App.del", "C:\\tarnwick\\Demo App.del"},
      // A log that is not there keeps its full path.
      {"C:\\tarnwick\\.\\Gone.del", "C:\\tarnwick\\Gone.del"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(EntryLogPath(files, c.given), c.entry_path);
  }
}

// The installer names the entry after the log path it built; the uninstaller is started with a
// log path and must reach that entry, and no other app's.
TEST(UninstallEntryTest, DeletionFindsTheEntryFromTheLogPathAlone) {
  struct Case {
    const char* name;
    const char* log_path;  // as the uninstaller is given it
    bool deletes_demo;
  } cases[] = {
      {"same path", "C:\\tarnwick\\DemoApp.del", true},
      {"other letter case", "c:\\TARNWICK\\demoapp.del", true},
      {"same name outside the install root", "C:\\other\\DemoApp.del", false},
      {"same name on another drive", "D:\\tarnwick\\DemoApp.del", false},
      {"other app", "C:\\tarnwick\\Notes.del", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    registry.SetValue(kUninstall + "\\tarnwick C:/tarnwick/DemoApp.del", "DisplayName", "Demo");
    registry.SetValue(kUninstall + "\\Other Maker's App", "DisplayName", "Other");
    EXPECT_EQ(DeleteUninstallEntry(registry, c.log_path), kRegOk);
    EXPECT_EQ(registry.Exists(kUninstall + "\\tarnwick C:/tarnwick/DemoApp.del"), !c.deletes_demo);
    EXPECT_TRUE(registry.Exists(kUninstall + "\\Other Maker's App"));
    EXPECT_TRUE(registry.Exists(kUninstall));
    EXPECT_EQ(registry.delete_views, std::vector<uint32_t>{kKeyWow64View32});
  }
}

TEST(UninstallEntryTest, DeletionOutcomes) {
  struct Case {
    const char* name;
    bool present, denied, has_subkey;
    int32_t result;
  } cases[] = {
      {"present", true, false, false, kRegOk},
      {"not there", false, false, false, kRegOk},
      {"refused", true, true, false, kRegAccessDenied},
      // Never entered: what lies below is no app's entry to remove.
      {"with a key below it", true, false, true, kRegAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    registry.AddKey(kUninstall);
    const std::string entry = kUninstall + "\\tarnwick C:/tarnwick/a.del";
    if (c.present) registry.AddKey(entry);
    if (c.has_subkey) registry.AddKey(entry + "\\Below");
    if (c.denied) registry.deny_delete.insert(entry);
    EXPECT_EQ(DeleteUninstallEntry(registry, "C:\\tarnwick\\a.del"), c.result);
    EXPECT_EQ(registry.Exists(entry), c.result != kRegOk);
  }
}

}  // namespace
