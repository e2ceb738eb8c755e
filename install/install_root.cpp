#include "install_root.h"

#include <memory>

#include "access_control.h"
#include "app_error.h"
#include "app_registration.h"
#include "carried_logs.h"
#include "console.h"
#include "file_system.h"
#include "fixed_digits.h"
#include "install_run.h"
#include "protection.h"
#include "system_info.h"
#include "system_message.h"

namespace {

constexpr int kMostNames = 99;

[[noreturn]] void Fail(SystemInfo& system, const std::string& root, const std::string& what,
                       uint32_t error) {
  RaiseError("EInstallRoot",
             "The install root " + root + " " + what + ": " + SystemMessage(system, error));
}

// Whether the root is there and only administrators can change it; *missing tells whether
// nothing is there at all.
bool IsProtectedRoot(FileSystem& files, AccessControl& access, const std::string& root,
                     bool* missing) {
  uint32_t error = 0;
  std::unique_ptr<HeldObject> held =
      files.HoldByPath(root, FileSystem::HoldFor::kJudge, nullptr, &error);
  *missing = !held && (error == kErrorFileNotFound || error == kErrorPathNotFound);
  SecurityFacts facts;
  return held && held->ReadSecurity(&facts) == 0 &&
         IsProtected(facts, TrustedAccounts(access.RunningAccount()));
}

std::string Stamp(const LocalTime& t) {
  return FixedDigits(t.year, 4) + FixedDigits(t.month, 2) + FixedDigits(t.day, 2) + "-" +
         FixedDigits(t.hour, 2) + FixedDigits(t.minute, 2) + FixedDigits(t.second, 2);
}

// Renames the held folder to the first free one of base, base-2 ... base-99, and returns that
// name; empty when none could be taken, with *error the reason.
std::string MoveToFreeName(HeldObject& folder, const std::string& base, uint32_t* error) {
  for (int n = 1; n <= kMostNames; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    *error = folder.MoveTo(name);
    if (*error == 0) return name;
    if (*error != kErrorAlreadyExists && *error != kErrorFileExists) break;
  }
  return "";
}

void ReplaceRoot(InstallPlatform& p, const std::string& root, const std::string& drive_text) {
  std::unique_ptr<HeldObject> old;
  std::string moved;
  uint32_t error = 0;
  {
    // For the open and the rename alone; whatever happens, they are as before once this ends,
    // and setup.bat inherits nothing of them.
    std::unique_ptr<EnabledPrivileges> privileges = p.access.EnableOwnershipPrivileges();
    old = p.files.HoldByPath(root, FileSystem::HoldFor::kMove, nullptr, &error);
    if (!old) Fail(p.system, root, "cannot be replaced", error);
    moved = MoveToFreeName(*old, root + "-untrusted-" + Stamp(p.system.Now()), &error);
    if (moved.empty()) Fail(p.system, root, "cannot be replaced", error);
  }
  // At once: whatever took the name meanwhile is not judged, let alone adopted.
  if ((error = p.files.CreateFolderByPath(root, kProtectedRootSddl))) {
    Fail(p.system, root, "cannot be replaced", error);
  }
  WriteLine(p.console, "The install root " + root + " was open to other users; it is now " + moved +
                           ", and a new protected root takes its place");
  // A link was moved as the link: what it leads to is nobody's to carry.
  uint32_t attributes = 0;
  if (old->ReadAttributes(&attributes) == 0 && !(attributes & kAttributeReparsePoint)) {
    CarryVouchedLogs(p, *old, root, moved, InstallRootOf(drive_text));
  }
}

}  // namespace

InstallRootOutcome PrepareInstallRoot(InstallPlatform& p, const std::string& drive_text) {
  const std::string root = drive_text + "\\tarnwick";
  bool missing = false;
  if (IsProtectedRoot(p.files, p.access, root, &missing)) return {false};
  if (missing) {
    uint32_t error = p.files.CreateFolderByPath(root, kProtectedRootSddl);
    if (error == 0) return {true};
    if (error != kErrorAlreadyExists) Fail(p.system, root, "cannot be created", error);
    // Made by someone else in the meantime: judged like any root that was there.
    if (IsProtectedRoot(p.files, p.access, root, &missing)) return {false};
  }
  ReplaceRoot(p, root, drive_text);
  return {true};
}
