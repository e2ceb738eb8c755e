#include "fake_file_system.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ParentOf(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return "";
  return path.substr(0, cut);
}

// The folder part of a path with its separator, such as "C:\" for "C:\x".
std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Windows-style wildcard match of one name: "*" any run, "?" one character, "*.*" everything.
bool Matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string p = Lower(pattern), n = Lower(name);
  size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

class FakeFindHandle : public FindHandle {
 public:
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

class FakeHeldFile : public HeldFile {
 public:
  explicit FakeHeldFile(int* count) : count_(count) { ++*count_; }
  ~FakeHeldFile() override { --*count_; }

 private:
  int* count_;
};

class FakeHeldFolder : public HeldFolder {
 public:
  FakeHeldFolder(FakeFileSystem* files, std::string path, std::string key)
      : files_(files), path_(std::move(path)), key_(std::move(key)) {
    files_->held_folders.insert(key_);
  }
  ~FakeHeldFolder() override {
    files_->held_folders.erase(files_->held_folders.find(key_));
    files_->calls.push_back("release " + path_);
  }

 private:
  FakeFileSystem* files_;
  std::string path_, key_;
};

}  // namespace

FakeFileSystem::FakeFileSystem() { AddFolder("C:"); }

std::string FakeFileSystem::Key(const std::string& path) {
  std::string text = Lower(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string key;
  size_t i = 0;
  if (text.size() >= 2 && text[1] == ':') {
    key = text.substr(0, 2);
    i = 2;
  }
  // Runs of separators count as one, "." stays and ".." goes up, as the system takes them.
  std::vector<std::string> segments;
  while (i < text.size()) {
    size_t end = text.find('\\', i);
    if (end == std::string::npos) end = text.size();
    std::string segment = text.substr(i, end - i);
    i = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  for (const std::string& segment : segments) key += "\\" + segment;
  return key;
}

std::string FakeFileSystem::Resolve(const std::string& path) const {
  if (path.empty()) return "";  // names nothing, as on Windows
  auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && path[1] == ':') {
    bool drive_relative = path.size() == 2 || !is_separator(path[2]);
    bool current_drive = std::tolower(static_cast<unsigned char>(path[0])) ==
                         std::tolower(static_cast<unsigned char>(current_folder[0]));
    if (drive_relative && current_drive) return current_folder + "\\" + path.substr(2);
    return path;
  }
  bool rooted = !path.empty() && is_separator(path[0]);
  if (rooted && path.size() >= 2 && is_separator(path[1])) return path;  // \\server\share
  if (rooted) return current_folder.substr(0, 2) + path;
  return current_folder + "\\" + path;
}

std::string FakeFileSystem::Follow(const std::string& key, bool follow_last) const {
  std::string current;
  int hops = 0;
  for (size_t start = 0; start < key.size();) {
    size_t end = key.find('\\', start + 1);
    if (end == std::string::npos) end = key.size();
    current += key.substr(start, end - start);
    start = end;
    if (end == key.size() && !follow_last) break;
    auto it = nodes_.find(current);
    if (it != nodes_.end() && !it->second.link_target.empty() && hops++ < 64) {
      current = it->second.link_target;
    }
  }
  return current;
}

std::string FakeFileSystem::NodeKey(const std::string& path, bool follow_last) const {
  return Follow(Key(Resolve(path)), follow_last);
}

const FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, true));
  return it == nodes_.end() ? nullptr : &it->second;
}

void FakeFileSystem::AddFolder(const std::string& path, uint32_t attributes) {
  std::string key = Key(path);
  if (nodes_.count(key)) return;
  std::string parent = ParentOf(Key(path));
  if (!parent.empty() && !nodes_.count(parent)) AddFolder(ParentOf(path));
  nodes_[key] = Node{path, attributes | kAttributeDirectory, 0, "", next_order_++, ""};
}

