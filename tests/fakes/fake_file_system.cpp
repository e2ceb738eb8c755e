/*
 * Keeps an in-memory tree of files, folders and links as one sorted map from key (normalized path
 * in lower case) to node, and answers path calls and handles from it. A path typically passes
 * through Resolve, Key and Follow to reach its node, with injected failures and hooks consulted on
 * the way. A handle remembers its node's order number instead of its key and asks KeyOf for the
 * present key at each use, so a rename does not lose it. Handles and path calls share the sets of
 * held and open ids, which decide sharing violations and when a node marked for deletion goes.
 * Handles point back into the file system and must be destroyed before it.
 */
#include "fake_file_system.h"

#include <algorithm>

#include "fake_held_object.h"
#include "fake_utf8.h"
#include "path_text.h"

namespace {

// Gives an empty string when there is no separator, which ends the climb in AddFolder: "C:\a"
// gives "C:", and "C:" gives "".
std::string ParentOf(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return "";
  return path.substr(0, cut);
}

// Windows-style wildcard match of one name: "*" any run, "?" one character, "*.*" everything.
bool Matches(const std::string& pattern, const std::string& name) {
  // The test for "*.*" comes first because the loop below would demand a dot, and names without
  // one must match too.
  if (pattern == "*" || pattern == "*.*") return true;
  std::string p = LowerAsciiText(pattern), n = LowerAsciiText(name);
  size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      // Remembers the star and where its run begins in the name. The run starts empty and grows by
      // one character at each later mismatch. With "*.txt" and "a.b.txt" the first dot matches,
      // "b" against "t" fails, and the run grows until it covers "a.b".
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      // Goes back to just after the last star. Earlier stars need no second try, since the latest
      // one can take up whatever they would have.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern characters left over mean that the name was too short: "a?" does not match "a".
  return pi == p.size();
}

// The prefix of a path that no name resolution can go above: "C:" or "\\server\share".
size_t PrefixLength(const WideText& path) {
  // A drive's prefix leaves out the separator, so the top of a drive has a two-character key.
  // Tests for size 2 elsewhere rely on this.
  if (path.size() >= 2 && path[1] == u':') return 2;
  if (path.compare(0, 2, u"\\\\") != 0) return 0;
  size_t server_end = path.find(u'\\', 2);
  // A server without a share is all prefix, so ".." cannot remove the server's name.
  if (server_end == WideText::npos) return path.size();
  size_t share_end = path.find(u'\\', server_end + 1);
  return share_end == WideText::npos ? path.size() : share_end;
}

// A path without a separator is its own last name, so the top of a drive is named "C:".
WideText LastName(const WideText& path) {
  size_t cut = path.find_last_of(u'\\');
  return cut == WideText::npos ? path : path.substr(cut + 1);
}

// The volume of a node key: its drive ("c:") or share ("\\server\share").
std::string VolumeOf(const std::string& key) {
  // For a share the cut is at the second separator after the leading pair: "\\srv\data\x" gives
  // "\\srv\data". Without one, the whole key is the volume.
  if (key.size() >= 2 && key[1] == ':') return key.substr(0, 2);
  const size_t share = key.find('\\', 2);
  return key.substr(0, share == std::string::npos ? key.size() : key.find('\\', share + 1));
}

class FakeFindHandle : public FindHandle {
 public:
  // Owns a copy of the listing made when the search began, so nodes added or deleted between calls
  // to Next do not change what it returns.
  explicit FakeFindHandle(std::vector<FindEntry> entries) : entries_(std::move(entries)) {}
  bool Next(FindEntry* entry) override {
    if (next_ >= entries_.size()) return false;
    *entry = entries_[next_++];
    return true;
  }

 private:
  std::vector<FindEntry> entries_;
  size_t next_ = 1;  // the first entry went out with FindFirst
};

// Stands for a written file that is still held: raises the counter while it lives and lowers it
// when destroyed. The counter belongs to the creator and must outlive this object.
class FakeHeldFile : public UnmodelledHeldObject {
 public:
  explicit FakeHeldFile(int* count) : count_(count) { ++*count_; }
  ~FakeHeldFile() override { --*count_; }

 private:
  int* count_;
};

}  // namespace

