/*
 * Models a registry in memory: a map from lower-case full path to key, where each key has its
 * spelling as given, its values, its ordered children and perhaps a link target. Setup calls write
 * to that map directly, while the system-style calls turn a base and a path into one lower-case
 * path, follow links, apply the refusals a test has set and hand out numbered handles. A handle
 * stands for the path reached after links, so later calls on it go straight to that key. Path text
 * inside is UTF-8, and 8-bit and wide callers are converted on the way in and out.
 */
#include "fake_registry.h"

#include <algorithm>

#include "fake_utf8.h"
#include "path_text.h"

namespace {

// Gives an empty string for a root such as "HKLM", which is what ends the recursion in AddKey.
std::string ParentOf(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// Subkeys enumerate in name order, compared in upper case, as the system keeps them.
bool NameOrder(const std::string& a, const std::string& b) {
  // Upper case matters for characters between "Z" and "a": "_" (0x5F) sorts after "A" (0x41) here,
  // so "aab" comes before "a_b", while a lower-case comparison would turn them round.
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    int x = static_cast<unsigned char>(UpperAscii(a[i]));
    int y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  // When one name begins the other, the shorter comes first.
  return a.size() < b.size();
}

WideText FromUtf8(const std::string& text) {
  WideText wide;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For E4 B8
    // 80, more is 2 and the mask 0x0F, so c goes 0x4, 0x138, 0x4E00.
    int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    uint32_t c = more == 0 ? byte : byte & (0x3F >> more);
    // Text that ends inside a character stops the loop early, and what was gathered so far is
    // still added.
    for (++i; more > 0 && i < text.size(); --more, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Characters beyond 16 bits become a surrogate pair, so they count as two units in the lengths
    // that QueryInfo and EnumKey use: U+1F600 gives D83D DE00.
    if (c >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(c);
    }
  }
  return wide;
}

// A key's name: what follows the last backslash of its path.
std::string LeafOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

}  // namespace

// The modelled code page: bytes below 0x80 are themselves, a lead byte and the byte after it are
// one character from U+4E00 upward, and any other byte is the character of the same number.
WideText FakeRegistry::ToWide(const std::string& text) { return AnsiToWide(text); }

WideText FakeRegistry::AnsiToWide(const std::string& text) const {
  WideText wide;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end has no trail byte and falls through to stand for its own value.
    if (byte >= 0x80 && lead_bytes.count(byte) && i + 1 < text.size()) {
      auto trail = static_cast<unsigned char>(text[++i]);
      // With lead 0x81 and trail 0x40 this is 0x4E00 + 0x100 + 0x40 = 0x4F40, which ToAnsi takes
      // apart again.
      wide += static_cast<char16_t>(0x4E00 + ((byte - 0x80) << 8) + trail);
    } else {
      wide += static_cast<char16_t>(byte);
    }
  }
  return wide;
}

std::string FakeRegistry::ToAnsi(const WideText& text) {
  std::string ansi;
  for (char16_t c : text) {
    // A character whose value is a lead byte cannot be written as that single byte, because
    // reading it back would join it to the byte after it. It ends as "?" below.
    if (c < 0x80 || (c < 0x100 && !lead_bytes.count(static_cast<unsigned char>(c)))) {
      ansi += static_cast<char>(c);
      continue;
    }
    // The lead stays under 0x100 only for characters below U+CE00. Surrogates lie above that, so
    // each half of a pair becomes its own "?".
    unsigned lead = c >= 0x4E00 ? 0x80 + ((c - 0x4E00) >> 8) : 0;
    if (lead > 0 && lead < 0x100 && lead_bytes.count(static_cast<unsigned char>(lead))) {
      ansi += static_cast<char>(lead);
      ansi += static_cast<char>((c - 0x4E00) & 0xFF);
    } else {
      ansi += '?';
    }
  }
  return ansi;
}

// Brings 8-bit paths to the same UTF-8 form that the wide calls use, so both reach the same entry
// in keys_.
std::string FakeRegistry::FromAnsi(const std::string& ansi) const { return Utf8(AnsiToWide(ansi)); }

// Reads user_sid at once, so it must be set before this call: the link keeps the path built here.
// The targets are added separately because AddLink does not create them.
void FakeRegistry::AddSystemClassesLinks() {
  SetNativeName("HKLM\\Software", "\\REGISTRY\\MACHINE\\SOFTWARE\\Wow6432Node");
  SetNativeName("HKLM\\Software64", "\\REGISTRY\\MACHINE\\SOFTWARE");
  AddKey("HKLM\\Software64\\Classes\\Wow6432Node");
  AddLink("HKLM\\Software\\Classes", "HKLM\\Software64\\Classes\\Wow6432Node");
  AddKey("HKU\\" + user_sid + "_Classes");
  AddLink("HKCU\\Software\\Classes", "HKU\\" + user_sid + "_Classes");
}

