/*
 * Checks the building and the writing of an app's registry entry against fakes for the files,
 * profile, clock, versions and registry. The building tests feed log text through a fresh World
 * and compare the values as a map from name to typed text. The writing tests skip that step and
 * hand a small fixed list to a fake registry, then look at what is left there. Most cases are rows
 * of a table, run in a loop under a trace that names the failing row.
 */
#include "app_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "sha256.h"

namespace {

using Values = std::map<std::string, std::string>;

constexpr char kLog[] = "D:\\tarnwick\\Notes.del";
constexpr char kUninstall[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The log's path appears with forward slashes because a backslash in a registry path would start a
// subkey.
const std::string kEntry = std::string(kUninstall) + "\\tarnwick D:/tarnwick/Notes.del";

// The fakes hold one program for each outcome: notes.exe has a version, plain.txt has none,
// broken.exe exists but its version cannot be read, and sub is a folder.
struct World {
  World() {
    files.AddFile("D:\\Acme\\notes.exe", 0, 0, "MZ");
    files.AddFile("D:\\Acme\\plain.txt", 0, 0, "text");
    files.AddFolder("D:\\Acme\\sub");
    versions.versions["D:\\Acme\\notes.exe"] = {2, 10, 0, 15};
    versions.versions["C:\\pkg\\install.exe"] = {1, 0, 0, 0};
    versions.unreadable["D:\\Acme\\broken.exe"] = true;
    files.AddFile("D:\\Acme\\broken.exe", 0, 0, "MZ");
    system.windows_folder = "C:\\Windows";
    system.module_path = "C:\\pkg\\install.exe";
  }

  // Builds the entry for one log and returns it as a map. The text goes into the profile only, not
  // into the fake file system, so LogSha256 is missing unless the test also adds the log as a
  // file.
  Values Describe(const std::string& log, const std::string& given_name = "Acme Notes",
                  int64_t payload = 5000, const std::string& log_path = kLog) {
    profile.files[log_path] = log;
    AppFacts facts{log_path, "D:\\tarnwick\\uninstall.exe", given_name, payload};
    Values shown;
    for (const EntryValue& v : AppEntryValues(profile, files, system, versions, facts)) {
      // Checked before the store below, because the map would silently merge a name that was given
      // twice.
      EXPECT_EQ(shown.count(v.name), 0u) << v.name;
      // The type is part of the text, so a number written as a string fails the comparison.
      shown[v.name] = v.is_number ? "REG_DWORD " + std::to_string(v.number) : "REG_SZ " + v.text;
    }
    return shown;
  }

  FakeFileSystem files;
  FakeProfile profile;
  FakeSystemInfo system;
  FakeVersionResources versions;
};

const char kRun[] = "\"D:\\tarnwick\\uninstall.exe\" \"D:\\tarnwick\\Notes.del\"";

TEST(AppEntryTest, FullEntryOfALogWithNameAndProgram) {
  World w;
  // The whole map is compared, so an extra value fails as well as a missing one. The default
  // payload of 5000 bytes gives (5000 + 1023) / 1024 = 5, and the log is not in the file system,
  // so no digest is expected.
  EXPECT_EQ(w.Describe("[App]\r\nName=Notes Pro\r\nProgram=D:\\Acme\\notes.exe\r\n"),
            (Values{
                {"DisplayName", "REG_SZ Notes Pro"},
                {"UninstallString", std::string("REG_SZ ") + kRun},
                {"QuietUninstallString", std::string("REG_SZ \"C:\\Windows\\System32\\cmd.exe\" "
                                                     "/d /v:off /s /c \"") +
                                             kRun + " < NUL\""},
                {"Publisher", "REG_SZ tarnwick"},
                {"InstallLocation", "REG_SZ D:\\Acme"},
                {"DisplayIcon", "REG_SZ D:\\Acme\\notes.exe"},
                {"DisplayVersion", "REG_SZ 2.10.0.15"},
                {"EstimatedSize", "REG_DWORD 5"},
                {"InstallDate", "REG_SZ 20251214"},
                {"NoModify", "REG_DWORD 1"},
                {"NoRepair", "REG_DWORD 1"},
            }));
}

// Each value that has a source is there exactly when its source is.
TEST(AppEntryTest, ValuesFollowTheirSources) {
  // The three optional columns have different needs: the location needs only a full path, the icon
  // an existing file, and the version either [App] Version or a file whose version can be read. So
  // gone.exe still gives "D:\Acme" but no icon.
  struct Case {
    const char* name;
    std::string log;
    std::string given_name;
    std::string display_name;
    const char* location;  // nullptr: no such value
    const char* icon;
    const char* version;
  } cases[] = {
      {"no [App] Name: the installer's argument", "[App]\r\nProgram=D:\\Acme\\notes.exe\r\n",
       "Acme Notes", "Acme Notes", "D:\\Acme", "D:\\Acme\\notes.exe", "2.10.0.15"},
      {"empty Name", "[App]\r\nName=\r\n", "Acme Notes", "Acme Notes", nullptr, nullptr, nullptr},
      {"no Name and no argument: the log's name", "", "", "Notes", nullptr, nullptr, nullptr},
      {"no Program", "[App]\r\nName=N\r\n", "", "N", nullptr, nullptr, nullptr},
      // An empty name would be the installer's own file to the version query.
      {"empty Program", "[App]\r\nName=N\r\nProgram=\r\n", "", "N", nullptr, nullptr, nullptr},
      {"relative Program", "[App]\r\nName=N\r\nProgram=notes.exe\r\n", "", "N", nullptr, nullptr,
       nullptr},
      {"Program missing", "[App]\r\nName=N\r\nProgram=D:\\Acme\\gone.exe\r\n", "", "N", "D:\\Acme",
       nullptr, nullptr},
      {"Program a folder", "[App]\r\nName=N\r\nProgram=D:\\Acme\\sub\r\n", "", "N", "D:\\Acme",
       nullptr, nullptr},
      {"Program without a version", "[App]\r\nName=N\r\nProgram=D:\\Acme\\plain.txt\r\n", "", "N",
       "D:\\Acme", "D:\\Acme\\plain.txt", nullptr},
      {"Program with an unreadable version", "[App]\r\nName=N\r\nProgram=D:\\Acme\\broken.exe\r\n",
       "", "N", "D:\\Acme", "D:\\Acme\\broken.exe", nullptr},
      {"Program at the top of a drive", "[App]\r\nName=N\r\nProgram=D:\\notes.exe\r\n", "", "N",
       "D:\\", nullptr, nullptr},
      // The version that the package states wins over the program's own.
      {"[App] Version and a Program with a version",
       "[App]\r\nName=N\r\nVersion=2.1\r\nProgram=D:\\Acme\\notes.exe\r\n", "", "N", "D:\\Acme",
       "D:\\Acme\\notes.exe", "2.1"},
      {"[App] Version and a Program without one",
       "[App]\r\nName=N\r\nProgram=D:\\Acme\\plain.txt\r\nVersion=1.5\r\n", "", "N", "D:\\Acme",
       "D:\\Acme\\plain.txt", "1.5"},
      {"[App] Version without Program", "[App]\r\nName=N\r\nVersion=3.0\r\n", "", "N", nullptr,
       nullptr, "3.0"},
      {"[App] Version and a missing Program",
       "[App]\r\nName=N\r\nVersion=3.0\r\nProgram=D:\\Acme\\gone.exe\r\n", "", "N", "D:\\Acme",
       nullptr, "3.0"},
      {"empty [App] Version: the program's",
       "[App]\r\nName=N\r\nVersion=\r\nProgram=D:\\Acme\\notes.exe\r\n", "", "N", "D:\\Acme",
       "D:\\Acme\\notes.exe", "2.10.0.15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Values values = w.Describe(c.log, c.given_name);
    EXPECT_EQ(values["DisplayName"], "REG_SZ " + c.display_name);
    auto expect = [&](const char* name, const char* text) {
      if (text) {
        EXPECT_EQ(values[name], std::string("REG_SZ ") + text) << name;
      } else {
        // Absence is tested with count, since indexing the map would add the name. The indexing in
        // the message runs only once the check has failed.
        EXPECT_EQ(values.count(name), 0u) << name << ": " << values[name];
      }
    };
    expect("InstallLocation", c.location);
    expect("DisplayIcon", c.icon);
    expect("DisplayVersion", c.version);
    // Both commands come from the caller's facts and the Windows folder, not from the log's text,
    // so they are there in every row.
    EXPECT_EQ(values.count("UninstallString"), 1u);
    EXPECT_EQ(values.count("QuietUninstallString"), 1u);
  }
}

TEST(AppEntryTest, EstimatedSizeIsRoundedUpToWholeKilobytes) {
  // 1 byte gives 1024 / 1024 = 1, 1024 bytes give 2047 / 1024 = 1, and 1025 give 2. The last size
  // is 4294967296 KB, one more than 32 bits can hold, so it is held at 4294967295, which is what
  // -1 becomes in the cast below.
  for (auto [bytes, kilobytes] :
       {std::pair<int64_t, int>{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {4294967296LL * 1024, -1}}) {
    SCOPED_TRACE(bytes);
    World w;
    EXPECT_EQ(w.Describe("", "N", bytes)["EstimatedSize"],
              "REG_DWORD " + std::to_string(static_cast<uint32_t>(kilobytes)));
  }
}

// cmd.exe would expand %NAME% inside the quotes: such a path gets no quiet command at all.
TEST(AppEntryTest, LogPathWithPercentGetsNoQuietCommand) {
  World w;
  Values values = w.Describe("", "N", 0, "D:\\tarnwick\\100%PATH%.del");
  EXPECT_EQ(values.count("QuietUninstallString"), 0u);
  // Only the quiet command drops out; the ordinary one keeps the percent signs as they are.
  EXPECT_EQ(values["UninstallString"],
            "REG_SZ \"D:\\tarnwick\\uninstall.exe\" \"D:\\tarnwick\\100%PATH%.del\"");
}

// The digest of the log's bytes vouches for the log later, wherever it lies; a log that cannot
// be read whole gets none, and so is never vouched for.
TEST(AppEntryTest, LogDigestIsOfTheWholeLog) {
  // The rows stand on both sides of the limit: 1048576 bytes get a digest and 1048577 do not. An
  // empty log counts as read and gets one too.
  struct Case {
    const char* name;
    std::string content;
    uint32_t read_error;
    bool has_digest;
  } cases[] = {
      {"a log", "[App]\r\nName=N\r\n", 0, true},
      {"an empty log", "", 0, true},
      {"a log of the largest size", std::string(kLogDigestRoom, 'x'), 0, true},
      {"a log one byte larger", std::string(kLogDigestRoom + 1, 'x'), 0, false},
      {"a log that cannot be read", "[App]", kErrorSharingViolation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // The digest is taken from the file system's bytes, while Describe fills only the profile, so
    // the content has to be added here.
    w.files.AddFile(kLog, 0, 0, c.content);
    if (c.read_error) w.files.fail_read[kLog] = c.read_error;
    Values values = w.Describe("", "N");
    if (c.has_digest) {
      EXPECT_EQ(values["LogSha256"], "REG_SZ " + Sha256Hex(c.content));
    } else {
      EXPECT_EQ(values.count("LogSha256"), 0u) << values["LogSha256"];
    }
  }
  // The rows above compare with Sha256Hex itself and would agree with it even if it were wrong, so
  // this last check pins the digest of a known log as a literal.
  World w;
  w.files.AddFile(kLog, 0, 0, "[App]\r\nName=N\r\n");
  EXPECT_EQ(w.Describe("", "N")["LogSha256"],
            "REG_SZ 6f453ced1fa06e94d6bbe50f5ae83cdb7a4c00aa1a88f1ea6a0bc38dbd0b6423");
}

// One text and one number, so both kinds of write run. NoModify comes last, so refusing it fails
// the write after DisplayName is already stored.
std::vector<EntryValue> SomeValues() {
  return {{"DisplayName", false, "Notes", 0}, {"NoModify", true, "", 1}};
}

TEST(AppEntryTest, WriteReplacesAnEntryWhole) {
  FakeRegistry registry;
  registry.SetValue(kEntry, "DisplayName", "Old");
  // The new list has no DisplayVersion, so this value would remain if the entry were only written
  // over.
  registry.SetValue(kEntry, "DisplayVersion", "0.9");
  EXPECT_EQ(WriteAppEntry(registry, kLog, SomeValues()), kRegOk);
  EXPECT_EQ(registry.Values(kEntry),
            (Values{{"DisplayName", "REG_SZ Notes"}, {"NoModify", "REG_DWORD 1"}}));
  EXPECT_EQ(registry.open_keys, 0);
  // On 64-bit Windows the two registry views can hold different keys under one path, so the
  // removal and the writing must both name the 32-bit view.
  for (uint32_t access : registry.open_access) EXPECT_TRUE(access & kKeyWow64View32);
  for (uint32_t view : registry.delete_views) EXPECT_EQ(view, kKeyWow64View32);
}

// Each row fails a different step: making the key, setting the second value, or removing the old
// entry. The first two must leave no entry behind, while the third stops before any write and must
// leave the old entry as it was.
TEST(AppEntryTest, FailedWriteLeavesNoHalfEntry) {
  struct Case {
    const char* name;
    std::function<void(FakeRegistry&)> fault;
    bool old_entry_stays;
  } cases[] = {
      {"key cannot be made", [](FakeRegistry& r) { r.deny_create.insert(kEntry); }, false},
      {"a value cannot be set", [](FakeRegistry& r) { r.deny_set.insert("NoModify"); }, false},
      {"old entry cannot be replaced", [](FakeRegistry& r) { r.deny_delete.insert(kEntry); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    registry.AddKey(kUninstall);
    // The other rows start without an entry, so they also show that having nothing to remove does
    // not stop the write.
    if (c.old_entry_stays) registry.SetValue(kEntry, "DisplayName", "Old");
    c.fault(registry);
    // The code must be that of the failed step, even though a removal runs after it in the first
    // two rows.
    EXPECT_EQ(WriteAppEntry(registry, kLog, SomeValues()), kRegAccessDenied);
    EXPECT_EQ(registry.Exists(kEntry), c.old_entry_stays);
    if (c.old_entry_stays) {
      EXPECT_EQ(registry.Values(kEntry), (Values{{"DisplayName", "REG_SZ Old"}}));
    }
    // The key must be closed on the failing paths too, including the one where it was never
    // opened.
    EXPECT_EQ(registry.open_keys, 0);
  }
}

}  // namespace