// A handle of the fake: it names its node by the node's order, which stays with the node when it is
// renamed, so what it reaches is what was opened, wherever that is now. A handle that holds (no
// delete sharing) keeps others from deleting it; every handle keeps a name marked for deletion
// the old way from going.
class FakeFileSystem::Handle : public HeldObject {
 public:
  // Takes the key from the id at once, because key_ must be the one under which this handle enters
  // held_folders. The id must belong to a node that exists.
  Handle(FakeFileSystem* files, WideText shown, long id, OpenFor purpose, bool recorded)
      : files_(files),
        shown_(std::move(shown)),
        key_(files->KeyOf(id)),
        id_(id),
        purpose_(purpose),
        recorded_(recorded) {
    if (Holds()) {
      files_->held_folders.insert(key_);
      files_->held_ids_.insert(id_);
    }
    files_->open_ids_.insert(id_);
  }
  ~Handle() override {
    if (Holds()) {
      // Erasing by iterator takes out a single entry, so another handle's hold on the same node
      // stays counted. The key from opening is used, since the node may have been renamed since.
      files_->held_folders.erase(files_->held_folders.find(key_));
      files_->held_ids_.erase(files_->held_ids_.find(id_));
    }
    // This handle's id must leave open_ids_ before the next call, which otherwise finds the node
    // still open and keeps a pending name for good.
    files_->open_ids_.erase(files_->open_ids_.find(id_));
    files_->ErasePendingUnlessOpen(id_);
    if (recorded_) files_->calls.push_back("release " + files_->ToAnsiConst(shown_));
  }
  // An empty name opens this handle's own node again; another name is looked up directly below it.
  // The checks then run in a fixed order: pending deletion, writers, holds by others, and last
  // whether a file-only purpose met a folder. That order decides which error is given when several
  // apply.
  std::unique_ptr<HeldObject> Open(const WideText& name, OpenFor purpose, uint32_t* attributes,
                                   uint32_t* error) override {
    const WideText shown = name.empty() ? shown_ : Below(name);
    // Narrower than Holds(): an open for reading alone also blocks deletion, but it is not logged
    // as a hold and does not consult fail_hold.
    const bool holds = purpose == OpenFor::kHolding || purpose == OpenFor::kEmptying;
    if (holds) {
      files_->calls.push_back("hold " + files_->ToAnsiConst(shown));
      // Drops the five characters of "hold " to pass the path alone. The hook runs before the
      // lookup, so a change it makes to the tree is what this open meets.
      if (files_->before_hold) files_->before_hold(files_->calls.back().substr(5));
    }
    std::string key;
    if (name.empty()) {  // what this handle holds, wherever its name is now
      key = files_->KeyOf(id_);
      if (key.empty()) *error = kErrorFileNotFound;
    } else {
      *error = files_->FindBelow(id_, name, holds ? files_->fail_hold : kNoFailures, &key);
    }
    if (*error) return nullptr;
    const Node& node = files_->nodes_.at(key);
    // A node marked for deletion keeps its name until the last handle goes, but admits no new
    // opens, whether by name or through an existing handle.
    if (node.pending) {
      *error = kErrorDeletePending;
      return nullptr;
    }
    if (purpose == OpenFor::kReadingAlone && files_->has_writers &&
        files_->has_writers(node.path)) {
      *error = kErrorSharingViolation;
      return nullptr;
    }
    // Asking to delete what another handle holds without delete sharing breaks its sharing.
    const bool deletes = Deletes(purpose);
    // The count includes this very handle, so one that holds cannot open its own object again for
    // deletion.
    if (deletes && files_->held_ids_.count(node.order)) {
      *error = kErrorSharingViolation;
      return nullptr;
    }
    const bool file_alone =
        purpose == OpenFor::kDeletingFile || purpose == OpenFor::kDeletingFileOnClose;
    // Folder links carry the directory attribute too, so they are refused here as folders are.
    if (file_alone && (node.attributes & kAttributeDirectory)) {
      *error = kErrorAccessDenied;
      return nullptr;
    }
    *attributes = file_alone ? 0 : node.attributes;
    auto handle = std::make_unique<Handle>(files_, shown, node.order, purpose, holds);
    handle->tag_ = file_alone ? 0 : node.reparse_tag;
    // Marks the node at once instead of at closing; the name then goes when the last handle does.
    // If marking is refused, returning destroys the new handle and its entries in the id sets.
    if (purpose == OpenFor::kDeletingFileOnClose &&
        (*error = handle->Dispose(Disposition::kClassic))) {
      return nullptr;
    }
    return handle;
  }
  uint32_t ReparseTag() override { return tag_; }
  uint32_t List(std::vector<WideFindEntry>* entries) override {
    // Adds a separator only where the path lacks one, as the top of a drive may already end in it.
    // The recorded pattern then has the same form for both.
    const std::string pattern =
        files_->ToAnsiConst(shown_ + (shown_.back() == u'\\' ? u"*" : u"\\*"));
    files_->find_patterns.push_back(pattern);
    // The hook runs before the key is looked up, so a folder that it moves is still listed and one
    // that it deletes gives a missing file.
    if (files_->before_call) files_->before_call("list " + pattern);
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    if (uint32_t code = files_->InjectedKey(files_->fail_list, key)) return code;
    entries->clear();
    uint32_t error = 0;
    // Finding nothing is a success with no entries here. It happens with an empty drive top or
    // link, where "." and ".." are not listed.
    if (!files_->ListKey(key, "*", &error, entries) && error != kErrorFileNotFound) return error;
    return 0;
  }
  // Settles first whether the volume knows the requested kind of deletion, then logs and calls the
  // hook, and leaves the deletion to DisposeNow. A kind the volume lacks therefore shows in
  // dispositions_asked but not in calls, so a test can tell a fallback from a second attempt.
  uint32_t Dispose(Disposition how) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    Node& node = files_->nodes_.at(key);
    const bool folder = (node.attributes & kAttributeDirectory) != 0;
    const std::string shown = files_->ToAnsiConst(shown_);
    if (how == Disposition::kClassic) {
      files_->dispositions_asked.push_back("classic " + shown);
    } else {
      files_->dispositions_asked.push_back(
          (how == Disposition::kPosix ? "posix " : "posix-ignoring-read-only ") + shown);
      // A volume lacks the new class as a whole, or only its read-only flag.
      const std::string volume = VolumeOf(key);
      // Looks up a volume's error code by its drive or share, in any letter case; zero means that
      // the volume has the feature.
      auto lacks = [&](const std::map<std::string, uint32_t>& answers) {
        for (const auto& [path, code] : answers) {
          if (LowerAsciiText(path) == volume) return code;
        }
        return 0u;
      };
      if (uint32_t code = lacks(files_->posix_answer)) return code;
      // The read-only flag is asked about only after the class itself was accepted, so a volume
      // lacking both answers with the code from posix_answer.
      if (how == Disposition::kPosixIgnoringReadOnly) {
        if (uint32_t code = lacks(files_->ignore_read_only_answer)) return code;
      }
    }
    files_->calls.push_back((folder ? "rmdir " : "delete ") + shown);
    if (files_->before_call) files_->before_call(files_->calls.back());
    return DisposeNow(how, folder);
  }
  // Marks the node for deletion as it is after the call's hook, which may have moved it.
  uint32_t DisposeNow(Disposition how, bool folder) {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    Node& node = files_->nodes_.at(key);
    // Failures are matched against where the node is now, not the path it was opened by, and
    // folders and files have separate tables.
    if (uint32_t code =
            files_->InjectedKey(folder ? files_->fail_remove : files_->fail_delete, key)) {
      return code;
    }
    // Needs a handle opened with delete access. A key of two characters, such as "c:", is the top
    // of a drive and cannot go.
    if (!Deletes(purpose_) || key.size() == 2) {
      return kErrorAccessDenied;
    }
    // Allows for this handle's own hold. A lone emptying handle counts 1, which is not above 1, so
    // it may delete; a second holder makes it 2 and the call fails. A handle without a hold is
    // refused by a single holder.
    if (files_->held_ids_.count(id_) > (Holds() ? 1u : 0u)) return kErrorSharingViolation;
    // A link's attributes are its own: a read-only link refuses as a read-only file does.
    if ((node.attributes & kAttributeReadOnly) && how != Disposition::kPosixIgnoringReadOnly) {
      return kErrorAccessDenied;
    }
    // Pending children still have their nodes, so a folder stays non-empty until the last handles
    // on them are closed.
    if (files_->HasChildren(key)) return kErrorDirNotEmpty;
    if (how == Disposition::kClassic) {
      node.pending = true;  // the name goes with the last handle
      return 0;
    }
    // Handles still open on the node outlive it: KeyOf then gives them an empty key and their
    // calls report a missing file.
    files_->nodes_.erase(key);  // POSIX semantics: the name goes at once
    return 0;
  }
  uint32_t Links(uint32_t* links) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    *links = files_->LinkCount(files_->nodes_.at(key));
    return 0;
  }
  uint32_t SetAttributes(uint32_t attributes) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    // Logged before the access check, so a refused attempt shows in the log as well.
    files_->calls.push_back("attrib " + files_->ToAnsiConst(shown_));
    if (purpose_ != OpenFor::kResetting && purpose_ != OpenFor::kResettingToDelete) {
      return kErrorAccessDenied;
    }
    // Attributes belong to the file: every name of it shows them.
    const long file = files_->nodes_.at(key).file;
    for (auto& [other, node] : files_->nodes_) {
      if (node.file != file) continue;
      // Whether a node is a folder or a link is its nature and cannot be set or cleared by this
      // call.
      const uint32_t kept = node.attributes & (kAttributeDirectory | kAttributeReparsePoint);
      // The normal flag means no other attributes, so it is dropped rather than stored; asking for
      // it alone clears the read-only flag.
      node.attributes = kept | (attributes & ~kAttributeNormal);
    }
    return 0;
  }
  // Gives a number fit only for comparing: handles on the same drive or share get equal values.
  // Zero means that the node is gone.
  uint64_t Volume() override {
    const std::string key = files_->KeyOf(id_);
    return key.empty() ? 0 : std::hash<std::string>()(VolumeOf(key));
  }
  uint32_t MoveTo(const std::string& path) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    // Starts from the node's present path rather than the one it was opened by, so a second move
    // after a rename still finds it.
    return files_->MoveTree(files_->nodes_.at(key).path, path);
  }
  uint32_t Read(size_t room, std::string* bytes) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    if (uint32_t code = files_->InjectedKey(files_->fail_read, key)) return code;
    *bytes = files_->nodes_.at(key).content.substr(0, room);
    return 0;
  }
  // The facts come from the read_security callback, given the node's present path; while no
  // callback is set, access is denied.
  uint32_t ReadSecurity(SecurityFacts* facts) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    if (!files_->read_security) return kErrorAccessDenied;
    return files_->read_security(files_->nodes_.at(key).path, facts);
  }
  uint32_t ReadAttributes(uint32_t* attributes) override {
    const std::string key = files_->KeyOf(id_);
    if (key.empty()) return kErrorFileNotFound;
    *attributes = files_->nodes_.at(key).attributes;
    return 0;
  }

 private:
  // An empty table for opens that hold failures do not concern. As a static member it can be
  // passed by reference in place of fail_hold.
  static inline const std::map<std::string, uint32_t> kNoFailures;
  // Whether an open for the purpose asks delete access.
  static bool Deletes(OpenFor purpose) {
    return purpose == OpenFor::kEmptying || purpose == OpenFor::kDeleting ||
           purpose == OpenFor::kDeletingFile || purpose == OpenFor::kDeletingFileOnClose ||
           purpose == OpenFor::kResettingToDelete;
  }
  // Every open that does not share deletion: reading alone shares reading only.
  bool Holds() const {
    return purpose_ == OpenFor::kHolding || purpose_ == OpenFor::kEmptying ||
           purpose_ == OpenFor::kReadingAlone;
  }
  WideText Below(const WideText& name) const {
    return shown_ + (shown_.back() == u'\\' ? u"" : u"\\") + name;
  }

  FakeFileSystem* files_;
  WideText shown_;  // the path it was opened by, in its "\\?\\" form
  // Names this handle's entry in held_folders and is not updated by renames; for the node's
  // present place use KeyOf(id_).
  std::string key_;
  long id_;
  OpenFor purpose_;
  // Whether the destructor logs a "release", which pairs with the "hold" logged at opening.
  bool recorded_;
  // A copy made by Open, so a tag set on the node afterwards does not show through this handle.
  uint32_t tag_ = 0;
};

