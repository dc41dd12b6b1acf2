// The printer list: stored records, the start-up, the choice of a printer.
#include "framework/module_identity.h"
#include "framework/settings/parameter_store.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/registry_store.h"
#include "print_fixture.h"
#include "tests/framework/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace kpr::print_testing {
namespace {

struct PrinterList : PrintFixture {
  // A record of the printer `name`, shortened to `elements`.
  static Value record(const std::string& name, bool is_default = false, size_t elements = 26) {
    Value r = default_printer_record();
    at_ref(r, prn::Device) = Value(name);
    at_ref(r, prn::Name) = Value(name);
    at_ref(r, prn::Default) = Value(is_default);
    r.arr().resize(elements);
    return r;
  }
  void store(std::vector<Value> records) {
    registry::write_text(kPrinterListKey, "", A2S(Value::array(Array(records.begin(), records.end()))));
  }
  std::string stored_text() { return registry::read_text(kPrinterListKey, ""); }
  void queues(std::vector<std::string> names, std::string def) {
    spool->names = std::move(names);
    spool->default_name = std::move(def);
    read_system_printers();
  }
};

TEST_F(PrinterList, StoredRecordsAreCompletedAndDamagedOnesTakeTheirDefaults) {
  Value shortened = record("Biuro", true, 22);
  at_ref(shortened, prn::Length) = Value(70);
  store({shortened});
  std::vector<Value> list = read_stored_printer_list();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].arr().size(), 26u);
  for (int n = 23; n <= 26; ++n) EXPECT_EQ(at(list[0], size_t(n)).number(), 0) << n;
  for (size_t n = 1; n <= 22; ++n) EXPECT_TRUE(kpr::testing::deep_equal(at(list[0], n), at(shortened, n))) << n;
  // An element of the wrong kind takes its default; a stored value that is
  // no list of records is no stored list.
  Value damaged = record("Biuro");
  at_ref(damaged, prn::Length) = Value("sixty");
  at_ref(damaged, prn::Landscape) = Value(3);
  store({damaged});
  list = read_stored_printer_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(at(list[0], prn::Length).number(), 66);
  EXPECT_FALSE(at(list[0], prn::Landscape).logical());
  for (const char* text : {"not a list", ""}) {
    registry::write_text(kPrinterListKey, "", text);
    EXPECT_TRUE(read_stored_printer_list().empty()) << text;
  }
  store({record("A")});
  registry::write_text(kPrinterListKey, "", A2S(make_array({record("A"), Value("x")})));
  EXPECT_TRUE(read_stored_printer_list().empty());
}

TEST_F(PrinterList, OnePrinterIsTheDefaultAndTheListSurvivesARestart) {
  queues({"Biuro"}, "");
  store({record("Biuro", false)});
  PRNGETCONFIG();
  EXPECT_TRUE(alerts.empty()) << last_alert();
  EXPECT_EQ(selected_printer_name(), "Biuro");
  EXPECT_TRUE(PRNCONFGET(prn::Default).logical());
  // Stored as typed value text and read back the same after a restart.
  ASSERT_TRUE(PRNSSAVECONFIG());
  Value again = S2A(stored_text());
  ASSERT_TRUE(again.is_array());
  EXPECT_TRUE(kpr::testing::deep_equal(again.arr()[0], printer_list()[0]));
  printer_list().clear();
  reset_printer_selection();
  PRNGETCONFIG();
  EXPECT_EQ(selected_printer_name(), "Biuro");
}

