/*
 * Fills one table of ntdll routines and wraps two of them: Error turns a status into a system
 * error code, and OpenRelative opens a name under a folder's handle. A table entry can be null,
 * and OpenRelative calls create_file without a check, so callers ask HasFileCalls first.
 */
#include "nt_calls_win32.h"

#include "system_library_win32.h"

namespace {

constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);

template <typename Function>
Function NtFunction(const char* name) {
  return SystemFunction<Function>("ntdll.dll", name);
}

}  // namespace

const NtCalls& Nt() {
  // Initialised once, even when several threads call first. The entries must keep the order of the
  // struct's fields.
  static const NtCalls calls = {
      NtFunction<NtCalls::CreateFileFn>("NtCreateFile"),
      NtFunction<NtCalls::QueryDirectoryFn>("NtQueryDirectoryFile"),
      NtFunction<NtCalls::QueryKeyFn>("NtQueryKey"),
      NtFunction<NtCalls::DeleteKeyFn>("NtDeleteKey"),
      NtFunction<NtCalls::StatusToErrorFn>("RtlNtStatusToDosError"),
  };
  return calls;
}

uint32_t NtCalls::Error(NTSTATUS status) const {
  if (NT_SUCCESS(status)) return 0;
  if (status == kDeletePending) return ERROR_DELETE_PENDING;
  return status_to_error ? status_to_error(status) : ERROR_PROC_NOT_FOUND;
}

NTSTATUS NtCalls::OpenRelative(HANDLE folder, const std::u16string& name, ACCESS_MASK access,
                               ULONG sharing, ULONG options, HANDLE* opened) const {
  UNICODE_STRING text;
  // UNICODE_STRING counts bytes, not characters, and needs no closing null: "ab" has length 4.
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
  text.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.data()));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  // Synchronous use requires SYNCHRONIZE in the access, so it is added whatever the caller asks
  // for. FILE_OPEN fails on a missing name instead of creating it.
  return create_file(opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, sharing, FILE_OPEN,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}
