#include "uninstall_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app_error.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "setup_lock.h"

namespace {

constexpr char kEntryKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick C:/tarnwick/demo.del";

using Lines = std::vector<std::string>;

constexpr char kLog[] = "C:\\tarnwick\\demo.del";
constexpr char kHost[] = "report.example.test";
constexpr char kStamp[] = "12/14/2025 5:07:09 PM - ";
constexpr char kScript[] = "@echo off\r\nrem the script\r\ndel %0";
// The fake's system folder, where the judge finds a program named without its folder.
constexpr char kSystemFolder[] = "C:\\WINDOWS\\system32\\";

// Calls a hook at each prompt, before its line is read: what another user could do meanwhile.
class PromptingConsole : public FakeConsole {
 public:
  std::string ReadLine(bool* at_end) override {
    if (at_prompt) at_prompt();
    return FakeConsole::ReadLine(at_end);
  }
  std::function<void()> at_prompt;
};

// Records how many files are held open at the moment the script is started.
class RecordingProcesses : public FakeProcesses {
 public:
  explicit RecordingProcesses(const int& held) : held_(held) {}
  void StartCommandLine(const std::string& command_line, int show) override {
    held_at_start.push_back(held_);
    FakeProcesses::StartCommandLine(command_line, show);
  }
  std::vector<int> held_at_start;

 private:
  const int& held_;
};

class UninstallRunTest : public ::testing::Test {
 protected:
  UninstallRunTest() {
    system.locale = UsEnglishLocale();
    system.resources["BATCH/1"] = kScript;
    system.messages[2] = "The system cannot find the file specified.\r\n";
    system.messages[5] = "Access is denied.\r\n";
    registry.SetValue("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName",
                      "Windows 10 Pro");
    versions.versions["C:\\tarnwick\\uninstall.exe"] = {1, 0, 0, 0};
    files.AddFolder("C:\\pkg");  // the current folder
    files.AddFile("C:\\tarnwick\\uninstall.exe");
    // The programs that the logs name without a folder, where the judge finds them.
    for (const char* name : {"cmd", "first", "second", "third", "cleanup", "ok", "post", "post1",
                             "post2", "after", "pre"}) {
      files.AddFile(std::string(kSystemFolder) + name + ".exe");
    }
    console.input = {"", ""};
    console.events = &events;
    processes.events = &events;
  }

  void WriteLog(const std::string& text, const std::string& path = kLog) {
    profile.files[path] = text;
    files.AddFile(path);
  }

  int Run(const std::vector<std::string>& arguments = {kLog}) {
    return RunUninstaller(platform, arguments, kHost);
  }

  // Runs and expects the run to end with an error; returns it.
  AppError RunRaising(const std::vector<std::string>& arguments = {kLog}) {
    try {
      Run(arguments);
    } catch (const AppError& error) {
      return error;
    }
    ADD_FAILURE() << "nothing raised";
    return AppError("", "", 0);
  }

  // The output split at CR LF; a prompt left at the end stays as the last piece.
  Lines Output() const {
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = console.output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(console.output.substr(start, end - start));
    }
    if (start < console.output.size()) lines.push_back(console.output.substr(start));
    return lines;
  }

  // The position of the first event that begins with the text, or -1.
  long EventAt(const std::string& begin) const {
    auto it = std::find_if(events.begin(), events.end(),
                           [&](const std::string& e) { return e.rfind(begin, 0) == 0; });
    return it == events.end() ? -1 : it - events.begin();
  }

  std::vector<std::string> events;
  FakeConsole console;
  FakeFileSystem files;
  FakeRegistry registry;
  RecordingProcesses processes{files.held_files};
  FakeSystemInfo system;
  FakeProfile profile;
  FakeVersionResources versions;
  FakeAccessControl access{files};
  UninstallPlatform platform{console, files,   registry, processes,
                             system,  profile, versions, access};
};

