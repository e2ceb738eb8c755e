#include "registry_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_console.h"
#include "fake_registry.h"

namespace {

class RegistryTreeTest : public ::testing::Test {
 protected:
  void Delete(RegKey root, const std::string& path) {
    DeleteRegistryTree(console, registry, root, path, &success);
  }

  // Every open and every deletion asked for the 32-bit view and for no more than the rights of
  // reading, listing and deleting, and every key opened was closed.
  static void ExpectViewAndClosed(const FakeRegistry& registry) {
    EXPECT_FALSE(registry.open_access.empty());
    constexpr uint32_t kUsed = kKeyProbe | kKeyDelete | kKeyWow64View32;
    for (uint32_t access : registry.open_access) {
      EXPECT_TRUE(access & kKeyWow64View32) << std::hex << access;
      EXPECT_EQ(access & ~kUsed, 0u) << std::hex << access;
    }
    for (uint32_t view : registry.delete_views) EXPECT_EQ(view, kKeyWow64View32);
    EXPECT_EQ(registry.open_keys, 0);
  }
  void ExpectViewAndClosed() { ExpectViewAndClosed(registry); }

  FakeConsole console;
  FakeRegistry registry;
  bool success = true;
};

TEST_F(RegistryTreeTest, KeyWithTwoSubkeysGivesThreeLines) {
  registry.AddKey("HKLM\\Software\\Demo\\A");
  registry.AddKey("HKLM\\Software\\Demo\\B");
  registry.AddKey("HKLM\\Software\\Other");
  Delete(kLocalMachine, "Software\\Demo");
  EXPECT_EQ(console.output,
            "HKEY_LOCAL_MACHINE\\Software\\Demo...HKEY_LOCAL_MACHINE\\Software\\Demo\\A...OK\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Demo\\B...OK\r\n"
            "OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKLM\\Software\\Demo"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Other"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, NestedKeysNestTheirPieces) {
  registry.AddKey("HKCU\\Acme\\K\\C\\G");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\C...HKEY_CURRENT_"
            "USER\\Acme\\K\\C\\G...OK\r\n"
            "OK\r\n"
            "OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, KeyWithoutSubkeysGivesOneLine) {
  registry.SetValue("HKCU\\Software\\Demo", "Setting", "1");
  Delete(kCurrentUser, "Software\\Demo");
  EXPECT_EQ(console.output, "HKEY_CURRENT_USER\\Software\\Demo...OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\Demo"));
  EXPECT_TRUE(registry.Exists("HKCU\\Software"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, OnlyAKeyThatIsNotThereIsNotFound) {
  // A key that exists but cannot be opened stays: it fails the run, so that the log is kept and
  // a rerun can try again.
  struct Case {
    RegKey root;
    const char* path;
    const char* status;
  };
  const Case cases[] = {
      {kLocalMachine, "Software\\Missing", "NOT FOUND"},
      {kCurrentUser, "Software\\Missing\\Deeper", "NOT FOUND"},
      {kLocalMachine, "Software\\Deleted", "NOT FOUND"},         // deleted meanwhile
      {kLocalMachine, "Software\\Deleted\\Below", "NOT FOUND"},  // the same on the way
      {kLocalMachine, "Software\\Locked", "FAILED"},
      {kLocalMachine, "Software\\Locked\\Below", "FAILED"},
      {kLocalMachine, "Software\\Busy", "FAILED"},
      {kLocalMachine, "Software\\Busy\\Below", "FAILED"},
  };
  registry.AddKey("HKLM\\Software\\Locked\\Below");
  registry.deny_read.insert("HKLM\\Software\\Locked");
  registry.AddKey("HKLM\\Software\\Deleted\\Below");
  registry.open_errors["HKLM\\Software\\Deleted"] = kRegKeyDeleted;
  registry.AddKey("HKLM\\Software\\Busy\\Below");
  registry.open_errors["HKLM\\Software\\Busy"] = 1450;  // ERROR_NO_SYSTEM_RESOURCES
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    console.output.clear();
    success = true;
    Delete(c.root, c.path);
    std::string prefix = c.root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    EXPECT_EQ(console.output, prefix + c.path + "..." + c.status + "\r\n");
    EXPECT_EQ(success, std::string(c.status) == "NOT FOUND");
  }
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Locked\\Below"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Busy\\Below"));
  EXPECT_TRUE(registry.delete_views.empty());
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, SubkeyThatCannotBeOpenedFailsAndStays) {
  registry.AddKey("HKCU\\Acme\\K\\Locked\\Below");
  registry.AddKey("HKCU\\Acme\\K\\Open");
  registry.deny_read.insert("HKCU\\Acme\\K\\Locked");
  registry.deny_delete_right.insert("HKCU\\Acme\\K\\Locked");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\Locked...FAILED\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\Open...OK\r\n"
            "FAILED\r\n");
  EXPECT_FALSE(success);
  EXPECT_TRUE(registry.Exists("HKCU\\Acme\\K\\Locked\\Below"));
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K\\Open"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, SubkeyThatRefusesDeletionFailsItsParentsToo) {
  registry.AddKey("HKCU\\Acme\\K\\A");
  registry.AddKey("HKCU\\Acme\\K\\C\\G");
  registry.AddKey("HKCU\\Acme\\K\\Z");
  registry.deny_delete.insert("HKCU\\Acme\\K\\C\\G");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\A...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\C...HKEY_CURRENT_USER\\Acme\\K\\C\\G...FAILED\r\n"
            "FAILED\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\Z...OK\r\n"
            "FAILED\r\n");
  EXPECT_FALSE(success);
  EXPECT_TRUE(registry.Exists("HKCU\\Acme\\K\\C\\G"));
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K\\A"));
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K\\Z"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, LeadingBackslashIsShownAndTheSameKeyIsDeleted) {
  registry.AddKey("HKLM\\Software\\Demo\\A");
  Delete(kLocalMachine, "\\Software\\Demo");
  EXPECT_EQ(
      console.output,
      "HKEY_LOCAL_MACHINE\\\\Software\\Demo...HKEY_LOCAL_MACHINE\\\\Software\\Demo\\A...OK\r\n"
      "OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKLM\\Software\\Demo"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, SubkeysFollowTheEnumerationReadOnceBeforeAnyChange) {
  // The registry enumerates in name order, letters compared in upper case. Deleting "a" first
  // moves the others down one index; an index read after each deletion would skip one of them.
  for (const char* name : {"M", "a", "_x", "Z", "B", "c"}) {
    registry.AddKey(std::string("HKCU\\Acme\\K\\") + name);
  }
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\a...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\B...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\c...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\M...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\Z...OK\r\n"
            "HKEY_CURRENT_USER\\Acme\\K\\_x...OK\r\n"
            "OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K"));
}

