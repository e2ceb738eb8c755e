#include "command_judge.h"

#include "access_control.h"
#include "command_runner.h"
#include "entry_paths.h"
#include "file_system.h"
#include "path_text.h"
#include "protection.h"
#include "system_info.h"

namespace {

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

// cmd's internal commands: those of the first list may run, the others are not judged.
constexpr char kJudgedInternal[] = " call start echo exit rem rd rmdir del erase ";
constexpr char kOtherInternal[] =
    " assoc break cd chdir cls color copy date dir dpath endlocal for ftype goto if keys md mkdir "
    "mklink move path pause popd prompt pushd ren rename set setlocal shift time title type ver "
    "verify vol ";
constexpr char kCmdSwitches[] = " /d /q /s /v:off ";
constexpr char kStartSwitches[] =
    " /wait /b /min /max /i /low /normal /high /realtime /abovenormal /belownormal /separate "
    "/shared ";
constexpr char kProgramExtensions[] = " .com .exe .bat .cmd ";

bool InList(const char* list, const std::string& word) {
  return !word.empty() && word.find(' ') == std::string::npos &&
         std::string(list).find(' ' + LowerAsciiText(word) + ' ') != std::string::npos;
}

bool IsDriveLetter(const std::string& text) {
  const char c = LowerAscii(text.empty() ? ' ' : text[0]);
  return text.size() >= 2 && text[1] == ':' && c >= 'a' && c <= 'z';
}

// cmd's delimiters, which end a word and separate its parameters.
bool IsCmdDelimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

std::string InFolder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + '\\' + name;
}

// Programs whose parameters name a file that they load and run.
enum class Tool { kOther, kRundll32, kRegsvr32 };

Tool ToolOf(const std::string& program) {
  const std::string name = LowerAsciiText(FileNameOf(program));
  return name == "rundll32.exe"   ? Tool::kRundll32
         : name == "regsvr32.exe" ? Tool::kRegsvr32
                                  : Tool::kOther;
}

class Judge {
 public:
  Judge(FileSystem& files, AccessControl& access, SystemInfo& system, const std::string& line)
      : files_(files),
        access_(access),
        system_(system),
        line_(line),
        trusted_(access.RunningAccount()) {}

  CommandJudgement Run() {
    std::vector<size_t> starts;
    std::vector<std::string> items = SplitCommandItems(line_, &starts);
    if (items.empty()) return {};
    // The start used to expand the environment strings of the file it starts, and of nothing else.
    std::string program;
    if (!Started(system_.ExpandEnvironment(items[0]), false, &program)) return Finish();
    const std::string cmd = InFolder(system_.SystemFolder(), "cmd.exe");
    const std::string extension = LowerAsciiText(program.substr(program.rfind('.') + 1));
    std::string text;
    char text_switch = 'c';
    if (EqualsIgnoringAsciiCase(program, cmd)) {
      size_t at = 1;
      while (at < items.size() &&
             !(line_[starts[at]] == '/' &&
               (HoldsWordAt(items[at], 0, "/c") || HoldsWordAt(items[at], 0, "/k")))) {
        if (!InList(kCmdSwitches, items[at]))
          return Refuse("cmd's " + items[at] + " is not judged");
        ++at;
      }
      if (at == items.size()) return Refuse("cmd without /c is not judged");
      text_switch = LowerAscii(items[at][1]);
      text = line_.substr(starts[at] + 2);
      text.erase(0, text.find_first_not_of(" \t"));
    } else if (extension == "bat" || extension == "cmd") {
      if (!Name(cmd, true)) return Finish();
      text = "call \"" + program + "\"" + (items.size() > 1 ? " " + line_.substr(starts[1]) : "");
    } else {
      const Tool tool = ToolOf(program);
      std::vector<std::string> parameters(items.begin() + 1, items.end());
      for (size_t at = 0; at < parameters.size(); ++at) {
        std::string loaded, rest;
        if (!Parameter(tool, at == 0, parameters[at], &loaded, &rest)) return Finish();
        // A loaded file named without a folder is handed on by the full path it was found at.
        if (loaded.empty() ||
            parameters[at].substr(0, parameters[at].size() - rest.size()).find_first_of("\\/:") !=
                std::string::npos) {
          continue;
        }
        parameters[at] = loaded;
        if (!rest.empty()) parameters.insert(parameters.begin() + ++at, rest);
      }
      judgement_.file = program;
      judgement_.parameters = JoinParameters(parameters);
      return Finish();
    }
    std::string judged;
    if (!CmdText(text, &judged)) return Finish();
    judgement_.file = cmd;
    judgement_.parameters = std::string("/d /v:off /s /") + text_switch + " \"" + judged + "\"";
    return Finish();
  }

 private:
  CommandJudgement Finish() {
    if (judgement_.verdict == CommandJudgement::Verdict::kRun && !not_run_line_.empty()) {
      judgement_.verdict = CommandJudgement::Verdict::kNotRun;
      judgement_.line = not_run_line_;
    }
    if (judgement_.verdict != CommandJudgement::Verdict::kRun) {
      judgement_.ways.clear();
      judgement_.file.clear();
      judgement_.parameters.clear();
    }
    return std::move(judgement_);
  }