FakeFileSystem::FakeFileSystem() { AddFolder("C:"); }

// Imitates a double-byte code page with a simple reversible formula, not a real character table.
// With 0x81 as a lead byte, 0x81 0x40 becomes 0x4E00 + 0x100 + 0x40 = 0x4F40. Bytes that are not
// lead bytes keep their value.
WideText FakeFileSystem::ToWideConst(const std::string& text) const {
  WideText wide;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end has no trail byte and is taken as a single character.
    if (byte >= 0x80 && lead_bytes.count(byte) && i + 1 < text.size()) {
      auto trail = static_cast<unsigned char>(text[++i]);
      wide += static_cast<char16_t>(0x4E00 + ((byte - 0x80) << 8) + trail);
    } else {
      wide += static_cast<char16_t>(byte);
    }
  }
  return wide;
}

std::string FakeFileSystem::ToAnsiConst(const WideText& text) const {
  std::string ansi;
  for (char16_t c : text) {
    // Characters from 0x80 to 0xFF pass as one byte unless that byte is a lead byte, which would
    // swallow the byte after it when read back.
    if (c < 0x80 || (c < 0x100 && !lead_bytes.count(static_cast<unsigned char>(c)))) {
      ansi += static_cast<char>(c);
      continue;
    }
    // Undoes the formula in ToWideConst: 0x4F40 gives lead 0x80 + 1 = 0x81 and trail 0x40.
    // Characters below 0x4E00 get lead 0 and end up as "?", as do those whose lead is not in
    // lead_bytes.
    unsigned lead = c >= 0x4E00 ? 0x80 + ((c - 0x4E00) >> 8) : 0;
    if (lead > 0 && lead < 0x100 && lead_bytes.count(static_cast<unsigned char>(lead))) {
      ansi += static_cast<char>(lead);
      ansi += static_cast<char>((c - 0x4E00) & 0xFF);
    } else {
      ansi += '?';
    }
  }
  return ansi;
}

WideText FakeFileSystem::ToWide(const std::string& text) { return ToWideConst(text); }
std::string FakeFileSystem::ToAnsi(const WideText& text) { return ToAnsiConst(text); }

