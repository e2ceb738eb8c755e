#include "command_judge.h"

#include "access_control.h"
#include "command_runner.h"
#include "entry_paths.h"
#include "file_system.h"
#include "protection.h"
#include "system_info.h"

namespace {

// What the command interpreter reads as syntax or expands, even inside quotes: a path that holds
// one of them opens another file than the one judged.
constexpr char kInterpreterSyntax[] = "&|<>^%!";
constexpr char kInterpreterExpansion[] = "%!";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The last name of a program as the command gives it, in small letters.
std::string ProgramName(const std::string& program) {
  return LowerAscii(program.substr(program.find_last_of("\\/:") + 1));
}

bool IsInterpreter(const std::string& program) {
  const std::string name = ProgramName(program);
  return name == "cmd" || name == "cmd.exe";
}

bool GoesThroughInterpreter(const std::string& program) {
  const std::string name = ProgramName(program);
  return IsInterpreter(program) || EndsWith(name, ".bat") || EndsWith(name, ".cmd");
}

struct NamedPath {
  std::string path;
  bool started = false;  // the program or script that the command starts
};

// Appends the full paths that begin in the text: "X:\" or "\\", each up to the end or a ",".
// Returns whether the text holds any; *at_start is set when one begins at its first character.
bool FindFullPaths(const std::string& text, std::vector<NamedPath>* paths, bool* at_start) {
  bool found = false;
  for (size_t at = 0; at < text.size();) {
    const bool drive = IsDriveLetter(text[at]) && text.compare(at + 1, 2, ":\\") == 0;
    if (!drive && text.compare(at, 2, "\\\\") != 0) {
      ++at;
      continue;
    }
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    if (at == 0) *at_start = true;
    paths->push_back({text.substr(at, end - at), false});
    found = true;
    at = end;
  }
  return found;
}

// Where the started program is named: the item, and where in it the name begins.
struct StartedAt {
  size_t item = 0;
  size_t offset = 0;
};

// The first item, or for the command interpreter what follows its "/c" or "/k", which may stand
// right after the switch in the same item.
StartedAt FindStarted(const std::vector<std::string>& items) {
  if (!IsInterpreter(items[0])) return {};
  for (size_t i = 1; i < items.size(); ++i) {
    const std::string switch_text = LowerAscii(items[i].substr(0, 2));
    if (switch_text != "/c" && switch_text != "/k") continue;
    return items[i].size() > 2 ? StartedAt{i, 2} : StartedAt{i + 1, 0};
  }
  return {items.size(), 0};  // the interpreter alone starts nothing named
}

// The paths that the items name, in their order.
std::vector<NamedPath> NamedPaths(const std::vector<std::string>& items, StartedAt started) {
  std::vector<NamedPath> paths;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool is_started = i == started.item;
    const std::string text = is_started ? items[i].substr(started.offset) : items[i];
    const size_t before = paths.size();
    bool at_start = false;
    if (FindFullPaths(text, &paths, &at_start)) {
      if ((i == 0 || is_started) && at_start) paths[before].started = true;
      continue;
    }
    if (text.empty()) continue;
    const bool program = i == 0 || is_started;
    const bool relative = program ? text.find_first_of("\\/:") != std::string::npos
                                  : text[0] != '/' && text[0] != '-' &&
                                        text.find('\\') != std::string::npos;
    if (relative) paths.push_back({text, program});
  }
  return paths;
}

// The path of a folder held on the way: the top of the drive or share, and depth names below.
std::string HeldPath(FileSystem& files, const HeldWay& way, size_t depth) {
  const std::string root = EntryPathRoot(way.full);
  if (depth == 0) return root;
  const WideText wide = files.ToWide(way.full);
  size_t end = files.ToWide(root).size();
  for (size_t names = 0; names < depth && end < wide.size(); ++names) {
    end = wide.find(u'\\', end + (names > 0 ? 1 : 0));
    if (end == WideText::npos) end = wide.size();
  }
  return files.ToAnsi(wide.substr(0, end));
}

