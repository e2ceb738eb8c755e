// Win32SystemInfo against the facts the logic takes from it, and against FakeSystemInfo where the
// fake models a rule (the rooms of the name queries, missing message texts).
#include <gtest/gtest.h>

#include <cctype>

#include "fake_system.h"
#include "scratch.h"
#include "system_message.h"
#include "win32_platform.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Win32SystemInfo, MessageTextIsTheSystemsUntrimmedText) {
  Win32SystemInfo system;
  const std::string text = system.MessageText(2);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(SystemMessage(system, 2), TrimSystemMessage(text));
  EXPECT_FALSE(SystemMessage(system, 2).empty());
  EXPECT_NE(system.MessageText(3), text);
  // A code without text gives the empty text, as the fake does for a code it does not know.
  EXPECT_EQ(system.MessageText(0x2000ABCD), "");
  EXPECT_EQ(FakeSystemInfo().MessageText(0x2000ABCD), "");
}

TEST(Win32SystemInfo, ModulePathIsTheRunningProgram) {
  Win32SystemInfo system;
  const std::string path = system.ModulePath();
  const std::string name = "\\contract_tests.exe";
  ASSERT_GT(path.size(), name.size());
  EXPECT_EQ(Lower(path.substr(path.size() - name.size())), name);
  EXPECT_EQ(path.find(":\\"), 1u) << "a full path";
}

TEST(Win32SystemInfo, WindowsFolderAndBinaryTypes) {
  Win32SystemInfo system;
  const std::string windows = system.WindowsFolder();
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(windows.substr(1, 2), ":\\");
  EXPECT_NE(windows.back(), '\\');
  uint32_t type = 99;
  EXPECT_TRUE(system.BinaryType(windows + "\\explorer.exe", &type));
  EXPECT_EQ(type, 6u) << "the 64-bit shell";
  type = 99;
  EXPECT_TRUE(system.BinaryType(system.ModulePath(), &type));
  EXPECT_EQ(type, 6u);
  EXPECT_FALSE(system.BinaryType(windows + "\\no_such_program.exe", &type));
}

// A name needs room for itself and its zero byte, in the real queries and in the fake alike.
TEST(Win32SystemInfo, NameQueriesNeedRoomForTheTerminator) {
  Win32SystemInfo system;
  std::string user, computer;
  ASSERT_TRUE(system.UserName(256, &user));
  ASSERT_TRUE(system.ComputerName(256, &computer));
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(computer.empty());
  FakeSystemInfo fake;
  fake.user_name = user;
  fake.computer_name = computer;
  struct Case {
    const char* what;
    const std::string& name;
    bool (SystemInfo::*query)(size_t, std::string*);
  } cases[] = {{"user", user, &SystemInfo::UserName},
               {"computer", computer, &SystemInfo::ComputerName}};
  for (const Case& c : cases) {
    for (size_t room : {c.name.size() + 1, c.name.size()}) {
      SCOPED_TRACE(std::string(c.what) + " name in room " + std::to_string(room));
      std::string real_name, fake_name;
      bool real_ok = (system.*c.query)(room, &real_name);
      bool fake_ok = (fake.*c.query)(room, &fake_name);
      EXPECT_EQ(real_ok, room > c.name.size());
      EXPECT_EQ(fake_ok, real_ok);
      if (real_ok) {
        EXPECT_EQ(real_name, c.name);
      }
      if (fake_ok) {
        EXPECT_EQ(fake_name, c.name);
      }
    }
  }
}

