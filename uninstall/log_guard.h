// The uninstall log and the folder that holds it, held for the whole run so that neither can be
// renamed or swapped, and judged before anything in the log is run with the administrator's
// rights.
#pragma once

#include <memory>
#include <string>

#include "access_control.h"

class Console;
class SystemInfo;

struct HeldLog {
  std::unique_ptr<GuardedObject> folder;
  std::unique_ptr<GuardedObject> file;  // none when the log does not exist
};

// Holds the log (shared for reading and writing, not deletion) and its folder, and judges both.
// A log that does not exist is not held, and its folder is judged alone; when the folder does
// not exist either, nothing is held and the run goes on. Returns false, after one line that
// names the log and says why, when the log, its folder or its volume lets users other than
// administrators change it, or when they cannot be checked.
bool HoldTrustedLog(Console& console, AccessControl& access, SystemInfo& system,
                    const std::string& log_path, HeldLog* held);