// A log that users other than administrators could have changed is never run: its commands and
// removals would run with the administrator's rights.
TEST_F(UninstallRunTest, ALogOthersCouldChangeIsNotRun) {
  const std::string refused =
      "The uninstall log C:\\tarnwick\\demo.del can be changed by users other than "
      "administrators, so it is not run";
  struct Case {
    const char* name;
    std::function<void(FakeAccessControl&)> prepare;
    std::string line;
  } cases[] = {
      {"the log open to others",
       [](FakeAccessControl& a) {
         a.facts["c:\\tarnwick\\demo.del"] = FakeAccessControl::OpenFacts(kRightWriteData);
       },
       refused},
      {"its folder open to others",
       [](FakeAccessControl& a) {
         a.facts["c:\\tarnwick"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       refused},
      {"its folder open to what it will hold",
       [](FakeAccessControl& a) {
         SecurityFacts facts = FakeAccessControl::ProtectedFacts();
         facts.dacl.push_back({kAceAllowed, kAceInheritOnly | kAceObjectInherit, kRightGenericWrite,
                               kSidAuthenticatedUsers});
         a.facts["c:\\tarnwick"] = facts;
       },
       refused},
      {"a drive without access control", [](FakeAccessControl& a) { a.volume_flags['C'] = 0x3; },
       refused},
      {"a log that cannot be judged",
       [](FakeAccessControl& a) { a.fail_read["c:\\tarnwick\\demo.del"] = kErrorAccessDenied; },
       "The uninstall log C:\\tarnwick\\demo.del cannot be checked, so it is not run: Access is "
       "denied"},
      {"a log that cannot be held",
       [](FakeAccessControl& a) {
         a.files().fail_hold["c:\\tarnwick\\demo.del"] = kErrorAccessDenied;
       },
       "The uninstall log C:\\tarnwick\\demo.del cannot be checked, so it is not run: Access is "
       "denied"},
      // Whoever opened it for writing while its access list let them keeps that right.
      {"another program has the log open for writing",
       [](FakeAccessControl& a) { a.writers["c:\\tarnwick\\demo.del"] = 1; }, refused},
      {"its folder cannot be opened",
       [](FakeAccessControl& a) { a.files().fail_hold["c:\\tarnwick"] = kErrorAccessDenied; },
       "The uninstall log C:\\tarnwick\\demo.del cannot be checked, so it is not run: Access is "
       "denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.input = {"", ""};
    FakeAccessControl access(files);
    files.fail_hold.clear();
    c.prepare(access);
    WriteLog(
        "[App]\r\nName=Demo\r\n[PreExecute]\r\n1=C:\\x\\pre.exe\r\n[Files]\r\n1=C:\\x\\a.txt\r\n");
    files.AddFile("C:\\x\\a.txt");
    processes.starts.clear();
    UninstallPlatform platform{console, files,   registry, processes,
                               system,  profile, versions, access};
    EXPECT_EQ(RunUninstaller(platform, {kLog}, kHost), 1);
    EXPECT_EQ(console.output, c.line + "\r\nPress enter to quit...");
    EXPECT_EQ(console.reads, 1);
    EXPECT_EQ(console.title, "");
    EXPECT_TRUE(processes.starts.empty());
    EXPECT_TRUE(files.Exists("C:\\x\\a.txt"));
    EXPECT_TRUE(files.Exists(kLog));
    EXPECT_TRUE(access.open_now.empty());
  }
}

// The log and its folder stay held from the start, so that neither can be swapped for another
// while the run reads the log entry by entry; the log's own hold ends just before its deletion.
TEST_F(UninstallRunTest, TheLogAndItsFolderAreHeldUntilTheLogIsDeleted) {
  WriteLog("[App]\r\nName=Demo\r\n[Files]\r\n1=C:\\x\\a.txt\r\n");
  files.AddFile("C:\\x\\a.txt");
  files.AddFile("C:\\tarnwick\\other.del");
  bool log_held_at_its_deletion = true;
  bool folder_held_at_the_log_deletion = false;
  files.before_call = [&](const std::string& call) {
    if (call == std::string("delete \\\\?\\") + kLog) {
      log_held_at_its_deletion = files.held_folders.count(files.HoldKey(kLog)) > 0;
      folder_held_at_the_log_deletion = files.held_folders.count(files.HoldKey("C:\\tarnwick")) > 0;
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(files.Exists(kLog));
  EXPECT_FALSE(log_held_at_its_deletion);
  EXPECT_TRUE(folder_held_at_the_log_deletion);
  const std::string literal_log = std::string("\\\\?\\") + kLog;
  auto log_opened = std::find(files.calls.begin(), files.calls.end(), "hold " + literal_log);
  auto log_closed = std::find(files.calls.begin(), files.calls.end(), "release " + literal_log);
  auto folder_closed =
      std::find(files.calls.begin(), files.calls.end(), "release \\\\?\\C:\\tarnwick");
  ASSERT_NE(log_opened, files.calls.end());
  EXPECT_NE(log_closed, files.calls.end());
  EXPECT_LT(log_closed, folder_closed) << "the folder is held to the end";
  EXPECT_TRUE(access.open_now.empty());
  // The deletion went through the held folder, by the name as it was resolved, and never by the
  // log's path.
  EXPECT_EQ(
      std::count(files.calls.begin(), files.calls.end(), std::string("delete \\\\?\\") + kLog), 1);
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), std::string("delete ") + kLog), 0);
}

// A log that is not there cannot be held: its folder is judged alone, and the run goes on to the
// failed deletion at its end.
TEST_F(UninstallRunTest, AMissingLogIsJudgedByItsFolderAlone) {
  files.AddFolder("C:\\tarnwick");
  access.facts["c:\\tarnwick"] = FakeAccessControl::OpenFacts();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Output()[0],
            "The uninstall log C:\\tarnwick\\demo.del can be changed by users "
            "other than administrators, so it is not run");
  access.facts.clear();
  console.output.clear();
  console.input = {"", ""};
  AppError error = RunRaising();
  EXPECT_EQ(error.class_name(), "EOSError");
  EXPECT_EQ(Output()[0], "Your about to uninstall tarnwick app!");
}

// A log that is missing at the check is never read: one made at the prompt, with commands and
// entries of someone else's choosing, runs nothing and removes nothing, not even itself or the
// app's entry.
TEST_F(UninstallRunTest, ALogMissingAtTheCheckIsNeverRead) {
  const std::string made =
      "[App]\r\nName=Planted\r\n[PreExecute]\r\n1=C:\\x\\pwn.exe\r\n[Files]\r\n1=C:\\x\\a.txt\r\n"
      "[PostExecute]\r\n1=C:\\x\\post.exe\r\n";
  for (bool folder_there : {false, true}) {
    SCOPED_TRACE(folder_there ? "its folder is there" : "its folder is missing too");
    PromptingConsole console;
    console.input = {"", ""};
    FakeFileSystem files;
    files.AddFolder("C:\\pkg");
    files.AddFile("C:\\x\\a.txt");
    if (folder_there) files.AddFolder("C:\\tarnwick");
    FakeProfile profile;
    FakeAccessControl access(files);
    FakeProcesses processes;
    FakeRegistry registry;
    registry.SetValue(kEntryKey, "DisplayName", "Demo");
    console.at_prompt = [&] {
      profile.files[kLog] = made;
      files.AddFile(kLog);
    };
    UninstallPlatform platform{console, files,   registry, processes,
                               system,  profile, versions, access};
    try {
      RunUninstaller(platform, {kLog}, kHost);
      ADD_FAILURE() << "nothing raised";
    } catch (const AppError& error) {
      EXPECT_EQ(error.class_name(), "EOSError");
      EXPECT_EQ(error.message(),
                "System Error.  Code: 2.\r\nThe system cannot find the file specified");
    }
    EXPECT_EQ(console.title, "tarnwick Uninstaller");
    EXPECT_EQ(profile.reads, 0);
    EXPECT_TRUE(processes.starts.empty());
    ASSERT_EQ(processes.desktop_opens.size(), 1u);
    EXPECT_NE(processes.desktop_opens[0].file.find("f=C%3A%5Ctarnwick%5Cdemo.del1.0.0.0"),
              std::string::npos);
    EXPECT_TRUE(files.Exists("C:\\x\\a.txt"));
    EXPECT_TRUE(files.Exists(kLog));
    for (const std::string& call : files.calls) EXPECT_NE(call.rfind("delete", 0), 0u) << call;
    EXPECT_TRUE(registry.Exists(kEntryKey));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

// A link anywhere on the way to the log's folder lets whoever made it choose the log, as an open
// folder would: the log is not run.
TEST_F(UninstallRunTest, ALinkOnTheWayToTheLogIsRefused) {
  files.AddFile("C:\\Admin\\logs\\demo.del");
  profile.files["C:\\Admin\\logs\\demo.del"] = "[PreExecute]\r\n1=C:\\x\\pre.exe\r\n";
  files.AddFolderLink("C:\\Logs", "C:\\Admin\\logs");
  files.AddFolderLink("C:\\Apps\\L", "C:\\Admin");
  for (const char* log : {"C:\\Logs\\demo.del", "C:\\Apps\\L\\logs\\demo.del"}) {
    SCOPED_TRACE(log);
    profile.files[log] = "[PreExecute]\r\n1=C:\\x\\pre.exe\r\n";
    profile.reads = 0;
    console.output.clear();
    console.input = {"", ""};
    EXPECT_EQ(Run({log}), 1);
    EXPECT_EQ(console.output, std::string("The uninstall log ") + log +
                                  " can be changed by users other than administrators, so it is "
                                  "not run\r\nPress enter to quit...");
    EXPECT_TRUE(processes.starts.empty());
    EXPECT_EQ(profile.reads, 0);
    EXPECT_TRUE(files.Exists("C:\\Admin\\logs\\demo.del"));
    EXPECT_TRUE(files.held_folders.empty());
    EXPECT_TRUE(access.open_now.empty());
  }
}

// The log is first opened with no writer allowed, judged through that handle, and only then held
// for the run shared for writing too; the way to its folder is held all along.
TEST_F(UninstallRunTest, TheLogIsJudgedWithoutWritersThenHeld) {
  WriteLog("[App]\r\nName=Demo\r\n");
  files.AddFile("C:\\tarnwick\\other.del");
  std::vector<std::string> held_at_prompt;
  PromptingConsole console;
  console.input = {""};
  console.at_prompt = [&] {
    held_at_prompt.assign(files.held_folders.begin(), files.held_folders.end());
  };
  UninstallPlatform platform{console, files,   registry, processes,
                             system,  profile, versions, access};
  // Judged before its hold for the run begins, while an open that reads it alone keeps writers
  // out.
  bool judged_before_held = false;
  files.before_hold = [&](const std::string& path) {
    if (path == std::string("\\\\?\\") + kLog) {
      judged_before_held =
          std::count(access.calls.begin(), access.calls.end(), std::string("judge ") + kLog) == 1;
    }
  };
  EXPECT_EQ(RunUninstaller(platform, {kLog}, kHost), 0);
  EXPECT_TRUE(judged_before_held);
  // At the prompt: the top folder of the way, the log's folder once (the way's last hold, which
  // is judged), the log once, and the current folder with its way.
  EXPECT_EQ(std::count(held_at_prompt.begin(), held_at_prompt.end(), files.HoldKey(kLog)), 1);
  EXPECT_EQ(std::count(held_at_prompt.begin(), held_at_prompt.end(), files.HoldKey("C:\\tarnwick")),
            1);
  EXPECT_EQ(std::count(held_at_prompt.begin(), held_at_prompt.end(), files.HoldKey("C:\\pkg")), 2);
  EXPECT_TRUE(files.held_folders.empty());
}

// However the log path is written, the entry that the installer made from the full path with
// long names is the one that goes with the log.
TEST_F(UninstallRunTest, TheEntryIsFoundFromTheLongFullPath) {
  for (const char* given : {"C:\\tarnwick\\.\\demo.del", "C:\\tarnwick\\\\demo.del",
                            "C:\\Apps\\..\\tarnwick\\demo.del"}) {
    SCOPED_TRACE(given);
    registry.SetValue(kEntryKey, "DisplayName", "Demo");
    files.AddFolder("C:\\Apps");
    WriteLog("[App]\r\nName=Demo\r\n", given);
    files.AddFile("C:\\tarnwick\\other.del");
    console.input = {""};
    EXPECT_EQ(Run({given}), 0);
    EXPECT_FALSE(files.Exists(kLog));
    EXPECT_FALSE(registry.Exists(kEntryKey));
  }
}

// Programs named without their folder ("ping" in the full-removal script, "cmd" in a log's
// command) are looked for in the current folder first: one that others can change runs nothing.
TEST_F(UninstallRunTest, NothingRunsFromACurrentFolderOthersCanChange) {
  const std::string line =
      "The current folder C:\\pkg can be changed by users other than administrators, so nothing is "
      "run from it";
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&, FakeAccessControl&)> prepare;
    std::string line;  // empty: the run goes on
  } cases[] = {
      {"a protected folder", [](FakeFileSystem&, FakeAccessControl&) {}, ""},
      {"Users may add subfolders only",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] =
             FakeAccessControl::OpenFacts(kRightAppendData | kRightsReadAndExecute);
       },
       ""},
      {"Everyone full control, as mode 0777",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts();
       },
       line},
      {"others may add files",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightWriteData);
       },
       line},
      {"others may write its attributes",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightWriteAttributes);
       },
       line},
      {"others may delete or rename its entries",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       line},
      {"others may change its permissions",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightWriteDac);
       },
       line},
      {"a drive without access control",
       [](FakeFileSystem& f, FakeAccessControl& a) {
         f.AddFolder("D:\\pkg");
         f.current_folder = "D:\\pkg";
         a.volume_flags['D'] = 0x3;
       },
       "The current folder D:\\pkg can be changed by users other than administrators, so nothing "
       "is run from it"},
      {"the folder is a link",
       [](FakeFileSystem& f, FakeAccessControl&) {
         f.AddFolder("C:\\Elsewhere");
         f.ReplaceWithLink("C:\\pkg", "C:\\Elsewhere");
       },
       line},
      {"a folder on the way is a link",
       [](FakeFileSystem& f, FakeAccessControl&) {
         f.AddFolder("C:\\Protected\\pkg");
         f.AddFolderLink("C:\\Up", "C:\\Protected");
         f.current_folder = "C:\\Up\\pkg";
       },
       "The current folder C:\\Up\\pkg can be changed by users other than administrators, so "
       "nothing is run from it"},
      {"the folder cannot be checked",
       [](FakeFileSystem&, FakeAccessControl& a) { a.fail_read["c:\\pkg"] = kErrorAccessDenied; },
       line},
      {"the current folder is unknown",
       [](FakeFileSystem& f, FakeAccessControl&) { f.current_folder = ""; },
       "The current folder  can be changed by users other than administrators, so nothing is run "
       "from it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.input = {"", ""};
    FakeFileSystem files;
    files.AddFolder("C:\\pkg");
    files.AddFile("C:\\x\\a.txt");
    files.AddFile(std::string(kSystemFolder) + "cmd.exe");
    FakeAccessControl access(files);
    FakeProcesses processes;
    c.prepare(files, access);
    profile.files[kLog] = "[PreExecute]\r\n1=cmd /c echo\r\n[Files]\r\n1=C:\\x\\a.txt\r\n";
    files.AddFile(kLog);
    files.AddFile("C:\\tarnwick\\other.del");
    UninstallPlatform platform{console, files,   registry, processes,
                               system,  profile, versions, access};
    EXPECT_EQ(RunUninstaller(platform, {kLog}, kHost), c.line.empty() ? 0 : 1);
    if (c.line.empty()) {
      EXPECT_EQ(processes.starts.size(), 1u);
      EXPECT_FALSE(files.Exists("C:\\x\\a.txt"));
      continue;
    }
    EXPECT_EQ(console.output, c.line + "\r\nPress enter to quit...");
    EXPECT_EQ(console.reads, 1);
    EXPECT_FALSE(console.title_set);
    EXPECT_TRUE(processes.starts.empty());
    EXPECT_TRUE(processes.desktop_opens.empty());
    EXPECT_TRUE(files.Exists("C:\\x\\a.txt"));
    EXPECT_TRUE(files.Exists(kLog));
    EXPECT_TRUE(files.held_folders.empty());
    EXPECT_TRUE(access.open_now.empty());
  }
}

