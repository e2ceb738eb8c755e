/*
 * Runs pairs of versions through the comparison and checks the order or the lack of one, with
 * malformed text on either side.
 */
#include "dotted_version.h"

#include <gtest/gtest.h>

namespace {

TEST(DottedVersionTest, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"1.0", "2.0", -1},
      {"2.0", "1.0", 1},
      {"1.0", "1.0", 0},
      {"1.0", "1.0.0.0", 0},  // a missing number is 0
      {"1.0.1", "1.0", 1},
      {"1.9", "1.10", -1},  // numbers, not text
      {"10.0", "9.9", 1},
      {"01.2", "1.2", 0},                                       // leading zeros change nothing
      {"99999999999999999999.1", "99999999999999999999.0", 1},  // beyond any machine word
      {"2", "10", -1},
      {"1.0-beta", "1.0", std::nullopt},
      {"1..0", "1.0", std::nullopt},
      {"1.0.", "1.0", std::nullopt},
      {".1", "1.0", std::nullopt},
      {"", "1.0", std::nullopt},
      {"1.0", "v2", std::nullopt},
      {"1 .0", "1.0", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the pair into the failure message, as the rows share one check.
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Compares optionals: a row with nullopt passes only when there is no result, so 0 would fail
    // it.
    EXPECT_EQ(CompareDottedVersions(c.a, c.b), c.order);
  }
}

}  // namespace
