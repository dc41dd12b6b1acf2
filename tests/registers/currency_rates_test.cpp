// Rates of currencies: the seek by date, the dialog that enters a missing
// rate, conversions, the document currency and the currency list.
#include "registers/currency_rates.h"

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "registers/amount_in_words.h"
#include "tests/registers/registers_fixture.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

// One rate row. The rates are given for unit currency units, so HUF at 4.5 for 100 works out to
// 0.045 for one unit.
struct RateRow {
  const char* currency;
  Date date;
  double buying, selling, average;
  int unit;
};

// Fixture for the currency-rate functions. The rate and currency tables are filled through helpers
// that open them and close them again, so each function under test opens the files itself.
class CurrencyRates : public RegistersFixture {
 protected:
  // KURSY.DBF with the rows, closed again.
  void write_rates(std::initializer_list<RateRow> rows) {
    ASSERT_TRUE(VANTOPEN(kRatesTable, {}, "APEX"));
    table::Area& a = table::area(kRatesTable);
    for (const RateRow& r : rows) {
      ASSERT_TRUE(a.append_blank());
      a.put("WALUTA", Value(r.currency));
      a.put("DATA", Value(r.date));
      a.put("KURS_ZAKUP", Value(r.buying));
      a.put("KURS_SPRZE", Value(r.selling));
      a.put("KURS_SRED", Value(r.average));
      a.put("JEDNOSTKA", Value(r.unit));
    }
    // All rows are committed at once, after the loop.
    a.commit();
    VANTCLOSE(Value(kRatesTable));
  }
  // write_currencies fills the currency table with codes and short names, in the same way
  // write_rates fills the rate table.
  void write_currencies(std::initializer_list<std::pair<const char*, const char*>> rows) {
    ASSERT_TRUE(VANTOPEN(kCurrenciesTable, {}, "APEX"));
    table::Area& a = table::area(kCurrenciesTable);
    for (const auto& [code, short_name] : rows) {
      ASSERT_TRUE(a.append_blank());
      a.put("WALUTA", Value(code));
      a.put("SKROT", Value(short_name));
    }
    a.commit();
    VANTCLOSE(Value(kCurrenciesTable));
  }
  // stored_rates lists the currency and date of every rate row in natural record order, so
  // appended rows come last.
  std::vector<std::pair<std::string, Date>> stored_rates() {
    std::vector<std::pair<std::string, Date>> out;
    EXPECT_TRUE(VANTOPEN(kRatesTable, {}, "OHP"));
    table::Area& a = table::area(kRatesTable);
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1)) out.emplace_back(a.get("WALUTA").text(), a.get("DATA").date());
    VANTCLOSE(Value(kRatesTable));
    return out;
  }

  static Date day(int d) { return make_date(2024, 1, d); }
  // Prefix of the warning shown when a rate stays missing; it is checked as a prefix with
  // rfind(..., 0).
  const std::string missing_box = std::string("UWAGA - brak kursu spowoduje"_cp);
};

