/*
 * Drives PrepareInstallRoot against fakes of the platform and checks the three things a run leaves
 * behind: the console text, the paths in the fake file system, and the ordered list of calls that
 * the access control fake records. Each test builds a World, bends it into one situation, calls
 * Prepare and then looks at that same World, so a fresh one is needed per case. The order of the
 * recorded calls matters as much as the result, because it shows when handles are held and when
 * privileges are on. The table-driven tests differ only in how they prepare the World and in the
 * text they expect.
 */
#include "install_root.h"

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
#include "protection.h"
#include "sha256.h"

namespace {

// Follows the fake clock: hour 17, minute 7 and second 9 give "170709", each part padded to two
// digits. The "d:" is in lower case because the root's name is built from the drive text that
// Prepare passes.
constexpr char kMoved[] = "d:\\tarnwick-untrusted-20251214-170709";
// The whole console output when no log is reported on; the log cases append their own line to it.
const std::string kMovedLine =
    std::string("The install root d:\\tarnwick was open to other users; it is now ") + kMoved +
    ", and a new protected root takes its place\r\n";

// Drive D: with an install root open to everyone, which holds a planted uninstaller and a
// folder with a log of its own; or without a root.
struct World {
  explicit World(bool with_root = true) {
    files.AddFolder("D:");
    if (with_root) {
      files.AddFile("D:\\tarnwick\\uninstall.exe", 0, 0, "planted");
      files.AddFile("D:\\tarnwick\\sub\\Deep.del", 0, 0, "deep");
      // Vouched for, yet in a subfolder: only logs directly in the root are carried, so this one
      // must stay behind in each case that moves the root.
      Vouch("sub\\Deep.del", "deep");
    }
    // Keyed by the lower-case path that Prepare's "d:" leads to. Without a root there is nothing
    // to judge, and these facts go unused.
    access.facts["d:\\tarnwick"] = FakeAccessControl::OpenFacts();
    // The errors expected below lack the full stop and line break that these texts end with, so
    // the tests also pin that SystemMessage takes them off.
    system.messages[5] = "Access is denied.\r\n";
    system.messages[32] = "The process cannot access the file because it is being used.\r\n";
    system.messages[183] = "Cannot create a file when that file already exists.\r\n";
  }

  // Gives the log of that name in D:\tarnwick an entry that vouches for these bytes.
  void Vouch(const std::string& name, const std::string& bytes) {
    // The digest is of the bytes passed in, not of a file, so a test can vouch for one text and
    // put another on the disk.
    registry.SetValue(
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick D:/tarnwick/" +
            name,
        "LogSha256", Sha256Hex(bytes));
  }

  // Prepares the root of d:; returns the error raised, as the run's report line shows it.
  std::string Prepare() {
    try {
      // Assigned only on success: after an error, outcome still holds its default, created ==
      // false.
      outcome = PrepareInstallRoot(platform, "d:");
    } catch (const AppError& error) {
      return error.class_name() + ": " + error.message();
    }
    return "";
  }

  // The paths below a folder, as the fake shows them, without the folder itself.
  std::vector<std::string> Inside(const std::string& folder) const {
    std::vector<std::string> found;
    for (const std::string& path : files.AllPaths()) {
      std::string lower = path;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      // The added backslash keeps the moved folder out: "d:\tarnwick-untrusted-..." starts with
      // "d:\tarnwick" but not with "d:\tarnwick\". Only the path is lowered, so the folder must be
      // passed in lower case.
      if (lower.rfind(folder + "\\", 0) == 0) found.push_back(path);
    }
    return found;
  }

