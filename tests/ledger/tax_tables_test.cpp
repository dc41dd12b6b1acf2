#include "ledger/tax_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/table_helpers.h"
#include "platform/text/codepage.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/sums_fixture.h"
#include "ui/form_register.h"
#include "ui/list_register.h"
#include "ui/register_dispatcher.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

struct TaxTables : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    register_tax_table_functions();
    kpr::testing_support::start_register_screens();
  }
  void TearDown() override {
    kpr::testing_support::end_register_screens();
    SumsFixture::TearDown();
  }

  struct Bracket {
    std::string year;
    double from, to, amount;
    int rate;
  };
  std::vector<Bracket> scale() {
    std::vector<Bracket> out;
    table::Area& a = open(kpr_table::TaxScale);
    a.set_order(1);
    for (a.go_top(); !a.eof(); a.skip())
      out.push_back({a.get("ROK").text(), a.get("KWOTA_OD").number(), a.get("KWOTA_DO").number(),
                     a.get("KWOTA").number(), int(a.get("PROCENT").number())});
    return out;
  }
  void type_amount(const char* text) {
    con->script_keys({25});  // Ctrl+Y empties the field
    con->script_text(text);
    con->script_keys({key::Enter});
  }
};

TEST_F(TaxTables, BracketCheck) {
  scale_row("2007", 0, 50000, 0, 19);
  scale_row("2007", 50000, 0, 9000, 40);
  scale_row("2008", 0, 40000, 0, 18);
  table::Area& sp = table::area(kpr_table::TaxScale);
  sp.set_order(1);
  sp.go_to(3);
  struct Case {
    int mode;
    const char* year;
    std::optional<double> from, to;
    uint32_t edited;
    const char* message;  // "" when accepted
  } cases[] = {
      {1, "2007", 60000, {}, 0, "W roku: 2007 zdefiniowano już ostatni próg podatkowy."},
      {1, "2007", 50000, {}, 0, "W roku 2007 istnieje już taki próg podatkowy."},
      {1, "2008", 30000, {}, 0, "Kwota OD jest mniejsza od kwoty DO w poprzednim progu podatkowym."},
      {1, "2008", 40000, 30000, 0, "Kwota OD jest większa lub równa kwocie DO."},
      {1, "2008", 40000, 40000, 0, "Kwota OD jest większa lub równa kwocie DO."},
      {1, "2008", 40000, 0, 0, ""},
      {1, "2008", -1, {}, 0, "Progi podatkowe należy definiować wartościami większymi lub równymi od zera."},
      {1, "2008", 40000, -5, 0, "Progi podatkowe należy definiować wartościami większymi lub równymi od zera."},
      {1, "2009", 100, {}, 0, ""},
      // The last bracket changed in place: it is not its own predecessor.
      {2, "2007", 50000, 0, 2, ""},
      {2, "2007", 55000, 0, 2, ""},
      {2, "2007", 45000, 0, 2, "Kwota OD jest mniejsza od kwoty DO w poprzednim progu podatkowym."},
  };
  for (const Case& c : cases) {
    boxes.clear();
    con->script_keys({key::Enter});
    bool ok = CHKROK(c.mode, c.year, c.from, c.to, c.edited);
    EXPECT_EQ(ok, c.message[0] == 0) << c.year << " " << c.from.value_or(-9);
    if (c.message[0]) {
      EXPECT_TRUE(shown(std::string(cp::from_utf8(c.message)))) << c.message;
    }
    EXPECT_EQ(sp.recno(), 3u) << "the scale's record comes back";
  }
  EXPECT_EQ(proposed_lower_bound("2008").value_or(-1), 40000);
  EXPECT_FALSE(proposed_lower_bound("2010").has_value());

  boxes.clear();
  con->script_keys({key::Enter});
  EXPECT_TRUE(CHKROK(1, "1990", {}, {}));
  EXPECT_TRUE(shown("Prawdopodobnie b"));
  boxes.clear();
  EXPECT_TRUE(CHKROK(1, "2024", {}, {}));
  EXPECT_TRUE(boxes.empty()) << "a current year is no warning";
}

TEST_F(TaxTables, ScaleScreenAddsWithTheProposalAndChangesTheLastBracket) {
  scale_row("2007", 0, 50000, 0, 19);
  scale_row("2007", 50000, 0, 9000, 40);
  scale_row("2008", 0, 40000, 0, 18);
  close(kpr_table::TaxScale);
  // A bracket of 2007 above its last one is refused; Esc gives up. A full
  // year field moves on by itself.
  con->script_keys({'D', 25});
  con->script_text("2007");
  type_amount("60000");
  con->script_keys({key::Enter, key::Esc});
  // 2008 proposes 40 000.00, the upper bound of its last bracket; a rate
  // of 0 is refused.
  con->script_keys({'D', 25});
  con->script_text("2008");
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_keys({key::Enter, 25});  // the refusal, then the rate again
  con->script_text("32");
  con->script_keys({key::Enter, key::Esc});
  // The last bracket of 2007 takes a new lower bound and rate.
  con->script_keys({key::Home, key::Down, 'A'});
  type_amount("55000");
  con->script_keys({key::Enter, 25});
  con->script_text("45");
  con->script_keys({key::Enter, key::Esc});
  DEFSP();
  EXPECT_TRUE(shown(std::string("W roku: 2007 zdefiniowano już ostatni próg podatkowy."_cp)));
  EXPECT_NE(con->shown_with("Pole musi być wypełnione!"), "");
  EXPECT_THAT(con->shown_with("DEFINIOWANIE SKALI PODATKOWEJ"), HasSubstr("ROK      OD KWOTY     DO KWOTY PROCENT KWOTA PODATKU"));
  EXPECT_FALSE(table::area(kpr_table::TaxScale).used());
  auto rows = scale();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].year, "2007");
  EXPECT_EQ(rows[1].from, 55000);
  EXPECT_EQ(rows[1].rate, 45);
  EXPECT_EQ(rows[1].to, 0);
  EXPECT_EQ(rows[3].year, "2008");
  EXPECT_EQ(rows[3].from, 40000);
  EXPECT_EQ(rows[3].rate, 32);
}

}  // namespace
