// Files and folders held through handles: every name is opened relative to the handle of the folder
// that holds it, through ntdll's open, which takes a root directory, and listed through ntdll's
// listing, which gives each entry's reparse tag. What the documented calls on a handle give, they
// give.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "code_page_win32.h"
#include "file_reading_win32.h"
#include "nt_calls_win32.h"
#include "open_as_itself_win32.h"

namespace {

constexpr ULONG kFullDirectoryInformation = 2;  // FileFullDirectoryInformation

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

// The newer disposition, which the headers show only to programs that need Windows 10: a system
// without it refuses the class as an invalid parameter, which the caller takes for its lack.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {  // FILE_DISPOSITION_INFO_EX
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;           // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD kDispositionPosix = 0x2;            // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;  // ..._IGNORE_READONLY_ATTRIBUTE

uint32_t Result(BOOL ok) { return ok ? 0 : GetLastError(); }

// The longest name a folder entry can have, in bytes: the native calls count a name's length in
// 16 bits.
constexpr size_t kMaxNameBytes = 0xFFFE;

// Shared as DeleteFile shares: others' handles that allow deletion do not stand in the way.
constexpr ULONG kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32HeldObject : public HeldObject {
 public:
  // own_attributes: those its name has on its own, whose link bit counts (see HeldAttributes);
  // INVALID_FILE_ATTRIBUTES where it was opened where it leads.
  Win32HeldObject(HANDLE handle, DWORD own_attributes, uint32_t reparse_tag = 0)
      : handle_(handle), own_attributes_(own_attributes), reparse_tag_(reparse_tag) {}
  ~Win32HeldObject() override { CloseHandle(handle_); }
  std::unique_ptr<HeldObject> Open(const WideText& name, OpenFor purpose, uint32_t* attributes,
                                   uint32_t* error) override;
  uint32_t List(std::vector<WideFindEntry>* entries) override;
  uint32_t Dispose(Disposition how) override;
  uint32_t MoveTo(const std::string& path) override;
  uint32_t Read(size_t room, std::string* bytes) override;
  uint32_t ReadSecurity(SecurityFacts* facts) override;
  uint32_t ReadAttributes(uint32_t* attributes) override {
    return HeldAttributes(handle_, own_attributes_, attributes);
  }
  uint32_t ReparseTag() override { return reparse_tag_; }
  uint32_t Links(uint32_t* links) override;
  uint64_t Volume() override;
  uint32_t SetAttributes(uint32_t attributes) override;

 private:
  HANDLE handle_;
  DWORD own_attributes_;
  uint32_t reparse_tag_;
  uint64_t volume_ = 0;
};

// Opens a name below a folder's handle as itself, never through a link; the backup intent lets
// the restore privilege, where enabled, grant what the access list does not.
NTSTATUS OpenRelative(HANDLE root, const WideText& name, ACCESS_MASK access, ULONG sharing,
                      ULONG options, HANDLE* opened) {
  return Nt().OpenRelative(root, name, access, sharing, options | FILE_OPEN_FOR_BACKUP_INTENT,
                           opened);
}

// The attributes and reparse tag that a folder's listing gives a name; false when it lists none.
// The folder is listed through a handle of its own, opened anew through the held one, so that
// the held handle's listing is not tied to this name.
bool ListedTag(HANDLE folder, const WideText& name, FILE_ATTRIBUTE_TAG_INFO* listed) {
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
      Nt().query_directory(lister, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                           kFullDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(lister);
  if (!NT_SUCCESS(status) || io.Information < kNameOffset) return false;
  const auto* info = reinterpret_cast<const FullDirectoryInformation*>(buffer);
  listed->FileAttributes = info->file_attributes;
  listed->ReparseTag = info->ea_size;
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
    case OpenFor::kDeletingFile:
    case OpenFor::kDeletingFileOnClose:
      return {DELETE, kAllSharing};
    case OpenFor::kResettingToDelete:
      return {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllSharing};
    case OpenFor::kResetting:
      return {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllSharing};
    case OpenFor::kReadingAlone:
      return {kHoldAccess, FILE_SHARE_READ};  // read, and judged through this handle
  }
  return {kHoldAccess, kHoldSharing};
}

std::unique_ptr<HeldObject> Win32HeldObject::Open(const WideText& name, OpenFor purpose,
                                                  uint32_t* attributes, uint32_t* error) {
  const NtCalls& nt = Nt();
  if (!nt.HasFileCalls()) {
    *error = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  if (name.size() * sizeof(char16_t) > kMaxNameBytes) {
    *error = ERROR_INVALID_NAME;
    return nullptr;
  }
  const OpenRights rights = RightsFor(purpose);
  const bool file_alone =
      purpose == OpenFor::kDeletingFile || purpose == OpenFor::kDeletingFileOnClose;
  ULONG options = file_alone ? FILE_NON_DIRECTORY_FILE : 0;
  if (purpose == OpenFor::kDeletingFileOnClose) options |= FILE_DELETE_ON_CLOSE;
  HANDLE opened = nullptr;
  NTSTATUS status = OpenRelative(handle_, name, rights.access, rights.sharing, options, &opened);
  if (!NT_SUCCESS(status)) {
    *error = nt.Error(status);
    return nullptr;
  }
  auto held = std::make_unique<Win32HeldObject>(opened, INVALID_FILE_ATTRIBUTES);
  held->volume_ = volume_;  // a name opened as itself lies on its folder's volume
  *error = 0;
  if (file_alone) {
    // A file goes as itself whatever its tag: nothing is asked that no decision needs.
    *attributes = 0;
    return held;
  }
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)) {
    *error = GetLastError();
    return nullptr;
  }
  held->reparse_tag_ = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tag.ReparseTag : 0;
  // Wine opens the target of a Unix link even when told not to follow it; the name's own
  // listing, read once the name is held and so can no longer be swapped, still shows the link,
  // and the handle, which holds the target, shows no tag. A file deleted as it is needs no such
  // look: whatever it leads to, only the name goes. What this handle holds, opened anew, keeps
  // what its listing showed.
  const bool file_to_delete =
      purpose == OpenFor::kDeleting && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  FILE_ATTRIBUTE_TAG_INFO listed = {};
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    if (name.empty()) {
      if (own_attributes_ != INVALID_FILE_ATTRIBUTES) {
        tag.FileAttributes |= own_attributes_ & FILE_ATTRIBUTE_REPARSE_POINT;
      }
    } else if (!file_to_delete && ListedTag(handle_, name, &listed)) {
      tag.FileAttributes |= listed.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  held->own_attributes_ = tag.FileAttributes;
  *attributes = tag.FileAttributes;
  return held;
}

uint32_t Win32HeldObject::List(std::vector<WideFindEntry>* entries) {
  return ListFolder(handle_, entries);
}

uint32_t Win32HeldObject::Dispose(Disposition how) {
  if (how == Disposition::kClassic) {
    FILE_DISPOSITION_INFO classic = {TRUE};
    return Result(
        SetFileInformationByHandle(handle_, FileDispositionInfo, &classic, sizeof classic));
  }
  DispositionInfoEx posix = {kDispositionDelete | kDispositionPosix};
  if (how == Disposition::kPosixIgnoringReadOnly) posix.flags |= kDispositionIgnoreReadOnly;
  return Result(SetFileInformationByHandle(handle_, kDispositionInfoEx, &posix, sizeof posix));
}

uint32_t Win32HeldObject::MoveTo(const std::string& path) {
  // The system's own form of a full path, which the rename takes as it is.
  const WideText target = u"\\??\\" + AnsiToWide(path);
  const size_t name_bytes = target.size() * sizeof(char16_t);
  std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes) / 8 + 1, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  memcpy(rename->FileName, target.data(), name_bytes);
  return Result(SetFileInformationByHandle(handle_, FileRenameInfo, rename,
                                           static_cast<DWORD>(buffer.size() * 8)));
}

