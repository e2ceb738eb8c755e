#include "carried_logs.h"

#include <memory>
#include <vector>

#include "access_control.h"
#include "app_entry.h"
#include "console.h"
#include "file_system.h"
#include "install_run.h"
#include "registry.h"
#include "sha256.h"
#include "system_message.h"
#include "uninstall_entry.h"
#include "written_logs.h"

namespace {

constexpr char kNotPlain[] = "it is not a plain file with one link";
constexpr char kNotVouched[] = "no installed app's entry vouches for its contents";
constexpr char kChanged[] = "its contents changed since it was installed";

// The digest that the log's entry holds; empty when there is no entry or no digest in it.
std::string VouchedDigest(Registry& registry, const std::string& log_path) {
  ScopedKey key(registry);
  if (registry.Open(kLocalMachine, UninstallEntryPath(log_path), kKeyRead | kKeyWow64View32,
                    key.Receive()) != kRegOk) {
    return "";
  }
  std::string digest;
  if (registry.QueryValue(key.get(), kLogDigestValue, 128, &digest) != kRegOk) return "";
  return digest;
}

}  // namespace

void CarryVouchedLogs(InstallPlatform& p, HeldObject& moved_folder, const std::string& root,
                      const std::string& moved_root, const std::string& entry_root) {
  std::vector<WideFindEntry> listed;
  if (moved_folder.List(&listed) != 0) return;
  for (const WideFindEntry& found : listed) {
    const std::string name = p.files.ToAnsi(found.name);
    if (!IsLogName(name)) continue;
    // Opened by its name as listed, shared for reading only: nobody was writing to it while it
    // was read.
    uint32_t attributes = 0;
    uint32_t error = 0;
    uint32_t links = 0;
    std::string bytes;
    std::unique_ptr<HeldObject> log =
        moved_folder.Open(found.name, OpenFor::kReadingAlone, &attributes, &error);
    if (log && (error = log->Links(&links)) == 0 &&
        !(attributes & (kAttributeDirectory | kAttributeReparsePoint))) {
      // One more byte than a digest covers tells a log too large to have one.
      error = log->Read(kLogDigestRoom + 1, &bytes);
    }
    // A link counts as one whether the listing or the opened entry shows it.
    const uint32_t kind = found.attributes | (error == 0 ? attributes : 0);
    // Named as registration names it; the log is not in the new root yet, so its name stays
    // as listed, which is already its long name.
    const std::string vouched =
        VouchedDigest(p.registry, EntryLogPath(p.files, entry_root + "\\" + name));
    std::string reason;
    if ((kind & (kAttributeDirectory | kAttributeReparsePoint)) || (error == 0 && links != 1)) {
      reason = kNotPlain;
    } else if (vouched.empty()) {
      reason = kNotVouched;
    } else if (error != 0 || bytes.size() > kLogDigestRoom || Sha256Hex(bytes) != vouched) {
      reason = kChanged;
    } else if ((error = p.files.CreateInheritingFileByPath(root + "\\" + name, bytes))) {
      reason = SystemMessage(p.system, error);
    } else {
      WriteLine(p.console, "Carried over " + root + "\\" + name +
                               ": its contents are as this installer wrote them");
      continue;
    }
    WriteLine(p.console,
              "The uninstall log " + moved_root + "\\" + name + " was left behind: " + reason);
  }
}
