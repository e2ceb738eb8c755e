// The uninstall log, the folder that holds it and the way to that folder, held for the whole run
// so that none of them can be renamed, swapped or made a link, and judged before anything in the
// log is run with the administrator's rights.
#pragma once

#include <memory>
#include <string>

#include "access_control.h"
#include "held_way.h"
#include "log_path.h"

class Console;
class FileSystem;
class SystemInfo;

struct HeldLog {
  // Every folder from the top of the drive to the log's; the last one, the log's folder, judged.
  HeldWay way;
  // The log, shared for reading and writing but not deletion; none when it was missing at the
  // check. A missing log is never read: what appears in its place later is nobody's log.
  std::unique_ptr<HeldObject> file;
  std::string entry_path;  // the path that names the app's entry (EntryLogPath), on the held way
};

// Holds the way to the log's folder (each folder opened without following links, none shared
// for deletion) and the log, opened through the folder's hold, and judges the folder and the log
// through their holds. The log is first opened shared for reading only, so that nobody who opened
// it for writing earlier, when its access list may have let them, still has it open; then it is
// held for the run. A log whose way or folder is missing is not held, and the run goes on without
// it. Returns false, after one line that names the log and says why, when the log, its folder or
// its volume lets users other than administrators change it, when a link is on the way, when
// another program has the log open for writing, or when they cannot be checked.
bool HoldTrustedLog(Console& console, FileSystem& files, AccessControl& access, SystemInfo& system,
                    const LogPath& log, HeldLog* held);