  // The order of these members matters, as they are initialised in the order of declaration:
  // access takes files, and platform takes the fakes above it.
  FakeConsole console;
  FakeFileSystem files;
  std::unique_ptr<HeldObject> held;  // something in the root that is open, if any
  FakeRegistry registry;
  FakeProcesses processes;
  FakeSystemInfo system;
  FakeVersionResources versions;
  FakeAccessControl access{files};
  FakeProfile profile;
  InstallPlatform platform{console, files, registry, processes, system, versions, access, profile};
  InstallRootOutcome outcome;
};

// The two outcomes that need no move: neither turns the privileges on, and neither prints a line.
TEST(InstallRootTest, AMissingRootIsMadeAndAProtectedOneLeft) {
  World missing(false);
  EXPECT_EQ(missing.Prepare(), "");
  EXPECT_TRUE(missing.outcome.created);
  // The failed open alone tells that the root is missing, so there is no handle to judge or close
  // before the folder is created.
  EXPECT_EQ(missing.access.calls,
            (std::vector<std::string>{"open d:\\tarnwick",
                                      std::string("create d:\\tarnwick ") + kProtectedRootSddl}));

  World kept;
  // A root without facts of its own passes for protected in the fake.
  kept.access.facts.clear();
  EXPECT_EQ(kept.Prepare(), "");
  EXPECT_FALSE(kept.outcome.created);
  // The handle is closed as soon as the judgement is made, and nothing follows it: no move and no
  // creation.
  EXPECT_EQ(kept.access.calls, (std::vector<std::string>{"open d:\\tarnwick", "judge d:\\tarnwick",
                                                         "close d:\\tarnwick"}));
  EXPECT_EQ(kept.console.output, "");
}

// A root that is not shown to be protected is moved aside as itself and replaced; nothing in it
// but vouched logs reaches the new root.
TEST(InstallRootTest, RootsThatOthersCouldChangeAreMovedAside) {
  struct Case {
    const char* name;
    std::function<void(World&)> prepare;
    std::string moved;
  } cases[] = {
      {"open to everyone", [](World&) {}, kMoved},
      {"owned by another user",
       [](World& w) {
         // Everything but the owner is as in a protected root, so the owner alone must be enough
         // to fail it.
         SecurityFacts facts = FakeAccessControl::ProtectedFacts();
         facts.owner = "S-1-5-21-9-9-9-2002";
         w.access.facts["d:\\tarnwick"] = facts;
       },
       kMoved},
      {"shut even to administrators",
       [](World& w) { w.access.fail_judge["d:\\tarnwick"] = kErrorAccessDenied; }, kMoved},
      {"its access list cannot be read",
       [](World& w) { w.access.fail_read["d:\\tarnwick"] = kErrorAccessDenied; }, kMoved},
      {"the stamped name taken once already",
       [](World& w) { w.files.AddFolder(std::string(kMoved)); }, std::string(kMoved) + "-2"},
      {"the stamped name taken up to -3",
       [](World& w) {
         // Files here rather than folders: whatever has the name, it is taken. The plain name,
         // "-2" and "-3" fail in turn, and the fourth try gets "-4".
         for (const char* taken : {"", "-2", "-3"}) w.files.AddFile(std::string(kMoved) + taken);
       },
       std::string(kMoved) + "-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.prepare(w);
    EXPECT_EQ(w.Prepare(), "");
    EXPECT_TRUE(w.outcome.created);
    EXPECT_EQ(w.console.output,
              "The install root d:\\tarnwick was open to other users; it is now " + c.moved +
                  ", and a new protected root takes its place\r\n");
    // The old contents go along with the renamed folder; nothing in it is deleted.
    EXPECT_EQ(w.files.Content(c.moved + "\\uninstall.exe"), "planted");
    EXPECT_EQ(w.files.Content(c.moved + "\\sub\\Deep.del"), "deep");
    EXPECT_TRUE(w.files.Exists("D:\\tarnwick"));
    EXPECT_EQ(w.Inside("d:\\tarnwick"), std::vector<std::string>{});
    // The old folder stays held until ReplaceRoot returns, after the carrying of logs, so letting
    // go of it comes last, and under its new name.
    EXPECT_EQ(w.access.calls.back(), "let go of " + c.moved);
    EXPECT_NE(std::find(w.access.calls.begin(), w.access.calls.end(),
                        std::string("create d:\\tarnwick ") + kProtectedRootSddl),
              w.access.calls.end());
    EXPECT_TRUE(w.access.open_now.empty());
  }
}

// A root that is a link is renamed as the link; what it leads to is neither moved nor read.
TEST(InstallRootTest, ARootThatIsALinkIsMovedAsTheLink) {
  World w;
  w.files.ReplaceWithLink("D:\\tarnwick", "D:\\elsewhere");
  w.files.AddFile("D:\\elsewhere\\Acme.del", 0, 0, "[App]");
  // With an entry that vouches for it, this log would be carried if the link were followed; only
  // the check of the reparse attribute in ReplaceRoot prevents that.
  w.Vouch("Acme.del", "[App]");
  w.access.facts.clear();  // what it leads to would pass for protected
  EXPECT_EQ(w.Prepare(), "");
  EXPECT_EQ(w.console.output, kMovedLine);
  EXPECT_EQ(w.files.AttributesOf(kMoved), kAttributeDirectory | kAttributeReparsePoint);
  EXPECT_EQ(w.files.Content("D:\\elsewhere\\Acme.del"), "[App]");
  EXPECT_FALSE(w.files.Exists("D:\\tarnwick\\Acme.del"));
  for (const std::string& call : w.access.calls) {
    EXPECT_NE(call.rfind("list ", 0), 0u) << call;
    EXPECT_NE(call.rfind("read ", 0), 0u) << call;
  }
}

// Each log directly in the moved root is carried only when it is a plain file with one link
// whose bytes its app's entry vouches for.
TEST(InstallRootTest, LogsAreCarriedOnlyWhenTheirEntriesVouchForThem) {
  // A log left behind is named by its path in the moved folder, a carried one by its path in the
  // new root.
  const std::string left =
      std::string("The uninstall log ") + kMoved + "\\Acme.del was left behind: ";
  const std::string carried =
      "Carried over d:\\tarnwick\\Acme.del: its contents are as this installer wrote them\r\n";
  const std::string log = "[App]\r\nName=Acme\r\n";
  struct Case {
    const char* name;
    std::function<void(World&)> prepare;
    std::string line;
    bool is_carried;
  } cases[] = {
      {"a plain log its entry vouches for",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log);
         w.Vouch("Acme.del", log);
       },
       carried, true},
      {"a link",
       [&](World& w) {
         // The link leads to a folder that holds the vouched bytes, so the refusal must come from
         // the link and not from the contents.
         w.files.AddFile("D:\\victim\\Acme.del", 0, 0, log);
         w.files.AddFolderLink("D:\\tarnwick\\Acme.del", "D:\\victim");
         w.Vouch("Acme.del", log);
       },
       left + "it is not a plain file with one link\r\n", false},
      {"a link that only the opened entry shows",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, kAttributeReparsePoint, log);
         w.Vouch("Acme.del", log);
       },
       left + "it is not a plain file with one link\r\n", false},
      {"a folder",
       [&](World& w) {
         w.files.AddFolder("D:\\tarnwick\\Acme.del");
         w.Vouch("Acme.del", "");
       },
       left + "it is not a plain file with one link\r\n", false},
      {"two hard links",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log);
         // The bytes match the digest; the link count of 2 is the only reason to refuse.
         w.files.SetLinks("D:\\tarnwick\\Acme.del", 2);
         w.Vouch("Acme.del", log);
       },
       left + "it is not a plain file with one link\r\n", false},
      {"no entry", [&](World& w) { w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log); },
       left + "no installed app's entry vouches for its contents\r\n", false},
      {"an entry without a digest",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log);
         // The entry exists but has no LogSha256 value, which counts the same as having no entry.
         w.registry.SetValue(
             "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tarnwick "
             "D:/tarnwick/Acme.del",
             "DisplayName", "Acme");
       },
       left + "no installed app's entry vouches for its contents\r\n", false},
      {"changed contents",
       [&](World& w) {
         // The entry vouches for the text without the added section, so the digests differ.
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log + "[PreExecute]\r\n1=evil.exe\r\n");
         w.Vouch("Acme.del", log);
       },
       left + "its contents changed since it was installed\r\n", false},
      {"contents that cannot be read, as while someone writes them",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log);
         w.Vouch("Acme.del", log);
         // Keyed by the moved path, since logs are read only after the rename. A failed read is
         // reported like changed contents, without the system's message.
         w.access.fail_read_entry[std::string(kMoved) + "\\Acme.del"] = kErrorSharingViolation;
       },
       left + "its contents changed since it was installed\r\n", false},
      {"a log that cannot be made in the new root",
       [&](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, log);
         w.Vouch("Acme.del", log);
         // Here the log passes every check and only its creation in the new root fails, so the
         // line gives the system's message instead.
         w.access.fail_carry["d:\\tarnwick\\Acme.del"] = kErrorAccessDenied;
       },
       left + "Access is denied\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.prepare(w);
    // A log left behind is no error: the run goes on with the new root, and the log's line is the
    // only sign of it.
    EXPECT_EQ(w.Prepare(), "");
    EXPECT_EQ(w.console.output, kMovedLine + c.line);
    EXPECT_EQ(w.Inside("d:\\tarnwick"), c.is_carried
                                            ? std::vector<std::string>{"d:\\tarnwick\\Acme.del"}
                                            : std::vector<std::string>{});
    if (c.is_carried) {
      EXPECT_EQ(w.files.Content("D:\\tarnwick\\Acme.del"), log);
    }
    // Holds for carried logs too: carrying makes a copy and leaves the old file in place.
    EXPECT_TRUE(w.files.Exists(std::string(kMoved) + "\\Acme.del")) << "left where it was";
    EXPECT_TRUE(w.access.open_now.empty());
  }
}

