/*
 * Runs GetShellFolders on a fake machine whose registry and file system note each call before
 * passing it on. The tests can so check not only the two short paths or the error raised, but also
 * the order of the lookups, the room passed and where they stopped. Open keys are counted as well,
 * since success closes the key and a failure leaves that to the key's owner.
 */
#include "shell_folders.h"

#include <gtest/gtest.h>

#include "app_error.h"
#include "fake_file_system.h"
#include "fake_registry.h"

namespace {

constexpr char kKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kDesktop[] = "C:\\Users\\Public\\Desktop";
constexpr char kPrograms[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

class RecordingRegistry : public FakeRegistry {
 public:
  // Noted before the fake answers, so a query that fails is listed too. The room is part of the
  // entry, which proves that kShellFolderRoom was passed on.
  int32_t QueryValue(RegKey key, const std::string& name, size_t room,
                     std::string* value) override {
    queried.push_back(name + " " + std::to_string(room));
    return FakeRegistry::QueryValue(key, name, room, value);
  }
  std::vector<std::string> queried;  // "<name> <room>"
};

class RecordingFileSystem : public FakeFileSystem {
 public:
  // The noted path shows what the registry step produced: the stored folder, or the marker
  // ("?Desktop", "?Start") when no value was read.
  uint32_t ShortPath(const std::string& path, size_t room, std::string* short_path) override {
    shortened.push_back(path + " " + std::to_string(room));
    return FakeFileSystem::ShortPath(path, room, short_path);
  }
  std::vector<std::string> shortened;  // "<path> <room>"
};

// A machine whose Shell Folders key names two existing folders.
struct Machine {
  Machine() {
    registry.SetValue(kKey, "Common Desktop", kDesktop);
    registry.SetValue(kKey, "Common Programs", kPrograms);
    files.AddFolder(kDesktop);
    files.AddFolder(kPrograms);
    // Only the programs folder gets a separate short form. The desktop has none, and the first
    // test expects its path back unchanged.
    files.short_paths[kPrograms] = "C:\\PROGRA~3\\MICROS~1\\Windows\\STARTM~1\\Programs";
  }
  RecordingRegistry registry;
  RecordingFileSystem files;
};

TEST(ShellFoldersTest, ShortensBothFoldersAndClosesTheKey) {
  Machine m;
  RecordingRegistry& registry = m.registry;
  RecordingFileSystem& files = m.files;
  // Bound to the registry that the call opens it from; GetShellFolders resets it on success, so it
  // is already closed while still in scope.
  ScopedKey key(registry);
  ShellFolders folders;
  GetShellFolders(registry, &key, files, &folders);
  EXPECT_EQ(folders.desktop, kDesktop);
  EXPECT_EQ(folders.programs, "C:\\PROGRA~3\\MICROS~1\\Windows\\STARTM~1\\Programs");
  // Read access in the default view: no 32- or 64-bit view flag.
  EXPECT_EQ(registry.open_access, std::vector<uint32_t>{kKeyRead | kKeyWow64View32});
  EXPECT_EQ(registry.queried,
            (std::vector<std::string>{"Common Desktop 261", "Common Programs 261"}));
  EXPECT_EQ(files.shortened, (std::vector<std::string>{std::string(kDesktop) + " 261",
                                                       std::string(kPrograms) + " 261"}));
  EXPECT_FALSE(key.is_open());
  EXPECT_EQ(registry.open_keys, 0);
}

// Each case breaks one step of a working machine. The desktop is resolved before the programs
// folder, so a desktop failure must leave "Common Programs" unqueried, while a programs failure
// shows both queries.
TEST(ShellFoldersTest, FirstUnresolvedFolderRaisesAndLeavesTheKeyOpen) {
  struct Case {
    const char* name;
    void (*arrange)(Machine&);
    const char* message;
    std::vector<std::string> queried;
    std::vector<std::string> shortened;
    int open_keys;  // after the failure, before the run's end
  };
  // The code in the message tells the cases apart: 123 is the system's invalid-name error, raised
  // for a marker that stayed in place; 2 means the folder was not found; 122 means the short form
  // did not fit. When the key cannot be opened nothing is queried, yet the marker still goes
  // through the short-path step.
  const Case cases[] = {
      {"no key at all",
       [](Machine& t) { t.registry = RecordingRegistry(); },
       "Bad Desktop Path 123",
       {},
       {"?Desktop 261"},
       0},
      {"key cannot be read",
       [](Machine& t) { t.registry.deny_read.insert(kKey); },
       "Bad Desktop Path 123",
       {},
       {"?Desktop 261"},
       0},
      {"desktop value missing: programs never queried",
       [](Machine& t) {
         // Machine's constructor has already set both values, so a fresh registry is needed to
         // have just one of them.
         t.registry = RecordingRegistry();
         t.registry.SetValue(kKey, "Common Programs", kPrograms);
       },
       "Bad Desktop Path 123",
       {"Common Desktop 261"},
       {"?Desktop 261"},
       1},
      {"programs value missing",
       [](Machine& t) {
         t.registry = RecordingRegistry();
         t.registry.SetValue(kKey, "Common Desktop", kDesktop);
       },
       "Bad StartMenu Path 123",
       {"Common Desktop 261", "Common Programs 261"},
       {std::string(kDesktop) + " 261", "?Start 261"},
       1},
      {"desktop folder deleted",
       [](Machine& t) {
         // The registry still names the desktop, so its real path, not the marker, reaches the
         // short-path step and fails there with 2.
         t.files = RecordingFileSystem();
         t.files.AddFolder(kPrograms);
       },
       "Bad Desktop Path 2",
       {"Common Desktop 261"},
       {std::string(kDesktop) + " 261"},
       1},
      {"value longer than the room keeps the marker",
       [](Machine& t) {
         // 273 characters, above the room of 261.
         t.registry.SetValue(kKey, "Common Programs", "C:\\" + std::string(270, 'p'));
       },
       "Bad StartMenu Path 123",
       {"Common Desktop 261", "Common Programs 261"},
       {std::string(kDesktop) + " 261", "?Start 261"},
       1},
      {"short form longer than the room",
       [](Machine& t) { t.files.short_paths[kDesktop] = "C:\\" + std::string(260, 'd'); },
       "Bad Desktop Path 122",
       {"Common Desktop 261"},
       {std::string(kDesktop) + " 261"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine t;
    // Must come before the ScopedKey is made, since several cases replace the whole registry by
    // assignment.
    c.arrange(t);
    {
      // The inner block ends the key's life before the last check: open_keys is c.open_keys inside
      // it, and 0 once the destructor has closed what the failure left open.
      ScopedKey key(t.registry);
      ShellFolders folders;
      try {
        GetShellFolders(t.registry, &key, t.files, &folders);
        ADD_FAILURE() << "no error raised";
      } catch (const AppError& error) {
        EXPECT_EQ(error.class_name(), "EShellFolders");
        EXPECT_EQ(error.message(), c.message);
      }
      EXPECT_EQ(t.registry.queried, c.queried);
      EXPECT_EQ(t.files.shortened, c.shortened);
      EXPECT_EQ(t.registry.open_keys, c.open_keys);
    }
    EXPECT_EQ(t.registry.open_keys, 0);
  }
}

}  // namespace