void FakeFileSystem::AddFile(const std::string& path, uint64_t size, uint32_t attributes,
                             const std::string& content) {
  std::string parent = ParentOf(path);
  if (!parent.empty()) AddFolder(parent);
  nodes_[Key(path)] =
      Node{path, attributes, size ? size : content.size(), content, next_order_++, ""};
}

void FakeFileSystem::AddFolderLink(const std::string& path, const std::string& target) {
  AddFolder(path, kAttributeDirectory | kAttributeReparsePoint);
  if (!target.empty()) nodes_[Key(path)].link_target = Key(target);
}

void FakeFileSystem::ReplaceWithLink(const std::string& path, const std::string& target) {
  std::string key = Key(path);
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    bool inside = it->first == key || it->first.rfind(key + "\\", 0) == 0;
    it = inside ? nodes_.erase(it) : std::next(it);
  }
  AddFolderLink(path, target);
}

bool FakeFileSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

std::string FakeFileSystem::Content(const std::string& path) const {
  const Node* node = Find(path);
  return node ? node->content : "";
}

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
  for (const auto& [other, node] : nodes_) {
    if (ParentOf(other) == key) return true;
  }
  return false;
}

uint32_t FakeFileSystem::MissingError(const std::string& path) const {
  return Find(FolderOf(Resolve(path))) ? kErrorFileNotFound : kErrorPathNotFound;
}

uint32_t FakeFileSystem::Injected(const std::map<std::string, uint32_t>& failures,
                                  const std::string& path) const {
  for (const auto& [failing, code] : failures) {
    if (Key(Resolve(failing)) == Key(Resolve(path))) return code;
  }
  return 0;
}

std::unique_ptr<FindHandle> FakeFileSystem::FindFirst(const std::string& pattern, FindEntry* first,
                                                      uint32_t* error) {
  find_patterns.push_back(pattern);
  std::string full = Resolve(pattern);
  // The folder keeps its separator, so that "C:\*" lists the top of C: and not C:'s current
  // folder.
  size_t cut = full.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? "" : full.substr(0, cut + 1);
  std::string wildcard = full.substr(cut == std::string::npos ? 0 : cut + 1);
  if (uint32_t code = Injected(fail_list, folder)) {
    *error = code;
    return nullptr;
  }
  const Node* dir = Find(folder);
  if (!dir || !(dir->attributes & kAttributeDirectory)) {
    *error = kErrorPathNotFound;
    return nullptr;
  }
  std::vector<std::pair<long, FindEntry>> found;
  std::string folder_key = NodeKey(folder, true);
  bool is_root = folder_key.size() == 2;
  if (!is_root && (dir->attributes & kAttributeReparsePoint) == 0) {
    for (const char* dots : {".", ".."}) {
      if (Matches(wildcard, dots)) found.push_back({-2, FindEntry{dots, kAttributeDirectory, 0}});
    }
  }
  for (const auto& [key, node] : nodes_) {
    if (ParentOf(key) != folder_key || !Matches(wildcard, NameOf(node.path))) continue;
    found.push_back({node.order, FindEntry{NameOf(node.path), node.attributes, node.size}});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (found.empty()) {
    *error = kErrorFileNotFound;
    return nullptr;
  }
  std::vector<FindEntry> entries;
  for (auto& [order, entry] : found) entries.push_back(entry);
  *first = entries[0];
  *error = 0;
  return std::make_unique<FakeFindHandle>(std::move(entries));
}

uint32_t FakeFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  calls.push_back("attrib " + path);
  auto it = nodes_.find(NodeKey(path, true));
  if (it == nodes_.end()) return MissingError(path);
  uint32_t kept = it->second.attributes & (kAttributeDirectory | kAttributeReparsePoint);
  it->second.attributes = kept | (attributes == kAttributeNormal ? 0 : attributes);
  return 0;
}

