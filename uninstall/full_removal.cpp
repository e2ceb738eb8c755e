#include "full_removal.h"

#include <memory>

#include "access_control.h"
#include "app_error.h"
#include "console.h"
#include "entry_paths.h"
#include "file_system.h"
#include "processes.h"
#include "protection.h"
#include "system_info.h"

namespace {

// Why a script in this folder could be changed by someone else before or while it runs, or empty
// when it cannot. The folder stays held while the result matters.
std::string ScriptFolderRefusal(AccessControl& access, const std::string& folder,
                                std::unique_ptr<GuardedObject>* held) {
  uint32_t flags = 0;
  if (access.VolumeFlags(EntryPathRoot(folder), &flags) == 0 && !KeepsAccessControl(flags)) {
    return "the current folder's drive keeps no access control";
  }
  uint32_t error = 0;
  *held = access.Open(folder, AccessControl::Purpose::kJudge, &error);
  SecurityFacts facts;
  if (!*held || (*held)->ReadSecurity(&facts) != 0) return "the current folder cannot be checked";
  // What lies behind a link or a mounted volume is judged by nobody here.
  if (facts.is_link) return "the current folder is a link or a mount point";
  if (LetsOthersRemoveEntries(facts, TrustedAccounts(access.RunningAccount()))) {
    return "other users can rename or delete what lies in the current folder";
  }
  return "";
}

}  // namespace

void StartFullRemoval(Console& console, FileSystem& files, AccessControl& access,
                      Processes& processes, SystemInfo& system, char drive_letter) {
  WriteLine(console, "Success waiting 5 seconds before disappearing...");
  std::string folder = files.CurrentFolder();
  // Without the current folder the path would fall back to the top of the current drive.
  if (folder.empty()) {
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  }
  std::unique_ptr<GuardedObject> held_folder;
  std::string refusal = ScriptFolderRefusal(access, folder, &held_folder);
  if (!refusal.empty()) {
    WriteLine(console, std::string("The install root ") + drive_letter +
                           ":\\tarnwick was left in place: " + refusal);
    return;
  }
  std::string path = folder;
  if (path.back() != '\\') path += '\\';
  path += kFullRemovalScriptName;

  // Made new with its own access list: a file written over another keeps that one's owner and
  // entries, and so whoever made it could still change what runs.
  files.DeleteOneFile(path);
  uint32_t error = 0;
  std::unique_ptr<HeldFile> script =
      files.WriteAndHold(path, system.ProgramResource("BATCH", 1), kProtectedFileSddl, &error);
  if (!script)
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  processes.Pause(5000);
  // The command interpreter from the system folder runs the script by its name in the current
  // folder, which the started program inherits. The folder's name never reaches the command
  // line, where the interpreter would expand any %NAME% in it, even in quotes; ".\" keeps the
  // name from being looked up anywhere else, and %0 stays a relative name for "del %0".
  processes.StartCommandLine("\"" + system.SystemFolder() + "\\cmd.exe\" /c .\\" +
                                 kFullRemovalScriptName + " " + drive_letter,
                             kShowNormal);
}
