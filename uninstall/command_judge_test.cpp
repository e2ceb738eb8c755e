/*
 * Checks that a command line is either turned into a full program path with parameter text or
 * answered with one line telling why it does not run. The fixture fills fake drives with protected
 * and open paths, and a large table sends one command per case through Judge and compares the
 * whole judgement. A second test makes the access checks themselves fail. The last one hands a
 * judgement to RunProgram with a recorder in place of the processes, to see that the judged paths
 * stay held up to the start and are released before the wait.
 */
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

// The path must be the one the judge reports, not the one typed: D:/Open/x.dll in a command is
// expected as D:\Open\x.dll, and open tools\conf.ini as C:\pkg\open tools\conf.ini.
std::string RefusedLine(const std::string& path) {
  return "REFUSED to run a command: " + path + " can be changed by users other than administrators";
}

// The command is repeated exactly as it was given, switches included, while the path is only the
// name that was not found.
std::string NotRunLine(const std::string& path, const std::string& command) {
  return "Not run, since " + path + " is gone: " + command;
}

// Paths given no entry in access.facts, such as D:\App, pass as protected, so a refusal for a path
// can be traced to the one thing the constructor opened, linked or changed on the way to it.
class CommandJudgeTest : public ::testing::Test {
 protected:
  CommandJudgeTest() {
    files.drive_mask = 0x4 | 0x8 | 0x10;  // C:, D: and E:
    files.AddFolder("C:\\pkg");           // the current folder
    files.AddFile("C:\\pkg\\tools\\run.exe");
    files.AddFile("C:\\pkg\\open tools\\conf.ini");
    // The folder is open and conf.ini inside has no entry of its own, so refusing the file shows
    // that its folder is judged too.
    access.facts["c:\\pkg\\open tools"] = FakeAccessControl::OpenFacts(kRightAppendData);
    files.AddFolder("C:\\Windows\\Temp");
    access.facts["c:\\windows\\temp"] = FakeAccessControl::OpenFacts(kRightWriteData);
    // The top of D: lets users add folders, as the top of Windows' own drive does.
    access.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightAppendData);
    // stop.exe and stop.bat both exist, so the case that names D:\App\stop without an extension
    // also checks which one is tried first.
    for (const char* name : {"stop.exe", "stop.bat", "x.dll", "x.ini", "shared.exe"}) {
      files.AddFile(std::string("D:\\App\\") + name);
    }
    access.facts["d:\\app\\shared.exe"] = FakeAccessControl::OpenFacts(kRightWriteData);
    files.AddFolder("D:\\App\\cache");
    for (const char* name : {"tool.exe", "x.dll", "x.ini", "stop.bat"}) {
      files.AddFile(std::string("D:\\Open\\") + name);
    }
    files.AddFile("D:\\Open\\kept\\y.exe");
    // The right to delete children is enough to swap what lies in D:\Open, including the folder
    // kept, so y.exe two levels down must be refused as well.
    access.facts["d:\\open"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
    // The link leads to the protected D:\App, so the refusal of D:\Link\stop.bat can only come
    // from the link itself.
    files.AddFolderLink("D:\\Link", "D:\\App");
    files.AddFile("D:\\R^D\\stop.bat");
    files.AddFile("D:\\A&B\\stop.bat");
    files.AddFile("D:\\100%\\stop.exe");
    files.AddFile("E:\\App\\stop.exe");
    // The folder name holds a comma and a blank, so the refusal must show the whole quoted name
    // and not a piece cut at either.
    files.AddFile("D:\\App\\Tools, Extra\\x.dll");
    access.facts["d:\\app\\tools, extra"] = FakeAccessControl::OpenFacts(kRightAppendData);
    files.AddFile("D:\\Open\\x y\\stop.bat");
    files.AddFile("C:\\pkg\\pkgtool.exe");
    files.AddFile("C:\\WINDOWS\\system32\\pkgtool.exe");
    files.AddFile("C:\\WINDOWS\\winonly.exe");
    for (const char* name : {"cmd.exe", "taskkill.exe", "rundll32.exe", "regsvr32.exe",
                             "msiexec.exe", "shell32.dll"}) {
      files.AddFile(std::string("C:\\WINDOWS\\system32\\") + name);
    }
    // No entry opens E:\App, so the volume flags alone decide that E:\App\stop.exe is refused.
    access.volume_flags['E'] = 0;  // a drive without access control
    system.environment["appdir"] = "D:\\App";
    system.environment["opendir"] = "D:\\Open";
  }