// Rebuilds the path from its prefix and a stack of names: "C:/a//b/../c." becomes "C:\a\c". The
// result has no separator at its end, so "C:\" and "C:" come out the same.
WideText FakeFileSystem::Normalized(const WideText& given) const {
  WideText path = given;
  std::replace(path.begin(), path.end(), u'/', u'\\');
  size_t prefix = PrefixLength(path);
  std::vector<WideText> names;
  for (size_t i = prefix; i < path.size();) {
    size_t end = path.find(u'\\', i);
    if (end == WideText::npos) end = path.size();
    WideText name = path.substr(i, end - i);
    i = end + 1;
    // Runs of separators count as one, "." stays, ".." goes up, and trailing dots and blanks
    // are trimmed, as the system takes them.
    size_t kept = name.find_last_not_of(u". ");
    if (kept == WideText::npos) {
      // With no names left ".." does nothing, so a path cannot climb above its drive or share.
      if (name.compare(0, 2, u"..") == 0 && !names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name.substr(0, kept + 1));
  }
  WideText result = path.substr(0, prefix);
  for (const WideText& name : names) result += u"\\" + name;
  return result;
}

// Makes spellings that differ in ASCII letter case, separators or dots share one key. It does not
// apply the current folder; relative paths must pass through Resolve first.
std::string FakeFileSystem::Key(const std::string& path) const {
  return LowerAsciiText(Utf8(Normalized(ToWideConst(path))));
}

// Builds the key of a literal path: empty names are dropped, but dots, trailing blanks and forward
// slashes stay. So "C:\a." has the key "c:\a." here and "c:\a" in Key, which lets both names exist
// side by side.
std::string FakeFileSystem::WideKey(const WideText& given) const {
  WideText path = WithoutLiteralPrefix(given);
  size_t prefix = PrefixLength(path);
  WideText result = path.substr(0, prefix);
  for (size_t i = prefix; i < path.size();) {
    size_t end = path.find(u'\\', i);
    if (end == WideText::npos) end = path.size();
    if (end > i) result += u"\\" + path.substr(i, end - i);
    i = end + 1;
  }
  return LowerAsciiText(Utf8(result));
}

// Makes a path absolute without tidying it. With "C:\w" as the current folder, "C:x" gives
// "C:\w\x", "\x" gives "C:\x" and "x" gives "C:\w\x".
std::string FakeFileSystem::Resolve(const std::string& path) const {
  if (path.empty()) return "";  // names nothing, as on Windows
  auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && path[1] == ':') {
    bool drive_relative = path.size() == 2 || !is_separator(path[2]);
    bool current_drive = LowerAscii(path[0]) == LowerAscii(current_folder[0]);
    if (drive_relative && current_drive) return current_folder + "\\" + path.substr(2);
    // Also reached by "D:x" when the current folder is on another drive; Normalized then reads it
    // from the top of D:.
    return path;
  }
  bool rooted = !path.empty() && is_separator(path[0]);
  if (rooted && path.size() >= 2 && is_separator(path[1])) return path;  // \\server\share
  // Takes the drive from the first two characters, so current_folder must begin with a letter and
  // a colon.
  if (rooted) return current_folder.substr(0, 2) + path;
  return current_folder + "\\" + path;
}

// Walks the key one name at a time and swaps the part walked so far for a link's target. If "c:\l"
// links to "c:\t", then "c:\l\x" becomes "c:\t\x". Parts that are not in the map are kept as they
// are, so a missing path still yields a key.
std::string FakeFileSystem::Follow(const std::string& key, bool follow_last) const {
  std::string current;
  int hops = 0;
  for (size_t start = 0; start < key.size();) {
    size_t end = key.find('\\', start + 1);
    if (end == std::string::npos) end = key.size();
    current += key.substr(start, end - start);
    start = end;
    // Stops before the last name is looked up, so the caller gets the link itself and not what it
    // points to.
    if (end == key.size() && !follow_last) break;
    auto it = nodes_.find(current);
    if (it != nodes_.end() && !it->second.link_target.empty() && hops++ < 64) {
      current = it->second.link_target;
    }
  }
  return current;
}

// Pass false to act on a link itself, as deletion does, and true to act on what it leads to, as
// reading does.
std::string FakeFileSystem::NodeKey(const std::string& path, bool follow_last) const {
  return Follow(Key(Resolve(path)), follow_last);
}

// Gives null when nothing is there. The pointer is good only until its node is erased.
const FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, true));
  return it == nodes_.end() ? nullptr : &it->second;
}

void FakeFileSystem::AddNode(const std::string& key, const std::string& shown, const WideText& name,
                             uint32_t attributes, uint64_t size, const std::string& content) {
  // The order number is the node's identity for handles. Adding over an existing key takes a new
  // number, so handles on the former node no longer find one.
  Node node{shown, name, attributes, size, content, next_order_, ""};
  // Each new node starts as a file of its own; AddHardLink then overwrites this number to join two
  // names.
  node.file = next_order_++;
  nodes_[key] = std::move(node);
}

void FakeFileSystem::AddFolder(const std::string& path, uint32_t attributes) {
  std::string key = Key(path);
  // An existing node stays as it is, whatever attributes were asked for.
  if (nodes_.count(key)) return;
  std::string parent = ParentOf(key);
  // Missing parents are made first, from the top down, using the caller's spelling so that their
  // shown paths keep their letter case.
  if (!parent.empty() && !nodes_.count(parent)) AddFolder(ParentOf(path));
  AddNode(key, path, LastName(Normalized(ToWideConst(path))), attributes | kAttributeDirectory, 0,
          "");
}

void FakeFileSystem::AddFile(const std::string& path, uint64_t size, uint32_t attributes,
                             const std::string& content) {
  std::string parent = ParentOf(path);
  if (!parent.empty()) AddFolder(parent);
  // Replaces a node already at this path. A size other than zero wins over the content's length,
  // so a test can claim a huge file without storing it.
  AddNode(Key(path), path, LastName(Normalized(ToWideConst(path))), attributes,
          size ? size : content.size(), content);
}

// Joins the name as given, without trimming dots or blanks, so names that Key would alter can be
// made. The folder's key must exist, since at() throws otherwise.
std::string FakeFileSystem::AddBelow(const std::string& folder_key, const std::string& name,
                                     uint32_t attributes) {
  const WideText wide = ToWideConst(name);
  const std::string key = folder_key + "\\" + LowerAsciiText(Utf8(wide));
  AddNode(key, nodes_.at(folder_key).path + "\\" + name, wide, attributes, 0, "");
  return key;
}

void FakeFileSystem::AddFolder(const WideText& path) {
  std::string key = WideKey(path);
  if (nodes_.count(key)) return;
  size_t cut = path.find_last_of(u'\\');
  if (cut != WideText::npos && !nodes_.count(ParentOf(key))) AddFolder(path.substr(0, cut));
  // The shown path goes through the code page, so characters it lacks appear there as "?", while
  // the key and name keep them.
  AddNode(key, ToAnsiConst(path), LastName(path), kAttributeDirectory, 0, "");
}

