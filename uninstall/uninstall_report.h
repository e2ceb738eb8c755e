// The uninstall report: the system identity gathered at start, and the report page opened in a
// browser near the end of the run.
#pragma once

#include <cstdint>
#include <string>

class Console;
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
// "0": the desktop shell is not asked, for machines where the programs it starts cannot be
// started; the report's address is printed instead. Any other value, or none, asks it.
constexpr char kReportThroughDesktopShell[] = "ReportThroughDesktopShell";
bool ReportThroughDesktopShell(Registry& registry);

// Builds the report address from the log and the identity and has the desktop shell launch it,
// not waited for, with the signed-in user's rights. Where that shell cannot be asked, or the
// setting says not to, nothing is started: the page would open with the administrator's rights.
// One line, "Uninstall report: <address>", is printed instead.
void OpenUninstallReport(const UninstallLog& log, const SystemIdentity& identity, Console& console,
                         Registry& registry, SystemInfo& system, VersionResources& versions,
                         Processes& processes, const std::string& report_host);