TEST_F(UninstallRunTest, NoArgumentAsksForTheLogAndWaits) {
  for (bool input_ended : {false, true}) {
    SCOPED_TRACE(input_ended ? "input at its end" : "a line entered");
    console.output.clear();
    console.reads = 0;
    console.input = input_ended ? std::deque<std::string>{} : std::deque<std::string>{"x"};
    system.binary_type_queries.clear();
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(console.output,
              "Missing uninstall log filename, it ends in a .del\r\nPress enter to quit...");
    EXPECT_EQ(console.reads, 1);
    EXPECT_FALSE(console.title_set);
    EXPECT_EQ(profile.reads, 0);
    EXPECT_EQ(system.binary_type_queries.size(), 1u);  // the identity is gathered all the same
    EXPECT_TRUE(processes.desktop_opens.empty());
  }
}

TEST_F(UninstallRunTest, ArgumentThatIsNoFullPathEndsAtOnceWithOne) {
  const char* arguments[] = {
      "log.del",
      "\\\\server\\share\\a.del",
      "C:/a.del",
      "C:a.del",
      "\\tarnwick\\a.del",
      ":\\a.del",
      "CC:\\a.del",
      "",
      "C:",
  };
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    console.output.clear();
    system.binary_type_queries.clear();
    EXPECT_EQ(Run({argument, "C:\\tarnwick\\a.del"}), 1);
    EXPECT_EQ(console.output, "The uninstall log parameter must be a full path\r\n");
    EXPECT_EQ(console.reads, 0);
    EXPECT_FALSE(console.title_set);
    EXPECT_EQ(profile.reads, 0);
    EXPECT_EQ(system.binary_type_queries.size(), 1u);
  }
  EXPECT_TRUE(files.calls.empty());
  EXPECT_TRUE(processes.desktop_opens.empty());
}

TEST_F(UninstallRunTest, OnlyTheSecondAndThirdCharactersOfArgumentOneAreTested) {
  // Any first character passes, and later arguments are not looked at.
  const std::vector<std::string> accepted[] = {{"C:\\a.del"}, {"?:\\a.del"}, {"1:\\a.del", "x/y"}};
  for (const auto& arguments : accepted) {
    SCOPED_TRACE(arguments[0]);
    console.title_set = false;
    console.input = {"", ""};
    try {
      Run(arguments);  // the log is missing, so its deletion fails at the end
    } catch (const AppError&) {
    }
    EXPECT_TRUE(console.title_set);
  }
}

TEST_F(UninstallRunTest, ArgumentsAreJoinedWithOneBlankIntoTheLogPath) {
  const std::string path = "C:\\tarnwick\\My App.del";
  WriteLog("[App]\r\nName=My App\r\n[Files]\r\n1=C:\\my.txt\r\n", path);
  files.AddFile("C:\\my.txt");
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run({"C:\\tarnwick\\My", "App.del"}), 0);
  EXPECT_EQ(console.title, "My App Uninstaller");
  EXPECT_FALSE(files.Exists(path));
  EXPECT_FALSE(files.Exists("C:\\my.txt"));
  ASSERT_EQ(processes.desktop_opens.size(), 1u);
  EXPECT_NE(processes.desktop_opens[0].file.find("f=C%3A%5Ctarnwick%5CMy+App.del1.0.0.0"),
            std::string::npos)
      << processes.desktop_opens[0].file;
}

TEST_F(UninstallRunTest, ManyArgumentsEachGetOneBlankBefore) {
  const std::string path = "C:\\tarnwick\\a  b c.del";
  WriteLog("[App]\r\nName=Spaced\r\n", path);
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run({"C:\\tarnwick\\a", "", "b", "c.del"}), 0);
  EXPECT_EQ(console.title, "Spaced Uninstaller");
  EXPECT_FALSE(files.Exists(path));
}

TEST_F(UninstallRunTest, ConfirmationWithAndWithoutAppName) {
  struct Case {
    const char* name;
    std::string log;
    std::string title;
    std::string prompt;
  };
  const std::string long_name(2047, 'N');
  const Case cases[] = {
      {"named", "[App]\r\nName=Demo App\r\n", "Demo App Uninstaller",
       "Your about to uninstall Demo App!"},
      {"[App] without Name", "[App]\r\nProgram=C:\\x.exe\r\n", "tarnwick Uninstaller",
       "Your about to uninstall tarnwick app!"},
      {"no [App]", "[Files]\r\n", "tarnwick Uninstaller", "Your about to uninstall tarnwick app!"},
      {"a name of 2047 characters", "[App]\r\nName=" + long_name + "\r\n",
       long_name + " Uninstaller", "Your about to uninstall " + long_name + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.output.clear();
    console.input = {"any text at all"};  // then the end of input
    processes.desktop_opens.clear();
    WriteLog(c.log);
    files.AddFile("C:\\tarnwick\\other.del");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(console.title, c.title);
    Lines lines = Output();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.prompt);
    EXPECT_EQ(lines[1], "To do so press enter otherwise press Ctrl+C or just close this window");
    ASSERT_EQ(processes.desktop_opens.size(), 1u);
  }
}