void FakeFileSystem::AddFile(const WideText& path) {
  size_t cut = path.find_last_of(u'\\');
  if (cut != WideText::npos) AddFolder(path.substr(0, cut));
  AddNode(WideKey(path), ToAnsiConst(path), LastName(path), 0, 0, "");
}

void FakeFileSystem::AddFolderLink(const std::string& path, const std::string& target,
                                   uint32_t attributes) {
  // AddFolder ignores a path that exists, so the link attributes take effect only on a new path;
  // ReplaceWithLink clears it first for that reason.
  AddFolder(path, kAttributeDirectory | kAttributeReparsePoint | attributes);
  nodes_[Key(path)].reparse_tag = 0xA0000003;  // a junction
  // Without a target the node reads as a link, but Follow does not go through it.
  if (!target.empty()) nodes_[Key(path)].link_target = Key(target);
}

void FakeFileSystem::ReplaceWithLink(const std::string& path, const std::string& target) {
  std::string key = Key(path);
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // The added separator keeps siblings apart: "c:\ab" begins with "c:\a" but is not inside it.
    bool inside = it->first == key || it->first.rfind(key + "\\", 0) == 0;
    it = inside ? nodes_.erase(it) : std::next(it);
  }
  AddFolderLink(path, target);
}

void FakeFileSystem::AddHardLink(const std::string& existing, const std::string& path) {
  const Node original = nodes_.at(NodeKey(existing, false));
  AddFile(path, original.size, original.attributes, original.content);
  // Sharing the file number is what links the names: LinkCount counts both, and setting attributes
  // through a handle reaches both.
  nodes_.at(Key(path)).file = original.file;
}

void FakeFileSystem::SetReparseTag(const std::string& path, uint32_t tag) {
  Node& node = nodes_.at(NodeKey(path, false));
  node.attributes |= kAttributeReparsePoint;
  node.reparse_tag = tag;
}

// Acts as a handle that another program has open. It shares deletion, so it refuses nothing, but a
// name marked for deletion stays until CloseElsewhere.
void FakeFileSystem::OpenElsewhere(const std::string& path) {
  elsewhere_ids_.insert(nodes_.at(NodeKey(path, false)).order);
}

void FakeFileSystem::CloseElsewhere(const std::string& path) {
  for (const auto& [key, node] : nodes_) {
    // Compares the node's shown path exactly, so the path must be spelled as stored, or as the
    // last rename left it.
    if (node.path != path || !elsewhere_ids_.count(node.order)) continue;
    // Copied because the next calls may erase the node. The return below leaves the loop at once
    // for the same reason: its iterator may no longer be valid.
    const long id = node.order;
    elsewhere_ids_.erase(elsewhere_ids_.find(id));
    ErasePendingUnlessOpen(id);
    return;
  }
}

bool FakeFileSystem::IsPending(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, false));
  return it != nodes_.end() && it->second.pending;
}

void FakeFileSystem::ErasePendingUnlessOpen(long id) {
  // Handles of the fake and those opened elsewhere both keep the name; the last to close, on
  // either side, removes it.
  if (open_ids_.count(id) || elsewhere_ids_.count(id)) return;
  const std::string key = KeyOf(id);
  if (!key.empty() && nodes_.at(key).pending) nodes_.erase(key);
}

uint32_t FakeFileSystem::LinkCount(const Node& node) const {
  uint32_t names = 0;
  for (const auto& [key, other] : nodes_) {
    if (other.file == node.file) ++names;
  }
  // The number set by SetLinks can raise the count but not hide real names: two names with 5 set
  // give 5, and with 1 set give 2.
  return std::max(names, node.links);
}

// Returns without waiting. The hook lets a test change the tree between two attempts of a caller
// that retries.
void FakeFileSystem::Pause(uint32_t milliseconds) {
  pauses.push_back(milliseconds);
  if (on_pause) on_pause(milliseconds);
}

void FakeFileSystem::SetLinks(const std::string& path, uint32_t links) {
  auto it = nodes_.find(NodeKey(path, false));
  if (it != nodes_.end()) it->second.links = links;
}

// Gives the number stored on the node, not the names counted by LinkCount.
uint32_t FakeFileSystem::LinksOf(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, false));
  return it == nodes_.end() ? 0 : it->second.links;
}

// Moves a node and all below it to new keys while keeping their order numbers, so open handles
// follow. The source is checked first, then the target, then the target's parent, which settles
// the error when several apply.
uint32_t FakeFileSystem::MoveTree(const std::string& from, const std::string& to) {
  const std::string old_key = NodeKey(from, false);
  const std::string new_key = Key(Resolve(to));
  if (!nodes_.count(old_key)) return MissingError(from);
  if (nodes_.count(new_key)) return kErrorAlreadyExists;
  if (!nodes_.count(ParentOf(new_key))) return kErrorPathNotFound;
  // Windows refuses to rename a folder while anything in it is open.
  for (const std::string& key : held_folders) {
    // Matches only what lies below the folder, so a hold on the folder itself does not prevent its
    // renaming.
    if (key.rfind(old_key + "\\", 0) == 0) return kErrorAccessDenied;
  }
  // Nodes wait here until the walk ends, so that it does not meet the keys being added.
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    bool inside = it->first == old_key || it->first.rfind(old_key + "\\", 0) == 0;
    if (!inside) {
      ++it;
      continue;
    }
    // The length of the part below the moved folder. Moving "C:\a" to "D:\n", the key "c:\a\x.txt"
    // leaves 6, and the last 6 characters of the shown path follow "D:\n". The minimum guards
    // against a shown path shorter than its UTF-8 key.
    const size_t rest = it->first.size() - old_key.size();
    Node node = it->second;
    node.path = to + node.path.substr(node.path.size() - std::min(rest, node.path.size()));
    // Only the moved node itself gets a new name; those below keep theirs.
    if (rest == 0) node.name = LastName(Normalized(ToWideConst(to)));
    moved.emplace_back(new_key + it->first.substr(old_key.size()), std::move(node));
    it = nodes_.erase(it);
  }
  for (auto& [key, node] : moved) nodes_[key] = std::move(node);
  return 0;
}

bool FakeFileSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

bool FakeFileSystem::Exists(const WideText& path) const {
  return nodes_.count(Follow(WideKey(path), true)) > 0;
}

std::string FakeFileSystem::Content(const std::string& path) const {
  const Node* node = Find(path);
  return node ? node->content : "";
}

