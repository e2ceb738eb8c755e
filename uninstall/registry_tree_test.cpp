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

  // Every open and every deletion asked for the 32-bit view, and every key opened was closed.
  static void ExpectViewAndClosed(const FakeRegistry& registry) {
    EXPECT_FALSE(registry.open_access.empty());
    for (uint32_t access : registry.open_access) {
      EXPECT_TRUE(access & kKeyWow64View32) << std::hex << access;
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

TEST_F(RegistryTreeTest, MissingOrUnreadableKeyIsNotFoundAndNoFailure) {
  registry.AddKey("HKLM\\Software\\Locked");
  registry.deny_read.insert("HKLM\\Software\\Locked");
  const std::pair<RegKey, const char*> cases[] = {
      {kLocalMachine, "Software\\Missing"},
      {kCurrentUser, "Software\\Missing\\Deeper"},
      {kLocalMachine, "Software\\Locked"},
  };
  for (const auto& [root, path] : cases) {
    SCOPED_TRACE(path);
    console.output.clear();
    Delete(root, path);
    std::string prefix = root == kLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    EXPECT_EQ(console.output, prefix + path + "...NOT FOUND\r\n");
    EXPECT_TRUE(success);
  }
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\Locked"));
  // The existence test of the key itself (the last open, of Locked) asks for READ_CONTROL,
  // KEY_ENUMERATE_SUB_KEYS and KEY_QUERY_VALUE.
  EXPECT_EQ(registry.open_access.back(), kKeyProbe | kKeyWow64View32);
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
  registry.deny_all_access.insert("HKLM\\Software\\Demo");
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
  registry.deny_all_access.insert("HKCU\\Acme\\K\\Locked");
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
  // A key that cannot be opened with full access by its own visit, but that may be deleted:
  // the parent's deletion step takes it away without a line of its own.
  registry.AddKey("HKCU\\Acme\\K\\Odd");
  registry.deny_all_access.insert("HKCU\\Acme\\K\\Odd");
  Delete(kCurrentUser, "Acme\\K");
  EXPECT_EQ(console.output,
            "HKEY_CURRENT_USER\\Acme\\K...HKEY_CURRENT_USER\\Acme\\K\\Odd...ACCESS DENIED\r\n"
            "OK\r\n");
  EXPECT_FALSE(registry.Exists("HKCU\\Acme\\K"));
  EXPECT_FALSE(success);  // the visit of Odd was refused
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
  ASSERT_EQ(
      registry.Open(kCurrentUser, "Environment", kKeyRead | kKeyWow64View32, environment.Receive()),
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
