/*
 * Drives RunInstaller from its arguments to its exit code on a machine made of fakes, and compares
 * console text, exit code, started processes, files and registry with what a real run should
 * leave. A Machine builds the fakes and hands them to the installer by reference, so a test first
 * alters the fakes, then calls Run with the typed lines and the arguments, then inspects the same
 * fakes. The setup script is not executed: a callback in ScriptedProcesses plays its part, and
 * whatever a script would leave behind has to be put into the fakes by that callback. Many tests
 * are tables of cases, with a fresh Machine for each case so that nothing leaks from one to the
 * next.
 */
#include "install_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "setup_lock.h"

namespace {

// Machine stores the two shared shell folders under this key, and single tests overwrite or drop a
// value here to steer the folder lookup.
constexpr char kKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kDesktop[] = "C:\\Users\\Public\\Desktop";
constexpr char kPrograms[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
// The 8.3 form of kPrograms. The long form holds a blank in "Start Menu" and this one holds none,
// which is why the expected argument lines carry it without quotes.
constexpr char kProgramsShort[] = "C:\\PROGRA~3\\MICROS~1\\Windows\\STARTM~1\\Programs";

// The shell start runs a stand-in for the setup script.
class ScriptedProcesses : public FakeProcesses {
 public:
  // The base class decides first whether the start succeeds and records it; the callback then runs
  // inside the call itself. Its effects on the fakes are therefore complete before the installer
  // gets its process handle and starts to wait.
  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override {
    bool started = FakeProcesses::ShellStart(request, process, error);
    // A refused start must leave no trace of a script, so the callback is skipped then. An empty
    // callback is allowed too, and stands for a script that changes nothing.
    if (started && script) script(request);
    return started;
  }
  // Replacing this drops the default that Machine sets, which makes the install root; callbacks
  // that still want the folder add it themselves.
  std::function<void(const ShellStartRequest&)> script;
};

// Records what is open at each read of a line, and stops a run that keeps asking.
class WatchedConsole : public FakeConsole {
 public:
  // Keeps a reference, so the registry has to outlive the console; Machine sees to that by
  // declaring the registry first.
  explicit WatchedConsole(FakeRegistry& registry) : registry_(registry) {}
  std::string ReadLine(bool* at_end) override {
    // An attended run whose drive prompt did not notice the end of input would ask for ever. The
    // limit turns such a hang into an exception; the runs tested here need far fewer than 20
    // reads.
    if (reads >= 20) throw std::runtime_error("the run keeps reading");
    // Taken before the base class reads, so the number tells what is open while the prompt waits
    // for its line.
    open_keys_at_reads.push_back(registry_.open_keys);
    return FakeConsole::ReadLine(at_end);
  }
  // One entry for each read, in order. A run with a single prompt and one open key gives {1}.
  std::vector<int> open_keys_at_reads;

 private:
  FakeRegistry& registry_;
};

// A package folder C:\pkg of 2,048 + 3,000 counted bytes, on a machine with drives C: and D:.
struct Machine {
  // Sets up a machine on which an install to D: succeeds without further changes, so that a test
  // states just what differs. Both shell folders exist in the registry and on disk, the package is
  // complete, and both drives have room for it.
  Machine() {
    registry.SetValue(kKey, "Common Desktop", kDesktop);
    registry.SetValue(kKey, "Common Programs", kPrograms);
    files.AddFolder(kDesktop);
    files.AddFolder(kPrograms);
    files.short_paths[kPrograms] = kProgramsShort;
    // The package needs 2,048 + 3,000 = 5,048 bytes, which the menu shows as 4 KB, rounded down.
    // The installer and setup.bat are not counted: the 700 bytes of setup.bat would already make
    // it 5 KB, and the 90,000 here would make it 92.
    files.AddFile("C:\\pkg\\Install.exe", 90000);
    files.AddFile("C:\\pkg\\setup.bat", 700);
    files.AddFile("C:\\pkg\\uninstall.exe", 3000, 0, "package uninstaller");
    files.AddFile("C:\\pkg\\app.exe", 2048);
    // One bit for each drive letter, with A: as the lowest: 0xC is binary 1100, which is C: and
    // D:.
    files.drive_mask = 0xC;
    files.AddFolder("D:");
    // Shown as 10 KB in the menu, and enough for the 5,048 bytes needed. Tests that want C:
    // refused lower it to 4,096.
    files.free_bytes['C'] = 10240;
    files.free_bytes['D'] = 1 << 20;
    system.module_path = "C:\\pkg\\install.exe";
    // System messages end in a period and a line break. The reports expected below have neither,
    // so the installer has to strip both before it adds its own line end.
    system.messages[2] = "The system cannot find the file specified.\r\n";
    versions.versions["C:\\pkg\\uninstall.exe"] = {1, 0, 0, 0};
    // The callback captures this, and platform refers to the members, so a Machine must stay where
    // it was built: a copy would still act on the first one.
    processes.script = [this](const ShellStartRequest&) { files.AddFolder("D:\\tarnwick"); };
  }

  // Gives the typed lines to the console and runs the installer once. Lines left over from an
  // earlier run are replaced, but the output is kept, so a test that runs twice clears it in
  // between. An empty list means that input has ended at the first read. The default argument is a
  // display name without a drive, which makes the run an attended one.
  int Run(std::vector<std::string> input, std::vector<std::string> arguments = {"Acme Notes"}) {
    console.input.assign(input.begin(), input.end());
    return RunInstaller(platform, arguments);
  }

  // Members are built in the order they are declared, and some take others: the console takes the
  // registry, the access control takes the files, and platform takes them all. Keep each one below
  // what it refers to.
  FakeRegistry registry;
  WatchedConsole console{registry};
  FakeFileSystem files;
  ScriptedProcesses processes;
  FakeSystemInfo system;
  FakeVersionResources versions;
  FakeAccessControl access{files};
  FakeProfile profile;
  // Filled by position, so the order has to follow the fields of InstallPlatform. It holds
  // references, which is how changes that a test makes after construction reach the installer.
  InstallPlatform platform{console, files, registry, processes, system, versions, access, profile};
};

// The exact text from the drive list up to the prompt, for the default package and drives. Just
// the free space of C: varies between tests; 4 KB needed and 1024 KB on D: are fixed here. No line
// break follows the prompt, since an attended user's Enter is not part of the captured output.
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

// The letter is typed in lower case and reaches the script the same way, as "d:", while the files
// are found under "D:" as well. The first line answers the drive prompt, the empty one the last
// prompt.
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
  // The 6 is the binary type that the fake gives by default. The desktop has no short form set and
  // comes back long, yet needs no quotes as it holds no blank; the programs folder goes in its 8.3
  // form.
  EXPECT_EQ(start.parameters, std::string("6 d: C:\\Users\\Public\\Desktop ") + kProgramsShort);
  EXPECT_EQ(start.show, 1);
  EXPECT_TRUE(m.processes.starts[0].waited);
  // The type is asked once, and for explorer.exe in the Windows folder rather than for a file of
  // the package.
  EXPECT_EQ(m.system.binary_type_queries, std::vector<std::string>{"C:\\WINDOWS\\explorer.exe"});
  // The uninstaller went to the install root that the script made.
  EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
  // Both lines were read, so the run did stop at the last prompt instead of ending right after the
  // update.
  EXPECT_TRUE(m.console.input.empty());
  EXPECT_EQ(m.registry.open_keys, 0);
}

// Checks how the title follows the display name and how the first script argument follows the
// binary type. A blank in the name stays in the title and does not reach the argument line at all.
TEST(InstallRunTest, ArgumentLineAndTitleVariants) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // No value stands for a query that failed, and 0 for one that succeeded with type 0. Both
    // reach the script as "0", so it cannot tell them apart.
    std::optional<uint32_t> binary_type;
    const char* title;
    std::string parameters;
  };
  const std::string folders = std::string(" C:\\Users\\Public\\Desktop ") + kProgramsShort;
  const Case cases[] = {
      {"a 64-bit system", {"Acme"}, 6, "Acme Installer", "6 C:" + folders},
      {"a 32-bit system", {"Acme Notes"}, 0, "Acme Notes Installer", "0 C:" + folders},
      {"binary type unknown", {"Acme"}, std::nullopt, "Acme Installer", "0 C:" + folders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.files.free_bytes['C'] = 1 << 20;
    m.system.binary_type = c.binary_type;
    // The first empty line takes the default drive, which is written as an upper-case "C:", unlike
    // a letter that the user typed. The second answers the last prompt.
    m.Run({"", ""}, c.arguments);
    EXPECT_EQ(m.console.title, c.title);
    ASSERT_EQ(m.processes.starts.size(), 1u);
    EXPECT_EQ(m.processes.starts[0].request.parameters, c.parameters);
  }
}