TEST_F(UninstallRunTest, EveryPhasePrintsItsLinesInOrder) {
  WriteLog(
      "[PostExecute]\r\n1=cleanup.exe /done\r\n"  // sections in any order in the file
      "[Keys]\r\nSoftware\\Demo=hkcu\r\n"
      "[App]\r\nName=Demo\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n"
      "[PreExecute]\r\n1=\"C:\\Apps\\Demo\\stop service.exe\" /all\r\n2=second.exe\r\n"
      "[Folders]\r\n1=C:\\Apps\\Demo\r\n"
      "[Files]\r\n1=C:\\Users\\Public\\Desktop\\Demo.lnk\r\n"
      "[EmptyFolders]\r\nC:\\Apps\\Nothing=C:\\Apps\r\n");
  files.AddFile("C:\\Apps\\Demo\\demo.exe");
  files.AddFile("C:\\Users\\Public\\Desktop\\Demo.lnk");
  files.AddFile("C:\\tarnwick\\other.del");
  registry.AddKey("HKCU\\Software\\Demo");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.output, std::string("Your about to uninstall Demo!\r\n"
                                        "To do so press enter otherwise press Ctrl+C or just "
                                        "close this window\r\n"
                                        "Executing commsds...\r\n"
                                        "Deleting files...\r\n") +
                                kStamp +
                                "Deleted file: C:\\Apps\\Demo\\demo.exe\r\n"
                                "File: C:\\Users\\Public\\Desktop\\Demo.lnk deleted\r\n"
                                "Deleting registry keys...\r\n"
                                "HKEY_CURRENT_USER\\Software\\Demo...OK\r\n"
                                "Executing commands...\r\n");
  ASSERT_EQ(processes.starts.size(), 3u);
  EXPECT_EQ(processes.starts[0].request.file, "C:\\Apps\\Demo\\stop service.exe");
  EXPECT_EQ(*processes.starts[0].request.parameters, "/all");
  EXPECT_EQ(processes.starts[1].request.file, std::string(kSystemFolder) + "second.exe");
  EXPECT_EQ(processes.starts[2].request.file, std::string(kSystemFolder) + "cleanup.exe");
  // The judged program is started by its full path, with nothing left for the shell to expand.
  for (const auto& start : processes.starts) {
    EXPECT_EQ(start.request.mask, 0x8440u);
    EXPECT_TRUE(start.waited);
  }
  EXPECT_LT(EventAt("start second.exe"), EventAt("out Deleting files..."));
  EXPECT_TRUE(files.Exists("C:\\Apps\\Demo"));  // the folder itself stays
  EXPECT_TRUE(files.Exists("C:\\Apps"));
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\Demo"));
  EXPECT_FALSE(files.Exists(kLog));
  EXPECT_TRUE(files.Exists("C:\\tarnwick\\other.del"));
  EXPECT_EQ(console.reads, 1);
}

TEST_F(UninstallRunTest, FirstFailingFolderEndsTheFolderPhaseOnly) {
  WriteLog(
      "[Folders]\r\n1=C:\\A\r\n2=C:\\B\r\n3=C:\\C\r\n"
      "[Files]\r\n1=C:\\f.txt\r\n"
      "[EmptyFolders]\r\nC:\\NoSuch=C:\\Empty\r\n"
      "[Keys]\r\nSoftware\\Demo=hklm\r\n"
      "[PostExecute]\r\n1=post.exe\r\n");
  files.AddFile("C:\\A\\locked.dll");
  files.fail_delete["C:\\A\\locked.dll"] = kErrorSharingViolation;
  files.AddFile("C:\\B\\b.txt");
  files.AddFile("C:\\C\\c.txt");
  files.AddFile("C:\\f.txt");
  files.AddFolder("C:\\Empty");
  registry.AddKey("HKLM\\Software\\Demo");
  EXPECT_EQ(Run(), kRemovalFailed);
  EXPECT_EQ(Output(), (Lines{
                          "Your about to uninstall tarnwick app!",
                          "To do so press enter otherwise press Ctrl+C or just close this window",
                          "Executing commsds...",
                          "Deleting files...",
                          std::string(kStamp) + "FAILED to delete file: C:\\A\\locked.dll",
                          "File: C:\\f.txt deleted",
                          "Deleting registry keys...",
                          "HKEY_LOCAL_MACHINE\\Software\\Demo...OK",
                          "Executing commands...",
                          "Press enter to quit...",
                      }));
  EXPECT_TRUE(files.Exists("C:\\B\\b.txt"));
  EXPECT_TRUE(files.Exists("C:\\C\\c.txt"));
  for (const std::string& pattern : files.find_patterns) {
    EXPECT_EQ(pattern.find("C:\\B"), std::string::npos);
    EXPECT_EQ(pattern.find("C:\\C"), std::string::npos);
  }
  EXPECT_FALSE(files.Exists("C:\\f.txt"));
  EXPECT_FALSE(files.Exists("C:\\Empty"));
  EXPECT_FALSE(registry.Exists("HKLM\\Software\\Demo"));
  EXPECT_EQ(processes.desktop_opens.size(), 1u);
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].request.file, std::string(kSystemFolder) + "post.exe");
  EXPECT_TRUE(files.Exists(kLog));  // kept
  EXPECT_EQ(console.reads, 2);
  EXPECT_TRUE(processes.command_lines.empty());
}

TEST_F(UninstallRunTest, EmptyOrWholeDriveFolderEntryRemovesNothingAndKeepsTheLog) {
  for (const char* value : {"", "C:\\", "\\", "C:"}) {
    SCOPED_TRACE(testing::Message() << "[" << value << "]");
    files.AddFile("C:\\top.txt");
    files.AddFile("C:\\pkg\\here.txt");
    WriteLog(std::string("[Folders]\r\n1=") + value + "\r\n2=C:\\Later\r\n");
    files.AddFile("C:\\Later\\later.txt");
    console.output.clear();
    console.input = {"", ""};
    EXPECT_EQ(Run(), kRemovalFailed);
    Lines lines = Output();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4].rfind(std::string(kStamp) + "REFUSED", 0), 0u) << lines[4];
    EXPECT_EQ(lines.back(), "Press enter to quit...");
    EXPECT_TRUE(files.Exists("C:\\top.txt"));
    EXPECT_TRUE(files.Exists("C:\\pkg\\here.txt"));
    EXPECT_TRUE(files.Exists("C:\\Later\\later.txt"));
    EXPECT_TRUE(files.Exists(kLog));
  }
}

TEST_F(UninstallRunTest, FilesAreDeletedAsTheyAreAndReadOnlyOnesFail) {
  WriteLog(
      "[Files]\r\n"
      "1=C:\\a.txt\r\n"
      "2=\"C:\\Program Files\\Demo\\ro.txt\"\r\n"
      "3=C:\\b.txt\r\n"
      "4=\r\n");
  files.AddFile("C:\\a.txt");
  files.AddFile("C:\\Program Files\\Demo\\ro.txt", 1, kAttributeReadOnly);
  files.AddFile("C:\\b.txt");
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run(), kRemovalFailed);
  Lines lines = Output();
  EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
            (Lines{
                "File: C:\\a.txt deleted",
                "Couldn't delete C:\\Program Files\\Demo\\ro.txt",
                "File: C:\\b.txt deleted",
                "REFUSED a relative path: ",
                "Deleting registry keys...",
                "Executing commands...",
                "Press enter to quit...",
            }));
  EXPECT_TRUE(files.Exists("C:\\Program Files\\Demo\\ro.txt"));
  // Attributes are never changed for [Files] entries.
  for (const std::string& call : files.calls) EXPECT_NE(call.rfind("attrib", 0), 0u) << call;
  EXPECT_TRUE(files.Exists(kLog));
}

