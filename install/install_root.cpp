#include "install_root.h"

#include <memory>
#include <vector>

#include "access_control.h"
#include "app_error.h"
#include "console.h"
#include "file_system.h"
#include "protection.h"
#include "system_message.h"
#include "written_logs.h"

namespace {

class RootSecurer {
 public:
  RootSecurer(Console& console, FileSystem& files, AccessControl& access, SystemInfo& system,
              std::string root)
      : console_(console),
        files_(files),
        access_(access),
        system_(system),
        root_(std::move(root)) {}

  InstallRootOutcome Run() {
    uint32_t error = 0;
    std::unique_ptr<GuardedObject> held =
        access_.Open(root_, AccessControl::Purpose::kJudge, &error);
    if (!held && (error == kErrorFileNotFound || error == kErrorPathNotFound)) {
      error = access_.CreateFolder(root_, kProtectedRootSddl);
      if (error == 0) return {true, true};
      // Made by someone else in the meantime: judged like any root that was there.
      if (error != kErrorAlreadyExists) Fail("cannot be created", error);
      held = access_.Open(root_, AccessControl::Purpose::kJudge, &error);
    }
    SecurityFacts facts;
    if (!held && error == kErrorAccessDenied) {
      Secure();  // shut even to administrators: open to whoever set it up so
      return {false, false};
    }
    if (!held) Fail("cannot be secured", error);
    if ((error = held->ReadSecurity(&facts))) Fail("cannot be secured", error);
    if (facts.is_link) RaiseLink();
    if (IsProtected(facts, TrustedAccounts(access_.RunningAccount()))) return {false, true};
    // The held root can be neither renamed nor swapped while it is secured.
    Secure();
    return {false, false};
  }

 private:
  // Securing a path that leads elsewhere would hand another folder's files to Users.
  [[noreturn]] void RaiseLink() {
    RaiseError("EInstallRoot",
               "The install root " + root_ + " is a link to another folder; nothing was installed");
  }

  [[noreturn]] void Fail(const std::string& what, uint32_t error) {
    RaiseError("EInstallRoot",
               "The install root " + root_ + " " + what + ": " + SystemMessage(system_, error));
  }

  void Secure() {
    access_.EnableOwnershipPrivileges();  // a refusal shows in the calls that need them
    uint32_t error = 0;
    std::unique_ptr<GuardedObject> root =
        access_.Open(root_, AccessControl::Purpose::kChange, &error);
    if (!root) Fail("cannot be secured", error);
    uint32_t attributes = 0;
    if ((error = root->ReadAttributes(&attributes))) Fail("cannot be secured", error);
    if (attributes & kAttributeReparsePoint) RaiseLink();
    if ((error = root->SetDescriptor(kProtectedRootSddl))) Fail("cannot be secured", error);

    std::vector<std::string> logs;
    FindEntry entry;
    std::unique_ptr<FindHandle> listing = files_.FindFirst(root_ + "\\*", &entry, &error);
    if (!listing && error != kErrorFileNotFound) Fail("cannot be secured", error);
    for (bool more = listing != nullptr; more; more = listing->Next(&entry)) {
      if (entry.name == "." || entry.name == "..") continue;
      SecureEntry(entry);
      if (IsUninstallLog(entry)) {
        logs.push_back(root_ + "\\" + entry.name);
      }
    }
    WriteLine(console_,
              "The install root " + root_ + " was open to other users and is now protected");
    for (const std::string& log : logs) {
      WriteLine(console_, "Other users could have changed " + log + ": check it before you use it");
    }
  }

  // An entry inherits from the root alone; a link is removed as itself, so that nothing it
  // leads to is handed to the root's readers.
  void SecureEntry(const FindEntry& entry) {
    const std::string path = root_ + "\\" + entry.name;
    uint32_t error = 0;
    uint32_t attributes = 0;
    {
      std::unique_ptr<GuardedObject> held =
          access_.Open(path, AccessControl::Purpose::kChange, &error);
      if (!held) Fail("cannot be secured", error);
      if ((error = held->ReadAttributes(&attributes))) Fail("cannot be secured", error);
      if (!(attributes & kAttributeReparsePoint)) {
        bool folder = (attributes & kAttributeDirectory) != 0;
        error = held->SetDescriptor(folder ? kInheritFromRootFolderSddl : kInheritFromRootFileSddl);
        if (error) Fail("cannot be secured", error);
        return;
      }
    }
    error =
        (attributes & kAttributeDirectory) ? files_.RemoveFolder(path) : files_.DeleteOneFile(path);
    if (error) Fail("cannot be secured", error);
  }

  Console& console_;
  FileSystem& files_;
  AccessControl& access_;
  SystemInfo& system_;
  const std::string root_;
};

}  // namespace

InstallRootOutcome SecureInstallRoot(Console& console, FileSystem& files, AccessControl& access,
                                     SystemInfo& system, const std::string& drive_text) {
  return RootSecurer(console, files, access, system, drive_text + "\\tarnwick").Run();
}
