// Win32Registry and FakeRegistry run the same cases, on scratch keys under HKCU\Software that go
// again at the end; the 32-bit view rules are the real registry's own and run on it alone.
#include <gtest/gtest.h>
#include <windows.h>
// sddl.h needs the types of windows.h first.
#include <sddl.h>

#include <memory>
#include <vector>

#include "fake_registry.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

// An ASCII text as the registry's wide names.
WideText U16(const std::string& ascii) { return WideText(ascii.begin(), ascii.end()); }

std::string ScratchKeyName() {
  return "Software\\tarnwick_contract_" + std::to_string(GetCurrentProcessId());
}

// Creates a key and the values given, under HKCU or HKLM, in the view given.
void CreateRealKey(HKEY root, const std::string& path, REGSAM view,
                   const std::vector<std::pair<std::string, std::string>>& values = {}) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS)
      << path;
  for (const auto& [name, value] : values) {
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  RegCloseKey(key);
}

void RemoveRealTree(HKEY root, const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeA(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExA(root, path.c_str(), view, 0);
}

bool RealKeyExists(HKEY root, const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// One registry under test, with a scratch key under HKCU\Software laid out the same way.
class World {
 public:
  virtual ~World() = default;
  virtual Registry& registry() = 0;
  // Relative to HKCU; parents are made as needed.
  virtual void AddKey(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& values = {}) = 0;
  virtual bool Exists(const std::string& path) = 0;
};

class RealWorld : public World {
 public:
  ~RealWorld() override {
    RemoveRealTree(HKEY_CURRENT_USER, ScratchKeyName(), 0);
    EXPECT_FALSE(RealKeyExists(HKEY_CURRENT_USER, ScratchKeyName(), 0)) << "scratch key left";
  }
  Registry& registry() override { return registry_; }
  void AddKey(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& values) override {
    CreateRealKey(HKEY_CURRENT_USER, path, 0, values);
  }
  bool Exists(const std::string& path) override {
    return RealKeyExists(HKEY_CURRENT_USER, path, 0);
  }

 private:
  Win32Registry registry_;
};

class FakeWorld : public World {
 public:
  Registry& registry() override { return registry_; }
  void AddKey(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& values) override {
    registry_.AddKey("HKCU\\" + path);
    for (const auto& [name, value] : values) registry_.SetValue("HKCU\\" + path, name, value);
  }
  bool Exists(const std::string& path) override { return registry_.Exists("HKCU\\" + path); }

 private:
  FakeRegistry registry_;
};

class RegistryContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "real") {
      world_ = std::make_unique<RealWorld>();
    } else {
      world_ = std::make_unique<FakeWorld>();
    }
    // Subkeys made out of name order, in mixed letter case. (Names that differ in one of the
    // characters between "Z" and "a" are left out: Windows compares names in upper case, Wine
    // in lower case, so they sort apart; the fake follows Windows.)
    world_->AddKey(base_, {{"", "default text"}, {"Name", "tarnwick"}});
    world_->AddKey(base_ + "\\beta");
    world_->AddKey(base_ + "\\Alpha\\leaf");
    world_->AddKey(base_ + "\\gamma_longest");
  }

  Registry& registry() { return world_->registry(); }

  const std::string base_ = ScratchKeyName();
  std::unique_ptr<World> world_;
};

TEST_P(RegistryContract, OpenFindsKeysWithoutRegardToCase) {
  struct Case {
    std::string path;
    uint32_t access;
    int32_t result;
  } cases[] = {
      {base_, kKeyRead, kRegOk},
      {base_ + "\\ALPHA\\Leaf", kKeyRead, kRegOk},
      {base_ + "\\Alpha", kKeyProbe | kKeyWow64View32, kRegOk},
      {base_ + "\\Alpha", kKeyAllAccess | kKeyWow64View32, kRegOk},
      {base_ + "\\missing", kKeyRead, kRegNotFound},
      {base_ + "\\missing\\deeper", kKeyRead, kRegNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.path);
    ScopedKey key(registry());
    EXPECT_EQ(registry().Open(kCurrentUser, c.path, c.access, key.Receive()), c.result);
    EXPECT_EQ(key.is_open(), c.result == kRegOk);
  }
}

