// Processes, system facts, the INI reader and version resources, all scripted by the test.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "processes.h"
#include "profile.h"
#include "system_info.h"
#include "version_resources.h"

class FakeProcesses : public Processes {
 public:
  struct Start {
    ShellStartRequest request;
    bool waited = false;
    bool inherits_lock = false;  // started while this run's setup lock was inheritable
  };
  struct Open {
    std::string file;
    std::optional<std::string> parameters;
    int show;
  };

  std::map<std::string, uint32_t> start_errors;  // by file: the start fails with this code (0 too)
  std::map<std::string, uint32_t> exit_codes;    // by file
  bool give_handle = true;
  bool exit_code_readable = true;
  std::vector<Start> starts;
  bool desktop_shell = true;  // whether the desktop shell can be asked
  std::vector<Open> desktop_opens;
  std::vector<std::pair<std::string, int>> command_lines;
  std::vector<uint32_t> pauses;
  std::vector<std::string>* events = nullptr;  // optional shared order of events

  bool ShellStart(const ShellStartRequest& request, std::unique_ptr<ProcessHandle>* process,
                  uint32_t* error) override;
  bool DesktopShellOpen(const std::string& file, const std::optional<std::string>& parameters,
                        int show) override;
  void StartCommandLine(const std::string& command_line, int show) override;
  bool StartInheriting(const std::string& program, const std::string& parameters,
                       std::unique_ptr<ProcessHandle>* process, uint32_t* error) override;
  void Pause(uint32_t milliseconds) override;
  uint64_t Milliseconds() override { return clock; }
  std::unique_ptr<SetupLock> TakeSetupLock(uint32_t* error) override;
  std::unique_ptr<SetupLock> InheritedSetupLock(uint64_t handle_value) override;

  // The machine's setup lock. Another run holds it until the clock, which only pauses advance,
  // reaches other_run_until; error is what a take answers meanwhile.
  uint64_t clock = 0;
  uint64_t other_run_until = 0;
  uint32_t busy_error = kSetupLockBusy;
  std::function<void()> on_pause;  // what happens elsewhere while this run waits
  bool lock_held = false;          // by this run
  bool lock_inheritable = false;
  std::vector<bool> command_lines_inherit_lock;  // by command line started
  // The handle value of a lock that the run which started this one passed down; 0: none.
  uint64_t passed_lock = 0;
  static constexpr uint64_t kLockHandle = 0x2c4;
  static constexpr uint32_t kSetupLockBusy = 32;
};

class FakeSystemInfo : public SystemInfo {
 public:
  std::string windows_folder = "C:\\WINDOWS";
  std::string system_folder = "C:\\WINDOWS\\system32";
  std::optional<uint32_t> binary_type = 6;  // nothing: the query fails
  std::optional<std::string> user_name = std::string("Admin1");
  std::optional<std::string> computer_name = std::string("PC-01");
  std::string module_path = "C:\\tarnwick\\uninstall.exe";
  std::map<uint32_t, std::string> messages;  // by code; missing: no text
  LocalTime now{2025, 12, 14, 0, 17, 7, 9};
  LocaleSettings locale;
  std::map<std::string, std::string> resources;  // "BATCH/1" -> bytes
  std::vector<std::string> binary_type_queries;

  std::string WindowsFolder() override { return windows_folder; }
  std::string SystemFolder() override { return system_folder; }
  bool BinaryType(const std::string& path, uint32_t* type) override;
  bool UserName(size_t room, std::string* name) override;
  bool ComputerName(size_t room, std::string* name) override;
  std::string ModulePath() override { return module_path; }
  std::string MessageText(uint32_t code) override;
  LocalTime Now() override { return now; }
  LocaleSettings ThreadLocaleSettings() override { return locale; }
  std::string ProgramResource(const std::string& type, int id) override;
  // By the variables below, whose names compare without regard to case.
  std::string ExpandEnvironment(const std::string& text) override;
  std::map<std::string, std::string> environment;  // by name in small letters
};

// U.S. English date and time settings.
LocaleSettings UsEnglishLocale();

// Reads INI texts held in memory by path, by the rules of the Windows profile reader.
class FakeProfile : public Profile {
 public:
  std::map<std::string, std::string> files;  // by path as given
  int reads = 0;

  uint32_t ReadByPath(const char* section, const char* key, const char* fallback, char* buffer,
                      uint32_t room, const std::string& path) override;
  uint32_t ReadSectionByPath(const char* section, char* buffer, uint32_t room,
                             const std::string& path) override;

 private:
  // The section's lines, as the system has them: comments and blank lines left out, blanks
  // around names and values trimmed.
  std::vector<std::string> Lines(const char* section, const std::string& path) const;
};

class FakeVersionResources : public VersionResources {
 public:
  struct Version {
    uint16_t major, minor, release, build;
  };
  std::map<std::string, Version> versions;  // by path, compared without regard to case
  // Has a resource that cannot be used, by path (compared without regard to case): true when
  // reading the resource fails, false when it reads but holds no fixed file information.
  std::map<std::string, bool> unreadable;

  uint32_t InfoSize(const std::string& path) override;
  bool ReadInfo(const std::string& path, uint32_t size, std::vector<uint8_t>* block) override;
  bool QueryFileVersion(const std::vector<uint8_t>& block, uint32_t* most_significant,
                        uint32_t* least_significant) override;

 private:
  const Version* Lookup(const std::string& path) const;
  const bool* Unreadable(const std::string& path) const;
};
