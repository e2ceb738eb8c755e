/*
 * Pins down the path rules with tables of paths and expected answers. Functions that look alike
 * are run over the same rows, so a row shows at once where they part. Rules that exist for both
 * narrow and wide text are tried in both, with the wide text made from the narrow row. Backslashes
 * are doubled in the literals, so four of them stand for the two that begin a share.
 */
#include "path_text.h"

#include <gtest/gtest.h>

namespace {

// The three full-path tests side by side: each keeps what its callers were promised, so the
// rows show where they differ on purpose.
TEST(PathTextTest, FullPathTestsTellTheFormsTheirCallersAccept) {
  struct Case {
    const char* path;
    bool argument;  // IsFullPathArgument
    bool drive_or_share;
    bool entry;
  };
  // Two leading backslashes are enough for IsDriveOrSharePath, while an entry path also needs a
  // usable share name or a drive with its backslash: "\\server" and "\\?\C:" pass the first test
  // and fail the other. "\xC4" is no ASCII letter, so only the argument test accepts it as a
  // drive.
  const Case cases[] = {
      {"C:\\App\\app.del", true, true, true},
      {"c:\\", true, true, true},
      {"C:", false, false, false},
      {"C:x\\y", false, false, false},
      {"C:/App", false, false, false},
      {"1:\\App", true, false, false},  // the argument test checks no letter
      {"\xC4:\\App", true, false, false},
      {"\\\\server\\share\\app.del", false, true, true},
      {"\\\\server\\share", false, true, true},
      {"\\\\server", false, true, false},
      {"\\\\server\\..\\x", false, true, false},
      {"\\\\server\\a/b", false, true, false},
      {"\\\\?\\C:\\App\\app.del", false, true, true},
      {"\\\\?\\C:", false, true, false},
      {"\\\\?\\UNC\\server\\share\\x", false, true, true},
      {"\\\\?\\unc\\server\\share", false, true, true},
      {"\\\\?\\UNC\\server", false, true, false},
      {"\\\\.\\C:\\x", false, true, false},
      {"\\App", false, false, false},
      {"App\\C:\\x", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsFullPathArgument(c.path), c.argument);
    EXPECT_EQ(IsDriveOrSharePath(c.path), c.drive_or_share);
    EXPECT_EQ(IsFullEntryPath(c.path), c.entry);
  }
}

TEST(PathTextTest, EntryPathRootIsWhereTheFullPathBegins) {
  struct Case {
    const char* path;
    const char* root;
  };
  // The root ends in a backslash even where the path has none after the share.
  const Case cases[] = {
      {"C:\\App\\app.del", "C:\\"},
      {"C:\\", "C:\\"},
      {"\\\\server\\share\\x\\y", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EntryPathRoot(c.path), c.root);
  }
}

TEST(PathTextTest, NamesWholeDriveResolvesAsTheSystemDoes) {
  struct Case {
    const char* path;
    bool whole;
  };
  // "C:" counts as a root but "C:x" does not, since it names something inside the drive's current
  // folder. In "C:\..\.." the surplus steps up stay at the top. A share is a root only as server
  // and share together, so one more name makes it an ordinary path until ".." takes that name
  // away.
  const Case cases[] = {
      {"C:\\", true},
      {"C:", true},
      {"\\", true},
      {"C:\\App", false},
      {"C:\\App\\..", true},
      {"C:\\..\\..", true},
      {"C:\\App\\..\\x", false},
      {"C:/App/..", true},
      {"C:\\. .", true},        // trimmed to "."
      {"C:\\App\\.. .", true},  // trimmed to ".."
      {"C:\\App\\...", true},   // dots only: more than two still go up one
      {"C:x", false},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\x", false},
      {"\\\\?\\C:\\", true},
      {"\\\\?\\UNC\\server\\share\\", true},
      {"\\\\?\\unc\\server\\share\\x\\..", true},
      {"\\\\.\\C:", true},
      {"App", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NamesWholeDrive(c.path), c.whole);
  }
}

// Two ways of cutting off the last name, which differ at "/" and where no separator is.
TEST(PathTextTest, FolderPartsDifferWhereTheirCallersNeedThem) {
  struct Case {
    const char* path;
    const char* before_backslash;
    const char* with_separator;
  };
  // In "C:\App/app.del" the last backslash is at 2, so the first rule leaves "C:" and restores its
  // backslash, while the second cuts at the slash. "\\?\C:" gets no backslash back, because only a
  // remainder of exactly two characters does. "\x" leaves nothing before its backslash, so the
  // first rule gives an empty folder.
  const Case cases[] = {
      {"C:\\App\\app.del", "C:\\App", "C:\\App\\"},
      {"C:\\app.del", "C:\\", "C:\\"},
      {"C:\\App\\", "C:\\App", "C:\\App\\"},
      {"C:\\App/app.del", "C:\\", "C:\\App/"},
      {"C:/app.del", "C:/app.del", "C:/"},
      {"\\\\server\\share\\x", "\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\?\\C:\\x.del", "\\\\?\\C:", "\\\\?\\C:\\"},
      {"\\x", "", "\\"},
      // Bytes, not characters: the second byte of a double-byte character can be a backslash.
      {"C:\\A\\\x95\\.del", "C:\\A\\\x95", "C:\\A\\\x95\\"},
      {"app.del", "app.del", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderBeforeLastBackslash(c.path), c.before_backslash);
    EXPECT_EQ(FolderWithSeparator(c.path), c.with_separator);
  }
}

TEST(PathTextTest, LastNameIsCutAtTheSeparatorsOfItsRule) {
  struct Case {
    const char* path;
    const char* file_name;
    const char* after_backslash;
  };
  // Only the row with "/" tells the two rules apart: NameAfterLastBackslash keeps "App/app.del"
  // whole. A path ending in a separator has an empty last name under both.
  const Case cases[] = {
      {"C:\\App\\app.del", "app.del", "app.del"},
      {"C:\\App/app.del", "app.del", "App/app.del"},
      {"C:\\App\\", "", ""},
      {"app.del", "app.del", "app.del"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameOf(c.path), c.file_name);
    EXPECT_EQ(NameAfterLastBackslash(c.path), c.after_backslash);
  }
}

TEST(PathTextTest, LiteralFormAndBack) {
  struct Case {
    std::u16string plain;
    std::u16string literal;
  };
  const Case cases[] = {
      {u"C:\\App\\app.del", u"\\\\?\\C:\\App\\app.del"},
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"\\\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {u"C:\\App. \\\u00e9", u"\\\\?\\C:\\App. \\\u00e9"},  // names kept as they are
  };
  for (const Case& c : cases) {
    // The narrowing to char serves the failure message only; the comparisons below use the wide
    // text.
    SCOPED_TRACE(std::string(c.plain.begin(), c.plain.end()));
    EXPECT_EQ(LiteralForm(c.plain), c.literal);
    // Applying the form twice must change nothing, or a path already converted would get a second
    // prefix.
    EXPECT_EQ(LiteralForm(c.literal), c.literal);
    EXPECT_EQ(WithoutLiteralPrefix(c.literal), c.plain);
    EXPECT_EQ(WithoutLiteralPrefix(c.plain), c.plain);
  }
  // The prefix is known in small letters too. This stands outside the table because LiteralForm
  // writes "UNC" in capitals, so the way back would not give the same text.
  EXPECT_EQ(WithoutLiteralPrefix(u"\\\\?\\unc\\server\\share"), u"\\\\server\\share");
}

// Only A to Z and a to z change: a byte of the ANSI code page above 0x7F, such as a lead byte, or
// a letter outside ASCII, stays as it is, so two names that the system may tell apart are never
// taken for one here.
TEST(PathTextTest, CaseFoldingTouchesAsciiLettersOnly) {
  // "@", "[", "`" and "{" are the ASCII neighbours of A, Z, a and z, so a range that is one too
  // wide at either end shows here.
  EXPECT_EQ(LowerAsciiText("C:\\Tarnwick\\APP.DEL@[`{"), "c:\\tarnwick\\app.del@[`{");
  EXPECT_EQ(UpperAsciiText("s-1-5-32-544 x"), "S-1-5-32-544 X");
  // The bytes include 0x5C, a backslash, and 0xC4 and 0xD6, which are capital letters in some code
  // pages; none may change.
  EXPECT_EQ(LowerAsciiText("\xC4\x81\x5C\xD6"), "\xC4\x81\x5C\xD6");
  EXPECT_EQ(UpperAsciiText("\xE4\xF6"), "\xE4\xF6");
  EXPECT_EQ(LowerAscii(u'\u00C4'), u'\u00C4');
  EXPECT_EQ(UpperAscii(u'\u00E4'), u'\u00E4');
  EXPECT_EQ(UpperAscii(u'z'), u'Z');
  EXPECT_EQ(LowerAscii(u'A'), u'a');

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "@" and "`", "[" and "{", and 0xC4 and 0xE4 each differ by 0x20, just as "A" and "a" do.
  // Folding by that bit alone, without the range check, would take them for equal.
  const Case cases[] = {
      {"HKLM", "hklm", true},   {"Tarnwick", "tARNWICK", true},
      {"hkcu", "hkcu ", false}, {"\xC4", "\xE4", false},
      {"@", "`", false},        {"[", "{", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsIgnoringAsciiCase(std::string(c.a), std::string(c.b)), c.equal);
    std::u16string wide_a(c.a, c.a + std::char_traits<char>::length(c.a));
    std::u16string wide_b(c.b, c.b + std::char_traits<char>::length(c.b));
    // Where char is signed, 0xC4 was widened to 0xFFC4; the cast keeps the low byte and gives
    // 0x00C4.
    for (char16_t& unit : wide_a) unit = static_cast<unsigned char>(unit);
    for (char16_t& unit : wide_b) unit = static_cast<unsigned char>(unit);
    EXPECT_EQ(EqualsIgnoringAsciiCase(wide_a, wide_b), c.equal);
  }
}

TEST(PathTextTest, HoldsWordAtComparesWithTheSmallLetteredWord) {
  struct Case {
    const char* text;
    size_t at;
    const char* word;
    bool holds;
  };
  // In the first row ".DEL" begins at 15. In "app.del" the place 7 is the end of the text, so the
  // first letter already fails. 0xC3 is "C" with the top bit set, and must not match "c".
  const Case cases[] = {
      {"C:\\Tarnwick\\App.DEL", 15, ".del", true},
      {"/DRIVE=D", 0, "/drive=", true},
      {"/driv", 0, "/drive=", false},  // the text ends before the word
      {"app.del", 7, ".del", false},
      {"CMD.EXE", 0, "cmd", true},
      {"\xC3MD", 0, "cmd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HoldsWordAt(std::string(c.text), c.at, c.word), c.holds);
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    // Undoes sign extension, so that 0xC3 becomes 0x00C3 and not 0xFFC3.
    for (char16_t& unit : wide) unit = static_cast<unsigned char>(unit);
    EXPECT_EQ(HoldsWordAt(wide, c.at, c.word), c.holds);
  }
}

}  // namespace