TEST_F(UninstallRunTest, FileEntryOutcomes) {
  // A file that is no longer there is done, unless its drive or share cannot be reached: then it
  // may still be there. A path that depends on the current folder is never touched.
  files.AddFile("C:\\pkg\\here.txt");  // the current folder
  files.AddFolder("D:\\Apps");
  files.AddFolder("\\\\server\\share\\Apps");
  files.fail_attributes["D:\\"] = 21;               // drive not ready
  files.fail_attributes["\\\\gone\\share\\"] = 53;  // network path not found
  files.fail_delete["D:\\Apps\\a.txt"] = kErrorPathNotFound;
  files.fail_delete["\\\\gone\\share\\a.txt"] = kErrorPathNotFound;
  // Links on the way to what the log names, at each depth, lead to files that must stay; a link
  // to a disk that is not there is no proof that its files are gone.
  files.AddFile("C:\\Victim\\a.txt");
  files.AddFile("C:\\Victim\\x\\a.txt");
  files.AddFolderLink("C:\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\mnt", "Q:\\Data");
  // A name that cannot be opened, though its folder lists it, as a link to a missing target can
  // be.
  files.AddFolder("C:\\Apps\\Odd");
  files.fail_hold["C:\\Apps\\Odd"] = kErrorFileNotFound;
  struct Case {
    const char* value;
    const char* line;
    bool success;
  };
  const Case cases[] = {
      {"C:\\missing.txt", "File: C:\\missing.txt already gone", true},
      {"C:\\NoFolder\\missing.txt", "File: C:\\NoFolder\\missing.txt already gone", true},
      {"\\\\server\\share\\Apps\\x.txt", "File: \\\\server\\share\\Apps\\x.txt already gone", true},
      {"Q:\\a.txt", "Couldn't delete Q:\\a.txt", false},  // no such drive
      {"D:\\Apps\\a.txt", "Couldn't delete D:\\Apps\\a.txt", false},
      {"\\\\gone\\share\\a.txt", "Couldn't delete \\\\gone\\share\\a.txt", false},
      {"C:\\L\\a.txt", "REFUSED a path through a linked folder: C:\\L\\a.txt", false},
      {"C:\\Apps\\L\\x\\a.txt", "REFUSED a path through a linked folder: C:\\Apps\\L\\x\\a.txt",
       false},
      {"C:\\Apps\\.\\L\\a.txt", "REFUSED a path through a linked folder: C:\\Apps\\.\\L\\a.txt",
       false},
      {"C:\\Apps\\mnt\\x.txt", "REFUSED a path through a linked folder: C:\\Apps\\mnt\\x.txt",
       false},
      {"C:\\Apps\\Odd\\x.txt", "Couldn't delete C:\\Apps\\Odd\\x.txt", false},
      // A link named as the file itself goes as the link or not at all; its target stays.
      {"C:\\L", "Couldn't delete C:\\L", false},
      {"here.txt", "REFUSED a relative path: here.txt", false},
      {"..\\pkg\\here.txt", "REFUSED a relative path: ..\\pkg\\here.txt", false},
      {"\\pkg\\here.txt", "REFUSED a relative path: \\pkg\\here.txt", false},
      {"C:here.txt", "REFUSED a relative path: C:here.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WriteLog(std::string("[Files]\r\n1=") + c.value + "\r\n");
    files.AddFile("C:\\tarnwick\\other.del");
    console.output.clear();
    console.input = {"", ""};
    EXPECT_EQ(Run(), c.success ? 0 : kRemovalFailed);
    Lines lines = Output();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], c.line);
    EXPECT_EQ(files.Exists(kLog), !c.success);
    EXPECT_TRUE(files.Exists("C:\\pkg\\here.txt"));
    EXPECT_TRUE(files.Exists("C:\\Victim\\a.txt"));
    EXPECT_TRUE(files.Exists("C:\\Victim\\x\\a.txt"));
    EXPECT_TRUE(files.held_folders.empty());
  }
}

TEST_F(UninstallRunTest, FoldersHeldForFilesAreLetGoBeforeEmptyFolders) {
  // The [Files] values share their held folders, which must all be let go by the time their
  // folders are removed.
  WriteLog(
      "[Files]\r\n1=C:\\App\\Sub\\a.txt\r\n2=C:\\App\\Sub\\b.txt\r\n"
      "[EmptyFolders]\r\nC:\\NoSuch1=C:\\App\\Sub\r\nC:\\NoSuch2=C:\\App\r\n");
  files.AddFile("C:\\App\\Sub\\a.txt");
  files.AddFile("C:\\App\\Sub\\b.txt");
  files.AddFile("C:\\tarnwick\\other.del");
  int held_at_removal = -1;
  files.before_call = [this, &held_at_removal](const std::string& call) {
    if (call == "rmdir \\\\?\\C:\\App\\Sub") {
      held_at_removal = static_cast<int>(files.held_folders.count(files.HoldKey("C:\\App")) +
                                         files.held_folders.count(files.HoldKey("C:\\App\\Sub")));
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(held_at_removal, 1);  // only the way to it: C:\App
  EXPECT_FALSE(files.Exists("C:\\App"));
  EXPECT_FALSE(files.Exists(kLog));
}

TEST_F(UninstallRunTest, EmptyFoldersSearchTheNameAndRemoveTheValue) {
  WriteLog(
      "[EmptyFolders]\r\n"
      // The name is an existing folder, even an empty one: nothing is removed.
      "C:\\Existing=C:\\Existing\r\n"
      "C:\\Existing2=C:\\Target1\r\n"
      // The name is no folder: the value's folder is removed when empty.
      "C:\\NoSuch1=C:\\Target2\r\n"
      "C:\\NoSuch2=C:\\Full\r\n"
      "C:\\NoSuch3=C:\\Missing\r\n"
      "C:\\NoSuch4=\r\n"  // an empty value removes nothing, the current folder included
      // Names or values that depend on the current folder are skipped.
      "Relative=C:\\Target3\r\n"
      "C:\\NoSuch5=Target4\r\n"
      // A link on the way to the value: the empty folder behind it stays, at any depth.
      "C:\\NoSuch6=C:\\L\\Empty\r\n"
      "C:\\NoSuch7=C:\\Apps\\L\\Empty\r\n");
  files.AddFolder("C:\\Victim\\Empty");
  files.AddFolderLink("C:\\L", "C:\\Victim");
  files.AddFolderLink("C:\\Apps\\L", "C:\\Victim");
  files.AddFolder("C:\\Existing");
  files.AddFolder("C:\\Existing2");
  files.AddFolder("C:\\Target1");
  files.AddFolder("C:\\Target2");
  files.AddFolder("C:\\Target3");
  files.AddFolder("C:\\pkg\\Target4");
  files.AddFile("C:\\Full\\f.txt");
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(files.Exists("C:\\Existing"));
  EXPECT_TRUE(files.Exists("C:\\Target1"));
  EXPECT_FALSE(files.Exists("C:\\Target2"));
  EXPECT_TRUE(files.Exists("C:\\Full\\f.txt"));
  EXPECT_TRUE(files.Exists("C:\\pkg"));
  EXPECT_TRUE(files.Exists("C:\\Target3"));
  EXPECT_TRUE(files.Exists("C:\\pkg\\Target4"));
  EXPECT_TRUE(files.Exists("C:\\Victim\\Empty"));
  // Nothing printed, nothing counted: the log is deleted.
  EXPECT_EQ(Output()[4], "Deleting registry keys...");
  EXPECT_FALSE(files.Exists(kLog));
  EXPECT_EQ(files.find_patterns[0], "\\\\?\\C:\\Existing\\*");
}

TEST_F(UninstallRunTest, KeysChooseTheirRootOrWarn) {
  WriteLog(
      "[Keys]\r\n"
      "Software\\A=hkcu\r\n"
      "Software\\B=HKLM\r\n"
      "Software\\C=HkCu\r\n"
      "Software\\D=hkcr\r\n"
      "Software\\E=\r\n"
      "Software\\F= hklm\r\n"
      "Software\\G=hklm2\r\n");
  for (const char* key : {"HKCU\\Software\\A", "HKLM\\Software\\B", "HKCU\\Software\\C",
                          "HKCU\\Software\\D", "HKLM\\Software\\D"}) {
    registry.AddKey(key);
  }
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run(), 0);
  Lines lines = Output();
  EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
            (Lines{
                "Deleting registry keys...",
                "HKEY_CURRENT_USER\\Software\\A...OK",
                "HKEY_LOCAL_MACHINE\\Software\\B...OK",
                "HKEY_CURRENT_USER\\Software\\C...OK",
                "WARNING! Registry key Name \"hkcr\" is invalid",
                "WARNING! Registry key Name \"\" is invalid",
                // The profile reader trims blanks around a value, so " hklm" is hklm.
                "HKEY_LOCAL_MACHINE\\Software\\F...NOT FOUND",
                "WARNING! Registry key Name \"hklm2\" is invalid",
                "Executing commands...",
            }));
  EXPECT_TRUE(registry.Exists("HKCU\\Software\\D"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\D"));
  EXPECT_FALSE(files.Exists(kLog));  // warnings do not fail the run
}

// A section names an entry once, so a log names one key under both roots with a second
// spelling, a trailing backslash, which this reader already takes for the same key: every
// uninstaller that may read such a log removes both.
TEST_F(UninstallRunTest, OneKeyUnderBothRootsIsNamedOnceWithATrailingBackslash) {
  WriteLog("[Keys]\r\nSoftware\\tarnwick\\Notes=hkcu\r\nSoftware\\tarnwick\\Notes\\=hklm\r\n");
  registry.SetValue("HKCU\\Software\\tarnwick\\Notes\\View", "WordWrap", "1");
  registry.SetValue("HKLM\\Software\\tarnwick\\Notes", "Path", "C:\\Notes");
  registry.AddKey("HKLM\\Software\\tarnwick\\Other");
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run(), 0);
  Lines lines = Output();
  EXPECT_EQ(
      Lines(lines.begin() + 4, lines.end()),
      (Lines{
          "Deleting registry keys...",
          "HKEY_CURRENT_USER\\Software\\tarnwick\\Notes...HKEY_CURRENT_USER\\Software\\tarnwick\\"
          "Notes\\View...OK",
          "OK",
          "HKEY_LOCAL_MACHINE\\Software\\tarnwick\\Notes\\...OK",
          "Executing commands...",
      }));
  EXPECT_FALSE(registry.Exists("HKCU\\Software\\tarnwick\\Notes"));
  EXPECT_FALSE(registry.Exists("HKLM\\Software\\tarnwick\\Notes"));
  EXPECT_TRUE(registry.Exists("HKLM\\Software\\tarnwick\\Other"));
  EXPECT_FALSE(files.Exists(kLog));
}

TEST_F(UninstallRunTest, FailedKeyKeepsTheLog) {
  WriteLog("[Keys]\r\nSoftware\\Demo=hklm\r\n");
  registry.AddKey("HKLM\\Software\\Demo");
  registry.deny_delete.insert("HKLM\\Software\\Demo");
  EXPECT_EQ(Run(), kRemovalFailed);
  EXPECT_EQ(Output().back(), "Press enter to quit...");
  EXPECT_TRUE(files.Exists(kLog));
}

TEST_F(UninstallRunTest, ReportOpensAfterTheHeadingAndBeforePostCommandsWhateverTheOutcome) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a removal failed" : "every removal succeeded");
    events.clear();
    processes.desktop_opens.clear();
    console.input = {"", ""};
    WriteLog(
        "[App]\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n"
        "[Files]\r\n1=C:\\maybe.txt\r\n"
        "[PostExecute]\r\n1=post1.exe\r\n2=post2.exe\r\n");
    if (!fail) files.AddFile("C:\\maybe.txt");
    files.AddFile("C:\\tarnwick\\other.del");
    EXPECT_EQ(Run(), 0);
    long heading = EventAt("out Executing commands...\r\n");
    long report = EventAt("open https://report.example.test/uninstall.php?f=C%3A%5CApps");
    long post = EventAt("start " + std::string(kSystemFolder) + "post1.exe");
    ASSERT_GE(heading, 0);
    ASSERT_GE(report, 0);
    ASSERT_GE(post, 0);
    EXPECT_LT(heading, report);
    EXPECT_LT(report, post);
    EXPECT_LT(post, EventAt("start " + std::string(kSystemFolder) + "post2.exe"));
    EXPECT_EQ(processes.desktop_opens.size(), 1u);
    EXPECT_EQ(processes.desktop_opens[0].file,
              "https://report.example.test/uninstall.php?f=C%3A%5CApps%5CDemo%5Cdemo.exe"
              "&u=Admin1@PC-01&o=Windows+10+Pro(64)");
  }
}

