#include <windows.h>
// The security routines need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include "open_as_itself_win32.h"
#include "security_descriptor_win32.h"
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

class Win32GuardedObject : public GuardedObject {
 public:
  Win32GuardedObject(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32GuardedObject() override { CloseHandle(handle_); }

  uint32_t ReadAttributes(uint32_t* attributes) override {
    return HeldAttributes(handle_, GetFileAttributesA(path_.c_str()), attributes);
  }

  uint32_t ReadSecurity(SecurityFacts* facts) override {
    uint32_t attributes = 0;
    if (uint32_t error = ReadAttributes(&attributes)) return error;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle_, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    SecurityFacts read;
    read.is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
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

  uint32_t SetDescriptor(const std::string& sddl) override {
    Descriptor descriptor(sddl);
    if (!descriptor.get()) return descriptor.error();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PSID owner = nullptr;
    BOOL owner_defaulted = FALSE, dacl_present = FALSE, dacl_defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor.get(), &control, &revision) ||
        !GetSecurityDescriptorOwner(descriptor.get(), &owner, &owner_defaulted) ||
        !GetSecurityDescriptorDacl(descriptor.get(), &dacl_present, &dacl, &dacl_defaulted)) {
      return GetLastError();
    }
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (owner) what |= OWNER_SECURITY_INFORMATION;
    what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION;
    // On this one object: the descriptor says already what it inherits, and nothing is pushed
    // down into what it holds.
    if (!SetKernelObjectSecurity(handle_, what, descriptor.get())) return GetLastError();
    return 0;
  }

 private:
  HANDLE handle_;
  std::string path_;
};

uint32_t EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return GetLastError();
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return GetLastError();
  return GetLastError();  // ERROR_NOT_ALL_ASSIGNED when the token lacks it
}

}  // namespace

std::unique_ptr<GuardedObject> Win32AccessControl::Open(const std::string& path, Purpose purpose,
                                                        uint32_t* error) {
  // Judged as the walk holds its folders. Changing needs no read access, which a hostile access
  // list may deny: the ownership privileges grant the rest.
  DWORD access = purpose == Purpose::kChange
                     ? READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES
                     : kHoldAccess;
  DWORD sharing = purpose == Purpose::kJudgeWithoutWriters ? FILE_SHARE_READ : kHoldSharing;
  HANDLE handle =
      CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, kAsItselfFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  *error = 0;
  return std::make_unique<Win32GuardedObject>(handle, path);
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

uint32_t Win32AccessControl::EnableOwnershipPrivileges() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return GetLastError();
  }
  uint32_t error = EnablePrivilege(token, SE_TAKE_OWNERSHIP_NAME);
  uint32_t restore = EnablePrivilege(token, SE_RESTORE_NAME);
  CloseHandle(token);
  return error ? error : restore;
}

uint32_t Win32AccessControl::CreateFolder(const std::string& path, const std::string& sddl) {
  Descriptor descriptor(sddl);
  if (!descriptor.get()) return descriptor.error();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
  if (!CreateDirectoryA(path.c_str(), &attributes)) return GetLastError();
  return 0;
}
