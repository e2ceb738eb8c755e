#include "install_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"

namespace {

constexpr char kKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kDesktop[] = "C:\\Users\\Public\\Desktop";
constexpr char kPrograms[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
constexpr char kProgramsShort[] = "C:\\PROGRA~3\\MICROS~1\\Windows\\STARTM~1\\Programs";

// The shell start runs a stand-in for the setup script.
class ScriptedProcesses : public FakeProcesses {
 public:
  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override {
    bool started = FakeProcesses::ShellStart(request, process, error);
    if (started && script) script(request);
    return started;
  }
  std::function<void(const ShellStartRequest&)> script;
};

// Records what is open at each read of a line, and stops a run that keeps asking.
class WatchedConsole : public FakeConsole {
 public:
  explicit WatchedConsole(FakeRegistry& registry) : registry_(registry) {}
  std::string ReadLine(bool* at_end) override {
    if (reads >= 20) throw std::runtime_error("the run keeps reading");
    open_keys_at_reads.push_back(registry_.open_keys);
    return FakeConsole::ReadLine(at_end);
  }
  std::vector<int> open_keys_at_reads;

 private:
  FakeRegistry& registry_;
};

// A package folder C:\pkg of 2,048 + 3,000 counted bytes, on a machine with drives C: and D:.
struct Machine {
  Machine() {
    registry.SetValue(kKey, "Common Desktop", kDesktop);
    registry.SetValue(kKey, "Common Programs", kPrograms);
    files.AddFolder(kDesktop);
    files.AddFolder(kPrograms);
    files.short_paths[kPrograms] = kProgramsShort;
    files.AddFile("C:\\pkg\\Install.exe", 90000);
    files.AddFile("C:\\pkg\\setup.bat", 700);
    files.AddFile("C:\\pkg\\uninstall.exe", 3000, 0, "package uninstaller");
    files.AddFile("C:\\pkg\\app.exe", 2048);
    files.drive_mask = 0xC;
    files.free_bytes['C'] = 10240;
    files.free_bytes['D'] = 1 << 20;
    system.module_path = "C:\\pkg\\install.exe";
    system.messages[2] = "The system cannot find the file specified.\r\n";
    versions.versions["C:\\pkg\\uninstall.exe"] = {1, 0, 0, 0};
    processes.script = [this](const ShellStartRequest&) { files.AddFolder("D:\\tarnwick"); };
  }

  int Run(std::vector<std::string> input, std::vector<std::string> arguments = {"Acme Notes"}) {
    console.input.assign(input.begin(), input.end());
    return RunInstaller(platform, arguments);
  }

  FakeRegistry registry;
  WatchedConsole console{registry};
  FakeFileSystem files;
  ScriptedProcesses processes;
  FakeSystemInfo system;
  FakeVersionResources versions;
  InstallPlatform platform{console, files, registry, processes, system, versions};
};

std::string Menu(const char* c_free_kb) {
  return std::string(
             "Choose a drive to install the app to or press enter to install to the one running "
             "Windows\r\n"
             "Need about 4 KB for this app\r\n"
             "List of drives on this computer:\r\n"
             "Drive C: ") +
         c_free_kb +
         " KB Free(Default drive)\r\n"
         "Drive D: 1024 KB Free\r\n"
         "Enter drive letter[C]: ";
}

TEST(InstallRunTest, WholeRunToALowerCaseDrive) {
  Machine m;
  EXPECT_EQ(m.Run({"d", ""}), 0);
  EXPECT_EQ(m.console.output,
            Menu("10") + "Updating installer...OK\r\n" + "Press enter to quit...");
  EXPECT_EQ(m.console.title, "Acme Notes Installer");
  ASSERT_EQ(m.processes.starts.size(), 1u);
  const ShellStartRequest& start = m.processes.starts[0].request;
  EXPECT_EQ(start.mask, 0x8440u);
  EXPECT_EQ(start.file, "setup.bat");
  EXPECT_EQ(start.parameters, std::string("6 d: C:\\Users\\Public\\Desktop ") + kProgramsShort);
  EXPECT_EQ(start.show, 1);
  EXPECT_TRUE(m.processes.starts[0].waited);
  EXPECT_EQ(m.system.binary_type_queries, std::vector<std::string>{"C:\\WINDOWS\\explorer.exe"});
  // The uninstaller went to the install root that the script made.
  EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
  EXPECT_TRUE(m.console.input.empty());
  EXPECT_EQ(m.registry.open_keys, 0);
}

TEST(InstallRunTest, ArgumentLineAndTitleVariants) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<uint32_t> binary_type;
    const char* title;
    std::string parameters;
  };
  const std::string folders = std::string(" C:\\Users\\Public\\Desktop ") + kProgramsShort;
  const Case cases[] = {
      {"no argument", {}, 6, " Installer", "6 C:" + folders},
      {"more arguments than the name", {"Acme", "extra"}, 0, "Acme Installer", "0 C:" + folders},
      {"binary type unknown", {"Acme"}, std::nullopt, "Acme Installer", "0 C:" + folders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.files.free_bytes['C'] = 1 << 20;
    m.system.binary_type = c.binary_type;
    m.Run({"", ""}, c.arguments);
    EXPECT_EQ(m.console.title, c.title);
    ASSERT_EQ(m.processes.starts.size(), 1u);
    EXPECT_EQ(m.processes.starts[0].request.parameters, c.parameters);
  }
}

TEST(InstallRunTest, FailedShellFolderLookupEndsBeforeTheDriveList) {
  Machine m;
  m.files.short_paths.clear();
  m.registry = FakeRegistry();
  m.registry.SetValue(kKey, "Common Desktop", kDesktop);
  EXPECT_EQ(m.Run({"d", ""}), 0);
  EXPECT_EQ(m.console.output, "EShellFolders: Bad StartMenu Path 123\r\nPress enter to quit...");
  EXPECT_FALSE(m.console.title_set);
  EXPECT_TRUE(m.processes.starts.empty());
  // The key stays open until the final line has been read, and is closed after it.
  EXPECT_EQ(m.console.open_keys_at_reads, std::vector<int>{1});
  EXPECT_EQ(m.registry.open_keys, 0);
}

TEST(InstallRunTest, SetupScriptThatCannotStart) {
  struct Case {
    uint32_t code;
    std::string report;
  };
  const Case cases[] = {
      {2, "EOSError: System Error.  Code: 2.\r\nThe system cannot find the file specified\r\n"},
      // A start that fails without a code is reported, never taken for a started script.
      {0, "EOSError: A call to an OS function failed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m;
    m.processes.start_errors["setup.bat"] = c.code;
    EXPECT_EQ(m.Run({"d", ""}), 0);
    EXPECT_EQ(m.console.output, Menu("10") + c.report + "Press enter to quit...");
    EXPECT_FALSE(m.files.Exists("D:\\tarnwick\\uninstall.exe"));
    EXPECT_TRUE(m.files.calls.empty());  // no update was tried
  }
}

TEST(InstallRunTest, UpdateFollowsTheScript) {
  Machine m;
  m.processes.script = [](const ShellStartRequest&) {};  // makes no install root
  m.system.messages[3] = "The system cannot find the path specified.\r\n";
  EXPECT_EQ(m.Run({"d", ""}), 0);
  EXPECT_EQ(m.console.output, Menu("10") +
                                  "Updating installer...The system cannot find the path "
                                  "specified\r\n"
                                  "Press enter to quit...");
}

TEST(InstallRunTest, EndedInputWithTooSmallWindowsDriveEndsTheRun) {
  Machine m;
  m.files.free_bytes['C'] = 4096;
  EXPECT_EQ(m.Run({}), 0);
  EXPECT_EQ(m.console.output,
            Menu("4") +
                "That drive needs 0 KB more of free space\r\n"
                "EInputEnded: Input ended before a drive with enough free space was chosen\r\n"
                "Press enter to quit...");
  EXPECT_TRUE(m.processes.starts.empty());
  EXPECT_EQ(m.console.reads, 2);
}

}  // namespace
