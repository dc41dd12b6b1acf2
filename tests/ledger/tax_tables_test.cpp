#include "ledger/tax/tax_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/table_helpers.h"
#include "platform/text/codepage.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/sums_fixture.h"
#include "ui/lists/browse.h"
#include "ui/registers/form_register.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

struct TaxTables : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    register_tax_table_functions();
    kpr::testing_support::start_register_screens();
    register_browse_functions();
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
  EXPECT_THAT(con->shown_with("DEFINIOWANIE SKALI PODATKOWEJ"), HasSubstr("ROK           OD KWOTY          DO KWOTY PROCENT     KWOTA PODATKU"));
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

// A top bracket far above the amount picture is shown in full, with or
// without thousands separators; nothing on the screen is asterisks.
TEST_F(TaxTables, TheTopBracketIsShownInFullHoweverNarrowTheAmountPicture) {
  scale_row("2026", 0, 30000, 0, 12);
  scale_row("2026", 120000, 9999999999.99, 99999999999.99, 32);
  close(kpr_table::TaxScale);
  struct Case {
    const char* picture;
    const char* upper;
    const char* amount;
  };
  for (const Case& c : {Case{"9,999,999.99", "9,999,999,999.99", "99,999,999,999.99"},
                        Case{"9999999.99", "9999999999.99", "99999999999.99"},
                        Case{"99,999,999,999.99", "9,999,999,999.99", "99,999,999,999.99"}}) {
    SCOPED_TRACE(c.picture);
    vars::set("MEMWAR", Value(c.picture));
    con->shown.clear();
    con->script_keys({key::Esc});
    DEFSP();
    const std::string screen = con->shown_with("DEFINIOWANIE SKALI PODATKOWEJ");
    ASSERT_FALSE(screen.empty());
    const std::vector<std::string> rows = kpr::testing::dump_rows(screen);
    EXPECT_THAT(rows[7], HasSubstr(c.upper));
    EXPECT_THAT(rows[7], HasSubstr(c.amount));
    for (int r = 4; r <= 22; ++r) EXPECT_EQ(rows[size_t(r)].find('*'), std::string::npos) << rows[size_t(r)];
  }
}

}  // namespace

namespace {

struct Definitions : TaxTables {
  void SetUp() override {
    TaxTables::SetUp();
    ASSERT_TRUE(VANTOPEN(20, {}, "APE"));
    table::Area& h = table::area(20);
    for (auto [branch, set] : {std::pair{"DEMO", "KPR"}, std::pair{"INNY", "Drugi"}}) {
      ASSERT_TRUE(h.append_blank());
      h.put("SETGROUP", Value(branch));
      h.put("NAME", Value(set));
      h.commit();
    }
    VANTCLOSE(Value(20));
    definition("D", " ", "DEMO", "KPR", "07000", "08999", 100);
    definition("K", " ", "DEMO", "KPR", "10000", "14999", 100);
    definition("D", " ", "INNY", "Drugi", "07000", "07999", 100);
    close(kpr_table::RevenueCostRanges);
  }

  // Branch, set, kind, from, to and share of every definition in order.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    table::Area& a = open(kpr_table::RevenueCostRanges);
    a.set_order(1);
    for (a.go_top(); !a.eof(); a.skip())
      out.push_back(std::string(rtrim(a.get("ODDZIAL").text())) + "/" + std::string(rtrim(a.get("ZESTAW").text())) +
                    " " + a.get("DO_KO_OD").text() + " " + std::string(rtrim(a.get("KOLUMNA_OD").text())) + "-" +
                    std::string(rtrim(a.get("KOLUMNA_DO").text())) + " " + str(a.get("PROCENT").number(), 6, 2));
    close(kpr_table::RevenueCostRanges);
    return out;
  }

  // "Aktualizuj" on the first row: down to the share, a new share.
  void change_first_share(const char* share) {
    con->script_keys({key::Home, 'A', key::Down, key::Down, key::Down, key::Down, key::Down, 25});
    con->script_text(share);
    con->script_keys({key::Enter, key::Esc});
  }
};

TEST_F(Definitions, AShareChangesEveryRowOfItsBranchAndSet) {
  change_first_share("50");
  DEFPKO();
  EXPECT_THAT(con->shown_with("PRZYCHODY, KOSZTY, ODLICZENIA"), HasSubstr("RODZAJ        ODLICZENIA ODDZIAŁ"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"DEMO/KPR D 07000-08999  50.00", "DEMO/KPR K 10000-14999  50.00",
                                              "INNY/Drugi D 07000-07999 100.00"}));
  EXPECT_FALSE(table::area(kpr_table::RevenueCostRanges).used());
  EXPECT_FALSE(table::area(20).used());
}