  bool Refused(const std::string& why) {
    judgement_.verdict = CommandJudgement::Verdict::kRefused;
    judgement_.line = "REFUSED to run a command: " + why;
    return false;
  }

  CommandJudgement Refuse(const std::string& why) {
    Refused(why);
    return Finish();
  }

  // Holds and judges a name that the command hands on, starts or loads; *full gets the path it
  // resolves to.
  bool Name(std::string name, bool started, std::string* full = nullptr) {
    for (char& c : name) c = c == '/' ? '\\' : c;
    const std::string changeable = " can be changed by users other than administrators";
    // A device path reaches names that the walk from the drive's top cannot hold.
    if (name.compare(0, 4, "\\\\?\\") == 0 || name.compare(0, 4, "\\\\.\\") == 0) {
      return Refused(name + changeable);
    }
    if (IsDriveLetter(name) && name.compare(2, 1, "\\") != 0) {
      return Refused(name + " is relative to a drive's current folder; name it by its full path");
    }
    HeldWay way;
    const PathVerdict verdict = JudgePath(files_, access_, trusted_, name, &way);
    const std::string shown = way.full.empty() ? name : way.full;
    if (verdict == PathVerdict::kFails || (verdict != PathVerdict::kPasses && !started)) {
      return Refused(shown + changeable);
    }
    // Missing below a folder that others may add to: what it would start is gone with the app,
    // and nothing runs.
    if (verdict != PathVerdict::kPasses && not_run_line_.empty()) {
      not_run_line_ = "Not run, since " + shown + " is gone: " + line_;
    }
    if (full) *full = shown;
    judgement_.ways.push_back(std::move(way));
    return true;
  }

  bool IsFile(const std::string& path) {
    uint32_t attributes = 0;
    return files_.GetAttributesByPath(path, &attributes) == 0 &&
           (attributes & kAttributeDirectory) == 0;
  }

  // A program, script or loaded file: one without a folder is looked up where only
  // administrators write, and the file found is judged.
  bool Started(const std::string& word, bool loaded, std::string* full) {
    const std::string name = FileNameOf(word);
    const size_t dot = name.rfind('.');
    std::vector<std::string> tries{""};
    if (loaded && dot == std::string::npos) {
      tries = {".dll"};
    } else if (!loaded &&
               (dot == std::string::npos || !InList(kProgramExtensions, name.substr(dot)))) {
      tries = {".com", ".exe", ".bat", ".cmd"};
    }
    const bool bare = word.find_first_of("\\/:") == std::string::npos;
    std::vector<std::string> folders{""};
    if (bare) folders = {files_.CurrentFolder(), system_.SystemFolder(), system_.WindowsFolder()};
    for (const std::string& folder : folders) {
      for (const std::string& extension : tries) {
        const std::string path = (bare ? InFolder(folder, word) : word) + extension;
        if (IsFile(path)) return Name(path, true, full);
      }
    }
    if (bare) return Refused(word + " is not in the system folders; name it by its full path");
    return Name(word + (tries.size() == 1 ? tries[0] : ""), true, full);
  }

  // A parameter that may name a file: judged as it is, or by the value of a switch or after "=".
  bool Word(const std::string& word) {
    std::string value = word;
    const bool share = word.compare(0, 2, "\\\\") == 0 || word.compare(0, 2, "//") == 0;
    if (!share && !word.empty() && (word[0] == '/' || word[0] == '-')) {
      const size_t at = word.find_first_of("=:");
      if (at == std::string::npos) return true;  // a switch
      value = word.substr(at + 1);
    } else if (!share && word.find('=') != std::string::npos) {
      value = word.substr(word.find('=') + 1);
    }
    if (value.find('\\') == std::string::npos && value.find('/', 1) == std::string::npos &&
        !IsDriveLetter(value)) {
      return true;
    }
    return Name(value, false);
  }

  // A parameter of the program. rundll32's first, up to a ",", and regsvr32's that are no
  // switches are loaded: *loaded gets the full path found and *rest what follows the ",".
  bool Parameter(Tool tool, bool first, const std::string& value, std::string* loaded,
                 std::string* rest) {
    const bool is_loaded = tool == Tool::kRundll32 ? first
                                                   : tool == Tool::kRegsvr32 && !value.empty() &&
                                                         value[0] != '/' && value[0] != '-';
    if (!is_loaded) return Word(value);
    const size_t comma = tool == Tool::kRundll32 ? value.find(',') : std::string::npos;
    *rest = comma == std::string::npos ? "" : value.substr(comma);
    return Started(value.substr(0, comma), true, loaded);
  }

