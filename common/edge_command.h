// The command that opens an address in an app window of the Edge browser, or in the default
// handler when Edge is not registered.
#pragma once

#include <optional>
#include <string>

class Registry;

// Each launch text has room for this many characters, the terminator included.
constexpr size_t kLaunchTextRoom = 2048;

struct BrowserCommand {
  std::string program;
  std::optional<std::string> parameters;  // absent without Edge
};

// True when Edge is registered and its program path could be read; otherwise the command is the
// URL alone, for the shell's default handler. A URL longer than its launch text can hold is cut
// to fit, never inside a "%XX" escape, so that what opens is still a well-formed address.
bool GetEdgeAppCommand(Registry& registry, const std::string& url, BrowserCommand* command);
