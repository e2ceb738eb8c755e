/*
 * Deals with a version of the app that is already on the drive, going by its log in the install
 * root. RefuseDowngrade only reads that log and may print a line, while ReplaceInstalledVersion
 * has the package's uninstall.exe work through it under the caller's setup lock. Their results
 * point opposite ways: true from the first is a refusal, true from the second means the install
 * may go on.
 */
#include "app_upgrade.h"

#include <memory>

#include "app_error.h"
#include "app_registration.h"
#include "console.h"
#include "dotted_version.h"
#include "file_system.h"
#include "install_run.h"
#include "package_identity.h"
#include "processes.h"
#include "profile.h"
#include "registry.h"
#include "setup_lock.h"
#include "uninstall_entry.h"

namespace {

constexpr uint32_t kVersionRoom = 256;

// The old version as the system's list shows it, else as its log records it.
std::string OldVersion(InstallPlatform& p, const std::string& log) {
  std::string version;
  // Closes the key on every way out, whichever of the conditions below fails.
  ScopedKey key(p.registry);
  if (p.registry.Open(kLocalMachine, UninstallEntryPath(EntryLogPath(p.files, log)),
                      kKeyRead | kKeyWow64View32, key.Receive()) != kRegOk ||
      p.registry.QueryValue(key.get(), "DisplayVersion", kVersionRoom, &version) != kRegOk ||
      version.empty()) {
    char buffer[kVersionRoom] = {};
    p.profile.ReadByPath("App", "Version", "", buffer, kVersionRoom, log);
    version = buffer;
  }
  return version;
}

// A null key asks for the names of the section's keys, so a length of 0 means that [Installed] is
// missing or empty.
bool ListsInstalledFiles(InstallPlatform& p, const std::string& log) {
  char names[kVersionRoom] = {};  // the first name is enough
  return p.profile.ReadByPath("Installed", nullptr, "", names, kVersionRoom, log) > 0;
}

}  // namespace

bool RefuseDowngrade(InstallPlatform& p, const std::string& drive_text,
                     const PackageIdentity& identity, const std::string& name) {
  const std::string log = InstallRootOf(drive_text) + "\\" + identity.log + ".del";
  char buffer[kVersionRoom] = {};
  p.profile.ReadByPath("App", "Version", "", buffer, kVersionRoom, log);
  const std::string installed = buffer;
  // A version that cannot be compared counts as equal and passes. With numbers, 1.10 installed
  // over a package of 1.9 gives a positive result and is refused, though as text it would sort
  // lower.
  if (CompareDottedVersions(installed, identity.version).value_or(0) <= 0) return false;
  WriteLine(p.console, name + " " + installed + " is installed, which is newer than " +
                           identity.version + ": uninstall it first to go back");
  return true;
}

bool ReplaceInstalledVersion(InstallPlatform& p, const std::string& drive_text,
                             const PackageIdentity& identity, const std::string& display_name,
                             SetupLock& lock) {
  const std::string root = InstallRootOf(drive_text);
  const std::string old_log = root + "\\" + identity.log + ".del";
  uint32_t attributes = 0;
  // With no log, or a folder of that name, there is nothing to replace, and that is a success.
  if (p.files.GetAttributesByPath(old_log, &attributes) != 0 ||
      (attributes & kAttributeDirectory)) {
    return true;
  }
  const std::string version = OldVersion(p, old_log);
  std::string line = "Replacing " + display_name + (version.empty() ? "" : " " + version) + " on " +
                     root.substr(0, 2);
  if (!ListsInstalledFiles(p, old_log)) {
    line +=
        "; its log does not list the files it installed, so only its shortcuts and keys are "
        "compared";
  }
  WriteLine(p.console, line);

  std::string package = p.files.CurrentFolder();
  // A folder at the top of a drive already ends in a backslash: "E:\" stays as it is, "C:\pkg"
  // becomes "C:\pkg\".
  if (package.empty() || package.back() != '\\') package += "\\";
  const std::string parameters = "/upgrade " + SetupLockSwitch(lock) + " \"" + package + "setup\\" +
                                 root.substr(0, 1) + "\\log.del\" \"" + old_log + "\"";
  std::unique_ptr<ProcessHandle> process;
  uint32_t error = 0;
  // Inheritable for this one start alone: setup.bat and what it starts never hold the lock.
  lock.SetInheritable(true);
  const bool started =
      p.processes.StartInheriting(package + "uninstall.exe", parameters, &process, &error);
  // Must come before the error is raised, so that a failed start does not leave the lock
  // inheritable.
  lock.SetInheritable(false);
  if (!started) RaiseOsError(error, p.system);
  uint32_t code = 1;  // a run whose end cannot be seen may have left anything
  if (process) {
    process->Wait();
    // Set again because a failed read may have written to code.
    if (!process->ExitCode(&code)) code = 1;
  }
  if (code == 0) return true;
  WriteLine(p.console, "The old version of " + display_name +
                           " could not be removed completely, so nothing was installed");
  return false;
}
