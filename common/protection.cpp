/*
 * Judges from an object's link state, owner and access list whether accounts outside a trusted set
 * could change it. The three checks share one gate (link, missing list, untrusted owner), then
 * reduce each entry to the rights it gives others and stop at the first that meets their mask.
 * LetsOthersRemoveEntries answers the other way round: true is the bad result.
 */
#include "protection.h"

#include <algorithm>

#include "path_text.h"

namespace {

constexpr uint32_t kRightsThatChange =
    kRightWriteData | kRightAppendData | kRightWriteEa | kRightWriteAttributes | kRightDelete |
    kRightDeleteChild | kRightWriteDac | kRightWriteOwner | kRightGenericWrite | kRightGenericAll;
// Generic write is left out because on a folder it does not include delete-child.
constexpr uint32_t kRightsOverEntries =
    kRightDeleteChild | kRightWriteDac | kRightWriteOwner | kRightGenericAll;

bool IsCreatorPlaceholder(const std::string& sid) {
  std::string upper = UpperAsciiText(sid);
  return upper == kSidCreatorOwner || upper == kSidCreatorGroup;
}

// A type missing from this list yields false, so the caller goes on to treat it as a possible
// grant.
bool IsDenyOrNotAccess(uint8_t type) {
  switch (type) {
    case 0x1:  // denied
    case 0x6:  // denied, object
    case 0xA:  // denied, callback
    case 0xC:  // denied, callback object
    case 0x2:  // audit and alarm entries, labels and attributes grant nothing
    case 0x3:
    case 0x7:
    case 0x8:
    case 0xD:
    case 0xE:
    case 0xF:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
      return true;
    default:
      return false;
  }
}

// The rights an entry grants to someone other than the trusted accounts; everything for an
// allow entry whose kind or account cannot be read.
uint32_t RightsGrantedToOthers(const AccessEntry& entry, const TrustedAccounts& trusted) {
  if (IsDenyOrNotAccess(entry.type)) return 0;
  bool plain_allow = entry.type == kAceAllowed || entry.type == kAceAllowedCallback;
  // Tested before the account, so an unknown type counts as every right even when it names SYSTEM
  // or has a mask of 0.
  if (!plain_allow || entry.sid.empty()) return ~0u;
  if (IsCreatorPlaceholder(entry.sid) || trusted.Contains(entry.sid)) return 0;
  return entry.mask;
}

}  // namespace

TrustedAccounts::TrustedAccounts(const std::string& running_account)
    : sids_{kSidSystem, kSidAdministrators, kSidTrustedInstaller} {
  // An empty account must stay out, or an object whose owner could not be read (an empty SID)
  // would count as trusted. Lookups are in upper case, so entries must be too.
  if (!running_account.empty()) sids_.push_back(UpperAsciiText(running_account));
}

bool TrustedAccounts::Contains(const std::string& sid) const {
  return std::find(sids_.begin(), sids_.end(), UpperAsciiText(sid)) != sids_.end();
}

bool IsProtected(const SecurityFacts& facts, const TrustedAccounts& trusted) {
  if (facts.is_link || !facts.has_dacl || !trusted.Contains(facts.owner)) return false;
  for (const AccessEntry& entry : facts.dacl) {
    // Inherit-only entries count here, unlike in the two checks below.
    if (RightsGrantedToOthers(entry, trusted) & kRightsThatChange) return false;
  }
  return true;
}

bool LetsOthersRemoveEntries(const SecurityFacts& facts, const TrustedAccounts& trusted) {
  if (facts.is_link || !facts.has_dacl || !trusted.Contains(facts.owner)) return true;
  for (const AccessEntry& entry : facts.dacl) {
    if (entry.flags & kAceInheritOnly) continue;  // for what the folder holds, not the folder
    if (RightsGrantedToOthers(entry, trusted) & kRightsOverEntries) return true;
  }
  return false;
}

bool IsProtectedCurrentFolder(const SecurityFacts& facts, const TrustedAccounts& trusted) {
  if (facts.is_link || !facts.has_dacl || !trusted.Contains(facts.owner)) return false;
  for (const AccessEntry& entry : facts.dacl) {
    if (entry.flags & kAceInheritOnly) continue;
    // Other bits of an all-rights result survive the removal of append-data, so unknown entry
    // kinds still fail the folder.
    if (RightsGrantedToOthers(entry, trusted) & kRightsThatChange & ~kRightAppendData) return false;
  }
  return true;
}

bool KeepsAccessControl(uint32_t volume_flags) {
  return (volume_flags & kVolumePersistentAcls) != 0;
}

const char kProtectedRootSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// Has no owner part, and no inheritance flags since a file holds nothing to pass them to.
const char kProtectedFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";