// Only records the name and creates no key. KeyName applies it to the key and to what lies below
// it.
void FakeRegistry::SetNativeName(const std::string& path, const std::string& native) {
  native_names_[LowerAsciiText(path)] = native;
}

int32_t FakeRegistry::KeyName(RegKey key, WideText* name) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  // The nearest key at or above it that has a registry name of its own, and the names below it
  // as given.
  const std::string& path = keys_[handle->second].path;
  // Shortens the path one name at a time, so the longest named prefix wins. With the names from
  // AddSystemClassesLinks, "HKLM\Software\Foo" finds nothing at full length, then matches
  // "hklm\software" and yields "\REGISTRY\MACHINE\SOFTWARE\Wow6432Node\Foo".
  for (size_t cut = path.size(); cut != std::string::npos; cut = path.find_last_of('\\', cut - 1)) {
    const std::string above = LowerAsciiText(path.substr(0, cut));
    std::string native;
    auto named = native_names_.find(above);
    if (named != native_names_.end()) {
      native = named->second;
    } else if (above == "hklm") {
      native = "\\REGISTRY\\MACHINE";
    } else if (above == "hkcu") {
      native = "\\REGISTRY\\USER\\" + user_sid;
    } else if (above == "hku") {
      native = "\\REGISTRY\\USER";
    } else if (cut == 0) {
      // Must stop here, since cut - 1 would wrap round and the search would start again from the
      // end of the path.
      break;
    } else {
      continue;
    }
    *name = FromUtf8(native + path.substr(cut));
    return kRegOk;
  }
  return 6;
}

// Creates missing ancestors first, so every added key is listed by its parent. A key that exists
// is left alone: its first spelling stays and it is not listed twice. Links in the path are not
// followed.
void FakeRegistry::AddKey(const std::string& path) {
  std::string lower = LowerAsciiText(path);
  if (keys_.count(lower)) return;
  std::string parent = ParentOf(path);
  if (!parent.empty()) {
    AddKey(parent);
    auto& siblings = keys_[LowerAsciiText(parent)].children;
    // Inserting in place keeps the children sorted, which gives EnumKey its order. Siblings share
    // their parent's prefix, so comparing whole paths compares just the names.
    siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), lower, NameOrder), lower);
  }
  keys_[lower].path = path;
}

void FakeRegistry::SetValue(const std::string& key_path, const std::string& name,
                            const std::string& value) {
  AddKey(key_path);
  // Replaces a value of the same name in any case, and the latest spelling is the one Values
  // shows.
  keys_[LowerAsciiText(key_path)].values[LowerAsciiText(name)] = Value{name, kRegString, value};
}

// The target is stored in lower case because Follow uses it directly as the start of a key in
// keys_.
void FakeRegistry::AddLink(const std::string& path, const std::string& target) {
  AddKey(path);
  keys_[LowerAsciiText(path)].link_target = LowerAsciiText(target);
}

// Walks the path name by name and swaps the part walked so far for the target whenever it is a
// link: "hkcu\software\classes\clsid" becomes "hku\" plus the user's "_classes" key, then
// "\clsid". A target is taken as it stands, so a link that leads to another link is not followed
// twice in one step.
std::string FakeRegistry::Follow(const std::string& lower, bool follow_last) const {
  std::string current;
  int hops = 0;
  for (size_t start = 0; start < lower.size();) {
    size_t end = lower.find('\\', start + 1);
    if (end == std::string::npos) end = lower.size();
    current += lower.substr(start, end - start);
    start = end;
    // Leaves a link in the last place unresolved, so that the caller gets the link key itself.
    if (end == lower.size() && !follow_last) break;
    auto it = keys_.find(current);
    if (it != keys_.end() && !it->second.link_target.empty() && hops++ < 64) {
      current = it->second.link_target;
    }
  }
  return current;
}

// Looks the path up literally: a path that leads through a link is not found unless a key was
// added under that very path.
bool FakeRegistry::Exists(const std::string& path) const {
  return keys_.count(LowerAsciiText(path)) > 0;
}

// Comes in byte order of the lower-case paths, which puts a parent before its children but can
// differ from the order EnumKey gives to siblings.
std::vector<std::string> FakeRegistry::AllKeys() const {
  std::vector<std::string> all;
  for (const auto& [lower, key] : keys_) all.push_back(key.path);
  return all;
}

