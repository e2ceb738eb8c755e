#include "full_removal.h"

#include <memory>

#include "app_error.h"
#include "console.h"
#include "file_system.h"
#include "held_way.h"
#include "path_text.h"
#include "processes.h"
#include "protection.h"
#include "system_info.h"

bool IsLastLogOfInstallRoot(HeldWay& log_way) {
  // "\\?\X:\tarnwick\<log>": the top of the drive and the one folder below it that holds the log.
  const WideText& literal = log_way.literal;
  if (log_way.outcome != HeldWay::Outcome::kHeld || log_way.folders.size() != 2 ||
      literal.size() != 16 + log_way.last_name.size() || !HoldsWordAt(literal, 7, "tarnwick\\")) {
    return false;
  }
  std::vector<WideFindEntry> entries;
  if (log_way.innermost().List(&entries) != 0) return false;
  for (const WideFindEntry& entry : entries) {
    if (entry.name.size() >= 4 && HoldsWordAt(entry.name, entry.name.size() - 4, ".del")) {
      return false;
    }
  }
  return true;
}

void StartFullRemoval(Console& console, FileSystem& files, Processes& processes, SystemInfo& system,
                      SetupLock& lock, char drive_letter) {
  WriteLine(console, "Success waiting 5 seconds before disappearing...");
  std::string folder = files.CurrentFolder();
  // Without the current folder the path would fall back to the top of the current drive.
  if (folder.empty()) {
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  }
  std::string path = folder;
  if (path.back() != '\\') path += '\\';
  path += kFullRemovalScriptName;

  // Made new with its own access list: a file written over another keeps that one's owner and
  // entries, and so whoever made it could still change what runs.
  files.DeleteFileByPath(path);
  uint32_t error = 0;
  std::unique_ptr<HeldObject> script = files.WriteAndHoldByPath(
      path, system.ProgramResource("BATCH", 1), kProtectedFileSddl, &error);
  if (!script)
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  processes.Pause(5000);
  // The command interpreter from the system folder runs the script by its name in the current
  // folder, which the started program inherits. The folder's name never reaches the command
  // line, where the interpreter would expand any %NAME% in it, even in quotes; ".\" keeps the
  // name from being looked up anywhere else, and %0 stays a relative name for "del %0". /d keeps
  // the signed-in user's AutoRun command out, /v:off a delayed expansion the registry turns on.
  // Inheritable for this one start alone: nothing else this run starts may hold the lock.
  lock.SetInheritable(true);
  processes.StartCommandLine("\"" + system.SystemFolder() + "\\cmd.exe\" /d /v:off /c .\\" +
                                 kFullRemovalScriptName + " " + drive_letter,
                             kShowNormal);
  lock.SetInheritable(false);
}
