// The replacement of an installed version of a described app: before setup.bat installs the new
// version, what the old one installed and the new one does not is removed, by the package's own
// uninstall.exe in its upgrade mode, through what the old version's log says.
#pragma once

#include <string>

class SetupLock;
struct InstallPlatform;
struct PackageIdentity;

// When the drive's install root holds the app's log (<install root>\<identity.log>.del), writes
// "Replacing <display name> <old version> on <drive text>" (the version from the log's entry,
// else from the log's [App] Version, and left out with its blank when neither has one; an old
// log without [Installed] adds that only its shortcuts and keys are compared), then starts
// "<package folder>\uninstall.exe" /upgrade /lock=<handle> "<package folder>\setup\<drive
// letter>\log.del" "<old log>", sharing this console, and waits for it: it works under this
// run's setup lock, which it inherits, and no other program does. Returns false, after the line
// "The old version of <display name> could not be removed completely, so nothing was installed",
// when it ended with a code other than 0; true when it succeeded or there was no old log. Raises
// "EOSError" when the uninstaller cannot be started.
bool ReplaceInstalledVersion(InstallPlatform& platform, const std::string& drive_text,
                             const PackageIdentity& identity, const std::string& display_name,
                             SetupLock& lock);
