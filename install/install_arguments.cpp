#include "install_arguments.h"

#include "path_text.h"

namespace {

constexpr char kDriveSwitch[] = "/drive=";
constexpr char kAccepted[] =
    ": install.exe takes the app's display name and at most one /drive=<letter>, such as "
    "install.exe \"Demo App\" /drive=D";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSwitch(const std::string& argument) {
  return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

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

// A word of the name that reads as a switch: the name and a switch were quoted as one argument.
bool HoldsSwitchWord(const std::string& name) {
  for (size_t at = name.find(' '); at != std::string::npos && at + 2 < name.size();
       at = name.find(' ', at + 1)) {
    if ((name[at + 1] == '/' || name[at + 1] == '-') && IsAsciiLetter(name[at + 2])) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ParseInstallArguments(const std::vector<std::string>& arguments,
                                                 InstallArguments* parsed) {
  *parsed = InstallArguments();
  bool named = false;
  for (const std::string& argument : arguments) {
    if (!IsSwitch(argument)) {
      if (argument.empty()) return std::string("The display name is empty") + kAccepted;
      if (named) return "The argument \"" + argument + "\" is a second name" + kAccepted;
      if (HoldsSwitchWord(argument)) {
        return "The name \"" + argument + "\" holds a switch" + kAccepted;
      }
      parsed->display_name = argument;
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
  if (!named) return std::string("No display name was given") + kAccepted;
  return std::nullopt;
}
