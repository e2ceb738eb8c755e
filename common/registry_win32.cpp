/*
 * Carries registry operations to the Windows API and hands back its error codes, with keys
 * travelling as RegKey values that ToHkey turns into handles. A key given out by an open or create
 * method stays open until it is passed to Close; a failed open or create gives kNoKey instead.
 * Narrow names go through the ANSI routines, while enumeration, key names and the two opens that
 * differ over links use wide text. KeyName and DeleteOpenKey go to native routines looked up at
 * run time, and return ERROR_PROC_NOT_FOUND when the routine they need is absent.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "code_page_win32.h"
#include "nt_calls_win32.h"
#include "win32_platform.h"

namespace {

// Whatever is not one of the two roots is taken to be a handle that an open or create method here
// cast to RegKey.
HKEY ToHkey(RegKey key) {
  // The predefined roots are sign-extended 32-bit values on 64-bit Windows.
  if (key == kCurrentUser) return HKEY_CURRENT_USER;
  if (key == kLocalMachine) return HKEY_LOCAL_MACHINE;
  return reinterpret_cast<HKEY>(key);
}

const wchar_t* Wide(const WideText& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The options decide what happens at a symbolic link: REG_OPTION_OPEN_LINK opens the link key
// itself, 0 follows it to its target.
int32_t OpenWide(RegKey base, const WideText& path, DWORD options, uint32_t access, RegKey* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExW(ToHkey(base), Wide(path), options, access, &opened);
  *key = result == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : kNoKey;
  return result;
}

}  // namespace

int32_t Win32Registry::Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExA(ToHkey(base), path.c_str(), 0, access, &opened);
  *key = result == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : kNoKey;
  return result;
}

int32_t Win32Registry::QueryValue(RegKey key, const std::string& name, size_t room,
                                  std::string* value) {
  std::string buffer(room + 1, '\0');  // one spare zero: the data need not end in one
  DWORD size = static_cast<DWORD>(room);
  // The value's type is not asked for, so the bytes are taken as text whatever they are. Data
  // larger than room fails with ERROR_MORE_DATA and leaves *value untouched.
  LONG result = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result != ERROR_SUCCESS) return result;
  // The size counts a stored terminating zero: "abc" comes back as 4 bytes, and the copy through
  // c_str() below stops at the first zero and yields 3 characters.
  buffer.resize(size < room ? size : room);
  *value = buffer.c_str();
  return result;
}

int32_t Win32Registry::QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) {
  DWORD count = 0, longest = 0;
  // The longest length leaves out the terminating zero, so EnumKey needs a room at least one
  // greater: 9 for a longest name of 8.
  LONG result = RegQueryInfoKeyW(ToHkey(key), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  *subkeys = count;
  *longest_subkey = longest;
  return result;
}

int32_t Win32Registry::EnumKey(RegKey key, uint32_t index, size_t room, WideText* name) {
  WideText buffer(room, u'\0');
  DWORD length = static_cast<DWORD>(room);
  // On entry length is the room including the terminating zero; on success it is the name's length
  // without it. Deleting a subkey shifts the indexes of those left, so a loop that deletes must
  // not simply count upwards.
  LONG result = RegEnumKeyExW(ToHkey(key), index, reinterpret_cast<wchar_t*>(buffer.data()),
                              &length, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) *name = buffer.substr(0, length < room ? length : room);
  return result;
}

int32_t Win32Registry::DeleteKey(RegKey base, const std::string& path, uint32_t view) {
  return RegDeleteKeyExA(ToHkey(base), path.c_str(), view, 0);
}

int32_t Win32Registry::CreateKey(RegKey base, const std::string& path, uint32_t access,
                                 RegKey* key) {
  HKEY created = nullptr;
  // A key that already exists is opened instead, and the caller is not told which of the two
  // happened.
  LONG result = RegCreateKeyExA(ToHkey(base), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                access, nullptr, &created, nullptr);
  *key = result == ERROR_SUCCESS ? reinterpret_cast<RegKey>(created) : kNoKey;
  return result;
}

int32_t Win32Registry::SetText(RegKey key, const std::string& name, const std::string& text) {
  // REG_SZ data includes its terminating zero, hence the extra byte: "abc" is stored as 4 bytes.
  return RegSetValueExA(ToHkey(key), name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

int32_t Win32Registry::SetNumber(RegKey key, const std::string& name, uint32_t number) {
  DWORD data = number;
  return RegSetValueExA(ToHkey(key), name.c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data), sizeof data);
}

void Win32Registry::Close(RegKey key) { RegCloseKey(ToHkey(key)); }

int32_t Win32Registry::OpenAsItself(RegKey base, const WideText& path, uint32_t access,
                                    RegKey* key) {
  return OpenWide(base, path, REG_OPTION_OPEN_LINK, access, key);
}

int32_t Win32Registry::OpenThroughLinks(RegKey base, const WideText& path, uint32_t access,
                                        RegKey* key) {
  return OpenWide(base, path, 0, access, key);
}

int32_t Win32Registry::KeyName(RegKey key, WideText* name) {
  // KEY_NAME_INFORMATION: the name's length in bytes, then the name, without a terminating zero.
  constexpr int kKeyNameInformation = 3;
  constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);
  constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
  const NtCalls& nt = Nt();
  if (!nt.query_key || !nt.status_to_error) return ERROR_PROC_NOT_FOUND;
  // Wide characters keep the length field aligned; the first two hold it.
  WideText buffer(256, u'\0');
  for (;;) {
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(char16_t));
    ULONG needed = 0;
    // A long name takes two rounds: if 700 bytes are needed and 512 were offered, the buffer grows
    // to 351 characters, or 702 bytes. The added character also covers an odd byte count.
    NTSTATUS status = nt.query_key(ToHkey(key), kKeyNameInformation, buffer.data(), size, &needed);
    // Asking for needed > size means each retry has a larger buffer; otherwise the status falls
    // through to the error return and the loop ends.
    if ((status == kBufferOverflow || status == kBufferTooSmall) && needed > size) {
      buffer.resize(needed / sizeof(char16_t) + 1);
      continue;
    }
    if (!NT_SUCCESS(status)) return static_cast<int32_t>(nt.Error(status));
    // The length is bounded by the bytes that came back, whatever it says.
    ULONG length = 0;
    const ULONG returned = std::min(needed, size);
    if (returned < sizeof length) return ERROR_INVALID_DATA;
    memcpy(&length, buffer.data(), sizeof length);
    length = std::min<ULONG>(length, returned - sizeof length);
    // Skips the two characters that hold the length. With 24 bytes returned and a length of 20,
    // this copies 10 characters from index 2.
    name->assign(buffer, 2, length / sizeof(char16_t));
    return ERROR_SUCCESS;
  }
}

WideText Win32Registry::ToWide(const std::string& text) { return AnsiToWide(text); }

std::string Win32Registry::ToAnsi(const WideText& text) { return WideToAnsi(text); }

int32_t Win32Registry::QueryValueType(RegKey key, const std::string& name, uint32_t* type) {
  DWORD found = REG_NONE;
  // With no data buffer the call succeeds whatever the size of the value; on failure the type
  // normally stays REG_NONE, so check the result first.
  LONG result = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &found, nullptr, nullptr);
  *type = found;
  return result;
}

// The handle must have been opened with DELETE access, and still has to be closed afterwards.
int32_t Win32Registry::DeleteOpenKey(RegKey key) {
  // The registry API deletes by name, which follows a link; only the native call deletes what a
  // handle has open.
  const NtCalls& nt = Nt();
  if (!nt.delete_key) return ERROR_PROC_NOT_FOUND;
  return static_cast<int32_t>(nt.Error(nt.delete_key(ToHkey(key))));
}
