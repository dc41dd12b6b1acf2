#include "registers/customer_printouts.h"

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/print_channel.h"
#include "framework/startup.h"
#include "platform/core/variables.h"
#include "print/device_output.h"
#include "print/line_report.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include "platform/core/dates.h"
#include "platform/text/codepage.h"
#include "registers/currency_rates.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"

using namespace kpr;

namespace {

class CustomerPrintouts : public kpr::testing_support::RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    using namespace customer_table;
    for (int id : {Customers, Conversations, ContactHistory, CustomerKinds}) {
      const Value def = VANTPREPARE(VANTFILE(id));
      if (id != CustomerKinds)
        table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                      table::fields_from_value(customer_side_structure(id)));
      ASSERT_TRUE(VANTOPEN(id, {}, "AP")) << id;
    }
    kind("D", "Dostawca");
    kind("O", "Odbiorca");
  }
  void kind(const char* code, const char* name) {
    table::Area& r = table::area(customer_table::CustomerKinds);
    ASSERT_TRUE(r.append_blank());
    r.put("KLRODZAJ", Value(code));
    r.put("NAZWA", Value(name));
    r.commit();
  }
  table::Area& customer(const char* symbol, const char* kind) {
    table::Area& k = table::area(customer_table::Customers);
    EXPECT_TRUE(k.append_blank());
    k.put("KLIENT", Value(symbol));
    k.put("KLRODZAJ", Value(kind));
    k.put("NAZWA1", Value("Firma"));
    k.put("NAZWA2", Value(" Handlowa "));
    k.commit();
    return k;
  }
  static std::vector<std::string> utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(cp::to_utf8(l));
    return out;
  }
};

TEST_F(CustomerPrintouts, TheCustomerListShowsTheStatementsAndEachCustomersOwnKind) {
  table::Area& k = customer("ALFA", "O");
  k.put("OSWODB", Value(true));
  k.put("OSWDATA", Value(make_date(2024, 1, 1)));
  k.put("OSWDATADO", Value(make_date(2024, 12, 31)));
  k.put("PFRON", Value(false));
  k.commit();
  const std::vector<std::string> alfa = utf8(customer_list_lines());
  ASSERT_EQ(alfa.size(), 8u);
  EXPECT_EQ(alfa[1], "Firma Handlowa");
  EXPECT_EQ(alfa[4], "Oświadczenie odbiorcy  : TAK  Od dnia 2024.01.01 Do dnia 2024.12.31");
  EXPECT_EQ(alfa[5], "     Odliczenie PFRON  : NIE");
  EXPECT_EQ(alfa[6], "Zakład Pracy Chronionej: NIE");
  EXPECT_EQ(alfa[7], std::string(82, '-'));
  EXPECT_NE(alfa[0].find("O Odbiorca"), std::string::npos) << alfa[0];
  customer("BETA", "D");
  const std::vector<std::string> beta = utf8(customer_list_lines());
  EXPECT_NE(beta[0].find("D Dostawca"), std::string::npos) << beta[0];
  EXPECT_EQ(beta[0].find("Odbiorca"), std::string::npos) << beta[0];
  EXPECT_EQ(beta[4], "Oświadczenie odbiorcy  : NIE");
}

TEST_F(CustomerPrintouts, ThePrintKindGivesItsTableAndReportName) {
  struct Case {
    int downs;
    int table;
    const char* report;
  };
  using namespace customer_table;
  for (const Case& c : {Case{0, Customers, "KL"}, Case{1, Conversations, "SKROT"}, Case{2, Conversations, "OPIS"},
                        Case{3, ContactHistory, "SKROT"}, Case{4, ContactHistory, "OPIS"}}) {
    for (int i = 0; i < c.downs; ++i) con->script_keys({key::Down});
    con->script_keys({key::Enter});
    table::select(1);
    const PrintKind k = TYP_DRUK();
    EXPECT_EQ(k.table, c.table) << c.downs;
    EXPECT_EQ(k.report_name, c.report) << c.downs;
    EXPECT_EQ(table::current_area(), c.table) << c.downs;
  }
  con->script_keys({key::Esc});
  EXPECT_EQ(TYP_DRUK().table, 0);
}