// Another workstation holding a row of the table: the whole table cannot
// be locked, so only the edited row gets the new share.
TEST_F(Definitions, WhileAnotherWorkstationHoldsARowOnlyTheEditedRowChanges) {
  struct Other {
    int ready[2] = {-1, -1}, done[2] = {-1, -1};
    pid_t pid = -1;
    ~Other() {
      if (pid > 0) {
        (void)!write(done[1], "x", 1);
        waitpid(pid, nullptr, 0);
      }
      for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    }
  } other;
  ASSERT_EQ(pipe(other.ready), 0);
  ASSERT_EQ(pipe(other.done), 0);
  other.pid = fork();
  if (other.pid == 0) {
    table::close_all();
    char c = ARCHOPEN(kpr_table::RevenueCostRanges) && table::area(kpr_table::RevenueCostRanges).lock_record(2)
                 ? 'y'
                 : 'n';
    (void)!write(other.ready[1], &c, 1);
    (void)!read(other.done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(other.ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  change_first_share("50");
  DEFPKO();
  EXPECT_EQ(rows(), (std::vector<std::string>{"DEMO/KPR D 07000-08999  50.00", "DEMO/KPR K 10000-14999 100.00",
                                              "INNY/Drugi D 07000-07999 100.00"}));
}

TEST_F(Definitions, AnEmptyUpperColumnTakesTheLowerAndAnUnknownBranchIsRefused) {
  // "Aktualizuj" on the cost row: branch NIEMA is refused, DEMO taken; the
  // upper column emptied.
  con->script_keys({key::Home, key::Down, 'A', key::Down, 25});
  con->script_text("NIEMA");
  con->script_keys({key::Down, key::Enter, 25});
  con->script_text("DEMO");
  con->script_keys({key::Down, key::Down, key::Down, 25, key::Enter, key::Enter, key::Esc});
  DEFPKO();
  EXPECT_TRUE(shown(std::string("Brak oddziału: NIEMA"_cp)));
  EXPECT_EQ(rows(), (std::vector<std::string>{"DEMO/KPR D 07000-08999 100.00", "DEMO/KPR K 10000-10000 100.00",
                                              "INNY/Drugi D 07000-07999 100.00"}));
}

}  // namespace

namespace {

TEST_F(Definitions, TabPicksTheBranchFromTheDataSets) {
  // "Aktualizuj" on the first row, "IN" typed in the branch field: the one
  // data set of INNY is taken without a list; Esc leaves the row as it was
  // (the set KPR is no set of INNY).
  con->script_keys({key::Home, 'A', key::Down, 25});
  con->script_text("IN");
  con->script_keys({key::Tab, key::Esc, key::Esc, key::Esc});
  DEFPKO();
  bool picked = false;
  for (const std::string& dump : con->shown)
    for (const std::string& row : kpr::testing::dump_rows(dump))
      if (row.find("[Przychód  ]v") != std::string::npos && row.find("INNY") != std::string::npos) picked = true;
  EXPECT_TRUE(picked);
  EXPECT_EQ(rows().front(), "DEMO/KPR D 07000-08999 100.00");
}

}  // namespace

namespace {

TEST_F(Definitions, AddingARowTakesTheBranchsFirstSetAndSpreadsItsShare) {
  // "Dopisz": Przychód as proposed, branch DEMO (its first set comes with
  // it), columns 15000 and empty, share 50.
  con->script_keys({'D', key::Enter, 25});
  con->script_text("DEMO");
  con->script_keys({key::Down, key::Down});
  con->script_text("15000");
  con->script_keys({key::Enter, 25});
  con->script_text("50");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  DEFPKO();
  EXPECT_EQ(rows(), (std::vector<std::string>{"DEMO/KPR D 07000-08999  50.00", "DEMO/KPR D 15000-15000  50.00",
                                              "DEMO/KPR K 10000-14999  50.00", "INNY/Drugi D 07000-07999 100.00"}));
  // The rows before the new one stay in view: nothing looks lost.
  const std::string last = con->shown.back();
  const char* shown[] = {"07000 08999", ">Przych", "10000 14999", "07000 07999"};
  for (int r = 0; r < 4; ++r) EXPECT_THAT(kpr::testing::dump_row(last, 7 + r), HasSubstr(shown[r])) << last;
}

}  // namespace

namespace {

// The data set of a definition is named as the registry keeps it: Tab, or
// the name typed in any capitals, gives the registry's spelling; a name
// the branch has not is refused.
TEST_F(Definitions, ADataSetNameIsKeptAsTheRegistrySpellsIt) {
  const std::string book = std::string("Księga przychodów i rozchodów"_cp);
  ASSERT_TRUE(VANTOPEN(20, {}, "APE"));
  table::Area& h = table::area(20);
  ASSERT_TRUE(h.append_blank());
  h.put("SETGROUP", Value("POLSKI"));
  h.put("NAME", Value(book));
  h.commit();
  VANTCLOSE(Value(20));
  definition("D", " ", "POLSKI", "", "07000", "07999", 100);
  close(kpr_table::RevenueCostRanges);
  struct Case {
    std::vector<int> keys;  // in the data-set field
    const char* typed;      // then typed (UTF-8) and Enter, when not null
    bool taken;
  };
  const std::vector<Case> cases = {
      {{25}, "Księga", false},
      {{key::Tab, key::Enter}, nullptr, true},  // POLSKI's one set
      {{25}, "księga przychodów i rozchodów", true},
      {{25}, "KSIĘGA PRZYCHODÓW I ROZCHODÓW", true},
      {{25}, "Księga przychodów i rozchodów", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "Tab");
    boxes.clear();
    // "Aktualizuj" on the fourth row (POLSKI), down to the data set.
    con->script_keys({key::Home, key::Down, key::Down, key::Down, 'A', key::Down, key::Down});
    for (int k : c.keys) con->script_keys({k});
    if (c.typed) {
      con->script_text(c.typed);
      con->script_keys({key::Enter});
    }
    if (c.taken)
      con->script_keys({key::Enter, key::Enter, key::Enter, key::Esc});
    else
      con->script_keys({key::Enter, key::Esc, key::Esc});
    DEFPKO();
    const std::string refused = std::string("Brak zestawu: "_cp);
    EXPECT_EQ(shown(refused), !c.taken);
    table::Area& a = open(kpr_table::RevenueCostRanges);
    a.set_order(1);
    a.go_bottom();
    EXPECT_EQ(std::string(rtrim(a.get("ODDZIAL").text())), "POLSKI");
    EXPECT_EQ(std::string(rtrim(a.get("ZESTAW").text())), c.taken ? book : std::string());
    close(kpr_table::RevenueCostRanges);
  }
}

}  // namespace