// Lists in order of creation, not by key; a renamed node keeps its place because its order number
// does not change.
std::vector<std::string> FakeFileSystem::AllPaths() const {
  std::vector<const Node*> sorted;
  for (const auto& [key, node] : nodes_) sorted.push_back(&node);
  std::sort(sorted.begin(), sorted.end(),
            [](const Node* a, const Node* b) { return a->order < b->order; });
  std::vector<std::string> paths;
  for (const Node* node : sorted) paths.push_back(node->path);
  return paths;
}

bool FakeFileSystem::HasChildren(const std::string& key) const {
  // Keys sort by path, so anything below a folder follows its "\\" at once.
  auto it = nodes_.lower_bound(key + "\\");
  return it != nodes_.end() && it->first.compare(0, key.size() + 1, key + "\\") == 0;
}

// Follows the Windows distinction: with only "C:" present, "C:\x" is a missing file, but "C:\no\x"
// is a missing path.
uint32_t FakeFileSystem::MissingError(const std::string& path) const {
  return Find(FolderWithSeparator(Resolve(path))) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Does the same for callers that have only a key, and also requires the parent to be a folder.
uint32_t FakeFileSystem::MissingKeyError(const std::string& key) const {
  auto parent = nodes_.find(Follow(ParentOf(key), true));
  bool folder = parent != nodes_.end() && (parent->second.attributes & kAttributeDirectory);
  return folder ? kErrorFileNotFound : kErrorPathNotFound;
}

uint32_t FakeFileSystem::Injected(const std::map<std::string, uint32_t>& failures,
                                  const std::string& path) const {
  return InjectedKey(failures, Key(Resolve(path)));
}

uint32_t FakeFileSystem::InjectedKey(const std::map<std::string, uint32_t>& failures,
                                     const std::string& key) const {
  for (const auto& [failing, code] : failures) {
    // Brings the table's paths to key form at each comparison, so tests may write them in any
    // letter case or relative to the current folder. Links are not followed on this side.
    if (Key(Resolve(failing)) == key) return code;
  }
  return 0;
}

std::unique_ptr<FindHandle> FakeFileSystem::FindFirstByPath(const std::string& pattern,
                                                            FindEntry* first, uint32_t* error) {
  find_patterns.push_back(pattern);
  std::string full = Resolve(pattern);
  // The folder keeps its separator, so that "C:\*" lists the top of C: and not C:'s current
  // folder.
  std::string folder = FolderWithSeparator(full);
  // Relies on the folder being the front part of the full path: "C:\d\*.txt" splits into "C:\d\"
  // and "*.txt".
  std::string wildcard = full.substr(folder.size());
  if (uint32_t code = Injected(fail_list, folder)) {
    *error = code;
    return nullptr;
  }
  std::vector<WideFindEntry> entries;
  if (!ListKey(NodeKey(folder, true), wildcard, error, &entries)) return nullptr;
  std::vector<FindEntry> narrow;
  for (const WideFindEntry& entry : entries) {
    // Names are converted to the code page here, so a character outside it reaches the caller as
    // "?".
    narrow.push_back(FindEntry{ToAnsiConst(entry.name), entry.attributes, entry.size});
  }
  *first = narrow[0];
  // The handle gets the whole list and starts at its second entry. Entry 0 exists, because ListKey
  // fails when nothing matches.
  return std::make_unique<FakeFindHandle>(std::move(narrow));
}

bool FakeFileSystem::ListKey(const std::string& folder_key, const std::string& wildcard,
                             uint32_t* error, std::vector<WideFindEntry>* entries) {
  auto dir = nodes_.find(folder_key);
  if (dir == nodes_.end() || !(dir->second.attributes & kAttributeDirectory)) {
    *error = kErrorPathNotFound;
    return false;
  }
  std::vector<std::pair<long, WideFindEntry>> found;
  bool is_root = folder_key.size() == 2;
  // The top of a drive and links have no "." and ".." entries here, so a listing of either can be
  // empty.
  if (!is_root && (dir->second.attributes & kAttributeReparsePoint) == 0) {
    for (const char16_t* dots : {u".", u".."}) {
      if (Matches(wildcard, Utf8(dots))) {
        // Both dots share one sort number, and the stable sort below keeps "." ahead of "..".
        found.push_back({-2, WideFindEntry{dots, kAttributeDirectory, 0}});
      }
    }
  }
  // Keys sort by path: the folder's entries follow its "\\"; what lies below an entry ends
  // before the entry's key followed by "]", the character after "\\".
  const std::string below = folder_key + "\\";
  for (auto it = nodes_.lower_bound(below);
       it != nodes_.end() && it->first.compare(0, below.size(), below) == 0;) {
    const size_t deeper = it->first.find('\\', below.size());
    if (deeper != std::string::npos) {  // below an entry: go past all of it
      // Jumps over a whole subtree in one lookup: from "c:\a\b\x" to the first key not below
      // "c:\a\b]". A sibling such as "c:\a\bc" sorts after that and is still visited.
      it = nodes_.lower_bound(it->first.substr(0, deeper) + "]");
      continue;
    }
    const Node& node = it->second;
    if (Matches(wildcard, Utf8(node.name))) {
      found.push_back({node.order, WideFindEntry{node.name, node.attributes, node.size}});
    }
    ++it;
  }
  // Puts entries in order of creation, so listings do not depend on how the names sort.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (found.empty()) {
    *error = kErrorFileNotFound;
    return false;
  }
  // Adds to what the caller's list already holds, which is why List clears it first.
  for (auto& [order, entry] : found) entries->push_back(entry);
  *error = 0;
  return true;
}

uint32_t FakeFileSystem::SetAttributesByPath(const std::string& path, uint32_t attributes) {
  calls.push_back("attrib " + path);
  auto it = nodes_.find(NodeKey(path, true));
  if (it == nodes_.end()) return MissingError(path);
  uint32_t kept = it->second.attributes & (kAttributeDirectory | kAttributeReparsePoint);
  // The normal flag stands for no attributes and is stored as zero.
  it->second.attributes = kept | (attributes == kAttributeNormal ? 0 : attributes);
  return 0;
}

uint32_t FakeFileSystem::DeleteFileByPath(const std::string& path) {
  calls.push_back("delete " + path);
  if (uint32_t code = Injected(fail_delete, path)) return code;
  return DeleteKey(NodeKey(path, false), path);
}

