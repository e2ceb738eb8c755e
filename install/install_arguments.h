// The installer's arguments: the app's display name, and the drive switch with which deployment
// tools install without anybody at the console.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct InstallArguments {
  std::string display_name;
  // The drive letter of "/drive=<letter>", as given; empty without the switch.
  std::string drive_letter;
};

// Reads the arguments (the program name not included). An argument that starts with "/" is a
// switch wherever it stands; the display name is the first argument that is not. The result is
// the one line that says what is accepted, when a switch is wrong: the run then does nothing.
std::optional<std::string> ParseInstallArguments(const std::vector<std::string>& arguments,
                                                 InstallArguments* parsed);
