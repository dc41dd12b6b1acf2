#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/wildcard.h"
#include "platform/core/work_meter.h"

using namespace kpr;

namespace {

// The definition itself: a match of every prefix of the pattern with every
// prefix of the text.
bool reference_match(std::string_view p, std::string_view t) {
  std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(t.size() + 1, false));
  m[0][0] = true;
  for (size_t i = 1; i <= p.size(); ++i) {
    for (size_t j = 0; j <= t.size(); ++j) {
      if (p[i - 1] == '*')
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      else
        m[i][j] = j > 0 && m[i - 1][j - 1] && (p[i - 1] == '?' || p[i - 1] == t[j - 1]);
    }
  }
  return m[p.size()][t.size()];
}

void every_word(const std::string& letters, size_t longest, const std::function<void(const std::string&)>& fn) {
  std::vector<std::string> level{""};
  fn("");
  for (size_t n = 1; n <= longest; ++n) {
    std::vector<std::string> next;
    for (const std::string& w : level)
      for (char c : letters) {
        next.push_back(w + c);
        fn(next.back());
      }
    level = std::move(next);
  }
}

// A budget of its own for the tests: counts what is charged and how often
// the budget is looked at, and stops (as Esc would) past `stop_after`.
struct CountingMeter {
  static inline int64_t until_check = 0;
  static inline uint64_t charged = 0, looks = 0, stop_after = UINT64_MAX;
  struct Stop {};
  static void check() {
    charged += uint64_t(256 - until_check);
    until_check = 256;
    ++looks;
    if (charged > stop_after) throw Stop{};
  }
  static void made(uint64_t) {}
  static inline const work::Meter meter{&until_check, &check, &made};

  explicit CountingMeter(uint64_t stop = UINT64_MAX) {
    until_check = 256;
    charged = looks = 0;
    stop_after = stop;
    work::t_meter = &meter;
  }
  ~CountingMeter() { work::t_meter = nullptr; }
  uint64_t steps() const { return charged + uint64_t(256 - until_check); }
};

}  // namespace

TEST(Wildcard, StarsAndQuestionMarks) {
  struct Case {
    std::string pattern, text;
    bool fold, matches;
  } cases[] = {
      {"A*B?", "AxxBy", false, true},   {"A*B?", "AxxB", false, false},  {"*", "", false, true},
      {"", "", false, true},            {"", "a", false, false},         {"a", "A", false, false},
      {"a", "A", true, true},           {"*a*a", "banana", false, true}, {"*a*a*", "bnn", false, false},
      {"ab*ba", "aba", false, false},   {"ab*ba", "abba", false, true},  {"?", "", false, false},
      {"**?**", "x", false, true},      {"*ANA", "banana", true, true},  {"b*n?n*", "banana", false, true},
      {std::string("*ą*"_cp), std::string("Zażółć"_cp), false, false}, {std::string("*ż*"_cp), std::string("Zażółć"_cp), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    EXPECT_EQ(wildcard_match(c.pattern, c.text, c.fold), c.matches);
  }
}

// Every pattern of up to six of "a", "b", "*" and "?" against every text
// of up to seven of "a" and "b" answers as the definition does.
TEST(Wildcard, AgreesWithTheDefinitionOnEverySmallPattern) {
  std::vector<std::string> texts;
  every_word("ab", 7, [&](const std::string& t) { texts.push_back(t); });
  int wrong = 0;
  every_word("ab*?", 6, [&](const std::string& p) {
    for (const std::string& t : texts)
      if (wildcard_match(p, t) != reference_match(p, t) && ++wrong < 10) ADD_FAILURE() << p << " / " << t;
  });
  EXPECT_EQ(wrong, 0);
}

// The work of a match is charged to the budget in force: a run of plain
// characters is found in time linear in the text, a run with "?" in it is
// compared position by position and charged for every comparison, and the
// budget is looked at every few hundred steps, so that a stop ends the
// match within them.
TEST(Wildcard, EveryComparisonIsChargedAndTheBudgetLookedAtBetween) {
  const std::string text(300000, 'a');
  const std::string literal = "*" + std::string(150000, 'a') + "b";
  const std::string held = "*?" + std::string(1000, 'a') + "b*";
  {
    CountingMeter meter;
    EXPECT_FALSE(wildcard_match(literal, text));
    // The last run is compared at the text's end, once.
    EXPECT_LE(meter.steps(), 2 * (literal.size() + text.size()) / work::kBytesPerStep + 1);
  }
  {
    CountingMeter meter;
    EXPECT_FALSE(wildcard_match("*" + std::string(150000, 'a') + "b*", text));
    EXPECT_LE(meter.steps(), 2 * (literal.size() + text.size()) / work::kBytesPerStep + 1);
  }
  {
    // About 1,000 comparisons at each of 99,000 places.
    CountingMeter meter;
    EXPECT_FALSE(wildcard_match(held, std::string(100000, 'a')));
    const uint64_t comparisons = uint64_t(1000) * (100000 - 1002);
    EXPECT_GE(meter.steps(), comparisons / work::kBytesPerStep);
    // A look at least every 256 steps and the 64 a loop gathers.
    EXPECT_GE(meter.looks, meter.steps() / (256 + 64));
  }
  {
    CountingMeter meter(1000);
    EXPECT_THROW(wildcard_match(held, std::string(100000, 'a')), CountingMeter::Stop);
    EXPECT_LE(meter.steps(), 1000u + 256 + 64);
  }
}
