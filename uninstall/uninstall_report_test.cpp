/*
 * Checks the report from its parts up to the launch: the form encoding, the identity texts, the
 * address built from them, and what reaches the desktop shell or the console. Fakes stand in for
 * registry, system, log storage, version resources, processes and console, and the tests change
 * them between calls to the code. The report fixture gathers its identity once, in its
 * constructor, so a test that changes the user or the Windows name afterwards must gather it
 * again. Expected addresses are spelled out by hand and not built with FormEncode, so an encoding
 * mistake cannot hide on both sides of a comparison.
 */
#include "uninstall_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "edge_command.h"
#include "fake_console.h"
#include "fake_registry.h"
#include "fake_system.h"
#include "uninstall_log.h"

namespace {

// The fake registry takes the root as part of the path, while the code being tested passes
// kLocalMachine separately from the rest.
constexpr char kVersionKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kEdgeKey[] =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
constexpr char kHost[] = "report.example.test";

// The form-safe set, written out on its own.
bool FormSafe(int byte) {
  static const char kSafe[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*-.@_";
  // strchr also matches the terminator of kSafe, so byte 0 has to be ruled out first or it would
  // count as safe.
  return byte != 0 && std::strchr(kSafe, byte) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A -1 makes FormDecode fail its test, which pins the encoder to capital hex digits.
  return -1;  // small letters are not used
}

// Undoes the form encoding; fails the test on anything it could not have written.
std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      EXPECT_LE(i + 3, text.size());
      // EXPECT_LE records the failure but does not leave the loop. The break keeps a cut escape
      // such as "%4" from being read past the end of the text.
      if (i + 3 > text.size()) break;
      int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      EXPECT_GE(high, 0);
      EXPECT_GE(low, 0);
      // For "%E9" this is 14 * 16 + 9 = 233, the byte 0xE9.
      out += static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else {
      EXPECT_TRUE(FormSafe(static_cast<unsigned char>(c))) << "unsafe " << int(c);
      out += c;
    }
  }
  return out;
}

TEST(FormEncodeTest, EveryByteValue) {
  // Starts at 1 because a zero byte ends the text and encodes to nothing; NamedExamples covers
  // that case.
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::string expected;
    if (FormSafe(byte)) {
      expected = std::string(1, static_cast<char>(byte));
    } else if (byte == ' ') {
      expected = "+";
    } else {
      // Room for the percent sign, two digits and the terminator. The %02X keeps the leading zero,
      // so byte 10 gives "%0A".
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      expected = escape;
    }
    EXPECT_EQ(FormEncode(std::string(1, static_cast<char>(byte))), expected);
  }
}

TEST(FormEncodeTest, NamedExamples) {
  // Punctuation on both sides of the safe set, bytes above 0x7F, which are negative where char is
  // signed, and texts of the kinds the report sends.
  const std::pair<std::string, std::string> cases[] = {
      {"&", "%26"},
      {"+", "%2B"},
      {"%", "%25"},
      {"\\", "%5C"},
      {"\"", "%22"},
      {"`", "%60"},
      {"#,/:;<=>?[]^{|}~", "%23%2C%2F%3A%3B%3C%3D%3E%3F%5B%5D%5E%7B%7C%7D%7E"},
      {"'()*-.@_!$", "'()*-.@_!$"},
      {"\xE9", "%E9"},
      {"\x80", "%80"},
      {"\x7F\x1F\x01", "%7F%1F%01"},
      {"Site Admin@PC-01", "Site+Admin@PC-01"},
      {"Windows 10 Pro(64)", "Windows+10+Pro(64)"},
      {"C:\\Apps\\Demo\\demo.exe2.1.0.7", "C%3A%5CApps%5CDemo%5Cdemo.exe2.1.0.7"},
      {"", ""},
      {std::string("ab\0cd", 5), "ab"},  // a zero byte ends the text
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormEncode(text), encoded);
  }
}