uint32_t Win32HeldObject::Read(size_t room, std::string* bytes) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) return GetLastError();
  return ReadUpTo(handle_, room, bytes);
}

uint32_t Win32HeldObject::ReadSecurity(SecurityFacts* facts) {
  uint32_t attributes = 0;
  if (uint32_t error = ReadAttributes(&attributes)) return error;
  return ReadSecurityThrough(handle_, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, facts);
}

uint32_t Win32HeldObject::Links(uint32_t* links) {
  FILE_STANDARD_INFO standard = {};
  if (!GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof standard)) {
    return GetLastError();
  }
  *links = standard.NumberOfLinks;
  return 0;
}

uint32_t Win32HeldObject::SetAttributes(uint32_t attributes) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return Result(SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic));
}

uint64_t Win32HeldObject::Volume() {
  if (volume_ == 0) {
    BY_HANDLE_FILE_INFORMATION info;
    // 1 above the serial, so that a volume whose serial is 0 is told from one not yet asked.
    if (GetFileInformationByHandle(handle_, &info)) volume_ = info.dwVolumeSerialNumber + 1ull;
  }
  return volume_;
}

}  // namespace

uint32_t ListFolder(HANDLE folder, std::vector<WideFindEntry>* entries) {
  const NtCalls& nt = Nt();
  if (!nt.HasFileCalls()) return ERROR_PROC_NOT_FOUND;
  entries->clear();
  alignas(8) static thread_local char buffer[64 * 1024];
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io = {};
    NTSTATUS status =
        nt.query_directory(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                           kFullDirectoryInformation, FALSE, nullptr, restart);
    if (status == kStatusNoMoreFiles || status == kStatusNoSuchFile) return 0;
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

std::unique_ptr<HeldObject> HoldHandle(HANDLE handle, DWORD own_attributes) {
  return std::make_unique<Win32HeldObject>(handle, own_attributes);
}
