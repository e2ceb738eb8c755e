// The removal script is started as "<system folder>\cmd.exe /c .\fullremoval.bat <letter>" in the
// current folder. The command interpreter expands %NAME% anywhere on its command line, quotes
// included, so a current folder named x%OS%y must not lead it to xWindows_NTy.
#include <gtest/gtest.h>

#include "scratch.h"
#include "win32_platform.h"

namespace {

TEST(Win32ScriptStart, CmdRunsTheScriptOfTheCurrentFolderWhateverItsName) {
  ScratchFolder scratch;
  const std::string current = scratch / "x%OS%y";
  const std::string elsewhere = scratch / "xWindows_NTy";
  ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
  const std::string ran = scratch / "ran.txt";
  const std::string planted = scratch / "planted.txt";
  ASSERT_TRUE(WriteBytes(current + "\\fullremoval.bat", "@echo %0 %1> \"" + ran + "\"\r\n@del %0"));
  ASSERT_TRUE(WriteBytes(elsewhere + "\\fullremoval.bat", "@echo planted> \"" + planted + "\""));

  char before[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(sizeof before, before);
  ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
  Win32SystemInfo system;
  Win32Processes processes;
  processes.StartCommandLine(
      "\"" + system.SystemFolder() + "\\cmd.exe\" /d /v:off /c .\\fullremoval.bat D",
      SW_SHOWNORMAL);
  SetCurrentDirectoryA(before);

  std::string bytes;
  for (int wait = 0; wait < 200 && PathExists(current + "\\fullremoval.bat"); ++wait) Sleep(50);
  ASSERT_TRUE(ReadBytes(ran, &bytes)) << "the script did not run";
  // %0 is the relative name, which "del %0" removes.
  EXPECT_EQ(bytes, ".\\fullremoval.bat D\r\n");
  EXPECT_FALSE(PathExists(current + "\\fullremoval.bat"));
  EXPECT_FALSE(PathExists(planted));
  EXPECT_TRUE(PathExists(elsewhere + "\\fullremoval.bat"));
}

// A started process searches only where administrators alone write, whatever PATH the program
// was started with.
TEST(Win32ScriptStart, StartedProcessesGetTheSystemSearchPath) {
  ScratchFolder scratch;
  SetEnvironmentVariableA("PATH", (scratch.path() + ";C:\\windows").c_str());
  SetEnvironmentVariableA("PATHEXT", ".JS;.EXE");
  Win32SystemInfo system;
  Win32Processes processes;
  const std::string out = scratch / "environment.txt";
  processes.StartCommandLine(
      "\"" + system.SystemFolder() + "\\cmd.exe\" /d /c set PATH> \"" + out + "\"", SW_HIDE);
  std::string bytes;
  for (int wait = 0; wait < 200 && !ReadBytes(out, &bytes); ++wait) Sleep(50);
  for (int wait = 0; wait < 20 && bytes.find("PATHEXT") == std::string::npos; ++wait) {
    Sleep(50);
    ReadBytes(out, &bytes);
  }
  const std::string folder = system.SystemFolder();
  EXPECT_EQ(bytes, "PATH=" + folder + ";" + system.WindowsFolder() + ";" + folder +
                       "\\Wbem\r\nPATHEXT=.COM;.EXE;.BAT;.CMD\r\n");
}

}  // namespace
