// The uninstall report: the system identity gathered at start, and the report page opened in a
// browser near the end of the run.
#pragma once

#include <cstdint>
#include <string>

class Processes;
class Registry;
class SystemInfo;
class UninstallLog;
class VersionResources;

// Each identity text has a room of 256 characters, the terminator included.
constexpr size_t kIdentityRoom = 256;

struct SystemIdentity {
  std::string account;  // user name, "@", computer name
  std::string edition;  // Windows product name and "(32)" or "(64)"
};

SystemIdentity GatherSystemIdentity(Registry& registry, SystemInfo& system);

// Form encoding: form-safe characters stay, a blank becomes "+", any other byte "%XX".
std::string FormEncode(const std::string& text);

// The report address for the program text, its version text and the identity.
std::string BuildReportUrl(const std::string& host, const std::string& program_and_version,
                           const SystemIdentity& identity);

// The uninstaller's settings, which administrators keep under HKEY_LOCAL_MACHINE (32-bit view).
constexpr char kUninstallerSettingsKey[] = "Software\\tarnwick\\Uninstaller";
// "0": the uninstaller opens the report page itself, with its own rights, instead of asking the
// desktop shell; for machines where the desktop shell's programs cannot be started. Any other
// value, or none, asks the desktop shell first.
constexpr char kReportThroughDesktopShell[] = "ReportThroughDesktopShell";
bool ReportThroughDesktopShell(Registry& registry);

// Builds the report address from the log and the identity and launches it, not waited for: by
// the desktop shell with the signed-in user's rights, or, where that shell cannot be asked or
// the setting says so, by the uninstaller's own shell.
void OpenUninstallReport(const UninstallLog& log, const SystemIdentity& identity,
                         uintptr_t console_window, Registry& registry, SystemInfo& system,
                         VersionResources& versions, Processes& processes,
                         const std::string& report_host);
