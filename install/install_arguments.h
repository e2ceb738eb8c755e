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

// Reads the arguments (the program name not included): exactly one display name and at most one
// "/drive=<letter>", in any order. An argument that starts with "/" or "-" is a switch wherever
// it stands, and "/drive=" the only one known. No name, an empty one, a second one, or a name
// with a word that starts with "/" or "-" and a letter (a switch quoted into the name) is refused
// as well. The result is the one line that says what is wrong and what is accepted: the run
// then does nothing.
std::optional<std::string> ParseInstallArguments(const std::vector<std::string>& arguments,
                                                 InstallArguments* parsed);
