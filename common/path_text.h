// Rules for paths and names as text alone: which paths are full, the root a path lies on, the
// folder and name parts of a path, its "\\?\" form, and letters compared without regard to case.
// Nothing here asks the system, so the logic and the test fakes share one copy of each rule.
//
// Every rule works on bytes (or UTF-16 units): a double-byte character whose second byte is a
// backslash is taken for a separator here. Callers that split names the system has not resolved
// walk them with FileSystem::IsLeadByte instead.
#pragma once

#include <cstddef>
#include <string>

// ---- Letters of any case alike ----
// Only A to Z and a to z change case: every other byte, lead and trail bytes of the ANSI code page
// included, stays as it is, whatever the code page or the C runtime's locale says.

char LowerAscii(char c);
char UpperAscii(char c);
char16_t LowerAscii(char16_t c);
char16_t UpperAscii(char16_t c);

// The text with A to Z in small letters, or a to z in capitals.
std::string LowerAsciiText(std::string text);
std::string UpperAsciiText(std::string text);

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b);
bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b);

// Whether the text holds the word at that place, letters of any case alike. The word is written
// in small letters; a text that ends before the word does not hold it.
bool HoldsWordAt(const std::string& text, size_t at, const char* word);
bool HoldsWordAt(const std::u16string& text, size_t at, const char* word);

// ---- Full paths ----
// Three tests, each kept to what its callers promise about it.

// The uninstaller's test of its own argument: the first ":\" in the text begins at its second
// character. The first character is not checked to be a letter, and a share or a "\\?\" path is
// no such argument.
bool IsFullPathArgument(const std::string& text);

// A path that names the same place for every program: an ASCII letter, a colon and a backslash
// ("C:\..."), or any text that begins with two backslashes.
bool IsDriveOrSharePath(const std::string& path);

// A full path as an uninstall log may name it: a drive letter, a colon and a backslash
// ("C:\..."), or a share ("\\server\share..."), each also in its "\\?\" form ("\\?\C:\...",
// "\\?\UNC\server\share..."). Anything else depends on the current drive or folder of whoever
// runs the uninstaller.
bool IsFullEntryPath(const std::string& path);

// True when the path, as the system resolves it, names a root: the top of a drive, a drive's
// current folder ("C:"), the top of the current drive ("\"), or a network share. "/" separates
// as "\" does, "." stays, ".." goes up but never above the root, and a name made of dots and
// blanks alone, which the system trims away, counts as ".." when it begins with two dots and as
// "." otherwise. "\\?\" and "\\.\" forms count as what they name.
bool NamesWholeDrive(const std::string& path);

// The root that a full entry path (IsFullEntryPath) lies on, with its backslash: "C:\",
// "\\server\share\", "\\?\C:\".
std::string EntryPathRoot(const std::string& path);

// ---- Folder and name parts ----
// Two ways to cut a path, as their callers have always cut it.

// The folder part of a path as written in a log, where only "\" separates: the text before the
// last backslash, and "X:\" when that leaves "X:". A text without a backslash is its own folder.
std::string FolderBeforeLastBackslash(const std::string& path);

// The folder part with its separator, "\" or "/": "C:\" for "C:\x", "C:\a\" for "C:\a\x", so that
// a drive's top never reads as the drive's current folder ("C:"). Empty without a separator.
std::string FolderWithSeparator(const std::string& path);

// The last name: the text after the last "\" or "/", or all of it without one.
std::string FileNameOf(const std::string& path);

// The last name of a path as written in a log: the text after the last backslash, or all of it.
std::string NameAfterLastBackslash(const std::string& path);

// ---- The "\\?\" form ----

// The "\\?\" form of a full path, whose names the system then takes literally: a share goes under
// "UNC\", and a path already in that form stays as it is.
std::u16string LiteralForm(const std::u16string& full);

// A path without its "\\?\" prefix: "\\?\UNC\server\share" becomes "\\server\share",
// "\\?\C:\x" becomes "C:\x", and any other path stays as it is.
std::u16string WithoutLiteralPrefix(const std::u16string& path);
