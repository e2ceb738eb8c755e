// Folders reached through handles: every name is opened relative to the handle of the folder
// that holds it, through ntdll's calls, which take a root directory. They are loaded at run time
// from the system folder, as the registry's NtDeleteKey is.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "open_as_itself_win32.h"
#include "system_library_win32.h"

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING,
                                                BOOLEAN);
using NtFileInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

constexpr ULONG kFullDirectoryInformation = 2;      // FileFullDirectoryInformation
constexpr ULONG kBasicInformation = 4;              // FileBasicInformation
constexpr ULONG kStandardInformation = 5;           // FileStandardInformation
constexpr ULONG kDispositionInformation = 13;       // FileDispositionInformation
constexpr ULONG kAttributeTagInformation = 35;      // FileAttributeTagInformation
constexpr ULONG kDispositionInformationEx = 64;     // FileDispositionInformationEx
constexpr ULONG kDispositionDelete = 0x1;           // FILE_DISPOSITION_DELETE
constexpr ULONG kDispositionPosix = 0x2;            // FILE_DISPOSITION_POSIX_SEMANTICS
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;  // FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);

struct FullDirectoryInformation {  // FILE_FULL_DIR_INFORMATION
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER creation_time, last_access_time, last_write_time, change_time;
  LARGE_INTEGER end_of_file, allocation_size;
  ULONG file_attributes;
  ULONG file_name_length;
  ULONG ea_size;  // the reparse tag, for a reparse point
  WCHAR file_name[1];
};
constexpr size_t kNameOffset = offsetof(FullDirectoryInformation, file_name);

struct BasicInformation {  // FILE_BASIC_INFORMATION
  LARGE_INTEGER creation_time, last_access_time, last_write_time, change_time;
  ULONG file_attributes;
};

struct StandardInformation {  // FILE_STANDARD_INFORMATION
  LARGE_INTEGER allocation_size, end_of_file;
  ULONG number_of_links;
  BOOLEAN delete_pending, directory;
};

struct AttributeTagInformation {  // FILE_ATTRIBUTE_TAG_INFORMATION
  ULONG file_attributes;
  ULONG reparse_tag;
};

struct Nt {
  NtCreateFileFn create_file;
  NtQueryDirectoryFileFn query_directory;
  NtFileInformationFn set_information;
  NtFileInformationFn query_information;
  StatusToErrorFn to_error;

  bool ready() const {
    return create_file && query_directory && set_information && query_information && to_error;
  }
  // Informational and warning statuses are no failures; a name marked for deletion is told apart
  // from one that is refused.
  uint32_t Error(NTSTATUS status) const {
    if (NT_SUCCESS(status)) return 0;
    return status == kDeletePending ? ERROR_DELETE_PENDING : to_error(status);
  }
};

