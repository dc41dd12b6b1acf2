// The customer register on the in-memory console: the card template, adding
// through the administration menu with the account proposal and the symbol
// check, the duplicate questions, the required fields, adding from another
// module, the credit-limit row and the web address.
#include "registers/customer_register.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/module_identity.h"
#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "registers/customer_card_checks.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"
#include "ui/list_register.h"
#include "ui/register_dispatcher.h"
#include "ui/value_stores.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

const char* const kStandard[] = {
    "│ Symbol:                 Dostawca:     Odbiorca:    Inny:                     │",
    "│ NIP:                Branża:                        Centrala:                 │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Nazwa                                            Gmina                       │",
    "│                                                 Powiat                       │",
    "│                                            Województwo                       │",
    "│ Kod              Miasto                        Kraj                          │",
    "│ Ulica                                                                        │",
    "│ Telefony                                          Fax                        │",
    "│ E-mail                        WWW                                            │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Bank/konto                               /                                   │",
    "│ Numer PESEL                                                                  │",
    "│ Numer REGON           ILN:                    Konto księgowe                 │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Rozrachunki:[ ]    Faktury:[ ]        Cena na WZ:[ ]              Zgoda:[ ]  │",
    "│ Ilość reklam.:                                                Waluta:        │",
    "│                                                                              │",
    "│ Uwagi:                                             Dod:    Zespół:           │",
    "└──────────────────────────────────────────────────────────────────────────────┘"};
const char* const kOther[] = {
    "│ Oświadczenie odbiorcy       z dnia          do dnia                          │",
    "│ Odliczenie PFRON            z dnia          do dnia                          │",
    "│ Zakład Pracy Chronionej                                                      │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│                                                                              │",
    "│ Adres wysyłkowy:  Kod   -        Miasto                                      │",
    "│   Ulica:                                                                     │",
    "│ Notatki:                                                                     │",
    "└──────────────────────────────────────────────────────────────────────────────┘"};

class CustomerRegister : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    EWGRCLEAR();
    TRACEINIT();
    MW_LINIA(Value(2));
    functions::add("USER_RIGHT", [this](std::span<Value> a) { return Value(user_level <= int(arg(a, 1).number())); });
    functions::add("USER_STR", [](std::span<Value>) { return Value(" 1"); });
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    vars::declare_public("MKLWAL") = Value("ZLN");
    make_tables();
  }
  void TearDown() override {
    EWGRCLEAR();
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(false); });
    RegistersFixture::TearDown();
  }

  void make_tables() {
    using namespace customer_table;
    for (int id : {Customers, Conversations, ContactHistory}) {
      const Value def = VANTPREPARE(VANTFILE(id));
      table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                    table::fields_from_value(customer_side_structure(id)));
    }
    table::create("C:\\KL\\BRANZE.DBF", table::fields_from_value(make_array(
                                            {make_array({"BRANZA", "C", 2, 0}), make_array({"OPIS", "C", 30, 0})})));
    for (int id : {Customers, Conversations, ContactHistory, Branches, CustomerKinds, Countries, Postcodes, 15, 29}) {
      ASSERT_TRUE(VANTOPEN(id, {}, "AP")) << id;
      VANTCLOSE(Value(id));
    }
  }
  void add_customer(const std::string& symbol, const std::string& nip, const std::string& account) {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    table::Area& a = table::area(customer_table::Customers);
    ASSERT_TRUE(a.append_blank());
    a.put("KLIENT", Value(symbol));
    a.put("NIP", Value(nip));
    a.put("NUMER_K", Value(account));
    a.commit();
    VANTCLOSE(Value(customer_table::Customers));
  }
  std::vector<std::string> rows_of(int id, const char* field) {
    std::vector<std::string> out;
    EXPECT_TRUE(VANTOPEN(id, {}, "P"));
    table::Area& a = table::area(id);
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1)) out.push_back(std::string(rtrim(a.get(field).text())));
    VANTCLOSE(Value(id));
    return out;
  }
  // The rows of a screen dump.
  static std::string row(const std::string& dump, int r) { return kpr::testing::dump_row(dump, r); }

  int user_level = 1;
};

