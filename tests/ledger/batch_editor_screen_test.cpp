// The batch editor on the in-memory console: the batch dialog, the number
// and date of a posting order, the header rows, lines added through the
// line form and the end of work.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

#include "ledger/posting/posting.h"
#include "ledger/book/posting_order_printouts.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "print/printers/printer_config.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "registers/customers_table.h"
#include "tests/ledger/customers_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "ui/registers/form_register.h"
#include "ui/registers/register_dispatcher.h"

using namespace kpr;

namespace {

using kpr::testing::dump_row;

struct BatchEditorScreen : kpr::testing_support::BatchEditorFixture {
  void SetUp() override {
    BatchEditorFixture::SetUp();
    quiet = false;
    // The operator's rights level in the module.
    functions::add("USER_RIGHT", [this](std::span<Value> a) -> Value { return double(level) <= arg(a, 1).number(); });
    register_form_register_functions();
    // The year's column register and definitions, and an empty batch.
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "AP"));
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "AP"));
    open_batch();
    table::close_all();
    // The customers table with one customer.
    kpr::testing_support::one_customer_table(root, "ORANGE");
    CLEARBLOCK();
    SETEXIT(Value(3));
  }

  void TearDown() override {
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return false; });
    BatchEditorFixture::TearDown();
  }
  int level = 1;

  void type(const std::string& utf8) { con->script_text(utf8); }
  void press(std::initializer_list<int> ks) { con->script_keys(ks); }
  void run() { kpr::testing_support::run_batch_editor_register(); }

  // The screen shown while the command bar waited with the text on it.
  std::string screen_with(const std::string& utf8) const { return con->shown_with(utf8); }
};

// The batch dialog and a new posting order: month, identifier and number
// with their refusals.
void enter_new_batch(BatchEditorScreen& t) {
  t.press({key::Down});            // from the month to the identifier
  t.press({key::Enter, key::Enter});  // empty: refused, the box closed
  t.type("ZAK 1");
  t.press({key::Enter, key::Enter});  // a blank: refused
  t.press({key::Home});
  t.type("ZAK03");
  t.press({key::Enter});
  t.press({key::Enter, key::Enter});  // empty number: refused
  t.type("Z/1");
  t.press({key::Enter});
  t.press({key::Enter});           // the proposed date
}

// A line through the line form: the number proposed, the code (leaving
// the field when full), the amount, the proposed date, the document.
void enter_line(BatchEditorScreen& t, const std::string& code, const std::string& amount, const std::string& doc) {
  t.press({key::Enter});
  t.type(code);
  t.type(amount);
  t.press({key::Enter, key::Enter, key::Enter});
  t.type(doc);
  t.press({key::Enter, key::Enter, key::Enter});
}

