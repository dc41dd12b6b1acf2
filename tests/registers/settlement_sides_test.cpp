// The side of a settlement document from its kind and value, with the
// kinds users define; kinds are compared whole.
#include "platform/core/cp852.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlements_fixture.h"

namespace kpr {
namespace {

using testing_support::SettlementsFixture;

class SettlementSides : public SettlementsFixture {
 protected:
  // Appends one RODZAJ/STRONA row per pair, then commits and unlocks before INITDRDLIST, so the
  // rebuilt lists are read from rows already written.
  void user_kinds(std::initializer_list<std::pair<const char*, const char*>> kinds) {
    table::Area& a = open(settlement_table::UserKinds);
    for (const auto& [kind, side] : kinds) {
      ASSERT_TRUE(a.append_blank());
      a.put("RODZAJ", Value(kind));
      a.put("STRONA", Value(side));
    }
    a.commit();
    a.unlock();
    ASSERT_TRUE(INITDRDLIST());
  }
  // Nil becomes "?", a true logical "T" and a false one "F", so a missing answer fails differently
  // from a wrong side.
  static std::string side(const Value& v) { return v.is_nil() ? "?" : v.logical() ? "T" : "F"; }
};

TEST_F(SettlementSides, KindAndValueDecideTheSide) {
  user_kinds({{"XY", " "}, {"ZW", "W"}});
  // Each list is dot-terminated kinds: XY, with side " ", is expected only in GETDRDWNLIST, and
  // ZW, with "W", only in GETDRDMALIST.
  EXPECT_EQ(GETDRDLIST(), "XY.ZW.");
  EXPECT_EQ(GETDRDWNLIST(), "XY.");
  EXPECT_EQ(GETDRDMALIST(), "ZW.");
  struct Case {
    const char* kind;
    double value;
    const char* expected;
  };
  // For FA, FU, XY and ZW the value's sign flips the side, e.g. FA at -100 gives "T" and at 100
  // gives "F"; the unknown QQ gives nil.
  const Case cases[] = {
      {"FU", 100, "T"}, {"FA", -100, "T"}, {"FA", 100, "F"}, {"FU", -100, "F"}, {"KP", 0, "T"},
      {"KW", -1, "T"},  {"PW", 10, "T"},   {"BM", 10, "T"},  {"PM", -10, "T"},  {"BW", -10, "T"},
      {"QQ", 100, "?"}, {"XY", 100, "T"},  {"XY", -100, "F"}, {"ZW", -5, "T"},  {"ZW", 5, "F"},
      // Found only across two neighbours of the lists: no kinds at all.
      {"WB", 100, "?"}, {"MX", 100, "?"},  {"MZ", -100, "?"}, {"O.", 1, "?"},   {"M", 1, "?"},
  };
  // Streaming kind and value names the failing row.
  for (const Case& c : cases) EXPECT_EQ(side(DO_STRONA(c.kind, c.value)), c.expected) << c.kind << " " << c.value;
}

TEST_F(SettlementSides, RegisterAndCurrentSides) {
  user_kinds({{"XY", " "}, {"ZW", "W"}});
  struct Case {
    const char* kind;
    const char* r, *akt, *akt_bank;
  };
  const Case cases[] = {
      {"FA", "T", "T", "T"}, {"FU", "F", "F", "F"}, {"BW", "T", "?", "T"}, {"BM", "F", "?", "T"},
      {"AM", "F", "?", "?"}, {"PM", "T", "?", "?"}, {"ZW", "T", "T", "T"}, {"XY", "F", "F", "F"},
      {"MX", "?", "?", "?"}, {"WB", "?", "?", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(side(DO_RSTRONA(c.kind)), c.r) << c.kind;
    EXPECT_EQ(side(DO_AKTSTRONA(c.kind)), c.akt) << c.kind;
    // With the second argument true, BW and BM get "T" where the plain call gives nil.
    EXPECT_EQ(side(DO_AKTSTRONA(c.kind, true)), c.akt_bank) << c.kind;
  }
}

TEST_F(SettlementSides, KindOfSettlementAndSignOfPayment) {
  user_kinds({{"XY", " "}});
  // Only the pairs FU/FA and KP/KW give "K"; every other pair shown, the user kind XY included,
  // gives "N".
  EXPECT_EQ(UST_RODZ("KP", "FU"), "N");
  EXPECT_EQ(UST_RODZ("FA", "KW"), "N");
  EXPECT_EQ(UST_RODZ("KP", "XY"), "N");
  EXPECT_EQ(UST_RODZ("NW", "IP"), "N");
  EXPECT_EQ(UST_RODZ("FU", "FA"), "K");
  EXPECT_EQ(UST_RODZ("KP", "KW"), "K");
  // Different sides, same sign; same side, different signs.
  EXPECT_EQ(DZ_SIGN("FU", 100, "FA", 50), 1);
  // FU 100 against KP -50 gives 1, while KP 50 gives -1.
  EXPECT_EQ(DZ_SIGN("FU", 100, "KP", -50), 1);
  EXPECT_EQ(DZ_SIGN("FU", 100, "KP", 50), -1);
  EXPECT_EQ(DZ_SIGN("FU", 100, "FA", -50), -1);
}

}  // namespace
}  // namespace kpr