// The programs folder is missing from the registry, so the lookup fails before the menu and before
// the title is set. The "d" meant for the drive prompt is then taken by the last prompt, the one
// read of this run.
TEST(InstallRunTest, FailedShellFolderLookupEndsBeforeTheDriveList) {
  Machine m;
  m.files.short_paths.clear();
  // Assigning replaces the contents but not the object, so the references held by platform and by
  // the console stay valid.
  m.registry = FakeRegistry();
  m.registry.SetValue(kKey, "Common Desktop", kDesktop);
  EXPECT_EQ(m.Run({"d", ""}), kInstallFailed);
  EXPECT_EQ(m.console.output, "EShellFolders: Bad StartMenu Path 123\r\nPress enter to quit...");
  EXPECT_FALSE(m.console.title_set);
  EXPECT_TRUE(m.processes.starts.empty());
  // The key stays open until the final line has been read, and is closed after it.
  EXPECT_EQ(m.console.open_keys_at_reads, std::vector<int>{1});
  EXPECT_EQ(m.registry.open_keys, 0);
}

// A start can fail with a system code, whose message is then shown, or with code 0, for which
// there is no message to show. Both have to end the run as failed and take back what was made for
// the script.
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
    // An entry for the file makes its start fail whatever number it holds; code 0 here is still a
    // failure and not a success.
    m.processes.start_errors["setup.bat"] = c.code;
    EXPECT_EQ(m.Run({"d", ""}), kInstallFailed);
    EXPECT_EQ(m.console.output, Menu("10") + c.report + "Press enter to quit...");
    // The root made for this run is empty still, and goes again; no update was tried.
    EXPECT_FALSE(m.files.Exists("D:\\tarnwick"));
    // The whole list is compared, so this also shows that no uninstaller was copied into the root
    // before it was removed.
    EXPECT_EQ(m.files.calls, std::vector<std::string>{"rmdir d:\\tarnwick"});
  }
}

// The callback removes the install root, so an update that comes after the script finds no folder
// and prints the system's message, while one that ran earlier would have printed OK. The exit code
// stays 0, since a failed update is reported by its line alone.
TEST(InstallRunTest, UpdateFollowsTheScript) {
  Machine m;
  m.processes.script = [&m](const ShellStartRequest&) {
    m.files.RemoveFolderByPath("D:\\tarnwick");
  };
  m.system.messages[3] = "The system cannot find the path specified.\r\n";
  EXPECT_EQ(m.Run({"d", ""}), 0);
  EXPECT_EQ(m.console.output, Menu("10") +
                                  "Updating installer...The system cannot find the path "
                                  "specified\r\n"
                                  "Press enter to quit...");
}

// C: has 4,096 bytes free and 5,048 are needed. The missing 952 bytes are less than one KB, hence
// the "0 KB more" in the refusal. Ended input counts as an empty line and picks C:; as no better
// answer can follow, the run must give up rather than ask again.
TEST(InstallRunTest, EndedInputWithTooSmallWindowsDriveEndsTheRun) {
  Machine m;
  m.files.free_bytes['C'] = 4096;
  EXPECT_EQ(m.Run({}), kInstallFailed);
  EXPECT_EQ(m.console.output,
            Menu("4") +
                "That drive needs 0 KB more of free space\r\n"
                "EInputEnded: Input ended before a drive that can take the app was chosen\r\n"
                "Press enter to quit...");
  EXPECT_TRUE(m.processes.starts.empty());
  // One read at the drive prompt and one at the last prompt: the end of input is remembered, and
  // the drive is not asked for a second time.
  EXPECT_EQ(m.console.reads, 2);
}

// Before setup.bat runs, the install root is made such that only administrators can change
// it: what the elevated uninstaller later runs lies there.
TEST(InstallRunTest, TheInstallRootIsMadeSafeBeforeTheScript) {
  // Each case gives the install root a different state before the run. Where the root cannot be
  // made or replaced, the run has to stop before the script, so no process may have been started.
  struct Case {
    const char* name;
    std::function<void(Machine&)> prepare;
    std::string lines;  // between the menu and the update
    // Empty for the refused cases, because the run then ends before the update and prints no line
    // for it.
    std::string ending;
    int code;
  } cases[] = {
      {"a missing root is made protected", [](Machine&) {}, "", "Updating installer...OK\r\n", 0},
      {"a protected root is left as it is",
       [](Machine& m) { m.files.AddFile("D:\\tarnwick\\Older.del"); }, "",
       "Updating installer...OK\r\n", 0},
      {"an open root is moved aside, and the package's uninstaller goes into the new one",
       [](Machine& m) {
         m.files.AddFile("D:\\tarnwick\\Older.del");
         // Content that differs from the package's own file. The check on the new root's
         // uninstall.exe would find "planted" if this file were kept or carried over.
         m.files.AddFile("D:\\tarnwick\\uninstall.exe", 10, 0, "planted");
         // The facts are looked up by the path in lower case, whatever case the file was added
         // with. A key in mixed case would leave the folder with its default facts.
         m.access.facts["d:\\tarnwick"] = FakeAccessControl::OpenFacts();
       },
       "The install root d:\\tarnwick was open to other users; it is now "
       "d:\\tarnwick-untrusted-20251214-170709, and a new protected root takes its place\r\n"
       "The uninstall log d:\\tarnwick-untrusted-20251214-170709\\Older.del was left behind: no "
       "installed app's entry vouches for its contents\r\n",
       "Updating installer...OK\r\n", 0},
      {"a root that cannot be moved aside",
       [](Machine& m) {
         m.files.AddFolder("D:\\tarnwick");
         m.access.facts["d:\\tarnwick"] = FakeAccessControl::OpenFacts();
         // Lets the root be judged but not opened for the move. Without a way to set the open root
         // aside the run must end, as going on would use a folder that others can change.
         m.access.fail_move_open["d:\\tarnwick"] = kErrorAccessDenied;
       },
       "EInstallRoot: The install root d:\\tarnwick cannot be replaced: Access is denied\r\n", "",
       kInstallFailed},
      {"a root that cannot be created",
       [](Machine& m) { m.access.fail_create["d:\\tarnwick"] = kErrorAccessDenied; },
       "EInstallRoot: The install root d:\\tarnwick cannot be created: Access is denied\r\n", "",
       kInstallFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.system.messages[5] = "Access is denied.\r\n";
    c.prepare(m);
    EXPECT_EQ(m.Run({"d", ""}), c.code);
    EXPECT_EQ(m.console.output, Menu("10") + c.lines + c.ending + "Press enter to quit...");
    // Exactly one start when the run goes through, and none when the root was refused; the script
    // must not see a root that failed its checks.
    EXPECT_EQ(m.processes.starts.size(), c.code == 0 ? 1u : 0u);
    if (c.code == 0) {
      EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
    }
    // No folder may still be held once RunInstaller has returned, on the failing paths as much as
    // on the good one.
    EXPECT_TRUE(m.access.open_now.empty());
  }
}

// Moving an open root aside changes nothing that it holds or leads to; the new root holds only
// what this run put there.
TEST(InstallRunTest, MovingAnOpenRootAsideTouchesNothingInIt) {
  // The old root gets a file, a subfolder with a file and a link that leads out of it. Together
  // they show whether anything walks into the old root, copies from it or follows the link.
  Machine m;
  m.files.AddFile("D:\\tarnwick\\Older.del", 0, 0, "[App]");
  m.files.AddFolder("D:\\tarnwick\\cache");
  m.files.AddFile("D:\\tarnwick\\cache\\deeper.txt", 0, 0, "deeper");
  m.files.AddFile("D:\\victim\\keep.txt", 0, 0, "kept");
  // Points outside the root. A cleanup that followed the link would reach D:\victim\keep.txt,
  // which is checked after the run.
  m.files.AddFolderLink("D:\\tarnwick\\lnk", "D:\\victim");
  m.access.facts["d:\\tarnwick"] = FakeAccessControl::OpenFacts();
  EXPECT_EQ(m.Run({"d", ""}), 0);
  const std::string moved = "D:\\tarnwick-untrusted-20251214-170709";
  EXPECT_EQ(m.files.Content(moved + "\\Older.del"), "[App]");
  EXPECT_EQ(m.files.Content(moved + "\\cache\\deeper.txt"), "deeper");
  // Both attributes must still be there: a plain folder here would mean that the link had been
  // replaced by a copy of its target.
  EXPECT_EQ(m.files.AttributesOf(moved + "\\lnk"), kAttributeDirectory | kAttributeReparsePoint);
  EXPECT_EQ(m.files.Content("D:\\victim\\keep.txt"), "kept");
  std::vector<std::string> in_new_root;
  for (const std::string& path : m.files.AllPaths()) {
    // Paths keep the spelling they were created with. The installer writes "d:" after the typed
    // "d" and the tests write "D:", so both beginnings have to be searched.
    if (path.rfind("D:\\tarnwick\\", 0) == 0 || path.rfind("d:\\tarnwick\\", 0) == 0) {
      in_new_root.push_back(path);
    }
  }
  EXPECT_EQ(in_new_root, std::vector<std::string>{"d:\\tarnwick\\uninstall.exe"});
  // The single call is the copy of the uninstaller into the new root. The move of the old root is
  // not among the recorded calls, so anything more would be a change to what it holds.
  EXPECT_TRUE(m.files.calls.size() == 1 && m.files.calls[0].rfind("copy ", 0) == 0)
      << "nothing deleted, removed or changed";
  EXPECT_EQ(m.processes.starts.size(), 1u);
}

}  // namespace