// Checks in turn that the node exists, is not held, is no folder and is not read-only. An empty
// missing_path means that the caller has only the key, so the error for a missing node is worked
// out from that.
uint32_t FakeFileSystem::DeleteKey(const std::string& key, const std::string& missing_path) {
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    return missing_path.empty() ? MissingKeyError(key) : MissingError(missing_path);
  }
  if (held_ids_.count(it->second.order)) return kErrorSharingViolation;
  if (it->second.attributes & kAttributeDirectory) return kErrorAccessDenied;
  if (it->second.attributes & kAttributeReadOnly) return kErrorAccessDenied;
  nodes_.erase(it);
  return 0;
}

uint32_t FakeFileSystem::RemoveFolderByPath(const std::string& path) {
  calls.push_back("rmdir " + path);
  if (uint32_t code = Injected(fail_remove, path)) return code;
  return RemoveKey(NodeKey(path, false), path);
}

uint32_t FakeFileSystem::RemoveKey(const std::string& key, const std::string& missing_path) {
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    return missing_path.empty() ? MissingKeyError(key) : MissingError(missing_path);
  }
  if (!(it->second.attributes & kAttributeDirectory)) return 267;  // ERROR_DIRECTORY
  if (key.size() == 2) return kErrorAccessDenied;                  // the top of a drive
  if (held_ids_.count(it->second.order)) return kErrorSharingViolation;
  // Comes after the hold check, so a held folder with children gives a sharing violation and not a
  // non-empty folder.
  if (HasChildren(key)) return kErrorDirNotEmpty;
  nodes_.erase(it);
  return 0;
}

uint32_t FakeFileSystem::CopyOverByPath(const std::string& from, const std::string& to) {
  calls.push_back("copy " + from + " " + to);
  if (uint32_t code = Injected(fail_copy, to)) return code;
  const Node* source = Find(from);
  if (!source) return MissingError(from);
  // Checked here because AddFile would make the missing folders itself and the copy would wrongly
  // succeed.
  const Node* parent = Find(FolderWithSeparator(Resolve(to)));
  if (!parent) return kErrorPathNotFound;
  const Node* target = Find(to);
  if (target && (target->attributes & kAttributeReadOnly)) return kErrorAccessDenied;
  Node copy = *source;
  // The source's attributes come along, so copying a read-only file leaves a read-only target,
  // which refuses the next copy over it.
  AddFile(Resolve(to), copy.size, copy.attributes, copy.content);
  return 0;
}

// Zero means either no attributes or no such node; use Exists to tell them apart.
uint32_t FakeFileSystem::AttributesOf(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, false));
  return it == nodes_.end() ? 0 : it->second.attributes;
}

uint32_t FakeFileSystem::ReadStartByPath(const std::string& path, size_t room, std::string* bytes) {
  if (uint32_t code = Injected(fail_read, path)) return code;
  const Node* node = Find(path);
  if (!node) return MissingError(path);
  if (node->attributes & kAttributeDirectory) return kErrorAccessDenied;
  *bytes = node->content.substr(0, room);
  return 0;
}

uint32_t FakeFileSystem::SetCurrentFolderByPath(const std::string& path) {
  auto it = nodes_.find(NodeKey(path, true));
  if (it == nodes_.end()) return MissingError(path);
  if (!(it->second.attributes & kAttributeDirectory)) return kErrorDirectory;
  current_folder = path;
  return 0;
}

uint32_t FakeFileSystem::GetAttributesByPath(const std::string& path, uint32_t* attributes) {
  if (uint32_t code = Injected(fail_attributes, path)) return code;
  auto it = nodes_.find(NodeKey(path, false));
  if (it == nodes_.end()) return MissingError(path);
  *attributes = it->second.attributes;
  return 0;
}

// Holds an object as itself through a handle of this class; other purposes go to the
// hold_for_access callback, with access denied as the answer while none is set. The attributes
// pointer may be null.
std::unique_ptr<HeldObject> FakeFileSystem::HoldByPath(const std::string& path, HoldFor purpose,
                                                       uint32_t* attributes, uint32_t* error) {
  if (purpose != HoldFor::kAsItself) {
    std::unique_ptr<HeldObject> held;
    *error = kErrorAccessDenied;
    if (hold_for_access) held = hold_for_access(path, purpose, error);
    // When the attributes cannot be read the object is let go on return, so the caller gets either
    // both or just an error.
    if (held && attributes && (*error = held->ReadAttributes(attributes))) return nullptr;
    return held;
  }
  calls.push_back("hold " + path);
  if (before_hold) before_hold(path);
  if (uint32_t code = Injected(fail_hold, path)) {
    *error = code;
    return nullptr;
  }
  return HoldNode(NodeKey(path, false), path, path, attributes, error);
}

std::unique_ptr<HeldObject> FakeFileSystem::HoldNode(const std::string& key,
                                                     const std::string& shown,
                                                     const std::string& missing_path,
                                                     uint32_t* attributes, uint32_t* error) {
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    *error = missing_path.empty() ? MissingKeyError(key) : MissingError(missing_path);
    return nullptr;
  }
  if (attributes) *attributes = it->second.attributes;
  *error = 0;
  // Recorded, so that destroying the handle logs a "release" to match the caller's "hold".
  return std::make_unique<Handle>(this, ToWideConst(shown), it->second.order, OpenFor::kHolding,
                                  true);
}

// Gives a handle that neither holds the node nor writes a "release". Its purpose allows setting
// attributes but not deletion. It still counts as open, so a pending name stays while it lives.
std::unique_ptr<HeldObject> FakeFileSystem::Reach(const std::string& path) {
  auto it = nodes_.find(NodeKey(path, false));
  if (it == nodes_.end()) return nullptr;
  return std::make_unique<Handle>(this, ToWideConst(path), it->second.order, OpenFor::kResetting,
                                  false);
}

// Registers a hold for an object that is not a Handle. The result must go back to LetGo with the
// same path. A missing node is held as -1, so that LetGo has an entry to remove in that case too.
long FakeFileSystem::Hold(const std::string& path) {
  held_folders.insert(HoldKey(path));
  auto it = nodes_.find(HoldKey(path));
  const long held = it == nodes_.end() ? -1 : it->second.order;
  held_ids_.insert(held);
  return held;
}

void FakeFileSystem::LetGo(const std::string& path, long held) {
  // Removes one entry from each set, so other holds on the same object remain. Each call must
  // match an earlier Hold, since erasing an entry that was not found is undefined.
  held_folders.erase(held_folders.find(HoldKey(path)));
  held_ids_.erase(held_ids_.find(held));
}