TEST_F(BatchEditorScreen, ANewBatchTakesItsHeaderAndLinesAndIsKept) {
  batch_editor_memory().directory = Value(dir);
  enter_new_batch(*this);
  press({'D'});
  enter_line(*this, "10001", "1000", "FV1");
  enter_line(*this, "11001", "45.5", "FV2");
  press({key::Esc});  // the third form: no more lines
  press({key::Esc});  // leaves the editor
  run();
  EXPECT_TRUE(shown("Pole musi być wypełnione!"_cp));
  EXPECT_TRUE(shown("Wprowadzono błędne/niepełne dane!"_cp));
  // The refusal says what an identifier may hold.
  EXPECT_TRUE(shown("Identyfikator paczki: do 8 liter A-Z (bez polskich"_cp));
  EXPECT_TRUE(shown("znaków), cyfr, _ i -, bez spacji i kropek."_cp));
  EXPECT_TRUE(shown("Numer PK nie może być pusty."_cp));

  // The command bar waiting after the lines were added.
  const std::string list = con->shown.back();
  // Rows 3 to 23 as the cells hold them (the list's arrow column is the
  // frame's right edge: with no arrow due it shows the frame).
  const std::vector<std::string> want = {
      "┌──────────────────────────────────────────────────────────────────────────────┐",
      "│Miesiąc: 2024/03    Identyfikator paczki: ZAK03            PK: Z/1            │",
      "│Data: 24.03.31                                     Użytkownik:  0             │",
      "├──────────────────────────────────────────────────────────────────────────────┤",
      "│     Lp Kolumna                      Wartość      Data oper.    Dowód księgowy│",
      "│>     1 10-001                      1,000.00      24.03.01      FV1           │",
      "│      2 11-001                         45.50      24.03.01      FV2           │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "├──────────────────────────────────────────────────────────────────────────────┤",
      "│ Klient:                 Opis zdarzenia gosp.:                                │",
      "│  Uwagi:                                                                      │",
      "│                                                       SUMA:     1,045.50     │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
  };
  EXPECT_EQ(dump_row(list, 0).find("WPROWADZANIE DOKUMENTÓW") != std::string::npos, true);
  for (int r = 3; r <= 23; ++r) EXPECT_EQ(dump_row(list, r), want[size_t(r - 3)]) << "row " << r;

  // The lines as written: both dates hold the operation date.
  table::close_all();
  ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(dir)));
  table::Area& t = lines();
  t.set_order(1);
  ASSERT_EQ(t.reccount(), 2u);
  const Date op = US_DATA(Value("03"));
  for (uint32_t r = 1; r <= 2; ++r) {
    t.go_to(r);
    EXPECT_EQ(t.get("NRDOW").text(), "Z/1       ");
    EXPECT_EQ(t.get("NR_POZ").number(), r);
    EXPECT_EQ(t.get("STR").text(), "W");
    EXPECT_EQ(t.get("DATA_K").date(), op);
    EXPECT_EQ(t.get("DATA_OP").date(), op);
    EXPECT_EQ(t.get("DATA_DOW").date(), make_date(2024, 3, 31));
  }
  t.go_to(2);
  EXPECT_EQ(t.get("KONTO").text().substr(0, 5), "11001");
  EXPECT_DOUBLE_EQ(t.get("WARTOSC").number(), 45.5);
  EXPECT_EQ(std::string(alltrim(t.get("FAKTURA").text())), "FV2");
  // The batch file took the identifier and month; the header table went.
  vars::set("PACZ_NR", Value());
  vars::set("PACZ_MCKS", Value());
  ASSERT_TRUE(mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_")));
  EXPECT_EQ(vars::get("PACZ_NR").text(), "ZAK03   ");
  EXPECT_EQ(vars::get("PACZ_MCKS").text(), "03");
  EXPECT_FALSE(exists("DOW_PK.DBF"));
  EXPECT_EQ(batch_editor_memory().directory.text(), dir);
  EXPECT_TRUE(GETDIRPACZ().is_nil());
}

// A line typed in is on the debit side and is the one sub-line of its
// number, whether new lines repeat the previous one or start empty (the
// first line of a posting order has none before it to repeat).
TEST_F(BatchEditorScreen, ATypedLineIsADebitAndItsNumbersOneSubLine) {
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "new lines repeat the previous one" : "new lines start empty");
    for (const char* name : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX",
                             "PACZKA.MEM"})
      std::filesystem::remove(host_dir / name);
    open_batch();
    table::close_all();
    vars::set("MEMPOWT", Value(repeat));
    reset_batch_editor_memory();
    batch_editor_memory().directory = Value(dir);
    con->shown.clear();
    enter_new_batch(*this);
    press({'D'});
    enter_line(*this, "10001", "1000", "FV1");
    press({key::Esc, key::Esc});
    run();
    table::close_all();
    ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(dir)));
    table::Area& t = lines();
    ASSERT_EQ(t.reccount(), 1u) << (con->shown.empty() ? std::string() : con->shown.back());
    t.go_to(1);
    EXPECT_EQ(t.get("STR").text(), "W");
    EXPECT_EQ(t.get("KOL_POZ").number(), 1);
    EXPECT_EQ(t.get("NR_POZ").number(), 1);
    table::close_all();
  }
}

TEST_F(BatchEditorScreen, TheFirstEntryAsksTheBatchKindTheNextReopensItsDirectory) {
  press({key::Esc});
  run();
  EXPECT_TRUE(shown("Wybierz rodzaj paczki PK"));
  EXPECT_TRUE(batch_editor_memory().directory.is_nil()) << "nothing chosen, nothing remembered";

  // An empty batch left at once: its files go, every index with them.
  boxes.clear();
  batch_editor_memory().directory = Value(dir);
  enter_new_batch(*this);
  press({key::Esc});
  run();
  for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX",
                        "PACZKA.MEM", "DOW_PK.DBF", "DOW_PK.NTX"})
    EXPECT_FALSE(exists(f)) << f;
  EXPECT_FALSE(shown("Wybierz rodzaj paczki PK")) << "the remembered directory is not asked again";

  // The directory survives the end of a register session.
  boxes.clear();
  con->script_keys({key::Enter});  // the missing lines are created
  press({key::Esc});                // Esc in the batch dialog ends the editor
  run();
  EXPECT_FALSE(shown("Wybierz rodzaj paczki PK"));
  EXPECT_EQ(batch_editor_memory().directory.text(), dir);
}

