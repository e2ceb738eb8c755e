/*
 * Carries out the file system calls with the ANSI forms of the Windows functions, turning each
 * outcome into an error code or a plain value. Listings and held files come back as objects that
 * keep the handle open, so their lifetime decides how long the system object stays open. The path
 * conversions fill a buffer and cut it to the length reported. WriteAndHoldByPath alone has
 * several stages whose order matters: create, write, close, reopen, read back.
 */
#include <windows.h>

#include "code_page_win32.h"
#include "file_reading_win32.h"
#include "open_as_itself_win32.h"
#include "security_descriptor_win32.h"
#include "win32_platform.h"

namespace {

// Owns the search handle, which must be closed with FindClose and not with CloseHandle, so
// HandleCloser would not do here.
class Win32FindHandle : public FindHandle {
 public:
  explicit Win32FindHandle(HANDLE handle) : handle_(handle) {}
  ~Win32FindHandle() override { FindClose(handle_); }
  bool Next(FindEntry* entry) override;

 private:
  HANDLE handle_;
};

void FillEntry(const WIN32_FIND_DATAA& data, FindEntry* entry) {
  entry->name = data.cFileName;
  entry->attributes = data.dwFileAttributes;
  // The size comes in two 32-bit halves, and the high one is widened before the shift so that its
  // bits are kept: high 1 and low 5 give 4294967301.
  entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32FindHandle::Next(FindEntry* entry) {
  WIN32_FIND_DATAA data;
  // The end of the listing and a failure both come out as false, with *entry left as it was.
  if (!FindNextFileA(handle_, &data)) return false;
  FillEntry(data, entry);
  return true;
}

// The error code is read only after a failure, because a call that succeeds need not reset the
// code an earlier one left.
uint32_t Result(BOOL ok) { return ok ? 0 : GetLastError(); }

}  // namespace

std::unique_ptr<FindHandle> Win32FileSystem::FindFirstByPath(const std::string& pattern,
                                                             FindEntry* first, uint32_t* error) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);  // by path: nothing held
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  // Opening the search already yields an entry, so it goes out through *first and Next starts at
  // the second; a caller that ignores *first misses one.
  FillEntry(data, first);
  *error = 0;
  return std::make_unique<Win32FindHandle>(handle);
}

uint32_t Win32FileSystem::SetAttributesByPath(const std::string& path, uint32_t attributes) {
  return Result(SetFileAttributesA(path.c_str(), attributes));  // by path: nothing held
}

uint32_t Win32FileSystem::DeleteFileByPath(const std::string& path) {
  return Result(DeleteFileA(path.c_str()));  // by path: hold let go
}

uint32_t Win32FileSystem::RemoveFolderByPath(const std::string& path) {
  return Result(RemoveDirectoryA(path.c_str()));  // by path: own new root
}

uint32_t Win32FileSystem::CopyOverByPath(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing file at the target instead of failing.
  return Result(CopyFileA(from.c_str(), to.c_str(), FALSE));
}

