// The registry, as thin as the Windows calls behind them. Calls return the Windows error code.
#pragma once

#include <cstdint>
#include <string>

// Text in the system's wide characters (UTF-16 code units, as the registry keeps names).
using WideText = std::u16string;

using RegKey = uintptr_t;
constexpr RegKey kNoKey = 0;
constexpr RegKey kCurrentUser = 0x80000001;
constexpr RegKey kLocalMachine = 0x80000002;

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyProbe = 0x20009;  // READ_CONTROL | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE
constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kKeyQueryValue = 0x0001;        // KEY_QUERY_VALUE
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;  // KEY_ENUMERATE_SUB_KEYS
constexpr uint32_t kKeyDelete = 0x10000;           // DELETE
constexpr uint32_t kKeyWow64View32 = 0x0200;
constexpr uint32_t kRegLinkType = 6;  // REG_LINK: the value that makes a key a link

constexpr int32_t kRegOk = 0;
constexpr int32_t kRegNotFound = 2;
constexpr int32_t kRegAccessDenied = 5;
constexpr int32_t kRegMoreData = 234;
constexpr int32_t kRegNoMoreItems = 259;
constexpr int32_t kRegKeyDeleted = 1018;  // ERROR_KEY_DELETED: the key went while it was open

constexpr uint32_t kRegString = 1;  // REG_SZ
constexpr uint32_t kRegNumber = 4;  // REG_DWORD

class Registry {
 public:
  virtual ~Registry() = default;

  virtual int32_t Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) = 0;
  // Reads a value into a room of the given number of bytes. On success *value holds the data up
  // to its first zero byte.
  virtual int32_t QueryValue(RegKey key, const std::string& name, size_t room,
                             std::string* value) = 0;
  // The number of subkeys and the length of the longest subkey name in wide characters
  // (RegQueryInfoKeyW).
  virtual int32_t QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) = 0;
  // The name of the subkey at an index, into a room of the given wide characters, the
  // terminating zero included (RegEnumKeyExW).
  virtual int32_t EnumKey(RegKey key, uint32_t index, size_t room, WideText* name) = 0;
  // Deletes a key without subkeys; view is 0 or kKeyWow64View32.
  virtual int32_t DeleteKey(RegKey base, const std::string& path, uint32_t view) = 0;
  // Opens the key, or creates it with any missing keys on its way (RegCreateKeyExA, a key that
  // stays after a restart).
  virtual int32_t CreateKey(RegKey base, const std::string& path, uint32_t access, RegKey* key) = 0;
  // Sets a REG_SZ value: the text and its terminating zero.
  virtual int32_t SetText(RegKey key, const std::string& name, const std::string& text) = 0;
  // Sets a REG_DWORD value.
  virtual int32_t SetNumber(RegKey key, const std::string& name, uint32_t number) = 0;
  virtual void Close(RegKey key) = 0;

  // Opens the key itself (RegOpenKeyExW with REG_OPTION_OPEN_LINK): a registry link is opened as
  // the link, not as the key it leads to. Links on the way to it are followed, so a path that
  // must not follow any is opened one name at a time, each relative to the key before it. An
  // empty path opens the base again.
  virtual int32_t OpenAsItself(RegKey base, const WideText& path, uint32_t access, RegKey* key) = 0;
  // Opens a key by its wide path with every link followed, the last name too (RegOpenKeyExW).
  virtual int32_t OpenThroughLinks(RegKey base, const WideText& path, uint32_t access,
                                   RegKey* key) = 0;
  // The registry's own full name of an open key, such as "\REGISTRY\MACHINE\SOFTWARE\Classes"
  // (NtQueryKey, KeyNameInformation): where a key opened through links really is.
  virtual int32_t KeyName(RegKey key, WideText* name) = 0;
  // Text between the system's code page and wide characters (MultiByteToWideChar and
  // WideCharToMultiByte); a character that the code page cannot show becomes "?".
  virtual WideText ToWide(const std::string& text) = 0;
  virtual std::string ToAnsi(const WideText& text) = 0;
  // The type of a value (RegQueryValueExA without data).
  virtual int32_t QueryValueType(RegKey key, const std::string& name, uint32_t* type) = 0;
  // Deletes an open key (NtDeleteKey); a link opened as itself goes as the link. A key that has
  // subkeys is refused.
  virtual int32_t DeleteOpenKey(RegKey key) = 0;
};

// Owns one open key and closes it when it goes.
class ScopedKey {
 public:
  explicit ScopedKey(Registry& registry) : registry_(registry) {}
  ~ScopedKey() { Reset(); }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  RegKey* Receive() {
    Reset();
    return &key_;
  }
  RegKey get() const { return key_; }
  bool is_open() const { return key_ != kNoKey; }
  // Gives the key up without closing it.
  RegKey Release() {
    RegKey key = key_;
    key_ = kNoKey;
    return key;
  }
  void Reset() {
    if (key_ != kNoKey) registry_.Close(key_);
    key_ = kNoKey;
  }

 private:
  Registry& registry_;
  RegKey key_ = kNoKey;
};
