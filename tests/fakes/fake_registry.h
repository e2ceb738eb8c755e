// An in-memory registry that models Windows (each rule with its source in windows_rules.md): keys
// compare without regard to case, subkeys enumerate in name order (as the system keeps them), a
// key with subkeys refuses deletion, a path relative to a key that starts with a backslash is
// refused as a bad path name (as the system does for HKCU and HKLM), an empty path opens the key
// itself, a link key leads to its target unless it is opened as itself (the deletion by name
// follows it too, as the system's does), values keep their type, and keys can refuse access on
// demand. Names are kept in wide characters; the 8-bit calls convert by a modelled code page, in
// which a wide character that the page cannot show becomes "?". Every key has the registry's own
// full name ("\REGISTRY\MACHINE\...", "\REGISTRY\USER\<SID>\..."), which a key opened
// through a link reports as where it really is.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "registry.h"

constexpr int32_t kRegBadPathname = 161;  // ERROR_BAD_PATHNAME

class FakeRegistry : public Registry {
 public:
  // Full paths in UTF-8 such as "HKLM\Software\Demo"; parents are created as needed. HKLM
  // stands for the machine's keys as the 32-bit view shows them, HKCU for the user's own key, and
  // HKU for the users' hives (the user's classes hive among them).
  void AddKey(const std::string& path);
  void SetValue(const std::string& key_path, const std::string& name, const std::string& value);
  // A registry link, such as "HKCU\Software\App\Link" to "HKCU\Software\Victim".
  void AddLink(const std::string& path, const std::string& target);
  // The two links that the system makes: HKCU\Software\Classes to the user's classes hive
  // (HKU\<SID>_Classes), and HKLM\Software\Classes, which in the 32-bit view is
  // SOFTWARE\Wow6432Node\Classes, to the machine's classes' 32-bit part. HKLM\Software64
  // stands for the machine's SOFTWARE key itself, outside the 32-bit view.
  void AddSystemClassesLinks();
  // The registry's own name of a key and of the keys below it, unless a key below has its own.
  void SetNativeName(const std::string& path, const std::string& native);
  // 8-bit text of the modelled code page in UTF-8, to name keys by it.
  std::string FromAnsi(const std::string& ansi) const;
  bool Exists(const std::string& path) const;
  std::vector<std::string> AllKeys() const;
  // The values of a key by name as given: "REG_SZ <text>" or "REG_DWORD <decimal>".
  std::map<std::string, std::string> Values(const std::string& key_path) const;

  std::set<std::string> deny_delete;           // RegDeleteKey fails with access denied
  std::set<std::string> deny_delete_right;     // opening with the DELETE right fails
  std::set<std::string> deny_read;             // every open fails with access denied
  std::set<std::string> deny_all_but_delete;   // an open that asks more than DELETE fails
  std::map<std::string, int32_t> open_errors;  // every open fails with this error
  std::set<unsigned char> lead_bytes;          // empty: a single-byte code page
  std::string user_sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  std::set<std::string> deny_create;    // creating a key fails with access denied
  std::set<std::string> deny_set;       // setting a value by this name fails with access denied
  std::vector<uint32_t> open_access;    // access masks asked for, in order
  std::vector<std::string> open_paths;  // paths asked for, relative to their base, in order
  std::vector<uint32_t> delete_views;   // view flags passed to deletion
  int open_keys = 0;                    // keys open now

  int32_t Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) override;
  int32_t QueryValue(RegKey key, const std::string& name, size_t room, std::string* value) override;
  int32_t QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) override;
  int32_t EnumKey(RegKey key, uint32_t index, size_t room, WideText* name) override;
  int32_t DeleteKey(RegKey base, const std::string& path, uint32_t view) override;
  int32_t CreateKey(RegKey base, const std::string& path, uint32_t access, RegKey* key) override;
  int32_t SetText(RegKey key, const std::string& name, const std::string& text) override;
  int32_t SetNumber(RegKey key, const std::string& name, uint32_t number) override;
  void Close(RegKey key) override;
  int32_t OpenAsItself(RegKey base, const WideText& path, uint32_t access, RegKey* key) override;
  int32_t OpenThroughLinks(RegKey base, const WideText& path, uint32_t access,
                           RegKey* key) override;
  int32_t KeyName(RegKey key, WideText* name) override;
  WideText ToWide(const std::string& text) override;
  std::string ToAnsi(const WideText& text) override;
  int32_t QueryValueType(RegKey key, const std::string& name, uint32_t* type) override;
  int32_t DeleteOpenKey(RegKey key) override;

 private:
  struct Value {
    std::string name;  // as given
    uint32_t type = kRegString;
    std::string data;  // the text, or the number's four bytes, least significant first
  };
  struct Key {
    std::string path;                     // as given
    std::vector<std::string> children;    // lower-case full paths, in name order
    std::map<std::string, Value> values;  // by lower-case name
    std::string link_target;              // lower-case full path, for a link
  };
  // The lower-case path with every link on its way replaced by its target; the last name is
  // followed only when asked.
  std::string Follow(const std::string& lower, bool follow_last) const;
  // Opens a path given in UTF-8.
  int32_t OpenKey(RegKey base, const std::string& path, uint32_t access, bool as_itself,
                  RegKey* key);
  WideText AnsiToWide(const std::string& text) const;
  int32_t DeleteLower(const std::string& lower);
  std::string BasePath(RegKey base) const;
  std::string Join(RegKey base, const std::string& path) const;
  bool Denied(const std::set<std::string>& set, const std::string& lower) const;
  int32_t Set(RegKey key, const std::string& name, Value value);

  std::map<std::string, Key> keys_;                  // by lower-case full path
  std::map<std::string, std::string> native_names_;  // by lower-case full path
  std::map<RegKey, std::string> handles_;
  RegKey next_handle_ = 0x1000;
};
