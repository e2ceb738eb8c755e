/*
 * Answers calls for process starts, the setup lock, system facts, INI reads and file versions from
 * plain fields that a test fills in, and records much of what was asked. The process part is
 * stateful: a lock object sets shared flags while it lives, each start notes whether they were set
 * at that moment, and pauses move the clock that decides when another run's lock ends. INI reads
 * go through one line parser and then differ only in how they shape the result. Version data makes
 * a round trip as raw bytes: size first, then the block, then the numbers decoded from it.
 */
#include "fake_system.h"

#include <algorithm>
#include <cstring>

#include "path_text.h"

namespace {

// A carriage return is cut only from the end, where splitting a CRLF text at "\n" leaves it.
std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// Points into the list of starts, so that list must outlive the handle and keep its entries in
// place. The exit code is fixed when the start happens; a later change to exit_codes does not
// reach a handle already given out.
class FakeProcessHandle : public ProcessHandle {
 public:
  // By index: the list of starts may grow while the handle lives.
  FakeProcessHandle(std::vector<FakeProcesses::Start>* starts, size_t index, uint32_t code,
                    bool readable)
      : starts_(starts), index_(index), code_(code), readable_(readable) {}
  void Wait() override { (*starts_)[index_].waited = true; }
  bool ExitCode(uint32_t* code) override {
    *code = code_;
    // The code is written even when the answer is false, so callers must go by the result.
    return readable_;
  }

 private:
  std::vector<FakeProcesses::Start>* starts_;
  size_t index_;
  uint32_t code_;
  bool readable_;
};

}  // namespace

bool FakeProcesses::ShellStart(const ShellStartRequest& request,
                               std::unique_ptr<ProcessHandle>* process, uint32_t* error) {
  // Noted before the outcome is known: a failing start appears in events but not in starts.
  if (events) events->push_back("start " + request.file);
  auto failure = start_errors.find(request.file);
  if (failure != start_errors.end()) {
    *error = failure->second;
    // The entry's presence makes the start fail, not its value, so a code of 0 gives a failure
    // that reports error 0.
    return false;
  }
  *error = 0;
  starts.push_back(Start{request, false});
  // Without the mask flag, or with give_handle off, the start still succeeds but *process is left
  // as it was.
  if (give_handle && (request.mask & kSeeMaskNoCloseProcess)) {
    auto code = exit_codes.find(request.file);
    *process = std::make_unique<FakeProcessHandle>(&starts, starts.size() - 1,
                                                   code == exit_codes.end() ? 0 : code->second,
                                                   exit_code_readable);
  }
  return true;
}

bool FakeProcesses::DesktopShellOpen(const std::string& file,
                                     const std::optional<std::string>& parameters, int show) {
  if (!desktop_shell) return false;
  if (events) events->push_back("open " + file);
  desktop_opens.push_back(Open{file, parameters, show});
  return true;
}

void FakeProcesses::StartCommandLine(const std::string& command_line, int show) {
  if (events) events->push_back("run " + command_line);
  command_lines.push_back({command_line, show});
  // Kept in step with command_lines: the same index in both lists means the same start.
  command_lines_inherit_lock.push_back(lock_held && lock_inheritable);
}

bool FakeProcesses::StartInheriting(const std::string& program, const std::string& parameters,
                                    std::unique_ptr<ProcessHandle>* process, uint32_t* error) {
  ShellStartRequest request;
  request.mask = kSeeMaskNoCloseProcess;
  request.file = program;
  request.parameters = parameters;
  // Going through ShellStart applies the scripted errors, events and exit codes here too. Only a
  // successful start adds an entry, so starts.back() below is this one only after this check.
  if (!ShellStart(request, process, error)) return false;
  starts.back().inherits_lock = lock_held && lock_inheritable;
  return true;
}

void FakeProcesses::Pause(uint32_t milliseconds) {
  if (events) events->push_back("pause " + std::to_string(milliseconds));
  pauses.push_back(milliseconds);
  clock += milliseconds;
  // Runs after the clock has moved, so the callback sees the time at the end of the pause and can
  // change what the next attempt to take the lock meets.
  if (on_pause) on_pause();
}

