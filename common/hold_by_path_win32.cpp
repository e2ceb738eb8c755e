// Every hold that starts from a path: the one place where a name is looked up by the system
// before it is held. Everything past it is reached through the held object.
#include <windows.h>

#include "open_as_itself_win32.h"
#include "win32_platform.h"

namespace {

// Opens the path to look at it: itself, or where it leads for kJudgeWhereItLeads.
std::unique_ptr<HeldObject> HoldToLook(const std::string& path, FileSystem::HoldFor purpose,
                                       uint32_t* error) {
  const bool follows = purpose == FileSystem::HoldFor::kJudgeWhereItLeads;
  const DWORD sharing =
      purpose == FileSystem::HoldFor::kJudgeWithoutWriters ? FILE_SHARE_READ : kHoldSharing;
  HANDLE handle = CreateFileA(path.c_str(), kHoldAccess, sharing, nullptr, OPEN_EXISTING,
                              follows ? FILE_FLAG_BACKUP_SEMANTICS : kAsItselfFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  *error = 0;
  // Opened as itself, its name's own attributes count, which Wine needs (see HeldAttributes).
  if (follows) return HoldHandle(handle, INVALID_FILE_ATTRIBUTES);
  return HoldHandle(handle, GetFileAttributesA(path.c_str()));  // by path: a link's own bit
}

std::unique_ptr<HeldObject> HoldToMove(const std::string& path, uint32_t* error) {
  const DWORD own_attributes = GetFileAttributesA(path.c_str());  // by path: nothing held yet
  // No sharing at all: the open fails while anyone else has the folder open, and nobody can open
  // it after. Listing is asked for only where the folder's own list grants it; the restore
  // privilege grants the deletion that a rename needs.
  constexpr DWORD kMove = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  HANDLE handle = CreateFileA(path.c_str(), kMove | FILE_LIST_DIRECTORY | FILE_TRAVERSE, 0, nullptr,
                              OPEN_EXISTING, kAsItselfFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateFileA(path.c_str(), kMove, 0, nullptr, OPEN_EXISTING, kAsItselfFlags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  std::unique_ptr<HeldObject> held = HoldHandle(handle, own_attributes);
  // Wine opens what a Unix link leads to even when told not to, and a rename through that
  // handle, or by the link's name, would move the folder it leads to: such a link cannot be
  // moved as itself, so nothing is moved. On Windows the handle holds the link.
  BY_HANDLE_FILE_INFORMATION info;
  if (own_attributes != INVALID_FILE_ATTRIBUTES &&
      (own_attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (!GetFileInformationByHandle(handle, &info) ||
       !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    *error = ERROR_NOT_SUPPORTED;
    return nullptr;
  }
  *error = 0;
  return held;
}

}  // namespace

std::unique_ptr<HeldObject> Win32FileSystem::HoldByPath(const std::string& path, HoldFor purpose,
                                                        uint32_t* attributes, uint32_t* error) {
  std::unique_ptr<HeldObject> held =
      purpose == HoldFor::kMove ? HoldToMove(path, error) : HoldToLook(path, purpose, error);
  if (held && attributes && (*error = held->ReadAttributes(attributes))) return nullptr;
  return held;
}

std::unique_ptr<HeldObject> Win32FileSystem::HoldTopByPath(const WideText& root, uint32_t* error) {
  // The top of a drive or share is never deleted or renamed, so others' handles may allow
  // anything.
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(root.c_str()), kHoldAccess,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  *error = 0;
  return HoldHandle(handle, INVALID_FILE_ATTRIBUTES);
}
