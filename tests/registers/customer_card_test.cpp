// The customer card's logic: the account number proposal, the required
// fields, the duplicate questions, writing a card and the credit-limit row.
#include "registers/customer_card_checks.h"

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "ledger/module_entry.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/text/mem.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

// One customer row for make_customers: the symbol goes into KLIENT and the account number into
// NUMER_K.
struct Stored {
  std::string symbol, account;
};

// Each test rebuilds KLIENCI through make_customers. SetUp declares the account length MKLNRKLI as
// 5 and the required-field list MKLPOLA as empty, and later tests in the fixture change them with
// vars::set.
class CustomerCard : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
  }
  // KLIENCI.DBF as a data set has it, with the rows; KL selected.
  void make_customers(const std::vector<Stored>& rows) {
    // Closes every area before the files are removed, so no open area still refers to the old
    // table.
    table::close_all();
    ERASECHECKED();
    // Removes every file in the data set's KL directory whose name starts with "KL", so nothing
    // from the previous case is left.
    for (const auto& f : fs::directory_iterator(root / "C" / "KL"))
      if (f.path().filename().string().starts_with("KL")) fs::remove(f.path());
    // The new table gets the structure from customer_side_structure. It is then opened through
    // VANTOPEN and selected, so KL is the current area when the rows are added.
    table::create("C:\\KL\\KLIENCI.DBF",
                  table::fields_from_value(customer_side_structure(customer_table::Customers)));
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    table::select(customer_table::Customers);
    for (const Stored& r : rows) add(r.symbol, r.account);
  }
  // Appends one row and commits it at once. An ASSERT here only leaves this helper, not the
  // calling test.
  void add(const std::string& symbol, const std::string& account) {
    table::Area& a = table::area(customer_table::Customers);
    ASSERT_TRUE(a.append_blank());
    a.put("KLIENT", Value(symbol));
    a.put("NUMER_K", Value(account));
    a.commit();
  }
  // Builds rows with symbols X<s> and accounts of the prefix plus s padded with zeros; for example
  // numbered("01", 1, 3, 3) gives X1/01001, X2/01002 and X3/01003.
  static std::vector<Stored> numbered(const std::string& prefix_of, int from, int to, int digits) {
    std::vector<Stored> rows;
    for (int s = from; s <= to; ++s) rows.push_back({"X" + std::to_string(s), prefix_of + padl(std::to_string(s), digits, '0')});
    return rows;
  }
};

// NRKLI proposes the first free number in a symbol's group. For example, BETA with 02000, 02001
// and 02003 stored gets the gap 02002. With 01001 to 01999 all taken, ALFA moves on to 27001.
TEST_F(CustomerCard, AccountNumberProposal) {
  struct Case {
    std::vector<Stored> stored;
    std::string symbol, proposal;
  };
  const Case cases[] = {
      {{}, "ALFA", "01001"},
      {{{"B1", "02000"}, {"B2", "02001"}, {"B3", "02003"}}, "BETA", "02002"},
      {{{"B2", "02001"}}, "BETA", "02002"},
      {{{"B2", "02001"}, {"B4", "0200312"}}, "BETA", "02002"},  // not plain: skipped
      {{{"B2", "02001"}, {"B4", "0200200"}}, "BETA", "02003"},  // plain with a zero tail
      {{}, "7UP", "00001"},
      {{}, std::string("Łódź"_cp), "12001"},
      {numbered("01", 1, 999, 3), "ALFA", "27001"},
  };
  // Each case starts from a fresh table. NRKLI must return the proposal padded to 13 characters,
  // set ok, and leave the area's order and record as it found them.
  for (const Case& c : cases) {
    make_customers(c.stored);

    table::Area& kl = table::area(customer_table::Customers);
    // Order 2 and the top record are set before the call, so any order or record that NRKLI moves
    // and fails to restore shows up in the checks below.
    kl.set_order(2);
    kl.go_top();
    const uint32_t record = kl.recno();
    bool ok = false;
    EXPECT_EQ(NRKLI(c.symbol, &ok), padr(c.proposal, 13)) << c.symbol;
    EXPECT_TRUE(ok);
    EXPECT_EQ(kl.order(), 2);
    EXPECT_EQ(kl.recno(), record);
  }
  // In no case does a successful proposal open a message box.
  EXPECT_TRUE(boxes.empty());
}

// With MKLNRKLI at 3 the sequence is a single digit. Group 01 therefore holds only 011 to 019
// before the proposal moves to another group.
TEST_F(CustomerCard, ShortAccountNumbersAndEveryGroupFull) {
  // Each proposal is stored before the next call, so the calls give 011, 012, … 019 in turn.
  vars::set("MKLNRKLI", Value(3));
  make_customers({});
  for (int s = 1; s <= 9; ++s) {
    const std::string proposal = NRKLI("ALFA");
    EXPECT_EQ(proposal, padr("01" + std::to_string(s), 13));
    add("A" + std::to_string(s), proposal);
  }
  // Once 011 to 019 are stored, group 01 is full and the next proposal is 271.
  EXPECT_EQ(NRKLI("ALFA"), padr("271", 13));
  // With three digits a group holds 1 to 9: fill 27 to 99 as well.
  for (int g = 27; g <= 99; ++g)
    for (int s = 1; s <= 9; ++s) add("G", std::to_string(g) + std::to_string(s));
  // ok starts true, so the false checked below can only come from NRKLI.
  bool ok = true;
  con->script({Event::key(key::Enter)});
  // With every group from 27 to 99 full as well, NRKLI returns 999, clears ok and shows one
  // warning, which the scripted Enter dismisses.
  EXPECT_EQ(NRKLI("ALFA", &ok), padr("999", 13));
  EXPECT_FALSE(ok);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("Uwaga!!!;Zostały wykorzystane wszystkie możliwe numery;dla klientów o symbolu;"
                                  "zaczynajacym się na literę A.;Zmień symbol klienta!"_cp));
}

// INIKLMEM loads MKLNRKLI from KLMEM.MEM as stored, so the variable holds 1. NRKLI still proposes
// a five-digit number for ALFA.
TEST_F(CustomerCard, AccountLengthOutOfRangeFromTheParameterFileCountsAsFive) {
  std::string image;
  // The parameter file is written in the mem serialization format, holding only MKLNRKLI = 1.
  ASSERT_TRUE(mem::serialize({{"MKLNRKLI", Value(1)}}, image));
  std::ofstream(host("KL", "KLMEM.MEM"), std::ios::binary) << image;
  // This SETDRVRPATH stub returns the KL directory only for the group "04_BA0" and an empty path
  // for any other group.
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).text() == "04_BA0" ? "C:\\KL\\" : "");
  });
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLNRKLI").number(), 1);
  make_customers({});
  EXPECT_EQ(NRKLI("ALFA"), padr("01001", 13));
}

}  // namespace
}  // namespace kpr
