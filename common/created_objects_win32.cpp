// What the installer creates by path with a descriptor of its own choosing or its folder's.
#include <windows.h>

#include "file_reading_win32.h"
#include "security_descriptor_win32.h"
#include "win32_platform.h"

uint32_t Win32FileSystem::CreateFolderByPath(const std::string& path, const std::string& sddl) {
  Descriptor descriptor(sddl);
  if (!descriptor.get()) return descriptor.error();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
  if (!CreateDirectoryA(path.c_str(), &attributes)) return GetLastError();
  return 0;
}

uint32_t Win32FileSystem::CreateInheritingFileByPath(const std::string& path,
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
