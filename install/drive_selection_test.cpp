/*
 * Runs the drive choice on fakes of the console, the file system and access control, and checks
 * the returned drive text and what was written to the screen. A test queues the typed lines in
 * console.input; once they run out, a read reports the end of input, which stands for a pipe that
 * has closed. The drives are arranged before the choice runs, and expected screens are built from
 * the same numbers, so the two have to be changed together. Where a choice must fail, the row has
 * an empty drive and an AppError is expected.
 */
#include "drive_selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app_error.h"
#include "fake_access_control.h"
#include "fake_console.h"
#include "fake_file_system.h"

namespace {

// Fails the test instead of hanging when the selection keeps asking.
class BoundedConsole : public FakeConsole {
 public:
  // The longest input in these tests is three lines, so 20 reads mean a loop that does not end.
  // The exception is no AppError, so the handlers in the tests below let it through and the test
  // fails.
  std::string ReadLine(bool* at_end) override {
    if (reads >= 20) throw std::runtime_error("the selection keeps reading");
    return FakeConsole::ReadLine(at_end);
  }
};

// The choice on drives whose file systems keep access control and whose tops are protected.
std::string Choose(FakeConsole& console, FakeFileSystem& fs, int64_t payload,
                   const std::string& windows_folder) {
  // Made anew for each choice, so no flags or facts carry over from one row to the next.
  FakeAccessControl access(fs);
  return ChooseDrive(console, fs, access, payload, windows_folder);
}

// Drives C: and D: with free space, and E: whose free space cannot be read.
FakeFileSystem ThreeDrives() {
  FakeFileSystem fs;
  // 0x1C has bits 2, 3 and 4 set. ShowDrives counts from A as bit 0, so these are C, D and E.
  fs.drive_mask = 0x1C;
  // Menu holds these sizes as text: 10000000 / 1024 is 9765 and 5000000 / 1024 is 4882, both
  // rounded down. E has no entry, which makes its size unreadable and its text "Infinite".
  fs.free_bytes['C'] = 10000000;
  fs.free_bytes['D'] = 5000000;
  return fs;
}

// The screen up to the prompt for ThreeDrives with Windows on C:. It ends without a line break,
// and typed lines are not echoed into the output, so whatever is written next follows the prompt
// directly.
std::string Menu(const std::string& need_kb) {
  return "Choose a drive to install the app to or press enter to install to the one running "
         "Windows\r\n"
         "Need about " +
         need_kb +
         " KB for this app\r\n"
         "List of drives on this computer:\r\n"
         "Drive C: 9765 KB Free(Default drive)\r\n"
         "Drive D: 4882 KB Free\r\n"
         "Drive E: Infinite Free\r\n"
         "Enter drive letter[C]: ";
}

// For a payload of 6000000 bytes on D: 6000000 - 5000000 leaves 1000000, and 1000000 / 1024 is
// 976. The text of the wait has no line break, so a new menu follows on the same line.
const std::string kShortfall =
    "That drive needs 976 KB more of free space\r\nPress enter to choose another drive...";

// There are two ways to be asked again. An answer that is no single letter brings the menu back at
// once, while a letter whose drive is refused also costs one line for the wait. So in "d", "", ""
// the first empty line ends the wait and only the second one chooses the Windows drive.
TEST(ChooseDriveTest, AnswersAndScreens) {
  const std::string menu = Menu("5859");  // 6,000,000 bytes
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string drive;
    std::string screen;
  };
  // The 300-character line is cut to kInputLineRoom first, which still leaves more than one
  // character, so neither its first nor its last letter is taken as an answer. In the last row "e"
  // is used up by the wait and does not choose E.
  const Case cases[] = {
      {"Enter: the Windows drive", {""}, "C:", menu},
      {"a lower-case letter keeps its case", {"c"}, "c:", menu},
      {"two characters are refused", {"C:", ""}, "C:", menu + menu},
      {"a blank is refused", {" ", "c"}, "c:", menu + menu},
      {"a digit is refused", {"7", "c"}, "c:", menu + menu},
      {"a word is refused", {"drive", ""}, "C:", menu + menu},
      {"a 300-character line is refused as a whole",
       {std::string(299, 'x') + "e", "c"},
       "c:",
       menu + menu},
      {"a letter with no drive, then Enter",
       {"q", "", ""},
       "C:",
       menu + "There is no drive Q:\r\nPress enter to choose another drive..." + menu},
      {"a drive without readable free space is accepted", {"E"}, "E:", menu},
      {"a too small drive, then Enter", {"d", "", ""}, "C:", menu + kShortfall + menu},
      {"a letter at the shortfall prompt is ignored",
       {"d", "e", ""},
       "C:",
       menu + kShortfall + menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedConsole console;
    console.input.assign(c.input.begin(), c.input.end());
    FakeFileSystem fs = ThreeDrives();
    EXPECT_EQ(Choose(console, fs, 6000000, "C:\\WINDOWS"), c.drive);
    EXPECT_EQ(console.output, c.screen);
    // Shows that the wait took exactly one line: a selection that skipped it would leave input
    // behind.
    EXPECT_TRUE(console.input.empty());
  }
}

TEST(ChooseDriveTest, NeedAboutShowsWholeKilobytes) {
  // The size is rounded down, so 1023 bytes show as 0 KB. The last payload does not fit in 32 bits
  // and would show a wrong number if it were narrowed on the way.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {1023, "0"}, {1024, "1"}, {6000000, "5859"}, {5368709120LL, "5242880"}};
  for (const auto& [payload, kb] : cases) {
    SCOPED_TRACE(payload);
    BoundedConsole console;
    // The free space of E cannot be read, so the space check accepts it for any payload, and the
    // screen stays at a single menu even for the 5 GB row.
    console.input = {"e"};
    FakeFileSystem fs = ThreeDrives();
    Choose(console, fs, payload, "C:\\WINDOWS");
    EXPECT_EQ(console.output, Menu(kb));
  }
}

TEST(ChooseDriveTest, FreeSpaceCheck) {
  struct Case {
    int64_t payload;
    uint64_t free;
    const char* shortfall;  // nullptr: accepted
  };
  // The shortfall is rounded down too: 10000 - 9500 is 500 bytes, which is refused and yet shown
  // as 0 KB. Equal sizes are accepted. In the last row 5 GB are missing, and 5368709120 / 1024 is
  // 5242880.
  const Case cases[] = {
      {10000, 9500, "That drive needs 0 KB more of free space\r\n"},
      {10000, 10000, nullptr},
      {0, 0, nullptr},
      {6LL << 30, 1LL << 30, "That drive needs 5242880 KB more of free space\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    BoundedConsole console;
    // A refused D uses all three lines: the letter, Enter at the wait, then E. An accepted D uses
    // only the first, so this test does not check that the input is empty.
    console.input = {"d", "", "e"};
    FakeFileSystem fs = ThreeDrives();
    fs.free_bytes['D'] = c.free;
    std::string drive = Choose(console, fs, c.payload, "C:\\WINDOWS");
    if (c.shortfall) {
      EXPECT_EQ(drive, "e:");
      // Searches for the refusal, the wait and the start of the next menu as one piece. This
      // checks their order without building the whole screen, in which the line for D differs from
      // row to row.
      EXPECT_NE(console.output.find(std::string(c.shortfall) +
                                    "Press enter to choose another drive...Choose a drive"),
                std::string::npos)
          << console.output;
    } else {
      EXPECT_EQ(drive, "d:");
      // The shortfall and both texts of DriveRefusal start with these words, so finding none of
      // them rules out each of those refusals.
      EXPECT_EQ(console.output.find("That drive"), std::string::npos);
    }
  }
}

// No input is queued, so the first read gives an empty line at the end of input. Nothing was
// refused before it, and it therefore counts as Enter and takes D, the drive of the Windows
// folder.
TEST(ChooseDriveTest, DefaultDriveMarkFollowsTheWindowsFolder) {
  BoundedConsole console;
  FakeFileSystem fs = ThreeDrives();
  fs.drive_mask = 0x0C;
  // One byte short of a kilobyte shows as 0 KB, but D is still accepted because the payload is 0.
  fs.free_bytes['D'] = 1023;
  EXPECT_EQ(Choose(console, fs, 0, "D:\\WINNT"), "D:");
  EXPECT_EQ(console.output,
            "Choose a drive to install the app to or press enter to install to the one running "
            "Windows\r\n"
            "Need about 0 KB for this app\r\n"
            "List of drives on this computer:\r\n"
            "Drive C: 9765 KB Free\r\n"
            "Drive D: 0 KB Free(Default drive)\r\n"
            "Enter drive letter[D]: ");
}

TEST(ChooseDriveTest, EndOfInputNeverLoops) {
  const std::string menu = Menu("5859");
  struct Case {
    const char* name;
    std::vector<std::string> input;
    // Set against the payload of 6000000 bytes: 10000000 leaves room on the Windows drive, 5000000
    // does not.
    uint64_t windows_drive_free;
    const char* windows_folder;
    std::string drive;  // empty: the choice fails
    std::string screen;
  };
  // The second row has no text for the wait, because ChooseDrive raises the error before waiting
  // when the answer itself came at the end of input. In the last row "xy" names no drive, so it
  // does not count as a refused drive, and the end of input after it may still choose C.
  const Case cases[] = {
      {"ended before any answer, Windows drive large enough",
       {},
       10000000,
       "C:\\WINDOWS",
       "C:",
       menu},
      {"ended before any answer, Windows drive too small",
       {},
       5000000,
       "C:\\WINDOWS",
       "",
       menu + "That drive needs 976 KB more of free space\r\n"},
      {"ended at the shortfall prompt, Windows drive too small",
       {"d"},
       5000000,
       "C:\\WINDOWS",
       "",
       menu + kShortfall},
      // The refused answer must not turn into the Windows drive, room there or not.
      {"ended at the shortfall prompt, Windows drive large enough",
       {"d"},
       10000000,
       "C:\\WINDOWS",
       "",
       menu + kShortfall},
      {"an invalid answer, then the end: the Windows drive as before",
       {"xy"},
       10000000,
       "C:\\WINDOWS",
       "C:",
       menu + menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedConsole console;
    console.input.assign(c.input.begin(), c.input.end());
    FakeFileSystem fs = ThreeDrives();
    fs.free_bytes['C'] = c.windows_drive_free;
    std::string screen = c.screen;
    if (c.windows_drive_free != 10000000) {
      // The list shows the Windows drive's own free space.
      size_t at = 0;
      // Both texts are seven characters long, so the rest of the screen does not shift. The
      // replaced text no longer matches, so the next search moves on to the next menu.
      while ((at = screen.find("9765 KB", at)) != std::string::npos)
        screen.replace(at, 7, "4882 KB");
    }
    // Both outcomes are checked. If the choice returns where it should fail, its drive text
    // differs from the empty one in the row; if it raises where it should return, the handler
    // finds a drive in the row.
    try {
      EXPECT_EQ(Choose(console, fs, 6000000, c.windows_folder), c.drive);
    } catch (const AppError& error) {
      EXPECT_EQ(c.drive, "");
      EXPECT_EQ(error.class_name(), "EInputEnded");
      EXPECT_EQ(error.message(), "Input ended before a drive that can take the app was chosen");
    }
    EXPECT_EQ(console.output, screen);
  }
}

// A refused drive followed by the end of input chooses nothing, whichever the refusal and
// wherever the input ends; at a console, Enter at the wait and Enter at the prompt still take
// the Windows drive.
TEST(ChooseDriveTest, EndOfInputAfterARefusalChoosesNothing) {
  // One menu serves all the refusals: the payload of 1000 bytes and the free space of D, be it
  // 1000 or 100 bytes, are all below 1024 and show as 0 KB.
  const std::string menu =
      "Choose a drive to install the app to or press enter to install to the one running "
      "Windows\r\nNeed about 0 KB for this app\r\nList of drives on this computer:\r\n"
      "Drive C: 9765 KB Free(Default drive)\r\nDrive D: 0 KB Free\r\n"
      "Enter drive letter[C]: ";
  const std::string again = "Press enter to choose another drive...";
  struct Refusal {
    const char* name;
    std::function<void(FakeFileSystem&, FakeAccessControl&)> drive_d;
    std::string line;
  };
  // One row for each check that DriveRefusalLine makes on a listed drive, in its order: space,
  // access control, then the top. Each row spoils one thing only, so the checks before it pass and
  // its own line is the one shown.
  const Refusal refusals[] = {
      {"too little free space",
       [](FakeFileSystem& f, FakeAccessControl&) { f.free_bytes['D'] = 100; },
       "That drive needs 0 KB more of free space\r\n"},
      {"no access control",
       [](FakeFileSystem&, FakeAccessControl& a) { a.volume_flags['D'] = 0x3; },
       "That drive keeps no access control, so any user could change the installed app\r\n"},
      {"a top open to others",
       [](FakeFileSystem&, FakeAccessControl& a) {
         // The facts are set under the path in lower case, while the flags and the free space are
         // set under the upper-case letter.
         a.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       "That drive lets other users rename or delete what lies at its top\r\n"},
  };
  struct Ending {
    const char* name;
    std::vector<std::string> input;
    std::string drive;   // empty: EInputEnded
    const char* screen;  // M: the menu, R: the refusal's line, W: the wait
  };
  // In the third ending "xy" names no drive and brings another menu, but the refusal of D is still
  // remembered, so the end of input after it raises the error instead of choosing C. In the
  // fourth, the second "d" is refused anew and the input ends at its wait.
  const Ending endings[] = {
      {"ended at the wait", {"d"}, "", "MRW"},
      {"ended at the next prompt", {"d", ""}, "", "MRWM"},
      {"ended at a later prompt", {"d", "", "xy"}, "", "MRWMM"},
      {"refused again, then ended at the wait", {"d", "", "d"}, "", "MRWMRW"},
      {"two Enters at a console", {"d", "", ""}, "C:", "MRWM"},
      {"another letter at a console", {"d", "", "c"}, "c:", "MRWM"},
  };
  for (const Refusal& refusal : refusals) {
    // Each ending runs with each refusal, since what the end of input means must not depend on why
    // the drive was refused.
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(refusal.name) + ", " + ending.name);
      BoundedConsole console;
      console.input.assign(ending.input.begin(), ending.input.end());
      FakeFileSystem fs;
      fs.drive_mask = 0x0C;
      fs.free_bytes['C'] = 10000000;
      fs.free_bytes['D'] = 1000;
      // DriveRefusal reads the owner and access list only from a top that it could open, so D
      // needs a folder for the row with the open top to get that far.
      fs.AddFolder("C:");
      fs.AddFolder("D:");
      FakeAccessControl access(fs);
      // Has to come after the defaults above: the first refusal replaces the 1000 free bytes of D
      // with 100.
      refusal.drive_d(fs, access);
      std::string screen;
      // Spells out the screen piece by piece: "MRWM" becomes the menu, the refusal's line, the
      // wait and the menu again.
      for (const char* piece = ending.screen; *piece; ++piece) {
        screen += *piece == 'M' ? menu : *piece == 'R' ? refusal.line : again;
      }
      try {
        EXPECT_EQ(ChooseDrive(console, fs, access, 1000, "C:\\WINDOWS"), ending.drive);
      } catch (const AppError& error) {
        EXPECT_EQ(ending.drive, "");
        EXPECT_EQ(error.class_name(), "EInputEnded");
        EXPECT_EQ(error.message(), "Input ended before a drive that can take the app was chosen");
      }
      EXPECT_EQ(console.output, screen);
      // Also holds when the error was raised: the choice fails only after the queued lines have
      // been used up.
      EXPECT_TRUE(console.input.empty());
    }
  }
}

// A letter that the system's drive list lacks is refused like a drive without room: asked again
// at a console, and the end of the input after it chooses nothing.
TEST(ChooseDriveTest, ALetterWithoutADriveIsRefused) {
  // With a payload of 0 no drive can lack space, so the missing letter is the only reason for a
  // refusal here.
  const std::string menu = Menu("0");
  // The line names the letter in upper case, also when it was typed as "q".
  const std::string refused = "There is no drive Q:\r\nPress enter to choose another drive...";
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string drive;  // empty: EInputEnded
    std::string screen;
  };
  // The second row shows that Enter may still take C after a refusal as long as it was really
  // typed. In the last row the empty line only ends the wait, and the prompt after it meets the
  // end of input.
  const Case cases[] = {
      {"at a console, another letter", {"q", "", "d"}, "d:", menu + refused + menu},
      {"at a console, Enter", {"Q", "", ""}, "C:", menu + refused + menu},
      {"piped: the input ends after the letter", {"q"}, "", menu + refused},
      {"piped: the input ends at the next prompt", {"q", ""}, "", menu + refused + menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedConsole console;
    console.input.assign(c.input.begin(), c.input.end());
    FakeFileSystem fs = ThreeDrives();
    try {
      EXPECT_EQ(Choose(console, fs, 0, "C:\\WINDOWS"), c.drive);
    } catch (const AppError& error) {
      EXPECT_EQ(c.drive, "");
      EXPECT_EQ(error.class_name(), "EInputEnded");
    }
    EXPECT_EQ(console.output, c.screen);
  }
}

// A given drive is shown as if typed, judged as at the prompt, and never asked about again.
TEST(TakeGivenDriveTest, JudgedAsAtThePromptWithoutReading) {
  struct Case {
    const char* name;
    const char* letter;
    // Left null when the drives stay as they are; an empty std::function must not be called, hence
    // the test before the call.
    std::function<void(FakeFileSystem&, FakeAccessControl&)> arrange;
    std::string drive;    // empty: refused
    std::string refusal;  // the line after the answer
  };
  // For the row with 100 free bytes, (6000000 - 100) / 1024 is 5859. That equals the size in the
  // menu only because of the rounding.
  const Case cases[] = {
      {"a listed drive with room", "d", nullptr, "d:", ""},
      {"upper case stays", "E", nullptr, "E:", ""},
      {"no such drive", "q", nullptr, "", "There is no drive Q:\r\n"},
      {"too little free space", "D",
       [](FakeFileSystem& f, FakeAccessControl&) { f.free_bytes['D'] = 100; }, "",
       "That drive needs 5859 KB more of free space\r\n"},
      {"no access control", "D",
       [](FakeFileSystem&, FakeAccessControl& a) { a.volume_flags['D'] = 0x3; }, "",
       "That drive keeps no access control, so any user could change the installed app\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedConsole console;
    FakeFileSystem fs = ThreeDrives();
    // ThreeDrives gives D less than the payload of 6000000 bytes, so it gets more room here;
    // otherwise the first row would be refused.
    fs.free_bytes['D'] = 10000000;
    FakeAccessControl access(fs);
    if (c.arrange) c.arrange(fs, access);
    // Unlike a typed answer, the given letter is part of the output, and a line break follows it.
    // No text for a wait comes after the refusal, as the caller gets the empty drive text at once.
    std::string screen = Menu("5859") + c.letter + "\r\n" + c.refusal;
    // The 16 characters are the length of "Drive D: 4882 KB". The new size is taken after the row
    // was arranged, so it is 9765 KB or, with 100 free bytes, 0 KB.
    screen.replace(screen.find("Drive D: 4882 KB"), 16, "Drive D: " + DriveFreeText(fs, 'D'));
    EXPECT_EQ(TakeGivenDrive(console, fs, access, 6000000, "C:\\WINDOWS", c.letter), c.drive);
    EXPECT_EQ(console.output, screen);
    EXPECT_EQ(console.reads, 0);
  }
}

// With an empty Windows folder an empty line names no drive, so the choice has nothing to fall
// back on. It must fail at the first end of input even though no drive was refused, and the single
// read shows that it did not ask again.
TEST(ChooseDriveTest, EndOfInputWithoutWindowsDriveFails) {
  BoundedConsole console;
  FakeFileSystem fs = ThreeDrives();
  EXPECT_THROW(Choose(console, fs, 0, ""), AppError);
  EXPECT_EQ(console.reads, 1);
}

TEST(DriveFreeTextTest, KilobytesOrInfinite) {
  FakeFileSystem fs = ThreeDrives();
  // F is not in the drive mask: the free space is read without a look at the drive list, which
  // only DriveRefusalLine and the menu consult.
  fs.free_bytes['F'] = 1023;
  EXPECT_EQ(DriveFreeText(fs, 'D'), "4882 KB");
  EXPECT_EQ(DriveFreeText(fs, 'd'), "4882 KB");
  EXPECT_EQ(DriveFreeText(fs, 'F'), "0 KB");
  EXPECT_EQ(DriveFreeText(fs, 'E'), "Infinite");
  // -1 keeps an unreadable size apart from a full drive, which has 0 bytes and shows as "0 KB".
  EXPECT_EQ(DriveFreeBytes(fs, 'E'), -1);
  EXPECT_EQ(DriveFreeBytes(fs, 'c'), 10000000);
}

// A drive with room is still refused when an install root there could be swapped or changed by
// other users; the refusal then works as a shortfall does.
TEST(ChooseDriveTest, DrivesThatCannotKeepTheRootSafeAreRefused) {
  // No free space is set for either drive, so both show "Infinite" and pass the space check. What
  // happens to D then rests on DriveRefusal alone.
  const std::string menu =
      "Choose a drive to install the app to or press enter to install to the one running "
      "Windows\r\nNeed about 0 KB for this app\r\nList of drives on this computer:\r\n"
      "Drive C: Infinite Free(Default drive)\r\nDrive D: Infinite Free\r\n"
      "Enter drive letter[C]: ";
  const std::string no_acl =
      "That drive keeps no access control, so any user could change the installed app\r\n";
  const std::string open_top =
      "That drive lets other users rename or delete what lies at its top\r\n";
  const std::string again = "Press enter to choose another drive...";
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&, FakeAccessControl&)> drive_d;
    std::vector<std::string> input;
    std::string drive;  // empty: the choice fails once the input has ended
    std::string screen;
  };
  const Case cases[] = {
      {"FAT: no access control",
       [](FakeFileSystem&, FakeAccessControl& a) { a.volume_flags['D'] = 0x3; },
       {"d", "", "c"},
       "c:",
       menu + no_acl + again + menu},
      {"others may delete what lies at the top",
       [](FakeFileSystem&, FakeAccessControl& a) {
         a.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       {"d", "", "c"},
       "c:",
       menu + open_top + again + menu},
      {"others may change who may do what at the top",
       [](FakeFileSystem&, FakeAccessControl& a) {
         // The right to change the access list is as good as the right to delete: whoever holds it
         // can grant the other to themselves.
         a.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightWriteDac);
       },
       {"d", "", "c"},
       "c:",
       menu + open_top + again + menu},
      {"a top owned by another user",
       [](FakeFileSystem&, FakeAccessControl& a) {
         // Only the owner differs from a protected top, so the refusal must come from the owner.
         // On Windows an owner can normally rewrite the access list, whatever it says now.
         SecurityFacts facts = FakeAccessControl::ProtectedFacts();
         facts.owner = "S-1-5-21-9-9-9-2002";
         a.facts["d:\\"] = facts;
       },
       {"d", "", "c"},
       "c:",
       menu + open_top + again + menu},
      {"users may only add folders at the top, as on a system drive",
       [](FakeFileSystem&, FakeAccessControl& a) {
         SecurityFacts facts = FakeAccessControl::ProtectedFacts();
         // On a folder this right allows making subfolders, but not renaming or deleting what is
         // already there, so it must not cause a refusal.
         facts.dacl.push_back({kAceAllowed, 0, kRightAppendData, kSidAuthenticatedUsers});
         // An inherit-only entry does not apply to the folder that carries it, only to what is
         // made below it. Full access given this way says nothing about the top itself and has to
         // be passed over when the top is judged.
         facts.dacl.push_back({kAceAllowed, kAceInheritOnly | kAceContainerInherit,
                               kRightGenericAll, kSidAuthenticatedUsers});
         a.facts["d:\\"] = facts;
       },
       {"d"},
       "d:",
       menu},
      {"a volume that cannot be read is accepted as before",
       [](FakeFileSystem&, FakeAccessControl& a) { a.fail_volume['D'] = kErrorNotReady; },
       {"d"},
       "d:",
       menu},
      {"a top that cannot be read is refused",
       [](FakeFileSystem&, FakeAccessControl& a) { a.fail_read["d:\\"] = kErrorAccessDenied; },
       {"d", "", "c"},
       "c:",
       menu + open_top + again + menu},
      // Wine shows a drive mapped to a mount point or a linked folder so; Windows never does.
      {"a top that reports a reparse point is judged as the folder it leads to",
       [](FakeFileSystem& fs, FakeAccessControl&) {
         fs.AddFolder("D:", kAttributeDirectory | kAttributeReparsePoint);
       },
       {"d"},
       "d:",
       menu},
      {"a top that reports a reparse point and lets others delete is refused",
       [](FakeFileSystem& fs, FakeAccessControl& a) {
         fs.AddFolder("D:", kAttributeDirectory | kAttributeReparsePoint);
         a.facts["d:\\"] = FakeAccessControl::OpenFacts(kRightDeleteChild);
       },
       {"d", "", "c"},
       "c:",
       menu + open_top + again + menu},
      {"refused once the input has ended",
       [](FakeFileSystem&, FakeAccessControl& a) { a.volume_flags['C'] = 0; },
       {},
       "",
       menu + no_acl},
  };
  // The last row has no input, so the empty line at the end stands for C, whose flags it has
  // spoiled. Its screen stops at the refusal, without the text of the wait.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedConsole console;
    console.input.assign(c.input.begin(), c.input.end());
    FakeFileSystem fs;
    fs.drive_mask = 0x0C;
    FakeAccessControl access(fs);
    c.drive_d(fs, access);
    fs.AddFolder("D:");
    try {
      EXPECT_EQ(ChooseDrive(console, fs, access, 0, "C:\\WINDOWS"), c.drive);
    } catch (const AppError& error) {
      EXPECT_EQ(c.drive, "");
      EXPECT_EQ(error.class_name(), "EInputEnded");
    }
    EXPECT_EQ(console.output, c.screen);
    // DriveRefusal holds the top in a local unique_ptr, so the handle is gone when it returns,
    // whichever way the judgement went.
    EXPECT_TRUE(access.open_now.empty()) << "a drive's top is held only while it is judged";
    for (const std::string& call : access.calls) {
      // Picks the recorded calls that begin with "open "; other calls are not looked at.
      if (call.rfind("open ", 0) == 0) {
        // The last 10 characters are the mark of an open that goes through links. The top has to
        // be opened that way, as DriveRefusal clears is_link on the grounds that the target is
        // what was opened.
        EXPECT_EQ(call.substr(call.size() - 10), " following");
      }
    }
  }
}

}  // namespace
