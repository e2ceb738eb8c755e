#include <windows.h>
// The security routines need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "open_as_itself_win32.h"
#include "security_descriptor_win32.h"
#include "system_library_win32.h"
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
  // as_itself: the path was opened without following a link, so its own link bit counts.
  Win32GuardedObject(HANDLE handle, std::string path, bool as_itself)
      : handle_(handle), path_(std::move(path)), as_itself_(as_itself) {}
  ~Win32GuardedObject() override { CloseHandle(handle_); }

  uint32_t ReadAttributes(uint32_t* attributes) override {
    DWORD own = INVALID_FILE_ATTRIBUTES;
    if (as_itself_) own = GetFileAttributesA(path_.c_str());  // by path: a link's own bit
    return HeldAttributes(handle_, own, attributes);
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

 private:
  HANDLE handle_;
  std::string path_;
  bool as_itself_;
};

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

// The routines of ntdll that open relative to a held folder and rename through a handle; loaded
// at run time, so that the programs import nothing more.
struct NtCalls {
  using CreateFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                    LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
  using SetInformationFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
  using StatusToErrorFn = ULONG(NTAPI*)(LONG);
  CreateFileFn create_file = SystemFunction<CreateFileFn>("ntdll.dll", "NtCreateFile");
  SetInformationFn set_information =
      SystemFunction<SetInformationFn>("ntdll.dll", "NtSetInformationFile");
  StatusToErrorFn status_to_error =
      SystemFunction<StatusToErrorFn>("ntdll.dll", "RtlNtStatusToDosError");

  static const NtCalls& Get() {
    static const NtCalls calls;
    return calls;
  }
  bool ready() const { return create_file && set_information && status_to_error; }
};

constexpr ULONG kFileOpen = 1;
constexpr ULONG kSynchronousIo = 0x20;
constexpr ULONG kOpenReparsePoint = 0x200000;
constexpr ULONG kCaseInsensitive = 0x40;
constexpr ULONG kRenameInformation = 10;

// In UTF-16 code units, as the system keeps names; the text type the file routines use already.
WideText WideOf(const std::string& text) {
  if (text.empty()) return WideText();
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  WideText wide(length, u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()),
                      length);
  return wide;
}

std::string AnsiOf(const wchar_t* text, int length) {
  if (length == 0) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, "?", nullptr);
  std::string ansi(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), size, "?", nullptr);
  return ansi;
}

// Closes the handle when it goes, whatever path is taken out.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

class Win32MovableFolder : public MovableFolder {
 public:
  Win32MovableFolder(HANDLE handle, DWORD own_attributes)
      : handle_(handle), own_attributes_(own_attributes) {}
  ~Win32MovableFolder() override { CloseHandle(handle_); }

  uint32_t ReadAttributes(uint32_t* attributes) override {
    return HeldAttributes(handle_, own_attributes_, attributes);
  }

  uint32_t MoveTo(const std::string& path) override {
    const NtCalls& nt = NtCalls::Get();
    if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
    // The system's own form of a full path, which the rename takes as it is.
    const WideText target = u"\\??\\" + WideOf(path);
    const size_t name_bytes = target.size() * sizeof(char16_t);
    std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes) / 8 + 1, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    memcpy(rename->FileName, target.data(), name_bytes);
    IO_STATUS_BLOCK io = {};
    LONG status = nt.set_information(handle_, &io, rename, static_cast<ULONG>(buffer.size() * 8),
                                     kRenameInformation);
    return status < 0 ? nt.status_to_error(status) : 0;
  }

  uint32_t List(std::vector<FindEntry>* entries) override {
    std::vector<uint64_t> buffer(8192);
    std::vector<FindEntry> found;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(handle_, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * 8))) {
      kind = FileIdBothDirectoryInfo;
      const char* at = reinterpret_cast<const char*>(buffer.data());
      while (true) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        std::string name = AnsiOf(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (name != "." && name != "..") {
          found.push_back(FindEntry{name, info->FileAttributes,
                                    static_cast<uint64_t>(info->EndOfFile.QuadPart)});
        }
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) return error;
    *entries = std::move(found);
    return 0;
  }

  uint32_t ReadEntry(const std::string& name, size_t room, HeldEntry* entry) override {
    const NtCalls& nt = NtCalls::Get();
    if (!nt.ready()) return ERROR_PROC_NOT_FOUND;
    WideText wide = WideOf(name);
    UNICODE_STRING object_name;
    object_name.Length = object_name.MaximumLength =
        static_cast<USHORT>(wide.size() * sizeof(char16_t));
    object_name.Buffer = reinterpret_cast<wchar_t*>(wide.data());
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = handle_;
    attributes.ObjectName = &object_name;
    attributes.Attributes = kCaseInsensitive;
    IO_STATUS_BLOCK io = {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // Shared for reading only: the open fails while anyone is writing to it.
    LONG status = nt.create_file(&opened, FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 &attributes, &io, nullptr, 0, FILE_SHARE_READ, kFileOpen,
                                 kOpenReparsePoint | kSynchronousIo, nullptr, 0);
    if (status < 0) return nt.status_to_error(status);
    HandleCloser file{opened};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.handle, &info)) return GetLastError();
    HeldEntry read;
    read.attributes = info.dwFileAttributes;
    read.links = info.nNumberOfLinks;
    if (!(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      std::string buffer(room, '\0');
      size_t filled = 0;
      DWORD got = 0;
      while (filled < room) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(room - filled, 1 << 20));
        if (!ReadFile(file.handle, buffer.data() + filled, chunk, &got, nullptr)) {
          return GetLastError();
        }
        if (got == 0) break;
        filled += got;
      }
      buffer.resize(filled);
      read.bytes = std::move(buffer);
    }
    *entry = std::move(read);
    return 0;
  }

 private:
  HANDLE handle_;
  DWORD own_attributes_;
};

}  // namespace

std::unique_ptr<GuardedObject> Win32AccessControl::Open(const std::string& path, Purpose purpose,
                                                        uint32_t* error) {
  // Judged as the walk holds its folders.
  const bool follows = purpose == Purpose::kJudgeWhereItLeads;
  const DWORD sharing = purpose == Purpose::kJudgeWithoutWriters ? FILE_SHARE_READ : kHoldSharing;
  HANDLE handle = CreateFileA(path.c_str(), kHoldAccess, sharing, nullptr, OPEN_EXISTING,
                              follows ? FILE_FLAG_BACKUP_SEMANTICS : kAsItselfFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  *error = 0;
  return std::make_unique<Win32GuardedObject>(handle, path, !follows);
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

uint32_t Win32AccessControl::CreateFolder(const std::string& path, const std::string& sddl) {
  Descriptor descriptor(sddl);
  if (!descriptor.get()) return descriptor.error();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
  if (!CreateDirectoryA(path.c_str(), &attributes)) return GetLastError();
  return 0;
}

std::unique_ptr<MovableFolder> Win32AccessControl::OpenToMove(const std::string& path,
                                                              uint32_t* error) {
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
  auto held = std::make_unique<Win32MovableFolder>(handle, own_attributes);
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

uint32_t Win32AccessControl::CreateInheritingFile(const std::string& path,
                                                  const std::string& bytes) {
  HandleCloser file{CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  bool wrote =
      WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (wrote && written == bytes.size()) return 0;
  DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
  // A part of the bytes is no copy: it goes when the handle closes.
  FILE_DISPOSITION_INFO dispose = {TRUE};
  SetFileInformationByHandle(file.handle, FileDispositionInfo, &dispose, sizeof dispose);
  return error;
}
