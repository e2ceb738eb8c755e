// The uninstaller's upgrade run: install.exe starts it before a new version of an app is
// installed over an old one, to remove what the old version installed and the new one does not.
//
//   uninstall.exe /upgrade [/lock=<handle>] "<new version's prepared log>" "<old version's log>"
//
// install.exe holds the machine's setup lock while this run works and passes it down with
// /lock=; without it, or with a value that is no handle to the lock, the run takes the lock
// itself, waiting as every run does, and ends with kAnotherSetupRunning when it cannot.
// The old log is held and judged as a normal run holds it, and so is the current folder; a
// refusal ends the run with its line and exit code 1. Then the old [PreExecute] commands run, so
// that the app is closed, and everything else goes through held folders and keys, with the lines
// of a normal run:
//   1. the old [Installed] files (values without a trailing "\") that the new [Installed] lacks;
//   2. the old [Files] values that are not among the new [Files] values and whose file name is
//      not among the new [Shortcuts] values (the new log's shortcuts are appended to its [Files]
//      at install time, into folders the prepared log cannot name);
//   3. the old [Installed] folders (values with a trailing "\") that the new one lacks, deepest
//      first, each only when it is empty: a folder that holds what the app made stays;
//   4. the old [Keys] entries whose name and root the new [Keys] lacks.
// Paths and key names compare without regard to the case of A to Z, and key names as the removal
// reads them (KeyPathAsRemoved), so "Software\Maker\App\" is "Software\Maker\App". Nothing but the
// old log's own entries is touched, and the old log's [Folders] and [EmptyFolders], where the app
// keeps what it makes, are not. There is no prompt, no report, no full removal, and the log and the
// app's entry stay: setup.bat writes both anew. An old log without [Installed] compares its [Files]
// and [Keys] only.
#pragma once

#include <string>
#include <vector>

struct UninstallPlatform;

// The switch that starts the upgrade run, as argument 1, in any letter case.
bool IsUpgradeSwitch(const std::string& argument);

// Runs the upgrade over the arguments after the switch: the lock's switch when passed, then the
// new prepared log and the old log, each a full path. Returns 0 when everything that was to go
// went, kRemovalFailed when something may still be there, and 1, with a line that says what is
// accepted, for other arguments or a new log that cannot be found, and after a refused log or
// current folder.
int RunUpgrade(UninstallPlatform& platform, const std::vector<std::string>& arguments);