namespace {

// Parent key of the entries that Windows lists as installed apps; EntryOf builds the full key of
// one log below it.
constexpr char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Gives the registry key that belongs to an uninstall log, built as the installer is expected to
// build it. D:\tarnwick\Notes.del becomes the subkey "tarnwick D:/tarnwick/Notes.del".
std::string EntryOf(const std::string& log_path) {
  std::string name = log_path;
  // A backslash separates keys in the registry, so a path used as a key name needs another
  // character in its place; otherwise each folder would become a key level of its own.
  for (char& c : name) c = c == '\\' ? '/' : c;
  return std::string(kUninstallKey) + "\\tarnwick " + name;
}

// The setup script writes Notes.del into the root it makes, and leaves Old.del as it was.
void ScriptWritesNotesLog(Machine& m) {
  // Present before the run and not touched by the script, so registration has to pass it over. It
  // stands for the log of some other app in the same root.
  m.files.AddFile("D:\\tarnwick\\Old.del", 0, 0, "[App]\r\nName=Old\r\n");
  m.processes.script = [&m](const ShellStartRequest&) {
    m.files.AddFile("D:\\tarnwick\\Notes.del", 0, 0, "written");
    // A log has to be put into two fakes: the file system holds the bytes, the profile the INI
    // text that keys are read from. The two need not agree, and here the bytes are just "written".
    m.profile.files["D:\\tarnwick\\Notes.del"] = "[App]\r\nName=Acme Notes Pro\r\n";
  };
}

// Shows that the app's entry comes from the log that the script wrote: the display name is the
// log's "Acme Notes Pro" and not the "Acme Notes" given as an argument. A log that was there
// before the run gets no entry.
TEST(InstallRunTest, LogTheScriptWroteIsRegisteredBeforeTheUpdate) {
  Machine m;
  ScriptWritesNotesLog(m);
  EXPECT_EQ(m.Run({"d", ""}), 0);
  // Nothing new on the console.
  EXPECT_EQ(m.console.output, Menu("10") + "Updating installer...OK\r\nPress enter to quit...");
  std::map<std::string, std::string> values = m.registry.Values(EntryOf("D:\\tarnwick\\Notes.del"));
  EXPECT_EQ(values["DisplayName"], "REG_SZ Acme Notes Pro");
  // Both paths stand in quotes of their own, the uninstaller first and then the log it works from,
  // so that blanks in either cannot split the command.
  EXPECT_EQ(values["UninstallString"],
            "REG_SZ \"D:\\tarnwick\\uninstall.exe\" \"D:\\tarnwick\\Notes.del\"");
  // 5,048 bytes are 4.93 KB. The registry value is rounded up to 5, while the menu shows 4 for the
  // same package.
  EXPECT_EQ(values["EstimatedSize"], "REG_DWORD 5");  // 5,048 bytes
  EXPECT_FALSE(m.registry.Exists(EntryOf("D:\\tarnwick\\Old.del")));
  EXPECT_EQ(m.registry.open_keys, 0);
}

// The digest that registration records is what later vouches for the log: a second install,
// after the root was opened to others, carries the installed app's log into the new root and
// leaves a log of unknown origin behind.
TEST(InstallRunTest, AnInstalledAppsLogIsCarriedIntoANewRoot) {
  Machine m;
  ScriptWritesNotesLog(m);
  // The first run has to succeed, since it records the digest that the second one compares with.
  // Stopping here keeps later checks from failing for the wrong reason.
  ASSERT_EQ(m.Run({"d", ""}), 0);
  // The literal pins both the digest and the way it is written. If either changed, logs registered
  // by an earlier run would no longer match and would be left behind.
  EXPECT_EQ(m.registry.Values(EntryOf("D:\\tarnwick\\Notes.del"))["LogSha256"],
            "REG_SZ ccc0e8da6b80e08e80d75a89afe11e8f2d5cd0f29a10f782104ca5f2648e8903");
  m.access.facts["d:\\tarnwick"] = FakeAccessControl::OpenFacts();
  // Added after the first run, so no entry knows it. It is the log that must not get into the new
  // root, because an uninstaller would act on what it says.
  m.files.AddFile("D:\\tarnwick\\Planted.del", 0, 0, "[PreExecute]\r\n1=evil.exe\r\n");
  // The second run's script writes nothing, so a log found in the new root can only have been
  // carried over.
  m.processes.script = nullptr;
  m.console.output.clear();
  EXPECT_EQ(m.Run({"d", ""}), 0);
  const std::string moved = "d:\\tarnwick-untrusted-20251214-170709";
  // The lines for the three logs come in the order in which the files were added to the fake, not
  // by name: Old.del, Notes.del, Planted.del.
  EXPECT_EQ(m.console.output,
            Menu("10") + "The install root d:\\tarnwick was open to other users; it is now " +
                moved +
                ", and a new protected root takes its place\r\n"
                "The uninstall log " +
                moved +
                "\\Old.del was left behind: no installed app's entry vouches for its contents\r\n"
                "Carried over d:\\tarnwick\\Notes.del: its contents are as this installer wrote "
                "them\r\n"
                "The uninstall log " +
                moved +
                "\\Planted.del was left behind: no installed app's entry vouches for its "
                "contents\r\n"
                "Updating installer...OK\r\nPress enter to quit...");
  EXPECT_EQ(m.files.Content("D:\\tarnwick\\Notes.del"), "written");
  EXPECT_FALSE(m.files.Exists("D:\\tarnwick\\Planted.del"));
  EXPECT_FALSE(m.files.Exists("D:\\tarnwick\\Old.del"));
  // The carried log keeps its entry, which was not written again.
  EXPECT_EQ(m.registry.Values(EntryOf("D:\\tarnwick\\Notes.del"))["UninstallString"],
            "REG_SZ \"D:\\tarnwick\\uninstall.exe\" \"D:\\tarnwick\\Notes.del\"");
}

// A denied registry key must not stop the run: the failure is printed before the update, the
// update still takes place, and the failure shows again in the exit code. The line names the app
// as its log does.
TEST(InstallRunTest, FailedRegistrationIsReportedAndTheUpdateStillRuns) {
  Machine m;
  ScriptWritesNotesLog(m);
  m.registry.deny_create.insert(EntryOf("D:\\tarnwick\\Notes.del"));
  m.system.messages[5] = "Access is denied.\r\n";
  EXPECT_EQ(m.Run({"d", ""}), kInstallFailed);
  EXPECT_EQ(m.console.output, Menu("10") +
                                  "Couldn't register Acme Notes Pro with Windows: Access is "
                                  "denied\r\n"
                                  "Updating installer...OK\r\nPress enter to quit...");
  EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
}

// A script that stopped halfway is a failed install, yet the log it wrote is registered, so that
// what got there can be removed.
TEST(InstallRunTest, FailedScriptIsReportedItsLogRegisteredAndTheUpdateStillRuns) {
  struct Case {
    const char* name;
    // Printed as a signed number: 0xC000013A is 3,221,225,786, and less 4,294,967,296 that gives
    // the -1073741510 expected below.
    uint32_t code;
    bool writes_log;
    const char* line;
  } cases[] = {
      {"code 1 after writing the log", 1, true, "The setup script ended with code 1\r\n"},
      {"code 2 before writing anything", 2, false, "The setup script ended with code 2\r\n"},
      {"ended by the system", 0xC000013A, true, "The setup script ended with code -1073741510\r\n"},
      {"code 0", 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // Without a log the default callback stays, which just makes the root. The update then still
    // has a folder to copy into, and its OK line is the same for each case.
    if (c.writes_log) ScriptWritesNotesLog(m);
    m.processes.exit_codes["setup.bat"] = c.code;
    EXPECT_EQ(m.Run({"d", ""}), c.code == 0 ? 0 : kInstallFailed);
    EXPECT_EQ(m.console.output,
              Menu("10") + c.line + "Updating installer...OK\r\n" + "Press enter to quit...");
    // Registration depends on the log alone and not on the script's code: the entry exists after
    // code 1 and is absent after code 2, where nothing was written.
    EXPECT_EQ(m.registry.Exists(EntryOf("D:\\tarnwick\\Notes.del")), c.writes_log);
    EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
  }
}

// The script's code is set to 3 but cannot be read, and an unreadable code is passed on as 0. The
// run therefore ends as a success instead of reporting a number that it does not know.
TEST(InstallRunTest, UnreadableScriptCodeCountsAsSuccess) {
  Machine m;
  m.processes.exit_codes["setup.bat"] = 3;
  m.processes.exit_code_readable = false;
  EXPECT_EQ(m.Run({"d", ""}), 0);
}

// Deployment tools judge a run by its exit code alone.
TEST(InstallRunTest, ExitCodes) {
  // Sums up which events count as a failure. An error report, a failed script and a failed
  // registration do; a failed copy of the uninstaller and a script without a log do not.
  struct Case {
    const char* name;
    std::function<void(Machine&)> setup;
    int code;
  } cases[] = {
      {"success", ScriptWritesNotesLog, 0},
      {"success, the script wrote no log", [](Machine&) {}, 0},
      {"a failed copy of the uninstaller is its line only",
       [](Machine& m) { m.files.fail_copy["D:\\tarnwick\\uninstall.exe"] = kErrorAccessDenied; },
       0},
      {"the handler reported an error",
       [](Machine& m) { m.processes.start_errors["setup.bat"] = 2; }, kInstallFailed},
      {"the setup script failed", [](Machine& m) { m.processes.exit_codes["setup.bat"] = 1; },
       kInstallFailed},
      {"a registration failed",
       [](Machine& m) {
         // The log has to be written for a registration to be tried at all; the denied key then
         // makes that attempt fail.
         ScriptWritesNotesLog(m);
         m.registry.deny_create.insert(EntryOf("D:\\tarnwick\\Notes.del"));
       },
       kInstallFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.setup(m);
    EXPECT_EQ(m.Run({"d", ""}), c.code);
  }
}

// Where 8.3 names are off, the short form is the long one: a folder that would fall apart into
// several arguments, or act in cmd, goes whole in double quotes; an 8.3 form goes as it is.
TEST(InstallRunTest, TheShellFoldersReachTheScriptWhole) {
  struct Case {
    const char* name;
    std::string programs_short;  // empty: no 8.3 name, the long form comes back
    // Gets no short form in any case, so it goes to the script in its long form and tests the
    // quoting on its own.
    std::string desktop;
    std::string argument_folders;
  } cases[] = {
      {"8.3 names", kProgramsShort, kDesktop,
       std::string("C:\\Users\\Public\\Desktop ") + kProgramsShort},
      {"no 8.3 names", "", kDesktop,
       std::string("C:\\Users\\Public\\Desktop \"") + kPrograms + "\""},
      {"no 8.3 names, a desktop with cmd's characters", "", "C:\\Users\\A&B(1)^x=y;z!w,v",
       std::string("\"C:\\Users\\A&B(1)^x=y;z!w,v\" \"") + kPrograms + "\""},
      {"a plain long form needs no quotes", kProgramsShort, "C:\\Users\\Public\\Desk-top_1",
       std::string("C:\\Users\\Public\\Desk-top_1 ") + kProgramsShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // Drops the short name that Machine sets; it comes back just for the cases that name one.
    m.files.short_paths.clear();
    if (!c.programs_short.empty()) m.files.short_paths[kPrograms] = c.programs_short;
    m.files.AddFolder(c.desktop);
    m.registry.SetValue(kKey, "Common Desktop", c.desktop);
    EXPECT_EQ(m.Run({"d", ""}), 0);
    ASSERT_EQ(m.processes.starts.size(), 1u);
    // Each folder is judged separately, so one may be quoted while the other is not. The blank in
    // "Start Menu" calls for quotes, and so do &, (, ), ^, =, ;, ! and the comma in the desktop; a
    // hyphen and an underscore do not.
    EXPECT_EQ(m.processes.starts[0].request.parameters, "6 d: " + c.argument_folders);
  }
}

// Nothing runs from a package folder that others could have changed: setup.bat, and every
// program that it names without its folder, would be theirs.
TEST(InstallRunTest, APackageFolderOthersCanChangeRunsNothing) {
  // Adds one allowing entry to an otherwise protected folder, so that a refusal can come from that
  // entry alone. The parameters are mask, flags, sid, while the entry itself is filled as type,
  // flags, mask, sid.
  auto with_entry = [](uint32_t mask, uint8_t flags, const char* sid) {
    SecurityFacts facts = FakeAccessControl::ProtectedFacts();
    facts.dacl.push_back({kAceAllowed, flags, mask, sid});
    return facts;
  };
  SecurityFacts others_own = FakeAccessControl::ProtectedFacts();
  // The access list stays as it is and just the owner differs. That is enough to refuse the
  // folder, because on Windows an owner can rewrite the access list even without an entry of its
  // own.
  others_own.owner = "S-1-5-21-9-9-9-1002";
  SecurityFacts no_dacl = FakeAccessControl::ProtectedFacts();
  // A folder without an access list is open to everyone on Windows, so a missing list must not be
  // read as one that grants nothing.
  no_dacl.has_dacl = false;
  SecurityFacts denied = with_entry(kRightsFullControl, 0, kSidEveryone);
  // Built as full control for everyone and then turned into a denial. It shows that the type of an
  // entry counts and not just its mask: a denial gives nobody a right, so the package runs.
  denied.dacl.back().type = kAceDenied;
  struct Case {
    const char* name;
    std::function<void(Machine&)> arrange;
    bool runs;
  } cases[] = {
      {"protected", [](Machine&) {}, true},
      {"a deny entry only", [&](Machine& m) { m.access.facts["c:\\pkg"] = denied; }, true},
      {"everyone may change it",
       [&](Machine& m) { m.access.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(); }, false},
      {"users may add a file",
       [&](Machine& m) { m.access.facts["c:\\pkg"] = with_entry(kRightWriteData, 0, kSidUsers); },
       false},
      {"users may add a subfolder, which setup.bat would copy",
       [&](Machine& m) {
         m.access.facts["c:\\pkg"] = with_entry(kRightAppendData, 0, kSidAuthenticatedUsers);
       },
       false},
      {"users may change what it will hold",
       [&](Machine& m) {
         // An inherit-only entry gives no right on the folder itself, but files created in it
         // later would receive it. Looking just at the rights in force on the folder would miss
         // this.
         m.access.facts["c:\\pkg"] =
             with_entry(kRightGenericWrite, kAceInheritOnly | kAceObjectInherit, kSidUsers);
       },
       false},
      {"owned by another account", [&](Machine& m) { m.access.facts["c:\\pkg"] = others_own; },
       false},
      {"no access list", [&](Machine& m) { m.access.facts["c:\\pkg"] = no_dacl; }, false},
      {"a link",
       [](Machine& m) {
         m.files.AddFolder("C:\\real");
         m.files.AddFolderLink("C:\\linked", "C:\\real");
         // The program is started through the link, so the package folder is C:\linked. The folder
         // behind it keeps its default facts, which leaves the link itself as the reason to
         // refuse.
         m.system.module_path = "C:\\linked\\install.exe";
       },
       false},
      {"a drive without access control", [](Machine& m) { m.access.volume_flags['C'] = 0; }, false},
      {"its drive cannot be asked", [](Machine& m) { m.access.fail_volume['C'] = 21; }, false},
      {"it cannot be opened", [](Machine& m) { m.access.fail_open["C:\\pkg"] = 5; }, false},
      {"its access list cannot be read", [](Machine& m) { m.access.fail_read["C:\\pkg"] = 5; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // Makes this a described package, one that gets an app folder. Without it the later check that
    // D:\Notes does not exist would hold for any run.
    m.profile.files["C:\\pkg\\package.ini"] = "[Package]\r\nFolder=Notes\r\n";
    c.arrange(m);
    int code = m.Run({"d", ""});
    if (c.runs) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(m.processes.starts.size(), 1u);
      continue;
    }
    EXPECT_EQ(code, kInstallFailed);
    // Cut from module_path after the case was arranged, since the link case moves the program to
    // another folder and the message has to name that one.
    const std::string package = m.system.module_path.substr(0, m.system.module_path.rfind('\\'));
    EXPECT_EQ(m.console.output, "The package folder " + package +
                                    " can be changed by users other than administrators, so "
                                    "nothing is run from it\r\nPress enter to quit...");
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_FALSE(m.files.Exists("D:\\tarnwick"));
    EXPECT_FALSE(m.files.Exists("D:\\Notes"));
    EXPECT_TRUE(m.files.calls.empty());
    EXPECT_FALSE(m.console.title_set);
    // A count of 0 means that a folder was opened and closed again; no entry means that it was
    // never opened. Cases that fail at different points end in either state, and both are right.
    EXPECT_TRUE(m.access.open_now.empty() ||
                std::all_of(m.access.open_now.begin(), m.access.open_now.end(),
                            [](const auto& held) { return held.second == 0; }));
  }
}

// Every folder and file inside the package is judged as the folder itself is, before the drive
// list: a file moved in keeps the access list it had, whatever its folder's.
TEST(InstallRunTest, APackageFileOthersCanChangeRunsNothing) {
  SecurityFacts others_own = FakeAccessControl::ProtectedFacts();
  others_own.owner = "S-1-5-21-9-9-9-1002";
  const std::string changeable = " can be changed by users other than administrators";
  struct Case {
    const char* name;
    std::function<void(Machine&)> arrange;
    // Compared inside the full message, so each case pins which path is named as well as the
    // reason. Paths appear as the files were added, in their own case, though the facts are keyed
    // in lower case.
    std::string refused;  // the path and the reason; empty: it runs
  } cases[] = {
      {"every folder and file protected", [](Machine&) {}, ""},
      {"setup.bat open to everyone",
       [](Machine& m) { m.access.facts["c:\\pkg\\setup.bat"] = FakeAccessControl::OpenFacts(); },
       "C:\\pkg\\setup.bat" + changeable},
      {"an open subfolder, whose log an upgrade would read",
       [](Machine& m) { m.access.facts["c:\\pkg\\setup\\d"] = FakeAccessControl::OpenFacts(); },
       "C:\\pkg\\setup\\D" + changeable},
      {"an open file deep down",
       [](Machine& m) {
         m.access.facts["c:\\pkg\\setup\\d\\log.del"] =
             FakeAccessControl::OpenFacts(kRightWriteData);
       },
       "C:\\pkg\\setup\\D\\log.del" + changeable},
      {"a file owned by another account",
       [&](Machine& m) { m.access.facts["c:\\pkg\\app.exe"] = others_own; },
       "C:\\pkg\\app.exe" + changeable},
      {"the package's uninstall.exe open to everyone",
       [](Machine& m) {
         m.access.facts["c:\\pkg\\uninstall.exe"] = FakeAccessControl::OpenFacts();
       },
       "C:\\pkg\\uninstall.exe" + changeable},
      {"a file someone has open for writing",
       [](Machine& m) { m.access.writers["c:\\pkg\\app.exe"] = 1; },
       "C:\\pkg\\app.exe" + changeable},
      {"a subfolder that cannot be listed",
       [](Machine& m) { m.files.fail_list["C:\\pkg\\setup"] = kErrorAccessDenied; },
       "C:\\pkg\\setup" + changeable},
      {"a folder link",
       [](Machine& m) {
         m.files.AddFolder("C:\\elsewhere");
         m.files.AddFolderLink("C:\\pkg\\setup\\lib", "C:\\elsewhere");
       },
       "C:\\pkg\\setup\\lib is a link"},
      {"a file link", [](Machine& m) { m.files.SetReparseTag("C:\\pkg\\app.exe", 0xA000000C); },
       "C:\\pkg\\app.exe is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Adds the deep log before the case's own change, so that the subfolders which the cases alter
    // exist. It is kept as a function because the refused cases need the same state on a second
    // machine.
    auto arrange = [&c](Machine& machine) {
      machine.files.AddFile("C:\\pkg\\setup\\D\\log.del", 10, 0, "[Folders]");
      c.arrange(machine);
    };
    Machine m;
    // Filled while the script runs and read after the run. It stays empty when the script is not
    // started.
    std::vector<uint32_t> deletions_while_running;
    m.processes.script = [&m, &deletions_while_running](const ShellStartRequest&) {
      // This callback replaces the default one, so it makes the install root itself.
      m.files.AddFolder("D:\\tarnwick");
      for (const char* path : {"C:\\pkg\\setup.bat", "C:\\pkg\\uninstall.exe",
                               "C:\\pkg\\setup\\D\\log.del", "C:\\pkg\\app.exe"}) {
        // Tries the deletion that another program might attempt. The result is collected rather
        // than checked here, and the four sharing violations expected later match the four paths,
        // one of them two folders down.
        deletions_while_running.push_back(m.files.DeleteFileByPath(path));
      }
    };
    arrange(m);
    int code = m.Run({"d", ""});
    // Checked for refused runs too: one that stops halfway through the package has to let go of
    // the folders it already holds.
    EXPECT_TRUE(m.files.held_folders.empty());
    if (c.refused.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(m.processes.starts.size(), 1u);
      // Held until the script has ended: nobody could delete a file it runs or reads.
      EXPECT_EQ(deletions_while_running, std::vector<uint32_t>(4, kErrorSharingViolation));
      continue;
    }
    EXPECT_EQ(code, kInstallFailed);
    EXPECT_EQ(m.console.output, "The package file " + c.refused +
                                    ", so nothing is run from it\r\nPress enter to quit...");
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_FALSE(m.files.Exists("D:\\tarnwick"));
    EXPECT_FALSE(m.console.title_set);
    for (const std::string& call : m.files.calls) {
      // Holding and releasing are the check itself and change nothing. Any other recorded call,
      // such as a copy or a removal, would mean that the run went on after the refusal.
      EXPECT_TRUE(call.rfind("hold ", 0) == 0 || call.rfind("release ", 0) == 0) << call;
    }
    // Nothing waits for Enter when the drive is given.
    Machine unattended;
    arrange(unattended);
    // The same refusal with a drive given has to end without the last prompt, as nobody may be
    // there to answer it.
    EXPECT_EQ(unattended.Run({}, {"Acme Notes", "/drive=d"}), kInstallFailed);
    EXPECT_EQ(unattended.console.output.find("Press enter"), std::string::npos);
    EXPECT_TRUE(unattended.processes.starts.empty());
  }
}

// A described package (package.ini names its folder) gets its app folder from the installer,
// after the install root and before the script, held while the script runs; a hand-written one
// gets none.
TEST(InstallRunTest, ADescribedPackagesAppFolderIsPreparedBeforeTheScript) {
  // The cases cover who owns the app folder at the end: a folder made by this run goes again
  // unless a log names it or files were put into it, and a folder that was there before is refused
  // and left alone.
  struct Case {
    const char* name;
    std::string identity;  // package.ini; empty: none
    std::function<void(Machine&)> arrange;
    std::string lines;  // between the menu and the ending
    bool runs;
    // Null and an empty text differ: null leaves no file at all, while "" leaves an empty log, as
    // a copy that was stopped at its very start would.
    const char* log = nullptr;  // what the script leaves as the app's log; null: none
    bool folder_stays = false;
    bool fills_folder = false;  // the script copies a file into the app folder
  } cases[] = {
      {"hand-written", "", [](Machine&) {}, "Updating installer...OK\r\n", true},
      {"described, folder missing", "[Package]\r\nFolder=Notes\r\nLog=Notes\r\nVersion=1.0\r\n",
       [](Machine&) {}, "Updating installer...OK\r\n", true,
       "[App]\r\nName=Acme Notes\r\n[Folders]\r\nApp=D:\\NOTES\r\n", true},
      // Nothing would ever remove the folder made for a script that wrote no log, or only the
      // start of it before it was stopped.
      {"described, the script stops before its log", "[Package]\r\nFolder=Notes\r\n",
       [](Machine&) {}, "Updating installer...OK\r\n", true},
      {"described, the script stops while copying its log", "[Package]\r\nFolder=Notes\r\n",
       [](Machine&) {}, "Updating installer...OK\r\n", true, "[App]\r\nName=Acme Notes\r\n[Fol"},
      {"described, the script stops as it starts copying its log", "[Package]\r\nFolder=Notes\r\n",
       [](Machine&) {}, "Updating installer...OK\r\n", true, ""},
      // What a script copied into it is the app's; the folder is not emptied for it.
      {"described, the script copies files but stops while copying its log",
       "[Package]\r\nFolder=Notes\r\n", [](Machine&) {}, "Updating installer...OK\r\n", true,
       "[App]\r\n", true, true},
      {"described, a user's open folder in its place", "[Package]\r\nFolder=Notes\r\n",
       [](Machine& m) {
         m.files.AddFile("D:\\Notes\\stop.bat");
         m.access.facts["d:\\notes"] = FakeAccessControl::OpenFacts();
       },
       "EInstallRoot: The app folder d:\\Notes is not this app's: users other than "
       "administrators can change it\r\n",
       false},
      {"described, another app's folder in its place", "[Package]\r\nFolder=Notes\r\n",
       [](Machine& m) { m.files.AddFile("D:\\Notes\\data.txt"); },
       "EInstallRoot: The app folder d:\\Notes is not this app's: it is not empty, and this "
       "app's uninstall log does not name it\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (!c.identity.empty()) {
      m.profile.files["C:\\pkg\\package.ini"] = c.identity;
      // A described package's size is that of its files\, here as large as the hand-written
      // package's top-level files.
      m.files.AddFile("C:\\pkg\\files\\bin\\notes.exe", 5048);
    }
    c.arrange(m);
    bool held_while_running = false;
    m.processes.script = [&m, &held_while_running, &c](const ShellStartRequest&) {
      // Read while the script runs, when both the app folder and the package folder must be held
      // exactly once. Asking after the run would prove nothing, as both are released by then.
      held_while_running = m.access.open_now["d:\\notes"] == 1 && m.access.open_now["c:\\pkg"] == 1;
      m.files.AddFolder("D:\\tarnwick");
      if (c.log) {
        // The log goes into both fakes again, this time with the same text, since the cut-off
        // texts are what these cases are about.
        m.files.AddFile("D:\\tarnwick\\Notes.del", std::string(c.log).size(), 0, c.log);
        m.profile.files["D:\\tarnwick\\Notes.del"] = c.log;
      }
      // Puts a file into the folder made by this run. An app folder that is no longer empty must
      // stay, even though the log was cut off before it could name it.
      if (c.fills_folder) m.files.AddFile("D:\\Notes\\notes.exe");
    };
    EXPECT_EQ(m.Run({"d", ""}), c.runs ? 0 : kInstallFailed);
    EXPECT_EQ(m.console.output, Menu("10") + c.lines + "Press enter to quit...");
    EXPECT_EQ(m.processes.starts.size(), c.runs ? 1u : 0u);
    // False for two reasons: a hand-written package has no app folder to hold, and in a refused
    // run the callback was never called.
    EXPECT_EQ(held_while_running, c.runs && !c.identity.empty());
    // Made by this run, it stays only with the log that removes it; another stays untouched.
    EXPECT_EQ(m.files.Exists("D:\\Notes"), !c.identity.empty() && (!c.runs || c.folder_stays));
    // The root that this run made for a script that never ran goes again.
    EXPECT_EQ(m.files.Exists("D:\\tarnwick"), c.runs);
  }
}

// A script that cannot start leaves no trace: the app folder and the root made for it go again.
TEST(InstallRunTest, AnAppFolderMadeForAScriptThatCannotStartGoesAgain) {
  // Here the app folder and the root are both made by the run before the start fails, so both have
  // to be taken back.
  Machine m;
  m.profile.files["C:\\pkg\\package.ini"] = "[Package]\r\nFolder=Notes\r\n";
  m.processes.start_errors["setup.bat"] = 2;
  EXPECT_EQ(m.Run({"d", ""}), kInstallFailed);
  EXPECT_FALSE(m.files.Exists("D:\\Notes"));
  EXPECT_FALSE(m.files.Exists("D:\\tarnwick"));
  // The app folder goes first and the root second, the reverse of the order in which they were
  // made. The outer parentheses are needed because the macro would otherwise split its arguments
  // at the comma inside the braces.
  EXPECT_EQ(m.files.calls, (std::vector<std::string>{"rmdir d:\\Notes", "rmdir d:\\tarnwick"}));
}

// With a drive given, the run asks nothing and waits for nothing, whatever happens.
TEST(InstallRunTest, AGivenDriveRunsUnattended) {
  struct Case {
    const char* name;
    // The switch stands before the name in one case and after it in the others; the order does not
    // matter.
    std::vector<std::string> arguments;
    std::function<void(Machine&)> setup;
    int code;
    std::string after_menu;
    // Begins with the drive as it was given, printed where an attended user would have typed it:
    // "/drive=d" gives "d" and "/drive=D:" gives "D", without the colon. The error line for a
    // missing drive names it in upper case.
    size_t scripts_started;
    const char* c_free_kb = "10";
  };
  const Case cases[] = {
      {"installed", {"/drive=d", "Acme Notes"}, nullptr, 0, "d\r\nUpdating installer...OK\r\n", 1},
      {"a drive with a colon",
       {"Acme Notes", "/drive=D:"},
       nullptr,
       0,
       "D\r\nUpdating installer...OK\r\n",
       1},
      {"no such drive",
       {"Acme Notes", "/drive=q"},
       nullptr,
       kInstallFailed,
       "q\r\nThere is no drive Q:\r\n",
       0},
      {"too little free space",
       {"Acme Notes", "/drive=c"},
       [](Machine& m) { m.files.free_bytes['C'] = 4096; },
       kInstallFailed,
       "c\r\nThat drive needs 0 KB more of free space\r\n",
       0,
       "4"},
      {"an error report",
       {"Acme Notes", "/drive=d"},
       [](Machine& m) { m.processes.start_errors["setup.bat"] = 0; },
       kInstallFailed,
       "d\r\nEOSError: A call to an OS function failed\r\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.setup) c.setup(m);
    EXPECT_EQ(m.Run({}, c.arguments), c.code);
    EXPECT_EQ(m.console.output, Menu(c.c_free_kb) + c.after_menu);
    // The input is empty and must not even be asked for. A single read, though it would return at
    // once here, would leave a real unattended run hanging.
    EXPECT_EQ(m.console.reads, 0);
    EXPECT_EQ(m.console.title, "Acme Notes Installer");
    // A start that fails does not count, so the error case expects 0 although the script was
    // tried.
    EXPECT_EQ(m.processes.starts.size(), c.scripts_started);
  }
  Machine m;
  m.Run({}, {"/drive=d", "Acme Notes"});
  EXPECT_EQ(m.processes.starts[0].request.parameters,
            std::string("6 d: C:\\Users\\Public\\Desktop ") + kProgramsShort);
}

// Arguments that are not taken end the run before anything is judged, made or asked.
TEST(InstallRunTest, WrongArgumentsDoNothing) {
  // Pairs of arguments and the one line they are answered with: a switch with a bad value, an
  // unknown switch, no name, and a second name.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Acme Notes", "/drive=DD"},
       "The switch /drive=DD names no drive letter: the one switch is /drive=<letter>, such as "
       "/drive=D or /drive=D:"},
      {{"Acme Notes", "-drive=D"},
       "The switch -drive=D is not known: the one switch is /drive=<letter>, such as /drive=D or "
       "/drive=D:"},
      {{},
       "No display name was given: install.exe takes the app's display name and at most one "
       "/drive=<letter>, such as install.exe \"Demo App\" /drive=D"},
      {{"Acme", "extra"},
       "The argument \"extra\" is a second name: install.exe takes the app's display name and at "
       "most one /drive=<letter>, such as install.exe \"Demo App\" /drive=D"},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(line);
    Machine m;
    // Lines are offered so that a run which did ask could go on; the read count further down then
    // gives it away.
    EXPECT_EQ(m.Run({"", ""}, arguments), kInstallFailed);
    // The line stands alone. There is no "Press enter" even though no drive was accepted, because
    // the run ends before it has any steps to finish.
    EXPECT_EQ(m.console.output, line + "\r\n");
    EXPECT_FALSE(m.console.title_set);
    EXPECT_EQ(m.console.reads, 0);
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_TRUE(m.files.calls.empty());
    EXPECT_TRUE(m.access.open_now.empty());
  }
}

// The package is the folder of install.exe itself, whatever folder it was started from; once
// held, it is the current folder that the script, the payload and the update see.
TEST(InstallRunTest, ThePackageIsTheProgramsOwnFolder) {
  const std::string windows = "C:\\WINDOWS\\system32";
  // The folder the program was started in: a system folder, the package itself, and the root of
  // another drive. The outcome has to be the same for each.
  for (const std::string& started_in : {windows, std::string("C:\\pkg"), std::string("D:")}) {
    SCOPED_TRACE(started_in);
    Machine m;
    m.files.AddFolder(windows);
    // A decoy for the size count. If the started-in folder were taken for the package, these
    // 300,000 bytes would make the menu ask for 292 KB instead of 4.
    m.files.AddFile(windows + "\\cmd.exe", 300000);
    m.files.current_folder = started_in;
    std::string folder_at_script;
    bool held_at_script = false;
    m.processes.script = [&](const ShellStartRequest&) {
      folder_at_script = m.files.current_folder;
      // Holding and changing the folder must both have happened by the time the script starts, so
      // both are noted from inside the callback.
      held_at_script = m.access.open_now["c:\\pkg"] == 1;
      m.files.AddFolder("D:\\tarnwick");
    };
    EXPECT_EQ(m.Run({}, {"Acme Notes", "/drive=D"}), 0);
    EXPECT_EQ(m.console.output, Menu("10") + "D\r\nUpdating installer...OK\r\n");
    EXPECT_EQ(folder_at_script, "C:\\pkg");
    EXPECT_TRUE(held_at_script);
    EXPECT_EQ(m.files.Content("D:\\tarnwick\\uninstall.exe"), "package uninstaller");
  }
}

TEST(InstallRunTest, APackageFolderWithoutADriveLetterRunsNothing) {
  for (const char* program :
       {"\\\\server\\pkgs\\Notes\\install.exe", "\\\\?\\C:\\pkg\\install.exe"}) {
    SCOPED_TRACE(program);
    Machine m;
    m.system.module_path = program;
    // The expected message names the folder as it was given, which is the program's path up to its
    // last backslash.
    const std::string folder = std::string(program).substr(0, std::string(program).rfind('\\'));
    EXPECT_EQ(m.Run({""}), kInstallFailed);
    EXPECT_EQ(m.console.output,
              "The package folder " + folder +
                  " has no drive letter, and the setup script runs only from a folder that has "
                  "one: copy the package to a folder on a local drive first\r\n"
                  "Press enter to quit...");
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_TRUE(m.files.calls.empty());
    // The fake's starting folder is unchanged, so the refusal comes before the package folder is
    // made current.
    EXPECT_EQ(m.files.current_folder, "C:\\pkg");
  }
}

// Looked for before the app folder and the upgrade: the shell, given the bare name, would look
// for a missing script elsewhere.
TEST(InstallRunTest, AMissingSetupScriptIsNamedAndNothingIsStarted) {
  for (const bool described : {false, true}) {
    SCOPED_TRACE(described);
    Machine m;
    m.files.DeleteFileByPath("C:\\pkg\\setup.bat");
    m.files.calls.clear();
    if (described) {
      // Version 2.0 over the 1.0 in the log below would be an upgrade, which starts a process of
      // its own. No start at all therefore shows that the script is looked for before the upgrade.
      m.profile.files["C:\\pkg\\package.ini"] = "[Package]\r\nFolder=Notes\r\nVersion=2.0\r\n";
      const char* log = "[App]\r\nName=Acme Notes\r\nVersion=1.0\r\n";
      m.files.AddFile("D:\\tarnwick\\Notes.del", 0, 0, log);
      m.profile.files["D:\\tarnwick\\Notes.del"] = log;
    }
    EXPECT_EQ(m.Run({"d", ""}), kInstallFailed);
    // A described package is measured by its files folder, and this one has none, so the menu asks
    // for 0 KB and the common Menu text does not fit.
    const std::string menu = described ? "Choose a drive to install the app to or press enter to "
                                         "install to the one running Windows\r\n"
                                         "Need about 0 KB for this app\r\n"
                                         "List of drives on this computer:\r\n"
                                         "Drive C: 10 KB Free(Default drive)\r\n"
                                         "Drive D: 1024 KB Free\r\n"
                                         "Enter drive letter[C]: "
                                       : Menu("10");
    EXPECT_EQ(m.console.output, menu +
                                    "EOSError: System Error.  Code: 2.\r\nThe system cannot find "
                                    "the file specified: C:\\pkg\\setup.bat\r\n"
                                    "Press enter to quit...");
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_FALSE(m.files.Exists("D:\\Notes"));
  }
}

// A described package installs the app it names; one made before it named its app takes any
// name.
TEST(InstallRunTest, ADescribedPackageTakesItsOwnNameOnly) {
  struct Case {
    // Covers a package that names its app, one that has a folder but no name, and, when empty, one
    // without package.ini. Just the first kind has a name to compare with.
    const char* identity;
    std::string given;
    std::string refusal;  // empty: installed
  } cases[] = {
      {"[Package]\r\nName=Acme Notes\r\nFolder=Notes\r\n", "Acme Notes", ""},
      {"[Package]\r\nName=Acme Notes\r\nFolder=Notes\r\n", "ACME notes", ""},
      {"[Package]\r\nName=Acme Notes\r\nFolder=Notes\r\n", "Acme Note",
       "This package installs Acme Notes, not Acme Note\r\n"},
      {"[Package]\r\nName=Acme Notes\r\nFolder=Notes\r\n", "WrongName",
       "This package installs Acme Notes, not WrongName\r\n"},
      {"[Package]\r\nFolder=Notes\r\n", "WrongName", ""},
      {"", "WrongName", ""},  // hand-written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given + " for " + c.identity);
    Machine m;
    // Tests the first character, so the empty text of a hand-written package creates no file at
    // all, rather than an empty package.ini.
    if (*c.identity) m.profile.files["C:\\pkg\\package.ini"] = c.identity;
    int code = m.Run({"d", ""}, {c.given});
    if (c.refusal.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(m.processes.starts.size(), 1u);
      continue;
    }
    EXPECT_EQ(code, kInstallFailed);
    // Nothing but the refusal: neither the menu nor the last prompt follows, although the run is
    // attended and lines are waiting.
    EXPECT_EQ(m.console.output, c.refusal);
    EXPECT_FALSE(m.console.title_set);
    EXPECT_EQ(m.console.reads, 0);
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_TRUE(m.files.calls.empty());
  }
}

// A described package older than the version in the drive's install root is refused before the
// app folder, the upgrade and the script; the same version again is a reinstall.
TEST(InstallRunTest, NoSilentDowngrade) {
  struct Case {
    const char* name;
    // Three states: null means no log in the root, an empty text a log that gives no version, and
    // anything else the version it gives. A version that cannot be read as dotted numbers does not
    // block the install.
    const char* installed;  // the root log's [App] Version; null: no log
    // Compared number by number: 1.10 is newer than 1.9 because 10 is more than 9, though as text
    // it would sort first. Missing parts count as 0, so 2.0 equals 2.0.0.0.
    const char* version;    // the package's
    std::string line;       // empty: installed, through the upgrade when there is a log
  } cases[] = {
      {"older over newer", "2.0", "1.0",
       "Acme Notes 2.0 is installed, which is newer than 1.0: uninstall it first to go back\r\n"},
      {"numbers, not text", "1.10", "1.9",
       "Acme Notes 1.10 is installed, which is newer than 1.9: uninstall it first to go back\r\n"},
      {"the same version again", "2.0", "2.0", ""},
      {"the same version written longer", "2.0", "2.0.0.0", ""},
      {"newer over older", "1.0", "2.0", ""},
      {"no installed version", "", "1.0", ""},
      {"a version that is no dotted number", "2.0-beta", "1.0", ""},
      {"nothing installed", nullptr, "1.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // No Log key is given, yet the installed version is found in Notes.del; the log takes its name
    // from Folder here.
    m.profile.files["C:\\pkg\\package.ini"] = std::string("[Package]\r\nName=Acme Notes\r\n") +
                                              "Folder=Notes\r\nVersion=" + c.version + "\r\n";
    std::string log;
    if (c.installed) {
      // The log names D:\Notes as the app's folder. Without that line the folder, which is not
      // empty, would be refused as belonging to another app, and the upgrade cases could not
      // succeed.
      log = std::string("[App]\r\nName=Acme Notes\r\nVersion=") + c.installed +
            "\r\n[Folders]\r\nApp=D:\\Notes\r\n";
      m.files.AddFile("D:\\tarnwick\\Notes.del", log.size(), 0, log);
      m.profile.files["D:\\tarnwick\\Notes.del"] = log;
      m.files.AddFile("D:\\Notes\\notes.exe", 0, 0, "installed");
    }
    m.files.calls.clear();
    // The name is given in lower case, while the refusal prints "Acme Notes": the comparison
    // ignores case, and the message takes the package's own spelling.
    const int code = m.Run({"d", ""}, {"acme notes"});
    if (c.line.empty()) {
      EXPECT_EQ(code, 0);
      // The upgrade run, then the script; or the script alone.
      EXPECT_EQ(m.processes.starts.size(), c.installed ? 2u : 1u);
      continue;
    }
    EXPECT_EQ(code, kInstallFailed);
    EXPECT_EQ(m.console.output,
              "Choose a drive to install the app to or press enter to install to the one running "
              "Windows\r\nNeed about 0 KB for this app\r\nList of drives on this computer:\r\n"
              "Drive C: 10 KB Free(Default drive)\r\nDrive D: 1024 KB Free\r\n"
              "Enter drive letter[C]: " +
                  c.line + "Press enter to quit...");
    EXPECT_TRUE(m.processes.starts.empty());
    EXPECT_TRUE(m.files.calls.empty());
    // The installed app must be as it was after a refusal: its log, its program file and a root
    // without a newly copied uninstaller.
    EXPECT_EQ(m.files.Content("D:\\tarnwick\\Notes.del"), log);
    EXPECT_EQ(m.files.Content("D:\\Notes\\notes.exe"), "installed");
    EXPECT_FALSE(m.files.Exists("D:\\tarnwick\\uninstall.exe"));
  }
}

}  // namespace

namespace {

// One setup run at a time: the lock is taken once the drive is chosen, before anything is made,
// held through the script and the uninstaller's update, and let go before the last prompt. A run
// that cannot have it within ten minutes changes nothing and ends with the code that deployment
// tools retry.
TEST(InstallRunLockTest, TheLockIsTakenAfterTheDriveAndLetGoBeforeTheLastPrompt) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> input;
    // The time on the fake's clock, in milliseconds, until which another run keeps the lock. Ten
    // minutes are 600,000, so 60,000 is waited out and 3,600,000 is not; 0 leaves the lock free
    // from the start.
    uint64_t other_run_until;
    int code;
    // Just the end of the output is compared, as the menu before it is covered by other tests.
    std::string ending;
  } cases[] = {
      {"free at once",
       {"Acme Notes"},
       {"d", ""},
       0,
       0,
       "Enter drive letter[C]: Updating installer...OK\r\nPress enter to quit..."},
      {"another run ends within the limit",
       {"Acme Notes", "/drive=D"},
       {},
       60000,
       0,
       "Waiting for another setup program to end...\r\nUpdating installer...OK\r\n"},
      {"another run past ten minutes, attended",
       {"Acme Notes"},
       {"d", ""},
       3600000,
       kAnotherSetupRunning,
       "Enter drive letter[C]: Waiting for another setup program to end...\r\n"
       "Another setup program is still running; nothing was changed\r\nPress enter to quit..."},
      {"the same, unattended",
       {"Acme Notes", "/drive=D"},
       {},
       3600000,
       kAnotherSetupRunning,
       "Waiting for another setup program to end...\r\n"
       "Another setup program is still running; nothing was changed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    std::vector<std::string> events;
    // The console and the processes write into the same list, which puts prompts, lock changes and
    // starts into one order. Two separate lists could not tell which came first.
    m.console.events = &events;
    m.processes.events = &events;
    m.processes.other_run_until = c.other_run_until;
    EXPECT_EQ(m.Run(c.input, c.arguments), c.code);
    const std::string& out = m.console.output;
    // Without this check a shorter output would make the unsigned subtraction below wrap around,
    // and substr would throw instead of showing a readable failure.
    ASSERT_GE(out.size(), c.ending.size());
    EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending);
    // Holds for the run that got the lock and for the one that gave up waiting.
    EXPECT_FALSE(m.processes.lock_held);
    if (c.code == kAnotherSetupRunning) {
      EXPECT_TRUE(m.processes.starts.empty());
      // The install root is made after the lock is taken, so a run that never had the lock leaves
      // no folder behind.
      EXPECT_FALSE(m.files.Exists("D:\\tarnwick"));
      continue;
    }
    // Gives the position of the first event that begins with the text. For a text that does not
    // occur it gives the size of the list, which is beyond each real position, so a missing
    // earlier event makes EXPECT_LT fail.
    const auto at = [&](const std::string& begin) {
      return std::find_if(events.begin(), events.end(),
                          [&](const std::string& e) { return e.rfind(begin, 0) == 0; }) -
             events.begin();
    };
    EXPECT_LT(at("lock taken"), at("start setup.bat"));
    // The update still changes the install root, so the lock has to last until after it.
    EXPECT_LT(at("out Updating installer"), at("lock let go"));
    // Cases with typed lines are the attended ones, and just these have prompts to place. The lock
    // must not be held while a user thinks about the drive or leaves the last prompt unanswered,
    // as other runs would wait for nothing.
    if (!c.input.empty()) {
      EXPECT_LT(at("out Enter drive letter"), at("lock taken"));
      EXPECT_LT(at("lock let go"), at("out Press enter to quit..."));
    }
    EXPECT_FALSE(m.processes.starts[0].inherits_lock);  // setup.bat never holds it
  }
}

}  // namespace