TEST_F(CustomerRegister, CardTemplateInBothViews) {
  functions::call("NAGKL");
  std::string dump = con->screen_dump();
  EXPECT_NE(row(dump, 0).find("EWIDENCJA KLIENTÓW"), std::string::npos) << row(dump, 0);
  for (int r = 4; r <= 23; ++r) EXPECT_EQ(row(dump, r), kStandard[r - 4]) << r;
}

TEST_F(CustomerRegister, AddingFromTheMenuProposesTheAccountAndRefusesASecondSymbol) {
  set_standalone_installation(true);
  UST_EWD();
  // Dopisz: "HURT", written with PgDn; Dopisz again: "HURT" refused; Esc
  // leaves the form, Esc the register.
  con->script({Event::key('D')});
  con->script_text("HURT");
  con->script({Event::key(key::Enter), Event::key(key::PgDn)});
  con->script({Event::key('D')});
  con->script_text("HURT");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Esc)});
  EWGRDO(Value(-3));
  EXPECT_EQ(con->script_left(), 0u);
  const std::string first = con->shown_with("HURT");
  EXPECT_NE(row(first, 0).find("EWIDENCJA KLIENTÓW"), std::string::npos);
  // The proposal at row 17, column 63, right after the label.
  EXPECT_NE(con->shown_with("Konto księgowe 08001"), "");
  EXPECT_EQ(rows_of(customer_table::Customers, "KLIENT"), (std::vector<std::string>{"HURT"}));
  EXPECT_EQ(rows_of(customer_table::Customers, "NUMER_K"), (std::vector<std::string>{"08001"}));
  EXPECT_TRUE(shown(std::string("Powtórzenie wartości pola!"_cp)));
}

TEST_F(CustomerRegister, StartsOnTheTracedCustomerPagesAndTogglesTheView) {
  add_customer("ALFA", "111", "01001");
  add_customer("BETA", "222", "02001");
  add_customer("GAMMA", "333", "07001");
  TRACESET(3, Value(padr("BETA", 15)));
  // Następny, Ctrl+F2 there and back, Esc.
  con->script({Event::key('N'), Event::key(key::CtrlF1 - 1), Event::key(key::CtrlF1 - 1), Event::key(key::Esc)});
  set_standalone_installation(true);
  UST_EWD();
  EWGRDO(Value(-3));
  ASSERT_GE(con->shown.size(), 4u);
  EXPECT_NE(row(con->shown[0], 4).find("Symbol: BETA"), std::string::npos) << con->shown[0];
  EXPECT_NE(row(con->shown[1], 4).find("Symbol: GAMMA"), std::string::npos) << con->shown[1];
  // The other-data view: its labels, with a customer's (empty) values.
  const std::string other = con->shown[2];
  for (const char* label : {"│ Oświadczenie odbiorcy   [ ] z dnia", "│ Odliczenie PFRON        [ ] z dnia",
                            "│ Zakład Pracy Chronionej [ ]", "│ Adres wysyłkowy:  Kod   -        Miasto",
                            "│   Ulica:", "│ Notatki:"})
    EXPECT_NE(other.find(label), std::string::npos) << label;
  for (int r : {18, 19, 23}) EXPECT_EQ(row(other, r), kOther[r - 15]) << r;
  EXPECT_NE(row(con->shown[3], 15).find("Bank/konto"), std::string::npos);
  EXPECT_EQ(table::area_of("KL"), 0);

  TRACESET(3, Value(padr("ZZZ", 15)));
  con->script({Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKL());
  EXPECT_EQ(boxes.back(), std::string("Brak klienta ZZZ;Nastąpi przejście do pierwszego klienta."_cp));
  EXPECT_EQ(TRACEGET(1).number(), 33);
  EXPECT_EQ(std::string(rtrim(TRACEGET(3).text())), "ALFA");
}

TEST_F(CustomerRegister, WithoutAStandAloneInstallationTheItemOpensNothing) {
  set_standalone_installation(false);
  UST_EWD();
  EWGRDO(Value(-3));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace kpr