// The ownership privileges are on for the open and the rename alone: the new root is made, and
// the logs read, without them.
TEST(InstallRootTest, PrivilegesAreOnForTheMoveAlone) {
  World w;
  w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, "[App]");
  w.Vouch("Acme.del", "[App]");
  EXPECT_EQ(w.Prepare(), "");
  // The root is opened twice: once to be judged, without privileges, and once to be moved, with
  // them. They are restored before the new root is created. Deep.del is missing from the reads
  // because only the moved folder itself is listed.
  EXPECT_EQ(w.access.calls, (std::vector<std::string>{
                                "open d:\\tarnwick",
                                "judge d:\\tarnwick",
                                "close d:\\tarnwick",
                                "privileges on",
                                "open to move d:\\tarnwick",
                                std::string("move d:\\tarnwick to ") + kMoved,
                                "privileges restored",
                                std::string("create d:\\tarnwick ") + kProtectedRootSddl,
                                std::string("list ") + kMoved,
                                std::string("read ") + kMoved + "\\Acme.del",
                                "carry d:\\tarnwick\\Acme.del",
                                std::string("let go of ") + kMoved,
                            }));
}

// A root that cannot be moved aside and replaced ends the run; the privileges are as before,
// whatever failed, and what took the root's name meanwhile is neither judged nor used.
TEST(InstallRootTest, ARootThatCannotBeReplacedEndsTheRun) {
  const std::string cannot = "EInstallRoot: The install root d:\\tarnwick cannot be replaced: ";
  struct Case {
    const char* name;
    std::function<void(World&)> prepare;
    std::string error;
  } cases[] = {
      {"someone has it open",
       [](World& w) { w.access.fail_move_open["d:\\tarnwick"] = kErrorSharingViolation; },
       cannot + "The process cannot access the file because it is being used"},
      {"something inside is open",
       [](World& w) {
         uint32_t attributes = 0, error = 0;
         // Kept in the World so that the handle is still open when Prepare runs; Windows refuses
         // to rename a folder while something below it is open.
         w.held = w.files.HoldByPath("D:\\tarnwick\\sub", FileSystem::HoldFor::kAsItself,
                                     &attributes, &error);
       },
       cannot + "Access is denied"},
      {"every name is taken",
       [](World& w) {
         w.files.AddFolder(std::string(kMoved));
         // With the plain name this takes all 99 names that MoveToFreeName tries, so the error of
         // the last try, "-99", is the one reported.
         for (int n = 2; n <= 99; ++n)
           w.files.AddFolder(std::string(kMoved) + "-" + std::to_string(n));
       },
       cannot + "Cannot create a file when that file already exists"},
      {"the rename is refused", [](World& w) { w.access.fail_move[kMoved] = kErrorAccessDenied; },
       cannot + "Access is denied"},
      {"the name reappears between the move and the creation",
       [](World& w) {
         w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, "[App]");
         w.Vouch("Acme.del", "[App]");
         // Runs between the rename and the creation, and brings the root's name back with a
         // vouched log in it. At this point ReplaceRoot takes "already exists" as a failure,
         // unlike the first creation in PrepareInstallRoot, which judges the root again.
         w.access.after_move = [&w](const std::string&) {
           w.files.AddFile("D:\\tarnwick\\Acme.del", 0, 0, "[App]");
         };
       },
       cannot + "Cannot create a file when that file already exists"},
      {"the new root cannot be made",
       [](World& w) { w.access.fail_create["d:\\tarnwick"] = kErrorAccessDenied; },
       cannot + "Access is denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.prepare(w);
    EXPECT_EQ(w.Prepare(), c.error);
    // The line about the move is written only once the new root exists, so a failure at either
    // step prints nothing here; the raised error is the only report.
    EXPECT_EQ(w.console.output, "");
    const std::vector<std::string>& calls = w.access.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "privileges on"), 1);
    // Fail throws from inside the block that holds the privileges, and unwinding must restore them
    // just as the normal end of the block does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "privileges restored"), 1);
    auto restored = std::find(calls.begin(), calls.end(), "privileges restored");
    // The count above makes sure that there is an entry to start from; without it this loop would
    // check nothing. The prefix "open" covers "open to move" as well.
    for (auto it = restored; it != calls.end(); ++it) {
      EXPECT_NE(it->rfind("open", 0), 0u) << "nothing is opened after the move: " << *it;
      EXPECT_NE(it->rfind("carry", 0), 0u) << *it;
    }
    EXPECT_TRUE(w.access.open_now.empty());
  }
}

}  // namespace
