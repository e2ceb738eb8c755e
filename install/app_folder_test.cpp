/*
 * Runs PrepareAppFolder against fakes and compares the error text, the recorded access calls, the
 * paths on the drive and the handles left open. A World holds the fakes and the result; a case
 * changes it first and then calls Prepare, which either fills prepared or turns the raised error
 * into one string. One test follows a folder that is missing, one table goes through folders that
 * exist, and another covers names and creations that are refused.
 */
#include "app_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app_error.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "install_run.h"
#include "package_identity.h"
#include "protection.h"

namespace {

// The drive letter stays lower case because the app folder's path is the given drive text "d:"
// plus the folder name, with nothing folded.
constexpr char kApp[] = "d:\\DemoApp";
// Upper case here, although the drive text is "d:", because InstallRootOf raises the letter when
// the log's path is built.
constexpr char kLog[] = "D:\\tarnwick\\DemoApp.del";
// Has the shape Prepare returns, class name, colon and message, so a case lists only the reason
// that follows.
const std::string kNotOurs =
    std::string("EInstallRoot: The app folder ") + kApp + " is not this app's: ";

// Drive D: with a protected install root; the app folder and this app's log as each case says.
struct World {
  // The expected texts end in "Access is denied", without the full stop and line break this
  // message carries.
  World() {
    files.AddFolder("D:\\tarnwick");
    system.messages[5] = "Access is denied.\r\n";
  }

  // The log has to exist twice: in files so that it can be held and judged, and in profile so that
  // its keys can be read. The text given lands right after the [Folders] header, so each line
  // needs the form name=path with its own line end.
  void AddLog(const std::string& folders_section) {
    files.AddFile(kLog, 0, 0, "log");
    profile.files[kLog] = "[App]\r\nName=Demo App\r\n[Folders]\r\n" + folders_section;
  }

  // Prepares the app folder of d:; returns the error raised, as the run's report line shows it.
  std::string Prepare(const std::string& folder = "DemoApp") {
    // PrepareAppFolder reads only the folder and the log name; the version and the display name
    // are fillers.
    PackageIdentity identity{folder, log_name, "1.0", "Demo App"};
    try {
      // When this raises, the assignment never happens and prepared keeps its defaults: created
      // false and held null.
      prepared = PrepareAppFolder(platform, "d:", identity);
    } catch (const AppError& error) {
      return error.class_name() + ": " + error.message();
    }
    return "";
  }

