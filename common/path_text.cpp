/*
 * Folds and compares ASCII letters and cuts paths at their last separator, all on single bytes or
 * UTF-16 units. The comparisons fold through LowerAscii, and one template serves both narrow and
 * wide text. The cutting functions differ in whether "/" separates and in what a path without a
 * separator gives.
 */
#include "path_text.h"

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

std::string LowerAsciiText(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

std::string UpperAsciiText(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

namespace {

template <typename Text>
bool SameIgnoringCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

template <typename Text>
bool HoldsWordAtIn(const Text& text, size_t at, const char* word) {
  // An empty word is held at any place, even past the end of the text.
  for (; *word; ++word, ++at) {
    if (at >= text.size() ||
        LowerAscii(text[at]) != static_cast<typename Text::value_type>(*word)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return SameIgnoringCase(a, b);
}

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  return SameIgnoringCase(a, b);
}

bool HoldsWordAt(const std::string& text, size_t at, const char* word) {
  return HoldsWordAtIn(text, at, word);
}

bool HoldsWordAt(const std::u16string& text, size_t at, const char* word) {
  return HoldsWordAtIn(text, at, word);
}

// find gives the first ":\" only: in "App\C:\x" it is at 5, so the answer is false.
bool IsFullPathArgument(const std::string& text) { return text.find(":\\") == 1; }

bool IsDriveOrSharePath(const std::string& path) {
  const bool drive = path.size() >= 3 && UpperAscii(path[0]) >= 'A' && UpperAscii(path[0]) <= 'Z' &&
                     path[1] == ':' && path[2] == '\\';
  // On a text shorter than two characters compare takes what is there, so "" and "\" are simply
  // unequal.
  return drive || path.compare(0, 2, "\\\\") == 0;
}

std::string FolderBeforeLastBackslash(const std::string& path) {
  // Without a backslash the cut is npos, and substr then returns the whole text.
  std::string folder = path.substr(0, path.find_last_of('\\'));
  // "C:\x" leaves "C:", which would mean the drive's current folder, so the backslash is put back.
  return folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
}

std::string FolderWithSeparator(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string FileNameOf(const std::string& path) {
  // Without a separator npos + 1 wraps round to 0, which returns the whole path.
  return path.substr(path.find_last_of("\\/") + 1);
}

std::string NameAfterLastBackslash(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}
