#include "drive_selection.h"

#include "app_error.h"
#include "console.h"
#include "file_system.h"

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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

}  // namespace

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

std::string ChooseDrive(Console& console, FileSystem& files, int64_t payload_size,
                        const std::string& windows_folder) {
  const char windows_letter = windows_folder.empty() ? '\0' : windows_folder[0];
  while (true) {
    ShowDrives(console, files, payload_size, windows_letter);
    console.Write("Enter drive letter[" + windows_folder.substr(0, 1) + "]: ");
    bool at_end = false;
    std::string drive = DriveTextOf(console.ReadLine(&at_end), windows_folder);
    if (!drive.empty()) {
      int64_t free_bytes = DriveFreeBytes(files, drive[0]);
      if (free_bytes < 0 || free_bytes >= payload_size) return drive;
      WriteLine(console, "That drive needs " + std::to_string((payload_size - free_bytes) / 1024) +
                             " KB more of free space");
      if (!at_end) {
        WaitForEnter(console, "Press enter to choose another drive...");
        continue;
      }
    }
    // After the end of input every answer is the same empty line, refused the same way.
    if (at_end) {
      RaiseError("EInputEnded", "Input ended before a drive with enough free space was chosen");
    }
  }
}