TEST_F(PrinterList, StartUpSituations) {
  struct Case {
    std::string what;
    std::vector<std::string> queues;
    std::string system_default;
    std::vector<Value> stored;
    std::deque<int> answers;
    std::string message;  // the one box shown, "" for none
    std::string selected;
    size_t list_size;
    bool stored_after_unchanged;
  } cases[] = {
      {"no queue, nothing stored", {}, "", {}, {}, "Brak drukarek zainstalowanych w systemie.;Wydruki z systemu nie będą możliwe do uzyskania.;;Bez drukarki działają: podgląd na ekranie (\"Ekran\"),;zbiór wydruku (\"Zbiór\"), arkusze (\"Zbiór XML\", \"Excel\").;Drukarkę dodaje się w systemie jako kolejkę CUPS,;potem: \"A Administracja\" -> \"2 Parametry drukarki\".", "", 0, true},
      {"three queues, nothing stored", {"A", "B", "C"}, "B", {}, {}, "", "B", 3, false},
      {"two stored, no default, Kontynuacja", {"A", "B"}, "", {record("A"), record("B")}, {1}, "Nie zdefiniowano drukarki domyślnej dla systemu TQ-VANT", "", 2, true},
      {"two stored, no default, Z Windows", {"A", "B"}, "B", {record("A"), record("B")}, {3}, "Nie zdefiniowano drukarki domyślnej dla systemu TQ-VANT;Przyjąć domyślną drukarkę z systemu Windows ?", "B", 2, true},
  };
  for (const Case& c : cases) {
    alerts.clear();
    printer_list().clear();
    reset_printer_selection();
    registry::write_text(kPrinterListKey, "", c.stored.empty() ? std::string() : A2S(Value::array(Array(c.stored.begin(), c.stored.end()))));
    queues(c.queues, c.system_default);
    const std::string before = stored_text();
    answers = c.answers;
    PRNGETCONFIG();
    if (c.message.empty()) {
      EXPECT_TRUE(alerts.empty()) << c.what << ": " << last_alert();
    } else {
      ASSERT_EQ(alerts.size(), 1u) << c.what;
      EXPECT_EQ(alerts[0].text, cp::from_utf8(c.message)) << c.what;
    }
    EXPECT_EQ(selected_printer_name(), c.selected) << c.what;
    EXPECT_EQ(printer_list().size(), c.list_size) << c.what;
    if (c.stored_after_unchanged) {
      EXPECT_EQ(stored_text(), before) << c.what;
    }
    if (c.selected.empty()) {
      EXPECT_TRUE(kpr::testing::deep_equal(current_printer_record(), default_printer_record())) << c.what;
    }
  }
  // The list read from the system: the system's default carries the flag.
  printer_list().clear();
  reset_printer_selection();
  registry::write_text(kPrinterListKey, "", "");
  queues({"A", "B", "C"}, "B");
  PRNGETCONFIG();
  ASSERT_EQ(printer_list().size(), 3u);
  EXPECT_FALSE(at(printer_list()[0], prn::Default).logical());
  EXPECT_TRUE(at(printer_list()[1], prn::Default).logical());
  EXPECT_EQ(at(printer_list()[2], prn::Name).text(), "C");
  EXPECT_EQ(at(printer_list()[2], prn::Quality).number(), 600);
  EXPECT_FALSE(at(printer_list()[2], prn::EjectAfter).logical());
  EXPECT_EQ(read_stored_printer_list().size(), 3u);
  // "Z Windows" flagged B for the session only: the stored list keeps no default.
  printer_list().clear();
  store({record("A"), record("B")});
  answers = {3};
  PRNGETCONFIG();
  EXPECT_TRUE(at(printer_list()[1], prn::Default).logical());
  EXPECT_FALSE(at(read_stored_printer_list()[1], prn::Default).logical());
}

