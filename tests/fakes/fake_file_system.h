// An in-memory file system with the Windows rules that matter here (tests/fakes/windows_rules.md
// names their sources): names compare without regard to case, "/" is a separator too, "." and ".."
// segments are resolved and trailing dots and blanks of a name are trimmed (but not in "\\?\" paths
// of the wide calls, which are taken literally), a path that starts with one backslash is on the
// current drive, a read-only file refuses deletion and replacement, a folder that is not empty
// refuses removal, a held folder refuses removal and deletion, a folder link leads to its target,
// and any path can be made to fail on demand. It is larger than the Windows code it stands for
// because that code leaves all of this to the system: here the names, links, holds, sharing and
// pending deletions are the model itself.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"

class FakeFileSystem : public FileSystem {
 public:
  FakeFileSystem();

  // Builders. Parent folders are created as needed.
  void AddFolder(const std::string& path, uint32_t attributes = kAttributeDirectory);
  void AddFile(const std::string& path, uint64_t size = 0, uint32_t attributes = 0,
               const std::string& content = "");
  // Builders by wide path, whose names are taken literally, as the host or a wide-character
  // program can make them ("foo.", "bar ", names outside the code page).
  void AddFolder(const WideText& path);
  void AddFile(const WideText& path);
  // Adds one name, taken literally, in a folder given by its HoldKey or by what this returned
  // before, and returns the new name's key. Nothing is resolved again, so a tree thousands of
  // levels deep is made in time that grows with its size alone.
  std::string AddBelow(const std::string& folder_key, const std::string& name,
                       uint32_t attributes = 0);
  // A folder link: listed with the directory and reparse point attributes. With a target, a path
  // through the link reaches the target's entries, as on Windows; removing the link (or deleting
  // a file named by it) acts on the link itself. attributes are the link's own, added.
  void AddFolderLink(const std::string& path, const std::string& target = "",
                     uint32_t attributes = 0);
  // Swaps a folder, with everything in it, for a link to the target, as another process could
  // between a listing and the walk's descent.
  void ReplaceWithLink(const std::string& path, const std::string& target);
  // Renames a file or folder with everything in it, as the host can even while it is held:
  // handles that hold it, or anything in it, keep reaching it under its new name.
  void Rename(const std::string& from, const std::string& to);

  // Another name for the same file: attributes set through one name show at every name.
  void AddHardLink(const std::string& existing, const std::string& path);
  // Makes a file or folder a reparse point with this tag.
  void SetReparseTag(const std::string& path, uint32_t tag);
  // Another program opens the file or folder (sharing its deletion) and keeps it open: a name
  // marked for deletion the old way stays, delete pending, until it closes again.
  void OpenElsewhere(const std::string& path);
  void CloseElsewhere(const std::string& path);
  bool IsPending(const std::string& path) const;
  // The answers of volumes that lack the new disposition class as a whole, or its read-only flag,
  // by drive ("C:") or share: kErrorInvalidFunction and the like. Missing: the volume has it.
  std::map<std::string, uint32_t> posix_answer, ignore_read_only_answer;
  // Every disposition asked, in order: "posix X", "posix-ignoring-read-only X", "classic X".
  std::vector<std::string> dispositions_asked;
  std::vector<uint32_t> pauses;  // every Pause, in order
  std::function<void(uint32_t)> on_pause;

  // Gives a file more hard links (or fewer); a file has one unless told.
  void SetLinks(const std::string& path, uint32_t links);
  uint32_t LinksOf(const std::string& path) const;  // 0 when nothing is there
  // Renames a file or folder with everything in it, a link as the link, as a rename through a
  // held handle does. Fails with kErrorAlreadyExists when the new name is taken, and with
  // kErrorAccessDenied while anything inside is held, as Windows refuses that.
  uint32_t MoveTree(const std::string& from, const std::string& to);

