#include "upgrade_run.h"

#include <algorithm>
#include <utility>

#include "console.h"
#include "current_folder.h"
#include "entry_paths.h"
#include "file_system.h"
#include "judged_command.h"
#include "log_guard.h"
#include "log_path.h"
#include "logged_paths.h"
#include "path_text.h"
#include "registry_tree.h"
#include "setup_lock.h"
#include "system_message.h"
#include "uninstall_log.h"
#include "uninstall_run.h"

namespace {

// A section's values in lower case, each between line feeds, which no value of the log holds:
// one text to look a value up in.
std::string ValueList(const UninstallLog& log, const std::string& section) {
  std::string list = "\n";
  for (const LogEntry& entry : log.ReadEntries(section)) {
    list += LowerAsciiText(entry.value) + "\n";
  }
  return list;
}

// A [Keys] entry as "<key path as removed>=<root>": one key named under both roots, or with
// another spelling, compares as the same key.
std::string KeyEntryText(Registry& registry, const std::string& name, const std::string& root) {
  return KeyPathAsRemoved(registry, name) + "=" + root;
}

bool Holds(const std::string& list, const std::string& text) {
  return list.find("\n" + LowerAsciiText(text) + "\n") != std::string::npos;
}

size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), '\\'); }

class UpgradeRun {
 public:
  UpgradeRun(UninstallPlatform& platform, const UninstallLog& old_log, const UninstallLog& new_log)
      : p_(platform), old_(old_log), new_(new_log) {}

  int Run() {
    WriteLine(p_.console, "Executing commands...");
    // Judged as a normal run judges them; a refusal fails the run, as it keeps the log there.
    for (const std::string& name : old_.ListSection("PreExecute")) {
      if (!RunJudgedCommand(p_, old_.Read("PreExecute", name, "?ERROR"))) success_ = false;
    }
    WriteLine(p_.console, "Deleting what the new version does not install...");
    DeleteFiles();
    RemoveFolders();
    DeleteKeys();
    return success_ ? 0 : kRemovalFailed;
  }

 private:
  void Delete(const std::string& file) {
    if (!DeleteListedFile(p_.console, p_.files, file)) success_ = false;
  }

  void DeleteFiles() {
    const std::string installed = ValueList(new_, "Installed");
    for (const LogEntry& entry : old_.ReadEntries("Installed")) {
      const std::string& path = entry.value;
      if (path.empty() || path.back() == '\\') {
        if (path.size() > 1 && !Holds(installed, path)) folders_.push_back(path);
      } else if (!Holds(installed, path)) {
        Delete(path);
      }
    }
    const std::string files = ValueList(new_, "Files");
    const std::string shortcuts = ValueList(new_, "Shortcuts");
    for (const LogEntry& entry : old_.ReadEntries("Files")) {
      const std::string& path = entry.value;
      if (!Holds(files, path) && !Holds(shortcuts, FileNameOf(path))) Delete(path);
    }
  }

  // Deepest first, so that a folder whose subfolders all went is empty by its turn. A folder that
  // still holds anything (what the app made) stays, and that is no failure.
  void RemoveFolders() {
    size_t deepest = 0;
    for (const std::string& folder : folders_) deepest = std::max(deepest, Depth(folder));
    for (size_t depth = deepest + 1; depth-- > 0;) {
      for (const std::string& folder : folders_) {
        const std::string path = folder.substr(0, folder.size() - 1);
        if (Depth(folder) == depth && IsFullEntryPath(folder) && !NamesWholeDrive(path)) {
          RemoveLoggedEmptyFolder(p_.files, path);
        }
      }
    }
  }

  void DeleteKeys() {
    std::string keys = "\n";
    for (const LogEntry& entry : new_.ReadEntries("Keys")) {
      keys += LowerAsciiText(KeyEntryText(p_.registry, entry.name, entry.value)) + "\n";
    }
    for (const std::string& name : old_.ListSection("Keys")) {
      const std::string root = LowerAsciiText(old_.Read("Keys", name, ""));
      if (Holds(keys, KeyEntryText(p_.registry, name, root))) continue;
      // An entry of another root is no key of the app's; the normal run only warns of it.
      if (root == "hkcu" || root == "hklm") {
        DeleteRegistryTree(p_.console, p_.registry, root == "hkcu" ? kCurrentUser : kLocalMachine,
                           name, &success_);
      }
    }
  }

  UninstallPlatform& p_;
  const UninstallLog& old_;
  const UninstallLog& new_;
  std::vector<std::string> folders_;  // the old [Installed] folders that the new one lacks
  bool success_ = true;
};

}  // namespace

bool IsUpgradeSwitch(const std::string& argument) {
  return EqualsIgnoringAsciiCase(argument, "/upgrade");
}

int RunUpgrade(UninstallPlatform& platform, const std::vector<std::string>& arguments) {
  // install.exe passes its own lock down, since it waits for this run; started any other way,
  // the run takes the lock as every run does.
  std::vector<std::string> logs = arguments;
  std::unique_ptr<SetupLock> lock;
  if (!logs.empty() && IsSetupLockSwitch(logs[0])) {
    lock = PassedSetupLock(platform.processes, logs[0]);
    logs.erase(logs.begin());
  }
  if (logs.size() != 2 || !IsFullEntryPath(logs[0]) || !IsFullEntryPath(logs[1])) {
    WriteLine(platform.console,
              "The upgrade takes two full paths: the new version's log, then the old one's");
    return 1;
  }
  uint32_t attributes = 0;
  uint32_t error = platform.files.GetAttributesByPath(logs[0], &attributes);
  if (error == 0 && (attributes & kAttributeDirectory)) error = kErrorFileNotFound;
  if (error) {
    // Unread, it would list nothing, and every old entry would look dropped.
    WriteLine(platform.console, "The new version's log " + logs[0] +
                                    " cannot be read: " + SystemMessage(platform.system, error));
    return 1;
  }
  if (!lock) {
    lock = TakeSetupLock(platform.console, platform.processes, platform.system).lock;
    if (!lock) return kAnotherSetupRunning;
  }
  const LogPath old_log_path = ResolveLogPath(platform.files, logs[1]);
  HeldLog held;
  if (!HoldTrustedLog(platform.console, platform.files, platform.access, platform.system,
                      old_log_path, &held)) {
    return 1;
  }
  HeldCurrentFolder current_folder;
  if (!HoldProtectedCurrentFolder(platform.console, platform.files, platform.access,
                                  &current_folder)) {
    return 1;
  }
  const UninstallLog old_log(platform.profile, old_log_path.given, held.file != nullptr);
  const UninstallLog new_log(platform.profile, logs[0]);
  return UpgradeRun(platform, old_log, new_log).Run();
}
