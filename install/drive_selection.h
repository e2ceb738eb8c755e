// The choice of the drive to install to, on the console.
#pragma once

#include <cstdint>
#include <string>

class AccessControl;
class Console;
class FileSystem;

// Characters of a typed line that are looked at; the rest of a longer line is dropped.
constexpr size_t kInputLineRoom = 260;

// Bytes available to the caller on the drive with this letter (either case), or -1 when they
// cannot be read.
int64_t DriveFreeBytes(FileSystem& files, char letter);

// The free space of the drive as "<KB> KB", rounded down, or "Infinite" when it cannot be read.
std::string DriveFreeText(FileSystem& files, char letter);

// Why a drive cannot hold an install root that only administrators can change: its file system
// keeps no access control, or others may delete or rename what lies at its top (they could swap
// a protected root for one of their own). The top is judged as the drive letter leads to it, by
// the owner and access list of what it reaches. Empty when the drive is fit, and when its volume
// cannot be read at all (no medium, no such drive), which setup.bat then meets as it always has.
std::string DriveRefusal(FileSystem& files, AccessControl& access, char letter);

// The line that refuses a drive for the app, or the empty text when the drive is accepted: a
// letter that the system's drive list does not hold ("There is no drive <X>:"), a drive with too
// little free space (the shortfall), or a DriveRefusal. A listed drive whose free space cannot be
// read (no medium, not ready) is accepted, as setup.bat then meets it as it always has.
std::string DriveRefusalLine(FileSystem& files, AccessControl& access, int64_t payload_size,
                             char letter);

// Shows the space the app needs and the drives with their free space, and reads a drive letter
// until a drive is accepted. An empty line stands for the Windows drive, the first two
// characters of windows_folder. A drive with a DriveRefusalLine gets that line, followed by a
// wait for Enter. Returns the drive text: the letter as typed and ":". The end of input counts as
// Enter only until a drive has been refused: input that ends at the wait after a refusal, at a
// later prompt, or where the Windows drive is refused raises "EInputEnded", so that a refused
// answer never turns into the Windows drive.
std::string ChooseDrive(Console& console, FileSystem& files, AccessControl& access,
                        int64_t payload_size, const std::string& windows_folder);

// The drive that the run was given, shown as if answered at the prompt: the same lines, with the
// letter after the prompt's text. Returns the drive text (the letter as given and ":"), or the
// empty text after the refusal line when the drive is refused. Nothing is read.
std::string TakeGivenDrive(Console& console, FileSystem& files, AccessControl& access,
                           int64_t payload_size, const std::string& windows_folder,
                           const std::string& letter);