  FakeConsole console;
  FakeFileSystem files;
  FakeRegistry registry;
  FakeProcesses processes;
  FakeSystemInfo system;
  FakeVersionResources versions;
  // Initialised from files, so it must stay declared after it: members are built in the order of
  // declaration.
  FakeAccessControl access{files};
  FakeProfile profile;
  InstallPlatform platform{console, files, registry, processes, system, versions, access, profile};
  PreparedAppFolder prepared;
  // A member and not a constant, so that a case can give the identity a log name that differs from
  // the folder's.
  std::string log_name = "DemoApp";
};

TEST(AppFolderTest, AMissingFolderIsCreatedProtectedAndHeld) {
  World w;
  EXPECT_EQ(w.Prepare(), "");
  EXPECT_TRUE(w.prepared.created);
  EXPECT_EQ(w.prepared.path, kApp);
  // The first open finds nothing, the folder is then created, and the second open yields the
  // handle that is judged, since creating returns none. No open of the log appears: the new folder
  // is empty, so the check stops before it needs the log.
  EXPECT_EQ(w.access.calls,
            (std::vector<std::string>{"open d:\\DemoApp",
                                      std::string("create d:\\DemoApp ") + kProtectedRootSddl,
                                      "open d:\\DemoApp", "judge d:\\DemoApp"}));
  ASSERT_TRUE(w.prepared.held);
  // The fake counts open handles under the lower-case path, while calls keeps the path as it was
  // passed.
  EXPECT_EQ(w.access.open_now["d:\\demoapp"], 1);
}

TEST(AppFolderTest, AnExistingFolderIsKeptOnlyWhenItIsThisAppsAndProtected) {
  const SecurityFacts open = FakeAccessControl::OpenFacts();
  SecurityFacts subfolders_only = FakeAccessControl::ProtectedFacts();
  // On a folder the append right means adding subfolders. This one entry for ordinary users is
  // enough to make an otherwise protected folder unfit.
  subfolders_only.dacl.push_back({kAceAllowed, 0, kRightAppendData, kSidUsers});
  SecurityFacts others_own = FakeAccessControl::ProtectedFacts();
  // Only the owner differs; the access list stays protected. An owner can rewrite the access list,
  // so ownership is judged on its own and before the list.
  others_own.owner = "S-1-5-21-9-9-9-1002";
  struct Case {
    const char* name;
    std::function<void(World&)> arrange;
    std::string outcome;  // the error's reason; empty when the folder is kept
  };
  const std::string not_named = "it is not empty, and this app's uninstall log does not name it";
  // Every case starts from an existing, empty D:\DemoApp. The reasons follow the order of the
  // checks: link, not a folder, owner, access list, and last the contents against the log.
  const Case cases[] = {
      {"empty, from an install that stopped before its log", [](World&) {}, ""},
      {"this app's log names it",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\app.exe");
         w.AddLog("App=D:\\DemoApp\r\n");
       },
       ""},
      {"the log names it in other letter case, among others",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\app.exe");
         w.AddLog("Cache=D:\\Cache\r\nApp=d:\\demoapp\r\n");
       },
       ""},
      {"not empty, without this app's log",
       [](World& w) { w.files.AddFile("D:\\DemoApp\\notes.txt"); }, not_named},
      {"not empty, the log names another folder",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\notes.txt");
         // Begins with the app folder's whole path, so a comparison by prefix would wrongly match;
         // the values must be equal from end to end.
         w.AddLog("App=D:\\DemoApp2\r\n");
       },
       not_named},
      {"not empty, the log names it only outside [Folders]",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\notes.txt");
         w.files.AddFile(kLog);
         // The section name merely ends in "Folders", and the path appears both as key and as
         // value, so only an exact section lookup refuses it.
         w.profile.files[kLog] = "[EmptyFolders]\r\nD:\\DemoApp\\x=D:\\DemoApp\r\n";
       },
       not_named},
      {"a log's name that leads out of the install root",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\notes.txt");
         w.files.AddFile("D:\\Other.del");
         // The content sits under the very path that joining root and log name would give, and it
         // names the folder. The refusal therefore has to come from the name: "..\Other" contains
         // a backslash, AppLogPath returns "", and no log is read.
         w.profile.files["D:\\tarnwick\\..\\Other.del"] = "[Folders]\r\nApp=D:\\DemoApp\r\n";
         w.log_name = "..\\Other";
       },
       not_named},
      {"the log that names it is open to others",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\notes.txt");
         w.AddLog("App=D:\\DemoApp\r\n");
         w.access.facts["d:\\tarnwick\\demoapp.del"] = FakeAccessControl::OpenFacts();
       },
       not_named},
      {"the log that names it is being written",
       [](World& w) {
         w.files.AddFile("D:\\DemoApp\\notes.txt");
         w.AddLog("App=D:\\DemoApp\r\n");
         // One open writer makes the hold on the log fail, so its contents do not count even
         // though they name the folder.
         w.access.writers["d:\\tarnwick\\demoapp.del"] = 1;
       },
       not_named},
      {"open to everyone, though this app's log names it",
       [&](World& w) {
         w.files.AddFile("D:\\DemoApp\\stop.bat");
         w.AddLog("App=D:\\DemoApp\r\n");
         w.access.facts["d:\\demoapp"] = open;
       },
       "users other than administrators can change it"},
      {"open to everyone and empty", [&](World& w) { w.access.facts["d:\\demoapp"] = open; },
       "users other than administrators can change it"},
      {"users may add subfolders to it",
       [&](World& w) { w.access.facts["d:\\demoapp"] = subfolders_only; },
       "users other than administrators can change it"},
      {"owned by another account",
       [&](World& w) {
         // The log vouches for the folder, yet the owner is judged earlier and the log is never
         // consulted.
         w.AddLog("App=D:\\DemoApp\r\n");
         w.access.facts["d:\\demoapp"] = others_own;
       },
       "it is owned by another account"},
      {"a link",
       [](World& w) {
         w.files.AddFolder("D:\\Elsewhere");
         w.files.ReplaceWithLink("D:\\DemoApp", "D:\\Elsewhere");
       },
       "it is a link"},
      {"a file", [](World& w) { w.files.AddFile("D:\\DemoApp"); }, "it is no folder"},
      {"cannot be judged", [](World& w) { w.access.fail_judge["d:\\DemoApp"] = 5; },
       "Access is denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // Comes before arrange, which may put files into the folder, replace it with a link or turn it
    // into a file.
    w.files.AddFolder("D:\\DemoApp");
    c.arrange(w);
    const std::vector<std::string> before = w.files.AllPaths();
    std::string error = w.Prepare();
    EXPECT_EQ(error, c.outcome.empty() ? "" : kNotOurs + c.outcome);
    EXPECT_FALSE(w.prepared.created);
    // Holds for kept and refused folders alike: judging an existing folder neither adds nor
    // removes a path.
    EXPECT_EQ(w.files.AllPaths(), before);
    EXPECT_TRUE(std::none_of(w.access.calls.begin(), w.access.calls.end(),
                             [](const std::string& call) { return call.rfind("create", 0) == 0; }));
    // A folder that is kept stays held; a refused one is let go with the error.
    EXPECT_EQ(w.access.open_now["d:\\demoapp"], c.outcome.empty() ? 1 : 0);
    // The log's handle is local to LogNamesFolder and closes when that returns, even where the log
    // was accepted. Left open, it could get in the way of the script that rewrites the log.
    EXPECT_EQ(w.access.open_now["d:\\tarnwick\\demoapp.del"], 0);
  }
}

// The first three names are refused before the drive is touched. The fourth is a good name whose
// creation fails with error 5, which gives the other wording, "cannot be created".
TEST(AppFolderTest, ANameThatLeadsAnywhereElseOrCannotBeMadeIsRefused) {
  struct Case {
    const char* folder;
    std::function<void(World&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"..\\Windows", nullptr,
       "EInstallRoot: The app folder d:\\..\\Windows is not this app's: it is not one folder "
       "name"},
      {"Demo\\App", nullptr,
       "EInstallRoot: The app folder d:\\Demo\\App is not this app's: it is not one folder name"},
      {"TARNWICK", nullptr,
       "EInstallRoot: The app folder d:\\TARNWICK is not this app's: it is not one folder name"},
      {"DemoApp", [](World& w) { w.access.fail_create["d:\\DemoApp"] = 5; },
       "EInstallRoot: The app folder d:\\DemoApp cannot be created: Access is denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    World w;
    // Calling an empty std::function throws, so the cases with nullptr must skip it.
    if (c.arrange) c.arrange(w);
    const std::vector<std::string> before = w.files.AllPaths();
    EXPECT_EQ(w.Prepare(c.folder), c.error);
    // A refusal leaves no half-made folder behind.
    EXPECT_EQ(w.files.AllPaths(), before);
  }
}

}  // namespace