uint32_t Win32FileSystem::ReadStartByPath(const std::string& path, size_t room,
                                          std::string* bytes) {
  HandleCloser file{CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  // The error code is taken before the closer's destructor runs, and that destructor leaves an
  // invalid handle alone.
  if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
  return ReadUpTo(file.handle, room, bytes);
}

uint32_t Win32FileSystem::GetAttributesByPath(const std::string& path, uint32_t* attributes) {
  DWORD found = GetFileAttributesA(path.c_str());  // by path: facts only
  if (found == INVALID_FILE_ATTRIBUTES) return GetLastError();
  *attributes = found;
  return 0;
}

std::unique_ptr<HeldObject> Win32FileSystem::WriteAndHoldByPath(const std::string& path,
                                                                const std::string& bytes,
                                                                const std::string& sddl,
                                                                uint32_t* error) {
  // Must outlive the CreateFileA call below, which reads the descriptor through the pointer in
  // own.
  Descriptor descriptor(sddl);
  if (!descriptor.get()) {
    *error = descriptor.error();
    return nullptr;
  }
  {
    // The writer lives in a block of its own because the holder does not share writing: opening it
    // while the writer is still open would fail with a sharing violation.
    SECURITY_ATTRIBUTES own = {sizeof own, descriptor.get(), FALSE};
    // CREATE_NEW makes the descriptor count, since it applies only to a file this call creates,
    // and sharing 0 keeps others from opening the file while it is written.
    HandleCloser writer{CreateFileA(path.c_str(), GENERIC_WRITE, 0, &own, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (writer.handle == INVALID_HANDLE_VALUE) {
      *error = GetLastError();
      return nullptr;
    }
    DWORD written = 0;
    if (!WriteFile(writer.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) ||
        written != bytes.size()) {
      *error = GetLastError();
      return nullptr;
    }
  }
  // Held for reading, shared for reading and deletion only: the command interpreter can read it
  // and a script can delete itself at its end, but nobody can write to it. The handle is
  // inheritable, so a program started with it keeps the file held for as long as it runs.
  // Reading it back proves that it is still our file, even if it was swapped in the moment
  // between closing the writer and opening the holder.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (holder == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  // The handle passes to held here, so the failing return below has no CloseHandle of its own.
  std::unique_ptr<HeldObject> held = HoldHandle(holder, INVALID_FILE_ATTRIBUTES);
  // One byte more than was written, so that a longer file shows itself: for "abc" there is room
  // for 4, and a file holding "abcd" reads 4 bytes and fails the comparison.
  std::string content(bytes.size() + 1, '\0');
  DWORD read = 0;
  if (!ReadFile(holder, content.data(), static_cast<DWORD>(content.size()), &read, nullptr) ||
      content.compare(0, read, bytes) != 0 || read != bytes.size()) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  *error = 0;
  return held;
}

std::string Win32FileSystem::CurrentFolder() {
  char buffer[MAX_PATH + 1] = {};
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // On success the length leaves out the terminator; a folder too long for the buffer gives the
  // size needed instead. That case and a failed call both return the empty text.
  if (length == 0 || length >= sizeof buffer) return "";
  return buffer;
}

uint32_t Win32FileSystem::SetCurrentFolderByPath(const std::string& path) {
  return SetCurrentDirectoryA(path.c_str()) ? 0 : GetLastError();
}

// Bit 0 stands for A:, bit 2 for C:, and so on.
uint32_t Win32FileSystem::LogicalDriveMask() { return GetLogicalDrives(); }

uint32_t Win32FileSystem::FreeBytes(const std::string& root, uint64_t* free_bytes) {
  ULARGE_INTEGER available;
  // The first output counts what this caller may use, which a disk quota can put below the drive's
  // total free space.
  if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return GetLastError();
  *free_bytes = available.QuadPart;
  return 0;
}

uint32_t Win32FileSystem::ShortPath(const std::string& path, size_t room, std::string* short_path) {
  std::string buffer(room, '\0');
  DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(room));
  if (length == 0) return GetLastError();
  // Success reports the length without the terminator, too little room the size with it. With room
  // 10, a 9-character result returns 9 and fits, while one of 10 characters returns 11 and is
  // refused.
  if (length >= room) return ERROR_INSUFFICIENT_BUFFER;
  buffer.resize(length);
  *short_path = buffer;
  return 0;
}

uint32_t Win32FileSystem::LongPath(const std::string& path, std::string* long_path) {
  // Asked with no room, the call gives the size including the terminator: 8 for the 7 characters
  // of "C:\Apps".
  DWORD needed = GetLongPathNameA(path.c_str(), nullptr, 0);
  if (needed == 0) return GetLastError();
  std::string buffer(needed, '\0');
  DWORD length = GetLongPathNameA(path.c_str(), buffer.data(), needed);
  if (length == 0) return GetLastError();
  // The answer can grow between the two calls, for instance when a folder is renamed, so the
  // second length is checked again.
  if (length >= needed) return ERROR_INSUFFICIENT_BUFFER;
  buffer.resize(length);
  *long_path = buffer;
  return 0;
}

bool Win32FileSystem::IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

uint32_t Win32FileSystem::FullPath(const std::string& path, std::string* full) {
  // Sized and filled in two calls as in LongPath, but the path need not exist, since the system
  // works on the text alone.
  DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return GetLastError();
  std::string buffer(needed, '\0');
  DWORD length = GetFullPathNameA(path.c_str(), needed, buffer.data(), nullptr);
  if (length == 0) return GetLastError();
  if (length >= needed) return ERROR_INSUFFICIENT_BUFFER;
  buffer.resize(length);
  *full = buffer;
  return 0;
}

WideText Win32FileSystem::ToWide(const std::string& text) { return AnsiToWide(text); }

std::string Win32FileSystem::ToAnsi(const WideText& text) { return WideToAnsi(text); }

void Win32FileSystem::Pause(uint32_t milliseconds) { Sleep(milliseconds); }
