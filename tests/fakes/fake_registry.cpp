#include "fake_registry.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ParentOf(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// Subkeys enumerate in name order, compared in upper case, as the system keeps them.
bool NameOrder(const std::string& a, const std::string& b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i]));
    int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

void FakeRegistry::AddKey(const std::string& path) {
  std::string lower = Lower(path);
  if (keys_.count(lower)) return;
  std::string parent = ParentOf(path);
  if (!parent.empty()) {
    AddKey(parent);
    auto& siblings = keys_[Lower(parent)].children;
    siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), lower, NameOrder), lower);
  }
  keys_[lower].path = path;
}

void FakeRegistry::SetValue(const std::string& key_path, const std::string& name,
                            const std::string& value) {
  AddKey(key_path);
  keys_[Lower(key_path)].values[Lower(name)] = Value{name, kRegString, value};
}

void FakeRegistry::AddLink(const std::string& path, const std::string& target) {
  AddKey(path);
  keys_[Lower(path)].link_target = Lower(target);
}

std::string FakeRegistry::Follow(const std::string& lower, bool follow_last) const {
  std::string current;
  int hops = 0;
  for (size_t start = 0; start < lower.size();) {
    size_t end = lower.find('\\', start + 1);
    if (end == std::string::npos) end = lower.size();
    current += lower.substr(start, end - start);
    start = end;
    if (end == lower.size() && !follow_last) break;
    auto it = keys_.find(current);
    if (it != keys_.end() && !it->second.link_target.empty() && hops++ < 64) {
      current = it->second.link_target;
    }
  }
  return current;
}

bool FakeRegistry::Exists(const std::string& path) const { return keys_.count(Lower(path)) > 0; }

std::vector<std::string> FakeRegistry::AllKeys() const {
  std::vector<std::string> all;
  for (const auto& [lower, key] : keys_) all.push_back(key.path);
  return all;
}

std::map<std::string, std::string> FakeRegistry::Values(const std::string& key_path) const {
  std::map<std::string, std::string> shown;
  auto it = keys_.find(Lower(key_path));
  if (it == keys_.end()) return shown;
  for (const auto& [lower, value] : it->second.values) {
    if (value.type == kRegNumber) {
      uint32_t number = 0;
      for (size_t i = 0; i < 4; ++i)
        number |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
      shown[value.name] = "REG_DWORD " + std::to_string(number);
    } else {
      shown[value.name] = "REG_SZ " + value.data;
    }
  }
  return shown;
}

std::string FakeRegistry::BasePath(RegKey base) const {
  if (base == kCurrentUser) return "hkcu";
  if (base == kLocalMachine) return "hklm";
  auto it = handles_.find(base);
  return it == handles_.end() ? "" : it->second;
}

std::string FakeRegistry::Join(RegKey base, const std::string& path) const {
  std::string joined = BasePath(base);
  std::string rest = Lower(path);
  if (!rest.empty()) joined += "\\" + rest;
  return joined;
}

bool FakeRegistry::Denied(const std::set<std::string>& set, const std::string& lower) const {
  for (const std::string& path : set) {
    if (Lower(path) == lower) return true;
  }
  return false;
}

int32_t FakeRegistry::Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) {
  return OpenKey(base, path, access, false, key);
}

int32_t FakeRegistry::OpenAsItself(RegKey base, const std::string& path, uint32_t access,
                                   RegKey* key) {
  return OpenKey(base, path, access, true, key);
}

int32_t FakeRegistry::OpenKey(RegKey base, const std::string& path, uint32_t access, bool as_itself,
                              RegKey* key) {
  open_access.push_back(access);
  open_paths.push_back(path);
  *key = kNoKey;
  if (BasePath(base).empty()) return 6;  // ERROR_INVALID_HANDLE
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  std::string lower = Follow(Join(base, path), !as_itself);
  if (!keys_.count(lower)) return kRegNotFound;
  if (Denied(deny_read, lower)) return kRegAccessDenied;
  if ((access & 0xF0000) == 0xF0000 && Denied(deny_all_access, lower)) return kRegAccessDenied;
  *key = next_handle_++;
  handles_[*key] = lower;
  ++open_keys;
  return kRegOk;
}