TEST_F(UninstallRunTest, AnotherLogLeftEndsAtOnceAfterThePostCommands) {
  WriteLog("[PostExecute]\r\n1=post.exe\r\n");
  files.AddFile("C:\\tarnwick\\Other App.DEL");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output().back(), "Executing commands...");
  EXPECT_FALSE(files.Exists(kLog));
  // The run's end lets go of the setup lock, and nothing else comes after the post-commands.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "start " + std::string(kSystemFolder) + "post.exe");
  EXPECT_EQ(events.back(), "lock let go");
  EXPECT_TRUE(processes.command_lines.empty());
  EXPECT_TRUE(processes.pauses.empty());
  EXPECT_EQ(console.reads, 1);
  EXPECT_FALSE(files.Exists("C:\\pkg\\fullremoval.bat"));
}

TEST_F(UninstallRunTest, LastLogStartsTheFullRemoval) {
  struct Case {
    const char* name;
    std::string log;
    std::string command;
  };
  const Case cases[] = {
      {"log in the install root", "C:\\tarnwick\\demo.del",
       "\"C:\\WINDOWS\\system32\\cmd.exe\" /d /v:off /c .\\fullremoval.bat C"},
      {"small drive letter", "d:\\tarnwick\\a.del",
       "\"C:\\WINDOWS\\system32\\cmd.exe\" /d /v:off /c .\\fullremoval.bat d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    console.output.clear();
    console.input = {""};
    console.reads = 0;
    processes.command_lines.clear();
    processes.command_lines_inherit_lock.clear();
    processes.held_at_start.clear();
    files.AddFile("C:\\pkg\\fullremoval.bat", 0, 0, "old leftover");
    files.AddFolder("D:\\tarnwick");
    WriteLog("[PostExecute]\r\n1=post.exe\r\n", c.log);
    EXPECT_EQ(Run({c.log}), 0);
    EXPECT_EQ(Output().back(), "Success waiting 5 seconds before disappearing...");
    EXPECT_FALSE(files.Exists(c.log));
    EXPECT_EQ(files.Content("C:\\pkg\\fullremoval.bat"), kScript);
    // Searched through the held install root, never by a path.
    for (const std::string& pattern : files.find_patterns) {
      EXPECT_EQ(pattern.find(".del"), std::string::npos) << pattern;
    }
    // Message, script written, pause, then the start; not waited for and nothing after it.
    long message = EventAt("out Success waiting");
    long pause = EventAt("pause 5000");
    long start = EventAt("run ");
    EXPECT_LT(EventAt("start post.exe"), message);
    EXPECT_LT(message, pause);
    EXPECT_EQ(pause + 1, start);
    // The run ends there, and its own hold of the setup lock with it; the script, which
    // inherited the lock, holds it until it ends.
    EXPECT_EQ(start + 2, static_cast<long>(events.size()));
    EXPECT_EQ(events.back(), "lock let go");
    EXPECT_EQ(processes.command_lines_inherit_lock, std::vector<bool>{true});
    ASSERT_EQ(processes.command_lines.size(), 1u);
    EXPECT_EQ(processes.command_lines[0].first, c.command);
    EXPECT_EQ(processes.command_lines[0].second, 1);
    // The script is held against replacement until it has been started.
    EXPECT_EQ(processes.held_at_start, std::vector<int>{1});
    EXPECT_EQ(files.held_files, 0);
    EXPECT_EQ(console.reads, 1);
  }
}

// The full removal removes the drive's install root by name: only a log that its held way shows
// in that very folder leads to it. Anywhere else, that folder may be one that anyone made.
TEST_F(UninstallRunTest, OnlyALogInTheInstallRootLeadsToTheFullRemoval) {
  struct Case {
    const char* name;
    std::string log;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"log outside the install root", "D:\\other\\a.del", [] {}},
      {"log at the top of the drive", "D:\\a.del", [] {}},
      {"log below the install root", "D:\\tarnwick\\sub\\a.del", [] {}},
      {"log in a folder of a longer name", "D:\\tarnwick2\\a.del", [] {}},
      {"another log in the root", "D:\\tarnwick\\a.del",
       [this] { files.AddFile("D:\\tarnwick\\other.DEL"); }},
      {"a folder named as a log in the root", "D:\\tarnwick\\a.del",
       [this] { files.AddFolder("D:\\tarnwick\\kept.del"); }},
      {"a root that cannot be listed", "D:\\tarnwick\\a.del",
       [this] { files.fail_list["D:\\tarnwick"] = kErrorAccessDenied; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.AddFile("D:\\tarnwick\\uninstall.exe");
    console.output.clear();
    console.input = {""};
    processes.command_lines.clear();
    c.prepare();
    WriteLog("[App]\r\nName=Demo\r\n", c.log);
    EXPECT_EQ(Run({c.log}), 0);
    EXPECT_EQ(Output().back(), "Executing commands...");
    EXPECT_FALSE(files.Exists(c.log));
    EXPECT_TRUE(processes.command_lines.empty());
    EXPECT_TRUE(files.Exists("D:\\tarnwick\\uninstall.exe"));
    EXPECT_FALSE(files.Exists("C:\\pkg\\fullremoval.bat"));
    // Each case alone: what it added goes again.
    files.fail_list.clear();
    files.DeleteFileByPath("D:\\tarnwick\\other.DEL");
    files.RemoveFolderByPath("D:\\tarnwick\\kept.del");
  }
}

TEST_F(UninstallRunTest, ScriptThatCannotBeWrittenEndsTheRunWithTheLogGone) {
  WriteLog("[App]\r\nName=Demo\r\n");
  files.fail_write["C:\\pkg\\fullremoval.bat"] = kErrorAccessDenied;
  AppError error = RunRaising();
  EXPECT_EQ(error.message(), "Cannot create file fullremoval.bat");
  EXPECT_FALSE(files.Exists(kLog));
  EXPECT_TRUE(processes.command_lines.empty());
  EXPECT_TRUE(processes.pauses.empty());
  EXPECT_EQ(Output().back(), "Success waiting 5 seconds before disappearing...");
}

TEST_F(UninstallRunTest, LogThatCannotBeDeletedRaisesAnOsError) {
  WriteLog("[App]\r\nName=Demo\r\n");
  files.fail_delete[kLog] = kErrorAccessDenied;
  files.find_patterns.clear();
  AppError error = RunRaising();
  EXPECT_EQ(error.class_name(), "EOSError");
  EXPECT_EQ(error.message(), "System Error.  Code: 5.\r\nAccess is denied");
  EXPECT_TRUE(files.Exists(kLog));
  EXPECT_TRUE(files.find_patterns.empty());  // no other logs are searched for
  EXPECT_TRUE(processes.command_lines.empty());
  EXPECT_EQ(Output().back(), "Executing commands...");
  EXPECT_EQ(console.reads, 1);
}

TEST_F(UninstallRunTest, LogPathThatNamesNoFileRunsOnDefaultsAndFailsAtTheEnd) {
  AppError error = RunRaising({"C:\\tarnwick\\nothing.del"});
  EXPECT_EQ(console.title, "tarnwick Uninstaller");
  EXPECT_EQ(Output(), (Lines{
                          "Your about to uninstall tarnwick app!",
                          "To do so press enter otherwise press Ctrl+C or just close this window",
                          "Executing commsds...",
                          "Deleting files...",
                          "Deleting registry keys...",
                          "Executing commands...",
                      }));
  ASSERT_EQ(processes.desktop_opens.size(), 1u);
  EXPECT_EQ(processes.desktop_opens[0].file,
            "https://report.example.test/uninstall.php?f=C%3A%5Ctarnwick%5Cnothing.del1.0.0.0"
            "&u=Admin1@PC-01&o=Windows+10+Pro(64)");
  EXPECT_EQ(error.class_name(), "EOSError");
  EXPECT_EQ(error.message(),
            "System Error.  Code: 2.\r\nThe system cannot find the file specified");
}

TEST_F(UninstallRunTest, EmptyPreCommandRaisesAndStopsTheRun) {
  for (const char* value : {"", "   ", "\"\"", "\" \""}) {
    SCOPED_TRACE(testing::Message() << "[" << value << "]");
    console.output.clear();
    console.input = {""};
    processes.starts.clear();
    processes.desktop_opens.clear();
    WriteLog(std::string("[PreExecute]\r\n1=first.exe\r\n2=") + value +
             "\r\n3=third.exe\r\n[Folders]\r\n1=C:\\App\r\n[Files]\r\n1=C:\\f.txt\r\n");
    files.AddFile("C:\\App\\a.txt");
    files.AddFile("C:\\f.txt");
    AppError error = RunRaising();
    EXPECT_EQ(error.message(), "List index out of bounds (0)");
    EXPECT_EQ(Output().back(), "Executing commsds...");
    ASSERT_EQ(processes.starts.size(), 1u);
    EXPECT_EQ(processes.starts[0].request.file, std::string(kSystemFolder) + "first.exe");
    EXPECT_TRUE(processes.desktop_opens.empty());
    EXPECT_TRUE(files.Exists("C:\\App\\a.txt"));
    EXPECT_TRUE(files.Exists("C:\\f.txt"));
    EXPECT_TRUE(files.Exists(kLog));
  }
}

TEST_F(UninstallRunTest, EmptyPostCommandRaisesAfterTheReport) {
  WriteLog("[PostExecute]\r\n1= \r\n2=after.exe\r\n");
  AppError error = RunRaising();
  EXPECT_EQ(error.message(), "List index out of bounds (0)");
  EXPECT_EQ(processes.desktop_opens.size(), 1u);
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_TRUE(files.Exists(kLog));
}

TEST_F(UninstallRunTest, CommandThatCannotStartIsReportedAndTheRunGoesOn) {
  WriteLog("[PreExecute]\r\n1=C:\\Program Files\\Demo\\stop.exe\r\n2=ok.exe\r\n");
  processes.start_errors["C:\\Program"] = 2;
  files.AddFile("C:\\tarnwick\\other.del");
  EXPECT_EQ(Run(), 0);
  Lines lines = Output();
  EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5),
            (Lines{"Executing commsds...", "The system cannot find the file specified",
                   "Deleting files..."}));
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].request.file, std::string(kSystemFolder) + "ok.exe");
  EXPECT_FALSE(files.Exists(kLog));  // a command that fails is no failed removal
}

