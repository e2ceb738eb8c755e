// The routines of ntdll that the programs need where no documented call serves: opening a name
// relative to a held folder's handle, listing a folder through its handle, and the registry's
// name and deletion of an open key. They are loaded at run time from the system folder, so that
// the programs import nothing more; for the Win32 side only.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>

struct NtCalls {
  using CreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using QueryDirectoryFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                            ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
  using QueryKeyFn = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  using DeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
  using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

  CreateFileFn create_file;
  QueryDirectoryFn query_directory;
  QueryKeyFn query_key;
  DeleteKeyFn delete_key;
  StatusToErrorFn status_to_error;

  // Whether the routines that files and folders need could all be had.
  bool HasFileCalls() const { return create_file && query_directory && status_to_error; }

  // The system error code of a status, 0 for success; informational and warning statuses are no
  // failures. A name marked for deletion is told apart from one that is refused, which the
  // system's own mapping does not do.
  uint32_t Error(NTSTATUS status) const;

  // Opens a name relative to a folder's handle as itself, never through a link, for synchronous
  // use; options add to those. An empty name opens the folder itself anew.
  NTSTATUS OpenRelative(HANDLE folder, const std::u16string& name, ACCESS_MASK access,
                        ULONG sharing, ULONG options, HANDLE* opened) const;
};

// The one table, loaded on first use; a routine that cannot be had is null.
const NtCalls& Nt();

// The status of a listing's end: no more entries, or none at all.
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