  // The judgement returned owns the holds on the judged paths; they show in files.held_folders
  // until its ways are cleared or it goes out of scope.
  CommandJudgement Judge(const std::string& command) {
    return JudgeCommand(files, access, system, command);
  }

  FakeFileSystem files;
  // Built from files, so it has to stay declared after it: members are constructed in the order of
  // declaration.
  FakeAccessControl access{files};
  FakeSystemInfo system;
};

// Each case compares all four results. Cases that do not run leave file and parameters out of
// their initializer or give them as empty, so the test also demands that a refused command leaves
// nothing to start.
TEST_F(CommandJudgeTest, EveryNamedPathIsJudged) {
  struct Case {
    const char* name;
    std::string command;
    Verdict verdict;
    std::string line;        // with kRefused and kNotRun
    std::string file;        // with kRun: what starts
    std::string parameters;  // with kRun
  };
  const std::string kCmd = R"(C:\WINDOWS\system32\cmd.exe)";
  // Used both as the command and inside the expected line. D:\Open is open to others, yet a
  // program that is gone gives kNotRun, whereas a missing parameter there, such as
  // /log=D:\Open\new.log, gives kRefused, since others could create that file.
  const std::string kGoneBat = R"(cmd /d /c D:\Open\gone.bat)";
  // For cmd the expected text is rebuilt rather than passed on. With /s cmd removes just the first
  // and the last quote after /c, so "call "D:\App\stop.bat" /q" becomes call "D:\App\stop.bat" /q
  // and the path keeps its own quotes. /d skips the AutoRun commands of the registry, and /v:off
  // leaves an exclamation mark as ordinary text. start gets an empty title when none was given,
  // because it would take the first quoted item, here the program, as the title.
  const Case cases[] = {
      // The forms a command may take, each started by the full path that was judged.
      {"program by its full path", R"(D:\App\stop.exe /quiet)", Verdict::kRun, "",
       R"(D:\App\stop.exe)", "/quiet"},
      {"forward slashes in the first item", "D:/App/stop.exe", Verdict::kRun, "",
       R"(D:\App\stop.exe)", ""},
      {"environment string in the first item", R"(%AppDir%\stop.exe)", Verdict::kRun, "",
       R"(D:\App\stop.exe)", ""},
      {"relative first item", R"(tools\run.exe)", Verdict::kRun, "", R"(C:\pkg\tools\run.exe)", ""},
      {"a path without extension gets the first that exists", R"(D:\App\stop)", Verdict::kRun, "",
       R"(D:\App\stop.exe)", ""},
      {"system tool by bare name", "taskkill /im demo.exe", Verdict::kRun, "",
       R"(C:\WINDOWS\system32\taskkill.exe)", "/im demo.exe"},
      {"bare name found in the current folder first", "pkgtool /x", Verdict::kRun, "",
       R"(C:\pkg\pkgtool.exe)", "/x"},
      {"bare name found in the Windows folder", "winonly", Verdict::kRun, "",
       R"(C:\WINDOWS\winonly.exe)", ""},
      {"script through cmd", R"(cmd /d /c "D:\App\stop.bat")", Verdict::kRun, "", kCmd,
       R"(/d /v:off /s /c ""D:\App\stop.bat"")"},
      {"a script is called through cmd", R"(D:\App\stop.bat /q)", Verdict::kRun, "", kCmd,
       R"(/d /v:off /s /c "call "D:\App\stop.bat" /q")"},
      {"an ampersand in a quoted script path", R"(D:\A&B\stop.bat)", Verdict::kRun, "", kCmd,
       R"(/d /v:off /s /c "call "D:\A&B\stop.bat"")"},
      {"several steps, with redirections",
       R"(cmd /d /c taskkill /im demo.exe >nul 2>&1 & stop.bat)", Verdict::kRefused,
       "REFUSED to run a command: stop.bat is not in the system folders; name it by its full path",
       "", ""},
      {"several steps, each named by its full path",
       R"(cmd /d /c taskkill /im demo.exe >nul 2>&1 & D:\App\stop.bat)", Verdict::kRun, "", kCmd,
       R"(/d /v:off /s /c ""C:\WINDOWS\system32\taskkill.exe" /im demo.exe >nul 2>&1 & "D:\App\stop.bat"")"},
      {"start with a title and /wait", R"(cmd /d /c start "" /wait "D:\App\stop.exe")",
       Verdict::kRun, "", kCmd, R"(/d /v:off /s /c "start "" /wait "D:\App\stop.exe"")"},
      {"start without a title gets one", R"(cmd /d /c start /wait D:\App\stop.exe)", Verdict::kRun,
       "", kCmd, R"(/d /v:off /s /c "start /wait "" "D:\App\stop.exe"")"},
      {"rundll32 with a quoted library", R"(rundll32 "D:\App\x.dll",Entry)", Verdict::kRun, "",
       R"(C:\WINDOWS\system32\rundll32.exe)", R"(D:\App\x.dll ,Entry)"},
      {"rundll32 with a system library by bare name", "rundll32 shell32,Control_RunDLL",
       Verdict::kRun, "", R"(C:\WINDOWS\system32\rundll32.exe)",
       R"(C:\WINDOWS\system32\shell32.dll ,Control_RunDLL)"},
      {"regsvr32", R"(regsvr32 /s /u "D:\App\x.dll")", Verdict::kRun, "",
       R"(C:\WINDOWS\system32\regsvr32.exe)", R"(/s /u D:\App\x.dll)"},
      {"a removal of the app's own folder", R"(cmd /d /c rd /s /q D:\App\cache)", Verdict::kRun, "",
       kCmd, R"(/d /v:off /s /c "rd /s /q D:\App\cache")"},
      {"echo takes no names", "cmd /c echo Closing (Demo) App", Verdict::kRun, "", kCmd,
       R"(/d /v:off /s /c "echo Closing (Demo) App")"},
      {"missing below a protected folder", R"(D:\App\stop.exe /log=D:\App\new.log)", Verdict::kRun,
       "", R"(D:\App\stop.exe)", R"(/log=D:\App\new.log)"},
      {"switches hold no names", R"(msiexec /x {GUID} /qn -a\b)", Verdict::kRun, "",
       R"(C:\WINDOWS\system32\msiexec.exe)", R"(/x {GUID} /qn -a\b)"},
      {"syntax without cmd", R"(D:\App\stop.exe D:\R^D\stop.bat 100%!)", Verdict::kRun, "",
       R"(D:\App\stop.exe)", R"(D:\R^D\stop.bat 100%!)"},
      // Names others may change, in each way a command can name them.
      {"first item in an open folder", R"(D:\Open\tool.exe)", Verdict::kRefused,
       RefusedLine(R"(D:\Open\tool.exe)")},
      {"existing below a protected folder inside an open one", R"(D:\Open\kept\y.exe)",
       Verdict::kRefused, RefusedLine(R"(D:\Open\kept\y.exe)")},
      {"open file", R"(D:\App\shared.exe)", Verdict::kRefused, RefusedLine(R"(D:\App\shared.exe)")},
      {"name=path", R"(D:\App\stop.exe /config=D:\Open\x.ini)", Verdict::kRefused,
       RefusedLine(R"(D:\Open\x.ini)")},
      {"environment string", R"(%OpenDir%\tool.exe)", Verdict::kRefused,
       RefusedLine(R"(D:\Open\tool.exe)")},
      {"relative item", R"(D:\App\stop.exe "open tools\conf.ini")", Verdict::kRefused,
       RefusedLine(R"(C:\pkg\open tools\conf.ini)")},
      {"a quoted item with a comma is one name", R"(regsvr32 /s /u "D:\App\Tools, Extra\x.dll")",
       Verdict::kRefused, RefusedLine(R"(D:\App\Tools, Extra\x.dll)")},
      {"device path", R"(\\?\D:\App\stop.exe)", Verdict::kRefused,
       RefusedLine(R"(\\?\D:\App\stop.exe)")},
      {"device path in an item", R"(D:\App\stop.exe /pipe=\\.\pipe\x)", Verdict::kRefused,
       RefusedLine(R"(\\.\pipe\x)")},
      {"a link on the way", R"(cmd /d /c D:\Link\stop.bat)", Verdict::kRefused,
       RefusedLine(R"(D:\Link\stop.bat)")},
      {"a drive without access control", R"(E:\App\stop.exe)", Verdict::kRefused,
       RefusedLine(R"(E:\App\stop.exe)")},
      // cmd's syntax after a name.
      {"a block", R"(cmd /d /c (taskkill /im demo.exe & D:\Open\stop.bat))", Verdict::kRefused,
       RefusedLine(R"(D:\Open\stop.bat)")},
      {"call ending in a delimiter", R"(cmd /d /c call D:\Open\stop.bat;)", Verdict::kRefused,
       RefusedLine(R"(D:\Open\stop.bat)")},
      // Forward slashes and drive-relative names.
      {"rundll32 with forward slashes", "rundll32 D:/Open/x.dll,Entry", Verdict::kRefused,
       RefusedLine(R"(D:\Open\x.dll)")},
      {"regsvr32 with forward slashes", "regsvr32 /s D:/Open/x.dll", Verdict::kRefused,
       RefusedLine(R"(D:\Open\x.dll)")},
      {"a quoted call with forward slashes", R"(cmd /d /c call "D:/Open/x y/stop.bat")",
       Verdict::kRefused, RefusedLine(R"(D:\Open\x y\stop.bat)")},
      {"a second step with forward slashes", "cmd /d /c echo x & D:/Open/stop.bat",
       Verdict::kRefused, RefusedLine(R"(D:\Open\stop.bat)")},
      {"start with forward slashes", "cmd /d /c start /wait D:/Open/stop.bat", Verdict::kRefused,
       RefusedLine(R"(D:\Open\stop.bat)")},
      {"a drive-relative name", R"(rundll32 D:Open\x.dll,Entry)", Verdict::kRefused,
       R"(REFUSED to run a command: D:Open\x.dll is relative to a drive's current folder; name it by its full path)"},
      // Missing names.
      {"a parameter missing below an open folder", R"(D:\App\stop.exe /log=D:\Open\new.log)",
       Verdict::kRefused, RefusedLine(R"(D:\Open\new.log)")},
      {"a redirection missing below an open folder", R"(cmd /d /c echo x >C:\Windows\Temp\a.log)",
       Verdict::kRefused, RefusedLine(R"(C:\Windows\Temp\a.log)")},
      {"started script missing below an open folder", kGoneBat, Verdict::kNotRun,
       NotRunLine(R"(D:\Open\gone.bat)", kGoneBat)},
      {"started script right after /c", R"(cmd /d /cD:\Open\gone.bat)", Verdict::kNotRun,
       NotRunLine(R"(D:\Open\gone.bat)", R"(cmd /d /cD:\Open\gone.bat)")},
      {"first item missing with its folder", R"(D:\DemoApp\stop.exe /q)", Verdict::kNotRun,
       NotRunLine(R"(D:\DemoApp\stop.exe)", R"(D:\DemoApp\stop.exe /q)")},
      {"a loaded library missing with its folder", R"(rundll32 D:\DemoApp\x.dll,Entry)",
       Verdict::kNotRun, NotRunLine(R"(D:\DemoApp\x.dll)", R"(rundll32 D:\DemoApp\x.dll,Entry)")},
      {"a refusal outweighs a missing program", R"(D:\DemoApp\stop.exe D:\Open\x.ini)",
       Verdict::kRefused, RefusedLine(R"(D:\Open\x.ini)")},
      // Bare names.
      {"a bare name in no system folder", "cmd /d /c stopper", Verdict::kRefused,
       "REFUSED to run a command: stopper is not in the system folders; name it by its full path"},
      {"a bare script in no system folder", "stopper.bat", Verdict::kRefused,
       "REFUSED to run a command: stopper.bat is not in the system folders; name it by its full "
       "path"},
      // What cmd would read in a way not judged.
      {"percent", "cmd /d /c echo 100%", Verdict::kRefused,
       "REFUSED to run a command: cmd's % is not judged"},
      {"caret in a path", R"(cmd /d /c D:\R^D\stop.bat)", Verdict::kRefused,
       "REFUSED to run a command: cmd's ^ is not judged"},
      {"an undefined environment string in a script", R"(%NoSuch%\stop.cmd)", Verdict::kRefused,
       "REFUSED to run a command: cmd's % is not judged"},
      {"an internal command not judged", R"(cmd /d /c if exist D:\App\x.ini del D:\App\x.ini)",
       Verdict::kRefused, "REFUSED to run a command: cmd's if is not judged"},
      {"a switch of cmd not judged", R"(cmd /v:on /c D:\App\stop.bat)", Verdict::kRefused,
       "REFUSED to run a command: cmd's /v:on is not judged"},
      {"a switch of start not judged", R"(cmd /c start /d D:\App stop.exe)", Verdict::kRefused,
       "REFUSED to run a command: cmd's start /d is not judged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandJudgement judgement = Judge(c.command);
    EXPECT_EQ(judgement.verdict, c.verdict);
    EXPECT_EQ(judgement.line, c.line);
    EXPECT_EQ(judgement.file, c.file);
    EXPECT_EQ(judgement.parameters, c.parameters);
    // A command that will not start must not keep its files and folders locked.
    if (c.verdict != Verdict::kRun) {
      EXPECT_TRUE(judgement.ways.empty());
    }
  }
  // Every judgement of the loop is destroyed by now, so an entry left here would be a hold or an
  // open object that outlived its owner.
  EXPECT_TRUE(files.held_folders.empty());
  EXPECT_TRUE(access.open_now.empty());
}

// Not being able to read the protection counts the same as being open to others, and gives the
// same line.
TEST_F(CommandJudgeTest, APathThatCannotBeJudgedIsRefused) {
  access.fail_read["D:\\App\\stop.exe"] = kErrorAccessDenied;
  EXPECT_EQ(Judge("D:\\App\\stop.exe").line, RefusedLine("D:\\App\\stop.exe"));
  // Without this the first failure would still be in force and would hide what the volume failure
  // does.
  access.fail_read.clear();
  access.fail_volume['D'] = kErrorNotReady;
  EXPECT_EQ(Judge("D:\\App\\stop.exe").line, RefusedLine("D:\\App\\stop.exe"));
}

// Records what is held when the process starts and when it is waited for.
class HoldRecordingProcesses : public FakeProcesses {
 public:
  explicit HoldRecordingProcesses(FakeFileSystem& files) : files_(files) {}
  // Looks at the holds before passing the start on, so the count belongs to the moment of the
  // start, and then wraps the process so that the wait can be observed too.
  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override {
    held_at_start = files_.held_folders.count(files_.HoldKey("D:\\App\\stop.bat"));
    bool started = FakeProcesses::ShellStart(request, process, error);
    // Wrapped only when a process was given: Wait goes straight through inner_, and the caller
    // tests the pointer to learn whether there is anything to wait for.
    if (*process) *process = std::make_unique<Handle>(std::move(*process), this);
    return started;
  }
  size_t held_at_start = 0;
  // A value the test does not accept, so that it fails if Wait is never reached; 0 would pass
  // unnoticed.
  size_t held_at_wait = 99;

 private:
  class Handle : public ProcessHandle {
   public:
    Handle(std::unique_ptr<ProcessHandle> inner, HoldRecordingProcesses* owner)
        : inner_(std::move(inner)), owner_(owner) {}
    void Wait() override {
      // Counts everything still held, not just the script, and does so before the inner wait
      // begins.
      owner_->held_at_wait = owner_->files_.held_folders.size();
      inner_->Wait();
    }
    bool ExitCode(uint32_t* code) override { return inner_->ExitCode(code); }

   private:
    std::unique_ptr<ProcessHandle> inner_;
    // Not owned: the recorder has to outlive the handle, which Start destroys when it returns.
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
  // The move fails because the judgement holds D:\App as part of the way to stop.bat.
  EXPECT_EQ(files.MoveTree("D:\\App", "D:\\Moved"), kErrorAccessDenied);
  HoldRecordingProcesses processes(files);
  FakeConsole console;
  // The callback runs between the return of ShellStart and Wait, so clearing the ways there must
  // give 1 at the start and 0 at the wait.
  RunProgram(console, processes, system, judgement.file, judgement.parameters,
             [&] { judgement.ways.clear(); });
  EXPECT_EQ(processes.held_at_start, 1u);
  EXPECT_EQ(processes.held_at_wait, 0u);
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_TRUE(processes.starts[0].waited);
}

}  // namespace