bool ReadFacts(AccessControl& access, const std::string& path, SecurityFacts* facts) {
  uint32_t error = 0;
  std::unique_ptr<GuardedObject> object = access.Open(path, AccessControl::Purpose::kJudge, &error);
  return object && object->ReadSecurity(facts) == 0;
}

enum class PathVerdict { kPasses, kFails, kGoneBelowOpenFolder };

// Holds the way to the path, and the path itself when it is there, and judges every folder held:
// the nearest folder that exists and what the path names by the protection rule, since a name
// missing below a folder could be made by anyone who may add one there; every folder above them
// by whether others may rename what it holds.
PathVerdict JudgePath(FileSystem& files, AccessControl& access, const TrustedAccounts& trusted,
                      const std::string& path, HeldWay* way) {
  *way = HoldWayTo(files, path, true);
  if (way->outcome != HeldWay::Outcome::kHeld && way->outcome != HeldWay::Outcome::kGone) {
    return PathVerdict::kFails;  // a link on the way, or a path that cannot be held as itself
  }
  const bool exists = way->outcome == HeldWay::Outcome::kHeld;
  const size_t held = way->folders.size();
  uint32_t flags = 0;
  bool passes = held > 0 && access.VolumeFlags(EntryPathRoot(way->full), &flags) == 0 &&
                KeepsAccessControl(flags);
  for (size_t depth = 0; passes && depth < held; ++depth) {
    SecurityFacts facts;
    passes = ReadFacts(access, HeldPath(files, *way, depth), &facts);
    if (!passes) break;
    const bool nearest_or_named = depth + (exists ? 2 : 1) >= held;
    passes = nearest_or_named ? IsProtected(facts, trusted)
                              : !LetsOthersRemoveEntries(facts, trusted);
  }
  if (passes) return PathVerdict::kPasses;
  return exists ? PathVerdict::kFails : PathVerdict::kGoneBelowOpenFolder;
}

CommandJudgement Refused(const std::string& path) {
  CommandJudgement judgement;
  judgement.verdict = CommandJudgement::Verdict::kRefused;
  judgement.line = "REFUSED to run a command: " + path +
                   " can be changed by users other than administrators";
  return judgement;
}

}  // namespace

CommandJudgement JudgeCommand(FileSystem& files, AccessControl& access, SystemInfo& system,
                              const std::string& command_line) {
  std::vector<std::string> items = SplitCommandItems(command_line);
  if (items.empty()) return {};
  // The shell's start expands the environment strings of the file it starts, and of nothing else.
  items[0] = system.ExpandEnvironment(items[0]);
  const std::vector<NamedPath> paths = NamedPaths(items, FindStarted(items));
  const bool interpreted = GoesThroughInterpreter(items[0]);
  for (const NamedPath& named : paths) {
    // A device path reaches names that the walk from the drive's top cannot hold.
    if (named.path.compare(0, 4, "\\\\?\\") == 0 || named.path.compare(0, 4, "\\\\.\\") == 0) {
      return Refused(named.path);
    }
    if (interpreted && named.path.find_first_of(kInterpreterSyntax) != std::string::npos) {
      return Refused(named.path);
    }
  }
  if (interpreted) {
    for (const std::string& item : items) {
      if (item.find_first_of(kInterpreterExpansion) != std::string::npos) return Refused(item);
    }
  }
  CommandJudgement judgement;
  const TrustedAccounts trusted(access.RunningAccount());
  bool not_run = false;
  for (const NamedPath& named : paths) {
    HeldWay way;
    const PathVerdict verdict = JudgePath(files, access, trusted, named.path, &way);
    const std::string& shown = way.full.empty() ? named.path : way.full;
    if (verdict == PathVerdict::kFails) return Refused(shown);
    if (verdict == PathVerdict::kGoneBelowOpenFolder && named.started && !not_run) {
      not_run = true;
      judgement.line = "Not run, since " + shown + " is gone: " + command_line;
    }
    judgement.ways.push_back(std::move(way));
  }
  if (not_run) {
    judgement.verdict = CommandJudgement::Verdict::kNotRun;
    judgement.ways.clear();
  }
  return judgement;
}
