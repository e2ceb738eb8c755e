// The real owners, access lists and volume flags as the programs read them, and the descriptors
// they set. Wine derives a file's access list from its Unix mode and keeps none that is set, so
// these cases show that the calls succeed and how Wine's own objects are judged under umask 022;
// what a descriptor does on Windows is the unit tables' matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "protection.h"
#include "scratch.h"
#include "win32_platform.h"

namespace {

TrustedAccounts Trusted(Win32AccessControl& access) {
  return TrustedAccounts(access.RunningAccount());
}

bool Judge(const std::string& path, SecurityFacts* facts) {
  Win32FileSystem files;
  uint32_t error = 99;
  std::unique_ptr<HeldObject> held =
      files.HoldByPath(path, FileSystem::HoldFor::kJudge, nullptr, &error);
  EXPECT_TRUE(held) << path << ": " << error;
  if (!held) return false;
  EXPECT_EQ(held->ReadSecurity(facts), 0u) << path;
  return true;
}

TEST(Win32AccessControl, RunningAccountAndVolumeFlags) {
  Win32AccessControl access;
  EXPECT_EQ(access.RunningAccount().rfind("S-1-5-", 0), 0u) << access.RunningAccount();
  uint32_t flags = 0;
  ASSERT_EQ(access.VolumeFlags("C:\\", &flags), 0u);
  EXPECT_TRUE(KeepsAccessControl(flags)) << std::hex << flags;
  EXPECT_NE(access.VolumeFlags("Q:\\", &flags), 0u) << "a drive that is not there";
}

TEST(Win32FileSystemHolds, WinesOwnFoldersAndFilesAreProtected) {
  Win32AccessControl access;
  char windows[MAX_PATH + 1] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string folder = windows;
  for (const std::string& path :
       {folder, folder + "\\system32", folder + "\\system32\\kernel32.dll", std::string("C:\\")}) {
    SCOPED_TRACE(path);
    SecurityFacts facts;
    if (!Judge(path, &facts)) continue;
    EXPECT_FALSE(facts.is_link);
    EXPECT_TRUE(facts.has_dacl);
    EXPECT_TRUE(IsProtected(facts, Trusted(access)));
    EXPECT_FALSE(LetsOthersRemoveEntries(facts, Trusted(access)));
  }
  // As the drive letter leads to it.
  uint32_t error = 99;
  std::unique_ptr<HeldObject> top = Win32FileSystem().HoldByPath(
      "C:\\", FileSystem::HoldFor::kJudgeWhereItLeads, nullptr, &error);
  ASSERT_TRUE(top) << error;
  SecurityFacts facts;
  EXPECT_EQ(top->ReadSecurity(&facts), 0u);
  EXPECT_FALSE(LetsOthersRemoveEntries(facts, Trusted(access)));
}

// The runner makes this folder on the host with mode 0777, as an open folder of another user
// would read.
TEST(Win32FileSystemHolds, AFolderOpenToEveryoneIsOpen) {
  const char* open = std::getenv("CONTRACT_OPEN_FOLDER");
  ASSERT_NE(open, nullptr) << "the runner names a mode-0777 folder";
  Win32AccessControl access;
  SecurityFacts facts;
  ASSERT_TRUE(Judge(open, &facts));
  EXPECT_FALSE(IsProtected(facts, Trusted(access)));
  EXPECT_TRUE(LetsOthersRemoveEntries(facts, Trusted(access)));
}

TEST(Win32FileSystemHolds, MakesFoldersAndInheritingFiles) {
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string root = scratch / "tarnwick";
  ASSERT_EQ(files.CreateFolderByPath(root, kProtectedRootSddl), 0u);
  EXPECT_EQ(files.CreateFolderByPath(root, kProtectedRootSddl),
            static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(files.CreateFolderByPath(scratch / "missing\\deeper", kProtectedRootSddl),
            static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_NE(files.CreateFolderByPath(scratch / "bad", "not a descriptor"), 0u);

  const std::string log = root + "\\a.del";
  ASSERT_EQ(files.CreateInheritingFileByPath(log, std::string("[App]\r\n\0x", 10)), 0u);
  std::string content;
  EXPECT_TRUE(ReadBytes(log, &content));
  EXPECT_EQ(content, std::string("[App]\r\n\0x", 10));
  EXPECT_EQ(files.CreateInheritingFileByPath(log, "other"),
            static_cast<uint32_t>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(ReadBytes(log, &content));
  EXPECT_EQ(content, std::string("[App]\r\n\0x", 10)) << "nothing made over another";
}

// Whether the restore privilege of the program's token is enabled now.
bool RestoreEnabled() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID restore;
  LookupPrivilegeValueA(nullptr, SE_RESTORE_NAME, &restore);
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<uint64_t> buffer(size / 8 + 1);
  bool enabled = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
      if (entry.Luid.LowPart == restore.LowPart && entry.Luid.HighPart == restore.HighPart) {
        enabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      }
    }
  }
  CloseHandle(token);
  return enabled;
}

TEST(Win32AccessControl, OwnershipPrivilegesAreAsBeforeOnceLetGo) {
  Win32AccessControl access;
  const bool before = RestoreEnabled();
  {
    std::unique_ptr<EnabledPrivileges> enabled = access.EnableOwnershipPrivileges();
    EXPECT_TRUE(RestoreEnabled());
  }
  EXPECT_EQ(RestoreEnabled(), before);
}

// A folder held to be moved: nobody else can open it; it is listed, read and renamed through
// its handle, and what it holds is read relative to it wherever it went.
TEST(Win32FileSystemHolds, AFolderHeldToBeMovedIsReachedThroughItsHandle) {
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string root = scratch / "tarnwick";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\sub.del").c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(root + "\\a.del", "[App]\r\nName=A\r\n"));
  ASSERT_TRUE(WriteBytes(scratch / "outside.txt", "outside"));
  ASSERT_TRUE(
      CreateHardLinkA((root + "\\b.del").c_str(), (scratch / "outside.txt").c_str(), nullptr));
  CreateDirectoryA((scratch / "taken").c_str(), nullptr);

  uint32_t error = 99;
  std::unique_ptr<HeldObject> held =
      files.HoldByPath(root, FileSystem::HoldFor::kMove, nullptr, &error);
  ASSERT_TRUE(held) << error;
  EXPECT_EQ(CreateFileA(root.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  uint32_t attributes = 0;
  EXPECT_EQ(held->ReadAttributes(&attributes), 0u);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY));

  EXPECT_EQ(held->MoveTo(scratch / "taken"), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  const std::string moved = scratch / "tarnwick-untrusted";
  ASSERT_EQ(held->MoveTo(moved), 0u);
  EXPECT_FALSE(PathExists(root));
  EXPECT_TRUE(PathExists(moved + "\\a.del"));
  // The name is free at once for a new root, while the old one is still held.
  ASSERT_EQ(files.CreateFolderByPath(root, kProtectedRootSddl), 0u);

  std::vector<WideFindEntry> entries;
  ASSERT_EQ(held->List(&entries), 0u);
  std::vector<WideText> names;
  for (const WideFindEntry& entry : entries) {
    if (entry.name != u"." && entry.name != u"..") names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<WideText>{u"a.del", u"b.del", u"sub.del"}));

  // An entry as the moved root's logs are read: opened relative to the held folder, shared for
  // reading only.
  auto read = [&](const WideText& name, size_t room, uint32_t* attributes, uint32_t* links,
                  std::string* bytes) {
    uint32_t error = 0;
    std::unique_ptr<HeldObject> entry =
        held->Open(name, OpenFor::kReadingAlone, attributes, &error);
    if (!entry) return error;
    if ((error = entry->Links(links))) return error;
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0u : entry->Read(room, bytes);
  };
  struct Case {
    const char16_t* name;
    bool folder;
    uint32_t links;
    const char* bytes;
  } cases[] = {
      {u"a.del", false, 1, "[App]\r\nName=A\r\n"},
      {u"b.del", false, 2, "outside"},
      {u"sub.del", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + 7));
    uint32_t links = 0;
    std::string bytes;
    ASSERT_EQ(read(c.name, 1024, &attributes, &links, &bytes), 0u);
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
    if (!c.folder) {
      EXPECT_EQ(links, c.links);
    }
    EXPECT_EQ(bytes, c.bytes);
  }
  uint32_t links = 0;
  std::string cut;
  ASSERT_EQ(read(u"a.del", 5, &attributes, &links, &cut), 0u);
  EXPECT_EQ(cut, "[App]");
  std::string missing;
  EXPECT_EQ(read(u"gone.del", 5, &attributes, &links, &missing),
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));

  // A log that someone is writing is not read.
  HANDLE writer =
      CreateFileA((moved + "\\a.del").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::string busy;
  EXPECT_EQ(read(u"a.del", 1024, &attributes, &links, &busy),
            static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);
}