TEST_P(RegistryContract, QueryValueNeedsRoomForTheTerminator) {
  struct Case {
    std::string name;
    size_t room;
    int32_t result;
    std::string value;
  } cases[] = {
      {"Name", 9, kRegOk, "tarnwick"},  // eight characters and the zero byte
      {"NAME", 256, kRegOk, "tarnwick"},
      {"Name", 8, kRegMoreData, ""},  // no room for the zero byte
      {"Name", 2, kRegMoreData, ""},
      {"", 256, kRegOk, "default text"},  // the key's default value
      {"Missing", 256, kRegNotFound, ""},
  };
  ScopedKey key(registry());
  ASSERT_EQ(registry().Open(kCurrentUser, base_, kKeyRead, key.Receive()), kRegOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.name + " in " + std::to_string(c.room));
    std::string value = "unchanged";
    EXPECT_EQ(registry().QueryValue(key.get(), c.name, c.room, &value), c.result);
    if (c.result == kRegOk) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_P(RegistryContract, SubkeysEnumerateInNameOrder) {
  ScopedKey key(registry());
  ASSERT_EQ(registry().Open(kCurrentUser, base_, kKeyAllAccess | kKeyWow64View32, key.Receive()),
            kRegOk);
  uint32_t count = 0, longest = 0;
  ASSERT_EQ(registry().QueryInfo(key.get(), &count, &longest), kRegOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(longest, std::string("gamma_longest").size());

  std::vector<WideText> names;
  for (uint32_t index = 0; index < count; ++index) {
    WideText name;
    EXPECT_EQ(registry().EnumKey(key.get(), index, longest + 1, &name), kRegOk) << index;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<WideText>{u"Alpha", u"beta", u"gamma_longest"}));

  WideText name = u"unchanged";
  EXPECT_EQ(registry().EnumKey(key.get(), 2, longest, &name), kRegMoreData)
      << "a room without space for the zero byte";
  EXPECT_EQ(registry().EnumKey(key.get(), count, longest + 1, &name), kRegNoMoreItems);

  ScopedKey leaf(registry());
  ASSERT_EQ(registry().Open(kCurrentUser, base_ + "\\beta", kKeyRead, leaf.Receive()), kRegOk);
  ASSERT_EQ(registry().QueryInfo(leaf.get(), &count, &longest), kRegOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(longest, 0u);
}

TEST_P(RegistryContract, DeleteKeyRemovesOnlyKeysWithoutSubkeys) {
  struct Case {
    std::string path;  // relative to the scratch key
    int32_t result;
  } cases[] = {
      {"Alpha", kRegAccessDenied},  // it still has a subkey
      {"Alpha\\LEAF", kRegOk},      // named in other letter case
      {"Alpha", kRegOk},            // now empty
      {"Alpha", kRegNotFound},      // already gone
      {"missing\\deeper", kRegNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.path);
    EXPECT_EQ(registry().DeleteKey(kCurrentUser, base_ + "\\" + c.path, kKeyWow64View32), c.result);
  }
  EXPECT_FALSE(world_->Exists(base_ + "\\Alpha"));
  EXPECT_TRUE(world_->Exists(base_ + "\\beta"));
}

TEST_P(RegistryContract, DeleteKeyWorksRelativeToAnOpenKey) {
  ScopedKey parent(registry());
  ASSERT_EQ(registry().Open(kCurrentUser, base_ + "\\Alpha", kKeyAllAccess | kKeyWow64View32,
                            parent.Receive()),
            kRegOk);
  EXPECT_EQ(registry().DeleteKey(parent.get(), "leaf", kKeyWow64View32), kRegOk);
  EXPECT_FALSE(world_->Exists(base_ + "\\Alpha\\leaf"));
  EXPECT_TRUE(world_->Exists(base_ + "\\Alpha"));
}

TEST_P(RegistryContract, CreateKeyMakesTheWayOrOpensWhatIsThere) {
  struct Case {
    std::string path;
    bool existed;
  } cases[] = {
      {base_ + "\\new\\deeper", false},  // with the key on its way
      {base_ + "\\NEW", true},
      {base_ + "\\Alpha", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.path);
    EXPECT_EQ(world_->Exists(c.path), c.existed);
    ScopedKey key(registry());
    EXPECT_EQ(
        registry().CreateKey(kCurrentUser, c.path, kKeyAllAccess | kKeyWow64View32, key.Receive()),
        kRegOk);
    EXPECT_TRUE(key.is_open());
    EXPECT_TRUE(world_->Exists(c.path));
  }
  ScopedKey child(registry());
  EXPECT_EQ(registry().CreateKey(kCurrentUser, base_ + "\\Alpha\\leaf", kKeyRead, child.Receive()),
            kRegOk);
  ScopedKey key(registry());
  ASSERT_EQ(registry().Open(kCurrentUser, base_ + "\\Alpha", kKeyRead, key.Receive()), kRegOk);
  uint32_t count = 0, longest = 0;
  ASSERT_EQ(registry().QueryInfo(key.get(), &count, &longest), kRegOk);
  EXPECT_EQ(count, 1u) << "an existing key is opened, not made again";
}

TEST_P(RegistryContract, SetValuesReadBackAsWritten) {
  ScopedKey key(registry());
  ASSERT_EQ(registry().CreateKey(kCurrentUser, base_ + "\\values", kKeyAllAccess | kKeyWow64View32,
                                 key.Receive()),
            kRegOk);
  EXPECT_EQ(registry().SetText(key.get(), "DisplayName", "Demo App"), kRegOk);
  EXPECT_EQ(registry().SetText(key.get(), "Empty", ""), kRegOk);
  EXPECT_EQ(registry().SetText(key.get(), "Name", "replaced"), kRegOk);
  EXPECT_EQ(registry().SetNumber(key.get(), "Letters", 0x00434241), kRegOk);  // "ABC"
  EXPECT_EQ(registry().SetNumber(key.get(), "NoModify", 1), kRegOk);
  struct Case {
    std::string name;
    size_t room;
    int32_t result;
    std::string value;
  } cases[] = {
      {"DisplayName", 9, kRegOk, "Demo App"},
      {"DisplayName", 8, kRegMoreData, ""},
      {"Empty", 1, kRegOk, ""},
      {"Name", 256, kRegOk, "replaced"},
      // A number is four bytes, least significant first.
      {"Letters", 4, kRegOk, "ABC"},
      {"Letters", 3, kRegMoreData, ""},
      {"NoModify", 4, kRegOk, "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetParam() + " " + c.name + " in " + std::to_string(c.room));
    std::string value = "unchanged";
    EXPECT_EQ(registry().QueryValue(key.get(), c.name, c.room, &value), c.result);
    if (c.result == kRegOk) {
      EXPECT_EQ(value, c.value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, RegistryContract, testing::Values("real", "fake"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// The uninstaller deletes HKLM\Software keys in the 32-bit view, which is where the shipped
// 32-bit programs and their setup scripts write them. A 64-bit build must name the view to reach
// them.
TEST(Win32RegistryView, ThirtyTwoBitViewReachesRedirectedKeys) {
  const std::string path = ScratchKeyName() + "_view";
  CreateRealKey(HKEY_LOCAL_MACHINE, path + "\\child", KEY_WOW64_32KEY);
  Win32Registry registry;
  {
    ScopedKey key(registry);
    EXPECT_EQ(registry.Open(kLocalMachine, path, kKeyRead | kKeyWow64View32, key.Receive()),
              kRegOk);
    ScopedKey other_view(registry);
    EXPECT_EQ(registry.Open(kLocalMachine, path, kKeyRead, other_view.Receive()), kRegNotFound)
        << "the 64-bit view does not hold the key";
  }
  EXPECT_EQ(registry.DeleteKey(kLocalMachine, path + "\\child", 0), kRegNotFound)
      << "deleting in the 64-bit view misses the key";
  EXPECT_EQ(registry.DeleteKey(kLocalMachine, path + "\\child", kKeyWow64View32), kRegOk);
  EXPECT_EQ(registry.DeleteKey(kLocalMachine, path, kKeyWow64View32), kRegOk);
  EXPECT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
  RemoveRealTree(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY);
}

// The installer makes the entries of installed apps in the 32-bit view, where the shipped
// programs see them.
TEST(Win32RegistryView, CreateKeyInTheThirtyTwoBitView) {
  const std::string path = ScratchKeyName() + "_created";
  Win32Registry registry;
  {
    ScopedKey key(registry);
    ASSERT_EQ(registry.CreateKey(kLocalMachine, path + "\\entry", kKeyAllAccess | kKeyWow64View32,
                                 key.Receive()),
              kRegOk);
    EXPECT_EQ(registry.SetText(key.get(), "DisplayName", "Demo"), kRegOk);
  }
  EXPECT_TRUE(RealKeyExists(HKEY_LOCAL_MACHINE, path + "\\entry", KEY_WOW64_32KEY));
  EXPECT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
  RemoveRealTree(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY);
}

// The predefined roots are sign-extended on 64-bit Windows; the interface's values must reach
// them.
TEST(Win32RegistryView, RootsReachTheSystemKeys) {
  Win32Registry registry;
  ScopedKey key(registry);
  EXPECT_EQ(registry.Open(kLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                          kKeyRead, key.Receive()),
            kRegOk);
  std::string product;
  EXPECT_EQ(registry.QueryValue(key.get(), "ProductName", 256, &product), kRegOk);
  EXPECT_FALSE(product.empty());
}

}  // namespace

namespace {

// The user's own key as the registry's native names give it: \Registry\User\<SID>.
std::wstring UserKeyName() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  char buffer[256];
  DWORD size = 0;
  std::wstring name;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      name = std::wstring(L"\\Registry\\User\\") + sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return name;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A registry link, as another program could make one in the user's own keys, to a key given by
// the registry's own full name.
void CreateRealLinkTo(const std::string& path, const std::wstring& target) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                      KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK,
                           reinterpret_cast<const BYTE*>(target.data()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// A registry link, as another program could make one in the user's own keys.
void CreateRealLink(const std::string& path, const std::string& target) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                      KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const std::wstring link = UserKeyName() + L"\\" + Wide(target);
  EXPECT_EQ(RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK,
                           reinterpret_cast<const BYTE*>(link.data()),
                           static_cast<DWORD>(link.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Reads a value of the key that a path leads to, links followed.
std::string ValueThrough(Registry& registry, const std::string& path, const std::string& name) {
  ScopedKey key(registry);
  std::string value;
  if (registry.Open(kCurrentUser, path, kKeyRead, key.Receive()) == kRegOk) {
    registry.QueryValue(key.get(), name, 64, &value);
  }
  return value;
}

TEST(RegistryLinkContract, LinkOpenedAsItselfIsDeletedWhileItsTargetStays) {
  const std::string base = ScratchKeyName() + "_link";
  const std::string victim = base + "\\Victim";
  const std::string link = base + "\\Link";
  Win32Registry real;
  FakeRegistry fake;
  CreateRealKey(HKEY_CURRENT_USER, victim + "\\Sub", 0);
  CreateRealKey(HKEY_CURRENT_USER, victim, 0, {{"canary", "alive"}});
  CreateRealLink(link, victim);
  fake.SetValue("HKCU\\" + victim, "canary", "alive");
  fake.AddKey("HKCU\\" + victim + "\\Sub");
  fake.AddLink("HKCU\\" + link, "HKCU\\" + victim);

  for (Registry* registry : {static_cast<Registry*>(&real), static_cast<Registry*>(&fake)}) {
    SCOPED_TRACE(registry == &real ? "real" : "fake");
    // Opened by name, the link leads to its target.
    ASSERT_EQ(ValueThrough(*registry, link, "canary"), "alive");
    {
      ScopedKey key(*registry);
      ASSERT_EQ(registry->OpenAsItself(kCurrentUser, U16(link), kKeyAllAccess, key.Receive()),
                kRegOk);
      uint32_t type = 0;
      ASSERT_EQ(registry->QueryValueType(key.get(), "SymbolicLinkValue", &type), kRegOk);
      EXPECT_EQ(type, kRegLinkType);
      uint32_t subkeys = 0, longest = 0;
      ASSERT_EQ(registry->QueryInfo(key.get(), &subkeys, &longest), kRegOk);
      EXPECT_EQ(subkeys, 0u);  // the link's own, not its target's
      EXPECT_EQ(registry->DeleteOpenKey(key.get()), kRegOk);
    }
    {
      ScopedKey key(*registry);
      EXPECT_EQ(registry->OpenAsItself(kCurrentUser, U16(link), kKeyRead, key.Receive()),
                kRegNotFound);
    }
    EXPECT_EQ(ValueThrough(*registry, victim, "canary"), "alive");
    EXPECT_EQ(ValueThrough(*registry, victim + "\\Sub", "x"), "");
    {
      ScopedKey key(*registry);
      EXPECT_EQ(registry->Open(kCurrentUser, victim + "\\Sub", kKeyRead, key.Receive()), kRegOk);
      // A plain key is no link, and an open key that has subkeys is not deleted.
      ScopedKey parent(*registry);
      ASSERT_EQ(registry->OpenAsItself(kCurrentUser, U16(victim), kKeyAllAccess, parent.Receive()),
                kRegOk);
      uint32_t type = 0;
      EXPECT_NE(registry->QueryValueType(parent.get(), "SymbolicLinkValue", &type), kRegOk);
      EXPECT_NE(registry->DeleteOpenKey(parent.get()), kRegOk);
    }
  }
  RemoveRealTree(HKEY_CURRENT_USER, base, 0);
  EXPECT_FALSE(RealKeyExists(HKEY_CURRENT_USER, base, 0));
}

TEST(RegistryLinkContract, MiddleLinkStopsAWalkOfOneNameAtATime) {
  // A link in the user's keys to a machine key, in the middle of a key path: opened as itself by
  // its whole path the path goes through it, but opened one name at a time below the key before
  // it, the link is met as the link, and the machine's key is never reached.
  const std::string base = ScratchKeyName() + "_middle";
  const std::string canary = ScratchKeyName() + "_canary";  // under HKLM, in the 32-bit view
  Win32Registry real;
  FakeRegistry fake;
  CreateRealKey(HKEY_LOCAL_MACHINE, canary + "\\App\\Sub", KEY_WOW64_32KEY);
  CreateRealKey(HKEY_CURRENT_USER, base, 0);
  CreateRealLinkTo(base + "\\Link",
                   L"\\Registry\\Machine\\Software\\Wow6432Node\\" + Wide(canary.substr(9)));
  fake.AddKey("HKLM\\" + canary + "\\App\\Sub");
  fake.AddKey("HKCU\\" + base);
  fake.AddLink("HKCU\\" + base + "\\Link", "HKLM\\" + canary);

  for (Registry* registry : {static_cast<Registry*>(&real), static_cast<Registry*>(&fake)}) {
    SCOPED_TRACE(registry == &real ? "real" : "fake");
    {
      ScopedKey through(*registry);
      EXPECT_EQ(registry->OpenAsItself(kCurrentUser, U16(base + "\\Link\\App"),
                                       kKeyRead | kKeyWow64View32, through.Receive()),
                kRegOk);
    }
    ScopedKey parent(*registry);
    ASSERT_EQ(registry->OpenAsItself(kCurrentUser, U16(base), kKeyRead | kKeyWow64View32,
                                     parent.Receive()),
              kRegOk);
    ScopedKey link(*registry);
    ASSERT_EQ(
        registry->OpenAsItself(parent.get(), U16("Link"), 0x0001 | kKeyWow64View32, link.Receive()),
        kRegOk);
    uint32_t type = 0;
    EXPECT_EQ(registry->QueryValueType(link.get(), "SymbolicLinkValue", &type), kRegOk);
    EXPECT_EQ(type, kRegLinkType);
  }
  {
    ScopedKey link(real);
    ASSERT_EQ(real.OpenAsItself(kCurrentUser, U16(base + "\\Link"), kKeyAllAccess, link.Receive()),
              kRegOk);
    EXPECT_EQ(real.DeleteOpenKey(link.get()), kRegOk);
  }
  EXPECT_TRUE(RealKeyExists(HKEY_LOCAL_MACHINE, canary + "\\App\\Sub", KEY_WOW64_32KEY));
  RemoveRealTree(HKEY_CURRENT_USER, base, 0);
  RemoveRealTree(HKEY_LOCAL_MACHINE, canary, KEY_WOW64_32KEY);
  EXPECT_FALSE(RealKeyExists(HKEY_LOCAL_MACHINE, canary, KEY_WOW64_32KEY));
}

}  // namespace

namespace {

bool StartsWithFolded(const WideText& text, const WideText& start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    if (towupper(text[i]) != towupper(start[i])) return false;
  }
  return true;
}

std::string Narrow(const WideText& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// The uninstaller follows a link below Software\Classes only into the root's own classes store.
// In the 32-bit view the machine's Software is SOFTWARE\Wow6432Node, whose Classes is a link;
// the name that the system gives for where it leads must lie in \REGISTRY\MACHINE\SOFTWARE\Classes.
TEST(RegistryClassesContract, ThirtyTwoBitClassesIsALinkIntoTheMachinesClasses) {
  Win32Registry registry;
  ScopedKey software(registry);
  ASSERT_EQ(registry.OpenAsItself(kLocalMachine, u"Software", kKeyQueryValue | kKeyWow64View32,
                                  software.Receive()),
            kRegOk);
  WideText name;
  ASSERT_EQ(registry.KeyName(software.get(), &name), kRegOk);
  EXPECT_TRUE(StartsWithFolded(name, u"\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node"))
      << Narrow(name);

  ScopedKey classes(registry);
  ASSERT_EQ(registry.OpenAsItself(software.get(), u"Classes", kKeyQueryValue | kKeyWow64View32,
                                  classes.Receive()),
            kRegOk);
  uint32_t type = 0;
  ASSERT_EQ(registry.QueryValueType(classes.get(), "SymbolicLinkValue", &type), kRegOk);
  EXPECT_EQ(type, kRegLinkType);

  ScopedKey target(registry);
  ASSERT_EQ(registry.OpenThroughLinks(software.get(), u"Classes", kKeyQueryValue | kKeyWow64View32,
                                      target.Receive()),
            kRegOk);
  ASSERT_EQ(registry.KeyName(target.get(), &name), kRegOk);
  testing::Test::RecordProperty("classes_link_target", Narrow(name));
  const WideText store = u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes";
  EXPECT_TRUE(StartsWithFolded(name, store) &&
              (name.size() == store.size() || name[store.size()] == u'\\'))
      << Narrow(name);

  // The fake's model of the link leads to the same key (Wine 8 names it
  // "\REGISTRY\Machine\Software\Classes\Wow6432Node", in its own letter case).
  FakeRegistry fake;
  fake.AddSystemClassesLinks();
  ScopedKey fake_target(fake);
  ASSERT_EQ(fake.OpenThroughLinks(kLocalMachine, u"Software\\Classes", kKeyQueryValue,
                                  fake_target.Receive()),
            kRegOk);
  WideText fake_name;
  ASSERT_EQ(fake.KeyName(fake_target.get(), &fake_name), kRegOk);
  EXPECT_TRUE(StartsWithFolded(name, fake_name) && name.size() == fake_name.size())
      << Narrow(name) << " against " << Narrow(fake_name);
}

// The user's classes hive is named after the user's own key, which its Software key's name
// gives. The root's handle is no key of its own: opened again by an empty name it stays the root.
TEST(RegistryClassesContract, TheUsersOwnKeyIsNamedByTheUsersSid) {
  Win32Registry registry;
  ScopedKey user(registry);
  ASSERT_EQ(registry.OpenAsItself(kCurrentUser, u"Software", kKeyQueryValue | kKeyWow64View32,
                                  user.Receive()),
            kRegOk);
  WideText name;
  ASSERT_EQ(registry.KeyName(user.get(), &name), kRegOk);
  std::wstring expected = UserKeyName() + L"\\Software";
  EXPECT_TRUE(StartsWithFolded(name, WideText(expected.begin(), expected.end())) &&
              name.size() == expected.size())
      << Narrow(name);
}

// A name outside the code page comes back from the wide listing as it is and opens again; the
// 8-bit form that the console shows names no key.
TEST(RegistryWideNamesContract, CyrillicNameIsListedAndOpenedAgain) {
  const std::string base = ScratchKeyName() + "_wide";
  const WideText cyrillic = u"\u041A\u043B\u044E\u0447";  // "Ключ"
  CreateRealKey(HKEY_CURRENT_USER, base, 0);
  HKEY made = nullptr;
  const std::wstring path = Wide(base) + L"\\" + std::wstring(cyrillic.begin(), cyrillic.end());
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  {
    Win32Registry registry;
    ScopedKey parent(registry);
    ASSERT_EQ(registry.OpenAsItself(kCurrentUser, U16(base), kKeyProbe | kKeyWow64View32,
                                    parent.Receive()),
              kRegOk);
    uint32_t count = 0, longest = 0;
    ASSERT_EQ(registry.QueryInfo(parent.get(), &count, &longest), kRegOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(longest, cyrillic.size()) << "counted in wide characters";
    WideText listed;
    ASSERT_EQ(registry.EnumKey(parent.get(), 0, longest + 1, &listed), kRegOk);
    EXPECT_EQ(listed, cyrillic);
    ScopedKey child(registry);
    ASSERT_EQ(registry.OpenAsItself(parent.get(), listed, kKeyProbe | kKeyDelete | kKeyWow64View32,
                                    child.Receive()),
              kRegOk);
    const std::string shown = registry.ToAnsi(listed);
    EXPECT_EQ(shown.size(), cyrillic.size()) << "one byte a character in this code page";
    if (shown == "????") {
      ScopedKey by_shown(registry);
      EXPECT_EQ(registry.OpenAsItself(parent.get(), registry.ToWide(shown), kKeyProbe,
                                      by_shown.Receive()),
                kRegNotFound);
    }
    EXPECT_EQ(registry.DeleteOpenKey(child.get()), kRegOk);
  }
  EXPECT_TRUE(RealKeyExists(HKEY_CURRENT_USER, base, 0));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &made),
            ERROR_FILE_NOT_FOUND);
  RemoveRealTree(HKEY_CURRENT_USER, base, 0);
}

}  // namespace
