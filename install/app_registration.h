// Registers with Windows the apps whose uninstall logs a setup script wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "written_logs.h"

struct InstallPlatform;

// The install root of a drive text: the drive letter in upper case, ":\tarnwick".
std::string InstallRootOf(const std::string& drive_text);

// Gives every log of the drive's install root that is new or changed since before (as
// ReadRootLogs took it) its entry in the system's list of installed apps. given_name is the
// installer's argument 1. A registration that fails prints "Couldn't register <name> with
// Windows: <the system's text>" and the others go on. Returns false when one failed.
bool RegisterWrittenLogs(InstallPlatform& platform, const std::string& drive_text,
                         const std::vector<LogState>& before, const std::string& given_name,
                         int64_t payload_size);