// A folder with one small log in it, as an install root holds one.
bool MakeFolderWithLog(const std::string& folder, const std::string& log) {
  CreateDirectoryA(folder.c_str(), nullptr);
  return WriteBytes(log, "[App]\r\nName=A\r\n");
}

// While the log and its folder are held, neither can be deleted, renamed or replaced; the log
// can still be read and rewritten in place.
TEST(Win32FileSystemHolds, AHeldLogAndFolderCannotBeSwapped) {
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string folder = scratch / "root";
  const std::string log = folder + "\\a.del";
  ASSERT_TRUE(MakeFolderWithLog(folder, log));
  uint32_t error = 99;
  std::unique_ptr<HeldObject> held_folder =
      files.HoldByPath(folder, FileSystem::HoldFor::kJudge, nullptr, &error);
  std::unique_ptr<HeldObject> held_log =
      files.HoldByPath(log, FileSystem::HoldFor::kJudge, nullptr, &error);
  ASSERT_TRUE(held_folder && held_log);

  EXPECT_FALSE(DeleteFileA(log.c_str()));
  EXPECT_FALSE(MoveFileA(log.c_str(), (folder + "\\b.del").c_str()));
  EXPECT_FALSE(MoveFileA(folder.c_str(), (scratch / "moved").c_str()));
  std::string content;
  EXPECT_TRUE(ReadBytes(log, &content));
  EXPECT_EQ(content, "[App]\r\nName=A\r\n");
  // A pre-command may rewrite it, as any writer does that lets others read.
  HANDLE writer = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(writer, "[App]\r\n", 7, &written, nullptr));
  CloseHandle(writer);
  EXPECT_TRUE(WritePrivateProfileStringA("App", "Name", "B", log.c_str())) << GetLastError();

  held_log.reset();
  EXPECT_TRUE(DeleteFileA(log.c_str())) << GetLastError();
  EXPECT_FALSE(MoveFileA(folder.c_str(), (scratch / "moved").c_str())) << "the folder stays held";
  held_folder.reset();
  EXPECT_TRUE(MoveFileA(folder.c_str(), (scratch / "moved").c_str())) << GetLastError();

  EXPECT_EQ(files.HoldByPath(log, FileSystem::HoldFor::kJudge, nullptr, &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
}

// A log held to be judged without writers cannot be held while anyone writes to it, as a writer
// that opened it before its access list changed keeps its rights; nobody can open it for writing
// while it is held, though others may still read it.
TEST(Win32FileSystemHolds, ALogJudgedWithoutWritersShutsWritersOut) {
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string folder = scratch / "root";
  const std::string log = folder + "\\a.del";
  ASSERT_TRUE(MakeFolderWithLog(folder, log));
  HANDLE writer = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  uint32_t error = 99;
  EXPECT_EQ(files.HoldByPath(log, FileSystem::HoldFor::kJudgeWithoutWriters, nullptr, &error),
            nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);

  std::unique_ptr<HeldObject> held =
      files.HoldByPath(log, FileSystem::HoldFor::kJudgeWithoutWriters, nullptr, &error);
  ASSERT_TRUE(held) << error;
  EXPECT_EQ(CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::string content;
  EXPECT_TRUE(ReadBytes(log, &content));
  EXPECT_EQ(content, "[App]\r\nName=A\r\n");
}

// The log is judged through the holds of the way to it: its folder as the way holds it, and the
// log opened relative to that folder, first read alone, then held for the run. Each hold reads
// the owner and access list as a hold by path does, and reading alone is refused while anyone
// writes.
TEST(Win32FileSystemHolds, TheLogIsJudgedThroughTheWaysHolds) {
  ScratchFolder scratch;
  Win32FileSystem files;
  const std::string folder = scratch / "root";
  const std::string log = folder + "\\a.del";
  ASSERT_TRUE(MakeFolderWithLog(folder, log));
  uint32_t attributes = 0, error = 99;
  std::unique_ptr<HeldObject> way_folder =
      files.HoldByPath(folder, FileSystem::HoldFor::kAsItself, &attributes, &error);
  ASSERT_TRUE(way_folder) << error;
  std::unique_ptr<HeldObject> by_path =
      files.HoldByPath(folder, FileSystem::HoldFor::kJudge, nullptr, &error);
  ASSERT_TRUE(by_path) << error;
  SecurityFacts through_way, through_path;
  ASSERT_EQ(way_folder->ReadSecurity(&through_way), 0u);
  ASSERT_EQ(by_path->ReadSecurity(&through_path), 0u);
  EXPECT_EQ(through_way.owner, through_path.owner);
  EXPECT_EQ(through_way.dacl.size(), through_path.dacl.size());
  EXPECT_FALSE(through_way.is_link);

  {
    std::unique_ptr<HeldObject> alone =
        way_folder->Open(u"a.del", OpenFor::kReadingAlone, &attributes, &error);
    ASSERT_TRUE(alone) << error;
    SecurityFacts facts;
    ASSERT_EQ(alone->ReadSecurity(&facts), 0u);
    EXPECT_FALSE(facts.owner.empty());
    EXPECT_FALSE(facts.is_link);
    // Nobody can open it for writing while it is read alone.
    EXPECT_EQ(CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::unique_ptr<HeldObject> held =
        way_folder->Open(u"a.del", OpenFor::kHolding, &attributes, &error);
    EXPECT_TRUE(held) << "held for the run while it is still read alone: " << error;
  }
  HANDLE writer = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(way_folder->Open(u"a.del", OpenFor::kReadingAlone, &attributes, &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);
}

// The desktop shell starts the file itself, from its own environment: the recorder finds where
// to write in the registry, not in this program's environment.
TEST(Win32Processes, TheDesktopShellStartsAProgram) {
  const char* record = std::getenv("CONTRACT_DESKTOP_RECORD");
  ASSERT_NE(record, nullptr) << "the runner names the recorder's file";
  Win32Processes processes;
  const std::string recorder = ProgramFolder() + "\\recorder.exe";
  ASSERT_TRUE(processes.DesktopShellOpen(recorder, std::string("--app=\"https://x.test/a?b=c\""),
                                         SW_SHOWNORMAL));
  std::string content;
  for (int i = 0; i < 100 && !(ReadBytes(record, &content) && !content.empty()); ++i) Sleep(100);
  EXPECT_NE(content.find("--app=\"https://x.test/a?b=c\""), std::string::npos) << content;
}

}  // namespace
