// The machine's setup lock: a file in the Windows folder, which only administrators can add to,
// held with no sharing and gone with its last handle. What the fake models of it: one holder at
// a time, a busy take answered at once rather than waited for, a hold that programs inherit only
// while it is made inheritable, and a passed-down handle taken only when it is the lock's.
#include <gtest/gtest.h>

#include "file_system.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

std::string LockFile() {
  Win32SystemInfo system;
  return system.WindowsFolder() + "\\tarnwick-setup.lock";
}

std::string Cmd() {
  Win32SystemInfo system;
  return system.SystemFolder() + "\\cmd.exe";
}

TEST(Win32SetupLock, OneHolderAtATimeAndNothingLeftBehind) {
  Win32Processes processes;
  uint32_t error = 0;
  std::unique_ptr<SetupLock> lock = processes.TakeSetupLock(&error);
  ASSERT_TRUE(lock) << error;
  EXPECT_TRUE(PathExists(LockFile()));
  // Busy is answered at once, as the fake answers it, and the waiting is the caller's.
  const uint64_t before = processes.Milliseconds();
  EXPECT_FALSE(processes.TakeSetupLock(&error));
  EXPECT_EQ(error, kErrorSharingViolation);
  EXPECT_LT(processes.Milliseconds() - before, 1000u);
  lock.reset();
  EXPECT_FALSE(PathExists(LockFile()));
  lock = processes.TakeSetupLock(&error);
  EXPECT_TRUE(lock) << error;
}

// A started program keeps the lock held until it ends, when it was made inheritable for that
// start; a program started otherwise holds nothing.
TEST(Win32SetupLock, AProgramHoldsItOnlyWhenStartedWhileInheritable) {
  for (bool inheritable : {true, false}) {
    SCOPED_TRACE(inheritable ? "inheritable for the start" : "not inheritable");
    Win32Processes processes;
    uint32_t error = 0;
    std::unique_ptr<SetupLock> lock = processes.TakeSetupLock(&error);
    ASSERT_TRUE(lock) << error;
    lock->SetInheritable(inheritable);
    std::unique_ptr<ProcessHandle> program;
    ASSERT_TRUE(
        processes.StartInheriting(Cmd(), "/d /c ping -n 3 127.0.0.1 >nul", &program, &error))
        << error;
    lock->SetInheritable(false);
    lock.reset();  // this run lets go; the program may still hold it
    std::unique_ptr<SetupLock> again = processes.TakeSetupLock(&error);
    EXPECT_EQ(again != nullptr, !inheritable) << error;
    program->Wait();
    if (!again) again = processes.TakeSetupLock(&error);
    EXPECT_TRUE(again) << "not let go when the program ended: " << error;
  }
}

TEST(Win32SetupLock, StartInheritingRunsTheProgramByItsPathAndGivesItsExitCode) {
  Win32Processes processes;
  std::unique_ptr<ProcessHandle> program;
  uint32_t error = 0;
  ASSERT_TRUE(processes.StartInheriting(Cmd(), "/d /c exit 7", &program, &error)) << error;
  program->Wait();
  uint32_t code = 0;
  ASSERT_TRUE(program->ExitCode(&code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(processes.StartInheriting(Cmd() + ".missing", "", &program, &error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

// A run started by another is given the lock's handle by value; any other value is not taken for
// the lock.
TEST(Win32SetupLock, APassedDownHandleIsTakenOnlyWhenItIsTheLock) {
  Win32Processes processes;
  uint32_t error = 0;
  std::unique_ptr<SetupLock> lock = processes.TakeSetupLock(&error);
  ASSERT_TRUE(lock) << error;
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(),
                              reinterpret_cast<HANDLE>(static_cast<uintptr_t>(lock->HandleValue())),
                              GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  std::unique_ptr<SetupLock> passed =
      processes.InheritedSetupLock(reinterpret_cast<uintptr_t>(copy));
  EXPECT_TRUE(passed);
  if (!passed) CloseHandle(copy);

  ScratchFolder scratch;
  const std::string other = scratch / "other.lock";
  HANDLE unrelated = CreateFileA(other.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(unrelated, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(processes.InheritedSetupLock(reinterpret_cast<uintptr_t>(unrelated)));
  CloseHandle(unrelated);
  EXPECT_FALSE(processes.InheritedSetupLock(0));
  EXPECT_FALSE(processes.InheritedSetupLock(0x7ffc));
}

}  // namespace
