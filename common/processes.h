// Starting programs through the shell and waiting for them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

constexpr uint32_t kSeeMaskNoCloseProcess = 0x40;
constexpr uint32_t kSeeMaskDoEnvSubst = 0x200;
constexpr uint32_t kSeeMaskFlagNoUi = 0x400;
constexpr uint32_t kSeeMaskNoConsole = 0x8000;
constexpr int kShowNormal = 1;

// An owned process handle; destroying it closes the handle.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual void Wait() = 0;  // without a time limit
  virtual bool ExitCode(uint32_t* code) = 0;
};

// The fields of a shell start record that the programs set; every other field is zero.
struct ShellStartRequest {
  uint32_t mask = 0;
  std::string file;
  std::optional<std::string> parameters;
  int show = kShowNormal;
};

// The machine's one setup lock, held by this run until the object goes, and by every program
// started while it was inheritable until that program ends.
class SetupLock {
 public:
  virtual ~SetupLock() = default;
  // Whether programs started from now on inherit the lock.
  virtual void SetInheritable(bool inheritable) = 0;
  // The handle's value, for the command line of a program that inherits it.
  virtual uint64_t HandleValue() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // The shell's start of a file (ShellExecuteExA). On failure returns false with the system's
  // error code, which can be 0; on success *process gets the process handle when one was asked
  // for and the shell gave one.
  virtual bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                          uint32_t* error) = 0;
  // The shell's simple open with the default verb, not waited for, through the desktop shell's
  // own ShellExecute, so that what opens runs with the rights of the signed-in user rather than
  // this program's. The file starts from the desktop shell, with its environment and current
  // folder. False when the desktop shell cannot be asked
  // (a service, nobody signed in); nothing has been started then.
  virtual bool DesktopShellOpen(const std::string& file,
                                const std::optional<std::string>& parameters, int show) = 0;
  // Starts a command line (CreateProcessA), not waited for. The program inherits every handle
  // that was opened inheritable, such as a held file, and so keeps it held while it runs.
  virtual void StartCommandLine(const std::string& command_line, int show) = 0;
  // Starts a program by its full path with parameters after its quoted path (CreateProcessA),
  // sharing this console. It inherits the handles that are inheritable at this moment, and no
  // console window of its own is made. On failure returns false with the system's error code.
  virtual bool StartInheriting(const std::string& program, const std::string& parameters,
                               std::unique_ptr<ProcessHandle>* process, uint32_t* error) = 0;
  virtual void Pause(uint32_t milliseconds) = 0;
  // A steady count of milliseconds, for limits on waiting.
  virtual uint64_t Milliseconds() = 0;

  // Takes the machine's one setup lock without waiting. Fails with kErrorSharingViolation or
  // kErrorDeletePending while another run, or a program that inherited its lock, holds it. Only
  // administrators can make or open the lock, so nobody else can hold it.
  virtual std::unique_ptr<SetupLock> TakeSetupLock(uint32_t* error) = 0;
  // The setup lock that the run which started this one passed down, by its handle's value; null
  // when that value is no handle of this process to the lock.
  virtual std::unique_ptr<SetupLock> InheritedSetupLock(uint64_t handle_value) = 0;
};
