/*
 * Checks ReadPackageIdentity against a fake profile that maps a file's path to its INI text. A
 * table covers where the file is looked for, which values are found and how the log's name falls
 * back to the folder's; a second test covers the length limit.
 */
#include "package_identity.h"

#include <gtest/gtest.h>

#include "fake_system.h"

namespace {

TEST(PackageIdentityTest, ReadsTheIdentityBesideTheInstaller) {
  struct Case {
    const char* name;
    std::string package_folder;
    // Kept apart from package_folder so that a case can put the file elsewhere: the hand-written
    // package has its file in C:\other, and the lookup in C:\pkg must not find it.
    std::string path;  // where the file lies
    std::string text;
    bool described;
    std::string folder, log, version;
    std::string app_name;  // none before Name was recorded
  } cases[] = {
      {"all four", "C:\\pkg", "C:\\pkg\\package.ini",
       "[Package]\r\nName=Demo App\r\nFolder=Demo App\r\nLog=Demo-1\r\nVersion=2.5\r\n", true,
       "Demo App", "Demo-1", "2.5", "Demo App"},
      {"the log's name defaults to the folder's", "C:\\pkg", "C:\\pkg\\package.ini",
       "[package]\r\nfolder = DemoApp \r\n", true, "DemoApp", "DemoApp", "", ""},
      {"at the top of a drive", "E:\\", "E:\\package.ini", "[Package]\r\nFolder=F\r\n", true, "F",
       "F", "", ""},
      {"no file: a hand-written package", "C:\\pkg", "C:\\other\\package.ini",
       "[Package]\r\nFolder=F\r\n", false, "", "", "", ""},
      {"no Folder", "C:\\pkg", "C:\\pkg\\package.ini", "[Package]\r\nLog=L\r\n", false, "", "L", "",
       ""},
      {"another section", "C:\\pkg", "C:\\pkg\\package.ini", "[App]\r\nFolder=F\r\n", false, "", "",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProfile profile;
    profile.files[c.path] = c.text;
    PackageIdentity identity;
    EXPECT_EQ(ReadPackageIdentity(profile, c.package_folder, &identity), c.described);
    // The fields are checked for undescribed packages too: without a Folder, the Log value "L" is
    // still returned, and with no values at all each field is empty.
    EXPECT_EQ(identity.folder, c.folder);
    EXPECT_EQ(identity.log, c.log);
    EXPECT_EQ(identity.version, c.version);
    EXPECT_EQ(identity.name, c.app_name);
  }
}

TEST(PackageIdentityTest, AValueIsCutAtTheRoomOfAnIdentityText) {
  FakeProfile profile;
  // 300 characters exceed the room of 256, which includes the terminator, so 255 remain and the
  // folder still counts as named.
  profile.files["C:\\pkg\\package.ini"] = "[Package]\r\nFolder=" + std::string(300, 'f') + "\r\n";
  PackageIdentity identity;
  EXPECT_TRUE(ReadPackageIdentity(profile, "C:\\pkg", &identity));
  EXPECT_EQ(identity.folder, std::string(255, 'f'));
}

}  // namespace