  bool Exists(const std::string& path) const;
  bool Exists(const WideText& path) const;  // literally
  // The key under which a path is held in held_folders: the path itself, a link not followed.
  std::string HoldKey(const std::string& path) const { return NodeKey(path, false); }
  // Holds what a path names, as an open without delete sharing does, for the holds that the
  // access-control fake hands out: neither it nor its name can go until LetGo with the result.
  long Hold(const std::string& path);
  // A handle on what a path names, as itself, that neither holds it nor is recorded: what the
  // access-control fake's held objects list and open names through. Null when nothing is there.
  std::unique_ptr<HeldObject> Reach(const std::string& path);
  void LetGo(const std::string& path, long held);
  uint32_t AttributesOf(const std::string& path) const;  // 0 when nothing is there
  std::string Content(const std::string& path) const;
  std::vector<std::string> AllPaths() const;  // in creation order, as given

  // Failures on demand, by path: the call fails with the given code.
  std::map<std::string, uint32_t> fail_list, fail_delete, fail_remove, fail_copy, fail_write,
      fail_attributes, fail_hold, fail_read;
  std::map<char, uint64_t> free_bytes;  // by upper-case drive letter; missing: the query fails
  uint32_t drive_mask = 0x4;            // C: only
  std::map<std::string, std::string> short_paths;  // long path to short path
  std::string current_folder = "C:\\pkg";
  // "delete X", "rmdir X", "attrib X", "copy X Y", "write X", "hold X", "release X"
  std::vector<std::string> calls;
  std::vector<std::string> find_patterns;   // every listing asked for, in order
  int held_files = 0;                       // files held open now
  std::multiset<std::string> held_folders;  // keys of the folders held open now
  // Called with the path at the start of every HoldFolder and HeldObject::Open, before anything
  // is looked up.
  std::function<void(const std::string&)> before_hold;
  // Called with the call as recorded ("delete X", "rmdir X", "list X\*") before a held folder
  // deletes or lists.
  std::function<void(const std::string&)> before_call;
  // Who may change what a held object holds, by its path as given: the access-control fake's
  // matter, which it sets here while it lives. Unset: every read of it is refused.
  std::function<uint32_t(const std::string& path, SecurityFacts* facts)> read_security;
  // Whether others have the path open for writing, so that an open to read alone is refused.
  std::function<bool(const std::string& path)> has_writers;
  // Holds to judge or to move, and the creations that set who may change what they make: the
  // access-control fake's matter as well, which it answers while it lives. Unset: refused.
  std::function<std::unique_ptr<HeldObject>(const std::string& path, HoldFor purpose,
                                            uint32_t* error)>
      hold_for_access;
  std::function<uint32_t(const std::string& path, const std::string& sddl)> create_folder;
  std::function<uint32_t(const std::string& path, const std::string& bytes)> create_inheriting_file;