// The home currencies answer fixed rates: 1 for ZLN, 0.0001 for ZLS. An empty or absent currency
// gets the ZLS rate. None of them creates the rates file or shows a box.
TEST_F(CurrencyRates, HomeCurrenciesNeedNoTable) {
  struct Case {
    Value currency;
    double rate;
  };
  for (const Case& c : {Case{Value("ZLN"), 1}, Case{Value("ZLS"), 0.0001}, Case{Value(""), 0.0001},
                        Case{Value(), 0.0001}}) {
    Value rate;
    EXPECT_TRUE(KURSPOBIERZ(rate, c.currency, Value(day(10))));
    EXPECT_DOUBLE_EQ(rate.number(), c.rate);
  }
  EXPECT_FALSE(fs::exists(host("GM", "KURSY.DBF")));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CurrencyRates, NewestRateOnOrBeforeTheDateForOneUnit) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}, {"HUF", day(10), 4.4, 4.6, 4.5, 100},
               {"EUR", day(1), 4.1, 4.2, 4.15, 1}});
  struct Case {
    const char* currency;
    Date date;
    Value kind;
    double rate;
  };
  // EUR on day 15 takes the day-10 row, and on day 9 it falls back to the day-1 row. No kind gives
  // the average rate, true gives the selling rate and false the buying rate; HUF gives 4.5 / 100 =
  // 0.045.
  for (const Case& c : {Case{"EUR", day(10), {}, 4.3215}, Case{"EUR", day(15), {}, 4.3215},
                        Case{"EUR", day(15), Value(true), 4.35}, Case{"EUR", day(15), Value(false), 4.30},
                        Case{"EUR", day(9), {}, 4.15}, Case{"HUF", day(10), {}, 0.045}}) {
    // Area 5 is selected before each call, and the checks below confirm it is selected again
    // afterwards, with the WKR area closed.
    table::select(5);
    Value rate;
    EXPECT_TRUE(KURSPOBIERZ(rate, Value(c.currency), Value(c.date), c.kind)) << c.currency;
    EXPECT_DOUBLE_EQ(rate.number(), c.rate) << c.currency << " " << dtos(c.date);
    EXPECT_EQ(table::current_area(), 5);
    EXPECT_EQ(table::area_of("WKR"), 0) << "opened here, closed again";
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CurrencyRates, ConversionsAndDocumentCurrency) {
  Value x;
  // Converting between identical currencies returns the amount unchanged and never creates the
  // rates file.
  EXPECT_TRUE(WALPOLICZ(Value("EUR"), 100, Value("EUR"), x));
  EXPECT_DOUBLE_EQ(x.number(), 100);
  EXPECT_FALSE(fs::exists(host("GM", "KURSY.DBF")));
  // 100 × 4.3215 = 432.15. With a rate of "x", VALKURSKURS returns the amount, 10, unchanged.
  EXPECT_DOUBLE_EQ(KURS_KURS(100, Value(4.3215), Value(1), Value(1), Value(1)), 432.15);
  EXPECT_DOUBLE_EQ(VALKURSKURS(10, Value("x"), Value(1), Value(1), Value(1)), 10);
  // The document currency depends on the date: the last day of one year gives ZLS, and the first
  // day of the next gives ZLN.
  EXPECT_EQ(WALDOKUMENTU(Value(make_date(1994, 12, 31))), "ZLS");
  EXPECT_EQ(WALDOKUMENTU(Value(make_date(1995, 1, 1))), "ZLN");

  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}, {"USD", day(10), 3.9, 4.0, 4.0, 1}});
  EXPECT_TRUE(WALPOLICZ(Value("EUR"), 100, Value("USD"), x, Value(day(10))));
  // 100 EUR at 4.3215 is 432.15; divided by the USD rate of 4.0 that is 108.0375, which comes back
  // as 108.04.
  EXPECT_DOUBLE_EQ(x.number(), 108.04);
}

TEST_F(CurrencyRates, CurrencyListFallsBackToTheZloty) {
  write_currencies({});
  // With an empty currency table, the list still offers both zloty entries and the requested code
  // marked "?".
  const Value list = WALUTYLISTA(Value("CHF"));
  std::vector<std::string> labels;
  for (const Value& l : at(list, 1).arr()) labels.push_back(l.text());
  EXPECT_EQ(labels, (std::vector<std::string>{std::string("ZLS Stary złoty"_cp), std::string("ZLN Nowy złoty"_cp),
                                              "CHF ?"}));
  EXPECT_EQ(at(list, 3).number(), 2);  // today's home currency
}

TEST_F(CurrencyRates, AmountInWordsOfAForeignCurrencyUsesItsShortName) {
  write_currencies({{"EUR", "euro"}});
  // The short name "euro" from the currency table is used in the words, and the fraction follows
  // as "00/100".
  EXPECT_EQ(FORM_SLOWNIE(Value(5), Value("EUR")), std::string("Słownie euro: pięć"_cp) + "    00/100");
}

