// A folder held with no sharing at all, so that it can be moved aside as a whole, and read
// through its handle once it is.
#include <windows.h>

#include <cstring>
#include <vector>

#include "code_page_win32.h"
#include "file_reading_win32.h"
#include "nt_calls_win32.h"
#include "open_as_itself_win32.h"
#include "win32_platform.h"

namespace {

class Win32MovableFolder : public MovableFolder {
 public:
  Win32MovableFolder(HANDLE handle, DWORD own_attributes)
      : handle_(handle), own_attributes_(own_attributes) {}
  ~Win32MovableFolder() override { CloseHandle(handle_); }

  uint32_t ReadAttributes(uint32_t* attributes) override {
    return HeldAttributes(handle_, own_attributes_, attributes);
  }

  uint32_t MoveTo(const std::string& path) override {
    // The system's own form of a full path, which the rename takes as it is.
    const WideText target = u"\\??\\" + AnsiToWide(path);
    const size_t name_bytes = target.size() * sizeof(char16_t);
    std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFO) + name_bytes) / 8 + 1, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    memcpy(rename->FileName, target.data(), name_bytes);
    if (!SetFileInformationByHandle(handle_, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size() * 8))) {
      return GetLastError();
    }
    return 0;
  }

  uint32_t List(std::vector<FindEntry>* entries) override {
    std::vector<WideFindEntry> listed;
    if (uint32_t error = ListFolder(handle_, &listed)) return error;
    std::vector<FindEntry> found;
    for (const WideFindEntry& entry : listed) {
      if (entry.name == u"." || entry.name == u"..") continue;
      found.push_back(FindEntry{WideToAnsi(entry.name), entry.attributes, entry.size});
    }
    *entries = std::move(found);
    return 0;
  }

  uint32_t ReadEntry(const std::string& name, size_t room, HeldEntry* entry) override {
    const NtCalls& nt = Nt();
    if (!nt.HasFileCalls()) return ERROR_PROC_NOT_FOUND;
    HANDLE opened = INVALID_HANDLE_VALUE;
    // Shared for reading only: the open fails while anyone is writing to it.
    NTSTATUS status =
        nt.OpenRelative(handle_, AnsiToWide(name), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ, 0, &opened);
    if (!NT_SUCCESS(status)) return nt.Error(status);
    HandleCloser file{opened};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.handle, &info)) return GetLastError();
    HeldEntry read;
    read.attributes = info.dwFileAttributes;
    read.links = info.nNumberOfLinks;
    if (!(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      if (uint32_t error = ReadUpTo(file.handle, room, &read.bytes)) return error;
    }
    *entry = std::move(read);
    return 0;
  }

 private:
  HANDLE handle_;
  DWORD own_attributes_;
};

}  // namespace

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
