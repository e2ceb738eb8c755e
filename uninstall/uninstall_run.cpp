#include "uninstall_run.h"

#include <memory>
#include <utility>

#include "app_error.h"
#include "console.h"
#include "current_folder.h"
#include "entry_paths.h"
#include "file_system.h"
#include "folder_tree.h"
#include "full_removal.h"
#include "held_deletion.h"
#include "held_way.h"
#include "judged_command.h"
#include "log_guard.h"
#include "log_line.h"
#include "log_path.h"
#include "logged_paths.h"
#include "path_text.h"
#include "profile.h"
#include "registry_tree.h"
#include "setup_lock.h"
#include "uninstall_entry.h"
#include "uninstall_log.h"
#include "uninstall_report.h"
#include "upgrade_run.h"

namespace {

// The app's name as its log gives it now, read only for a line: the log is not judged yet.
std::string ReadAppName(Profile& profile, const std::string& log) {
  char name[256] = {};
  profile.ReadByPath("App", "Name", "tarnwick app", name, sizeof name, log);
  return name;
}

class UninstallRun {
 public:
  UninstallRun(UninstallPlatform& platform, const LogPath& log_path, HeldLog held,
               std::unique_ptr<SetupLock> lock, const SystemIdentity& identity,
               const std::string& report_host)
      : p_(platform),
        log_path_(log_path),
        held_(std::move(held)),
        lock_(std::move(lock)),
        log_(platform.profile, log_path.given, held_.file != nullptr),
        identity_(identity),
        report_host_(report_host),
        log_lines_(platform.console, platform.system) {}

  int Run() {
    Confirm();
    RunCommands("PreExecute", "Executing commsds...");
    WriteLine(p_.console, "Deleting files...");
    DeleteFolders();
    DeleteFiles();
    RemoveEmptyFolders();
    DeleteKeys();
    WriteLine(p_.console, "Executing commands...");
    std::vector<std::string> post_commands = log_.ListSection("PostExecute");
    OpenUninstallReport(log_, identity_, p_.console, p_.registry, p_.system, p_.versions,
                        p_.processes, report_host_);
    for (const std::string& name : post_commands) RunLogCommand("PostExecute", name);
    return Finish();
  }

 private:
  void Confirm() {
    p_.console.SetTitle(log_.Read("App", "Name", "tarnwick") + " Uninstaller");
    WriteLine(p_.console,
              "Your about to uninstall " + log_.Read("App", "Name", "tarnwick app") + "!");
    WriteLine(p_.console, "To do so press enter otherwise press Ctrl+C or just close this window");
    bool at_end = false;
    p_.console.ReadLine(&at_end);
  }

  void RunLogCommand(const std::string& section, const std::string& name) {
    // A refusal keeps the log for an administrator to see; the phases still run, as after a
    // command that fails to start.
    if (!RunJudgedCommand(p_, log_.Read(section, name, "?ERROR"))) command_refused_ = true;
  }

  void RunCommands(const std::string& section, const std::string& heading) {
    std::vector<std::string> names = log_.ListSection(section);
    WriteLine(p_.console, heading);
    for (const std::string& name : names) RunLogCommand(section, name);
  }

  void DeleteFolders() {
    for (const LogEntry& entry : log_.ReadEntries("Folders")) {
      if (!success_) break;  // the first folder that is not emptied ends this phase
      success_ = DeleteFolderTree(p_.files, log_lines_, entry.value);
    }
  }

  void DeleteFiles() {
    // The folders of the entry before, for the next one that shares them; let go when this
    // phase ends, since [EmptyFolders] must be able to remove them.
    HeldWay kept;
    for (const LogEntry& entry : log_.ReadEntries("Files")) {
      if (!DeleteListedFile(p_.console, p_.files, entry.value, &kept)) success_ = false;
    }
  }

  void RemoveEmptyFolders() {
    for (const std::string& name : log_.ListSection("EmptyFolders")) {
      if (!IsFullEntryPath(name)) continue;
      if (IsListableFolderWithEntries(p_.files, name)) continue;  // something is there
      const std::string folder = log_.Read("EmptyFolders", name, "?error");
      if (IsFullEntryPath(folder)) RemoveLoggedEmptyFolder(p_.files, folder);
    }
  }

