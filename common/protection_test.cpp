/*
 * Checks the protection rules against tables of made-up security facts, without touching a real
 * file. The helpers start from a baseline that passes and change one thing, so a wrong answer
 * points at that change; the system drive's top is the exception, with three added entries. Each
 * table row carries the expected answer, and its name is put in the trace so that a failure shows
 * which row broke. The same facts go through different checks on purpose, because the three rules
 * disagree about inherit-only entries and about adding folders.
 */
#include "protection.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_access_control.h"

namespace {

constexpr char kRunning[] = "S-1-5-21-1-2-3-1001";
// Differs from the running account in the last number alone, so a comparison that stopped at the
// shared part of the SID would fail these tests.
constexpr char kOtherUser[] = "S-1-5-21-1-2-3-1002";

// Owner Administrators; SYSTEM and Administrators full control, Users read and execute.
SecurityFacts Baseline() { return FakeAccessControl::ProtectedFacts(); }

// Adds to the baseline's entries rather than replacing them. As the baseline passes by itself, the
// added entry decides the result.
SecurityFacts With(AccessEntry entry) {
  SecurityFacts facts = Baseline();
  facts.dacl.push_back(entry);
  return facts;
}

SecurityFacts WithoutDacl() {
  SecurityFacts facts = Baseline();
  // The entries stay in the list and just the flag is cleared, which shows that the flag is what
  // the rules go by.
  facts.has_dacl = false;
  return facts;
}

SecurityFacts OwnedByAnotherUser() {
  SecurityFacts facts = Baseline();
  // The access list still grants others nothing harmful, so a refusal can come from the owner
  // check alone.
  facts.owner = kOtherUser;
  return facts;
}

SecurityFacts ALink() {
  SecurityFacts facts = Baseline();
  facts.is_link = true;
  return facts;
}

// The top of a Windows system drive: users may add folders there, and get Modify on what they
// hold through inherit-only entries.
SecurityFacts SystemDriveTop() {
  SecurityFacts facts = Baseline();
  // This entry applies to the folder itself. IsProtected would refuse it, but append-data is
  // neither among the rights over entries nor counted for a current folder.
  facts.dacl.push_back({kAceAllowed, 0, kRightAppendData, kSidAuthenticatedUsers});
  facts.dacl.push_back({kAceAllowed, kAceInheritOnly | kAceContainerInherit | kAceObjectInherit,
                        0xE0010000, kSidAuthenticatedUsers});
  // Passed over twice: the entry is inherit-only, and its account is a placeholder that the rule
  // gives no rights.
  facts.dacl.push_back(
      {kAceAllowed, kAceInheritOnly | kAceContainerInherit, kRightGenericAll, kSidCreatorOwner});
  return facts;
}

TEST(ProtectionTest, EachRightThatChangesAnObjectOpensIt) {
  const TrustedAccounts trusted(kRunning);
  // Each changing right stands alone in its row, so dropping one from the rule's mask breaks that
  // row. Full control is the one changing row that combines rights, and the last three rows guard
  // against a mask that is too wide.
  struct Case {
    const char* name;
    uint32_t mask;
    bool changes;
  } cases[] = {
      {"write data or add a file", kRightWriteData, true},
      {"append data or add a folder", kRightAppendData, true},
      {"write extended attributes", kRightWriteEa, true},
      {"write attributes", kRightWriteAttributes, true},
      {"delete", kRightDelete, true},
      {"delete a child", kRightDeleteChild, true},
      {"change permissions", kRightWriteDac, true},
      {"take ownership", kRightWriteOwner, true},
      {"generic write", kRightGenericWrite, true},
      {"generic all", kRightGenericAll, true},
      {"full control", kRightsFullControl, true},
      {"read and execute", kRightsReadAndExecute, false},
      {"read data", kRightReadData | kRightReadEa | kRightReadAttributes, false},
      {"read the access list and synchronise", kRightReadControl | kRightSynchronize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three broad groups and one single account: the rule must refuse whoever is not trusted, not
    // just a list of known groups. With two checks for each account, the 14 rows make 112 checks.
    for (const char* sid : {kSidUsers, kSidAuthenticatedUsers, kSidEveryone, kOtherUser}) {
      SCOPED_TRACE(sid);
      EXPECT_EQ(IsProtected(With({kAceAllowed, 0, c.mask, sid}), trusted), !c.changes);
      // An entry only for what the folder will hold counts all the same: it is how a planted
      // file would become writable.
      EXPECT_EQ(IsProtected(With({kAceAllowed, kAceInheritOnly | kAceObjectInherit, c.mask, sid}),
                            trusted),
                !c.changes);
    }
  }
}

TEST(ProtectionTest, OwnersAccountsAndEntryKinds) {
  const TrustedAccounts trusted(kRunning);
  SecurityFacts no_dacl = Baseline();
  no_dacl.has_dacl = false;
  no_dacl.dacl.clear();
  // The list is present but has no entries, so the loop finds no grant and the object passes; a
  // missing list, in contrast, is refused before the loop.
  SecurityFacts empty_dacl = Baseline();
  empty_dacl.dacl.clear();
  auto owned_by = [](const std::string& owner) {
    SecurityFacts facts = Baseline();
    facts.owner = owner;
    return facts;
  };
  // The odd kinds at the end pin the order of the tests in the rule. Type 0x6 with an empty SID
  // passes because denials are sorted out first. Type 0x5 asks for no more than read data yet
  // fails, since its kind is not one whose account is read. Type 0x42 fails although it names
  // SYSTEM, because the kind is judged before the account.
  struct Case {
    const char* name;
    SecurityFacts facts;
    bool protected_;
  } cases[] = {
      {"the baseline", Baseline(), true},
      {"no access list lets everyone in", WithoutDacl(), false},
      {"an empty access list lets nobody in", empty_dacl, true},
      {"a link", ALink(), false},
      {"owned by another user, who may change the list", owned_by(kOtherUser), false},
      {"owned by nobody readable", owned_by(""), false},
      {"owned by SYSTEM", owned_by(kSidSystem), true},
      {"owned by TrustedInstaller", owned_by(kSidTrustedInstaller), true},
      {"owned by the running account", owned_by(kRunning), true},
      {"owned by the running account, SID in lower case", owned_by("s-1-5-21-1-2-3-1001"), true},
      {"owned by Users", owned_by(kSidUsers), false},
      {"TrustedInstaller full control",
       With({kAceAllowed, 0, kRightsFullControl, kSidTrustedInstaller}), true},
      {"the running account full control", With({kAceAllowed, 0, kRightsFullControl, kRunning}),
       true},
      {"CREATOR OWNER full control, for what it will hold",
       With({kAceAllowed, kAceInheritOnly | kAceContainerInherit, kRightGenericAll,
             kSidCreatorOwner}),
       true},
      {"CREATOR GROUP full control", With({kAceAllowed, 0, kRightsFullControl, kSidCreatorGroup}),
       true},
      {"a deny entry for Everyone", With({kAceDenied, 0, kRightsFullControl, kSidEveryone}), true},
      {"a denied object entry", With({0x6, 0, kRightsFullControl, ""}), true},
      {"an allowed callback entry for Users",
       With({kAceAllowedCallback, 0, kRightWriteData, kSidUsers}), false},
      {"an allowed callback entry for Administrators",
       With({kAceAllowedCallback, 0, kRightsFullControl, kSidAdministrators}), true},
      {"an allowed object entry, whose account is not read", With({0x5, 0, kRightReadData, ""}),
       false},
      {"an allow entry of an unknown kind", With({0x42, 0, kRightReadData, kSidSystem}), false},
      {"an audit entry grants nothing", With({0x2, 0, kRightsFullControl, kSidEveryone}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProtected(c.facts, trusted), c.protected_);
  }
}

TEST(ProtectionTest, TheRunningAccountIsTrustedOnlyWhenKnown) {
  // The same facts are judged three times with a different running account. The entry is a grant
  // to a trusted account the first time and to a stranger the other two, where the set holds no
  // SID equal to it.
  SecurityFacts facts = With({kAceAllowed, 0, kRightsFullControl, kRunning});
  EXPECT_TRUE(IsProtected(facts, TrustedAccounts(kRunning)));
  EXPECT_FALSE(IsProtected(facts, TrustedAccounts("")));
  EXPECT_FALSE(IsProtected(facts, TrustedAccounts(kOtherUser)));
}

// What lies in a folder can be swapped by whoever may delete or rename its entries, whatever
// the entries' own lists say.
TEST(ProtectionTest, WhoMayRemoveAFoldersEntries) {
  const TrustedAccounts trusted(kRunning);
  // True means that others may remove entries, the reverse of the other tables. Delete in the
  // write-and-add row is the right to delete the folder itself, so it does not count. The unknown
  // kind has a mask of 0 and still yields true, because the rule replaces its mask with every
  // right.
  struct Case {
    const char* name;
    SecurityFacts facts;
    bool others_may_remove;
  } cases[] = {
      {"the baseline", Baseline(), false},
      {"the top of a system drive", SystemDriveTop(), false},
      {"Everyone full control, as a mode 0777 folder reads",
       With({kAceAllowed, 0, kRightsFullControl, kSidEveryone}), true},
      {"delete-child for Users", With({kAceAllowed, 0, kRightDeleteChild, kSidUsers}), true},
      {"generic all for Users", With({kAceAllowed, 0, kRightGenericAll, kSidUsers}), true},
      {"change permissions for Users", With({kAceAllowed, 0, kRightWriteDac, kSidUsers}), true},
      {"take ownership for Users", With({kAceAllowed, 0, kRightWriteOwner, kSidUsers}), true},
      {"write and add for Users, who cannot remove what others made",
       With({kAceAllowed, 0, kRightWriteData | kRightAppendData | kRightDelete, kSidUsers}), false},
      {"delete-child only for what the folder holds",
       With({kAceAllowed, kAceInheritOnly | kAceContainerInherit, kRightDeleteChild, kSidUsers}),
       false},
      {"an allow entry of an unknown kind", With({0x42, 0, 0, ""}), true},
      {"no access list", WithoutDacl(), true},
      {"owned by another user", OwnedByAnotherUser(), true},
      {"a link", ALink(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LetsOthersRemoveEntries(c.facts, trusted), c.others_may_remove);
  }
}

// A program started in a folder finds there what others may put or change in it, by a bare name
// such as "ping" or "cmd": each right that lets them do so, given to Users on the folder itself,
// fails the folder on its own.
TEST(ProtectionTest, WhoMayChangeACurrentFolder) {
  const TrustedAccounts trusted(kRunning);
  // Adding a folder is the one changing right missing here, since this rule allows it; the second
  // table covers it.
  struct Right {
    const char* name;
    uint32_t mask;
  } rights[] = {
      {"add a file", kRightWriteData},
      {"write extended attributes", kRightWriteEa},
      {"write attributes, which can make an empty folder a mount point", kRightWriteAttributes},
      {"delete the folder", kRightDelete},
      {"delete or rename its entries", kRightDeleteChild},
      {"change permissions", kRightWriteDac},
      {"take ownership", kRightWriteOwner},
      {"generic write", kRightGenericWrite},
      {"generic all", kRightGenericAll},
  };
  // Each right is tried twice, first on the folder itself and then as inherit-only. The flags must
  // turn the answer from refused to accepted, though the account changes as well.
  for (const Right& right : rights) {
    SCOPED_TRACE(right.name);
    // Read and execute is mixed in so that the harmful bit has to be picked out of an ordinary
    // mask. Those rights alone do not fail the folder, as the baseline row below shows.
    EXPECT_FALSE(IsProtectedCurrentFolder(
        With({kAceAllowed, 0, kRightsReadAndExecute | right.mask, kSidUsers}), trusted));
    // The same right on what the folder will hold only, as the top of Windows' drive gives it.
    EXPECT_TRUE(IsProtectedCurrentFolder(
        With({kAceAllowed, kAceInheritOnly | kAceObjectInherit | kAceContainerInherit, right.mask,
              kSidAuthenticatedUsers}),
        trusted));
  }
  // These rows vary the whole set of facts instead of one right. The drive's top passes here
  // although IsProtected would refuse it for its append-data entry. The unknown kind fails with a
  // mask of 0: taking append-data away from every right leaves plenty that match.
  struct Case {
    const char* name;
    SecurityFacts facts;
    bool protected_;
  } cases[] = {
      {"the baseline", Baseline(), true},
      {"the top of Windows' drive, where users may add folders", SystemDriveTop(), true},
      {"Everyone full control, as a mode 0777 folder reads",
       With({kAceAllowed, 0, kRightsFullControl, kSidEveryone}), false},
      {"Users may add folders", With({kAceAllowed, 0, kRightAppendData, kSidUsers}), true},
      {"a deny entry for Users", With({kAceDenied, 0, kRightsFullControl, kSidUsers}), true},
      {"an allow entry of an unknown kind", With({0x42, 0, 0, ""}), false},
      {"no access list", WithoutDacl(), false},
      {"owned by another user", OwnedByAnotherUser(), false},
      {"a link", ALink(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProtectedCurrentFolder(c.facts, trusted), c.protected_);
  }
}

TEST(ProtectionTest, VolumesWithoutPersistentAccessListsProtectNothing) {
  // One flag decides, whatever others are set. The low byte FF has all eight of its bits on, the
  // wanted one among them.
  EXPECT_TRUE(KeepsAccessControl(0x000700FF));  // NTFS
  EXPECT_TRUE(KeepsAccessControl(kVolumePersistentAcls));
  // 0x206 is 0x200 + 0x4 + 0x2, and none of these is the flag for persistent access lists.
  EXPECT_FALSE(KeepsAccessControl(0x00000206));  // FAT32, exFAT
  EXPECT_FALSE(KeepsAccessControl(0));
}

}  // namespace
