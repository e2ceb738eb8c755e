/*
 * Tests the replacement of an installed version on two levels. Replace calls
 * ReplaceInstalledVersion directly under a setup lock, which suits the printed line, the command
 * line and the start error; RunInstaller drives the whole install, which shows whether setup.bat
 * still runs afterwards. In both, a Machine supplies the fakes, InstallOld puts version 1 on D:,
 * and the checks read the console output and the recorded process starts.
 */
#include "app_upgrade.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_error.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "install_run.h"
#include "package_identity.h"

namespace {

constexpr char kOldLog[] = "D:\\tarnwick\\Notes.del";
// The entry's name holds the log's path with forward slashes, because a backslash would separate
// registry keys.
constexpr char kEntryKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick D:/tarnwick/Notes.del";
constexpr char kShellFolders[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The setup folder and the old log both carry an upper-case D, even when the drive text is "d:",
// since both are cut from the install root.
constexpr char kUpgrade[] =
    "/upgrade /lock=708 \"C:\\pkg\\setup\\D\\log.del\" \"D:\\tarnwick\\Notes.del\"";

// A described package C:\pkg of the app "Notes" on a machine with drives C: and D:.
struct Machine {
  Machine() {
    registry.SetValue(kShellFolders, "Common Desktop", "C:\\Users\\Public\\Desktop");
    registry.SetValue(kShellFolders, "Common Programs", "C:\\Programs");
    files.AddFolder("C:\\Users\\Public\\Desktop");
    files.AddFolder("C:\\Programs");
    files.AddFile("C:\\pkg\\install.exe");
    files.AddFile("C:\\pkg\\setup.bat");
    files.AddFile("C:\\pkg\\uninstall.exe");
    files.AddFile("C:\\pkg\\files\\notes.exe", 2048);
    // One bit for each drive from A upwards: 0xC is binary 1100, so bits 2 and 3 are set, which
    // are C and D.
    files.drive_mask = 0xC;
    // 1 << 20 is 1,048,576 bytes, well above the 2,048 of the one payload file.
    files.free_bytes['C'] = files.free_bytes['D'] = 1 << 20;
    system.module_path = "C:\\pkg\\install.exe";
    system.messages[2] = "The system cannot find the file specified.\r\n";
    profile.files["C:\\pkg\\package.ini"] = "[Package]\r\nFolder=Notes\r\nLog=Notes\r\n";
    // The same names as in package.ini, because Replace passes identity on directly and does not
    // read the package's description.
    identity.folder = identity.log = "Notes";
  }

  // Version 1 installed on D:, its log as given.
  void InstallOld(const std::string& log) {
    // The file entry lets the log be found by its attributes; the profile entry below supplies
    // what is read from it. Without the first, the replacement would return early as if nothing
    // were installed.
    files.AddFile(kOldLog);
    profile.files[kOldLog] = log;
    files.AddFile("D:\\Notes\\notes.exe");
  }

  // The replacement as the installer's run makes it, under the setup lock it took.
  bool Replace(const std::string& drive_text, const std::string& display_name) {
    uint32_t error = 0;
    // Lives until Replace returns, so it is held for the whole wait on the uninstaller.
    std::unique_ptr<SetupLock> lock = processes.TakeSetupLock(&error);
    return ReplaceInstalledVersion(platform, drive_text, identity, display_name, *lock);
  }

  FakeRegistry registry;
  FakeConsole console;
  FakeFileSystem files;
  FakeProcesses processes;
  FakeSystemInfo system;
  FakeVersionResources versions;
  FakeAccessControl access{files};
  FakeProfile profile;
  InstallPlatform platform{console, files, registry, processes, system, versions, access, profile};
  PackageIdentity identity;
};

TEST(AppUpgradeTest, TheReplacingLineNamesTheOldVersion) {
  const std::string compared_only =
      "; its log does not list the files it installed, so only its shortcuts and keys are "
      "compared";
  struct Case {
    const char* name;
    std::string log;
    // Null and "" are different cases: with null no value is written at all, with "" an empty one
    // exists, and both must fall back to the log's version.
    const char* entry_version;  // null: the entry has none
    std::string line;
  } cases[] = {
      {"the entry's version first",
       "[App]\r\nVersion=1.0\r\n[Installed]\r\n1=D:\\Notes\\notes.exe\r\n", "1.0.0.7",
       "Replacing Notes Pad 1.0.0.7 on D:"},
      {"else the log's", "[App]\r\nVersion=1.0\r\n[Installed]\r\n1=D:\\Notes\\notes.exe\r\n",
       nullptr, "Replacing Notes Pad 1.0 on D:"},
      {"an empty version in the entry counts as none",
       "[App]\r\nVersion=1.0\r\n[Installed]\r\n1=D:\\Notes\\notes.exe\r\n", "",
       "Replacing Notes Pad 1.0 on D:"},
      {"neither has one", "[Installed]\r\n1=D:\\Notes\\notes.exe\r\n", nullptr,
       "Replacing Notes Pad on D:"},
      {"a log that lists no installed files", "[App]\r\nVersion=1.0\r\n[Files]\r\n1=D:\\x\r\n",
       nullptr, "Replacing Notes Pad 1.0 on D:" + compared_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.InstallOld(c.log);
    if (c.entry_version) m.registry.SetValue(kEntryKey, "DisplayVersion", c.entry_version);
    // The lower-case drive text is deliberate input for the line: it must still end in "D:", which
    // is taken from the install root.
    EXPECT_TRUE(m.Replace("d:", "Notes Pad"));
    EXPECT_EQ(m.console.output, c.line + "\r\n");
    ASSERT_EQ(m.processes.starts.size(), 1u);
    const ShellStartRequest& start = m.processes.starts[0].request;
    EXPECT_EQ(start.file, "C:\\pkg\\uninstall.exe");
    EXPECT_EQ(start.parameters, std::string(kUpgrade));
    // Under the installer's lock, which it alone inherits, and waited for.
    EXPECT_TRUE(m.processes.starts[0].inherits_lock);
    // Checked after the run: the lock was inheritable for the start and has been switched back, so
    // a later setup.bat would not receive it.
    EXPECT_FALSE(m.processes.lock_inheritable);
    EXPECT_TRUE(m.processes.starts[0].waited);
    // The entry's key is closed in each case, whether or not it held a version.
    EXPECT_EQ(m.registry.open_keys, 0);
  }
}

TEST(AppUpgradeTest, NoOldLogNoReplacement) {
  Machine m;
  m.files.AddFolder("D:\\tarnwick\\Notes.del");  // a folder is no log
  // Another app's log in the same root must not set off a replacement; only the name from the
  // identity counts.
  m.files.AddFile("D:\\tarnwick\\Other.del");
  EXPECT_TRUE(m.Replace("D:", "Notes"));
  EXPECT_EQ(m.console.output, "");
  EXPECT_TRUE(m.processes.starts.empty());
}

// A package at the top of a drive names its files without a doubled backslash.
TEST(AppUpgradeTest, APackageAtTheTopOfADrive) {
  Machine m;
  // The package's paths are built from the current folder, which here already ends in a backslash.
  m.files.current_folder = "E:\\";
  m.InstallOld("[Installed]\r\n1=D:\\Notes\\notes.exe\r\n");
  EXPECT_TRUE(m.Replace("D:", "Notes"));
  ASSERT_EQ(m.processes.starts.size(), 1u);
  EXPECT_EQ(m.processes.starts[0].request.file, "E:\\uninstall.exe");
  EXPECT_EQ(
      m.processes.starts[0].request.parameters,
      std::string("/upgrade /lock=708 \"E:\\setup\\D\\log.del\" \"D:\\tarnwick\\Notes.del\""));
}

// The old version must be gone before the new one is installed: otherwise what it leaves would
// stay for good, since the new log no longer names it. The old log stays, so a second run tries
// again.
TEST(AppUpgradeTest, AFailedUpgradeInstallsNothing) {
  // The first two cases end with different codes, and any code but 0 counts as failure. In the
  // last two the code is never learnt, and the preset 1 makes them failures as well.
  struct Case {
    const char* name;
    std::function<void(Machine&)> arrange;
  } cases[] = {
      {"the upgrade failed",
       [](Machine& m) { m.processes.exit_codes["C:\\pkg\\uninstall.exe"] = 2; }},
      {"a log that was refused",
       [](Machine& m) { m.processes.exit_codes["C:\\pkg\\uninstall.exe"] = 1; }},
      {"its end cannot be read", [](Machine& m) { m.processes.exit_code_readable = false; }},
      {"no process to wait for", [](Machine& m) { m.processes.give_handle = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    // [Folders] has to name D:\Notes: the folder holds notes.exe, and PrepareAppFolder keeps a
    // folder with contents only when the log names it. Otherwise the run would end before it
    // reached the replacement.
    m.InstallOld(
        "[App]\r\nVersion=1.0\r\n[Folders]\r\nApp=D:\\Notes\r\n"
        "[Installed]\r\n1=D:\\Notes\\notes.exe\r\n");
    c.arrange(m);
    EXPECT_EQ(RunInstaller(m.platform, {"Notes", "/drive=D"}), kInstallFailed);
    const std::string output = m.console.output;
    const std::string ending =
        "Replacing Notes 1.0 on D:\r\n"
        "The old version of Notes could not be removed completely, so nothing was installed\r\n";
    // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap round
    // to a huge position and substr would throw.
    ASSERT_GE(output.size(), ending.size());
    EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
    ASSERT_EQ(m.processes.starts.size(), 1u);  // the uninstaller, never setup.bat
    EXPECT_EQ(m.processes.starts[0].request.file, "C:\\pkg\\uninstall.exe");
    EXPECT_TRUE(m.files.Exists(kOldLog));
    EXPECT_TRUE(m.files.Exists("D:\\Notes\\notes.exe"));
  }
}

// The replacement comes after the app folder is judged and before the script: the script then
// writes the log and the entry anew.
TEST(AppUpgradeTest, TheScriptRunsAfterASuccessfulUpgrade) {
  Machine m;
  m.InstallOld(
      "[App]\r\nVersion=1.0\r\n[Folders]\r\nApp=D:\\Notes\r\n"
      "[Installed]\r\n1=D:\\Notes\\notes.exe\r\n");
  EXPECT_EQ(RunInstaller(m.platform, {"Notes", "/drive=D"}), 0);
  // Stops the test here if a start is missing, since the next lines index both.
  ASSERT_EQ(m.processes.starts.size(), 2u);
  EXPECT_EQ(m.processes.starts[0].request.file, "C:\\pkg\\uninstall.exe");
  EXPECT_EQ(m.processes.starts[1].request.file, "setup.bat");
  // The leading "D" and line break require the replacing line to follow directly on the line
  // before it, with nothing printed in between.
  EXPECT_NE(m.console.output.find("D\r\nReplacing Notes 1.0 on D:\r\n"), std::string::npos)
      << m.console.output;
}

TEST(AppUpgradeTest, AnUninstallerThatCannotStartIsAnError) {
  Machine m;
  m.InstallOld("[Installed]\r\n1=D:\\Notes\\notes.exe\r\n");
  // The start itself fails, unlike an uninstaller that runs and ends with a code: that one returns
  // false, this one raises.
  m.processes.start_errors["C:\\pkg\\uninstall.exe"] = 2;
  try {
    m.Replace("D:", "Notes");
    // Without this, a Replace that simply returned would let the test pass, as its result is not
    // looked at.
    ADD_FAILURE() << "nothing raised";
  } catch (const AppError& error) {
    EXPECT_EQ(error.class_name(), "EOSError");
  }
}

}  // namespace
