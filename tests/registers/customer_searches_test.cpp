/*
 * Tests the customer register's two searches: SZUKFRNAZWY, which searches by a fragment of the
 * name, and SZUKKL, which searches through a form. The fixture builds a customers table with four
 * records and a kinds table with two rows. It registers DS_KL as a function that records which
 * customer's card was asked for, then moves into the register's directory. Each test scripts keys
 * and text into the console before calling a search, then checks the screens shown, the current
 * record and the recorded cards.
 */
#include "registers/customer_searches.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "platform/core/functions.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"
#include "tests/ui/ui_fixture.h"

using namespace kpr;
using kpr::testing_support::RegistersFixture;

namespace {

class CustomerSearches : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    cwd = std::filesystem::current_path();
    // The table's file path is its directory variable followed by its file name, and the file is
    // created before VANTOPEN opens it.
    const Value def = VANTPREPARE(VANTFILE(customer_table::Customers));
    table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                  table::fields_from_value(customer_side_structure(customer_table::Customers)));
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "AP"));
    ASSERT_TRUE(VANTOPEN(customer_table::CustomerKinds, {}, "AP"));
    table::Area& kinds = table::area(customer_table::CustomerKinds);
    for (auto [code, name] : {std::pair{"D", "Dostawca"}, {"O", "Odbiorca"}}) {
      ASSERT_TRUE(kinds.append_blank());
      kinds.put("KLRODZAJ", Value(code));
      kinds.put("NAZWA", Value(name));
      kinds.commit();
    }
    // B matches "SKLEP" only through its second name. C's name holds quotes and a plus, and D's
    // holds a plus. C is an "O" kind and D a "D" kind, while A and B have no kind.
    for (auto [symbol, n1, n2] : {std::tuple{"A", "FIRMA", ""}, {"B", "HURTOWNIA", "XYZ SKLEP"},
                                  {"C", "FOO\"+\"BAR", ""}, {"D", "OKO", "PLUS+"}}) {
      table::Area& a = kl();
      ASSERT_TRUE(a.append_blank());
      a.put("KLIENT", Value(symbol));
      a.put("NAZWA1", Value(n1));
      a.put("NAZWA2", Value(n2));
      a.put("KLRODZAJ", Value(std::string(symbol) == "C" ? "O" : std::string(symbol) == "D" ? "D" : ""));
      a.commit();
    }
    // Each test starts in order 1 on A, and the Esc test expects to land back there.
    kl().set_order(1);
    kl().go_top();
    // Recording the symbol of the current record lets tests see which card would open without
    // showing one; `cards` belongs to each test's fixture.
    functions::add("DS_KL", [this](std::span<Value>) -> Value {
      cards.push_back(std::string(rtrim(kl().get("KLIENT").text())));
      return {};
    });
    // The temporary index checks look in this directory, so TearDown must restore the old working
    // directory.
    std::filesystem::current_path(root / "C" / "KL");
  }
  void TearDown() override {
    std::filesystem::current_path(cwd);
    RegistersFixture::TearDown();
  }
  static table::Area& kl() { return table::area(customer_table::Customers); }
  // Gives an empty string when the fragment prompt never appeared, which the empty-fragment test
  // relies on.
  std::string listed() const { return con->shown_with("Nazwa klienta zawiera: "); }

  std::filesystem::path cwd;
  std::vector<std::string> cards;
};

TEST_F(CustomerSearches, AFragmentInTheSecondNameListsTheCustomerAndAChoiceShowsItsCard) {
  const int orders = kl().order_count();
  // The lower-case input comes back as "SKLEP" in the prompt. The first Enter accepts the fragment
  // and the second picks B, the only listed row.
  con->script_text("sklep");
  con->script_keys({key::Enter, key::Enter});
  SZUKFRNAZWY();
  EXPECT_NE(listed().find("Nazwa klienta zawiera: SKLEP"), std::string::npos) << listed();
  EXPECT_NE(listed().find("│ B               HURTOWNIA XYZ SKLEP"), std::string::npos) << listed();
  EXPECT_EQ(listed().find("FIRMA"), std::string::npos);
  EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), "B");
  EXPECT_EQ(cards, std::vector<std::string>{"B"});
  // The temporary index is gone, the register's orders are back.
  EXPECT_EQ(kl().order_count(), orders);
  EXPECT_EQ(kl().order(), 1);
  // Both spellings are checked because the filesystem may or may not be case-sensitive.
  EXPECT_FALSE(std::filesystem::exists(root / "C" / "KL" / "klcz.ntx"));
  EXPECT_FALSE(std::filesystem::exists(root / "C" / "KL" / "KLCZ.NTX"));
}

