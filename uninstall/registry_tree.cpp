#include "registry_tree.h"

#include <vector>

#include "console.h"

namespace {

constexpr uint32_t kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE: enough to tell a link
constexpr uint32_t kDeleteAccess = 0x10000;  // DELETE

std::string RootName(RegKey root) {
  if (root == kCurrentUser) return "HKEY_CURRENT_USER";
  if (root == kLocalMachine) return "HKEY_LOCAL_MACHINE";
  return "";
}

std::vector<std::string> ReadSubkeyNames(Registry& registry, RegKey key) {
  std::vector<std::string> names;
  uint32_t count = 0, longest = 0;
  if (registry.QueryInfo(key, &count, &longest) != kRegOk) return names;
  for (uint32_t index = 0; index < count; ++index) {
    std::string name;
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
int32_t OpenName(Registry& registry, RegKey parent, const std::string& name, uint32_t access,
                 ScopedKey* key) {
  return registry.OpenAsItself(parent, name, access | kKeyWow64View32, key->Receive());
}

bool DeleteNameAndLeftovers(Registry& registry, RegKey parent, const std::string& name);

// Deletes an open key through its handle, after what is left below it, deepest first and without
// output. A link is deleted as the link, and what it leads to is never entered.
bool DeleteOpenKeyAndLeftovers(Registry& registry, RegKey key, bool listable) {
  uint32_t count = 0, longest = 0;
  if (listable && !IsLink(registry, key) && registry.QueryInfo(key, &count, &longest) == kRegOk) {
    for (uint32_t index = count; index-- > 0;) {
      std::string name;
      if (registry.EnumKey(key, index, longest + 1, &name) == kRegOk) {
        DeleteNameAndLeftovers(registry, key, name);
      }
    }
  }
  return registry.DeleteOpenKey(key) == kRegOk;
}

// Deletes one name below an open key with what is left below it. Succeeds exactly when the key
// itself is deleted.
bool DeleteNameAndLeftovers(Registry& registry, RegKey parent, const std::string& name) {
  // A key that refuses full access is not listed, but it may still be deleted, as deletion by
  // name would: that asks for the right to delete alone.
  ScopedKey key(registry);
  const bool listable = OpenName(registry, parent, name, kKeyAllAccess, &key) == kRegOk;
  if (!listable && OpenName(registry, parent, name, kDeleteAccess, &key) != kRegOk) return false;
  return DeleteOpenKeyAndLeftovers(registry, key.get(), listable);
}

// The printed walk of one key below an open parent: "<shown>..." is on the console already. The
// key's subkeys are visited through its own handle, and the key is deleted through it.
void DeleteKeyBelow(Console& console, Registry& registry, RegKey parent, const std::string& name,
                    const std::string& shown, bool* success) {
  {
    ScopedKey probe(registry);
    if (OpenName(registry, parent, name, kKeyProbe, &probe) != kRegOk) {
      WriteLine(console, "NOT FOUND");
      return;
    }
  }
  ScopedKey key(registry);
  if (OpenName(registry, parent, name, kKeyAllAccess, &key) != kRegOk) {
    // Found, but it cannot be changed: it stays, so the run must not count as complete.
    WriteLine(console, "ACCESS DENIED");
    *success = false;
    return;
  }
  // A link is deleted as the link; what it leads to is not the log's to remove.
  if (!IsLink(registry, key.get())) {
    for (const std::string& subkey : ReadSubkeyNames(registry, key.get())) {
      const std::string sub_shown = shown + "\\" + subkey;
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
// trailing backslash) name nothing and are passed over.
struct KeyName {
  std::string name;
  size_t end;
};

std::vector<KeyName> SplitKeyPath(const std::string& key_path) {
  std::vector<KeyName> names;
  for (size_t at = 0; at <= key_path.size();) {
    size_t end = key_path.find('\\', at);
    if (end == std::string::npos) end = key_path.size();
    if (end > at) names.push_back(KeyName{key_path.substr(at, end - at), end});
    at = end + 1;
  }
  return names;
}

}  // namespace

void DeleteRegistryTree(Console& console, Registry& registry, RegKey root,
                        const std::string& key_path, bool* success) {
  const std::string root_name = RootName(root);
  console.Write(root_name + "\\" + key_path + "...");
  // Fewer than two names: the root itself, or a key right below it such as Software or SYSTEM,
  // which holds every program's keys and is never one app's to remove.
  const std::vector<KeyName> names = SplitKeyPath(key_path);
  if (names.size() < 2) {
    WriteLine(console, "REFUSED");
    *success = false;
    return;
  }
  // One name at a time, each relative to the key before it and opened as itself: a name looked
  // up from the root again would follow whatever link is on the way by then, and a link on the
  // way leads somewhere the log never named.
  ScopedKey parent(registry);
  RegKey at = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    ScopedKey next(registry);
    if (OpenName(registry, at, names[i].name, kKeyQueryValue, &next) != kRegOk) {
      WriteLine(console, "NOT FOUND");
      return;
    }
    if (IsLink(registry, next.get())) {
      WriteLine(console, "REFUSED a key path through a registry link: " + root_name + "\\" +
                             key_path.substr(0, names[i].end));
      *success = false;
      return;
    }
    const RegKey opened = next.Release();
    *parent.Receive() = opened;
    at = opened;
  }
  DeleteKeyBelow(console, registry, at, names.back().name, root_name + "\\" + key_path, success);
}