// No EUR rate exists on or before day 9, so the dialog proposes the day-10 rates. Esc and then
// "Zaniechaj" make the call fail with a rate of 1.
TEST_F(CurrencyRates, MissingRateDialogProposesTheNearestLaterRate) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}});
  // Esc, then "Zaniechaj" in the warning.
  con->script({Event::key(key::Esc), Event::key(key::Right), Event::key(key::Enter)});
  Value rate;
  EXPECT_FALSE(KURSPOBIERZ(rate, Value("EUR"), Value(day(9))));
  EXPECT_DOUBLE_EQ(rate.number(), 1);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], std::string("UWAGA - brak kursu waluty: EUR;na dzień: 2024.01.09;;Podaj kursy tej waluty;"
                                  "w stosunku do nowego złotego!;(podpowiedz kursów z dnia: 2024.01.10)"_cp));
  const std::string form = con->shown_with("kurs sprzedaży:");
  // The proposed selling rate is shown with four decimals.
  EXPECT_NE(form.find("kurs sprzedaży:      4.3500"), std::string::npos) << form;
  EXPECT_NE(form.find("kursy na dzień: 2024.01.09"), std::string::npos) << form;
  EXPECT_EQ(boxes[1].rfind(missing_box, 0), 0u);
  // No scripted key is left over, so no unexpected prompt consumed input and none went unanswered.
  EXPECT_EQ(con->script_left(), 0u);
}

// A rate dated day 8 serves the day-9 request. It is written with the proposed day-10 values, so
// the call returns their average, 4.3215, and the new row follows the existing one.
TEST_F(CurrencyRates, RateEnteredForAnEarlierDayIsWrittenAndServesTheRequest) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}});
  con->script_text("20240108");
  con->script({Event::key(key::PgDn)});
  Value rate;
  EXPECT_TRUE(KURSPOBIERZ(rate, Value("EUR"), Value(day(9))));
  EXPECT_DOUBLE_EQ(rate.number(), 4.3215);
  EXPECT_EQ(stored_rates(), (std::vector<std::pair<std::string, Date>>{{"EUR", day(10)}, {"EUR", day(8)}}));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(CurrencyRates, DialogRefusesWhatCouldNeverServeTheRequest) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}});
  const std::string wrong = std::string("Wprowadzono błędne/niepełne dane!"_cp);
  const std::string bad_unit =
      std::string("Wprowadzono złą jednostkę! Jednostka może mieć wartość 1,10,100,1000,10000."_cp);
  // A rate dated after the day asked for; Esc and "Zaniechaj".
  con->script_text("20240110");
  con->script({Event::key(key::PgDn), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Right),
               Event::key(key::Enter)});
  Value rate;
  EXPECT_FALSE(KURSPOBIERZ(rate, Value("EUR"), Value(day(9))));
  EXPECT_DOUBLE_EQ(rate.number(), 1);
  // Three boxes: the dialog, the refusal of the day-10 date, and the missing-rate warning.
  ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[1], wrong);
  EXPECT_EQ(boxes[2].rfind(missing_box, 0), 0u);

  // Unit 7; Esc and "Powtórz": the form again, still with unit 7, and a zero
  // buying rate refused before it; Esc and "Zaniechaj".
  boxes.clear();
  // Four Downs reach the unit field, where 7 is typed.
  con->script({Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down)});
  con->script_text("7");
  con->script({Event::key(key::PgDn), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Enter)});
  // After "Powtórz" the form opens again, still holding unit 7; one Down reaches the buying rate,
  // which is set to zero.
  con->script({Event::key(key::Down)});
  con->script_text("0");
  con->script({Event::key(key::PgDn), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Right),
               Event::key(key::Enter)});
  EXPECT_FALSE(KURSPOBIERZ(rate, Value("EUR"), Value(day(9))));
  EXPECT_DOUBLE_EQ(rate.number(), 1);
  ASSERT_EQ(boxes.size(), 6u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[1], bad_unit);
  EXPECT_EQ(boxes[2].rfind(missing_box, 0), 0u);
  EXPECT_EQ(boxes[3], boxes[0]);  // the form again
  EXPECT_EQ(boxes[4], wrong);
  EXPECT_EQ(boxes[5].rfind(missing_box, 0), 0u);
  // None of the refused entries is written: the table still holds its one row.
  EXPECT_EQ(stored_rates().size(), 1u);
  EXPECT_EQ(con->script_left(), 0u);
}


