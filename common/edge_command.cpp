#include "edge_command.h"

#include "registry.h"

namespace {

constexpr char kEdgeKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::string CutUrlToRoom(const std::string& url, size_t room) {
  if (url.size() <= room) return url;
  size_t end = room;
  // An escape is "%XX": never leave its "%" or first digit at the very end.
  for (size_t back = 1; back <= 2 && back <= end; ++back) {
    if (url[end - back] == '%') {
      end -= back;
      break;
    }
  }
  return url.substr(0, end);
}

}  // namespace

bool GetEdgeAppCommand(Registry& registry, const std::string& url, BrowserCommand* command) {
  const std::string frame_start = "--app=\"";
  const std::string frame_end = "\"";
  command->program = CutUrlToRoom(url, kLaunchTextRoom - 1);
  command->parameters.reset();

  ScopedKey key(registry);
  if (registry.Open(kLocalMachine, kEdgeKey, kKeyRead | kKeyWow64View32, key.Receive()) != kRegOk)
    return false;
  std::string edge_program;
  // A default value that is missing, not text or too long leaves the address to the default
  // handler rather than launching an undefined program text.
  if (registry.QueryValue(key.get(), "", kLaunchTextRoom, &edge_program) != kRegOk ||
      edge_program.empty() || edge_program.size() >= kLaunchTextRoom) {
    return false;
  }
  size_t url_room = kLaunchTextRoom - 1 - frame_start.size() - frame_end.size();
  command->program = edge_program;
  command->parameters = frame_start + CutUrlToRoom(url, url_room) + frame_end;
  return true;
}
