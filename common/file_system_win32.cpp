#include <windows.h>

#include "win32_platform.h"

namespace {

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
  entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32FindHandle::Next(FindEntry* entry) {
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(handle_, &data)) return false;
  FillEntry(data, entry);
  return true;
}

uint32_t Result(BOOL ok) { return ok ? 0 : GetLastError(); }

class Win32HeldFile : public HeldFile {
 public:
  explicit Win32HeldFile(HANDLE handle) : handle_(handle) {}
  ~Win32HeldFile() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

// Closes the handle when it goes, whatever path is taken out.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

std::unique_ptr<FindHandle> Win32FileSystem::FindFirst(const std::string& pattern, FindEntry* first,
                                                       uint32_t* error) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  FillEntry(data, first);
  *error = 0;
  return std::make_unique<Win32FindHandle>(handle);
}

uint32_t Win32FileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  return Result(SetFileAttributesA(path.c_str(), attributes));
}

uint32_t Win32FileSystem::DeleteOneFile(const std::string& path) {
  return Result(DeleteFileA(path.c_str()));
}

uint32_t Win32FileSystem::RemoveFolder(const std::string& path) {
  return Result(RemoveDirectoryA(path.c_str()));
}

uint32_t Win32FileSystem::CopyOver(const std::string& from, const std::string& to) {
  return Result(CopyFileA(from.c_str(), to.c_str(), FALSE));
}

std::unique_ptr<HeldFile> Win32FileSystem::WriteAndHold(const std::string& path,
                                                        const std::string& bytes, uint32_t* error) {
  {
    HandleCloser writer{CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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
  // Held for reading only, shared for reading only: the command interpreter can read it, nobody
  // can change, rename or delete it. Reading it back proves that it is still our file, even if
  // it was swapped in the moment between closing the writer and opening the holder.
  HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (holder == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  auto held = std::make_unique<Win32HeldFile>(holder);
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
  if (length == 0 || length >= sizeof buffer) return "";
  return buffer;
}

uint32_t Win32FileSystem::LogicalDriveMask() { return GetLogicalDrives(); }

uint32_t Win32FileSystem::FreeBytes(const std::string& root, uint64_t* free_bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return GetLastError();
  *free_bytes = available.QuadPart;
  return 0;
}

uint32_t Win32FileSystem::ShortPath(const std::string& path, size_t room, std::string* short_path) {
  std::string buffer(room, '\0');
  DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(room));
  if (length == 0) return GetLastError();
  if (length >= room) return ERROR_INSUFFICIENT_BUFFER;
  buffer.resize(length);
  *short_path = buffer;
  return 0;
}

bool Win32FileSystem::IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }
