// Opening a file or folder as itself, never through a link, and holding it: what the folder
// walk's holds and the access-control checks share, for the Win32 side only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "held_object.h"

// Read access takes part in the sharing checks, which attribute access alone would not; without
// delete sharing nobody can delete, rename or swap the object while it is held.
constexpr DWORD kHoldAccess = GENERIC_READ;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAsItselfFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// The attributes of the object a handle holds, given the attributes its name has on its own
// (INVALID_FILE_ATTRIBUTES when they cannot be read). Wine opens the target of a Unix link even
// when told not to follow it, so the name's own link bit is added; once the object is held its
// name cannot be swapped, so the answer stays true for as long as the hold lasts.
inline uint32_t HeldAttributes(HANDLE handle, DWORD own_attributes, uint32_t* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
  *attributes = info.dwFileAttributes;
  if (own_attributes != INVALID_FILE_ATTRIBUTES) {
    *attributes |= own_attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return 0;
}

// A folder, file or link held by an open handle, which the result owns and closes; own_attributes
// as HeldAttributes takes them.
std::unique_ptr<HeldObject> HoldHandle(HANDLE handle, DWORD own_attributes);

// The owner and access list of what the handle holds, opened with read-control access.
uint32_t ReadSecurityThrough(HANDLE handle, bool is_link, SecurityFacts* facts);

// Every entry of the folder the handle holds, opened for listing, as it is now: "." and ".."
// included where the system lists them. Names stay as the system keeps them.
uint32_t ListFolder(HANDLE folder, std::vector<WideFindEntry>* entries);
