#include "full_removal.h"

#include <memory>

#include "app_error.h"
#include "console.h"
#include "file_system.h"
#include "processes.h"
#include "system_info.h"

void StartFullRemoval(Console& console, FileSystem& files, Processes& processes, SystemInfo& system,
                      char drive_letter) {
  WriteLine(console, "Success waiting 5 seconds before disappearing...");
  std::string folder = files.CurrentFolder();
  // Without the current folder the path would fall back to the top of the current drive.
  if (folder.empty()) {
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  }
  std::string path = folder;
  if (path.back() != '\\') path += '\\';
  path += kFullRemovalScriptName;

  uint32_t error = 0;
  std::unique_ptr<HeldFile> script =
      files.WriteAndHold(path, system.ProgramResource("BATCH", 1), &error);
  if (!script)
    RaiseError("EFileCreate", std::string("Cannot create file ") + kFullRemovalScriptName);
  processes.Pause(5000);
  // By full path: a relative name would be looked up in the program's own folder first, which
  // is the install root that users can write to.
  processes.StartCommandLine("\"" + path + "\" " + drive_letter, kShowNormal);
}
