/*
 * Turns the logs a setup script wrote into entries in the system's list of installed apps, by
 * comparing the install root's logs with an earlier snapshot.
 */
#include "app_registration.h"

#include "app_entry.h"
#include "console.h"
#include "install_run.h"
#include "path_text.h"
#include "system_message.h"
#include "uninstall_entry.h"

// Only the first character counts: "d:" gives "D:\tarnwick", and an empty text falls back to drive
// C.
std::string InstallRootOf(const std::string& drive_text) {
  const char letter = drive_text.empty() ? 'C' : UpperAscii(drive_text[0]);
  return std::string(1, letter) + ":\\tarnwick";
}

bool RegisterWrittenLogs(InstallPlatform& p, const std::string& drive_text,
                         const std::vector<LogState>& before, const std::string& given_name,
                         int64_t payload_size) {
  const std::string root = InstallRootOf(drive_text);
  bool all_registered = true;
  // The root is read again here, so before must come from the same root and be taken ahead of the
  // script; otherwise the script's own log would not stand out as new or changed.
  for (const std::string& name : WrittenLogs(before, ReadRootLogs(p.files, root))) {
    // Named as the uninstaller names it, from the log's full path with long names.
    AppFacts facts{EntryLogPath(p.files, root + "\\" + name), root + "\\uninstall.exe", given_name,
                   payload_size};
    std::vector<EntryValue> values =
        AppEntryValues(p.profile, p.files, p.system, p.versions, facts);
    if (int32_t error = WriteAppEntry(p.registry, facts.log_path, values)) {
      all_registered = false;
      WriteLine(p.console, "Couldn't register " + DisplayNameOf(values) + " with Windows: " +
                               SystemMessage(p.system, static_cast<uint32_t>(error)));
    }
  }
  return all_registered;
}
