// An in-memory file system with the Windows rules that matter here: names compare without
// regard to case, "/" is a separator too, "." and ".." segments are resolved, a path that starts
// with one backslash is on the current drive, a read-only file refuses deletion and replacement,
// a folder that is not empty refuses removal, a held folder refuses removal and deletion, a folder
// link leads to its target, and any path can be made to fail on demand.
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
  // A folder link: listed with the directory and reparse point attributes. With a target, a path
  // through the link reaches the target's entries, as on Windows; removing the link (or deleting
  // a file named by it) acts on the link itself.
  void AddFolderLink(const std::string& path, const std::string& target = "");
  // Swaps a folder, with everything in it, for a link to the target, as another process could
  // between a listing and the walk's descent.
  void ReplaceWithLink(const std::string& path, const std::string& target);

  bool Exists(const std::string& path) const;
  // The key under which a path is held in held_folders: the path itself, a link not followed.
  std::string HoldKey(const std::string& path) const { return NodeKey(path, false); }
  uint32_t AttributesOf(const std::string& path) const;  // 0 when nothing is there
  std::string Content(const std::string& path) const;
  std::vector<std::string> AllPaths() const;  // in creation order, as given

  // Failures on demand, by path: the call fails with the given code.
  std::map<std::string, uint32_t> fail_list, fail_delete, fail_remove, fail_copy, fail_write,
      fail_attributes;
  std::map<char, uint64_t> free_bytes;  // by upper-case drive letter; missing: the query fails
  uint32_t drive_mask = 0x4;            // C: only
  std::map<std::string, std::string> short_paths;  // long path to short path
  std::string current_folder = "C:\\pkg";
  // "delete X", "rmdir X", "attrib X", "copy X Y", "write X", "hold X", "release X"
  std::vector<std::string> calls;
  std::vector<std::string> find_patterns;   // every listing asked for, in order
  int held_files = 0;                       // files held open now
  std::multiset<std::string> held_folders;  // keys of the folders held open now
  // Called with the path at the start of every HoldFolder, before anything is looked up.
  std::function<void(const std::string&)> before_hold;

  std::unique_ptr<FindHandle> FindFirst(const std::string& pattern, FindEntry* first,
                                        uint32_t* error) override;
  uint32_t SetAttributes(const std::string& path, uint32_t attributes) override;
  uint32_t DeleteOneFile(const std::string& path) override;
  uint32_t RemoveFolder(const std::string& path) override;
  uint32_t CopyOver(const std::string& from, const std::string& to) override;
  uint32_t GetAttributes(const std::string& path, uint32_t* attributes) override;
  std::unique_ptr<HeldFolder> HoldFolder(const std::string& path, uint32_t* attributes,
                                         uint32_t* error) override;
  std::unique_ptr<HeldFile> WriteAndHold(const std::string& path, const std::string& bytes,
                                         const std::string& sddl, uint32_t* error) override;
  std::map<std::string, std::string> written_sddl;  // by path as given
  std::string CurrentFolder() override { return current_folder; }
  uint32_t LogicalDriveMask() override { return drive_mask; }
  uint32_t FreeBytes(const std::string& root, uint64_t* bytes) override;
  uint32_t ShortPath(const std::string& path, size_t room, std::string* short_path) override;
  bool IsLeadByte(unsigned char byte) override { return lead_bytes.count(byte) > 0; }
  std::set<unsigned char> lead_bytes;  // empty: a single-byte code page

 private:
  struct Node {
    std::string path;  // as given
    uint32_t attributes = 0;
    uint64_t size = 0;
    std::string content;
    long order = 0;
    std::string link_target;  // key of the target, for a folder link that has one
  };
  static std::string Key(const std::string& path);
  std::string Resolve(const std::string& path) const;  // relative paths against current_folder
  // The key with every folder link on its way replaced by its target; the last segment is
  // followed only when asked.
  std::string Follow(const std::string& key, bool follow_last) const;
  std::string NodeKey(const std::string& path, bool follow_last) const;
  const Node* Find(const std::string& path) const;
  // The code for a path that names nothing: a missing file, or a missing folder on its way.
  uint32_t MissingError(const std::string& path) const;
  bool HasChildren(const std::string& key) const;
  uint32_t Injected(const std::map<std::string, uint32_t>& failures, const std::string& path) const;

  std::map<std::string, Node> nodes_;  // by lower-case full path
  long next_order_ = 0;
};
