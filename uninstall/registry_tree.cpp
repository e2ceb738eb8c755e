#include "registry_tree.h"

#include <vector>

#include "console.h"
#include "path_text.h"

namespace {

// The rights of each step, and no more: a name on the way is only told from a link; a key that
// is removed is listed, told from a link and deleted through its own handle.
constexpr uint32_t kWayAccess = kKeyQueryValue;
constexpr uint32_t kRemoveAccess = kKeyEnumerateSubKeys | kKeyQueryValue | kKeyDelete;

std::string RootName(RegKey root) {
  if (root == kCurrentUser) return "HKEY_CURRENT_USER";
  if (root == kLocalMachine) return "HKEY_LOCAL_MACHINE";
  return "";
}

// Only a key that is not there is gone; any other failure to open leaves a key that may exist.
bool IsGone(int32_t error) { return error == kRegNotFound || error == kRegKeyDeleted; }

// Whether the wide text starts with the given ASCII text, without regard to case.
bool StartsWith(const WideText& text, const WideText& start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    if (UpperAscii(text[i]) != UpperAscii(start[i])) return false;
  }
  return true;
}

// Whether a registry name is the key given, or lies below it.
bool LiesIn(const WideText& name, const WideText& key) {
  return StartsWith(name, key) && (name.size() == key.size() || name[key.size()] == u'\\');
}

std::vector<WideText> ReadSubkeyNames(Registry& registry, RegKey key) {
  std::vector<WideText> names;
  uint32_t count = 0, longest = 0;
  if (registry.QueryInfo(key, &count, &longest) != kRegOk) return names;
  for (uint32_t index = 0; index < count; ++index) {
    WideText name;
    if (registry.EnumKey(key, index, longest + 1, &name) == kRegOk) names.push_back(name);
  }
  return names;
}

// Whether an open key is a registry link: it holds the link value, of the link type.
bool IsLink(Registry& registry, RegKey key) {
  uint32_t type = 0;
  return registry.QueryValueType(key, "SymbolicLinkValue", &type) == kRegOk && type == kRegLinkType;
}

// Opens one name below an open key, as itself: a link is opened as the link.
int32_t OpenName(Registry& registry, RegKey parent, const WideText& name, uint32_t access,
                 ScopedKey* key) {
  return registry.OpenAsItself(parent, name, access | kKeyWow64View32, key->Receive());
}

bool DeleteNameAndLeftovers(Registry& registry, RegKey parent, const WideText& name);

// Deletes an open key through its handle, after what is left below it, deepest first and without
// output. A link is deleted as the link, and what it leads to is never entered.
bool DeleteOpenKeyAndLeftovers(Registry& registry, RegKey key, bool listable) {
  if (listable && !IsLink(registry, key)) {
    const std::vector<WideText> names = ReadSubkeyNames(registry, key);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      DeleteNameAndLeftovers(registry, key, *name);
    }
  }
  return registry.DeleteOpenKey(key) == kRegOk;
}

// Deletes one name below an open key with what is left below it. Succeeds exactly when the key
// itself is deleted.
bool DeleteNameAndLeftovers(Registry& registry, RegKey parent, const WideText& name) {
  // A key that cannot be listed may still be deleted, as deletion by name would: that asks for
  // the right to delete alone.
  ScopedKey key(registry);
  const bool listable = OpenName(registry, parent, name, kRemoveAccess, &key) == kRegOk;
  if (!listable && OpenName(registry, parent, name, kKeyDelete, &key) != kRegOk) return false;
  return DeleteOpenKeyAndLeftovers(registry, key.get(), listable);
}

// The printed walk of one key below an open parent: "<shown>..." is on the console already. The
// key's subkeys are visited through its own handle, and the key is deleted through it.
void DeleteKeyBelow(Console& console, Registry& registry, RegKey parent, const WideText& name,
                    const std::string& shown, bool* success) {
  {
    ScopedKey probe(registry);
    const int32_t error = OpenName(registry, parent, name, kKeyProbe, &probe);
    if (error != kRegOk) {
      // A key that is there but cannot be read stays: the run is not complete.
      WriteLine(console, IsGone(error) ? "NOT FOUND" : "FAILED");
      if (!IsGone(error)) *success = false;
      return;
    }
  }
  ScopedKey key(registry);
  if (OpenName(registry, parent, name, kRemoveAccess, &key) != kRegOk) {
    // Found, but it cannot be changed: it stays, so the run must not count as complete.
    WriteLine(console, "ACCESS DENIED");
    *success = false;
    return;
  }
  // A link is deleted as the link; what it leads to is not the log's to remove.
  if (!IsLink(registry, key.get())) {
    for (const WideText& subkey : ReadSubkeyNames(registry, key.get())) {
      const std::string sub_shown = shown + "\\" + registry.ToAnsi(subkey);
      console.Write(sub_shown + "...");
      DeleteKeyBelow(console, registry, key.get(), subkey, sub_shown, success);
    }
  }
  if (DeleteOpenKeyAndLeftovers(registry, key.get(), true)) {
    WriteLine(console, "OK");
  } else {
    WriteLine(console, "FAILED");
    *success = false;
  }
}

// The names of a key path with where each one ends in it; empty names (a leading, doubled or
// trailing backslash) name nothing and are passed over. The path is split in wide characters,
// where the second byte of a double-byte character can no longer pass for a backslash.
struct KeyName {
  WideText name;
  size_t end;
};

std::vector<KeyName> SplitKeyPath(const WideText& key_path) {
  std::vector<KeyName> names;
  for (size_t at = 0; at <= key_path.size();) {
    size_t end = key_path.find(u'\\', at);
    if (end == WideText::npos) end = key_path.size();
    if (end > at) names.push_back(KeyName{key_path.substr(at, end - at), end});
    at = end + 1;
  }
  return names;
}

