// The real Windows side of each platform interface. Only the programs' main files and the
// contract tests include this; the logic never sees Windows.
#pragma once

#include "access_control.h"
#include "console.h"
#include "file_system.h"
#include "processes.h"
#include "profile.h"
#include "registry.h"
#include "system_info.h"
#include "version_resources.h"

// Standard input and output handles, used through WriteFile and ReadFile so that the bytes are
// exactly ours: no text-mode translation, and no read past the current line.
class Win32Console : public Console {
 public:
  Win32Console();
  void Write(std::string_view bytes) override;
  std::string ReadLine(bool* at_end) override;
  void SetTitle(const std::string& title) override;

 private:
  void* output_;
  void* input_;
  bool input_ended_ = false;
};

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<FindHandle> FindFirstByPath(const std::string& pattern, FindEntry* first,
                                              uint32_t* error) override;
  uint32_t SetAttributesByPath(const std::string& path, uint32_t attributes) override;
  uint32_t DeleteFileByPath(const std::string& path) override;
  uint32_t RemoveFolderByPath(const std::string& path) override;
  uint32_t CopyOverByPath(const std::string& from, const std::string& to) override;
  uint32_t ReadStartByPath(const std::string& path, size_t room, std::string* bytes) override;
  uint32_t GetAttributesByPath(const std::string& path, uint32_t* attributes) override;
  std::unique_ptr<HeldObject> HoldByPath(const std::string& path, HoldFor purpose,
                                         uint32_t* attributes, uint32_t* error) override;
  uint32_t CreateFolderByPath(const std::string& path, const std::string& sddl) override;
  uint32_t CreateInheritingFileByPath(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<HeldObject> WriteAndHoldByPath(const std::string& path, const std::string& bytes,
                                                 const std::string& sddl, uint32_t* error) override;
  std::string CurrentFolder() override;
  uint32_t SetCurrentFolderByPath(const std::string& path) override;
  uint32_t LogicalDriveMask() override;
  uint32_t FreeBytes(const std::string& root, uint64_t* free_bytes) override;
  uint32_t ShortPath(const std::string& path, size_t room, std::string* short_path) override;
  uint32_t LongPath(const std::string& path, std::string* long_path) override;
  bool IsLeadByte(unsigned char byte) override;
  uint32_t FullPath(const std::string& path, std::string* full) override;
  WideText ToWide(const std::string& text) override;
  std::string ToAnsi(const WideText& text) override;
  std::unique_ptr<HeldObject> HoldTopByPath(const WideText& root, uint32_t* error) override;
  void Pause(uint32_t milliseconds) override;
};

class Win32Registry : public Registry {
 public:
  int32_t Open(RegKey base, const std::string& path, uint32_t access, RegKey* key) override;
  int32_t QueryValue(RegKey key, const std::string& name, size_t room, std::string* value) override;
  int32_t QueryInfo(RegKey key, uint32_t* subkeys, uint32_t* longest_subkey) override;
  int32_t EnumKey(RegKey key, uint32_t index, size_t room, WideText* name) override;
  int32_t DeleteKey(RegKey base, const std::string& path, uint32_t view) override;
  int32_t CreateKey(RegKey base, const std::string& path, uint32_t access, RegKey* key) override;
  int32_t SetText(RegKey key, const std::string& name, const std::string& text) override;
  int32_t SetNumber(RegKey key, const std::string& name, uint32_t number) override;
  void Close(RegKey key) override;
  int32_t OpenAsItself(RegKey base, const WideText& path, uint32_t access, RegKey* key) override;
  int32_t OpenThroughLinks(RegKey base, const WideText& path, uint32_t access,
                           RegKey* key) override;
  int32_t KeyName(RegKey key, WideText* name) override;
  WideText ToWide(const std::string& text) override;
  std::string ToAnsi(const WideText& text) override;
  int32_t QueryValueType(RegKey key, const std::string& name, uint32_t* type) override;
  int32_t DeleteOpenKey(RegKey key) override;
};

class Win32Processes : public Processes {
 public:
  // Sets this program's PATH to the system folder, the Windows folder and the system folder's
  // Wbem, and PATHEXT to .COM;.EXE;.BAT;.CMD, for every process it starts to inherit.
  Win32Processes();
  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override;
  bool DesktopShellOpen(const std::string& file, const std::optional<std::string>& parameters,
                        int show) override;
  void StartCommandLine(const std::string& command_line, int show) override;
  bool StartInheriting(const std::string& program, const std::string& parameters,
                       std::unique_ptr<ProcessHandle>* process, uint32_t* error) override;
  void Pause(uint32_t milliseconds) override;
  uint64_t Milliseconds() override;
  std::unique_ptr<SetupLock> TakeSetupLock(uint32_t* error) override;
  std::unique_ptr<SetupLock> InheritedSetupLock(uint64_t handle_value) override;
};

class Win32AccessControl : public AccessControl {
 public:
  uint32_t VolumeFlags(const std::string& root, uint32_t* flags) override;
  std::string RunningAccount() override;
  std::unique_ptr<EnabledPrivileges> EnableOwnershipPrivileges() override;
};

class Win32SystemInfo : public SystemInfo {
 public:
  std::string WindowsFolder() override;
  std::string SystemFolder() override;
  bool BinaryType(const std::string& path, uint32_t* type) override;
  bool UserName(size_t room, std::string* name) override;
  bool ComputerName(size_t room, std::string* name) override;
  std::string ModulePath() override;
  std::string MessageText(uint32_t code) override;
  LocalTime Now() override;
  LocaleSettings ThreadLocaleSettings() override;
  std::string ExpandEnvironment(const std::string& text) override;
  std::string ProgramResource(const std::string& type, int id) override;
};

class Win32Profile : public Profile {
 public:
  uint32_t ReadByPath(const char* section, const char* key, const char* fallback, char* buffer,
                      uint32_t room, const std::string& path) override;
  uint32_t ReadSectionByPath(const char* section, char* buffer, uint32_t room,
                             const std::string& path) override;
};

// The version routines come from the system folder's version.dll, loaded at run time: a
// version.dll planted beside an elevated program must never be the one that runs.
class Win32VersionResources : public VersionResources {
 public:
  uint32_t InfoSize(const std::string& path) override;
  bool ReadInfo(const std::string& path, uint32_t size, std::vector<uint8_t>* block) override;
  bool QueryFileVersion(const std::vector<uint8_t>& block, uint32_t* most_significant,
                        uint32_t* least_significant) override;
};

// Limits later DLL loads to the system folder; the first thing each program does.
void RestrictDllSearchToSystem();

// The raise site of an error, counted from the start of the program's image.
uint32_t OffsetInImage(uintptr_t address);

// Writes the last-chance report for an error to standard output.
void WriteLastChanceReport(Console& console, SystemInfo& system, const std::string& class_name,
                           const std::string& message, uintptr_t raise_address);