namespace {

// Ownership is the object's lifetime: making it marks the lock as held, destroying it frees the
// lock. It keeps a reference, so the FakeProcesses must outlive it.
class FakeSetupLock : public SetupLock {
 public:
  explicit FakeSetupLock(FakeProcesses& processes) : processes_(processes) {
    processes_.lock_held = true;
    if (processes_.events) processes_.events->push_back("lock taken");
  }
  ~FakeSetupLock() override {
    processes_.lock_held = false;
    // Cleared too, so that a lock taken later starts out not inheritable.
    processes_.lock_inheritable = false;
    if (processes_.events) processes_.events->push_back("lock let go");
  }
  void SetInheritable(bool inheritable) override { processes_.lock_inheritable = inheritable; }
  uint64_t HandleValue() override { return FakeProcesses::kLockHandle; }

 private:
  FakeProcesses& processes_;
};

}  // namespace

std::unique_ptr<SetupLock> FakeProcesses::TakeSetupLock(uint32_t* error) {
  // One run holds it at a time, this one included: a second take would wait for itself.
  if (lock_held || clock < other_run_until) {
    *error = lock_held ? kSetupLockBusy : busy_error;
    return nullptr;
  }
  *error = 0;
  return std::make_unique<FakeSetupLock>(*this);
}

std::unique_ptr<SetupLock> FakeProcesses::InheritedSetupLock(uint64_t handle_value) {
  // Zero means that no lock was passed down, so a handle value of 0 must not match it.
  if (passed_lock == 0 || handle_value != passed_lock) return nullptr;
  return std::make_unique<FakeSetupLock>(*this);
}

bool FakeSystemInfo::BinaryType(const std::string& path, uint32_t* type) {
  binary_type_queries.push_back(path);
  if (!binary_type) return false;
  *type = *binary_type;
  return true;
}

bool FakeSystemInfo::UserName(size_t room, std::string* name) {
  // The room counts the ending zero: "Admin1" needs 7. On failure *name is left alone.
  if (!user_name || user_name->size() + 1 > room) return false;
  *name = *user_name;
  return true;
}

bool FakeSystemInfo::ComputerName(size_t room, std::string* name) {
  if (!computer_name || computer_name->size() + 1 > room) return false;
  *name = *computer_name;
  return true;
}

std::string FakeSystemInfo::MessageText(uint32_t code) {
  auto it = messages.find(code);
  return it == messages.end() ? "" : it->second;
}

std::string FakeSystemInfo::ProgramResource(const std::string& type, int id) {
  auto it = resources.find(type + "/" + std::to_string(id));
  return it == resources.end() ? "" : it->second;
}

// Replaces %name% in one pass; inserted values are not expanded again.
std::string FakeSystemInfo::ExpandEnvironment(const std::string& text) {
  std::string expanded;
  for (size_t at = 0; at < text.size();) {
    size_t close = text[at] == '%' ? text.find('%', at + 1) : std::string::npos;
    auto value = close == std::string::npos
                     ? environment.end()
                     : environment.find(LowerAsciiText(text.substr(at + 1, close - at - 1)));
    if (value == environment.end()) {
      // For an unknown name only the opening "%" is copied, and its closing "%" may then open the
      // next name. With only b known, "%a%b%" becomes "%a" followed by b's value.
      expanded += text[at++];
      continue;
    }
    expanded += value->second;
    at = close + 1;
  }
  return expanded;
}

LocaleSettings UsEnglishLocale() {
  LocaleSettings locale;
  locale.short_date = "M/d/yyyy";
  locale.date_separator = "/";
  locale.time_separator = ":";
  locale.am = "AM";
  locale.pm = "PM";
  locale.hour_leading_zero = 0;
  locale.clock = 0;
  locale.mark_before_time = 0;
  return locale;
}

// Parses the text anew on each call, so a test may change files between reads. Sections with the
// same name, compared without regard to case, add up in file order.
std::vector<std::string> FakeProfile::Lines(const char* section, const std::string& path) const {
  std::vector<std::string> lines;
  auto file = files.find(path);
  if (file == files.end()) return lines;
  std::string current;
  const std::string& text = file->second;
  // Each step moves past the line break, and the last line sets pos to size + 1, which ends the
  // loop even when the text has no final break.
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      current = LowerAsciiText(
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    if (current != LowerAsciiText(section)) continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      // Kept as it stands: a whole-section read returns such lines, while a read by key skips
      // them.
      lines.push_back(line);
    } else {
      lines.push_back(Trim(line.substr(0, equals)) + "=" + Trim(line.substr(equals + 1)));
    }
  }
  return lines;
}

