// The one rule that decides whether users other than administrators can change a file or folder
// that an elevated program trusts, and the descriptors the programs give what they make.
#pragma once

#include <string>
#include <vector>

#include "access_control.h"

// SYSTEM, Administrators, TrustedInstaller and the running account.
class TrustedAccounts {
 public:
  explicit TrustedAccounts(const std::string& running_account);
  bool Contains(const std::string& sid) const;

 private:
  std::vector<std::string> sids_;
};

// Protected: not a link, owned by a trusted account, with an access list, and no allow entry for
// anyone else that grants a right to change the object or what it will hold (CREATOR OWNER and
// CREATOR GROUP entries aside). Deny entries do not count; an allow entry of a kind the rule does
// not know counts as granting everything.
bool IsProtected(const SecurityFacts& facts, const TrustedAccounts& trusted);

// Whether someone else may delete or rename the entries of a folder, whatever their own access
// lists say: delete-child on the folder itself, or the means to grant it (ownership, the right
// to change the access list or owner, or no access list at all).
bool LetsOthersRemoveEntries(const SecurityFacts& facts, const TrustedAccounts& trusted);

// Whether only the trusted accounts can change what a folder holds, as a current folder must be
// for the programs started in it: the rule of IsProtected with two differences. Adding a
// subfolder does not count, as users may do that at the top of Windows' drive; and entries that
// only pass on to what the folder will hold (inherit-only) count neither, since they grant
// nothing over the folder itself.
bool IsProtectedCurrentFolder(const SecurityFacts& facts, const TrustedAccounts& trusted);

// Whether a volume with these flags keeps access control at all.
bool KeepsAccessControl(uint32_t volume_flags);

// The install root: owner Administrators; SYSTEM and Administrators full control, Users read and
// execute, all inherited by files and subfolders; nothing inherited from above.
extern const char kProtectedRootSddl[];
// A file of its own: SYSTEM and Administrators full control, Users read and execute, nothing
// inherited.
extern const char kProtectedFileSddl[];
