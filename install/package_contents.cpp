/*
 * Walks the package tree from a folder that is already held and stops at the first entry that is
 * not protected. JudgeEntry opens and judges one entry; the walk then moves the accepted handle
 * into *held and stacks folders to be listed later. The result is all or nothing: on failure *held
 * is emptied and one line names the path at fault.
 */
#include "package_contents.h"

#include <utility>

#include "access_control.h"
#include "console.h"
#include "file_system.h"
#include "protection.h"

namespace {

enum class Verdict { kProtected, kLink, kChangeable };

// The pointer is borrowed: the caller owns the top folder and *held owns the others, so *held must
// keep its objects while the walk goes on.
struct FolderToWalk {
  HeldObject* folder;
  std::string path;
};

bool IsDotName(const WideText& name) { return name == u"." || name == u".."; }

// Opens one listed name as itself and judges it; *opened holds it when it is protected.
Verdict JudgeEntry(HeldObject& folder, const WideFindEntry& entry, const TrustedAccounts& trusted,
                   std::unique_ptr<HeldObject>* opened, bool* is_folder) {
  // A listed link is turned away before it is opened. The opened object's attributes are tested
  // again below, since the entry may have been replaced after the listing.
  if (entry.attributes & kAttributeReparsePoint) return Verdict::kLink;
  const bool listed_folder = (entry.attributes & kAttributeDirectory) != 0;
  uint32_t attributes = 0, error = 0;
  *opened = folder.Open(entry.name, listed_folder ? OpenFor::kHolding : OpenFor::kReadingAlone,
                        &attributes, &error);
  if (!*opened) return Verdict::kChangeable;
  if (attributes & kAttributeReparsePoint) return Verdict::kLink;
  // A name that changed kind since the listing is judged as what was opened, and held so only
  // when that is how a file is held.
  *is_folder = (attributes & kAttributeDirectory) != 0;
  if (*is_folder != listed_folder) return Verdict::kChangeable;
  SecurityFacts facts;
  if ((*opened)->ReadSecurity(&facts) != 0) return Verdict::kChangeable;
  if (facts.is_link) return Verdict::kLink;
  return IsProtected(facts, trusted) ? Verdict::kProtected : Verdict::kChangeable;
}

}  // namespace

bool HoldProtectedPackageContents(Console& console, FileSystem& files, AccessControl& access,
                                  HeldObject& package_folder, const std::string& package_path,
                                  HeldPackageContents* held) {
  const TrustedAccounts trusted(access.RunningAccount());
  held->clear();
  // A stack, not recursion: any depth is walked.
  std::vector<FolderToWalk> to_walk = {{&package_folder, package_path}};
  while (!to_walk.empty()) {
    FolderToWalk folder = std::move(to_walk.back());
    to_walk.pop_back();
    std::vector<WideFindEntry> entries;
    Verdict verdict = Verdict::kChangeable;
    std::string path = folder.path;
    // A listing that succeeds sets kProtected by itself, so a folder with no entries passes.
    if (folder.folder->List(&entries) == 0) verdict = Verdict::kProtected;
    for (const WideFindEntry& entry : entries) {
      if (IsDotName(entry.name)) continue;
      path = folder.path + "\\" + files.ToAnsi(entry.name);
      std::unique_ptr<HeldObject> opened;
      bool is_folder = false;
      verdict = JudgeEntry(*folder.folder, entry, trusted, &opened, &is_folder);
      // Leaving here keeps path and verdict as they stand for this entry, for the message below.
      if (verdict != Verdict::kProtected) break;
      // The pointer is taken before the move on the next line empties opened. It stays valid when
      // the vector grows, because only the unique_ptr moves, not the object.
      if (is_folder) to_walk.push_back({opened.get(), path});
      held->push_back(std::move(opened));
    }
    if (verdict == Verdict::kProtected) continue;
    held->clear();
    WriteLine(console, "The package file " + path +
                           (verdict == Verdict::kLink
                                ? " is a link, so nothing is run from it"
                                : " can be changed by users other than administrators, so "
                                  "nothing is run from it"));
    return false;
  }
  return true;
}