uint32_t FakeFileSystem::DeleteOneFile(const std::string& path) {
  calls.push_back("delete " + path);
  if (uint32_t code = Injected(fail_delete, path)) return code;
  auto it = nodes_.find(NodeKey(path, false));
  if (it == nodes_.end()) return MissingError(path);
  if (held_folders.count(it->first)) return kErrorSharingViolation;
  if (it->second.attributes & kAttributeDirectory) return kErrorAccessDenied;
  if (it->second.attributes & kAttributeReadOnly) return kErrorAccessDenied;
  nodes_.erase(it);
  return 0;
}

uint32_t FakeFileSystem::RemoveFolder(const std::string& path) {
  calls.push_back("rmdir " + path);
  if (uint32_t code = Injected(fail_remove, path)) return code;
  std::string key = NodeKey(path, false);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) return MissingError(path);
  if (!(it->second.attributes & kAttributeDirectory)) return 267;  // ERROR_DIRECTORY
  if (key.size() == 2) return kErrorAccessDenied;                  // the top of a drive
  if (held_folders.count(key)) return kErrorSharingViolation;
  if (HasChildren(key)) return kErrorDirNotEmpty;
  nodes_.erase(it);
  return 0;
}

uint32_t FakeFileSystem::CopyOver(const std::string& from, const std::string& to) {
  calls.push_back("copy " + from + " " + to);
  if (uint32_t code = Injected(fail_copy, to)) return code;
  const Node* source = Find(from);
  if (!source) return MissingError(from);
  const Node* parent = Find(FolderOf(Resolve(to)));
  if (!parent) return kErrorPathNotFound;
  const Node* target = Find(to);
  if (target && (target->attributes & kAttributeReadOnly)) return kErrorAccessDenied;
  Node copy = *source;
  AddFile(Resolve(to), copy.size, copy.attributes, copy.content);
  return 0;
}

uint32_t FakeFileSystem::AttributesOf(const std::string& path) const {
  auto it = nodes_.find(NodeKey(path, false));
  return it == nodes_.end() ? 0 : it->second.attributes;
}

uint32_t FakeFileSystem::GetAttributes(const std::string& path, uint32_t* attributes) {
  if (uint32_t code = Injected(fail_attributes, path)) return code;
  auto it = nodes_.find(NodeKey(path, false));
  if (it == nodes_.end()) return MissingError(path);
  *attributes = it->second.attributes;
  return 0;
}

std::unique_ptr<HeldFolder> FakeFileSystem::HoldFolder(const std::string& path,
                                                       uint32_t* attributes, uint32_t* error) {
  calls.push_back("hold " + path);
  if (before_hold) before_hold(path);
  std::string key = NodeKey(path, false);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    *error = MissingError(path);
    return nullptr;
  }
  *attributes = it->second.attributes;
  *error = 0;
  return std::make_unique<FakeHeldFolder>(this, path, key);
}

std::unique_ptr<HeldFile> FakeFileSystem::WriteAndHold(const std::string& path,
                                                       const std::string& bytes,
                                                       const std::string& sddl, uint32_t* error) {
  calls.push_back("write " + path);
  if (uint32_t code = Injected(fail_write, path)) {
    *error = code;
    return nullptr;
  }
  if (!Find(FolderOf(Resolve(path)))) {
    *error = kErrorPathNotFound;
    return nullptr;
  }
  // Only a new file is made: whatever has the name already stays as it is.
  if (nodes_.count(NodeKey(path, false))) {
    *error = kErrorFileExists;
    return nullptr;
  }
  AddFile(Resolve(path), 0, 0, bytes);
  written_sddl[path] = sddl;
  *error = 0;
  return std::make_unique<FakeHeldFile>(&held_files);
}

uint32_t FakeFileSystem::FreeBytes(const std::string& root, uint64_t* bytes) {
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  auto it = free_bytes.find(letter);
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
  if (result.size() >= room) return 122;  // ERROR_INSUFFICIENT_BUFFER
  *short_path = result;
  return 0;
}
