// The ownership privileges, enabled only while the install root is replaced.
#include <windows.h>

#include <vector>

#include "win32_platform.h"

namespace {

// Puts each privilege that was changed back as it was, when it goes.
class Win32EnabledPrivileges : public EnabledPrivileges {
 public:
  Win32EnabledPrivileges(HANDLE token, std::vector<uint64_t> previous)
      : token_(token), previous_(std::move(previous)) {}
  ~Win32EnabledPrivileges() override {
    if (!token_) return;
    auto* previous = reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data());
    if (previous->PrivilegeCount > 0) {
      AdjustTokenPrivileges(token_, FALSE, previous, 0, nullptr, nullptr);
    }
    CloseHandle(token_);
  }

 private:
  HANDLE token_;
  std::vector<uint64_t> previous_;  // a TOKEN_PRIVILEGES, aligned
};

}  // namespace

std::unique_ptr<EnabledPrivileges> Win32AccessControl::EnableOwnershipPrivileges() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return std::make_unique<Win32EnabledPrivileges>(nullptr, std::vector<uint64_t>(2, 0));
  }
  // Room for two privileges in each list, aligned as the system wants it.
  const DWORD size = sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES);
  std::vector<uint64_t> wanted(size / 8 + 1, 0), previous(size / 8 + 1, 0);
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(wanted.data());
  for (const char* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME}) {
    LUID_AND_ATTRIBUTES& entry = privileges->Privileges[privileges->PrivilegeCount];
    if (!LookupPrivilegeValueA(nullptr, name, &entry.Luid)) continue;
    entry.Attributes = SE_PRIVILEGE_ENABLED;
    ++privileges->PrivilegeCount;
  }
  DWORD returned = 0;
  // Only the privileges it changed come back in previous; the token may lack either.
  if (!AdjustTokenPrivileges(token, FALSE, privileges, size,
                             reinterpret_cast<TOKEN_PRIVILEGES*>(previous.data()), &returned)) {
    previous.assign(previous.size(), 0);
  }
  return std::make_unique<Win32EnabledPrivileges>(token, std::move(previous));
}
