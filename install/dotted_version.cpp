/*
 * Compares version texts as digit strings, with no conversion to integers, so no length of number
 * can overflow. Each text is checked and split, the shorter list is padded, and the first
 * differing pair decides.
 */
#include "dotted_version.h"

#include <vector>

namespace {

// The numbers of a version without their leading zeros; false for anything but dotted digits.
bool SplitVersion(const std::string& version, std::vector<std::string>* numbers) {
  std::string number;
  // Goes one step past the end so that the last number is closed as a dot would close it; an empty
  // text fails there.
  for (size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || version[i] == '.') {
      if (number.empty()) return false;
      const size_t first = number.find_first_not_of('0');
      numbers->push_back(first == std::string::npos ? "" : number.substr(first));
      number.clear();
    } else if (version[i] >= '0' && version[i] <= '9') {
      number += version[i];
    } else {
      return false;
    }
  }
  return true;
}

int CompareNumbers(const std::string& a, const std::string& b) {
  // With leading zeros gone, more digits mean a larger number: 9 against 10 gives -1 by length
  // alone.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

std::optional<int> CompareDottedVersions(const std::string& a, const std::string& b) {
  std::vector<std::string> left, right;
  if (!SplitVersion(a, &left) || !SplitVersion(b, &right)) return std::nullopt;
  // A missing number counts as 0.
  while (left.size() < right.size()) left.emplace_back();
  while (right.size() < left.size()) right.emplace_back();
  for (size_t i = 0; i < left.size(); ++i) {
    if (int order = CompareNumbers(left[i], right[i])) return order;
  }
  return 0;
}