TEST(FormEncodeTest, DecodingGivesTheTextBackAndNoByteTakesMoreThanThree) {
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(1214);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, so the empty text is tried too.
    std::string text(random() % 40, ' ');
    // Gives bytes 1 to 255. A zero would end the encoding early and the decoded text could not
    // match.
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    std::string encoded = FormEncode(text);
    SCOPED_TRACE(encoded);
    EXPECT_LE(encoded.size(), 3 * text.size());
    // A "&" or "=" would break up the address's parameters, and a quote would end the quoted --app
    // argument that Edge is given.
    EXPECT_EQ(encoded.find_first_of(" \"&="), std::string::npos);
    EXPECT_EQ(FormDecode(encoded), text);
  }
}

class SystemIdentityTest : public ::testing::Test {
 protected:
  SystemIdentityTest() { registry.SetValue(kVersionKey, "ProductName", "Windows 10 Pro"); }
  // Asks the fakes anew on each call, so a test can change them and gather again.
  SystemIdentity Gather() { return GatherSystemIdentity(registry, system); }

  FakeRegistry registry;
  FakeSystemInfo system;
};

TEST_F(SystemIdentityTest, AccountAndEdition) {
  SystemIdentity identity = Gather();
  EXPECT_EQ(identity.account, "Admin1@PC-01");
  EXPECT_EQ(identity.edition, "Windows 10 Pro(64)");
  // One query, for the explorer.exe in the Windows folder: the bitness is read from that file.
  EXPECT_EQ(system.binary_type_queries, std::vector<std::string>{"C:\\WINDOWS\\explorer.exe"});
  // The 64-bit view is requested explicitly, in a single open. The count of open keys below shows
  // that the key was closed again.
  EXPECT_EQ(registry.open_access, std::vector<uint32_t>{kKeyRead | kKeyWow64View32});
  EXPECT_EQ(registry.open_keys, 0);
}

// Type 0 and a failed query both give "(32)"; any other code gives "(64)".
TEST_F(SystemIdentityTest, BitnessTagFromTheBinaryType) {
  const std::pair<std::optional<uint32_t>, const char*> cases[] = {
      {0, "Windows 10 Pro(32)"},             // SCS_32BIT_BINARY
      {6, "Windows 10 Pro(64)"},             // SCS_64BIT_BINARY
      {1, "Windows 10 Pro(64)"},             // any other type code
      {std::nullopt, "Windows 10 Pro(32)"},  // the query failed
  };
  for (const auto& [type, edition] : cases) {
    SCOPED_TRACE(edition);
    system.binary_type = type;
    EXPECT_EQ(Gather().edition, edition);
  }
}

TEST_F(SystemIdentityTest, MissingProductNameLeavesTheTagAlone) {
  FakeRegistry empty;
  empty.AddKey(kVersionKey);  // the key without the value
  FakeRegistry none;          // no key at all
  // Both registries must give the same text: a missing key fails at the open and a missing value
  // at the query, and either way the edition stays empty until the tag is added.
  for (FakeRegistry* source : {&empty, &none}) {
    system.binary_type = 6;
    EXPECT_EQ(GatherSystemIdentity(*source, system).edition, "(64)");
    system.binary_type = 0;
    EXPECT_EQ(GatherSystemIdentity(*source, system).edition, "(32)");
    EXPECT_EQ(source->open_keys, 0);
  }
}

// The tag is appended first and the whole is then cut to 255. A name of 251 keeps all of "(64)",
// as 251 + 4 = 255; a name of 252 loses the closing bracket, and one of 255 loses the tag
// entirely.
TEST_F(SystemIdentityTest, EditionNeverHoldsMoreThan255Characters) {
  const std::pair<size_t, const char*> cases[] = {
      {250, "(64)"}, {251, "(64)"}, {252, "(64"}, {253, "(6"}, {254, "("}, {255, ""},
  };
  for (const auto& [length, tag] : cases) {
    SCOPED_TRACE(length);
    std::string product(length, 'W');
    registry.SetValue(kVersionKey, "ProductName", product);
    EXPECT_EQ(Gather().edition, product + tag);
  }
  // A name that does not fit the 256-byte room is not read at all.
  registry.SetValue(kVersionKey, "ProductName", std::string(300, 'W'));
  // The query fails for a value longer than the room it is given, so the name is dropped whole and
  // not cut to 255 characters.
  EXPECT_EQ(Gather().edition, "(64)");
}

