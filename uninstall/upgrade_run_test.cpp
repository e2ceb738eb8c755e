/*
 * Drives the uninstaller's upgrade through its command line on a machine made of fakes, and checks
 * what is printed, started, deleted and kept. The fixture ties the fakes into one platform: a test
 * writes the two logs, adds files and keys, calls Run, and reads the outcome back from the same
 * fakes. Two of the tables share one machine between their rows, so their loops reset what a row
 * could leave for the next. The lock table builds a new machine for each row instead. One test
 * starts the normal run, to show that it leaves the upgrade's sections alone.
 */
#include "upgrade_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "setup_lock.h"
#include "uninstall_run.h"

namespace {

constexpr char kOldLog[] = "C:\\tarnwick\\demo.del";
constexpr char kNewLog[] = "C:\\pkg\\setup\\C\\log.del";
// The old log's path stands in this name with forward slashes, since a backslash would split the
// name of a registry key into subkeys. An upgrade must leave the entry in place.
constexpr char kEntryKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick C:/tarnwick/demo.del";

using Paths = std::vector<std::string>;

// The set-up is in the constructor rather than in SetUp, so a machine that is built by hand,
// outside the test runner, is ready for use too.
class UpgradeRunTest : public ::testing::Test {
 public:
  UpgradeRunTest() {
    system.locale = UsEnglishLocale();
    // The texts end with a full stop and a line break, as the system's do. The refusal for a
    // missing new log is expected without either, so this form also exercises the trimming.
    system.messages[2] = "The system cannot find the file specified.\r\n";
    system.messages[3] = "The system cannot find the path specified.\r\n";
    files.AddFolder("C:\\pkg");  // the current folder
    files.AddFile("C:\\tarnwick\\uninstall.exe");
    // The old version's programs, named without a folder, where the judge finds them.
    files.AddFile("C:\\WINDOWS\\system32\\stop.exe");
    // Present from the start, so that finding it after an upgrade proves that the run left it
    // alone.
    registry.SetValue(kEntryKey, "DisplayName", "Demo");
  }

  // A log lives in two fakes: its sections are read through the profile, while its existence is
  // checked and its file held through the file system. A log put into the profile alone counts as
  // gone. Writing to the same path again replaces the text, which the tables rely on.
  void WriteLog(const std::string& path, const std::string& text) {
    profile.files[path] = text;
    files.AddFile(path);
  }

  // Starts at the uninstaller's entry point rather than at RunUpgrade, so that the recognition of
  // the switch is covered as well. The new log comes before the old one; swapped, the run would
  // delete what the new version installs.
  int Run(const std::vector<std::string>& arguments = {"/upgrade", kNewLog, kOldLog}) {
    return RunUninstaller(platform, arguments, "report.example.test");
  }

