// The machine's setup lock: a file in the shared Windows folder, which only administrators can
// add to, opened with no sharing at all and deleted when its last handle closes. A file, not a
// mutex: a mutex belongs to the thread that owns it and is abandoned when that thread ends, while
// a file's handle, once inherited, keeps the lock held until the last program that has it ends.
#include <windows.h>
#include <winternl.h>

#include "held_object.h"
#include "nt_calls_win32.h"
#include "security_descriptor_win32.h"
#include "win32_platform.h"

namespace {

constexpr char16_t kLockName[] = u"\\tarnwick-setup.lock";
// Made new by an administrator's run with an access list for administrators alone, so that no
// other account can open it for reading or writing and so hold it; an open with neither shares
// nothing and stands in nobody's way.
constexpr char kLockSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";

const wchar_t* Wide(const WideText& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The Windows folder shared by every session: on a terminal server, GetWindowsDirectory gives
// each user a folder of their own. In the system's wide characters, held as WideText: the
// programs carry no second kind of wide string.
WideText LockPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return u"";
  WideText path(reinterpret_cast<const char16_t*>(folder), length);
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path + kLockName;
}

class Win32SetupLock : public SetupLock {
 public:
  explicit Win32SetupLock(HANDLE handle) : handle_(handle) {}
  ~Win32SetupLock() override { CloseHandle(handle_); }
  void SetInheritable(bool inheritable) override {
    SetHandleInformation(handle_, HANDLE_FLAG_INHERIT, inheritable ? HANDLE_FLAG_INHERIT : 0);
  }
  uint64_t HandleValue() override { return reinterpret_cast<uintptr_t>(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<SetupLock> Win32Processes::TakeSetupLock(uint32_t* error) {
  const WideText path = LockPath();
  if (path.empty() || !Nt().HasFileCalls()) {
    *error = path.empty() ? GetLastError() : ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  const Descriptor descriptor(kLockSddl);
  if (!descriptor.get()) {
    *error = descriptor.error();
    return nullptr;
  }
  const WideText nt_path = u"\\??\\" + path;
  UNICODE_STRING name;
  name.Length = name.MaximumLength = static_cast<USHORT>(nt_path.size() * sizeof(char16_t));
  name.Buffer = const_cast<PWSTR>(Wide(nt_path));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor.get());
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  // Read, write and delete access with no sharing: every other open that asks any of them fails
  // with a sharing violation while this handle, or one inherited from it, lives. Never through a
  // link, and gone with the last handle, even when the run is ended from outside.
  const NTSTATUS status =
      Nt().create_file(&handle, DELETE | FILE_READ_DATA | FILE_WRITE_DATA | SYNCHRONIZE,
                       &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN_IF,
                       FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_OPEN_REPARSE_POINT |
                           FILE_SYNCHRONOUS_IO_NONALERT,
                       nullptr, 0);
  *error = Nt().Error(status);
  if (*error) return nullptr;
  return std::make_unique<Win32SetupLock>(handle);
}

std::unique_ptr<SetupLock> Win32Processes::InheritedSetupLock(uint64_t handle_value) {
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle_value));
  if (handle_value == 0 || GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
  const WideText expected = u"\\\\?\\" + LockPath();
  wchar_t final_path[MAX_PATH + 8] = {};
  const DWORD length = GetFinalPathNameByHandleW(handle, final_path, MAX_PATH + 8,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= MAX_PATH + 8 ||
      CompareStringOrdinal(final_path, static_cast<int>(length), Wide(expected),
                           static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL) {
    return nullptr;
  }
  // Passed down for this run alone: what it starts does not inherit it.
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  return std::make_unique<Win32SetupLock>(handle);
}