std::map<std::string, std::string> FakeRegistry::Values(const std::string& key_path) const {
  std::map<std::string, std::string> shown;
  auto it = keys_.find(LowerAsciiText(key_path));
  if (it == keys_.end()) return shown;
  for (const auto& [lower, value] : it->second.values) {
    if (value.type == kRegNumber) {
      uint32_t number = 0;
      // Puts the number together low byte first, as SetNumber stored it: 2C 01 00 00 shows as
      // "REG_DWORD 300".
      for (size_t i = 0; i < 4; ++i)
        number |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
      shown[value.name] = "REG_DWORD " + std::to_string(number);
    } else {
      shown[value.name] = "REG_SZ " + value.data;
    }
  }
  return shown;
}

// An empty result means that the base is neither of the two roots nor an open handle, and OpenKey
// and CreateKey report it as an invalid handle.
std::string FakeRegistry::BasePath(RegKey base) const {
  if (base == kCurrentUser) return "hkcu";
  if (base == kLocalMachine) return "hklm";
  auto it = handles_.find(base);
  return it == handles_.end() ? "" : it->second;
}

std::string FakeRegistry::Join(RegKey base, const std::string& path) const {
  std::string joined = BasePath(base);
  std::string rest = LowerAsciiText(path);
  // An empty path names the base itself, so no backslash is added.
  if (!rest.empty()) joined += "\\" + rest;
  return joined;
}

// Matches the one key exactly and not the keys below it. The set may use any case, but lower must
// already be lower case.
bool FakeRegistry::Denied(const std::set<std::string>& set, const std::string& lower) const {
  for (const std::string& path : set) {
    if (LowerAsciiText(path) == lower) return true;
  }
  return false;
}

int32_t FakeRegistry::Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) {
  return OpenKey(base, FromAnsi(path), access, false, key);
}

int32_t FakeRegistry::OpenAsItself(RegKey base, const WideText& path, uint32_t access,
                                   RegKey* key) {
  return OpenKey(base, Utf8(path), access, true, key);
}

int32_t FakeRegistry::OpenThroughLinks(RegKey base, const WideText& path, uint32_t access,
                                       RegKey* key) {
  return OpenKey(base, Utf8(path), access, false, key);
}

int32_t FakeRegistry::OpenKey(RegKey base, const std::string& path, uint32_t access, bool as_itself,
                              RegKey* key) {
  // Recorded before any check, so refused and failed opens show up too.
  open_access.push_back(access);
  open_paths.push_back(path);
  *key = kNoKey;
  if (BasePath(base).empty()) return 6;  // ERROR_INVALID_HANDLE
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  // From here on the path is the one behind the links, so a refusal set by a test has to name the
  // target to take effect on an open that follows them.
  std::string lower = Follow(Join(base, path), !as_itself);
  if (!keys_.count(lower)) return kRegNotFound;
  // Set errors come after the lookup, so a missing key still answers kRegNotFound, and before the
  // refusals, so they win over those.
  for (const auto& [failing, error] : open_errors) {
    if (LowerAsciiText(failing) == lower) return error;
  }
  if (Denied(deny_read, lower)) return kRegAccessDenied;
  if ((access & kKeyDelete) && Denied(deny_delete_right, lower)) return kRegAccessDenied;
  // Passes an open that asks for the delete right alone, with or without the 32-bit view flag. One
  // more bit of access is enough to be refused.
  if ((access & ~(kKeyDelete | kKeyWow64View32)) && Denied(deny_all_but_delete, lower)) {
    return kRegAccessDenied;
  }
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
  auto it = k.values.find(LowerAsciiText(name));
  if (it == k.values.end()) return kRegNotFound;
  const std::string& data = it->second.data;
  // Text needs one more place for its closing zero, so "abc" fits a room of 4 but not of 3. The
  // caller's value is untouched on failure.
  if (data.size() + (it->second.type == kRegString ? 1 : 0) > room) return kRegMoreData;
  *value = data.c_str();  // up to the first zero byte, as the real call's text
  return kRegOk;
}

// Lengths are in UTF-16 units without the closing zero, so a caller needs longest_subkey + 1 as
// the room for EnumKey.
int32_t FakeRegistry::QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  *subkeys = static_cast<uint32_t>(k.children.size());
  size_t longest = 0;
  for (const std::string& child : k.children) {
    longest = std::max(longest, FromUtf8(LeafOf(keys_[child].path)).size());
  }
  *longest_subkey = static_cast<uint32_t>(longest);
  return kRegOk;
}