  void DeleteKeys() {
    std::vector<std::string> names = log_.ListSection("Keys");
    WriteLine(p_.console, "Deleting registry keys...");
    for (const std::string& name : names) {
      if (EqualsIgnoringAsciiCase(log_.Read("Keys", name, ""), "hkcu")) {
        DeleteRegistryTree(p_.console, p_.registry, kCurrentUser, name, &success_);
      } else if (EqualsIgnoringAsciiCase(log_.Read("Keys", name, ""), "hklm")) {
        DeleteRegistryTree(p_.console, p_.registry, kLocalMachine, name, &success_);
      } else {
        WriteLine(p_.console, "WARNING! Registry key Name \"" + log_.Read("Keys", name, "(unset)") +
                                  "\" is invalid");
      }
    }
  }

  int Finish() {
    if (!success_ || command_refused_) {
      lock_.reset();  // a window left open holds no other run up
      WaitForEnter(p_.console, "Press enter to quit...");
      return kRemovalFailed;
    }
    // A log missing at the check is not looked for again: whatever lies there now was put there
    // by someone else.
    if (!held_.file) RaiseOsError(kErrorFileNotFound, p_.system);
    held_.file.reset();  // held without delete sharing, which the deletion needs
    // Deleted as itself through its held folder: nothing on the way to it can have changed.
    if (uint32_t error = DeleteName(p_.files, held_.way.innermost(), log_path_.resolved.last_name,
                                    EntryKind::kFile, ReadOnly::kRefuses)) {
      RaiseOsError(error, p_.system);
    }
    // The app is gone with its log; an entry that stayed would offer to remove it again.
    DeleteUninstallEntry(p_.registry, held_.entry_path);
    // Through the held folder, never by a path that anyone could have made lead elsewhere.
    if (IsLastLogOfInstallRoot(held_.way)) {
      StartFullRemoval(p_.console, p_.files, p_.processes, p_.system, *lock_, log_path_.given[0]);
    }
    return 0;
  }

  UninstallPlatform& p_;
  const LogPath& log_path_;
  HeldLog held_;  // the log until its deletion, its folder until the run ends
  std::unique_ptr<SetupLock> lock_;
  UninstallLog log_;
  const SystemIdentity& identity_;
  const std::string& report_host_;
  LogLineWriter log_lines_;
  bool success_ = true;
  bool command_refused_ = false;
};

}  // namespace

int RunUninstaller(UninstallPlatform& platform, const std::vector<std::string>& arguments,
                   const std::string& report_host) {
  SystemIdentity identity = GatherSystemIdentity(platform.registry, platform.system);
  if (arguments.empty()) {
    WriteLine(platform.console, "Missing uninstall log filename, it ends in a .del");
    WaitForEnter(platform.console, "Press enter to quit...");
    return 0;
  }
  if (IsUpgradeSwitch(arguments[0])) {
    return RunUpgrade(platform, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  if (!IsFullPathArgument(arguments[0])) {
    WriteLine(platform.console, "The uninstall log parameter must be a full path");
    return 1;
  }
  std::string given = arguments[0];
  for (size_t i = 1; i < arguments.size(); ++i) given += " " + arguments[i];
  // Named for the line of a run that finds its app removed by the run it waited for.
  std::string app_name;
  TakenSetupLock taken = TakeSetupLock(platform.console, platform.processes, platform.system,
                                       [&] { app_name = ReadAppName(platform.profile, given); });
  // Let go before a prompt, so that a window left open holds no other run up.
  auto quit = [&](int code) {
    taken.lock.reset();
    WaitForEnter(platform.console, "Press enter to quit...");
    return code;
  };
  if (!taken.lock) return quit(kAnotherSetupRunning);
  const LogPath log_path = ResolveLogPath(platform.files, given);
  HeldLog held;
  if (!HoldTrustedLog(platform.console, platform.files, platform.access, platform.system, log_path,
                      &held)) {
    return quit(1);
  }
  if (taken.waited && !held.file) {
    WriteLine(platform.console,
              given + " is gone: " + app_name + " was removed by the run before this one");
    return 0;
  }
  // The commands, the report and the full-removal script start here, and the command
  // interpreter looks here first for a program named without its folder.
  HeldCurrentFolder current_folder;
  if (!HoldProtectedCurrentFolder(platform.console, platform.files, platform.access,
                                  &current_folder)) {
    return quit(1);
  }
  UninstallRun run(platform, log_path, std::move(held), std::move(taken.lock), identity,
                   report_host);
  return run.Run();
}
