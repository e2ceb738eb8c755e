// Folders reached through handles: every name is opened relative to the handle of the folder
// that holds it, through ntdll's calls, which take a root directory. They are loaded at run time
// from the system folder, as the registry's NtDeleteKey is.
#include <windows.h>
#include <winternl.h>

#include "open_as_itself_win32.h"
#include "system_library_win32.h"

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING,
                                                BOOLEAN);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

constexpr ULONG kDirectoryInformation = 1;     // FileDirectoryInformation
constexpr ULONG kBasicInformation = 4;         // FileBasicInformation
constexpr ULONG kDispositionInformation = 13;  // FileDispositionInformation
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);

struct DirectoryInformation {  // FILE_DIRECTORY_INFORMATION
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER creation_time, last_access_time, last_write_time, change_time;
  LARGE_INTEGER end_of_file, allocation_size;
  ULONG file_attributes;
  ULONG file_name_length;
  WCHAR file_name[1];
};

struct BasicInformation {  // FILE_BASIC_INFORMATION
  LARGE_INTEGER creation_time, last_access_time, last_write_time, change_time;
  ULONG file_attributes;
};

struct Nt {
  NtCreateFileFn create_file;
  NtQueryDirectoryFileFn query_directory;
  NtSetInformationFileFn set_information;
  StatusToErrorFn to_error;

  bool ready() const { return create_file && query_directory && set_information && to_error; }
  uint32_t Error(NTSTATUS status) const { return status >= 0 ? 0 : to_error(status); }
};

const Nt& NtCalls() {
  static const Nt calls = {
      SystemFunction<NtCreateFileFn>("ntdll.dll", "NtCreateFile"),
      SystemFunction<NtQueryDirectoryFileFn>("ntdll.dll", "NtQueryDirectoryFile"),
      SystemFunction<NtSetInformationFileFn>("ntdll.dll", "NtSetInformationFile"),
      SystemFunction<StatusToErrorFn>("ntdll.dll", "RtlNtStatusToDosError"),
  };
  return calls;
}

// A name relative to a folder's handle, as the native calls take it.
struct RelativeName {
  RelativeName(HANDLE root, const WideText& name) {
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
    text.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.data()));
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  }
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
};

// The longest name a folder entry can have, in bytes: the native calls count a name's length in
// 16 bits.
constexpr size_t kMaxNameBytes = 0xFFFE;

class Win32HeldFolder : public HeldFolder {
 public:
  explicit Win32HeldFolder(HANDLE handle) : handle_(handle) {}
  ~Win32HeldFolder() override { CloseHandle(handle_); }
  std::unique_ptr<HeldFolder> Open(const WideText& name, bool to_delete, uint32_t* attributes,
                                   uint32_t* error) override;
  uint32_t List(std::vector<WideFindEntry>* entries) override;
  uint32_t DeleteEntry(const WideText& name, EntryKind kind, bool clear_read_only) override;
  uint32_t Delete() override;

 private:
  HANDLE handle_;
};

// Opens a name below a folder's handle as itself, never through a link.
NTSTATUS OpenRelative(HANDLE root, const WideText& name, ACCESS_MASK access, ULONG sharing,
                      ULONG options, HANDLE* opened) {
  RelativeName relative(root, name);
  IO_STATUS_BLOCK io = {};
  return NtCalls().create_file(opened, access | SYNCHRONIZE, &relative.attributes, &io, nullptr, 0,
                               sharing, FILE_OPEN,
                               options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                                   FILE_SYNCHRONOUS_IO_NONALERT,
                               nullptr, 0);
}

NTSTATUS MarkForDeletion(HANDLE handle) {
  BOOLEAN delete_file = TRUE;
  IO_STATUS_BLOCK io = {};
  return NtCalls().set_information(handle, &io, &delete_file, sizeof delete_file,
                                   kDispositionInformation);
}

NTSTATUS SetPlainAttributes(HANDLE handle) {
  BasicInformation basic = {};
  basic.file_attributes = FILE_ATTRIBUTE_NORMAL;
  IO_STATUS_BLOCK io = {};
  return NtCalls().set_information(handle, &io, &basic, sizeof basic, kBasicInformation);
}

