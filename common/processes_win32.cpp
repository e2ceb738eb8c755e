/*
 * Starts programs for the caller, either through the shell or directly with CreateProcessA, and
 * supplies the sleep and the tick count that waiting needs. A process handle the caller may wait
 * on is wrapped in an owner that closes it; other handles are closed as soon as the start
 * succeeds. Both CreateProcessA calls turn inheritance on, so which handles a program receives
 * depends on which are inheritable at that moment.
 */
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "system_library_win32.h"
#include "win32_platform.h"

namespace {

class Win32ProcessHandle : public ProcessHandle {
 public:
  explicit Win32ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~Win32ProcessHandle() override { CloseHandle(handle_); }
  void Wait() override { WaitForSingleObject(handle_, INFINITE); }
  bool ExitCode(uint32_t* code) override {
    // While the process still runs, Windows reports STILL_ACTIVE (259) here and succeeds, so a
    // final code needs Wait first.
    DWORD value = 0;
    if (!GetExitCodeProcess(handle_, &value)) return false;
    *code = value;
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

bool Win32Processes::ShellStart(const ShellStartRequest& request,
                                std::unique_ptr<ProcessHandle>* process, uint32_t* error) {
  SHELLEXECUTEINFOA info;
  // The zeroes matter: a null verb means the default one, and hProcess stays null unless the shell
  // fills it, which the test after the call relies on.
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = request.mask;
  info.lpFile = request.file.c_str();
  info.lpParameters = request.parameters ? request.parameters->c_str() : nullptr;
  info.nShow = request.show;
  // Looked up on the first call and kept for later ones, a failed lookup included.
  static const auto shell_execute_ex =
      SystemFunction<BOOL(WINAPI*)(SHELLEXECUTEINFOA*)>("shell32.dll", "ShellExecuteExA");
  if (!shell_execute_ex) {
    *error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  if (!shell_execute_ex(&info)) {
    *error = GetLastError();
    return false;
  }
  // A start can succeed without a handle, and *process then keeps what the caller had in it.
  if (info.hProcess) *process = std::make_unique<Win32ProcessHandle>(info.hProcess);
  *error = 0;
  return true;
}

void Win32Processes::StartCommandLine(const std::string& command_line, int show) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  // Without this flag Windows ignores wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION started;
  std::string writable = command_line;  // CreateProcessA may write into its command line
  if (CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &started)) {
    // Closing the handles does not end the program.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}

bool Win32Processes::StartInheriting(const std::string& program, const std::string& parameters,
                                     std::unique_ptr<ProcessHandle>* process, uint32_t* error) {
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  // Program C:\a b\c.exe with parameters /x gives "C:\a b\c.exe" /x; the quotes keep the path one
  // item.
  std::string command_line = "\"" + program + "\" " + parameters;
  // The program is named by its full path alone: no search, and the command line's first item
  // is only what the program reads as its own name.
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &started)) {
    *error = GetLastError();
    return false;
  }
  CloseHandle(started.hThread);
  *process = std::make_unique<Win32ProcessHandle>(started.hProcess);
  *error = 0;
  return true;
}

void Win32Processes::Pause(uint32_t milliseconds) { Sleep(milliseconds); }

uint64_t Win32Processes::Milliseconds() { return GetTickCount64(); }