TEST_F(CustomerSearches, QuotesAndOperatorsInTheFragmentAreOnlyCharacters) {
  // Taken as plain characters, O"+" matches only FOO"+"BAR, so OKO must not be listed even though
  // it holds an O.
  con->script_text("O\"+\"");
  con->script_keys({key::Enter, key::Esc});
  SZUKFRNAZWY();
  const std::string list = listed();
  EXPECT_NE(list.find("│ C               FOO\"+\"BAR"), std::string::npos) << list;
  EXPECT_EQ(list.find("OKO"), std::string::npos) << list;
  // The fragment box alone, no expression error.
  EXPECT_EQ(boxes, std::vector<std::string>{"Podaj fragment nazwy"});
  // Esc in the list: back on the first customer, no card.
  EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), "A");
  EXPECT_TRUE(cards.empty());
}

TEST_F(CustomerSearches, AnEmptyFragmentOrEscLeavesTheRegisterWhereItWas) {
  // Skipping two records from A lands on C. Neither an empty fragment accepted with Enter nor Esc
  // may move away from it.
  kl().skip(2);
  for (int k : {int(key::Enter), int(key::Esc)}) {
    con->script_keys({k});
    SZUKFRNAZWY();
    EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), "C");
    EXPECT_EQ(listed(), "");
  }
  EXPECT_TRUE(cards.empty());
}

TEST_F(CustomerSearches, TheSearchOpensOnTheKindOfTheRegistersOrder) {
  struct Case {
    int order;
    const char* chosen;
  };
  // The trailing spaces belong to the shown labels. Orders 3 and 4 must exist for these cases.
  for (const Case& c : {Case{1, "(■) Wszyscy klienci"}, Case{3, "(■) Tylko dostawcy "}, Case{4, "(■) Tylko odbiorcy "}}) {
    ASSERT_GE(kl().order_count(), c.order);
    kl().set_order(c.order);
    con->shown.clear();
    con->script_keys({key::Esc});
    EXPECT_FALSE(SZUKKL());
    const std::string form = con->shown_with("Nazwa klienta zawiera:");
    EXPECT_NE(form.find(c.chosen), std::string::npos) << c.order << "\n" << form;
    // Exactly one radio button may be marked.
    EXPECT_EQ(form.find("(■)", form.find("(■)") + 1), std::string::npos) << form;
  }
}

TEST_F(CustomerSearches, APresetSymbolFindsTheCustomer) {
  // PgDn accepts the form with the preset symbol "D" and Enter confirms the choice.
  con->script_keys({key::PgDn, key::Enter});
  EXPECT_TRUE(SZUKKL(Value("D")));
  EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), "D");
}

TEST_F(CustomerSearches, TheNameFragmentOfTheSearchIsOnlyCharacters) {
  // To "Nazwa klienta zawiera:", the fragment, the search.
  for (int i = 0; i < 9; ++i) con->script_keys({key::Down});
  con->script_text("O\"+\"");
  con->script_keys({key::PgDn, key::Enter, key::Esc});
  // Only C's name holds the characters: found at once, no list of more.
  EXPECT_TRUE(SZUKKL());
  EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), "C");
  for (const auto& screen : con->shown) EXPECT_EQ(screen.find("OKO"), std::string::npos) << screen;
}

TEST_F(CustomerSearches, TheKindOfCustomerIsAComboBoxOverTheKinds) {
  struct Case {
    std::vector<int> keys;  // in the combo box
    const char* text;
    const char* found;
    const char* shown;
  };
  // Eight Downs reach the kind field. The first case types "D" there and finds D, the only
  // supplier. The second opens the kinds list with Tab and moves to "O" with Down, which finds C,
  // the only receiver.
  for (const Case& c : {Case{{}, "D", "D", nullptr}, Case{{key::Tab, key::Down, key::Enter}, "", "C", "O» Odbiorca"}}) {
    kl().set_order(1);
    kl().go_top();
    con->shown.clear();
    for (int i = 0; i < 8; ++i) con->script_keys({key::Down});
    for (int k : c.keys) con->script_keys({k});
    con->script_text(c.text);
    con->script_keys({key::PgDn});
    EXPECT_TRUE(SZUKKL()) << c.found;
    // No scripted key may be left unread, so the search must have read every step.
    EXPECT_EQ(con->script_left(), 0u) << c.found;
    EXPECT_EQ(std::string(rtrim(kl().get("KLIENT").text())), c.found);
    if (!c.shown) continue;
    // Tab listed the kinds with their names.
    const std::string list = con->shown_with("Dostawca");
    EXPECT_NE(list.find("Rodzaj"), std::string::npos) << list;
    EXPECT_NE(list.find("Nazwa"), std::string::npos) << list;
    EXPECT_NE(con->shown_with(c.shown), "");
  }
}

}  // namespace