uint32_t FakeFileSystem::CreateFolderByPath(const std::string& path, const std::string& sddl) {
  return create_folder ? create_folder(path, sddl) : kErrorAccessDenied;
}

uint32_t FakeFileSystem::CreateInheritingFileByPath(const std::string& path,
                                                    const std::string& bytes) {
  return create_inheriting_file ? create_inheriting_file(path, bytes) : kErrorAccessDenied;
}

std::unique_ptr<HeldObject> FakeFileSystem::WriteAndHoldByPath(const std::string& path,
                                                               const std::string& bytes,
                                                               const std::string& sddl,
                                                               uint32_t* error) {
  calls.push_back("write " + path);
  if (uint32_t code = Injected(fail_write, path)) {
    *error = code;
    return nullptr;
  }
  // The parent is checked before anything is added, because AddFile would create it silently.
  if (!Find(FolderWithSeparator(Resolve(path)))) {
    *error = kErrorPathNotFound;
    return nullptr;
  }
  // Only a new file is made: whatever has the name already stays as it is.
  if (nodes_.count(NodeKey(path, false))) {
    *error = kErrorFileExists;
    return nullptr;
  }
  AddFile(Resolve(path), 0, 0, bytes);
  // Stored under the path exactly as the caller spelled it, so a test must look it up in that
  // spelling.
  written_sddl[path] = sddl;
  *error = 0;
  return std::make_unique<FakeHeldFile>(&held_files);
}

uint32_t FakeFileSystem::FreeBytes(const std::string& root, uint64_t* bytes) {
  char letter = UpperAscii(root[0]);
  auto it = free_bytes.find(letter);
  // A drive without an entry in free_bytes answers as one that is not ready.
  if (it == free_bytes.end()) return 21;  // ERROR_NOT_READY
  *bytes = it->second;
  return 0;
}

uint32_t FakeFileSystem::ShortPath(const std::string& path, size_t room, std::string* short_path) {
  // The system walks the path one name at a time: the first missing name is a missing file, and
  // a name with a wildcard in it (as the "?" markers are) is no valid name at all.
  if (path.find_first_of("?*") != std::string::npos) return 123;  // ERROR_INVALID_NAME
  if (!Find(path)) return kErrorFileNotFound;
  auto it = short_paths.find(path);
  std::string result = it == short_paths.end() ? path : it->second;
  // The room must also fit the terminating null: a path of 10 characters needs room for 11.
  if (result.size() >= room) return 122;  // ERROR_INSUFFICIENT_BUFFER
  *short_path = result;
  return 0;
}

uint32_t FakeFileSystem::LongPath(const std::string& path, std::string* long_path) {
  for (const auto& [long_form, short_form] : short_paths) {
    // Short forms are compared as keys, so letter case does not matter, and a listed short form
    // needs no node of its own.
    if (Key(short_form) == Key(path)) {
      *long_path = long_form;
      return 0;
    }
  }
  if (!Find(path)) return kErrorFileNotFound;
  *long_path = path;
  return 0;
}

uint32_t FakeFileSystem::FullPath(const std::string& path, std::string* full) {
  // A path with the literal prefix is returned untouched, with its dots and trailing blanks.
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    *full = path;
    return 0;
  }
  std::string resolved = Resolve(path);
  if (resolved.empty()) return 123;  // ERROR_INVALID_NAME
  WideText wide = Normalized(ToWideConst(resolved));
  bool trailing = resolved.back() == '\\' || resolved.back() == '/';
  // Normalized drops a separator at the end, so it is put back where the caller wrote one. The top
  // of a drive always gets it: "C:\a\.." gives "C:\".
  if (trailing || wide.size() == 2) wide += u'\\';
  *full = ToAnsiConst(wide);
  return 0;
}

// Finds where a node is now from its order number, trying the remembered key first and searching
// the whole map only when that fails. An empty result means that the node is gone, which callers
// must check before using at().
std::string FakeFileSystem::KeyOf(long id) const {
  // A rename changes keys, so the key last seen is only a guess until its node is checked.
  auto known = key_of_.find(id);
  if (known != key_of_.end()) {
    auto it = nodes_.find(known->second);
    if (it != nodes_.end() && it->second.order == id) return known->second;
  }
  for (const auto& [key, node] : nodes_) {
    if (node.order == id) return key_of_[id] = key;
  }
  return "";
}

uint32_t FakeFileSystem::FindBelow(long id, const WideText& name,
                                   const std::map<std::string, uint32_t>& failures,
                                   std::string* key) const {
  const std::string folder = KeyOf(id);
  // The folder is found by its id, so the lookup works after a rename; a folder that was deleted
  // or a node that is a file gives a missing path.
  if (folder.empty() || (nodes_.at(folder).attributes & kAttributeDirectory) == 0) {
    return kErrorPathNotFound;
  }
  *key = folder + "\\" + LowerAsciiText(Utf8(name));
  // Tried before the name is looked up, so a failure can also be set for a name that does not
  // exist.
  if (uint32_t code = InjectedKey(failures, *key)) return code;
  // The name itself, never a link's target: the held folder is where the name is looked up.
  if (!nodes_.count(*key)) return kErrorFileNotFound;
  return 0;
}

std::unique_ptr<HeldObject> FakeFileSystem::HoldTopByPath(const WideText& root, uint32_t* error) {
  const std::string key = WideKey(root);
  // Uses the same failure table as other holds, but neither logs the call nor runs the before_hold
  // hook.
  if (uint32_t code = InjectedKey(fail_hold, key)) {
    *error = code;
    return nullptr;
  }
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    *error = kErrorPathNotFound;
    return nullptr;
  }
  *error = 0;
  return std::make_unique<Handle>(this, root, it->second.order, OpenFor::kHolding, false);
}

// Renames on behalf of a test: unlike MoveTree it ignores holds, does not check the target or its
// parent, and reports no error. A missing source changes nothing.
void FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string key = Key(from), new_key = Key(to);
  std::map<std::string, Node> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == key || it->first.rfind(key + "\\", 0) == 0) {
      Node node = it->second;
      // Cuts the old front part by length, so the source should be spelled as long as the stored
      // path: "C:\a\x" with 4 characters cut leaves "\x" to follow the new path.
      node.path = to + node.path.substr(std::min(node.path.size(), from.size()));
      if (it->first == key) node.name = LastName(Normalized(ToWideConst(to)));
      moved[new_key + it->first.substr(key.size())] = node;
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // Insertion leaves nodes already at the new keys in place, so the new path must be free for the
  // moved ones to arrive.
  nodes_.insert(moved.begin(), moved.end());
}