TEST_F(RegistryTreeTest, KeyReadableButNotChangeableEndsItsLineAndCountsAsFailure) {
  registry.AddKey("HKLM\\Software\\Demo\\A");
  registry.deny_delete_right.insert("HKLM\\Software\\Demo");
  registry.deny_delete.insert("HKLM\\Software\\Demo");
  Delete(kLocalMachine, "Software\\Demo");
  Delete(kLocalMachine, "Software\\Next");
  EXPECT_EQ(console.output,
            "HKEY_LOCAL_MACHINE\\Software\\Demo...ACCESS DENIED\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Next...NOT FOUND\r\n");
  EXPECT_FALSE(success);
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Demo\\A"));
  EXPECT_TRUE(registry.delete_views.empty());  // nothing was even tried
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, SubkeyReadableButNotChangeableFailsTheRun) {
  registry.AddKey("HKCU\\Acme\\K\\Locked\\Below");
  registry.deny_delete_right.insert("HKCU\\Acme\\K\\Locked");
  registry.deny_delete.insert("HKCU\\Acme\\K\\Locked");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\Locked...ACCESS DENIED\r\n"
            "FAILED\r\n");
  EXPECT_FALSE(success);
  EXPECT_TRUE(registry.Exists("HKCU\\Acme\\K\\Locked\\Below"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, LeftoverSubkeysAreRemovedSilentlyDeepestFirst) {
  // A key that its own visit cannot read, but that may be deleted: the parent's deletion step
  // takes it away without a line of its own.
  registry.AddKey("HKCU\\Acme\\K\\Odd");
  registry.deny_all_but_delete.insert("HKCU\\Acme\\K\\Odd");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\Odd...FAILED\r\n"
            "OK\r\n");
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K"));
  EXPECT_FALSE(success);  // the visit of Odd failed
  // The silent step asked for the right to delete alone.
  EXPECT_NE(std::find(registry.open_access.begin(), registry.open_access.end(),
                      kKeyDelete | kKeyWow64View32),
            registry.open_access.end());
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, RootAndKeysRightBelowItAreRefused) {
  registry.AddKey("HKCU\\Software\\Keep");
  registry.AddKey("HKLM\\Software\\Keep");
  registry.AddKey("HKLM\\SYSTEM\\Keep");
  const std::pair<RegKey, const char*> cases[] = {
      {kCurrentUser, ""},
      {kCurrentUser, "\\"},
      {kLocalMachine, ""},
      {kLocalMachine, "\\"},
      // One name below the root holds every program's keys.
      {kLocalMachine, "Software"},
      {kCurrentUser, "Software"},
      {kLocalMachine, "\\SYSTEM"},
      {kLocalMachine, "Software\\"},
      {kLocalMachine, "\\Software\\"},
      {kLocalMachine, "\\\\"},
  };
  for (const auto& [root, path] : cases) {
    SCOPED_TRACE(testing::Message() << root << " [" << path << "]");
    console.output.clear();
    success = true;
    Delete(root, path);
    std::string prefix = root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    EXPECT_EQ(console.output, prefix + path + "...REFUSED\r\n");
    EXPECT_FALSE(success);
  }
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\Keep"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Keep"));
  EXPECT_TRUE(registry.Exists("HKLM\\SYSTEM\\Keep"));
  EXPECT_TRUE(registry.open_access.empty());
  EXPECT_TRUE(registry.delete_views.empty());
  EXPECT_EQ(registry.open_keys, 0);
}

