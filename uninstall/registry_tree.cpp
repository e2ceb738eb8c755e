#include "registry_tree.h"

#include <vector>

#include "console.h"

namespace {

std::string RootPrefix(RegKey root) {
  if (root == kCurrentUser) return "HKEY_CURRENT_USER\\";
  if (root == kLocalMachine) return "HKEY_LOCAL_MACHINE\\";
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

// Deletes a key relative to a base, removing what is left below it first, deepest first and
// without output. Each key is opened as itself and deleted through that handle, so a link goes as
// the link and what it leads to is never entered. Succeeds exactly when the key itself is deleted.
bool DeleteKeyAndLeftovers(Registry& registry, RegKey base, const std::string& path) {
  // A key that refuses full access is not listed, but it may still be deleted, as deletion by
  // name would: that asks for the right to delete alone.
  constexpr uint32_t kDeleteAccess = 0x10000;  // DELETE
  ScopedKey key(registry);
  const bool listable =
      registry.OpenAsItself(base, path, kKeyAllAccess | kKeyWow64View32, key.Receive()) == kRegOk;
  if (!listable &&
      registry.OpenAsItself(base, path, kDeleteAccess | kKeyWow64View32, key.Receive()) != kRegOk) {
    return false;
  }
  uint32_t count = 0, longest = 0;
  if (listable && !IsLink(registry, key.get()) &&
      registry.QueryInfo(key.get(), &count, &longest) == kRegOk) {
    for (uint32_t index = count; index-- > 0;) {
      std::string name;
      if (registry.EnumKey(key.get(), index, longest + 1, &name) == kRegOk)
        DeleteKeyAndLeftovers(registry, key.get(), name);
    }
  }
  return registry.DeleteOpenKey(key.get()) == kRegOk;
}

// Fewer than two names: the root itself, or a key right below it such as Software or SYSTEM,
// which holds every program's keys and is never one app's to remove.
bool NamesRootOrTopKey(const std::string& key_path) {
  int names = 0;
  for (size_t i = 0; i < key_path.size(); ++i) {
    if (key_path[i] != '\\' && (i == 0 || key_path[i - 1] == '\\')) ++names;
  }
  return names < 2;
}

// The key path as the registry calls take it: one leading backslash is allowed in the log and
// shown on the console, but the system refuses it (ERROR_BAD_PATHNAME) in a relative path.
std::string RelativeKeyPath(const std::string& key_path) {
  return !key_path.empty() && key_path[0] == '\\' ? key_path.substr(1) : key_path;
}

}  // namespace

void DeleteRegistryTree(Console& console, Registry& registry, RegKey root,
                        const std::string& key_path, bool* success) {
  console.Write(RootPrefix(root));
  console.Write(key_path + "...");
  if (NamesRootOrTopKey(key_path)) {
    WriteLine(console, "REFUSED");
    *success = false;
    return;
  }
  const std::string relative_path = RelativeKeyPath(key_path);
  {
    ScopedKey probe(registry);
    if (registry.OpenAsItself(root, relative_path, kKeyProbe | kKeyWow64View32, probe.Receive()) !=
        kRegOk) {
      WriteLine(console, "NOT FOUND");
      return;
    }
  }
  std::vector<std::string> subkeys;
  {
    ScopedKey key(registry);
    if (registry.OpenAsItself(root, relative_path, kKeyAllAccess | kKeyWow64View32,
                              key.Receive()) != kRegOk) {
      // Found, but it cannot be changed: it stays, so the run must not count as complete.
      WriteLine(console, "ACCESS DENIED");
      *success = false;
      return;
    }
    // A link is deleted as the link; what it leads to is not the log's to remove.
    if (!IsLink(registry, key.get())) subkeys = ReadSubkeyNames(registry, key.get());
  }
  for (const std::string& name : subkeys) {
    DeleteRegistryTree(console, registry, root, key_path + "\\" + name, success);
  }
  if (DeleteKeyAndLeftovers(registry, root, relative_path)) {
    WriteLine(console, "OK");
  } else {
    WriteLine(console, "FAILED");
    *success = false;
  }
}
