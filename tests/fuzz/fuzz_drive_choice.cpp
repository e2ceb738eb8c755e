// The drive choice over arbitrary typed lines and drives: it always ends once the input ends,
// and what it accepts is a letter and ":", either typed as a single letter or the Windows drive
// for an empty line, with enough free space or free space that cannot be read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app_error.h"
#include "drive_selection.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  FakeConsole console;
  FakeFileSystem files;
  files.drive_mask = data[0] | (data[1] << 8);
  for (int i = 0; i < 4; ++i) {
    if (data[2] & (1 << i)) files.free_bytes['A' + (data[3] + i) % 26] = data[4 + i] * 1000ull;
  }
  // Some drives keep no access control and are refused whatever their room.
  FakeAccessControl access(files);
  for (int i = 0; i < 4; ++i) {
    if (data[2] & (0x10 << i)) access.volume_flags['A' + (data[3] + 4 + i) % 26] = 0;
  }
  const int64_t payload = (data[2] >> 4) * 64000;
  const std::string windows_folder = std::string(1, 'A' + data[3] % 26) + ":\\WINDOWS";
  std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    console.input.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  const size_t lines = console.input.size();
  std::string drive;
  try {
    drive = ChooseDrive(console, files, access, payload, windows_folder);
  } catch (const AppError& error) {
    if (error.class_name() != "EInputEnded" || !console.input.empty()) std::abort();
    return 0;
  }
  // Once the input has ended the choice settles at once: at most the shortfall's own prompt and
  // one more answer are read past the end.
  if (console.reads > static_cast<int>(lines) + 2) std::abort();
  if (drive.size() != 2 || drive[1] != ':') std::abort();
  char upper = static_cast<char>(drive[0] & ~0x20);
  if (upper < 'A' || upper > 'Z') std::abort();
  auto free = files.free_bytes.find(upper);
  if (free != files.free_bytes.end() && static_cast<int64_t>(free->second) < payload) std::abort();
  auto flags = access.volume_flags.find(upper);
  if (flags != access.volume_flags.end() && flags->second == 0) std::abort();
  return 0;
}