TEST_F(PrinterList, TheChoiceShowsOnlyInstalledPrintersAndTakesTheRecordOfTheFullList) {
  queues({"B", "C"}, "");
  printer_list() = {record("A"), record("B"), record("C")};
  at_ref(printer_list()[2], prn::Length) = Value(72);
  console_->push_key(key::Down);
  console_->push_key(key::Enter);
  EXPECT_EQ(PRNSLIST(false), 2);
  EXPECT_EQ(selected_printer_name(), "C");
  EXPECT_EQ(PRNCONFGET(prn::Length).number(), 72);
  EXPECT_FALSE(print_destination().to_file);
  EXPECT_EQ(print_destination().name, "C");
  // With marking, the default is marked and preselected.
  at_ref(printer_list()[2], prn::Default) = Value(true);
  at_ref(printer_list()[2], prn::Length) = Value(66);
  {
    // A console that keeps what the list showed.
    auto probe = std::make_unique<kpr::testing::ProbeConsole>();
    auto* con = probe.get();
    auto before = install_console(std::move(probe));
    con->script_keys({key::Enter});
    EXPECT_EQ(PRNSLIST(true), 2);
    std::string shown = con->shown_with("Proszę wybrać drukarkę.");
    EXPECT_NE(shown.find("■ C"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  B"), std::string::npos) << shown;
    install_console(std::move(before));
  }
  EXPECT_EQ(PRNCONFGET(prn::Length).number(), 66);
  console_->push_key(key::Esc);
  EXPECT_EQ(PRNSLIST(true), 0);
  // WINPRNSSCAN finds a name with ".PRN" appended too.
  printer_list().push_back(record("WYDRUK.PRN"));
  EXPECT_EQ(WINPRNSSCAN("c"), 3);
  EXPECT_EQ(WINPRNSSCAN("wydruk"), 4);
  EXPECT_EQ(WINPRNSSCAN("brak"), 0);
}

TEST_F(PrinterList, FlagsAnswerTheirOldValueAndChangeOnlyForALogical) {
  PRNGETCONFIG();
  EXPECT_TRUE(GETCHANGEPRN());
  EXPECT_FALSE(GETCHOICESCRN());
  EXPECT_TRUE(SETCHANGEPRN(Value(false)));
  EXPECT_FALSE(SETCHANGEPRN(Value(1)));
  EXPECT_FALSE(GETCHANGEPRN());
  EXPECT_FALSE(SETCHOICESCRN(Value(true)));
  EXPECT_TRUE(GETCHOICESCRN());
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PrinterList, ChoosingTheDefaultAndThePropertiesTarget) {
  queues({"A", "B"}, "");
  printer_list() = {PrinterList::record("A"), PrinterList::record("B", true)};
  // PRNSCHOICE takes the default without asking.
  EXPECT_EQ(PRNSCHOICE(), 2);
  EXPECT_EQ(selected_printer_name(), "B");
  // Without a default it asks.
  WINCLEARDEF();
  EXPECT_FALSE(at(printer_list()[1], prn::Default).logical());
  console_->push_key(key::Enter);
  EXPECT_EQ(PRNSCHOICE(), 1);
  EXPECT_EQ(selected_printer_name(), "A");
  // The output menu's "Drukarki...": the choice, or the settings.
  answers = {1};
  console_->push_key(key::Down);
  console_->push_key(key::Enter);
  EXPECT_EQ(WINCHOICEPRNPROPERTY(), 2);
  EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{cp::from_utf8("Wybór drukarki"), cp::from_utf8("Zmiana właściwości")}));
  // PRNSSETDEFAULT moves the flag and selects the printer.
  PRNSSETDEFAULT(1);
  EXPECT_TRUE(at(printer_list()[0], prn::Default).logical());
  EXPECT_FALSE(at(printer_list()[1], prn::Default).logical());
  EXPECT_EQ(selected_printer_name(), "A");
  PRNSSETDEFAULT(5);  // no such position: nothing changes
  EXPECT_TRUE(at(printer_list()[0], prn::Default).logical());
  // WINPRNADDWIN adds the system's printers not yet in the list.
  queues({"A", "B", "C"}, "");
  WINPRNADDWIN();
  ASSERT_EQ(printer_list().size(), 3u);
  EXPECT_EQ(at(printer_list()[2], prn::Name).text(), "C");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// The launcher reads no printers at its start: its prints (the data-set
// administration's reports) take the stored default printer when they
// first print, and with none stored the advice names where printers are
// set, which is not the launcher's own menu.
TEST_F(PrinterList, AProgramThatReadNoPrintersAtItsStartPrintsOnTheStoredDefault) {
  const int module = USER_SYSTEM();
  const std::string without =
      "Brak drukarki.;;Bez drukarki działają: podgląd na ekranie (\"Ekran\"),;zbiór wydruku (\"Zbiór\"), arkusze "
      "(\"Zbiór XML\", \"Excel\").;Drukarkę dodaje się w systemie jako kolejkę CUPS,;";
  struct Case {
    const char* what;
    int module;
    std::vector<Value> stored;
    bool printed;
    std::string selected, message;
  } cases[] = {
      {"the launcher, a default stored", 9, {record("A"), record("B", true)}, true, "B", ""},
      {"the launcher, nothing stored", 9, {}, false, "",
       without + "potem w module księgi uruchomionym z tego menu:;\"A Administracja\" -> \"2 Parametry drukarki\"."},
      {"the ledger, nothing stored", 15, {}, false, "",
       without + "potem: \"A Administracja\" -> \"2 Parametry drukarki\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    USER_SYSTEM(c.module);
    alerts.clear();
    queues({"A", "B"}, "A");
    registry::write_text(kPrinterListKey, "",
                         c.stored.empty() ? std::string() : A2S(Value::array(Array(c.stored.begin(), c.stored.end()))));
    // As the program stands before its first print: no list read, nothing selected.
    printer_list().clear();
    reset_printer_selection();
    // The output menu's choice of the default, then the printer object.
    EXPECT_EQ(PRNSCHOICE(), c.printed ? 2 : 0);
    EXPECT_EQ(WININITPRN(), c.printed);
    EXPECT_EQ(selected_printer_name(), c.selected);
    if (c.message.empty()) {
      EXPECT_TRUE(alerts.empty()) << last_alert();
    } else {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].text, cp::from_utf8(c.message));
    }
    WINENDPRN();
  }
  USER_SYSTEM(module);
}

}  // namespace
}  // namespace kpr::print_testing
