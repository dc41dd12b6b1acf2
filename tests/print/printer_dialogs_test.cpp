// The settings dialog's list operations and the configuration dialog.
#include "framework/settings/parameter_store.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/registry_store.h"
#include "print_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/colors.h"

namespace kpr::print_testing {
namespace {

struct PrinterDialogs : PrintFixture {
  static Value record(const std::string& name, bool is_default = false) {
    Value r = default_printer_record();
    at_ref(r, prn::Device) = Value(name);
    at_ref(r, prn::Name) = Value(name);
    at_ref(r, prn::Default) = Value(is_default);
    return r;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Value& r : printer_list()) out.push_back(at(r, prn::Name).text());
    return out;
  }
  void SetUp() override {
    colour_roles() = default_colour_roles();
    build_colour_strings();
  }
};

TEST_F(PrinterDialogs, AddingPutsTheNewPrinterInPlaceAndTheEditedOneLast) {
  spool->names = {"A", "B", "C", "D"};
  read_system_printers();
  printer_list() = {record("A"), record("B"), record("C")};
  current_printer_record() = complete_printer_record(deep_copy(printer_list()[1]));
  PRNCONFGET(prn::Length, Value(70));  // edited, not yet stored back
  EXPECT_EQ(add_printer_at(2, "D"), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "D", "C", "B"}));
  EXPECT_EQ(at(printer_list()[3], prn::Length).number(), 70);
  EXPECT_EQ(printer_text(prn::Name), "D");
}

TEST_F(PrinterDialogs, DeletingMovesToThePreviousEntryOrTheFirst) {
  printer_list() = {record("A", true), record("B"), record("C")};
  EXPECT_EQ(delete_printer_at(1), 1);
  EXPECT_EQ(last_alert(), std::string("Usunięto drukarkę domyślną systemu TQ-VANT."_cp));
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(printer_text(prn::Name), "B");
  EXPECT_EQ(delete_printer_at(2), 1);
  EXPECT_EQ(printer_text(prn::Name), "B");
  EXPECT_EQ(delete_printer_at(1), 0);
  EXPECT_TRUE(printer_list().empty());
}

TEST_F(PrinterDialogs, DeletingTheOnlyPrinterInTheDialogEndsItWithTheStoredListReadAgain) {
  spool->names = {"A"};
  read_system_printers();
  printer_list() = {record("A", true)};
  ASSERT_TRUE(PRNSSAVECONFIG());
  // Down to "Usuń" (past the default box, the two types, "Konfiguracja",
  // the two tests, "Zastąp systemowymi" and "Dopisz"), then Enter.
  for (int i = 0; i < 9; ++i) console_->push_key(key::Down);
  console_->push_key(key::Enter);
  PRNSETCONFIG(true);
  bool told = false;
  for (auto& a : alerts) told = told || a.text == "W systemie brak zdefiniowanych drukarek.";
  EXPECT_TRUE(told) << last_alert();
  EXPECT_EQ(names(), (std::vector<std::string>{"A"}));  // read again from the store
}

TEST_F(PrinterDialogs, EscLeavesTheDialogWithTheStoredList) {
  spool->names = {"A", "B"};
  read_system_printers();
  printer_list() = {record("A", true), record("B")};
  ASSERT_TRUE(PRNSSAVECONFIG());
  printer_list().push_back(record("C"));  // not stored
  console_->push_key(key::Esc);
  PRNSETCONFIG(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(selected_printer_name(), "A");
}

TEST_F(PrinterDialogs, ADotMatrixPageOfThirtyColumnsOrFiveLinesIsRefused) {
  driver_file(four_line_driver_file());
  spool->names = {"Igla"};
  read_system_printers();
  current_printer_record() = record("Igla");
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("IGLA24"));
  auto type = [&](const char* text) {
    console_->push_key(key::CtrlY);
    console_->push_text(text);
    console_->push_key(key::Enter);
  };
  console_->push_key(key::Enter);  // driver
  console_->push_key(key::Enter);  // character set
  type("30");                      // refused: the width field stays
  type("31");
  type("5");                       // refused: the length field stays
  type("6");
  console_->push_key(key::PgDn);
  ASSERT_TRUE(configure_printer());
  EXPECT_EQ(PRNCONFGET(prn::Width).number(), 31);
  EXPECT_EQ(PRNCONFGET(prn::Length).number(), 6);
  // Cancelled, the record is as it was.
  console_->push_key(key::Esc);
  EXPECT_FALSE(configure_printer());
  EXPECT_EQ(PRNCONFGET(prn::Width).number(), 31);
}