  std::unique_ptr<FindHandle> FindFirstByPath(const std::string& pattern, FindEntry* first,
                                              uint32_t* error) override;
  uint32_t SetAttributesByPath(const std::string& path, uint32_t attributes) override;
  uint32_t DeleteFileByPath(const std::string& path) override;
  uint32_t RemoveFolderByPath(const std::string& path) override;
  uint32_t CopyOverByPath(const std::string& from, const std::string& to) override;
  uint32_t ReadStartByPath(const std::string& path, size_t room, std::string* bytes) override;
  uint32_t GetAttributesByPath(const std::string& path, uint32_t* attributes) override;
  std::unique_ptr<HeldObject> HoldByPath(const std::string& path, HoldFor purpose,
                                         uint32_t* attributes, uint32_t* error) override;
  uint32_t CreateFolderByPath(const std::string& path, const std::string& sddl) override;
  uint32_t CreateInheritingFileByPath(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<HeldObject> WriteAndHoldByPath(const std::string& path, const std::string& bytes,
                                                 const std::string& sddl, uint32_t* error) override;
  std::map<std::string, std::string> written_sddl;  // by path as given
  std::string CurrentFolder() override { return current_folder; }
  // A path that is no folder (or a link to none) fails as the system fails it.
  uint32_t SetCurrentFolderByPath(const std::string& path) override;
  uint32_t LogicalDriveMask() override { return drive_mask; }
  uint32_t FreeBytes(const std::string& root, uint64_t* bytes) override;
  uint32_t ShortPath(const std::string& path, size_t room, std::string* short_path) override;
  // The long path whose short form (in short_paths) the path is, or the path itself.
  uint32_t LongPath(const std::string& path, std::string* long_path) override;
  bool IsLeadByte(unsigned char byte) override { return lead_bytes.count(byte) > 0; }
  // The code page: bytes below 0x80 are themselves, a lead byte and the byte after it are one
  // character from U+4E00 on (lead 0x81 at U+4E81...), and any other byte is the character of
  // its value. Other characters cannot be shown.
  std::set<unsigned char> lead_bytes;  // empty: a single-byte code page
  uint32_t FullPath(const std::string& path, std::string* full) override;
  WideText ToWide(const std::string& text) override;
  std::string ToAnsi(const WideText& text) override;
  std::unique_ptr<HeldObject> HoldTopByPath(const WideText& root, uint32_t* error) override;
  void Pause(uint32_t milliseconds) override;

 private:
  class Handle;
  struct Node {
    std::string path;  // as given
    WideText name;     // the last name, as the listing gives it
    uint32_t attributes = 0;
    uint64_t size = 0;
    std::string content;
    long order = 0;           // unique, and kept through a rename: what a handle names the node by
    std::string link_target;  // key of the target, for a folder link that has one
    uint32_t links = 1;
    long file = 0;             // the file it names: hard links share it
    uint32_t reparse_tag = 0;  // for a reparse point
    bool pending = false;      // marked for deletion, and still open somewhere
  };
  void ErasePendingUnlessOpen(long id);
  uint32_t LinkCount(const Node& node) const;
  // The key of a path as the 8-bit calls take it (resolved and trimmed), and of a wide path,
  // taken literally after its "\\?\" prefix.
  std::string Key(const std::string& path) const;
  std::string WideKey(const WideText& path) const;
  std::string Resolve(const std::string& path) const;  // relative paths against current_folder
  // The path with its names resolved and trimmed as the system does; case is kept.
  WideText Normalized(const WideText& path) const;
  std::string ToAnsiConst(const WideText& text) const;
  WideText ToWideConst(const std::string& text) const;
  void AddNode(const std::string& key, const std::string& shown, const WideText& name,
               uint32_t attributes, uint64_t size, const std::string& content);
  // The shared steps of the 8-bit and wide calls, on a node key.
  bool ListKey(const std::string& folder_key, const std::string& wildcard, uint32_t* error,
               std::vector<WideFindEntry>* entries);
  uint32_t DeleteKey(const std::string& key, const std::string& missing_path);
  uint32_t RemoveKey(const std::string& key, const std::string& missing_path);
  std::unique_ptr<HeldObject> HoldNode(const std::string& key, const std::string& shown,
                                       const std::string& missing_path, uint32_t* attributes,
                                       uint32_t* error);
  // The key with every folder link on its way replaced by its target; the last segment is
  // followed only when asked.
  std::string Follow(const std::string& key, bool follow_last) const;
  std::string NodeKey(const std::string& path, bool follow_last) const;
  const Node* Find(const std::string& path) const;
  // The code for a path that names nothing: a missing file, or a missing folder on its way.
  uint32_t MissingError(const std::string& path) const;
  uint32_t MissingKeyError(const std::string& key) const;
  bool HasChildren(const std::string& key) const;
  uint32_t Injected(const std::map<std::string, uint32_t>& failures, const std::string& path) const;
  uint32_t InjectedKey(const std::map<std::string, uint32_t>& failures,
                       const std::string& key) const;

  // The key of the node that a handle names, empty when it is gone.
  std::string KeyOf(long id) const;
  // The key of a name inside the folder that a handle names, as itself; 0, or the failure.
  uint32_t FindBelow(long id, const WideText& name, const std::map<std::string, uint32_t>& failures,
                     std::string* key) const;

  std::map<std::string, Node> nodes_;           // by lower-case full path
  mutable std::map<long, std::string> key_of_;  // the key each id last had, checked on use
  std::multiset<long> held_ids_;                // the nodes held open now, without delete sharing
  std::multiset<long> open_ids_;                // the nodes any handle has open now
  std::multiset<long> elsewhere_ids_;           // the nodes other programs have open
  long next_order_ = 0;
};
