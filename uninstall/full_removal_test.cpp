#include "full_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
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
  void Start(char drive) { StartFullRemoval(console, files, access, processes, system, drive); }

  FakeConsole console;
  FakeFileSystem files;
  FakeAccessControl access{files};
  FakeProcesses processes;
  FakeSystemInfo system;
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
            "\"C:\\WINDOWS\\system32\\cmd.exe\" /c .\\fullremoval.bat D");
  EXPECT_EQ(files.held_files, 0);
  EXPECT_EQ(files.written_sddl["C:\\pkg\\fullremoval.bat"], kProtectedFileSddl);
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

// Where others may remove or rename the current folder's entries, they could swap the script
// between its writing and the command interpreter's reading of each line: none is written.
TEST_F(FullRemovalTest, NoScriptWhereOthersCouldSwapIt) {
  struct Case {
    const char* name;
    std::function<void(FakeAccessControl&)> folder;
    std::string line;  // empty: the script is written
  } cases[] = {
      {"a protected folder", [](FakeAccessControl&) {}, ""},
      {"others may delete its entries",
       [](FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       "The install root D:\\tarnwick was left in place: other users can rename or delete what "
       "lies in the current folder"},
      {"others may only add files, which cannot touch the script",
       [](FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightWriteData | kRightAppendData |
                                                           kRightsReadAndExecute);
       },
       ""},
      {"a drive without access control", [](FakeAccessControl& a) { a.volume_flags['C'] = 0x3; },
       "The install root D:\\tarnwick was left in place: the current folder's drive keeps no "
       "access control"},
      {"a folder that is a link or a mount point", [](FakeAccessControl&) {},
       "The install root D:\\tarnwick was left in place: the current "
       "folder is a link or a mount point"},
      {"a folder that cannot be checked",
       [](FakeAccessControl& a) { a.fail_read["c:\\pkg"] = kErrorAccessDenied; },
       "The install root D:\\tarnwick was left in place: the current folder cannot be checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    FakeFileSystem files;
    if (std::string(c.name).find("mount point") != std::string::npos) {
      files.AddFolder("D:\\volume");
      files.AddFolderLink("C:\\pkg", "D:\\volume");
    } else {
      files.AddFolder("C:\\pkg");
    }
    FakeAccessControl access(files);
    FakeProcesses processes;
    c.folder(access);
    StartFullRemoval(console, files, access, processes, system, 'D');
    std::string expected = "Success waiting 5 seconds before disappearing...\r\n";
    if (!c.line.empty()) expected += c.line + "\r\n";
    EXPECT_EQ(console.output, expected);
    EXPECT_EQ(files.Exists("C:\\pkg\\fullremoval.bat"), c.line.empty());
    EXPECT_EQ(processes.command_lines.size(), c.line.empty() ? 1u : 0u);
    EXPECT_TRUE(access.open_now.empty());
  }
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