TEST(Win32SystemInfo, ThreadLocaleGivesTheDateAndTimeSettings) {
  LocaleSettings locale = Win32SystemInfo().ThreadLocaleSettings();
  ASSERT_TRUE(locale.short_date);
  EXPECT_FALSE(locale.short_date->empty());
  EXPECT_NE(locale.short_date->find('d'), std::string::npos) << *locale.short_date;
  ASSERT_TRUE(locale.date_separator);
  ASSERT_TRUE(locale.time_separator);
  EXPECT_FALSE(locale.time_separator->empty());
  EXPECT_EQ(locale.month_names.size(), 12u);
  EXPECT_EQ(locale.month_abbreviations.size(), 12u);
  ASSERT_EQ(locale.day_names.size(), 7u);
  EXPECT_EQ(locale.day_abbreviations.size(), 7u);
  EXPECT_TRUE(locale.clock == 0 || locale.clock == 1);
  // The prefix runs in U.S. English, whose settings the unit tests' UsEnglishLocale restates.
  LocaleSettings us = UsEnglishLocale();
  if (GetThreadLocale() == MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)) {
    EXPECT_EQ(locale.short_date, us.short_date);
    EXPECT_EQ(locale.date_separator, us.date_separator);
    EXPECT_EQ(locale.time_separator, us.time_separator);
    EXPECT_EQ(locale.am, us.am);
    EXPECT_EQ(locale.pm, us.pm);
    EXPECT_EQ(locale.clock, us.clock);
    EXPECT_EQ(locale.hour_leading_zero, us.hour_leading_zero);
    EXPECT_EQ(locale.day_names.front(), "Monday") << "the week starts on Monday";
    EXPECT_EQ(locale.month_names.front(), "January");
  }
}

// The command judge expands a command's first item as the shell's start does; the fake follows
// the same rules: names in any case, names that no variable has kept as they are.
TEST(Win32SystemInfo, ExpandEnvironmentAsTheFakeDoes) {
  ASSERT_TRUE(SetEnvironmentVariableA("JudgeDir", "D:\\App Dir"));
  FakeSystemInfo fake;
  fake.environment["judgedir"] = "D:\\App Dir";
  Win32SystemInfo system;
  for (const char* text : {"%JUDGEDIR%\\stop.bat", "%judgedir%x%JudgeDir%", "%NoSuchName%\\a",
                           "100%", "%", "%%", "plain"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(system.ExpandEnvironment(text), fake.ExpandEnvironment(text));
  }
  EXPECT_EQ(system.ExpandEnvironment("%JudgeDir%\\stop.bat"), "D:\\App Dir\\stop.bat");
  SetEnvironmentVariableA("JudgeDir", nullptr);
}

TEST(Win32SystemInfo, ProgramResourceIsByteExact) {
  Win32SystemInfo system;
  EXPECT_EQ(system.ProgramResource("BATCH", 1), "@echo off\r\necho contract\r\nexit");
  EXPECT_EQ(system.ProgramResource("BATCH", 2), "");
  EXPECT_EQ(system.ProgramResource("NOSUCHTYPE", 1), "");
}

// After RestrictDllSearchToSystem, a DLL beside the program is no longer found by its bare name;
// before it, the same load finds it. Shell calls made later load their DLLs this way.
TEST(RestrictDllSearchToSystem, LaterLoadsNoLongerLookBesideTheProgram) {
  const std::string dll = ProgramFolder() + "\\planted_version_dll.dll";
  ASSERT_TRUE(PathExists(dll)) << dll << " is built with the fixtures";
  ScratchFolder scratch;
  const std::string marker = scratch / "marker.txt";
  SetEnvironmentVariableA("PLANT_MARKER", marker.c_str());

  HMODULE before = LoadLibraryA("planted_version_dll.dll");
  ASSERT_NE(before, nullptr) << "the test cannot see the fault: " << GetLastError();
  EXPECT_TRUE(PathExists(marker));
  FreeLibrary(before);
  ASSERT_EQ(GetModuleHandleA("planted_version_dll.dll"), nullptr);
  DeleteFileA(marker.c_str());

  RestrictDllSearchToSystem();
  HMODULE after = LoadLibraryA("planted_version_dll.dll");
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(PathExists(marker));
  if (after) FreeLibrary(after);
  // System DLLs still load by their bare names.
  HMODULE system_dll = LoadLibraryA("version.dll");
  EXPECT_NE(system_dll, nullptr);
  if (system_dll) FreeLibrary(system_dll);
  SetEnvironmentVariableA("PLANT_MARKER", nullptr);
}

}  // namespace
