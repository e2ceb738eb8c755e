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
// Whether the app's log in the drive's install root records in [App] Version a version higher
// than the package's (both dotted numbers, compared as numbers; anything else is never a
// downgrade). Then writes "<name> <installed> is installed, which is newer than <new>: uninstall
// it first to go back", as Windows' own installer refuses a downgrade by default. The same
// version again is a reinstall.
bool RefuseDowngrade(InstallPlatform& platform, const std::string& drive_text,
                     const PackageIdentity& identity, const std::string& name);

bool ReplaceInstalledVersion(InstallPlatform& platform, const std::string& drive_text,
                             const PackageIdentity& identity, const std::string& display_name,
                             SetupLock& lock);