  // Reads cmd's text as cmd reads it; *judged gets it with every program it starts named by the
  // full path that was judged.
  bool CmdText(const std::string& text, std::string* judged) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (c == '^' || c == '%' || c == '!') {
        return Refused(std::string("cmd's ") + c + " is not judged");
      }
      if (static_cast<unsigned char>(c) < 32 && c != '\t') {
        return Refused("cmd's control character is not judged");
      }
      if (files_.IsLeadByte(static_cast<unsigned char>(c))) ++i;
    }
    enum class Expect { kCommand, kStart, kParameter, kNothing };
    Expect expect = Expect::kCommand;
    Tool tool = Tool::kOther;
    bool first = false, title = false;
    int depth = 0;
    size_t copied = 0;
    judged->clear();
    auto write = [&](size_t begin, size_t end, const std::string& with) {
      judged->append(text, copied, begin - copied);
      *judged += with;
      copied = end;
    };
    for (size_t i = 0;;) {
      while (i < n && IsCmdDelimiter(text[i])) ++i;
      const char c = i < n ? text[i] : '\0';
      if (expect == Expect::kStart && (i == n || c == '&' || c == '|' || c == ')')) {
        return Refused("cmd's start without a program is not judged");
      }
      if (i == n) break;
      if (c == '&' || c == '|') {
        i += i + 1 < n && text[i + 1] == c ? 2 : 1;
        expect = Expect::kCommand;
        tool = Tool::kOther;
        title = false;
        continue;
      }
      if (c == '(' && expect == Expect::kCommand) {
        ++depth;
        ++i;
        continue;
      }
      if (c == ')' && depth > 0) {
        --depth;
        ++i;
        expect = Expect::kParameter;
        continue;
      }
      const bool handle =
          c >= '0' && c <= '9' && i + 1 < n && (text[i + 1] == '<' || text[i + 1] == '>');
      const bool redirection = c == '<' || c == '>' || handle;
      if (redirection) {
        i += handle ? 1 : 0;
        i += text[i] == '>' && i + 1 < n && text[i + 1] == '>' ? 2 : 1;
        if (i < n && text[i] == '&') {  // to another handle, as 2>&1
          const size_t digits = ++i;
          while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
          if (i == digits) return Refused("cmd's >& is not judged");
          continue;
        }
        while (i < n && IsCmdDelimiter(text[i])) ++i;
      }
      // A word: quotes make it whole; outside them a delimiter or an operator ends it.
      const size_t begin = i;
      std::string value;
      for (bool quoted = false; i < n; ++i) {
        const char d = text[i];
        if (d == '"') {
          quoted = !quoted;
          continue;
        }
        if (!quoted && (IsCmdDelimiter(d) || d == '&' || d == '|' || d == '<' || d == '>' ||
                        (d == ')' && depth > 0))) {
          break;
        }
        value += d;
        if (files_.IsLeadByte(static_cast<unsigned char>(d)) && i + 1 < n) value += text[++i];
      }
      const std::string raw = text.substr(begin, i - begin);
      if (redirection) {
        if (raw.empty()) return Refused("cmd's redirection without a file is not judged");
        if (!EqualsIgnoringAsciiCase(value, "nul") && !Name(value, false)) return false;
        continue;
      }
      std::string full, rest;
      switch (expect) {
        case Expect::kCommand:
          if (raw.find_first_of("()") != std::string::npos || InList(kOtherInternal, raw)) {
            return Refused("cmd's " + raw + " is not judged");
          }
          if (InList(kJudgedInternal, raw)) {
            const std::string command = LowerAsciiText(raw);
            tool = Tool::kOther;
            expect = command == "call"    ? Expect::kCommand
                     : command == "start" ? Expect::kStart
                     : command == "echo" || command == "exit" || command == "rem"
                         ? Expect::kNothing
                         : Expect::kParameter;
            continue;
          }
          [[fallthrough]];
        case Expect::kStart:
          if (expect == Expect::kStart && raw[0] == '/') {
            if (!InList(kStartSwitches, raw))
              return Refused("cmd's start " + raw + " is not judged");
            continue;
          }
          if (expect == Expect::kStart && raw[0] == '"' && !title) {
            title = true;
            continue;
          }
          if (!Started(value, false, &full)) return false;
          // start takes a first quoted word for the window's title.
          write(begin, i, (expect == Expect::kStart && !title ? "\"\" \"" : "\"") + full + "\"");
          expect = Expect::kParameter;
          tool = ToolOf(full);
          first = true;
          continue;
        case Expect::kParameter:
          if (!Parameter(tool, first, value, &full, &rest)) return false;
          if (!full.empty()) write(begin, i, "\"" + full + "\"" + rest);
          first = false;
          continue;
        case Expect::kNothing:
          continue;
      }
    }
    if (depth > 0) return Refused("cmd's ( is not judged");
    judged->append(text, copied, std::string::npos);
    return true;
  }

  FileSystem& files_;
  AccessControl& access_;
  SystemInfo& system_;
  const std::string& line_;
  const TrustedAccounts trusted_;
  CommandJudgement judgement_;
  std::string not_run_line_;
};

}  // namespace

CommandJudgement JudgeCommand(FileSystem& files, AccessControl& access, SystemInfo& system,
                              const std::string& command_line) {
  return Judge(files, access, system, command_line).Run();
}