// A command that names what others could change is refused and the log stays, so that an
// administrator sees it; the run goes on with its other steps. A command whose program went with
// the app is no failure: a rerun completes.
TEST_F(UninstallRunTest, CommandsAreJudgedBeforeTheyRun) {
  const std::string stop = "cmd /d /c D:\\DemoApp\\stop.bat";
  const std::string refused =
      "REFUSED to run a command: D:\\DemoApp\\stop.bat can be changed by users other than "
      "administrators";
  const std::string not_run = "Not run, since D:\\DemoApp\\stop.bat is gone: " + stop;
  struct Case {
    const char* name;
    bool folder_made_again;
    std::string pre, folders, post;
    Lines lines;  // after the confirmation
    int code;
  } cases[] = {
      {"the app's folder made again by a user",
       true,
       stop,
       "1=D:\\DemoApp",
       "post.exe",
       {"Executing commsds...", refused, "Deleting files...",
        std::string(kStamp) + "Deleted file: D:\\DemoApp\\stop.bat", "Deleting registry keys...",
        "Executing commands...", "Press enter to quit..."},
       kRemovalFailed},
      {"the app's folder gone",
       false,
       stop,
       "1=D:\\DemoApp",
       "post.exe",
       {"Executing commsds...", not_run, "Deleting files...",
        std::string(kStamp) + "Already gone: D:\\DemoApp", "Deleting registry keys...",
        "Executing commands..."},
       0},
      {"a post-command naming a file in an open folder",
       true,
       "pre.exe",
       "",
       stop,
       {"Executing commsds...", "Deleting files...", "Deleting registry keys...",
        "Executing commands...", refused, "Press enter to quit..."},
       kRemovalFailed},
  };
  files.drive_mask = 0x4 | 0x8;
  files.AddFile("C:\\tarnwick\\other.del");
  // The top of the drive lets users add folders, as the top of Windows' own drive does.
  access.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightAppendData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.output.clear();
    console.input = {"", ""};
    processes.starts.clear();
    if (c.folder_made_again) {
      files.AddFile("D:\\DemoApp\\stop.bat");
      access.facts["d:\\demoapp"] = FakeAccessControl::OpenFacts();
    }
    WriteLog("[PreExecute]\r\n1=" + c.pre + "\r\n[Folders]\r\n" + c.folders +
             "\r\n[PostExecute]\r\n1=" + c.post + "\r\n");
    EXPECT_EQ(Run(), c.code);
    Lines lines = Output();
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), c.lines);
    ASSERT_EQ(processes.starts.size(), 1u);  // the other command still runs
    EXPECT_NE(processes.starts[0].request.file, std::string(kSystemFolder) + "cmd.exe");
    EXPECT_EQ(files.Exists(kLog), c.code != 0);
    EXPECT_TRUE(files.held_folders.empty());
    files.DeleteFileByPath("D:\\DemoApp\\stop.bat");
    files.RemoveFolderByPath("D:\\DemoApp");
  }
}

