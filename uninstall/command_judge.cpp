#include "command_judge.h"

#include "access_control.h"
#include "command_runner.h"
#include "entry_paths.h"
#include "file_system.h"
#include "path_text.h"
#include "protection.h"
#include "system_info.h"

namespace {

// What the command interpreter reads as syntax or expands, even inside quotes: a path that holds
// one of them opens another file than the one judged.
constexpr char kInterpreterSyntax[] = "&|<>^%!";
constexpr char kInterpreterExpansion[] = "%!";

bool IsInterpreter(const std::string& program) {
  const size_t name = program.find_last_of("\\/:") + 1;
  return program.size() == name + 3
             ? HoldsWordAt(program, name, "cmd")
             : program.size() == name + 7 && HoldsWordAt(program, name, "cmd.exe");
}

bool GoesThroughInterpreter(const std::string& program) {
  const size_t tail = program.size() < 4 ? 0 : program.size() - 4;
  return IsInterpreter(program) || HoldsWordAt(program, tail, ".bat") ||
         HoldsWordAt(program, tail, ".cmd");
}

struct NamedPath {
  std::string path;
  bool started;  // the program or script that the command starts
};

// Appends the paths that an item names from the place given on: each "X:\" or "\\" up to the
// end or a ","; when there is none, the whole rest when it is relative.
void AddNamedPaths(const std::string& item, size_t from, bool program,
                   std::vector<NamedPath>* paths) {
  const size_t count = paths->size();
  for (size_t at = from; at < item.size(); ++at) {
    const char c = LowerAscii(item[at]);
    if (!(c >= 'a' && c <= 'z' && item.compare(at + 1, 2, ":\\") == 0) &&
        item.compare(at, 2, "\\\\") != 0) {
      continue;
    }
    const size_t end = item.find(',', at);
    paths->push_back({item.substr(at, end - at), program && at == from});
    if (end == std::string::npos) break;
    at = end;
  }
  if (paths->size() > count || from >= item.size()) return;
  const bool relative = program ? item.find_first_of("\\/:", from) != std::string::npos
                                : item[from] != '/' && item[from] != '-' &&
                                      item.find('\\', from) != std::string::npos;
  if (relative) paths->push_back({item.substr(from), program});
}

// The end of the name that begins at from: the next backslash, or the end of the path. The second
// byte of a double-byte character is never taken for one.
size_t NameEnd(FileSystem& files, const std::string& path, size_t from) {
  for (; from < path.size() && path[from] != '\\'; ++from) {
    if (files.IsLeadByte(static_cast<unsigned char>(path[from]))) ++from;
  }
  return from < path.size() ? from : path.size();
}

bool ReadFacts(FileSystem& files, const std::string& path, SecurityFacts* facts) {
  uint32_t error = 0;
  std::unique_ptr<HeldObject> object =
      files.HoldByPath(path, FileSystem::HoldFor::kJudge, nullptr, &error);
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
  // Each folder held, by its path: a prefix of the resolved path, which leads nowhere else while
  // the way is held.
  const std::string& full = way->full;
  size_t end = EntryPathRoot(full).size();
  for (size_t depth = 0; passes && depth < held; ++depth) {
    if (depth > 0) end = NameEnd(files, full, depth == 1 ? end : end + 1);
    SecurityFacts facts;
    passes = ReadFacts(files, full.substr(0, end), &facts);
    if (!passes) break;
    const bool nearest_or_named = depth + (exists ? 2 : 1) >= held;
    passes =
        nearest_or_named ? IsProtected(facts, trusted) : !LetsOthersRemoveEntries(facts, trusted);
  }
  if (passes) return PathVerdict::kPasses;
  return exists ? PathVerdict::kFails : PathVerdict::kGoneBelowOpenFolder;
}

CommandJudgement Refused(const std::string& path) {
  CommandJudgement judgement;
  judgement.verdict = CommandJudgement::Verdict::kRefused;
  judgement.line =
      "REFUSED to run a command: " + path + " can be changed by users other than administrators";
  return judgement;
}

}  // namespace

CommandJudgement JudgeCommand(FileSystem& files, AccessControl& access, SystemInfo& system,
                              const std::string& command_line) {
  std::vector<std::string> items = SplitCommandItems(command_line);
  if (items.empty()) return {};
  // The shell's start expands the environment strings of the file it starts, and of nothing else.
  items[0] = system.ExpandEnvironment(items[0]);
  // The program that the command starts: the first item or, for the command interpreter, what
  // follows its "/c" or "/k", which may stand right after the switch in the same item.
  size_t started = 0, offset = 0;
  if (IsInterpreter(items[0])) {
    started = items.size();
    for (size_t i = 1; i < items.size(); ++i) {
      if (HoldsWordAt(items[i], 0, "/c") || HoldsWordAt(items[i], 0, "/k")) {
        offset = items[i].size() > 2 ? 2 : 0;
        started = offset ? i : i + 1;
        break;
      }
    }
  }
  std::vector<NamedPath> paths;
  for (size_t i = 0; i < items.size(); ++i) {
    AddNamedPaths(items[i], i == started ? offset : 0, i == 0 || i == started, &paths);
  }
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
