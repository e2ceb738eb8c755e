// Reading what decides who may change a file or folder: its owner and access list through a
// handle that holds it, the volume's flags and the running account.
#include <windows.h>
// The security routines need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include "open_as_itself_win32.h"
#include "win32_platform.h"

namespace {

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidA(sid, &text)) return "";
  std::string result = text;
  LocalFree(text);
  return result;
}

// The entry kinds whose account follows the mask directly, as in a plain allow entry.
bool HasPlainSid(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE;
}

}  // namespace

uint32_t ReadSecurityThrough(HANDLE handle, bool is_link, SecurityFacts* facts) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  SecurityFacts read;
  read.is_link = is_link;
  read.owner = SidText(owner);
  read.has_dacl = dacl != nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Every entry kind has its mask right after the header.
    auto* plain = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    AccessEntry entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    entry.mask = plain->Mask;
    if (HasPlainSid(header->AceType)) entry.sid = SidText(&plain->SidStart);
    read.dacl.push_back(entry);
  }
  LocalFree(descriptor);
  *facts = read;
  return 0;
}

uint32_t Win32AccessControl::VolumeFlags(const std::string& root, uint32_t* flags) {
  DWORD found = 0;
  if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, &found, nullptr, 0)) {
    return GetLastError();
  }
  *flags = found;
  return 0;
}

std::string Win32AccessControl::RunningAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::string result;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    result = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  CloseHandle(token);
  return result;
}