  // The lines written, without the two headings that every run writes first.
  Paths Removals() const {
    // Cuts the output at each CR LF: "ab\r\ncd\r\n" has breaks at 2 and 6, so the cuts start at 0
    // and 4 and give "ab" and "cd". Text after the last break is left out.
    Paths lines;
    size_t start = 0;
    for (size_t end; (end = console.output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(console.output.substr(start, end - start));
    }
    // The headings go only when both stand first, so the output of a run that was refused before
    // them comes back whole. The size test comes first because a refusal may have written a single
    // line, or none.
    if (lines.size() >= 2 && lines[0] == "Executing commands..." &&
        lines[1] == "Deleting what the new version does not install...") {
      lines.erase(lines.begin(), lines.begin() + 2);
    }
    return lines;
  }

  FakeConsole console;
  FakeFileSystem files;
  FakeRegistry registry;
  FakeProcesses processes;
  FakeSystemInfo system;
  FakeProfile profile;
  FakeVersionResources versions;
  // Built over the fake file system, so it must be declared after it: members are initialised in
  // the order of their declaration. The platform takes all of the fakes and therefore comes last.
  FakeAccessControl access{files};
  UninstallPlatform platform{console, files,   registry, processes,
                             system,  profile, versions, access};
};

// Version 2 drops a program with its shortcut, a data file, a folder and a key; what the app made
// meanwhile, and what both versions install, stay.
TEST_F(UpgradeRunTest, WhatTheNewVersionLacksGoesAndTheRestStays) {
  // Each kind of entry has one that goes and one that stays. Demo.url is missing from the new
  // [Files], yet stays because its file name is among the new [Shortcuts]; "File Compare.url" is
  // in neither and goes from both of its folders. The folder "C:\Demo\old\deep\" has four
  // backslashes and "C:\Demo\old\" three, so the deeper one is removed first although the log
  // lists it second.
  WriteLog(kOldLog,
           "[App]\r\nName=Demo\r\nVersion=1.0\r\n"
           "[PreExecute]\r\n1=stop.exe /all\r\n"
           "[Folders]\r\nApp=C:\\Demo\r\n"
           "[EmptyFolders]\r\nC:\\Demo\\~removed=C:\\Demo\r\n"
           "[Keys]\r\nSoftware\\Demo=hkcu\r\nSoftware\\DemoTools=hklm\r\n"
           "[PostExecute]\r\n1=post.exe\r\n"
           "[Installed]\r\n1=C:\\Demo\\demo.exe\r\n2=C:\\Demo\\bin\\fc.exe\r\n"
           "3=C:\\Demo\\data\\defaults.ini\r\n4=C:\\Demo\\bin\\\r\n5=C:\\Demo\\old\\\r\n"
           "6=C:\\Demo\\old\\deep\\\r\n7=C:\\Demo\\data\\\r\n"
           "[Shortcuts]\r\n1=Demo.url\r\n2=File Compare.url\r\n"
           "[Files]\r\n"
           "C:\\Users\\Public\\Desktop\\Demo.url=C:\\Users\\Public\\Desktop\\Demo.url\r\n"
           "C:\\Users\\Public\\Desktop\\File Compare.url=C:\\Users\\Public\\Desktop\\File "
           "Compare.url\r\n"
           "C:\\Programs\\File Compare.url=C:\\Programs\\File Compare.url\r\n");
  // Letter case differs from the old log's: paths and key names compare without it.
  WriteLog(kNewLog,
           "[App]\r\nName=Demo\r\nVersion=2.0\r\n"
           "[Keys]\r\nSOFTWARE\\demo=HKCU\r\n"
           "[Installed]\r\n1=c:\\demo\\DEMO.EXE\r\n2=C:\\Demo\\data\\\r\n"
           "[Shortcuts]\r\n1=demo.url\r\n"
           "[Files]\r\n");
  // The files user.dat and made.log are in neither log: they stand for what the app made itself.
  for (const char* path :
       {"C:\\Demo\\demo.exe", "C:\\Demo\\bin\\fc.exe", "C:\\Demo\\data\\defaults.ini",
        "C:\\Demo\\data\\user.dat", "C:\\Demo\\made.log", "C:\\Users\\Public\\Desktop\\Demo.url",
        "C:\\Users\\Public\\Desktop\\File Compare.url", "C:\\Programs\\File Compare.url"}) {
    files.AddFile(path);
  }
  files.AddFolder("C:\\Demo\\old\\deep");
  registry.SetValue("HKCU\\Software\\Demo\\Settings", "Greeting", "Hello");
  registry.AddKey("HKLM\\Software\\DemoTools");

  EXPECT_EQ(Run(), 0);
  // The order is that of the run: [Installed] files, then [Files], then keys, each in the old
  // log's order. Removed folders write no line, so only the checks of the file system below show
  // that they went.
  EXPECT_EQ(Removals(), (Paths{
                            "File: C:\\Demo\\bin\\fc.exe deleted",
                            "File: C:\\Demo\\data\\defaults.ini deleted",
                            "File: C:\\Users\\Public\\Desktop\\File Compare.url deleted",
                            "File: C:\\Programs\\File Compare.url deleted",
                            "HKEY_LOCAL_MACHINE\\Software\\DemoTools...OK",
                        }));
  // The bin folder holds fc.exe at first and can go only because files are deleted before folders.
  for (const char* gone :
       {"C:\\Demo\\bin", "C:\\Demo\\data\\defaults.ini", "C:\\Demo\\old",
        "C:\\Users\\Public\\Desktop\\File Compare.url", "C:\\Programs\\File Compare.url"}) {
    EXPECT_FALSE(files.Exists(gone)) << gone;
  }
  for (const char* kept : {"C:\\Demo\\demo.exe", "C:\\Demo\\data\\user.dat", "C:\\Demo\\made.log",
                           "C:\\Users\\Public\\Desktop\\Demo.url", kOldLog, kNewLog}) {
    EXPECT_TRUE(files.Exists(kept)) << kept;
  }
  EXPECT_FALSE(registry.Exists("HKLM\\Software\\DemoTools"));
  // A value in a subkey shows that the whole tree was spared, not just its top key.
  EXPECT_EQ(registry.Values("HKCU\\Software\\Demo\\Settings").at("Greeting"), "REG_SZ Hello");
  EXPECT_TRUE(registry.Exists(kEntryKey));
  // The old version's commands close the app; nothing else is started or opened, nothing asked.
  ASSERT_EQ(processes.starts.size(), 1u);
  // The log says "stop.exe /all" without a folder; what is started is the full path that the judge
  // found.
  EXPECT_EQ(processes.starts[0].request.file, "C:\\WINDOWS\\system32\\stop.exe");
  // Without the wait, the deletions could begin while the app still has its files open.
  EXPECT_TRUE(processes.starts[0].waited);
  EXPECT_TRUE(processes.desktop_opens.empty());
  EXPECT_TRUE(processes.command_lines.empty());
  EXPECT_EQ(console.reads, 0);
  EXPECT_EQ(console.title, "");
}

TEST_F(UpgradeRunTest, RulesForEachKindOfEntry) {
  // A row gives both logs' sections and what must be true afterwards. In gone and kept, a path
  // that begins with "HK" is a registry key and any other is a file or folder; the loop creates
  // them before the run, and prepare adds what the row needs beyond that.
  struct Case {
    const char* name;
    std::string old_sections;
    std::string new_sections;
    std::function<void(UpgradeRunTest&)> prepare;
    Paths lines;
    Paths gone;
    Paths kept;
    // A refused path fails the run, a skipped one does not. In the row on paths that are not full,
    // "demo.exe" is refused and gives kRemovalFailed, while "\" is too short to count as a folder
    // and "C:\" names a drive, so both are passed over without a line.
    int code;
  } cases[] = {
      {"an old log without [Installed] compares its files and keys only",
       "[Folders]\r\n1=C:\\Demo\r\n[Files]\r\n1=C:\\Desktop\\Old.url\r\n2=C:\\Desktop\\A.url\r\n"
       "[Keys]\r\nSoftware\\Old=hkcu\r\n",
       "[Installed]\r\n1=C:\\Demo\\a.exe\r\n[Shortcuts]\r\n1=A.url\r\n",
       [](UpgradeRunTest& t) {
         // On disk in the app's folder but in no log: without an old [Installed] there is nothing
         // to compare it with, so it stays.
         t.files.AddFile("C:\\Demo\\old.exe");
         t.registry.AddKey("HKCU\\Software\\Old");
       },
       {"File: C:\\Desktop\\Old.url deleted", "HKEY_CURRENT_USER\\Software\\Old...OK"},
       {"C:\\Desktop\\Old.url"},
       {"C:\\Demo\\old.exe", "C:\\Desktop\\A.url"},
       0},
      {"a [Files] value that both versions name stays",
       "[Files]\r\n1=C:\\Demo\\settings.dat\r\n",
       "[Files]\r\nx=c:\\demo\\Settings.dat\r\n",
       nullptr,
       {},
       {},
       {"C:\\Demo\\settings.dat"},
       0},
      {"a folder that holds what the app made stays, and that is no failure",
       "[Installed]\r\n1=C:\\Demo\\cache\\\r\n2=C:\\Demo\\cache\\index.dat\r\n",
       "",
       [](UpgradeRunTest& t) { t.files.AddFile("C:\\Demo\\cache\\made.dat"); },
       {"File: C:\\Demo\\cache\\index.dat deleted"},
       {"C:\\Demo\\cache\\index.dat"},
       {"C:\\Demo\\cache\\made.dat"},
       0},
      {"a key under the other root is not the same key",
       "[Keys]\r\nSoftware\\Demo=hklm\r\nSoftware\\Odd=hkcr\r\n",
       "[Keys]\r\nSoftware\\Demo=hkcu\r\n",
       [](UpgradeRunTest& t) {
         t.registry.AddKey("HKCU\\Software\\Demo");
         // The log gives this key the root hkcr. DeleteKeys treats a root other than hkcu as the
         // local machine, so without its check for the two known roots this key would be deleted.
         t.registry.AddKey("HKLM\\Software\\Odd");
       },
       {"HKEY_LOCAL_MACHINE\\Software\\Demo...OK"},
       {"HKLM\\Software\\Demo"},
       {"HKCU\\Software\\Demo", "HKLM\\Software\\Odd"},
       0},
      // The second root's entry names the key with a trailing backslash, since a section names
      // each entry once.
      {"one key under both roots stays while the new log names it, in either spelling",
       "[Keys]\r\nSoftware\\Demo=hklm\r\nSoftware\\Demo\\=hkcu\r\n",
       "[Keys]\r\nSoftware\\Demo=hkcu\r\nSoftware\\Demo\\=hklm\r\n",
       [](UpgradeRunTest& t) {
         // The old log pairs the two spellings with the roots the other way round from the new
         // one. With the trailing backslash dropped, both logs hold "software\demo=hkcu" and
         // "software\demo=hklm", so each old entry finds its match.
         t.registry.AddKey("HKCU\\Software\\Demo");
         t.registry.AddKey("HKLM\\Software\\Demo");
       },
       {},
       {},
       {"HKCU\\Software\\Demo", "HKLM\\Software\\Demo"},
       0},
      {"one key under both roots, of which the new log keeps one",
       "[Keys]\r\nSoftware\\Demo=hkcu\r\nSoftware\\Demo\\=hklm\r\n",
       "[Keys]\r\nSoftware\\Demo\\=hkcu\r\n",
       [](UpgradeRunTest& t) {
         // The new log's "Software\Demo\" under hkcu matches the old "Software\Demo" under hkcu,
         // and the hklm entry finds no match. The printed line keeps the trailing backslash, as it
         // shows the name the way the old log spells it.
         t.registry.AddKey("HKCU\\Software\\Demo");
         t.registry.AddKey("HKLM\\Software\\Demo");
       },
       {"HKEY_LOCAL_MACHINE\\Software\\Demo\\...OK"},
       {"HKLM\\Software\\Demo"},
       {"HKCU\\Software\\Demo"},
       0},
      {"a file already gone is done",
       "[Installed]\r\n1=C:\\Demo\\gone.exe\r\n",
       "",
       nullptr,
       {"File: C:\\Demo\\gone.exe already gone"},
       {},
       {},
       0},
      {"a file that cannot be deleted fails the run, and the others still go",
       "[Installed]\r\n1=C:\\Demo\\busy.exe\r\n2=C:\\Demo\\b.exe\r\n",
       "",
       [](UpgradeRunTest& t) {
         // The failed deletion only clears the success flag, so the loop goes on to b.exe and the
         // run reports the failure in its exit code at the end.
         t.files.fail_delete["C:\\Demo\\busy.exe"] = kErrorSharingViolation;
       },
       {"Couldn't delete C:\\Demo\\busy.exe", "File: C:\\Demo\\b.exe deleted"},
       {"C:\\Demo\\b.exe"},
       {"C:\\Demo\\busy.exe"},
       kRemovalFailed},
      {"a key that cannot be deleted fails the run",
       "[Keys]\r\nSoftware\\Demo=hkcu\r\n",
       "",
       [](UpgradeRunTest& t) { t.registry.deny_delete.insert("HKCU\\Software\\Demo"); },
       {"HKEY_CURRENT_USER\\Software\\Demo...FAILED"},
       {},
       {"HKCU\\Software\\Demo"},
       kRemovalFailed},
      {"a path that is not full is never touched",
       "[Installed]\r\n1=demo.exe\r\n2=\\\r\n3=C:\\\r\n",
       "",
       [](UpgradeRunTest& t) { t.files.AddFile("C:\\pkg\\demo.exe"); },
       {"REFUSED a relative path: demo.exe"},
       {},
       {"C:\\pkg\\demo.exe", "C:\\pkg"},
       kRemovalFailed},
      // The top of a drive is never removed, empty or not.
      {"a folder entry that names a whole drive is skipped",
       "[Installed]\r\n1=D:\\\r\n",
       "",
       [](UpgradeRunTest& t) { t.files.AddFolder("D:\\"); },
       {},
       {},
       {"D:\\"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeRunTest& t = *this;
    files.AddFolder("C:\\Demo");
    for (const std::string& path : c.gone) {
      // A search backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      if (path.rfind("HK", 0) != 0) files.AddFile(path);
    }
    for (const std::string& path : c.kept) {
      if (path.rfind("HK", 0) == 0) registry.AddKey(path);
      // The check for existence matters for C:\pkg, a folder made by the constructor, which must
      // not be added again as a file.
      if (path.rfind("HK", 0) != 0 && !files.Exists(path)) files.AddFile(path);
    }
    for (const std::string& path : c.gone) {
      if (path.rfind("HK", 0) == 0) registry.AddKey(path);
    }
    // Runs after the common set-up, so that a row can build on it. Rows without extra needs pass
    // nullptr, and calling an empty std::function would throw.
    if (c.prepare) c.prepare(t);
    WriteLog(kOldLog, "[App]\r\nName=Demo\r\n" + c.old_sections);
    WriteLog(kNewLog, "[App]\r\nName=Demo\r\n" + c.new_sections);
    // Removals reads the whole output, so the lines of earlier rows have to go first.
    console.output.clear();
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(Removals(), c.lines);
    for (const std::string& path : c.gone) {
      EXPECT_FALSE(path.rfind("HK", 0) == 0 ? registry.Exists(path) : files.Exists(path)) << path;
    }
    for (const std::string& path : c.kept) {
      EXPECT_TRUE(path.rfind("HK", 0) == 0 ? registry.Exists(path) : files.Exists(path)) << path;
    }
    // Holds for rows that fail as well as for those that succeed: the upgrade leaves the old log
    // in place either way.
    EXPECT_TRUE(files.Exists(kOldLog));
    // The rows share one machine, so a fault left set here would also strike later rows that use
    // the same path or key.
    files.fail_delete.clear();
    registry.deny_delete.clear();
  }
}

// The old log is judged as a normal run judges it, and the arguments must name both logs: a
// refusal touches nothing and asks nothing, since install.exe shares its console and its input.
TEST_F(UpgradeRunTest, RefusalsTouchNothing) {
  const std::string usage =
      "The upgrade takes two full paths: the new version's log, then the old one's";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(UpgradeRunTest&)> prepare;
    // The whole output expected, not just a part: a refusal comes before the headings, so nothing
    // else may be written.
    std::string line;
  } cases[] = {
      {"no logs", {"/upgrade"}, nullptr, usage},
      {"one log", {"/upgrade", kNewLog}, nullptr, usage},
      {"three logs", {"/upgrade", kNewLog, kOldLog, kOldLog}, nullptr, usage},
      {"a relative path", {"/upgrade", "setup\\C\\log.del", kOldLog}, nullptr, usage},
      {"a new log that is not there",
       {"/upgrade", "C:\\pkg\\setup\\D\\log.del", kOldLog},
       nullptr,
       "The new version's log C:\\pkg\\setup\\D\\log.del cannot be read: The system cannot find "
       "the path specified"},
      {"an old log open to others",
       {"/Upgrade", kNewLog, kOldLog},
       [](UpgradeRunTest& t) {
         // The fake looks its facts up by the path in lower case.
         t.access.facts["c:\\tarnwick\\demo.del"] = FakeAccessControl::OpenFacts(kRightWriteData);
       },
       "The uninstall log C:\\tarnwick\\demo.del can be changed by users other than "
       "administrators, so it is not run"},
      {"a current folder open to others",
       {"/UPGRADE", kNewLog, kOldLog},
       [](UpgradeRunTest& t) {
         t.access.facts["c:\\pkg"] = FakeAccessControl::OpenFacts(kRightWriteData);
       },
       "The current folder C:\\pkg can be changed by users other than administrators, so nothing "
       "is run from it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old log has both a command and a file to delete, so a run that went on in spite of the
    // refusal would show in either check below.
    WriteLog(kOldLog, "[PreExecute]\r\n1=stop.exe\r\n[Installed]\r\n1=C:\\Demo\\a.exe\r\n");
    WriteLog(kNewLog, "[App]\r\nName=Demo\r\n");
    files.AddFile("C:\\Demo\\a.exe");
    // The old log is judged before the current folder. If the open log of the row before were left
    // set, the row for the current folder would end with the log's line instead.
    access.facts.clear();
    if (c.prepare) c.prepare(*this);
    console.output.clear();
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_EQ(console.output, c.line + "\r\n");
    EXPECT_TRUE(files.Exists("C:\\Demo\\a.exe"));
    EXPECT_TRUE(processes.starts.empty());
    EXPECT_EQ(console.reads, 0);
  }
}

// A log that is gone by the time the run holds it lists nothing: nothing is removed or run.
TEST_F(UpgradeRunTest, AnOldLogThatIsGoneRemovesNothing) {
  WriteLog(kNewLog, "[App]\r\nName=Demo\r\n");
  // Put into the profile but not into the file system, so the text could still be read although no
  // file is held. The run passes on whether it holds a file, and without one the log lists
  // nothing; otherwise stop.exe would run and a.exe would be deleted.
  profile.files[kOldLog] = "[PreExecute]\r\n1=stop.exe\r\n[Installed]\r\n1=C:\\Demo\\a.exe\r\n";
  files.AddFile("C:\\Demo\\a.exe");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(files.Exists("C:\\Demo\\a.exe"));
  EXPECT_TRUE(processes.starts.empty());
}

// The old version's commands are judged as a normal run judges them: one that others could have
// changed is not run, and the run fails, so that nothing is installed over an app left open.
TEST_F(UpgradeRunTest, ACommandOthersCouldChangeIsRefusedAndFailsTheRun) {
  WriteLog(kOldLog, "[PreExecute]\r\n1=C:\\Open\\stop.exe\r\n[Installed]\r\n1=C:\\Demo\\a.exe\r\n");
  WriteLog(kNewLog, "[App]\r\nName=Demo\r\n");
  files.AddFile("C:\\Open\\stop.exe");
  files.AddFile("C:\\Demo\\a.exe");
  // The open rights are set on the folder and not on stop.exe itself: a program counts as
  // changeable when its folder is.
  access.facts["c:\\open"] = FakeAccessControl::OpenFacts();
  EXPECT_EQ(Run(), kRemovalFailed);
  EXPECT_NE(console.output.find("REFUSED to run a command: C:\\Open"), std::string::npos)
      << console.output;
  EXPECT_TRUE(processes.starts.empty());
  // A refused command does not stop the run: the deletions still take place, and the failure shows
  // only in the exit code.
  EXPECT_FALSE(files.Exists("C:\\Demo\\a.exe"));
}

// The normal run reads neither section of the upgrade: what [Installed] names outside the log's
// removals stays.
TEST_F(UpgradeRunTest, TheNormalRunIgnoresTheUpgradeSections) {
  WriteLog(kOldLog,
           "[Installed]\r\n1=C:\\Elsewhere\\a.exe\r\n2=C:\\Elsewhere\\\r\n"
           "[Shortcuts]\r\n1=C:\\Elsewhere\\b.url\r\n");
  files.AddFile("C:\\Elsewhere\\a.exe");
  files.AddFile("C:\\Elsewhere\\b.url");
  files.AddFile("C:\\tarnwick\\other.del");
  console.input = {""};
  // Without the switch the same program makes a normal run, with the log as its argument.
  EXPECT_EQ(Run({kOldLog}), 0);
  EXPECT_TRUE(files.Exists("C:\\Elsewhere\\a.exe"));
  EXPECT_TRUE(files.Exists("C:\\Elsewhere\\b.url"));
  // Unlike an upgrade, the normal run removes its log, which also proves that it ran to its end
  // and was not refused.
  EXPECT_FALSE(files.Exists(kOldLog));
}

}  // namespace

namespace {

// The upgrade works under the lock of the install.exe that starts it and waits for it; started
// without that lock, it takes the lock as every run does, so that no switch bypasses it.
// A fresh machine for each case of a table.
class UpgradeMachine : public UpgradeRunTest {
  // The test framework's TestBody is pure virtual, so a fixture can be built by hand only when a
  // subclass defines it. It stays empty because the table's loop does the work.
  void TestBody() override {}
};

TEST(UpgradeRunLockTest, TheLockIsPassedDownOrTaken) {
  // Built from the fake's own handle; the row in other letter case writes the same number out as
  // 708.
  const std::string passed = "/lock=" + std::to_string(FakeProcesses::kLockHandle);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // The handle has to be passed down and also be named by the switch: "/lock=12" fails although
    // the lock itself was passed.
    uint64_t passed_lock;  // the handle the starting run passed down; 0: none
    // Also tells whether old.exe must be gone: 0 means that the upgrade did its work, any other
    // code that it touched nothing.
    int code;
    const char* first_line;
  } cases[] = {
      {"passed down by the installer, which holds it",
       {"/upgrade", passed, kNewLog, kOldLog},
       FakeProcesses::kLockHandle,
       0,
       "Executing commands..."},
      {"in other letter case",
       {"/upgrade", "/LOCK=708", kNewLog, kOldLog},
       FakeProcesses::kLockHandle,
       0,
       "Executing commands..."},
      {"no switch: waited for like any run",
       {"/upgrade", kNewLog, kOldLog},
       0,
       kAnotherSetupRunning,
       "Waiting for another setup program to end..."},
      {"a value that is no handle to the lock",
       {"/upgrade", "/lock=12", kNewLog, kOldLog},
       FakeProcesses::kLockHandle,
       kAnotherSetupRunning,
       "Waiting for another setup program to end..."},
      {"a value that is no number",
       {"/upgrade", "/lock=0x2c4", kNewLog, kOldLog},
       FakeProcesses::kLockHandle,
       kAnotherSetupRunning,
       "Waiting for another setup program to end..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeMachine t;
    // The new [Installed] is empty, so a run that gets past the lock deletes old.exe, which makes
    // the file a sign of whether the lock let it through.
    t.WriteLog(kOldLog, "[App]\r\nName=Demo\r\n[Installed]\r\n1=C:\\Demo\\old.exe\r\n");
    t.WriteLog(kNewLog, "[App]\r\nName=Demo\r\n[Installed]\r\n");
    t.files.AddFile("C:\\Demo\\old.exe");
    // Long enough to outlast the wait, so a run that has to take the lock itself ends with
    // kAnotherSetupRunning. The value "0x2c4" is 708 in hexadecimal, the right handle, and still
    // does not count, since the switch takes decimal digits.
    t.processes.other_run_until = 20 * 60 * 1000;  // the installer's run holds the lock
    t.processes.passed_lock = c.passed_lock;
    EXPECT_EQ(t.Run(c.arguments), c.code);
    // The first line tells the two ways apart: a run that accepts the passed lock goes straight to
    // its heading, and one that must take the lock first says that it waits.
    EXPECT_EQ(t.console.output.substr(0, t.console.output.find("\r\n")), c.first_line);
    EXPECT_EQ(t.files.Exists("C:\\Demo\\old.exe"), c.code != 0);
    EXPECT_EQ(t.console.reads, 0);  // an upgrade never asks
  }
}

}  // namespace