const std::string kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kEntry = kUninstallKey + "\\tarnwick C:/tarnwick/demo.del";
const std::string kOtherEntry = kUninstallKey + "\\tarnwick C:/tarnwick/other.del";

// The app's entry in the system's list goes with its log, and only with it.
TEST_F(UninstallRunTest, EntryGoesWithTheLog) {
  struct Case {
    const char* name;
    std::string log;
    bool entry_present, entry_refuses, entry_stays;
    int code;
  } cases[] = {
      {"every removal succeeded", "[Files]\r\n1=C:\\a.txt\r\n", true, false, false, 0},
      {"no entry to remove", "[Files]\r\n1=C:\\a.txt\r\n", false, false, false, 0},
      // The app is gone either way; the run prints nothing about its entry.
      {"entry refuses deletion", "[Files]\r\n1=C:\\a.txt\r\n", true, true, true, 0},
      {"a removal failed: the app is still there", "[Files]\r\n1=C:\\ro.txt\r\n", true, false, true,
       kRemovalFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry = FakeRegistry();
    registry.SetValue("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName",
                      "Windows 10 Pro");
    registry.SetValue(kOtherEntry, "DisplayName", "Other");
    if (c.entry_present) registry.SetValue(kEntry, "DisplayName", "Demo");
    if (c.entry_refuses) registry.deny_delete.insert(kEntry);
    WriteLog(c.log);
    files.AddFile("C:\\a.txt");
    files.AddFile("C:\\ro.txt", 1, kAttributeReadOnly);
    files.AddFile("C:\\tarnwick\\other.del");
    console.output.clear();
    console.input = {"", ""};
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(registry.Exists(kEntry), c.entry_stays && c.entry_present);
    EXPECT_TRUE(registry.Exists(kOtherEntry));
    EXPECT_TRUE(registry.Exists(kUninstallKey));
    EXPECT_EQ(Output().back(), c.code == 0 ? "Executing commands..." : "Press enter to quit...");
  }
}

TEST_F(UninstallRunTest, EntryStaysWhenTheLogCannotBeDeleted) {
  WriteLog("[App]\r\nName=Demo\r\n");
  registry.SetValue(kEntry, "DisplayName", "Demo");
  files.fail_delete[kLog] = kErrorAccessDenied;
  RunRaising();
  EXPECT_TRUE(registry.Exists(kEntry));
}

TEST_F(UninstallRunTest, ExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string log;
    int code;
  } cases[] = {
      {"no argument", {}, "", 0},
      {"not a full path", {"demo.del"}, "", 1},
      {"a removal failed and the log was kept",
       {kLog},
       "[Files]\r\n1=C:\\ro.txt\r\n",
       kRemovalFailed},
      {"removed, another app's log is left", {kLog}, "[Files]\r\n1=C:\\a.txt\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog(c.log);
    files.AddFile("C:\\a.txt");
    files.AddFile("C:\\ro.txt", 1, kAttributeReadOnly);
    files.AddFile("C:\\tarnwick\\other.del");
    console.input = {"", ""};
    EXPECT_EQ(Run(c.arguments), c.code);
  }
  // The last log of the root: the full removal starts, and the run still ends with 0.
  files.DeleteFileByPath("C:\\tarnwick\\other.del");
  WriteLog("[Files]\r\n1=C:\\a.txt\r\n");
  files.AddFile("C:\\a.txt");
  console.input = {""};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(processes.command_lines.size(), 1u);
}

}  // namespace

namespace {

// One setup run at a time: the lock comes before the log is held and before anything changes,
// stays through the confirmation, and goes before a prompt that ends the run.
TEST_F(UninstallRunTest, TheSetupLockIsHeldFromBeforeTheLogUntilTheLastPrompt) {
  WriteLog("[App]\r\nName=Demo\r\n[Files]\r\n1=C:\\Apps\\kept.txt\r\n");
  files.AddFile("C:\\Apps\\kept.txt", 0, kAttributeReadOnly);  // fails: the log stays
  EXPECT_EQ(Run(), kRemovalFailed);
  const long taken = EventAt("lock taken");
  ASSERT_GE(taken, 0);
  EXPECT_LT(taken, EventAt("out Your about to uninstall Demo!"));
  EXPECT_LT(EventAt("out Couldn't delete"), EventAt("lock let go"));
  EXPECT_EQ(EventAt("lock let go") + 1, EventAt("out Press enter to quit..."));
  EXPECT_EQ(console.output.find("Waiting"), std::string::npos);
}

TEST_F(UninstallRunTest, AHeldSetupLockIsWaitedForThenGivenUpOn) {
  const std::string waiting = "Waiting for another setup program to end...";
  struct Case {
    const char* name;
    uint64_t other_run_until;  // on the clock of this run's pauses
    uint32_t busy_error;
    int code;
    Lines first_lines;
  } cases[] = {
      {"another run ends within the limit",
       3000,
       kErrorSharingViolation,
       0,
       {waiting, "Your about to uninstall Demo!"}},
      {"one that lets go a moment ago",
       250,
       kErrorDeletePending,
       0,
       {waiting, "Your about to uninstall Demo!"}},
      {"one that runs past ten minutes",
       700000,
       kErrorSharingViolation,
       kAnotherSetupRunning,
       {waiting, "Another setup program is still running; nothing was changed",
        "Press enter to quit..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.output.clear();
    console.input = {"", ""};
    processes.clock = 0;
    processes.pauses.clear();
    processes.starts.clear();
    processes.other_run_until = c.other_run_until;
    processes.busy_error = c.busy_error;
    WriteLog(
        "[App]\r\nName=Demo\r\n[PreExecute]\r\n1=C:\\Apps\\stop.exe\r\n"
        "[Files]\r\n1=C:\\Apps\\demo.txt\r\n");
    files.AddFile("C:\\Apps\\stop.exe");
    files.AddFile("C:\\Apps\\demo.txt");
    EXPECT_EQ(Run(), c.code);
    Lines lines = Output();
    lines.resize(std::min(lines.size(), c.first_lines.size()));
    EXPECT_EQ(lines, c.first_lines);
    if (c.code == kAnotherSetupRunning) {
      // Ten minutes of asking again, and nothing changed, started or held meanwhile.
      EXPECT_GE(processes.clock, kSetupLockLimit);
      EXPECT_LT(processes.clock, kSetupLockLimit + 1000);
      EXPECT_TRUE(processes.starts.empty());
      EXPECT_TRUE(files.Exists(kLog));
      EXPECT_TRUE(files.Exists("C:\\Apps\\demo.txt"));
      EXPECT_EQ(files.held_files, 0);
    } else {
      EXPECT_FALSE(files.Exists("C:\\Apps\\demo.txt"));
    }
  }
}

// Two runs of one log no longer interleave: the second waits, and then finds the app removed by
// the first. Nothing more is done; a run that did not wait keeps its handling of a missing log.
TEST_F(UninstallRunTest, ARunThatWaitedAndFindsItsLogGoneEndsQuietly) {
  WriteLog("[App]\r\nName=Demo\r\n[PostExecute]\r\n1=C:\\Apps\\post.exe\r\n");
  processes.other_run_until = 2000;
  processes.on_pause = [this] {
    if (processes.clock == 1000) files.DeleteFileByPath(kLog);  // the run before this one ends
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), (Lines{"Waiting for another setup program to end...",
                             "C:\\tarnwick\\demo.del is gone: Demo was removed by the run before "
                             "this one"}));
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_TRUE(processes.desktop_opens.empty());
  EXPECT_EQ(console.reads, 0);
  EXPECT_FALSE(processes.lock_held);
}

}  // namespace