TEST_F(RegistryTreeTest, SuccessIsNeverSetBackToTrue) {
  registry.AddKey("HKCU\\Acme\\Fine");
  success = false;
  Delete(kCurrentUser, "Acme\\Fine");
  EXPECT_EQ(console.output, "HKEY_CURRENT_USER\\Acme\\Fine...OK\r\n");
  EXPECT_FALSE(success);
}

}  // namespace

namespace {

TEST_F(RegistryTreeTest, LinksAreDeletedAsLinksAndTheirTargetsStay) {
  // Another program of the user made links to keys that are not the app's: one below the app's
  // key, one in the place of a whole logged key.
  registry.SetValue("HKCU\\Environment", "Path", "C:\\bin");
  registry.AddKey("HKCU\\Software\\Victim\\Sub");
  registry.AddKey("HKCU\\Software\\App\\Own");
  registry.AddLink("HKCU\\Software\\App\\Link", "HKCU\\Software\\Victim");
  registry.AddLink("HKCU\\Software\\Top", "HKCU\\Environment");
  Delete(kCurrentUser, "Software\\App");
  Delete(kCurrentUser, "Software\\Top");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Software\\App...HKEY_CURRENT_USER\\Software\\App\\Link...OK\r\n"
            "HKEY_CURRENT_USER\\Software\\App\\Own...OK\r\n"
            "OK\r\n"
            "HKEY_CURRENT_USER\\Software\\Top...OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\App"));
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\Top"));
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\Victim\\Sub"));
  EXPECT_TRUE(registry.Exists("HKCU\\Environment"));
  ScopedKey environment(registry);
  ASSERT_EQ(registry.Open(kCurrentUser, "Environment", kKeyProbe | kKeyWow64View32,
                          environment.Receive()),
            kRegOk);
  std::string path;
  EXPECT_EQ(registry.QueryValue(environment.get(), "Path", 64, &path), kRegOk);
  EXPECT_EQ(path, "C:\\bin");
  environment.Reset();
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, LinkThatCannotBeDeletedFailsAndItsTargetStays) {
  registry.AddKey("HKCU\\Software\\Victim\\Sub");
  registry.AddLink("HKCU\\Software\\App\\Link", "HKCU\\Software\\Victim");
  registry.deny_delete.insert("HKCU\\Software\\App\\Link");
  Delete(kCurrentUser, "Software\\App");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Software\\App...HKEY_CURRENT_USER\\Software\\App\\Link...FAILED\r\n"
            "FAILED\r\n");
  EXPECT_FALSE(success);
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\Victim\\Sub"));
  ExpectViewAndClosed();
}

}  // namespace