// Whether a path starts with Software\Classes, where every app's file types and classes live.
bool StartsInClasses(const std::vector<KeyName>& names) {
  return names.size() >= 2 && EqualsIgnoringAsciiCase(names[0].name, u"Software") &&
         EqualsIgnoringAsciiCase(names[1].name, u"Classes");
}

// Whether a path names Software\Classes itself, or a container right below it that every app
// shares (in either view's part of it): such a key is never one app's to remove.
bool NamesSharedClassesKey(const std::vector<KeyName>& names) {
  if (!StartsInClasses(names)) return false;
  size_t below = 2;
  if (names.size() > below && EqualsIgnoringAsciiCase(names[below].name, u"Wow6432Node")) ++below;
  if (names.size() == below) return true;
  if (names.size() != below + 1) return false;
  static const char16_t* const kShared[] = {u"CLSID",
                                            u"AppID",
                                            u"Interface",
                                            u"TypeLib",
                                            u"*",
                                            u"Directory",
                                            u"Folder",
                                            u"Drive",
                                            u"AllFilesystemObjects",
                                            u"SystemFileAssociations",
                                            u"Applications",
                                            u"MIME",
                                            u"Installer",
                                            u"Local Settings",
                                            u"Wow6432Node"};
  for (const char16_t* shared : kShared) {
    if (EqualsIgnoringAsciiCase(names[below].name, shared)) return true;
  }
  return false;
}

// The registry's name of the root's own classes store, where the system's Classes links lead:
// the machine's classes, or the user's classes hive, named after the user's own key. That key's
// name comes from its Software key, opened as itself: the root's handle is no key of its own.
bool ClassesStoreName(Registry& registry, RegKey root, WideText* store) {
  if (root == kLocalMachine) {
    *store = u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes";
    return true;
  }
  ScopedKey software(registry);
  if (root != kCurrentUser ||
      registry.OpenAsItself(root, u"Software", kWayAccess | kKeyWow64View32, software.Receive()) !=
          kRegOk ||
      registry.KeyName(software.get(), store) != kRegOk) {
    return false;
  }
  const size_t cut = store->find_last_of(u'\\');
  if (cut == WideText::npos) return false;
  store->resize(cut);
  *store += u"_Classes";
  return true;
}

// The outcome of going through a link met on the way.
enum class Through { kFollowed, kGone, kFailed, kRefused };

// Opens a link met on the way again, through it, with the same view as every other step, and
// keeps it only when the key it reached lies in the root's classes store. Programs without
// elevation can write the hive that holds the user's Classes link, so where it leads is checked,
// never assumed.
Through FollowClassesLink(Registry& registry, RegKey root, RegKey parent, const WideText& name,
                          ScopedKey* key) {
  const int32_t error =
      registry.OpenThroughLinks(parent, name, kWayAccess | kKeyWow64View32, key->Receive());
  if (error != kRegOk) return IsGone(error) ? Through::kGone : Through::kFailed;
  WideText reached, store;
  if (registry.KeyName(key->get(), &reached) != kRegOk ||
      !ClassesStoreName(registry, root, &store) || !LiesIn(reached, store)) {
    key->Reset();
    return Through::kRefused;
  }
  return Through::kFollowed;
}

}  // namespace

void DeleteRegistryTree(Console& console, Registry& registry, RegKey root,
                        const std::string& key_path, bool* success) {
  const std::string root_name = RootName(root);
  console.Write(root_name + "\\" + key_path + "...");
  // Fewer than two names: the root itself, or a key right below it such as Software or SYSTEM,
  // which holds every program's keys and is never one app's to remove. Classes and the
  // containers right below it are every app's alike.
  const WideText wide_path = registry.ToWide(key_path);
  const std::vector<KeyName> names = SplitKeyPath(wide_path);
  if (names.size() < 2 || NamesSharedClassesKey(names)) {
    WriteLine(console, "REFUSED");
    *success = false;
    return;
  }
  // One name at a time, each relative to the key before it and opened as itself: a name looked
  // up from the root again would follow whatever link is on the way by then, and a link on the
  // way leads somewhere the log never named. The system's own links at and below Classes are
  // the one exception, once their target is checked.
  ScopedKey parent(registry);
  RegKey at = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    ScopedKey next(registry);
    const int32_t error = OpenName(registry, at, names[i].name, kWayAccess, &next);
    Through way = error == kRegOk ? Through::kFollowed
                  : IsGone(error) ? Through::kGone
                                  : Through::kFailed;
    if (way == Through::kFollowed && IsLink(registry, next.get())) {
      way = i >= 1 && StartsInClasses(names)
                ? FollowClassesLink(registry, root, at, names[i].name, &next)
                : Through::kRefused;
    }
    if (way == Through::kGone) {
      WriteLine(console, "NOT FOUND");
      return;
    }
    if (way != Through::kFollowed) {
      WriteLine(console, way == Through::kFailed
                             ? "FAILED"
                             : "REFUSED a key path through a registry link: " + root_name + "\\" +
                                   registry.ToAnsi(wide_path.substr(0, names[i].end)));
      *success = false;
      return;
    }
    const RegKey opened = next.Release();
    *parent.Receive() = opened;
    at = opened;
  }
  DeleteKeyBelow(console, registry, at, names.back().name, root_name + "\\" + key_path, success);
}

std::string KeyPathAsRemoved(Registry& registry, const std::string& key_path) {
  WideText joined;
  for (const KeyName& name : SplitKeyPath(registry.ToWide(key_path))) {
    if (!joined.empty()) joined += u'\\';
    joined += name.name;
  }
  return registry.ToAnsi(joined);
}
