#include "install_arguments.h"

#include "path_text.h"

namespace {

constexpr char kDriveSwitch[] = "/drive=";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Switches are matched without regard to case, as Windows programs' switches are.
bool StartsWithSwitch(const std::string& argument, const char* name) {
  return HoldsWordAt(argument, 0, name);
}

// The letter of a drive switch's value, "D" or "D:"; empty when the value is anything else.
std::string DriveLetterOf(const std::string& value) {
  if (value.empty() || value.size() > 2 || !IsAsciiLetter(value[0])) return "";
  if (value.size() == 2 && value[1] != ':') return "";
  return value.substr(0, 1);
}

std::string RefusalOf(const std::string& argument, const std::string& why) {
  return "The switch " + argument + " " + why +
         ": the one switch is /drive=<letter>, such as /drive=D or /drive=D:";
}

}  // namespace

std::optional<std::string> ParseInstallArguments(const std::vector<std::string>& arguments,
                                                 InstallArguments* parsed) {
  *parsed = InstallArguments();
  bool named = false;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument[0] != '/') {
      if (!named) parsed->display_name = argument;
      named = true;
      continue;
    }
    if (!StartsWithSwitch(argument, kDriveSwitch)) return RefusalOf(argument, "is not known");
    std::string letter = DriveLetterOf(argument.substr(sizeof(kDriveSwitch) - 1));
    if (letter.empty()) return RefusalOf(argument, "names no drive letter");
    // Two drives would leave the run to guess which one was meant.
    if (!parsed->drive_letter.empty()) return RefusalOf(argument, "is given twice");
    parsed->drive_letter = letter;
  }
  return std::nullopt;
}
