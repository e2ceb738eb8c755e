#include <windows.h>

#include "system_library_win32.h"
#include "win32_platform.h"

namespace {

HKEY ToHkey(RegKey key) {
  // The predefined roots are sign-extended 32-bit values on 64-bit Windows.
  if (key == kCurrentUser) return HKEY_CURRENT_USER;
  if (key == kLocalMachine) return HKEY_LOCAL_MACHINE;
  return reinterpret_cast<HKEY>(key);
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
  LONG result = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result != ERROR_SUCCESS) return result;
  buffer.resize(size < room ? size : room);
  *value = buffer.c_str();
  return result;
}

int32_t Win32Registry::QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) {
  DWORD count = 0, longest = 0;
  LONG result = RegQueryInfoKeyA(ToHkey(key), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  *subkeys = count;
  *longest_subkey = longest;
  return result;
}

int32_t Win32Registry::EnumKey(RegKey key, uint32_t index, size_t room, std::string* name) {
  std::string buffer(room, '\0');
  DWORD length = static_cast<DWORD>(room);
  LONG result =
      RegEnumKeyExA(ToHkey(key), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) *name = buffer.substr(0, length);
  return result;
}

int32_t Win32Registry::DeleteKey(RegKey base, const std::string& path, uint32_t view) {
  return RegDeleteKeyExA(ToHkey(base), path.c_str(), view, 0);
}

int32_t Win32Registry::CreateKey(RegKey base, const std::string& path, uint32_t access,
                                 RegKey* key) {
  HKEY created = nullptr;
  LONG result = RegCreateKeyExA(ToHkey(base), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                access, nullptr, &created, nullptr);
  *key = result == ERROR_SUCCESS ? reinterpret_cast<RegKey>(created) : kNoKey;
  return result;
}

int32_t Win32Registry::SetText(RegKey key, const std::string& name, const std::string& text) {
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

int32_t Win32Registry::OpenAsItself(RegKey base, const std::string& path, uint32_t access,
                                    RegKey* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExA(ToHkey(base), path.c_str(), REG_OPTION_OPEN_LINK, access, &opened);
  *key = result == ERROR_SUCCESS ? reinterpret_cast<RegKey>(opened) : kNoKey;
  return result;
}

int32_t Win32Registry::QueryValueType(RegKey key, const std::string& name, uint32_t* type) {
  DWORD found = REG_NONE;
  LONG result = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &found, nullptr, nullptr);
  *type = found;
  return result;
}

int32_t Win32Registry::DeleteOpenKey(RegKey key) {
  // The registry API deletes by name, which follows a link; only the native call deletes what a
  // handle has open.
  using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
  using StatusToErrorFn = ULONG(NTAPI*)(LONG);
  static const auto delete_key = SystemFunction<NtDeleteKeyFn>("ntdll.dll", "NtDeleteKey");
  static const auto to_error =
      SystemFunction<StatusToErrorFn>("ntdll.dll", "RtlNtStatusToDosError");
  if (!delete_key || !to_error) return ERROR_PROC_NOT_FOUND;
  LONG status = delete_key(ToHkey(key));
  return status == 0 ? ERROR_SUCCESS : static_cast<int32_t>(to_error(status));
}