const Nt& NtCalls() {
  static const Nt calls = {
      SystemFunction<NtCreateFileFn>("ntdll.dll", "NtCreateFile"),
      SystemFunction<NtQueryDirectoryFileFn>("ntdll.dll", "NtQueryDirectoryFile"),
      SystemFunction<NtFileInformationFn>("ntdll.dll", "NtSetInformationFile"),
      SystemFunction<NtFileInformationFn>("ntdll.dll", "NtQueryInformationFile"),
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

// Shared as DeleteFile shares: others' handles that allow deletion do not stand in the way.
constexpr ULONG kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32HeldFolder : public HeldFolder {
 public:
  explicit Win32HeldFolder(HANDLE handle, uint32_t reparse_tag = 0)
      : handle_(handle), reparse_tag_(reparse_tag) {}
  ~Win32HeldFolder() override { CloseHandle(handle_); }
  std::unique_ptr<HeldFolder> Open(const WideText& name, OpenFor purpose, uint32_t* attributes,
                                   uint32_t* error) override;
  uint32_t ReparseTag() override { return reparse_tag_; }
  uint32_t List(std::vector<WideFindEntry>* entries) override;
  uint32_t Dispose(Disposition how) override;
  uint32_t Links(uint32_t* links) override;
  uint32_t SetAttributes(uint32_t attributes) override;
  uint64_t Volume() override;

 private:
  HANDLE handle_;
  uint32_t reparse_tag_;
  uint64_t volume_ = 0;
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

// The attributes and reparse tag that a folder's listing gives a name; false when it lists none.
// The folder is listed through a handle of its own, opened anew through the held one, so that
// the held handle's listing is not tied to this name.
bool ListedTag(HANDLE folder, const WideText& name, AttributeTagInformation* listed) {
  HANDLE lister = nullptr;
  if (!NT_SUCCESS(OpenRelative(folder, WideText(), FILE_LIST_DIRECTORY, kAllSharing,
                               FILE_DIRECTORY_FILE, &lister))) {
    return false;
  }
  UNICODE_STRING mask;
  mask.Length = mask.MaximumLength = static_cast<USHORT>(name.size() * sizeof(char16_t));
  mask.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.data()));
  alignas(8) char buffer[sizeof(FullDirectoryInformation) + kMaxNameBytes];
  IO_STATUS_BLOCK io = {};
  NTSTATUS status =
      NtCalls().query_directory(lister, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                kFullDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(lister);
  if (!NT_SUCCESS(status) || io.Information < kNameOffset) return false;
  const auto* info = reinterpret_cast<const FullDirectoryInformation*>(buffer);
  listed->file_attributes = info->file_attributes;
  listed->reparse_tag = info->ea_size;
  return true;
}

// The rights, sharing and options of an open for each purpose: no more than the purpose uses.
struct OpenRights {
  ACCESS_MASK access;
  ULONG sharing;
};

OpenRights RightsFor(OpenFor purpose) {
  switch (purpose) {
    case OpenFor::kHolding:
      return {kHoldAccess, kHoldSharing};
    case OpenFor::kEmptying:
      return {kHoldAccess | DELETE, kHoldSharing};
    case OpenFor::kDeleting:
      return {DELETE | FILE_READ_ATTRIBUTES, kAllSharing};
    case OpenFor::kResettingToDelete:
      return {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllSharing};
    case OpenFor::kResetting:
      return {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllSharing};
  }
  return {kHoldAccess, kHoldSharing};
}

std::unique_ptr<HeldFolder> Win32HeldFolder::Open(const WideText& name, OpenFor purpose,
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
  const OpenRights rights = RightsFor(purpose);
  HANDLE opened = nullptr;
  NTSTATUS status = OpenRelative(handle_, name, rights.access, rights.sharing, 0, &opened);
  if (!NT_SUCCESS(status)) {
    *error = nt.Error(status);
    return nullptr;
  }
  auto held = std::make_unique<Win32HeldFolder>(opened);
  AttributeTagInformation tag = {};
  IO_STATUS_BLOCK io = {};
  status = nt.query_information(opened, &io, &tag, sizeof tag, kAttributeTagInformation);
  if (!NT_SUCCESS(status)) {
    *error = nt.Error(status);
    return nullptr;
  }
  // Wine opens the target of a Unix link even when told not to follow it; the name's own
  // listing, read once the name is held and so can no longer be swapped, still shows the link.
  // A file deleted as it is needs no such look: whatever it leads to, only the name goes.
  const bool file_to_delete =
      purpose == OpenFor::kDeleting && (tag.file_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  AttributeTagInformation listed = {};
  if ((tag.file_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && !file_to_delete &&
      ListedTag(handle_, name, &listed) &&
      (listed.file_attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    tag.file_attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    tag.reparse_tag = listed.reparse_tag;
  }
  held->reparse_tag_ = (tag.file_attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tag.reparse_tag : 0;
  held->volume_ = volume_;  // a name opened as itself lies on its folder's volume
  *attributes = tag.file_attributes;
  *error = 0;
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
                           kFullDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles || status == kNoSuchFile) return 0;  // the end, or nothing at all
    if (!NT_SUCCESS(status)) return nt.Error(status);
    // Every record, and the name in it, must lie within the bytes the call returned.
    const size_t filled = io.Information < sizeof buffer ? io.Information : sizeof buffer;
    for (size_t at = 0;;) {
      if (filled - at < kNameOffset) return ERROR_INVALID_DATA;
      const auto* info = reinterpret_cast<const FullDirectoryInformation*>(buffer + at);
      if (info->file_name_length % sizeof(char16_t) != 0 ||
          info->file_name_length > filled - at - kNameOffset) {
        return ERROR_INVALID_DATA;
      }
      WideFindEntry entry;
      entry.name.assign(reinterpret_cast<const char16_t*>(buffer + at + kNameOffset),
                        info->file_name_length / sizeof(char16_t));
      entry.attributes = info->file_attributes;
      entry.size = static_cast<uint64_t>(info->end_of_file.QuadPart);
      entries->push_back(std::move(entry));
      const ULONG next = info->next_entry_offset;
      if (next == 0) break;
      if (next % sizeof(ULONG) != 0 || next > filled - at) return ERROR_INVALID_DATA;
      at += next;
    }
  }
}

uint32_t Win32HeldFolder::Dispose(Disposition how) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  IO_STATUS_BLOCK io = {};
  if (how == Disposition::kClassic) {
    BOOLEAN delete_file = TRUE;
    return nt.Error(nt.set_information(handle_, &io, &delete_file, sizeof delete_file,
                                       kDispositionInformation));
  }
  ULONG flags = kDispositionDelete | kDispositionPosix;
  if (how == Disposition::kPosixIgnoringReadOnly) flags |= kDispositionIgnoreReadOnly;
  return nt.Error(
      nt.set_information(handle_, &io, &flags, sizeof flags, kDispositionInformationEx));
}

uint32_t Win32HeldFolder::Links(uint32_t* links) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  StandardInformation standard = {};
  IO_STATUS_BLOCK io = {};
  NTSTATUS status =
      nt.query_information(handle_, &io, &standard, sizeof standard, kStandardInformation);
  if (!NT_SUCCESS(status)) return nt.Error(status);
  *links = standard.number_of_links;
  return 0;
}

uint32_t Win32HeldFolder::SetAttributes(uint32_t attributes) {
  const Nt& nt = NtCalls();
  if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
  BasicInformation basic = {};  // times of 0 stay as they are
  basic.file_attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  IO_STATUS_BLOCK io = {};
  return nt.Error(nt.set_information(handle_, &io, &basic, sizeof basic, kBasicInformation));
}

uint64_t Win32HeldFolder::Volume() {
  if (volume_ == 0) {
    BY_HANDLE_FILE_INFORMATION info;
    // 1 above the serial, so that a volume whose serial is 0 is told from one not yet asked.
    if (GetFileInformationByHandle(handle_, &info)) volume_ = info.dwVolumeSerialNumber + 1ull;
  }
  return volume_;
}

}  // namespace

std::unique_ptr<HeldFolder> HoldHandle(HANDLE handle) {
  return std::make_unique<Win32HeldFolder>(handle);
}