TEST_F(BatchEditorScreen, TheBatchDialogOffersOneOrTwoMonths) {
  PUTDIRPACZ(Value(dir));
  for (const char* month : {"03", "12"}) {
    vars::set("MEMMM", Value(month));
    con->shown.clear();
    press({' '});  // the list opens
    press({key::Enter, key::Down});
    type("ZAK03");
    press({key::Enter});
    Value m, id;
    ASSERT_TRUE(WEZ_NPACZ(m, id, true)) << month;
    const std::string open = con->shown.size() > 1 ? con->shown[1] : std::string();
    ASSERT_FALSE(open.empty()) << month;
    const bool december = std::string(month) == "12";
    EXPECT_EQ(open.find("2024/04") != std::string::npos, !december) << open;
    EXPECT_EQ(open.find("2025/01") != std::string::npos || open.find("2024/13") != std::string::npos, false);
    EXPECT_EQ(m.text(), month);
    vars::set("PACZ_NR", Value());
    vars::set("PACZ_MCKS", Value());
    ASSERT_TRUE(mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_")));
    EXPECT_EQ(vars::get("PACZ_NR").text(), "ZAK03   ");
    EXPECT_EQ(vars::get("PACZ_MCKS").text(), month);
  }
}

}  // namespace

namespace {

// A batch waiting in the directory: Z/1 with three lines dated the 20th,
// the 4th and the 11th, Z/2 with one; its batch file says ZAK03, March.
struct WaitingBatch : BatchEditorScreen {
  void SetUp() override {
    BatchEditorScreen::SetUp();
    quiet = true;
    open_batch();
    line("Z/1", 1, "10001", 100, 20);
    line("Z/1", 2, "10001", 200, 4);
    line("Z/2", 1, "11001", 5, 9);
    line("Z/1", 3, "11001", 300, 11);
    table::close_all();
    std::filesystem::remove(host_dir / "DOW_PK.DBF");
    std::filesystem::remove(host_dir / "DOW_PK.NTX");
    PrivateScope s;
    s.declare("PACZ_NR", Value("ZAK03   "));
    s.declare("PACZ_MCKS", Value("03"));
    ASSERT_TRUE(mem::save(dir + "PACZKA.MEM", "pacz_*"));
    batch_editor_memory().directory = Value(dir);
  }
  // Z/1's lines: operation day -> line number.
  std::map<int, int> numbers_of_z1() {
    std::map<int, int> out;
    EXPECT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(dir)));
    table::Area& t = lines();
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go_to(r);
      if (!t.deleted() && t.get("NRDOW").text() == "Z/1       ")
        out[split_date(t.get("DATA_OP").date()).d] = int(t.get("NR_POZ").number());
    }
    table::close_all();
    return out;
  }
  std::string file_bytes(const char* name) const {
    std::ifstream in(host_dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(WaitingBatch, RenumberingAndAHeaderChangeToATakenNumber) {
  const std::string batch_file = file_bytes("PACZKA.MEM");
  type("Z/1");
  press({key::Enter});
  press({-30});                      // Alt+F1
  type("10");
  type("5");
  press({key::Enter});
  press({-28});                      // Ctrl+F9
  press({key::Down, key::Enter});    // month kept, identifier kept
  press({key::CtrlY});
  type("Z/2");
  press({key::Enter, key::Enter});   // the date kept
  press({-28});                      // Ctrl+F9 again, left with Esc in the number
  press({key::Space, key::Down, key::Enter, key::Down, key::Enter, key::Esc});
  press({key::Esc});
  run();
  EXPECT_EQ(numbers_of_z1(), (std::map<int, int>{{4, 10}, {11, 15}, {20, 20}}));
  EXPECT_TRUE(shown("Nr PK Z/2 już istnieje!"_cp));
  EXPECT_EQ(file_bytes("PACZKA.MEM"), batch_file) << "an abandoned change leaves the batch file as it was";
}

// The editor's special functions ("F-spec") are listed with their Polish
// letters.
TEST_F(WaitingBatch, TheSpecialFunctionsKeepTheirPolishLetters) {
  type("Z/1");
  press({key::Enter});
  press({'F'});
  press({key::Esc, key::Esc});
  run();
  const std::string list = screen_with("Kontrola paczki");
  for (const char* label : {"Parametry dotyczące paczki", "Zmiana sposobu odświetlania", "Aktualizacja nagłówka PK"})
    EXPECT_NE(list.find(label), std::string::npos) << label << "\n" << list;
}

// The amount being typed shows its digits in the field, nothing else.
TEST_F(WaitingBatch, TheAmountFieldShowsItsDigitsWhileEdited) {
  vars::set("MEMWAR", Value("9,999,999.99"));
  type("Z/1");
  press({key::Enter, 'D', key::Enter});
  type("10001");
  type("12");
  press({key::Esc, key::Esc, key::Esc});
  run();
  std::string typing;
  for (const std::string& s : con->shown)
    if (s.find("DOPISYWANIE") != std::string::npos && s.find("Kolumna: 10001") != std::string::npos) typing = s;
  ASSERT_FALSE(typing.empty());
  EXPECT_EQ(typing.find("▒"), std::string::npos) << typing;
  EXPECT_NE(typing.find("Wartość:   12     .  "), std::string::npos) << typing;
}

TEST_F(WaitingBatch, APostingOrderIsDeletedOnlyAfterKontynuacja) {
  type("Z/1");
  press({key::Enter});
  press({-29});                      // Ctrl+F10: Rezygnacja
  press({-29});                      // Ctrl+F10: Kontynuacja
  press({key::Esc});
  answers = {1, 1, 2};
  run();
  EXPECT_TRUE(shown("Uwaga ! Zostanie usunięty dowód: Z/1;wraz ze wszystkimi zawartymi w nim dekretami."_cp));
  EXPECT_TRUE(shown("Rezygnacja z kasowania"));
  EXPECT_TRUE(numbers_of_z1().empty());
  // The next posting order was shown.
  EXPECT_NE(dump_row(con->shown.back(), 4).find("PK: Z/2"), std::string::npos) << con->shown.back();

  // Below level 4 the key does nothing.
  boxes.clear();
  level = 5;
  type("Z/2");
  press({key::Enter});
  press({-29, key::Enter});  // refused by the dispatcher
  press({key::Esc});
  run();
  EXPECT_FALSE(shown("Uwaga ! Zostanie usunięty dowód"_cp));
  EXPECT_FALSE(con->shown_with("Brak uprawnień do wykonania funkcji").empty());
}

}  // namespace

namespace {

TEST_F(WaitingBatch, SearchFindsAColumnOrSaysThereIsNone) {
  type("Z/1");
  press({key::Enter});
  press({'S'});
  type("11001");  // a full code leaves its field
  press({key::Enter, key::Enter});
  press({'S'});
  type("99999");
  press({key::Enter, key::Enter});
  press({key::Esc});
  run();
  // The first 11001 in the code order is Z/2's line: its header is shown;
  // "Brak pozycji" then leaves that line current.
  EXPECT_TRUE(shown("Brak pozycji"));
  EXPECT_NE(dump_row(con->shown.back(), 8).find("11-001"), std::string::npos) << con->shown.back();
  EXPECT_NE(dump_row(con->shown.back(), 4).find("PK: Z/2"), std::string::npos) << con->shown.back();
  EXPECT_NE(dump_row(con->shown.back(), 8).find("5.00"), std::string::npos) << con->shown.back();
}

// A second editor on a batch another workstation edits: the timed wait
// on the status line, then the question naming the batch and the headers'
// table as the program names files. "Rezygnacja" leaves the editor before its list with
// the batch as it was; "Ponowić dostęp" once the other has let go opens it.
TEST_F(WaitingBatch, ASecondEditorOnTheBatchCannotStart) {
  const std::string batch_before = file_bytes("PACZKA.DBF");
  quiet = false;
  {
    kpr::testing_support::OtherWorkstation editor([&] { return OPENDOW_PK(Value("AP"), Value(dir)); });
    ASSERT_TRUE(editor.held());
    // The wait runs out (PRNTF is 1 s), then "Rezygnacja".
    con->script_pause(2);
    press({key::Right, key::Enter});
    run();
    EXPECT_EQ(con->script_left(), 0u);
    const std::vector<std::string> want = {
        "┌──────────────────────────────────────────────┐",
        "│ Win VANT                                     │",
        "│                                              │",
        "│                    UWAGA!                    │",
        "│      Paczka ZAK03 chwilowo niedostępna       │",
        "│        (zbiór C:\\KPR\\PACZ\\DOW_PK.DBF)        │",
        "│      jest w użyciu na innym stanowisku.      │",
        "│  Można zaczekać, aż zostanie tam zamknięty,  │",
        "│      i ponowić dostęp albo zrezygnować.      │",
        "│                                              │",
        "│          Ponowić dostęp  Rezygnacja          │",
        "│                                              │",
        "└──────────────────────────────────────────────┘"};
    const std::vector<std::string> rows = kpr::testing::cell_rows(screen_with("jest w użyciu na innym stanowisku."));
    ASSERT_GE(rows.size(), 19u);
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(rows[6 + i].substr(16, 48), cp::from_utf8(want[i])) << "row " << 6 + i;
    EXPECT_TRUE(con->shown_with("Lp Kolumna").empty()) << "the editor's list never appeared";
    EXPECT_TRUE(con->shown_with("Open error").empty());
    EXPECT_EQ(file_bytes("PACZKA.DBF"), batch_before) << "the other editor's batch is kept";
  }
  {
    con->shown.clear();
    kpr::testing_support::OtherWorkstation editor([&] { return OPENDOW_PK(Value("AP"), Value(dir)); });
    ASSERT_TRUE(editor.held());
    kpr::testing_support::ReleaseAtBox let_go(editor, std::string("jest w użyciu na innym stanowisku."_cp));
    con->script_pause(2);
    press({key::Enter});  // "Ponowić dostęp"
    type("Z/1");
    press({key::Enter, key::Esc});
    run();
    EXPECT_EQ(let_go.boxes(), 1);
    EXPECT_FALSE(con->shown_with("Lp Kolumna").empty()) << "the editor opened once the other had gone";
  }
}

}  // namespace

namespace {

// "Wydrukuj" asks for the kind of register; the output menu that follows
// prints the batch's summary register (the menu here runs the print at once
// into a print file).
TEST_F(WaitingBatch, PrintingPrintsTheChosenRegisterOfTheBatch) {
  register_posting_order_printout_functions();
  PRNCONFGET(prn::AutoFeed, Value(true));
  PRNCONFGET(prn::ThroughDevice, Value(false));
  long printed = 0;
  functions::add("WYDRUK", [&printed](std::span<Value>) -> Value {
    printed = long(vars::get("CZYM_DRUK").call().number());
    return {};
  });
  quiet = false;
  // The prints keep their range index in the current directory, which is
  // the installation's.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(ledger_dir);
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  type("Z/1");
  press({key::Enter});
  press({'W'});
  press({key::Enter});  // "Sumaryczny"
  press({key::PgDn});   // the whole range
  con->script_pause(1);
  press({key::Esc});
  run();
  close_print_channel();
  restore_print_destination({});
  std::filesystem::current_path(cwd);
  functions::add("WYDRUK", [](std::span<Value>) -> Value { return {}; });
  std::ifstream in(ledger_dir / "OUT.PRN", std::ios::binary);
  const std::string text = cp::to_utf8(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_GT(printed, 0);
  EXPECT_NE(text.find("REJESTR SUM. PACZKI POLECEŃ KSIĘGOWANIA"), std::string::npos) << text;
  EXPECT_NE(text.find("Identyfikator: ZAK03"), std::string::npos);
  EXPECT_NE(text.find("RAZEM KOSZTY:"), std::string::npos);
  EXPECT_FALSE(vars::exists("CZYM_DRUK")) << "the register's print settings do not outlive it";
}

TEST_F(WaitingBatch, AHeaderChangeRenamesEveryLineAndTheBatchFileFollows) {
  type("Z/1");
  press({key::Enter});
  press({-28});                                   // Ctrl+F9
  press({key::Space, key::Down, key::Enter});     // April
  press({key::Down, key::Enter});                 // the identifier kept
  press({key::CtrlY});
  type("Z/9");
  press({key::Enter, key::Enter});
  press({key::Esc});
  run();
  EXPECT_TRUE(numbers_of_z1().empty());
  ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(dir)));
  int renamed = 0;
  for (uint32_t r = 1; r <= lines().reccount(); ++r) {
    lines().go_to(r);
    if (lines().get("NRDOW").text() == "Z/9       ") ++renamed;
  }
  EXPECT_EQ(renamed, 3);
  table::close_all();
  vars::set("PACZ_MCKS", Value());
  ASSERT_TRUE(mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_")));
  EXPECT_EQ(vars::get("PACZ_MCKS").text(), "04") << "a confirmed change is saved";
}

}  // namespace

namespace {

TEST_F(WaitingBatch, AnotherPostingOrderAndALayoutThatCannotBeSaved) {
  type("Z/1");
  press({key::Enter});
  press({-25});          // Ctrl+F6: another posting order
  type("Z/2");
  press({key::Enter});
  press({-24});          // Ctrl+F5: no parameter file to keep the layout in
  press({key::Esc});
  run();
  const std::string last = con->shown.back();
  EXPECT_NE(dump_row(last, 4).find("PK: Z/2"), std::string::npos) << last;
  EXPECT_NE(dump_row(last, 8).find("11-001"), std::string::npos) << last;
  EXPECT_TRUE(dump_row(last, 9).find("10-001") == std::string::npos) << "only Z/2's line is listed";
  EXPECT_NE(dump_row(last, 22).find("SUMA:         5.00"), std::string::npos) << last;
  EXPECT_TRUE(shown("Uwaga: Zmiany nie zostały zapisane."_cp));
}

}  // namespace

namespace {

// A new posting order has no line yet: its footer shows the labels alone,
// nothing of the line of the order shown before it.
TEST_F(WaitingBatch, ANewPostingOrderShowsNoFooterOfTheOrderBefore) {
  PrivateScope layout;
  layout.declare("MEMTYPE", Value(true));  // the footer with the date and document
  type("Z/1");
  press({key::Enter});
  press({-25});  // Ctrl+F6: another posting order, a new number
  type("Z/9");
  press({key::Enter, key::Enter});  // the number, the proposed date
  press({key::Esc, key::Esc});
  run();
  std::string first, last;
  for (const std::string& s : con->shown) {
    if (last.empty() && dump_row(s, 4).find("PK: Z/1") != std::string::npos) first = s;
    if (dump_row(s, 4).find("PK: Z/9") != std::string::npos) last = s;
  }
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_NE(dump_row(first, 20).find("FV/"), std::string::npos) << first;
  const std::string footer = dump_row(last, 20);
  EXPECT_NE(footer.find("Data oper:"), std::string::npos) << last;
  EXPECT_EQ(footer.find("FV/"), std::string::npos) << last;
  EXPECT_EQ(footer.find_first_of("0123456789"), std::string::npos) << last;
}

TEST_F(WaitingBatch, LeftForAnotherRegisterTheLastPostingOrderIsShownAgain) {
  EWGRCLEAR();
  EWGRADD(-11, Value::block([](std::span<Value>) -> Value {
            FKPACZ();
            return {};
          }),
          Value("Ewidencja dowodów księgowych"_cp));
  // The other register is left at once as with Esc.
  EWGRADD(key::F5, Value::block([](std::span<Value>) -> Value {
            SETEXIT(Value(1));
            return {};
          }),
          Value("Inna"));
  type("Z/2");
  press({key::Enter});
  press({key::F5});  // to the other register
  press({key::Esc});
  EWGRDO(Value(-11));
  EWGRCLEAR();
  EXPECT_GT(batch_editor_memory().header_record, 0);

  // The next entry in the run shows Z/2 without asking for a number.
  con->shown.clear();
  press({key::Esc});
  run();
  ASSERT_FALSE(con->shown.empty());
  const std::string last = con->shown.back();
  EXPECT_NE(dump_row(last, 4).find("PK: Z/2"), std::string::npos) << last;
  EXPECT_NE(dump_row(last, 8).find("11-001"), std::string::npos) << last;
}

}  // namespace

namespace {

TEST_F(WaitingBatch, TheBatchCheckReportsFaultsAndTheIndexesAreRebuilt) {
  register_posting_functions();
  type("Z/1");
  press({key::Enter});
  press({-21});  // Ctrl+F2: the year has no book yet
  press({-23});  // Ctrl+F4
  press({key::Esc});
  run();
  EXPECT_TRUE(shown("Paczka zawiera błędne zapisy."_cp));
  EXPECT_FALSE(shown("Nie można przeindeksować zbioru."_cp));
  const std::string last = con->shown.back();
  EXPECT_NE(dump_row(last, 10).find("11-001"), std::string::npos) << "the list is back after the rebuild\n" << last;
  for (const char* f : {"PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX"}) EXPECT_TRUE(exists(f)) << f;
}

}  // namespace
