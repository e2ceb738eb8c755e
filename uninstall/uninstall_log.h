// The reader of an uninstall log. Every call goes to the file as it is at that moment; a log that
// was missing when the run began reads as empty, and its file is never looked at again. The run
// holds its log so that nobody can write to it, so a section read in one go stays true.
#pragma once

#include <string>
#include <vector>

class Profile;

struct LogEntry {
  std::string name;
  std::string value;
};

class UninstallLog {
 public:
  UninstallLog(Profile& profile, std::string path, bool present = true)
      : profile_(profile), path_(std::move(path)), present_(present) {}

  const std::string& path() const { return path_; }

  // The entry names of a section in file order; empty when the file or section is missing.
  // A section of any size is listed whole.
  std::vector<std::string> ListSection(const std::string& section) const;

  // The section's entries in file order, each with the value that Read gives for its name, read
  // in one go: a section of thousands of entries costs one read of the file, not one per entry.
  std::vector<LogEntry> ReadEntries(const std::string& section) const;

  // The entry's value, at most 2047 characters, or the fallback when it is missing.
  std::string Read(const std::string& section, const std::string& name,
                   const std::string& fallback) const;

 private:
  Profile& profile_;
  std::string path_;
  bool present_;
};