// The attributes that a folder's listing gives a name, INVALID_FILE_ATTRIBUTES when it lists none.
// The folder is listed through a handle of its own, opened anew through the held one, so that
// the held handle's listing is not tied to this name.
DWORD ListedAttributes(HANDLE folder, const WideText& name) {
  HANDLE lister = nullptr;
  if (OpenRelative(folder, WideText(), FILE_LIST_DIRECTORY,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE,
                   &lister) < 0) {
    return INVALID_FILE_ATTRIBUTES;
  }
  UNICODE_STRING mask;
  mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
  mask.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.data()));
  alignas(8) char buffer[sizeof(DirectoryInformation) + kMaxNameBytes];
  IO_STATUS_BLOCK io = {};
  NTSTATUS status =
      NtCalls().query_directory(lister, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                kDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(lister);
  if (status < 0) return INVALID_FILE_ATTRIBUTES;
  return reinterpret_cast<const DirectoryInformation*>(buffer)->file_attributes;
}

std::unique_ptr<HeldFolder> Win32HeldFolder::Open(const WideText& name, bool to_delete,
                                                  uint32_t* attributes, uint32_t* error) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) {
    *error = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  if (name.empty() || name.size() * sizeof(char16_t) > kMaxNameBytes) {
    *error = ERROR_INVALID_NAME;
    return nullptr;
  }
  const ACCESS_MASK access = kHoldAccess | (to_delete ? DELETE | FILE_WRITE_ATTRIBUTES : 0);
  HANDLE opened = nullptr;
  if (NTSTATUS status = OpenRelative(handle_, name, access, kHoldSharing, 0, &opened)) {
    *error = nt.Error(status);
    return nullptr;
  }
  auto held = std::make_unique<Win32HeldFolder>(opened);
  // The name's own attributes, as its folder lists it, tell a link that Wine opened as its
  // target (see HeldAttributes).
  const DWORD own_attributes = ListedAttributes(handle_, name);
  if ((*error = HeldAttributes(opened, own_attributes, attributes))) return nullptr;
  return held;
}

uint32_t Win32HeldFolder::List(std::vector<WideFindEntry>* entries) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  entries->clear();
  alignas(8) static thread_local char buffer[64 * 1024];
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io = {};
    NTSTATUS status =
        nt.query_directory(handle_, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                           kDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles || status == kNoSuchFile) return 0;  // the end, or nothing at all
    if (status < 0) return nt.Error(status);
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const DirectoryInformation*>(buffer + at);
      WideFindEntry entry;
      entry.name.assign(reinterpret_cast<const char16_t*>(info->file_name),
                        info->file_name_length / sizeof(char16_t));
      entry.attributes = info->file_attributes;
      entry.size = static_cast<uint64_t>(info->end_of_file.QuadPart);
      entries->push_back(std::move(entry));
      if (info->next_entry_offset == 0) break;
      at += info->next_entry_offset;
    }
  }
}

uint32_t Win32HeldFolder::DeleteEntry(const WideText& name, EntryKind kind, bool clear_read_only) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  if (name.empty() || name.size() * sizeof(char16_t) > kMaxNameBytes) return ERROR_INVALID_NAME;
  // Shared as DeleteFile shares: others' handles that allow deletion do not stand in the way.
  constexpr ULONG kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE opened = nullptr;
  if (kind == EntryKind::kFile) {
    // A file goes as its handle closes: the quickest way, two calls in all.
    NTSTATUS status = OpenRelative(handle_, name, DELETE, kAllSharing,
                                   FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &opened);
    if (status >= 0) {
      CloseHandle(opened);
      return 0;
    }
    if (status != kCannotDelete || !clear_read_only) return nt.Error(status);
    // Read-only: its attributes are cleared through its own handle, then it is marked.
    status = OpenRelative(handle_, name, DELETE | FILE_WRITE_ATTRIBUTES, kAllSharing,
                          FILE_NON_DIRECTORY_FILE, &opened);
    if (status < 0) return nt.Error(status);
    status = SetPlainAttributes(opened);
    if (status >= 0) status = MarkForDeletion(opened);
    CloseHandle(opened);
    return nt.Error(status);
  }
  // A folder is marked through its handle, which fails while it holds anything.
  NTSTATUS status = OpenRelative(handle_, name, DELETE, kAllSharing, FILE_DIRECTORY_FILE, &opened);
  if (status < 0) return nt.Error(status);
  status = MarkForDeletion(opened);
  CloseHandle(opened);
  return nt.Error(status);
}

uint32_t Win32HeldFolder::Delete() {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  return nt.Error(MarkForDeletion(handle_));
}

}  // namespace

std::unique_ptr<HeldFolder> HoldHandle(HANDLE handle) {
  return std::make_unique<Win32HeldFolder>(handle);
}