TEST_F(PrinterDialogs, ValueListsOfTheDialogs) {
  auto papers = paper_list();
  ASSERT_EQ(papers.size(), 66u);
  EXPECT_EQ(papers[0], (std::pair<std::string, int>{"LETTER           ", 1}));
  EXPECT_EQ(papers[46].second, 47);
  EXPECT_EQ(papers[47], (std::pair<std::string, int>{"LETTER_EXTRA     ", 50}));
  EXPECT_EQ(papers[65], (std::pair<std::string, int>{"A3_EXTRA_TRANS   ", 68}));
  auto sets = font_charset_list();
  ASSERT_EQ(sets.size(), 20u);
  EXPECT_EQ(sets[18], (std::pair<std::string, int>{"EASTEUROPE_CHARSET ", 238}));
  EXPECT_EQ(dot_charset_list()[2], (std::pair<std::string, int>{"MAZOVIA      ", 256}));
  EXPECT_EQ(quality_list()[3], (std::pair<std::string, int>{"Najlepszy (1200)", 1200}));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PrinterDialogs, DopiszInTheDialogKeepsTheEditedPrinterAtTheEnd) {
  spool->names = {"A", "B", "C", "D"};
  read_system_printers();
  printer_list() = {PrinterDialogs::record("A", true), PrinterDialogs::record("B"), PrinterDialogs::record("C")};
  ASSERT_TRUE(PRNSSAVECONFIG());
  console_->push_key(key::Space);  // the printers' list
  console_->push_key(key::Down);
  console_->push_key(key::Enter);  // B
  for (int i = 0; i < 8; ++i) console_->push_key(key::Down);
  console_->push_key(key::Enter);  // "Dopisz"
  console_->push_key(key::Enter);  // "Nowa drukarka": D, the only one left
  console_->push_key(key::PgDn);   // the dialog again: "Zapisz"
  PRNSETCONFIG(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "D", "C", "B"}));
  std::vector<Value> stored = read_stored_printer_list();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(at(stored[1], prn::Name).text(), "D");
  EXPECT_EQ(at(stored[3], prn::Name).text(), "B");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PrinterDialogs, ConfirmingAPagePrinterUnchangedKeepsItsFonts) {
  spool->names = {"Biuro"};
  read_system_printers();
  current_printer_record() = PrinterDialogs::record("Biuro");
  select_printer_name("Biuro");
  console_->push_key(key::PgDn);
  ASSERT_TRUE(configure_printer());
  EXPECT_EQ(printer_text(prn::Font), "Courier New CE");
  EXPECT_EQ(printer_text(prn::FormFont), "Courier New");
  EXPECT_EQ(PRNCONFGET(prn::Paper).number(), 9);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// Another printer chosen in "Drukarka:" shows its own record in every field
// as soon as the choice is left, the type and whether it is installed
// included, not the printer shown before until the cursor passes there.
TEST_F(PrinterDialogs, AnotherPrinterChosenShowsItsOwnTypeAndInstallationAtOnce) {
  spool->names = {"Biuro"};
  read_system_printers();
  Value dot_matrix = PrinterDialogs::record("Igla");
  at_ref(dot_matrix, prn::Type) = Value(1);
  printer_list() = {PrinterDialogs::record("Biuro", true), dot_matrix};
  ASSERT_TRUE(PRNSSAVECONFIG());
  auto probe = std::make_unique<kpr::testing::ProbeConsole>();
  kpr::testing::ProbeConsole* con = probe.get();
  std::unique_ptr<Console> previous = install_console(std::move(probe));
  // The list, "Igla", the choice left for the default box; Esc there.
  con->script_keys({key::Space, key::Down, key::Enter, key::Down, key::Esc});
  PRNSETCONFIG(true);
  EXPECT_EQ(con->script_left(), 0u);
  const std::vector<std::string> shown = con->shown;
  install_console(std::move(previous));
  ASSERT_FALSE(shown.empty());
  // The screen as the default box waits for the Esc.
  const std::string at_default = shown.back();
  auto row_with = [&](const char* utf8) {
    for (const std::string& r : kpr::testing::dump_rows(at_default))
      if (r.find(utf8) != std::string::npos) return r;
    return std::string();
  };
  EXPECT_NE(row_with("Drukarka: [Igla").find("Igla"), std::string::npos) << at_default;
  EXPECT_NE(row_with("Drukarka igłowa:").find("(■)"), std::string::npos) << at_default;
  EXPECT_NE(row_with("Drukarka standardowa:").find("( )"), std::string::npos) << at_default;
  EXPECT_NE(row_with("Zainstalowana w systemie:").find("[ ]"), std::string::npos) << at_default;
}

}  // namespace
}  // namespace kpr::print_testing
