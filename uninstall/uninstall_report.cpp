/*
 * Collects the account and Windows edition, encodes them with the program's path and version into
 * a web address, and has that address opened or printed. The identity is gathered by a call of its
 * own and passed in later, so opening the report reads just the log, the file version and the
 * registry. A failed identity query shortens a text or falls back to a default and does not stop
 * the report.
 */
#include "uninstall_report.h"

#include <cstring>

#include "console.h"
#include "edge_command.h"
#include "file_version.h"
#include "processes.h"
#include "registry.h"
#include "system_info.h"
#include "uninstall_log.h"

namespace {

constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

bool IsFormSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr);
}

std::string CutToRoom(std::string text, size_t room) {
  // The room counts the terminator and must be at least 1: with 0 the subtraction wraps around and
  // nothing is cut.
  if (text.size() > room - 1) text.resize(room - 1);
  return text;
}

}  // namespace

SystemIdentity GatherSystemIdentity(Registry& registry, SystemInfo& system) {
  SystemIdentity identity;
  {
    ScopedKey key(registry);
    if (registry.Open(kLocalMachine, kVersionKey, kKeyRead | kKeyWow64View32, key.Receive()) ==
        kRegOk) {
      std::string product;
      if (registry.QueryValue(key.get(), "ProductName", kIdentityRoom, &product) == kRegOk)
        identity.edition = CutToRoom(product, kIdentityRoom);
    }
  }
  uint32_t type = 0;
  // A failed query counts as type 0 and so ends in "(32)".
  if (!system.BinaryType(system.WindowsFolder() + "\\explorer.exe", &type)) type = 0;
  identity.edition = CutToRoom(identity.edition + (type == 0 ? "(32)" : "(64)"), kIdentityRoom);

  std::string user, computer;
  if (!system.UserName(kIdentityRoom, &user)) user.clear();
  identity.account = CutToRoom(user + "@", kIdentityRoom);
  // At least 1, since the account holds at most 255 characters. A user name of 250 makes an
  // account of 251 and leaves 5, enough for a computer name of 4.
  size_t room_left = kIdentityRoom - identity.account.size();
  if (room_left > 1 && system.ComputerName(room_left, &computer))
    identity.account += CutToRoom(computer, room_left);
  return identity;
}

std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Without the cast, a byte from 0x80 up could be negative, and c >> 4 would index before the
    // start of kHex.
    auto c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (IsFormSafe(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string BuildReportUrl(const std::string& host, const std::string& program_and_version,
                           const SystemIdentity& identity) {
  return "https://" + host + "/uninstall.php?f=" + FormEncode(program_and_version) +
         "&u=" + FormEncode(identity.account) + "&o=" + FormEncode(identity.edition);
}

bool ReportThroughDesktopShell(Registry& registry) {
  ScopedKey key(registry);
  if (registry.Open(kLocalMachine, kUninstallerSettingsKey, kKeyRead | kKeyWow64View32,
                    key.Receive()) != kRegOk) {
    return true;
  }
  std::string value;
  return registry.QueryValue(key.get(), kReportThroughDesktopShell, 16, &value) != kRegOk ||
         value != "0";
}

void OpenUninstallReport(const UninstallLog& log, const SystemIdentity& identity, Console& console,
                         Registry& registry, SystemInfo& system, VersionResources& versions,
                         Processes& processes, const std::string& report_host) {
  // The two reads differ in their default: without a Program entry the log path is shown as the
  // program, while the version is asked for an empty path, not for the log.
  std::string program = log.Read("App", "Program", log.path());
  std::string version = GetFileVersionText(versions, system, log.Read("App", "Program", ""));
  std::string url = BuildReportUrl(report_host, program + version, identity);
  BrowserCommand command;
  GetEdgeAppCommand(registry, url, &command);
  // A web page needs none of the administrator's rights: the signed-in user's shell opens it,
  // or nobody does.
  if (!ReportThroughDesktopShell(registry) ||
      !processes.DesktopShellOpen(command.program, command.parameters, kShowNormal)) {
    WriteLine(console, "Uninstall report: " + url);
  }
}
