#include "drive_selection.h"

#include <memory>

#include "access_control.h"
#include "app_error.h"
#include "console.h"
#include "file_system.h"
#include "path_text.h"
#include "protection.h"

namespace {

void ShowDrives(Console& console, FileSystem& files, int64_t payload_size, char windows_letter) {
  WriteLine(console,
            "Choose a drive to install the app to or press enter to install to the one running "
            "Windows");
  WriteLine(console, "Need about " + std::to_string(payload_size / 1024) + " KB for this app");
  WriteLine(console, "List of drives on this computer:");
  uint32_t mask = files.LogicalDriveMask();
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    char letter = static_cast<char>('A' + i);
    std::string line = std::string("Drive ") + letter + ": " + DriveFreeText(files, letter) +
                       " Free" + (letter == windows_letter ? "(Default drive)" : "");
    WriteLine(console, line);
  }
}

// The drive text an answer names, or the empty text when the answer is refused.
std::string DriveTextOf(std::string line, const std::string& windows_folder) {
  if (line.size() > kInputLineRoom) line.resize(kInputLineRoom);
  if (line.empty()) return windows_folder.substr(0, 2);
  if (line.size() > 1) return "";
  char upper = UpperAscii(line[0]);
  if (upper < 'A' || upper > 'Z') return "";
  return line + ":";
}

std::string PromptOf(const std::string& windows_folder) {
  return "Enter drive letter[" + windows_folder.substr(0, 1) + "]: ";
}

[[noreturn]] void RaiseInputEnded() {
  RaiseError("EInputEnded", "Input ended before a drive that can take the app was chosen");
}

}  // namespace

std::string DriveRefusal(FileSystem& files, AccessControl& access, char letter) {
  const std::string root = std::string(1, letter) + ":\\";
  uint32_t flags = 0;
  if (access.VolumeFlags(root, &flags) != 0) return "";  // nothing to be read: as before
  if (!KeepsAccessControl(flags)) {
    return "That drive keeps no access control, so any user could change the installed app";
  }
  uint32_t error = 0;
  SecurityFacts facts;
  // The drive letter leads to the folder that is judged: a drive's top is never a link on
  // Windows, and a drive mapped to a mounted or linked folder (Wine's drives) is that folder.
  std::unique_ptr<HeldObject> held =
      files.HoldByPath(root, FileSystem::HoldFor::kJudgeWhereItLeads, nullptr, &error);
  if (!held && (error == kErrorFileNotFound || error == kErrorPathNotFound ||
                error == kErrorInvalidDrive || error == kErrorNotReady)) {
    return "";  // no medium or no such drive: nothing to judge, as with an unreadable volume
  }
  if (held) error = held->ReadSecurity(&facts);
  facts.is_link = false;  // what it leads to is what was opened
  if (error || LetsOthersRemoveEntries(facts, TrustedAccounts(access.RunningAccount()))) {
    return "That drive lets other users rename or delete what lies at its top";
  }
  return "";
}

int64_t DriveFreeBytes(FileSystem& files, char letter) {
  uint64_t free_bytes = 0;
  if (files.FreeBytes(std::string(1, letter) + ":\\", &free_bytes) != 0) return -1;
  return static_cast<int64_t>(free_bytes);
}

std::string DriveFreeText(FileSystem& files, char letter) {
  int64_t free_bytes = DriveFreeBytes(files, letter);
  if (free_bytes < 0) return "Infinite";
  return std::to_string(free_bytes / 1024) + " KB";
}

std::string DriveRefusalLine(FileSystem& files, AccessControl& access, int64_t payload_size,
                             char letter) {
  const char upper = UpperAscii(letter);
  // A mistyped letter is an answer to ask again about, not a drive whose root cannot be made.
  const bool listed =
      upper >= 'A' && upper <= 'Z' && (files.LogicalDriveMask() & (1u << (upper - 'A'))) != 0;
  if (!listed) {
    return std::string("There is no drive ") + upper + ":";
  }
  int64_t free_bytes = DriveFreeBytes(files, letter);
  if (free_bytes >= 0 && free_bytes < payload_size) {
    return "That drive needs " + std::to_string((payload_size - free_bytes) / 1024) +
           " KB more of free space";
  }
  return DriveRefusal(files, access, letter);
}

std::string ChooseDrive(Console& console, FileSystem& files, AccessControl& access,
                        int64_t payload_size, const std::string& windows_folder) {
  const char windows_letter = windows_folder.empty() ? '\0' : windows_folder[0];
  // Once a drive was refused, the end of input is no answer: taking the Windows drive then
  // would install where nobody asked, and report success to whoever piped the refused letter.
  bool refused = false;
  while (true) {
    ShowDrives(console, files, payload_size, windows_letter);
    console.Write(PromptOf(windows_folder));
    bool at_end = false;
    std::string drive = DriveTextOf(console.ReadLine(&at_end), windows_folder);
    if (at_end && refused) RaiseInputEnded();
    if (!drive.empty()) {
      std::string refusal = DriveRefusalLine(files, access, payload_size, drive[0]);
      if (refusal.empty()) return drive;
      WriteLine(console, refusal);
      refused = true;
      // After the end of input every answer is the same empty line, refused the same way.
      if (at_end || !WaitForEnter(console, "Press enter to choose another drive...")) {
        RaiseInputEnded();
      }
      continue;
    }
    if (at_end) RaiseInputEnded();
  }
}

std::string TakeGivenDrive(Console& console, FileSystem& files, AccessControl& access,
                           int64_t payload_size, const std::string& windows_folder,
                           const std::string& letter) {
  const char windows_letter = windows_folder.empty() ? '\0' : windows_folder[0];
  ShowDrives(console, files, payload_size, windows_letter);
  WriteLine(console, PromptOf(windows_folder) + letter);
  std::string refusal = DriveRefusalLine(files, access, payload_size, letter[0]);
  if (refusal.empty()) return letter + ":";
  WriteLine(console, refusal);
  return "";
}