TEST_F(SystemIdentityTest, AccountWithMissingOrLongNames) {
  struct Case {
    const char* name;
    // An empty optional makes the fake's query fail, which differs from a name that is an empty
    // text.
    std::optional<std::string> user, computer;
    std::string account;
  };
  // Lengths picked around the limit of 255. With 250 the account takes 251 and leaves a room of 5:
  // "PC-01" needs 6 with its terminator, "PC" needs 3. With 254 the "@" fills the last place, and
  // with 255 it is cut off.
  const std::string user250(250, 'u'), user254(254, 'u'), user255(255, 'u');
  const Case cases[] = {
      {"both", "Admin1", "PC-01", "Admin1@PC-01"},
      {"user with a blank", "Site Admin", "PC-01", "Site Admin@PC-01"},
      {"no user name", std::nullopt, "PC-01", "@PC-01"},
      {"no computer name", "Admin1", std::nullopt, "Admin1@"},
      {"neither", std::nullopt, std::nullopt, "@"},
      // The computer name gets the room that is left, which PC-01 does not fit.
      {"user of 250", user250, "PC-01", user250 + "@"},
      {"user of 250, short computer", user250, "PC", user250 + "@PC"},
      {"user of 254", user254, "PC-01", user254 + "@"},
      // No room for the "@": the account is the user name alone.
      {"user of 255", user255, "PC-01", user255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.user_name = c.user;
    system.computer_name = c.computer;
    SystemIdentity identity = Gather();
    EXPECT_EQ(identity.account, c.account);
    EXPECT_LE(identity.account.size(), 255u);
  }
}

class OpenReportTest : public ::testing::Test {
 protected:
  // Sets up a program with a version, one whose version cannot be read, and the uninstaller's own
  // file, whose version is expected when the log names no program.
  OpenReportTest() {
    registry.SetValue(kVersionKey, "ProductName", "Windows 10 Pro");
    versions.versions["C:\\tarnwick\\uninstall.exe"] = {1, 0, 0, 0};
    versions.versions["C:\\Apps\\Demo\\demo.exe"] = {2, 1, 0, 7};
    versions.unreadable["C:\\Apps\\Demo\\broken.exe"] = true;
    identity = GatherSystemIdentity(registry, system);
  }

  // Opens the report for a log with the given text and returns the one launch.
  FakeProcesses::Open Open(const std::string& log_text,
                           const std::string& log_path = "C:\\tarnwick\\demo.del") {
    // An empty text writes no log file, but it does not remove one left by an earlier call. A test
    // that needs the log to be missing must clear profile.files first.
    if (!log_text.empty()) profile.files[log_path] = log_text;
    UninstallLog log(profile, log_path);
    // Cleared so that the count below covers this call alone, even when a test opens several
    // reports.
    processes.desktop_opens.clear();
    OpenUninstallReport(log, identity, console, registry, system, versions, processes, kHost);
    EXPECT_EQ(processes.desktop_opens.size(), 1u);
    EXPECT_EQ(console.output, "");
    // The EXPECT above does not stop the function, so an empty list must not be indexed; the
    // caller then compares against an empty launch.
    return processes.desktop_opens.empty() ? FakeProcesses::Open{} : processes.desktop_opens[0];
  }

  FakeConsole console;
  FakeRegistry registry;
  FakeSystemInfo system;
  FakeProfile profile;
  FakeVersionResources versions;
  FakeProcesses processes;
  SystemIdentity identity;
};

TEST_F(OpenReportTest, ProgramTextAndVersionMakeF) {
  struct Case {
    const char* name;
    std::string log_text;
    std::string f;
  };
  const Case cases[] = {
      {"program with a version", "[App]\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n",
       "C%3A%5CApps%5CDemo%5Cdemo.exe2.1.0.7"},
      {"program without a version resource", "[App]\r\nProgram=C:\\Apps\\Demo\\readme.txt\r\n",
       "C%3A%5CApps%5CDemo%5Creadme.txt"},
      {"missing program file", "[App]\r\nProgram=C:\\Apps\\Demo\\gone.exe\r\n",
       "C%3A%5CApps%5CDemo%5Cgone.exe"},
      {"version that cannot be read", "[App]\r\nProgram=C:\\Apps\\Demo\\broken.exe\r\n",
       "C%3A%5CApps%5CDemo%5Cbroken.exeUnknown+version"},
      {"no Program entry: the log path and the uninstaller's version", "[App]\r\nName=Demo\r\n",
       "C%3A%5Ctarnwick%5Cdemo.del1.0.0.0"},
      {"no log file at all", "", "C%3A%5Ctarnwick%5Cdemo.del1.0.0.0"},
      {"empty Program entry: the uninstaller's version alone", "[App]\r\nProgram=\r\n", "1.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for the case without a log file, which would otherwise find the log of the case
    // before it.
    profile.files.clear();
    FakeProcesses::Open open = Open(c.log_text);
    EXPECT_EQ(open.file, std::string("https://") + kHost + "/uninstall.php?f=" + c.f +
                             "&u=Admin1@PC-01&o=Windows+10+Pro(64)");
  }
}

TEST_F(OpenReportTest, IdentityMakesUAndO) {
  struct Case {
    const char* name;
    std::optional<std::string> user, product;
    std::optional<uint32_t> binary_type;
    const char* u;
    const char* o;
  };
  const Case cases[] = {
      {"64-bit", "Admin1", "Windows 10 Pro", 6, "Admin1@PC-01", "Windows+10+Pro(64)"},
      {"32-bit", "Admin1", "Windows 10 Pro", 0, "Admin1@PC-01", "Windows+10+Pro(32)"},
      {"user with a blank", "Site Admin", "Windows 10 Pro", 6, "Site+Admin@PC-01",
       "Windows+10+Pro(64)"},
      {"no product name", "Admin1", std::nullopt, 6, "Admin1@PC-01", "(64)"},
      {"no user name", std::nullopt, "Windows 11 Home", 0, "@PC-01", "Windows+11+Home(32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, so that no product name is left over from the one before. It
    // serves the identity alone; Open still uses the fixture's registry.
    FakeRegistry fresh;
    if (c.product) fresh.SetValue(kVersionKey, "ProductName", *c.product);
    system.user_name = c.user;
    system.binary_type = c.binary_type;
    identity = GatherSystemIdentity(fresh, system);
    FakeProcesses::Open open = Open("[App]\r\nProgram=\r\n");
    EXPECT_EQ(open.file,
              std::string("https://") + kHost + "/uninstall.php?f=1.0.0.0&u=" + c.u + "&o=" + c.o);
  }
}

TEST_F(OpenReportTest, LaunchWithAndWithoutEdge) {
  const std::string url = std::string("https://") + kHost +
                          "/uninstall.php?f=C%3A%5CApps%5CDemo%5Cdemo.exe2.1.0.7"
                          "&u=Admin1@PC-01&o=Windows+10+Pro(64)";
  const std::string log_text = "[App]\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n";

  // With no Edge registered, the address itself is what the shell is asked to open, and it has no
  // parameters.
  FakeProcesses::Open plain = Open(log_text);
  EXPECT_EQ(plain.file, url);
  EXPECT_FALSE(plain.parameters.has_value());
  EXPECT_EQ(plain.show, 1);

  // The empty name stands for the key's default value, where App Paths keeps the full path of the
  // program. From here on Edge is the file and the address moves into its parameters.
  registry.SetValue(kEdgeKey, "", "C:\\Edge\\msedge.exe");
  FakeProcesses::Open edge = Open(log_text);
  EXPECT_EQ(edge.file, "C:\\Edge\\msedge.exe");
  ASSERT_TRUE(edge.parameters.has_value());
  EXPECT_EQ(*edge.parameters, "--app=\"" + url + "\"");
  EXPECT_EQ(edge.show, 1);
  EXPECT_EQ(registry.open_keys, 0);
}

// The page opens with the signed-in user's rights through the desktop shell, or not at all:
// where that shell cannot be asked, or the administrators' setting keeps it out, nothing is
// started and the address is printed instead.
TEST_F(OpenReportTest, WithoutTheDesktopShellTheAddressIsPrinted) {
  const std::string url = std::string("https://") + kHost +
                          "/uninstall.php?f=C%3A%5CApps%5CDemo%5Cdemo.exe2.1.0.7"
                          "&u=Admin1@PC-01&o=Windows+10+Pro(64)";
  const std::string settings = std::string("HKLM\\") + kUninstallerSettingsKey;
  struct Case {
    const char* name;
    bool desktop_shell;
    const char* setting;  // nullptr: no such value
  } cases[] = {
      {"the desktop shell cannot be asked", false, nullptr},
      {"the setting keeps it out", true, "0"},
      {"both", false, "0"},
  };
  // Edge being registered must make no difference: the line shows the plain address, not the
  // browser command.
  for (bool with_edge : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (with_edge ? ", Edge registered" : ""));
      FakeRegistry fresh;
      fresh.SetValue(kVersionKey, "ProductName", "Windows 10 Pro");
      if (with_edge) fresh.SetValue(kEdgeKey, "", "C:\\Edge\\msedge.exe");
      if (c.setting) fresh.SetValue(settings, kReportThroughDesktopShell, c.setting);
      // This console and the processes below hide the fixture's members of the same names, so each
      // case starts with no output and no launches.
      FakeConsole console;
      FakeProcesses processes;
      processes.desktop_shell = c.desktop_shell;
      profile.files["C:\\tarnwick\\demo.del"] = "[App]\r\nProgram=C:\\Apps\\Demo\\demo.exe\r\n";
      UninstallLog log(profile, "C:\\tarnwick\\demo.del");
      OpenUninstallReport(log, identity, console, fresh, system, versions, processes, kHost);
      EXPECT_EQ(console.output, "Uninstall report: " + url + "\r\n");
      EXPECT_TRUE(processes.desktop_opens.empty());
      // Checks the other ways to start a program as well, so that a fallback launch with the
      // administrator's rights would be noticed.
      EXPECT_TRUE(processes.starts.empty());
      EXPECT_TRUE(processes.command_lines.empty());
    }
  }
}

// Administrators can keep the desktop shell out of it, where its programs cannot start.
TEST_F(OpenReportTest, TheSettingKeepsTheDesktopShellOut) {
  const std::string key = std::string("HKLM\\") + kUninstallerSettingsKey;
  struct Case {
    const char* value;  // nullptr: no such value
    bool desktop;
  } cases[] = {{nullptr, true}, {"1", true}, {"", true}, {"0", false}};
  for (const Case& c : cases) {
    // The trace needs a real text, since the first case has a null value.
    SCOPED_TRACE(c.value ? c.value : "(none)");
    FakeRegistry settings;
    if (c.value) settings.SetValue(key, kReportThroughDesktopShell, c.value);
    EXPECT_EQ(ReportThroughDesktopShell(settings), c.desktop);
    EXPECT_EQ(settings.open_keys, 0);
  }
}

TEST_F(OpenReportTest, OverlongUrlIsCutToItsRoom) {
  // A program path of 2047 bytes that each take three characters.
  const std::string program(2047, '\\');
  const std::string log_text = "[App]\r\nProgram=" + program + "\r\n";
  FakeProcesses::Open plain = Open(log_text);
  // One place goes to the terminator and two to an escape that no longer fits whole. The 2 depends
  // on the 44 characters before the first escape, so a kHost of another length can change it.
  EXPECT_EQ(plain.file.size(), kLaunchTextRoom - 1 - 2);  // whole escapes only
  EXPECT_EQ(plain.file.substr(plain.file.size() - 3), "%5C");

  registry.SetValue(kEdgeKey, "", "C:\\Edge\\msedge.exe");
  FakeProcesses::Open edge = Open(log_text);
  ASSERT_TRUE(edge.parameters.has_value());
  EXPECT_LE(edge.parameters->size(), kLaunchTextRoom - 1);
  // The cut must fall inside the address: the closing quote is still there, right after a whole
  // escape.
  EXPECT_EQ(edge.parameters->substr(edge.parameters->size() - 4), "%5C\"");
}

// Empty values keep their keys, so the receiving page finds f, u and o in the same order each
// time. The second case shows the blank turned into "+", while "@" and the brackets stay as they
// are.
TEST(BuildReportUrlTest, KeysAlwaysPresentAndInOrder) {
  EXPECT_EQ(BuildReportUrl("h.example", "", SystemIdentity{}),
            "https://h.example/uninstall.php?f=&u=&o=");
  EXPECT_EQ(BuildReportUrl("h.example", "a b", SystemIdentity{"u@c", "W(32)"}),
            "https://h.example/uninstall.php?f=a+b&u=u@c&o=W(32)");
}

}  // namespace
