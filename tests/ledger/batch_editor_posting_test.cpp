// From the editor to the book: a posting order entered through the menus'
// register, checked with Ctrl+F2, then "3 Zapis do księgi" on the same
// batch directory.
#include <gtest/gtest.h>

#include "ledger/batches/batch_editor.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "registers/customers_table.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/posting_fixture.h"
#include "ui/registers/form_register.h"
#include "ui/registers/register_dispatcher.h"

using namespace kpr;

namespace {

// Posts through the real book with the editor's functions, in a scratch installation where every
// user right is granted.
struct EditorToBook : kpr::testing_support::PostingFixture {
  void SetUp() override {
    PostingFixture::SetUp();
    register_form_register_functions();
    register_batch_editor_functions();
    register_customers_table_functions();
    reset_batch_editor_memory();
    vars::set("MEMWAR", Value("9,999,999.99"));
    vars::set("MEMDLK", Value(5));
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string group = arg(a, 1).text();
      return Value(group == "15_KPR" ? "C:\\KPR\\" : group == "04_BA0" ? "C:\\KL\\" : "");
    });
    // Granted for the test and taken back in TearDown.
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return true; });
    // The scratch installation has no users table; its boxes are not what
    // this test looks at.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      // Boxes other than the users table's open errors are recorded and then answered by the
      // program's own function.
      const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (text.rfind("Open error", 0) == 0) return Value(1);
      boxes.push_back(text);
      return MYALERT_fn(a);
    });
    std::filesystem::create_directories(root / "C" / "KL");
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    // The customers table is created empty under C:\KL\, where SETDRVRPATH sends group 04_BA0.
    table::create("C:\\KL\\KLIENCI.DBF", table::fields_from_value(customer_side_structure(33)));
    ASSERT_TRUE(VANTOPEN(33, {}, "P"));
    table::close_all();
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "AP"));
    table::close_all();
    CLEARBLOCK();
    SETEXIT(Value(3));
  }
  void TearDown() override {
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return false; });
    functions::add("MYALERT", [](std::span<Value> a) -> Value { return MYALERT_fn(a); });
    reset_batch_editor_memory();
    PostingFixture::TearDown();
  }
  // Enters a whole line: Enter accepts the line number and the five-character code leaves by
  // itself. The amount is typed, then Enter leaves it and another passes the customer. Home goes
  // to the start of the date, the document number follows, and three Enters finish and confirm.
  void line(const std::string& code, const std::string& amount, const std::string& doc) {
    con->script_keys({key::Enter});
    con->script_text(code);
    con->script_text(amount);
    con->script_keys({key::Enter, key::Enter, key::Home});
    con->script_text("2024.03.04");  // a full field is left by itself
    con->script_text(doc);
    con->script_keys({key::Enter, key::Enter, key::Enter});
  }
};

TEST_F(EditorToBook, ALineEnteredInTheEditorIsPosted) {
  month();
  // Zakupy is the second kind in name order; its empty batch is created.
  con->script_keys({key::Down, key::Enter, key::Enter});
  // The second row is chosen and the batch is named ZAK03.
  con->script_keys({key::Down});
  con->script_text("ZAK03");
  con->script_keys({key::Enter});
  con->script_text("Z/1");
  con->script_keys({key::Enter, key::Enter});
  con->script_keys({'D'});
  line("10001", "1000", "FV1");
  line("11001", "45.5", "FV2");
  con->script_keys({key::Esc});
  // Ctrl+F2 checks the batch and Enter closes the box that reports the result.
  con->script_keys({-21, key::Enter});  // Ctrl+F2 and its box
  con->script_keys({key::Esc});
  // Runs the editor the way the menu starts it, and every key scripted above is consumed there.
  kpr::testing_support::run_batch_editor_register();
  EXPECT_TRUE(shown("Kontrola paczki;przebiegła pomyślnie"_cp));
  EXPECT_EQ(batch_editor_memory().directory.text(), purchases_dir);

  // The keys choose the same batch directory in the posting menu.
  con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
  functions::call("KPRPRZE");
  EXPECT_TRUE(shown("Zapis do księgi przebiegł poprawnie.;Paczka została dopisana."_cp));
  // Each code is debited with its line's amount, and the book holds both lines under order Z/1,
  // totalling 1045.50.
  EXPECT_EQ(debit("10001"), 1000.00);
  EXPECT_EQ(debit("11001"), 45.50);
  auto lines = book();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, "Z/1");
  EXPECT_EQ(lines[0].amount + lines[1].amount, 1045.50);
}

}  // namespace
