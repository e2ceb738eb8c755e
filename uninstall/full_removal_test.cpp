#include "full_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app_error.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_system.h"
#include "protection.h"

namespace {

// The script as it lies in the tree beside this test; the build compiles it in unchanged.
std::string ScriptInTree() {
  std::string here = __FILE__;
  std::ifstream file(here.substr(0, here.find_last_of("/\\") + 1) + "fullremoval.bat",
                     std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(FullRemovalScriptTest, TenLinesWithoutALineEndAfterTheLast) {
  EXPECT_EQ(ScriptInTree(),
            "@echo off\r\n"
            "echo Giving time for uninstaller app to close...\r\n"
            "ping 127.0.0.1 > nul\r\n"
            "if \"%OS%\"==\"Windows_NT\" rd /s /q %1:\\tarnwick\r\n"
            "if not \"%OS%\"==\"Windows_NT\" goto DOS\r\n"
            "goto removebatch\r\n"
            ":DOS\r\n"
            "echo y | rd /s %1:\\tarnwick\r\n"
            ":removebatch\r\n"
            "del %0");
}

class FullRemovalTest : public ::testing::Test {
 protected:
  FullRemovalTest() {
    files.AddFolder("C:\\pkg");
    system.resources["BATCH/1"] = ScriptInTree();
  }
  void Start(char drive) {
    uint32_t error = 0;
    if (!lock) lock = processes.TakeSetupLock(&error);
    StartFullRemoval(console, files, processes, system, *lock, drive);
  }

  FakeConsole console;
  FakeFileSystem files;
  FakeAccessControl access{files};
  FakeProcesses processes;
  FakeSystemInfo system;
  std::unique_ptr<SetupLock> lock;  // the run's, taken at its start
};

TEST_F(FullRemovalTest, WritesTheResourceBytesPausesAndStarts) {
  files.current_folder = "C:\\pkg\\";  // a current folder given with its backslash
  Start('D');
  EXPECT_EQ(console.output, "Success waiting 5 seconds before disappearing...\r\n");
  EXPECT_EQ(files.Content("C:\\pkg\\fullremoval.bat"), ScriptInTree());
  EXPECT_EQ(processes.pauses, std::vector<uint32_t>{5000});
  ASSERT_EQ(processes.command_lines.size(), 1u);
  // No part of the current folder's name, where the interpreter would expand %NAME%, is on the
  // command line: the script runs by its relative name in the folder that the start inherits.
  EXPECT_EQ(processes.command_lines[0].first,
            "\"C:\\WINDOWS\\system32\\cmd.exe\" /d /v:off /c .\\fullremoval.bat D");
  EXPECT_EQ(files.held_files, 0);
  EXPECT_EQ(files.written_sddl["C:\\pkg\\fullremoval.bat"], kProtectedFileSddl);
}

// The script holds the setup lock until it ends, so that no run can install on the drive while
// the script is still to remove its install root; the lock is inheritable for that start alone.
TEST_F(FullRemovalTest, TheScriptAloneInheritsTheSetupLock) {
  Start('D');
  EXPECT_EQ(processes.command_lines_inherit_lock, std::vector<bool>{true});
  EXPECT_TRUE(processes.lock_held);
  EXPECT_FALSE(processes.lock_inheritable);
}

// A file of that name is whoever made it's: it goes, and the script is made new with its own
// access list, so that its maker cannot change what runs.
TEST_F(FullRemovalTest, AFileOfThatNameIsDeletedAndTheScriptMadeNew) {
  files.AddFile("C:\\pkg\\fullremoval.bat", 0, 0, "planted");
  access.facts["c:\\pkg\\fullremoval.bat"] = FakeAccessControl::OpenFacts();
  Start('C');
  EXPECT_EQ(files.Content("C:\\pkg\\fullremoval.bat"), ScriptInTree());
  EXPECT_EQ(files.written_sddl["C:\\pkg\\fullremoval.bat"], kProtectedFileSddl);
  auto deleted =
      std::find(files.calls.begin(), files.calls.end(), "delete C:\\pkg\\fullremoval.bat");
  auto written =
      std::find(files.calls.begin(), files.calls.end(), "write C:\\pkg\\fullremoval.bat");
  EXPECT_LT(deleted, written);
  EXPECT_EQ(processes.command_lines.size(), 1u);
}

TEST_F(FullRemovalTest, LeftoverThatCannotBeDeletedRaises) {
  files.AddFile("C:\\pkg\\fullremoval.bat", 0, kAttributeReadOnly, "someone else's");
  try {
    Start('C');
    FAIL() << "nothing raised";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), "Cannot create file fullremoval.bat");
  }
  EXPECT_EQ(files.Content("C:\\pkg\\fullremoval.bat"), "someone else's");
  EXPECT_TRUE(processes.pauses.empty());
  EXPECT_TRUE(processes.command_lines.empty());
}

}  // namespace