// While the dialog runs, the caller's bindings for Down and key -5 must not fire. Down must move
// within the form, and both bindings must be back in place afterwards.
TEST_F(CurrencyRates, DialogKeepsTheCallersHotKeysOutOfTheForm) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}});
  int calls = 0;
  Value hot = Value::block([&calls](std::span<Value>) -> Value {
    ++calls;
    return {};
  });
  console().set_key(key::Down, hot);
  console().set_key(-5, hot);
  con->script({Event::key(key::Down), Event::key(key::Esc), Event::key(key::Right), Event::key(key::Enter)});
  Value rate;
  EXPECT_FALSE(KURSPOBIERZ(rate, Value("EUR"), Value(day(9))));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(console().key_binding(key::Down).same(hot));
  EXPECT_TRUE(console().key_binding(-5).same(hot));
  // The bindings are removed so that later tests start without them.
  console().set_key(key::Down, {});
  console().set_key(-5, {});
}

// The print-form lookups never open the dialog. With no rate on or before the date, they answer 0,
// an empty table number and an empty date.
TEST_F(CurrencyRates, PrintFormLookUpsNeverAsk) {
  write_rates({{"EUR", day(10), 4.30, 4.35, 4.3215, 1}});
  ASSERT_TRUE(VANTOPEN(kRatesTable, {}, "P"));
  // The table opens on its only row, so the table number is written into that row.
  table::area(kRatesTable).put("TABELA_KUR", Value("001/A"));
  table::area(kRatesTable).commit();
  VANTCLOSE(Value(kRatesTable));
  EXPECT_DOUBLE_EQ(FRMKURS(Value("EUR"), Value(day(12))), 4.3215);
  EXPECT_DOUBLE_EQ(FRMKURS(Value("EUR"), Value(day(9))), 0);
  EXPECT_EQ(FRMNRTBL(Value("EUR"), Value(day(12))).text(), "001/A");
  EXPECT_EQ(FRMDATETBL(Value("EUR"), Value(day(12))).date(), day(10));
  EXPECT_EQ(FRMNRTBL(Value("EUR"), Value(day(9))).text(), "");
  EXPECT_EQ(FRMDATETBL(Value("EUR"), Value(day(9))).date(), Date{});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CurrencyRates, PrintCurrencyIsTheDefaultUntilChanged) {
  EXPECT_EQ(WALWYDRUKU(), "ZLN");
  // Passing a currency answers the previous print currency and sets the new one for later calls.
  EXPECT_EQ(WALWYDRUKU(Value("EUR")), "ZLN");
  EXPECT_EQ(WALWYDRUKU(), "EUR");
  DISPWALWYDRUKU();
  // Below the command line, ending two columns before the right edge.
  EXPECT_EQ(kpr::testing::dump_row(con->screen_dump(), 3), padl("Waluta: EUR", 78));
}

// The unit is typed as 100 and the rate as 4.5, so the field gets the rate of one unit, 4.5 / 100
// = 0.045, shown with eight decimals.
TEST_F(CurrencyRates, FieldRateDialogShowsTheRateOfOneUnit) {
  Value field = Value::num(0, 8);
  FieldAccess f = field_access(field);
  con->script_text("100");
  con->script({Event::key(key::Enter)});
  con->script_text("4.5");
  con->script({Event::key(key::Up), Event::key(key::PgDn)});
  EXPECT_TRUE(READKURS(f));
  EXPECT_DOUBLE_EQ(field.number(), 0.045);
  EXPECT_NE(con->shown_with("Po przeliczeniu:       0.04500000"), "") << con->shown.back();

  // Esc makes READKURS answer false and leaves the field's earlier value in place.
  con->script({Event::key(key::Esc)});
  EXPECT_FALSE(READKURS(f));
  EXPECT_DOUBLE_EQ(field.number(), 0.045);
}

}  // namespace
}  // namespace kpr