namespace {

// Copies zero-ended texts and one more zero byte, as the system does; when they do not fit, as
// much as room - 2 allows, and the result is room - 2.
uint32_t CopyList(const std::string& list, char* buffer, uint32_t room) {
  // The extra 1 is the list's final zero. For "a=1" and "b=2" the list has 8 bytes and needs 9;
  // with a room of 8, 6 bytes are copied, two zeros follow and the result is 6. This branch needs
  // a room of at least 2.
  if (list.size() + 1 > room) {
    std::memcpy(buffer, list.data(), room - 2);
    buffer[room - 2] = buffer[room - 1] = '\0';
    return room - 2;
  }
  std::memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = '\0';
  return static_cast<uint32_t>(list.size());
}

}  // namespace

uint32_t FakeProfile::ReadByPath(const char* section, const char* key, const char* fallback,
                                 char* buffer, uint32_t room, const std::string& path) {
  ++reads;
  const std::vector<std::string> lines = Lines(section, path);
  // No key asks for the names of the section's entries instead of one value.
  if (key == nullptr) {
    // A line without "=" is no entry: the system leaves it out of the list.
    std::string list;
    for (const std::string& line : lines) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) list.append(line, 0, equals).push_back('\0');
    }
    return CopyList(list, buffer, room);
  }
  std::string result = fallback ? fallback : "";
  for (const std::string& line : lines) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || !EqualsIgnoringAsciiCase(line.substr(0, equals), key)) {
      continue;
    }
    result = line.substr(equals + 1);
    // Strips one pair of matching quotes, and only from a value found in the file; the fallback
    // keeps its own. The size check keeps a lone quote from counting as both ends.
    if (result.size() >= 2 && (result[0] == '"' || result[0] == '\'') && result.back() == result[0])
      result = result.substr(1, result.size() - 2);
    break;  // the first of two entries of one name wins
  }
  // Cuts to leave space for the ending zero: "abcdef" with a room of 4 gives "abc" and the result
  // 3.
  if (result.size() > room - 1) result.resize(room - 1);
  std::memcpy(buffer, result.data(), result.size());
  buffer[result.size()] = '\0';
  return static_cast<uint32_t>(result.size());
}

uint32_t FakeProfile::ReadSectionByPath(const char* section, char* buffer, uint32_t room,
                                        const std::string& path) {
  ++reads;
  std::string list;
  for (const std::string& line : Lines(section, path)) list.append(line).push_back('\0');
  return CopyList(list, buffer, room);
}

const FakeVersionResources::Version* FakeVersionResources::Lookup(const std::string& path) const {
  for (const auto& [name, version] : versions) {
    if (EqualsIgnoringAsciiCase(name, path)) return &version;
  }
  return nullptr;
}

// Three answers in one pointer: null when the path is not listed, otherwise whether reading fails.
// Callers must test the pointer before the value.
const bool* FakeVersionResources::Unreadable(const std::string& path) const {
  for (const auto& [name, read_fails] : unreadable) {
    if (EqualsIgnoringAsciiCase(name, path)) return &read_fails;
  }
  return nullptr;
}

uint32_t FakeVersionResources::InfoSize(const std::string& path) {
  return Lookup(path) || Unreadable(path) ? 64 : 0;
}

bool FakeVersionResources::ReadInfo(const std::string& path, uint32_t size,
                                    std::vector<uint8_t>* block) {
  // Looked up first, so a path listed in both maps behaves as unreadable.
  if (const bool* read_fails = Unreadable(path)) {
    if (*read_fails) return false;
    block->assign(size, 0);  // a block without fixed file information
    return true;
  }
  const Version* version = Lookup(path);
  if (!version || size == 0) return false;
  // The block is the struct's own bytes, whatever size was asked for; QueryFileVersion knows a
  // usable block by that length.
  block->assign(reinterpret_cast<const uint8_t*>(version),
                reinterpret_cast<const uint8_t*>(version) + sizeof(Version));
  return true;
}

bool FakeVersionResources::QueryFileVersion(const std::vector<uint8_t>& block,
                                            uint32_t* most_significant,
                                            uint32_t* least_significant) {
  if (block.size() != sizeof(Version)) return false;
  Version version;
  std::memcpy(&version, block.data(), sizeof version);
  *most_significant = (uint32_t{version.major} << 16) | version.minor;
  *least_significant = (uint32_t{version.release} << 16) | version.build;
  return true;
}