TEST_F(CustomerPrintouts, TheShortListPrintsACustomersBlockOncePerRunAndAgainOnANewPage) {
  table::Area& k = customer("ALFA", "O");
  k.put("MIASTO", Value("Opole"));
  k.put("NAZWISKO", Value("Nowak"));
  k.commit();
  table::Area& ro = table::area(customer_table::Conversations);
  for (const char* symbol : {"ALFA", "ALFA", "ZETA"}) {
    ASSERT_TRUE(ro.append_blank());
    ro.put("KLIENT", Value(symbol));
    ro.put("SKROT", Value(std::string("Rozmowa z ") + symbol));
    ro.commit();
  }
  const std::filesystem::path out = std::filesystem::current_path() / "OUT.PRN";
  std::filesystem::remove(out);
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  {
    PrivateScope names;
    names.declare("LW", Value(1));
    const OutputDevice device = set_output_device(OutputDevice::Printer);
    table::select(customer_table::Conversations);
    WNAGSKROT();
    for (uint32_t r : {1u, 2u, 3u}) {
      ro.go_to(r);
      WLINSKROT();
    }
    // A new page: the header clears the last customer.
    WNAGSKROT();
    ro.go_to(3);
    WLINSKROT();
    set_output_device(device);
  }
  close_print_channel();
  restore_print_destination({});
  std::vector<std::string> lines;
  std::ifstream in(out, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!std::string(rtrim(l)).empty()) lines.push_back(std::string(rtrim(cp::to_utf8(l))));
  }
  std::filesystem::remove(out);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  const std::string rule(80, '-');
  std::vector<std::string> expected = {
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb",
      rule, "ALFA            Firma Handlowa", "      -    Opole", "    Nowak",
      "      .  . Rozmowa z ALFA", "      .  . Rozmowa z ALFA",
      rule, "?               ?", "    ?", "    ?                              ?", "      .  . Rozmowa z ZETA",
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb",
      rule, "?               ?", "    ?", "    ?                              ?", "      .  . Rozmowa z ZETA"};
  EXPECT_EQ(lines, expected) << all;
}

TEST_F(CustomerPrintouts, ThePrintOfTheCustomerListPrintsTheRangeAndPutsTheOrdersBack) {
  customer("ALFA", "O");
  customer("BETA", "D");
  table::Area& k = table::area(customer_table::Customers);
  k.set_order(2);
  k.go_to(2);
  const int orders = k.order_count();
  const std::filesystem::path out = std::filesystem::current_path() / "OUT.PRN";
  std::filesystem::remove(out);
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  // "Klienci", the whole range, then whatever the print asks.
  con->script_keys({key::Enter, key::PgDn, key::Enter, key::Enter, key::Enter});
  table::select(customer_table::Customers);
  STD_DRUKKL();
  close_print_channel();
  restore_print_destination({});
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  text = cp::to_utf8(text);
  EXPECT_NE(text.find("KLIENCI"), std::string::npos) << text;
  EXPECT_NE(text.find("ALFA"), std::string::npos) << text;
  EXPECT_NE(text.find("BETA"), std::string::npos) << text;
  EXPECT_NE(text.find("Zakład Pracy Chronionej: NIE"), std::string::npos) << text;
  EXPECT_EQ(k.order_count(), orders);
  EXPECT_EQ(k.order(), 2);
  EXPECT_EQ(k.recno(), 2u);
  EXPECT_EQ(table::current_area(), customer_table::Customers);
}

TEST_F(CustomerPrintouts, ThePreviewOfTheCustomerListShowsSymbolAndAddress) {
  table::Area& a = customer("ALFA", "O");
  a.put("MIASTO", Value("Opole"));
  a.put("ULICA", Value("Polna 1"));
  a.commit();
  customer("BETA", "D");
  table::Area& k = table::area(customer_table::Customers);
  k.set_order(1);
  k.go_to(1);
  const int orders = k.order_count();
  con->script_keys({key::Enter, key::PgDn, key::Esc, key::Esc});
  table::select(customer_table::Customers);
  STD_PRZEGKL();
  const std::string screen = con->shown_with("KLIENCI");
  ASSERT_NE(screen, "");
  EXPECT_NE(screen.find("Symbol          Adres"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ALFA              -    Opole Polna 1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BETA"), std::string::npos) << screen;
  EXPECT_EQ(k.order_count(), orders);
  EXPECT_EQ(k.recno(), 1u);
}

TEST_F(CustomerPrintouts, TheTotalLineNamesThePrintCurrencyAndGivesTheDifference) {
  vars::declare_public("MEMWARW") = Value("999,999.99");
  ASSERT_TRUE(VANTOPEN(kCurrenciesTable, {}, "APEX"));
  table::Area& w = table::area(kCurrenciesTable);
  ASSERT_TRUE(w.append_blank());
  w.put("WALUTA", Value("ZLN"));
  w.put("SKROT", Value("PLN"));
  w.commit();
  VANTCLOSE(Value(kCurrenciesTable));
  const std::string currency(alltrim(NAZWAWALUTY(WALWYDRUKU())));
  const Value sums = make_array({Value(100.0), Value(40.0)});
  EXPECT_EQ(total_line(sums, true), "RAZEM " + currency + "     100.00      40.00      60.00");
  EXPECT_EQ(total_line(sums, false), "RAZEM " + currency + "     100.00      40.00");
  EXPECT_EQ(currency, "PLN");
}

}  // namespace
