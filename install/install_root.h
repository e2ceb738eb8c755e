// The install root of the chosen drive, made safe before the package's setup.bat runs: only
// administrators may change what the elevated uninstaller later trusts there.
#pragma once

#include <string>

struct InstallPlatform;

struct InstallRootOutcome {
  bool created = false;  // made by this run; it holds no more than the logs carried into it
};

// <drive text>\tarnwick: a protected root is left as it is; a missing root is created protected.
// Any other root (open to others, one that cannot be judged, or a link) is never secured in
// place, since handles opened to it earlier keep their rights: it is renamed as itself to
// <root>-untrusted-YYYYMMDD-HHMMSS (local time; "-2" to "-99" appended while that name is taken),
// a protected root is created in its place at once, and the logs that installed apps' entries
// vouch for are carried over (CarryVouchedLogs). Raises "EInstallRoot" when the root cannot be
// created, or cannot be moved aside and replaced.
InstallRootOutcome PrepareInstallRoot(InstallPlatform& platform, const std::string& drive_text);