int32_t FakeRegistry::EnumKey(RegKey key, uint32_t index, size_t room, WideText* name) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  // The index counts the children present now. Deleting one moves the later ones down, so a caller
  // that deletes while counting up would skip keys.
  if (index >= k.children.size()) return kRegNoMoreItems;
  const WideText leaf = FromUtf8(LeafOf(keys_[k.children[index]].path));
  if (leaf.size() + 1 > room) return kRegMoreData;
  *name = leaf;
  return kRegOk;
}

int32_t FakeRegistry::DeleteKey(RegKey base, const std::string& path, uint32_t view) {
  // The view is only recorded and does not change which key is deleted.
  delete_views.push_back(view);
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  // Follows a link in the last place as well, so this deletes the target. To delete the link
  // itself, open it with OpenAsItself and use DeleteOpenKey.
  return DeleteLower(Follow(Join(base, FromAnsi(path)), true));
}

int32_t FakeRegistry::DeleteOpenKey(RegKey key) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  // The handle stays open after the deletion and still has to be closed, or open_keys keeps
  // counting it.
  return DeleteLower(handle->second);
}

int32_t FakeRegistry::DeleteLower(const std::string& lower) {
  auto it = keys_.find(lower);
  if (it == keys_.end()) return kRegNotFound;
  if (lower.find('\\') == std::string::npos) return kRegAccessDenied;  // a root
  if (Denied(deny_delete, lower)) return kRegAccessDenied;
  // A key goes only once its subkeys are gone, so a tree has to be deleted from the bottom up.
  if (!it->second.children.empty()) return kRegAccessDenied;
  // The parent's list must lose the name too, or QueryInfo and EnumKey would go on reporting the
  // deleted key.
  auto& siblings = keys_[ParentOf(lower)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), lower), siblings.end());
  keys_.erase(it);
  return kRegOk;
}

int32_t FakeRegistry::QueryValueType(RegKey key, const std::string& name, uint32_t* type) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  const Key& k = keys_[handle->second];
  // A link shows its target as a value of the link type. Opens that follow links land on the
  // target instead, so this is for handles from OpenAsItself.
  if (!k.link_target.empty() && LowerAsciiText(name) == "symboliclinkvalue") {
    *type = kRegLinkType;
    return kRegOk;
  }
  if (!k.values.count(LowerAsciiText(name))) return kRegNotFound;
  *type = 1;  // REG_SZ
  return kRegOk;
}

int32_t FakeRegistry::CreateKey(RegKey base, const std::string& path, uint32_t access,
                                RegKey* key) {
  *key = kNoKey;
  if (BasePath(base).empty()) return 6;  // ERROR_INVALID_HANDLE
  if (!path.empty() && path[0] == '\\') return kRegBadPathname;
  std::string lower = Join(base, FromAnsi(path));
  if (!keys_.count(lower)) {
    // Refuses only the making of a new key; one that exists is simply opened.
    if (Denied(deny_create, lower)) return kRegAccessDenied;
    auto parent = keys_.find(BasePath(base));
    // Builds the path in its given spelling, since AddKey keeps that for listings. The two roots
    // are spelled out because they may not be in keys_ yet.
    std::string named = base == kCurrentUser    ? "HKCU"
                        : base == kLocalMachine ? "HKLM"
                        : parent != keys_.end() ? parent->second.path
                                                : BasePath(base);
    AddKey(path.empty() ? named : named + "\\" + FromAnsi(path));
  }
  // The usual open checks apply after the creation, so a refused open can still leave the new key
  // behind.
  return Open(base, path, access, key);
}

int32_t FakeRegistry::Set(RegKey key, const std::string& name, Value value) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return 6;
  // Goes by the value's name in its exact case, whichever key is being written.
  if (deny_set.count(name)) return kRegAccessDenied;
  keys_[handle->second].values[LowerAsciiText(name)] = std::move(value);
  return kRegOk;
}

int32_t FakeRegistry::SetText(RegKey key, const std::string& name, const std::string& text) {
  return Set(key, name, Value{name, kRegString, text});
}

int32_t FakeRegistry::SetNumber(RegKey key, const std::string& name, uint32_t number) {
  std::string data;
  // Stores the low byte first, the layout Values reads back.
  for (int i = 0; i < 4; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
  return Set(key, name, Value{name, kRegNumber, data});
}

void FakeRegistry::Close(RegKey key) {
  // Closing an unknown or already closed handle changes nothing, so open_keys stays equal to the
  // handles still open.
  if (handles_.erase(key)) --open_keys;
}
