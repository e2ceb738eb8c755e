#include "command_judge.h"

#include <gtest/gtest.h>

#include <functional>

#include "command_runner.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_system.h"

namespace {

using Verdict = CommandJudgement::Verdict;

std::string RefusedLine(const std::string& path) {
  return "REFUSED to run a command: " + path + " can be changed by users other than administrators";
}

std::string NotRunLine(const std::string& path, const std::string& command) {
  return "Not run, since " + path + " is gone: " + command;
}

class CommandJudgeTest : public ::testing::Test {
 protected:
  CommandJudgeTest() {
    files.drive_mask = 0x4 | 0x8 | 0x10;  // C:, D: and E:
    files.AddFolder("C:\\pkg");           // the current folder
    files.AddFile("C:\\pkg\\tools\\run.exe");
    files.AddFile("C:\\pkg\\open tools\\conf.ini");
    access.facts["c:\\pkg\\open tools"] = FakeAccessControl::OpenFacts(kRightAppendData);
    files.AddFolder("C:\\Windows\\Temp");
    access.facts["c:\\windows\\temp"] = FakeAccessControl::OpenFacts(kRightWriteData);
    // The top of D: lets users add folders, as the top of Windows' own drive does.
    access.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightAppendData);
    for (const char* name : {"stop.exe", "stop.bat", "x.dll", "x.ini", "shared.exe"}) {
      files.AddFile(std::string("D:\\App\\") + name);
    }
    access.facts["d:\\app\\shared.exe"] = FakeAccessControl::OpenFacts(kRightWriteData);
    files.AddFolder("D:\\App\\cache");
    for (const char* name : {"tool.exe", "x.dll", "x.ini", "stop.bat"}) {
      files.AddFile(std::string("D:\\Open\\") + name);
    }
    files.AddFile("D:\\Open\\kept\\y.exe");
    access.facts["d:\\open"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
    files.AddFolderLink("D:\\Link", "D:\\App");
    files.AddFile("D:\\R^D\\stop.bat");
    files.AddFile("D:\\A&B\\stop.bat");
    files.AddFile("D:\\100%\\stop.exe");
    files.AddFile("E:\\App\\stop.exe");
    access.volume_flags['E'] = 0;  // a drive without access control
    system.environment["appdir"] = "D:\\App";
    system.environment["opendir"] = "D:\\Open";
  }

  CommandJudgement Judge(const std::string& command) {
    return JudgeCommand(files, access, system, command);
  }

