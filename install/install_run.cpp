#include "install_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "app_error.h"
#include "app_folder.h"
#include "app_registration.h"
#include "app_upgrade.h"
#include "console.h"
#include "drive_selection.h"
#include "file_system.h"
#include "install_arguments.h"
#include "install_root.h"
#include "own_package.h"
#include "package_contents.h"
#include "package_identity.h"
#include "path_text.h"
#include "payload_size.h"
#include "processes.h"
#include "registry.h"
#include "setup_lock.h"
#include "system_info.h"
#include "system_message.h"
#include "uninstaller_update.h"

namespace {

// Where 8.3 names are off, a folder's short form is its long one: a blank or a character that
// cmd splits arguments at or acts on would cut it, so it goes in double quotes, which %~3 and
// %~4 drop again. An 8.3 form needs none, and %3 and %4 stay as they always were.
std::string ScriptArgument(const std::string& folder) {
  if (folder.find_first_of(" &()^=;!,") == std::string::npos) return folder;
  return "\"" + folder + "\"";
}

// The script is named without its folder, and the shell would look for a missing one elsewhere.
void RequireSetupScript(InstallPlatform& p) {
  std::string path = p.files.CurrentFolder();
  path += (!path.empty() && path.back() == '\\' ? "" : "\\") + std::string("setup.bat");
  uint32_t attributes = 0;
  if (uint32_t error = p.files.GetAttributesByPath(path, &attributes)) {
    RaiseError("EOSError", OsErrorMessage(error, SystemMessage(p.system, error)) + ": " + path);
  }
}

// Returns the exit code: 0 when the setup script succeeded and every log it wrote was
// registered. *refused tells a name that is not the package's, which ends the run as a wrong
// argument does.
int Install(InstallPlatform& p, const InstallArguments& arguments, ScopedKey* key, bool* refused) {
  // Held until the script has ended: what was judged is where it runs.
  std::unique_ptr<HeldObject> package_folder = HoldOwnPackageFolder(p);
  if (!package_folder) return kInstallFailed;
  HeldPackageContents package_contents;  // held, as the folder is, until the update has ended
  if (!HoldProtectedPackageContents(p.console, p.files, p.access, *package_folder,
                                    p.files.CurrentFolder(), &package_contents)) {
    return kInstallFailed;
  }
  PackageIdentity identity;
  const bool described = ReadPackageIdentity(p.profile, p.files.CurrentFolder(), &identity);
  if (described && !identity.name.empty() &&
      !EqualsIgnoringAsciiCase(identity.name, arguments.display_name)) {
    WriteLine(p.console,
              "This package installs " + identity.name + ", not " + arguments.display_name);
    *refused = true;
    return kInstallFailed;
  }
  const std::string windows_folder = p.system.WindowsFolder();
  ShellFolders folders;
  GetShellFolders(p.registry, key, p.files, &folders);
  // make-package puts a described app's files under files\, in their own folders.
  int64_t payload_size =
      described ? GetDescribedPayloadSize(p.files) : GetPayloadSize(p.files, p.system.ModulePath());
  const std::string& app_name = arguments.display_name;
  p.console.SetTitle(app_name + " Installer");
  std::string drive_text =
      arguments.drive_letter.empty()
          ? ChooseDrive(p.console, p.files, p.access, payload_size, windows_folder)
          : TakeGivenDrive(p.console, p.files, p.access, payload_size, windows_folder,
                           arguments.drive_letter);
  if (drive_text.empty()) return kInstallFailed;  // the given drive was refused, and said why
  // Held until this function returns, before the last prompt; the upgrade run works under it.
  std::unique_ptr<SetupLock> lock = TakeSetupLock(p.console, p.processes, p.system).lock;
  if (!lock) return kAnotherSetupRunning;
  InstallRootOutcome root = PrepareInstallRoot(p, drive_text);
  std::vector<LogState> logs_before = ReadRootLogs(p.files, InstallRootOf(drive_text));
  const std::string& shown_name = identity.name.empty() ? app_name : identity.name;
  if (described && RefuseDowngrade(p, drive_text, identity, shown_name)) {
    return kInstallFailed;
  }
  uint32_t script_code = 0;
  PreparedAppFolder app_folder;  // held until the script has ended
  try {
    RequireSetupScript(p);
    if (described) app_folder = PrepareAppFolder(p, drive_text, identity);
    // The old log stays when this fails, so that a second run tries again.
    if (described && !ReplaceInstalledVersion(p, drive_text, identity, app_name, *lock)) {
      return kInstallFailed;
    }
    script_code = RunSetupScript(p.processes, p.system, windows_folder, folders, drive_text);
  } catch (const AppError&) {
    // What was made for this run goes again, as if never made, unless logs were carried into
    // the root.
    LetGoOfMadeAppFolder(p.files, &app_folder);
    if (root.created) p.files.RemoveFolderByPath(drive_text + "\\tarnwick");
    throw;
  }
  if (described) LetGoOfUnloggedAppFolder(p, drive_text, identity, &app_folder);
  // A script that stopped halfway may have written its log: registered, the app can be removed.
  bool registered = RegisterWrittenLogs(p, drive_text, logs_before, app_name, payload_size);
  if (script_code != 0) {
    WriteLine(p.console, "The setup script ended with code " +
                             std::to_string(static_cast<int32_t>(script_code)));
  }
  UpdateUninstaller(p.console, p.files, p.system, p.versions, drive_text);
  return registered && script_code == 0 ? 0 : kInstallFailed;
}

}  // namespace