namespace {

TEST_F(RegistryTreeTest, EveryKeyIsOpenedOneNameAtATimeBelowItsParent) {
  registry.AddKey("HKCU\\Software\\Acme\\App\\A\\Deep");
  registry.AddKey("HKCU\\Software\\Acme\\App\\B");
  Delete(kCurrentUser, "Software\\Acme\\App");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\Acme\\App"));
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\Acme"));
  for (const std::string& path : registry.open_paths) {
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  }
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, RegistryLinkOnTheWayRefusesTheEntryAndDeletesNothing) {
  // The user's own hive may hold links to keys the user could never delete, the machine's too.
  struct Case {
    const char* link;  // made a link to HKLM\Software\Canary
    RegKey root;
    const char* key_path;
    const char* expected;
  };
  const Case cases[] = {
      {"HKCU\\Software", kCurrentUser, "Software\\Vendor\\App",
       "HKEY_CURRENT_USER\\Software\\Vendor\\App...REFUSED a key path through a registry link: "
       "HKEY_CURRENT_USER\\Software\r\n"},
      {"HKCU\\Software\\Vendor", kCurrentUser, "Software\\Vendor\\App",
       "HKEY_CURRENT_USER\\Software\\Vendor\\App...REFUSED a key path through a registry link: "
       "HKEY_CURRENT_USER\\Software\\Vendor\r\n"},
      {"HKCU\\Software\\Vendor", kCurrentUser, "\\Software\\Vendor\\\\App\\",
       "HKEY_CURRENT_USER\\\\Software\\Vendor\\\\App\\...REFUSED a key path through a registry "
       "link: HKEY_CURRENT_USER\\\\Software\\Vendor\r\n"},
      {"HKLM\\Software\\Vendor\\App", kLocalMachine, "Software\\Vendor\\App\\Sub",
       "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\\Sub...REFUSED a key path through a registry "
       "link: HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_path);
    FakeRegistry registry;
    registry.AddKey("HKLM\\Software\\Canary\\Vendor\\App\\Sub\\Deep");
    registry.AddKey("HKLM\\Software\\Canary\\App\\Sub\\Deep");
    registry.AddKey("HKLM\\Software\\Canary\\Sub\\Deep");
    registry.AddLink(c.link, "HKLM\\Software\\Canary");
    console.output.clear();
    success = true;
    DeleteRegistryTree(console, registry, c.root, c.key_path, &success);
    EXPECT_EQ(console.output, c.expected);
    EXPECT_FALSE(success);
    EXPECT_TRUE(registry.Exists(c.link));
    EXPECT_TRUE(registry.Exists("HKLM\\Software\\Canary\\Vendor\\App\\Sub\\Deep"));
    EXPECT_TRUE(registry.Exists("HKLM\\Software\\Canary\\App\\Sub\\Deep"));
    EXPECT_TRUE(registry.Exists("HKLM\\Software\\Canary\\Sub\\Deep"));
    EXPECT_TRUE(registry.delete_views.empty());
    ExpectViewAndClosed(registry);
  }
}

TEST_F(RegistryTreeTest, RegistryLinkAsTheLastNameOrBelowItGoesAsTheLink) {
  struct Case {
    const char* link;
    const char* key_path;
    const char* expected;
  };
  const Case cases[] = {
      {"HKCU\\Software\\Vendor\\App", "Software\\Vendor\\App",
       "HKEY_CURRENT_USER\\Software\\Vendor\\App...OK\r\n"},
      {"HKCU\\Software\\Vendor\\App\\Link", "Software\\Vendor\\App",
       "HKEY_CURRENT_USER\\Software\\Vendor\\App..."
       "HKEY_CURRENT_USER\\Software\\Vendor\\App\\Link...OK\r\nOK\r\n"},
      {"HKCU\\Software\\Vendor\\App\\Sub\\Link", "Software\\Vendor\\App",
       "HKEY_CURRENT_USER\\Software\\Vendor\\App...HKEY_CURRENT_USER\\Software\\Vendor\\App\\Sub..."
       "HKEY_CURRENT_USER\\Software\\Vendor\\App\\Sub\\Link...OK\r\nOK\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    FakeRegistry registry;
    registry.AddKey("HKLM\\Software\\Canary\\Sub");
    registry.AddLink(c.link, "HKLM\\Software\\Canary");
    console.output.clear();
    success = true;
    DeleteRegistryTree(console, registry, kCurrentUser, c.key_path, &success);
    EXPECT_EQ(console.output, c.expected);
    EXPECT_TRUE(success);
    EXPECT_FALSE(registry.Exists(c.link));
    EXPECT_FALSE(registry.Exists("HKCU\\Software\\Vendor\\App"));
    EXPECT_TRUE(registry.Exists("HKLM\\Software\\Canary\\Sub"));
    ExpectViewAndClosed(registry);
  }
}

}  // namespace

namespace {

TEST_F(RegistryTreeTest, NamesOutsideTheCodePageAreOpenedAgainAsListed) {
  // "Ж" has no place in the code page and shows as "?", next to a key really named "?": each is
  // opened by its own wide name, so both go, and neither is taken for the other.
  registry.AddKey("HKCU\\Software\\App\\?");
  registry.AddKey("HKCU\\Software\\App\\\xD0\x96\\Deep");
  registry.AddKey("HKCU\\Software\\App\\Plain");
  Delete(kCurrentUser, "Software\\App");
  EXPECT_EQ(
      console.output,
      "HKEY_CURRENT_USER\\Software\\App...HKEY_CURRENT_USER\\Software\\App\\?...OK\r\n"
      "HKEY_CURRENT_USER\\Software\\App\\Plain...OK\r\n"
      "HKEY_CURRENT_USER\\Software\\App\\?...HKEY_CURRENT_USER\\Software\\App\\?\\Deep...OK\r\n"
      "OK\r\n"
      "OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\App"));
  ExpectViewAndClosed();
}

TEST_F(RegistryTreeTest, DoubleByteNamesUnderCodePage932) {
  // Code page 932: "\x83\x5C" is one character whose second byte is that of a backslash, and a
  // name of double-byte characters is longer in bytes than in wide characters.
  for (int lead = 0x81; lead <= 0x9F; ++lead) registry.lead_bytes.insert(lead);
  for (int lead = 0xE0; lead <= 0xFC; ++lead) registry.lead_bytes.insert(lead);
  const std::string so = "\x83\x5C";
  const std::string long_name = "\x83\x41\x83\x76\x83\x8A";  // three characters, six bytes
  registry.AddKey("HKCU\\Software\\" + registry.FromAnsi("App" + so) + "\\" +
                  registry.FromAnsi(long_name) + "\\" + registry.FromAnsi(so));
  registry.AddKey("HKCU\\Software\\App");
  Delete(kCurrentUser, "Software\\App" + so);
  const std::string top = "HKEY_CURRENT_USER\\Software\\App" + so;
  EXPECT_EQ(console.output, top + "..." + top + "\\" + long_name + "..." + top + "\\" + long_name +
                                "\\" + so + "...OK\r\nOK\r\nOK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\" + registry.FromAnsi("App" + so)));
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\App"));
  ExpectViewAndClosed();
}

// The registry as Windows makes it, with the classes of two apps in each classes store.
class ClassesTest : public RegistryTreeTest {
 protected:
  ClassesTest() {
    registry.AddSystemClassesLinks();
    for (const std::string& store : {std::string("HKLM\\Software64\\Classes\\Wow6432Node"),
                                     "HKU\\" + registry.user_sid + "_Classes"}) {
      registry.AddKey(store + "\\DemoApp.Document\\shell\\open\\command");
      registry.AddKey(store + "\\.demo");
      registry.AddKey(store + "\\CLSID\\{D3E0A1B2-0000-4000-8000-00000000DE30}\\InprocServer32");
      registry.AddKey(store + "\\OtherApp.Document\\shell");
      registry.AddKey(store + "\\CLSID\\{0000000A-0000-4000-8000-000000000001}");
    }
  }
  std::string UserClasses() const { return "HKU\\" + registry.user_sid + "_Classes"; }
};

TEST_F(ClassesTest, SystemClassesLinksAreFollowedToTheAppsOwnKeys) {
  struct Case {
    RegKey root;
    const char* path;
    const char* lines;  // after the path and "..."
    std::string gone;
  };
  const Case cases[] = {
      {kLocalMachine, "Software\\Classes\\DemoApp.Document",
       "HKEY_LOCAL_MACHINE\\Software\\Classes\\DemoApp.Document\\shell..."
       "HKEY_LOCAL_MACHINE\\Software\\Classes\\DemoApp.Document\\shell\\open..."
       "HKEY_LOCAL_MACHINE\\Software\\Classes\\DemoApp.Document\\shell\\open\\command...OK\r\n"
       "OK\r\nOK\r\nOK\r\n",
       "HKLM\\Software64\\Classes\\Wow6432Node\\DemoApp.Document"},
      {kCurrentUser, "Software\\Classes\\.demo", "OK\r\n", UserClasses() + "\\.demo"},
      {kCurrentUser, "software\\CLASSES\\CLSID\\{D3E0A1B2-0000-4000-8000-00000000DE30}",
       "HKEY_CURRENT_USER\\software\\CLASSES\\CLSID\\{D3E0A1B2-0000-4000-8000-00000000DE30}"
       "\\InprocServer32...OK\r\nOK\r\n",
       UserClasses() + "\\CLSID\\{D3E0A1B2-0000-4000-8000-00000000DE30}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    console.output.clear();
    Delete(c.root, c.path);
    const std::string prefix =
        c.root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    EXPECT_EQ(console.output, prefix + c.path + "..." + c.lines);
    EXPECT_FALSE(registry.Exists(c.gone));
  }
  EXPECT_TRUE(success);
  for (const std::string& store :
       {std::string("HKLM\\Software64\\Classes\\Wow6432Node"), UserClasses()}) {
    EXPECT_TRUE(registry.Exists(store + "\\OtherApp.Document\\shell"));
    EXPECT_TRUE(registry.Exists(store + "\\CLSID\\{0000000A-0000-4000-8000-000000000001}"));
  }
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Classes"));
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\Classes"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software64\\Classes\\Wow6432Node\\.demo"));
  ExpectViewAndClosed();
}

TEST_F(ClassesTest, LinksBelowClassesAreFollowedWithinTheStore) {
  // Wine's 32-bit part of the machine's classes links AppID to the shared one.
  registry.AddKey("HKLM\\Software64\\Classes\\AppID\\{D3E0A1B2-0000-4000-8000-00000000DE30}");
  registry.AddKey("HKLM\\Software64\\Classes\\AppID\\{0000000A-0000-4000-8000-000000000001}");
  registry.AddLink("HKLM\\Software64\\Classes\\Wow6432Node\\AppID",
                   "HKLM\\Software64\\Classes\\AppID");
  Delete(kLocalMachine, "Software\\Classes\\AppID\\{D3E0A1B2-0000-4000-8000-00000000DE30}");
  EXPECT_EQ(console.output,
            "HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\"
            "{D3E0A1B2-0000-4000-8000-00000000DE30}...OK\r\n");
  EXPECT_TRUE(success);
  EXPECT_FALSE(
      registry.Exists("HKLM\\Software64\\Classes\\AppID\\{D3E0A1B2-0000-4000-8000-00000000DE30}"));
  EXPECT_TRUE(
      registry.Exists("HKLM\\Software64\\Classes\\AppID\\{0000000A-0000-4000-8000-000000000001}"));
  ExpectViewAndClosed();
}

TEST_F(ClassesTest, LinksThatLeadElsewhereAreRefused) {
  // Programs without elevation can write the hive that holds the user's Classes link, and the
  // user's own classes store.
  struct Case {
    std::string link;  // made, or made again, as a link to the target
    std::string target;
    RegKey root;
    const char* path;
    const char* refused_at;
  };
  const Case cases[] = {
      {"HKCU\\Software\\Classes", "HKCU\\Software\\Victim", kCurrentUser,
       "Software\\Classes\\DemoApp.Document", "HKEY_CURRENT_USER\\Software\\Classes"},
      // The machine's classes are not the user's.
      {"HKCU\\Software\\Classes", "HKLM\\Software64\\Classes\\Wow6432Node", kCurrentUser,
       "Software\\Classes\\DemoApp.Document", "HKEY_CURRENT_USER\\Software\\Classes"},
      // A hive whose name only starts like the user's classes hive.
      {"HKCU\\Software\\Classes", UserClasses() + "X", kCurrentUser,
       "Software\\Classes\\DemoApp.Document", "HKEY_CURRENT_USER\\Software\\Classes"},
      {UserClasses() + "\\Evil", "HKCU\\Software\\Victim", kCurrentUser,
       "Software\\Classes\\Evil\\Sub", "HKEY_CURRENT_USER\\Software\\Classes\\Evil"},
      {"HKLM\\Software\\Classes", "HKLM\\Software\\Victim", kLocalMachine,
       "Software\\Classes\\DemoApp.Document", "HKEY_LOCAL_MACHINE\\Software\\Classes"},
      // Outside Software\Classes every link is refused, wherever it leads.
      {"HKCU\\Software\\Other\\Classes", UserClasses(), kCurrentUser,
       "Software\\Other\\Classes\\DemoApp.Document", "HKEY_CURRENT_USER\\Software\\Other\\Classes"},
      {"HKLM\\Software\\Wow6432Node\\Classes", "HKLM\\Software64\\Classes\\Wow6432Node",
       kLocalMachine, "Software\\Wow6432Node\\Classes\\DemoApp.Document",
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + (" to " + c.target));
    FakeRegistry registry;
    registry.AddSystemClassesLinks();
    registry.AddKey("HKCU\\Software\\Victim\\DemoApp.Document\\Sub");
    registry.AddKey("HKCU\\Software\\Victim\\Sub");
    registry.AddKey("HKLM\\Software\\Victim\\DemoApp.Document");
    registry.AddKey("HKLM\\Software64\\Classes\\Wow6432Node\\DemoApp.Document");
    registry.AddKey(UserClasses() + "\\DemoApp.Document");
    registry.AddKey(UserClasses() + "X\\DemoApp.Document");
    registry.AddLink(c.link, c.target);
    const std::vector<std::string> before = registry.AllKeys();
    console.output.clear();
    success = true;
    DeleteRegistryTree(console, registry, c.root, c.path, &success);
    const std::string prefix =
        c.root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    EXPECT_EQ(console.output, prefix + c.path + "...REFUSED a key path through a registry link: " +
                                  c.refused_at + "\r\n");
    EXPECT_FALSE(success);
    EXPECT_EQ(registry.AllKeys(), before);
    ExpectViewAndClosed(registry);
  }
}

TEST_F(ClassesTest, SharedClassesKeysAreRefused) {
  const char* const paths[] = {
      "Software\\Classes",
      "\\software\\classes\\",
      "Software\\Classes\\CLSID",
      "Software\\Classes\\AppID",
      "Software\\Classes\\Interface",
      "Software\\Classes\\TypeLib",
      "Software\\Classes\\*",
      "Software\\Classes\\Directory",
      "Software\\Classes\\Folder",
      "Software\\Classes\\Drive",
      "Software\\Classes\\AllFilesystemObjects",
      "Software\\Classes\\SystemFileAssociations",
      "Software\\Classes\\Applications",
      "SOFTWARE\\CLASSES\\mime",
      "Software\\Classes\\Installer",
      "Software\\Classes\\Local Settings",
      "Software\\Classes\\Wow6432Node",
      "Software\\Classes\\Wow6432Node\\CLSID",
  };
  const std::vector<std::string> before = registry.AllKeys();
  for (RegKey root : {kCurrentUser, kLocalMachine}) {
    for (const char* path : paths) {
      SCOPED_TRACE(path);
      console.output.clear();
      success = true;
      Delete(root, path);
      const std::string prefix =
          root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
      EXPECT_EQ(console.output, prefix + path + "...REFUSED\r\n");
      EXPECT_FALSE(success);
    }
  }
  EXPECT_EQ(registry.AllKeys(), before);
  EXPECT_TRUE(registry.open_access.empty());
}

}  // namespace