  FakeFileSystem files;
  FakeAccessControl access{files};
  FakeSystemInfo system;
};

TEST_F(CommandJudgeTest, EveryNamedPathIsJudged) {
  struct Case {
    const char* name;
    std::string command;
    Verdict verdict;
    std::string line;
  };
  const std::string kGoneBat = "cmd /d /c D:\\Open\\gone.bat";
  const Case cases[] = {
      // Protected paths, named in each way a command can name them.
      {"first item", "D:\\App\\stop.exe /quiet", Verdict::kRun, ""},
      {"script through the command interpreter", "cmd /d /c D:\\App\\stop.bat", Verdict::kRun, ""},
      {"a removal of the app's own folder", "cmd /d /c rd /s /q D:\\App\\cache", Verdict::kRun, ""},
      {"first item with forward slashes", "D:/App/stop.exe", Verdict::kRun, ""},
      {"environment string in the first item", "%AppDir%\\stop.exe", Verdict::kRun, ""},
      {"relative first item", "tools\\run.exe", Verdict::kRun, ""},
      {"missing below a protected folder", "D:\\App\\missing.exe", Verdict::kRun, ""},
      {"another path missing below an open folder",
       "msiexec /x {GUID} /qn /l*v C:\\Windows\\Temp\\app.log", Verdict::kRun, ""},
      {"a missing log beside a protected program", "D:\\App\\stop.exe /log=D:\\Open\\new.log",
       Verdict::kRun, ""},
      {"existing below a protected folder inside an open one", "D:\\Open\\kept\\y.exe",
       Verdict::kRefused, RefusedLine("D:\\Open\\kept\\y.exe")},
      {"no path", "taskkill /im demo.exe", Verdict::kRun, ""},
      {"no path through the interpreter", "cmd /c echo Closing Demo App", Verdict::kRun, ""},
      {"switches hold no relative path", "msiexec /x {GUID} /qn -a\\b", Verdict::kRun, ""},
      // Paths others may change.
      {"first item in an open folder", "D:\\Open\\tool.exe", Verdict::kRefused,
       RefusedLine("D:\\Open\\tool.exe")},
      {"open file", "D:\\App\\shared.exe", Verdict::kRefused, RefusedLine("D:\\App\\shared.exe")},
      {"x.dll,Entry", "rundll32 D:\\Open\\x.dll,Uninstall", Verdict::kRefused,
       RefusedLine("D:\\Open\\x.dll")},
      {"name=path", "D:\\App\\stop.exe /config=D:\\Open\\x.ini", Verdict::kRefused,
       RefusedLine("D:\\Open\\x.ini")},
      {"environment string", "%OpenDir%\\tool.exe", Verdict::kRefused,
       RefusedLine("D:\\Open\\tool.exe")},
      {"relative item", "D:\\App\\stop.exe \"open tools\\conf.ini\"", Verdict::kRefused,
       RefusedLine("C:\\pkg\\open tools\\conf.ini")},
      {"the second of two paths in an item", "D:\\App\\stop.exe D:\\App\\x.ini,D:\\Open\\x.ini",
       Verdict::kRefused, RefusedLine("D:\\Open\\x.ini")},
      {"device path", "\\\\?\\D:\\App\\stop.exe", Verdict::kRefused,
       RefusedLine("\\\\?\\D:\\App\\stop.exe")},
      {"device path in an item", "D:\\App\\stop.exe /pipe=\\\\.\\pipe\\x", Verdict::kRefused,
       RefusedLine("\\\\.\\pipe\\x")},
      {"a link on the way", "cmd /d /c D:\\Link\\stop.bat", Verdict::kRefused,
       RefusedLine("D:\\Link\\stop.bat")},
      {"a drive without access control", "E:\\App\\stop.exe", Verdict::kRefused,
       RefusedLine("E:\\App\\stop.exe")},
      // The started program missing below a folder that others may change.
      {"started script missing below an open folder", kGoneBat, Verdict::kNotRun,
       NotRunLine("D:\\Open\\gone.bat", kGoneBat)},
      {"started script right after /c", "cmd /d /cD:\\Open\\gone.bat", Verdict::kNotRun,
       NotRunLine("D:\\Open\\gone.bat", "cmd /d /cD:\\Open\\gone.bat")},
      {"first item missing with its folder", "D:\\DemoApp\\stop.exe /q", Verdict::kNotRun,
       NotRunLine("D:\\DemoApp\\stop.exe", "D:\\DemoApp\\stop.exe /q")},
      {"a refusal outweighs a missing program", "D:\\DemoApp\\stop.exe D:\\Open\\x.ini",
       Verdict::kRefused, RefusedLine("D:\\Open\\x.ini")},
      {"a parameter of the script missing", "cmd /d /c D:\\App\\stop.bat D:\\Open\\gone.txt",
       Verdict::kRun, ""},
      // What the command interpreter reads as syntax.
      {"caret in a path through the interpreter", "cmd /d /c D:\\R^D\\stop.bat", Verdict::kRefused,
       RefusedLine("D:\\R^D\\stop.bat")},
      {"ampersand in a batch file's path", "D:\\A&B\\stop.bat", Verdict::kRefused,
       RefusedLine("D:\\A&B\\stop.bat")},
      {"percent in a path through the interpreter", "cmd.exe /c D:\\100%\\stop.exe",
       Verdict::kRefused, RefusedLine("D:\\100%\\stop.exe")},
      {"percent left for the interpreter", "cmd /d /c echo 100%", Verdict::kRefused,
       RefusedLine("100%")},
      {"exclamation mark left for the interpreter", "cmd /d /c echo done!", Verdict::kRefused,
       RefusedLine("done!")},
      {"an undefined environment string in a script", "%NoSuch%\\stop.cmd", Verdict::kRefused,
       RefusedLine("%NoSuch%\\stop.cmd")},
      {"syntax without the interpreter", "D:\\App\\stop.exe D:\\R^D\\stop.bat 100%!", Verdict::kRun,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandJudgement judgement = Judge(c.command);
    EXPECT_EQ(judgement.verdict, c.verdict);
    EXPECT_EQ(judgement.line, c.line);
    if (c.verdict != Verdict::kRun) {
      EXPECT_TRUE(judgement.ways.empty());
    }
  }
  EXPECT_TRUE(files.held_folders.empty());
  EXPECT_TRUE(access.open_now.empty());
}

TEST_F(CommandJudgeTest, APathThatCannotBeJudgedIsRefused) {
  access.fail_read["D:\\App\\stop.exe"] = kErrorAccessDenied;
  EXPECT_EQ(Judge("D:\\App\\stop.exe").line, RefusedLine("D:\\App\\stop.exe"));
  access.fail_read.clear();
  access.fail_volume['D'] = kErrorNotReady;
  EXPECT_EQ(Judge("D:\\App\\stop.exe").line, RefusedLine("D:\\App\\stop.exe"));
}

// Records what is held when the process starts and when it is waited for.
class HoldRecordingProcesses : public FakeProcesses {
 public:
  explicit HoldRecordingProcesses(FakeFileSystem& files) : files_(files) {}
  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override {
    held_at_start = files_.held_folders.count(files_.HoldKey("D:\\App\\stop.bat"));
    bool started = FakeProcesses::ShellStart(request, process, error);
    if (*process) *process = std::make_unique<Handle>(std::move(*process), this);
    return started;
  }
  size_t held_at_start = 0;
  size_t held_at_wait = 99;

 private:
  class Handle : public ProcessHandle {
   public:
    Handle(std::unique_ptr<ProcessHandle> inner, HoldRecordingProcesses* owner)
        : inner_(std::move(inner)), owner_(owner) {}
    void Wait() override {
      owner_->held_at_wait = owner_->files_.held_folders.size();
      inner_->Wait();
    }
    bool ExitCode(uint32_t* code) override { return inner_->ExitCode(code); }

   private:
    std::unique_ptr<ProcessHandle> inner_;
    HoldRecordingProcesses* owner_;
  };
  FakeFileSystem& files_;
};

// What was judged is what starts: nobody can rename or swap it until the process has started;
// then it is let go, so that the command may remove its own files.
TEST_F(CommandJudgeTest, TheWaysAreHeldUntilTheProcessHasStarted) {
  const std::string command = "cmd /d /c D:\\App\\stop.bat";
  CommandJudgement judgement = Judge(command);
  ASSERT_EQ(judgement.verdict, Verdict::kRun);
  EXPECT_EQ(files.MoveTree("D:\\App", "D:\\Moved"), kErrorAccessDenied);
  HoldRecordingProcesses processes(files);
  FakeConsole console;
  RunCommand(console, processes, system, command, true, [&] { judgement.ways.clear(); });
  EXPECT_EQ(processes.held_at_start, 1u);
  EXPECT_EQ(processes.held_at_wait, 0u);
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_TRUE(processes.starts[0].waited);
}

}  // namespace