uint32_t RunSetupScript(Processes& processes, SystemInfo& system, const std::string& windows_folder,
                        const ShellFolders& folders, const std::string& drive_text) {
  uint32_t binary_type = 0;
  if (!system.BinaryType(windows_folder + "\\explorer.exe", &binary_type)) binary_type = 0;

  ShellStartRequest request;
  request.mask = kSeeMaskNoConsole | kSeeMaskFlagNoUi | kSeeMaskNoCloseProcess;
  request.file = "setup.bat";
  std::string arguments = std::to_string(static_cast<int32_t>(binary_type)) + " " + drive_text +
                          " " + ScriptArgument(folders.desktop) + " " +
                          ScriptArgument(folders.programs);
  arguments.resize(std::min(arguments.size(), kSetupArgumentsRoom - 1));
  request.parameters = arguments;
  request.show = kShowNormal;

  std::unique_ptr<ProcessHandle> process;
  uint32_t error = 0;
  if (!processes.ShellStart(request, &process, &error)) RaiseOsError(error, system);
  if (!process) return 0;
  process->Wait();
  uint32_t code = 0;
  return process->ExitCode(&code) ? code : 0;
}

int RunInstaller(InstallPlatform& platform, const std::vector<std::string>& arguments) {
  InstallArguments parsed;
  if (std::optional<std::string> wrong = ParseInstallArguments(arguments, &parsed)) {
    WriteLine(platform.console, *wrong);
    return kInstallFailed;
  }
  // Given a drive, the run is unattended: a deployment tool has nobody to press Enter.
  const bool attended = parsed.drive_letter.empty();
  ScopedKey shell_folders_key(platform.registry);
  int code = kInstallFailed;
  bool refused = false;
  try {
    code = Install(platform, parsed, &shell_folders_key, &refused);
  } catch (const AppError& error) {
    WriteLine(platform.console, error.class_name() + ": " + error.message());
  } catch (const std::exception& error) {
    WriteLine(platform.console, std::string("Exception: ") + error.what());
  }
  if (attended && !refused) WaitForEnter(platform.console, "Press enter to quit...");
  // Open here only after a failed lookup, which leaves the key for the very end.
  shell_folders_key.Reset();
  // Deployment tools judge a run by its exit code alone.
  return code;
}