int32_t FakeRegistry::QueryValue(RegKey key, const std::string& name, size_t room,
                                 std::string* value) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  auto it = k.values.find(Lower(name));
  if (it == k.values.end()) return kRegNotFound;
  const std::string& data = it->second.data;
  if (data.size() + (it->second.type == kRegString ? 1 : 0) > room) return kRegMoreData;
  *value = data.c_str();  // up to the first zero byte, as the real call's text
  return kRegOk;
}

int32_t FakeRegistry::QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  *subkeys = static_cast<uint32_t>(k.children.size());
  size_t longest = 0;
  for (const std::string& child : k.children)
    longest = std::max(longest, child.size() - handle->second.size() - 1);
  *longest_subkey = static_cast<uint32_t>(longest);
  return kRegOk;
}

int32_t FakeRegistry::EnumKey(RegKey key, uint32_t index, size_t room, std::string* name) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  if (index >= k.children.size()) return kRegNoMoreItems;
  std::string child = keys_[k.children[index]].path;
  std::string leaf = child.substr(child.find_last_of('\\') + 1);
  if (leaf.size() + 1 > room) return kRegMoreData;
  *name = leaf;
  return kRegOk;
}

int32_t FakeRegistry::DeleteKey(RegKey base, const std::string& path, uint32_t view) {
  delete_views.push_back(view);
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  return DeleteLower(Follow(Join(base, path), true));
}

int32_t FakeRegistry::DeleteOpenKey(RegKey key) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  return DeleteLower(handle->second);
}

int32_t FakeRegistry::DeleteLower(const std::string& lower) {
  auto it = keys_.find(lower);
  if (it == keys_.end()) return kRegNotFound;
  if (lower == "hkcu" || lower == "hklm") return kRegAccessDenied;
  if (Denied(deny_delete, lower)) return kRegAccessDenied;
  if (!it->second.children.empty()) return kRegAccessDenied;
  auto& siblings = keys_[ParentOf(lower)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), lower), siblings.end());
  keys_.erase(it);
  return kRegOk;
}

int32_t FakeRegistry::QueryValueType(RegKey key, const std::string& name, uint32_t* type) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  if (!k.link_target.empty() && Lower(name) == "symboliclinkvalue") {
    *type = kRegLinkType;
    return kRegOk;
  }
  if (!k.values.count(Lower(name))) return kRegNotFound;
  *type = 1;  // REG_SZ
  return kRegOk;
}

int32_t FakeRegistry::CreateKey(RegKey base, const std::string& path, uint32_t access,
                                RegKey* key) {
  *key = kNoKey;
  if (BasePath(base).empty()) return 6;  // ERROR_INVALID_HANDLE
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  std::string lower = Join(base, path);
  if (!keys_.count(lower)) {
    if (Denied(deny_create, lower)) return kRegAccessDenied;
    auto parent = keys_.find(BasePath(base));
    std::string named = base == kCurrentUser    ? "HKCU"
                        : base == kLocalMachine ? "HKLM"
                        : parent != keys_.end() ? parent->second.path
                                                : BasePath(base);
    AddKey(path.empty() ? named : named + "\\" + path);
  }
  return Open(base, path, access, key);
}

int32_t FakeRegistry::Set(RegKey key, const std::string& name, Value value) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  if (deny_set.count(name)) return kRegAccessDenied;
  keys_[handle->second].values[Lower(name)] = std::move(value);
  return kRegOk;
}

int32_t FakeRegistry::SetText(RegKey key, const std::string& name, const std::string& text) {
  return Set(key, name, Value{name, kRegString, text});
}

int32_t FakeRegistry::SetNumber(RegKey key, const std::string& name, uint32_t number) {
  std::string data;
  for (int i = 0; i < 4; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
  return Set(key, name, Value{name, kRegNumber, data});
}

void FakeRegistry::Close(RegKey key) {
  if (handles_.erase(key)) --open_keys;
}
