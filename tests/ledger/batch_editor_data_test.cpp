// The batch editor's checks and its operations on a batch: line numbers,
// the header rewrite, renumbering, deletion of a posting order, the search,
// and the clean-up at the end with another workstation holding the batch.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "ledger/batches/batch_editor_screen.h"
#include "platform/core/cp852.h"
#include "platform/core/settings.h"
#include "registers/customers_table.h"
#include "ui/registers/form_register.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "tests/ledger/batch_editor_fixture.h"

using namespace kpr;

namespace {

using BatchEditorData = kpr::testing_support::BatchEditorFixture;

// The boxes' texts are in the program's code page; converting them to UTF-8 lets the UTF-8
// literals of this file be searched for in them.
std::string utf8(const std::string& s) { return cp::to_utf8(s); }

TEST_F(BatchEditorData, DatesOfTheBookingMonth) {
  // Each row gives the date checked, whether its month must match, the booking month passed, the
  // expected result, and a text the single box must contain, or null when no box may appear. Rows
  // two and five differ only in the month check: with it off, February 28 passes. The third row is
  // in March but of 2023, outside the book year 2024, so only the first part of the message is
  // required.
  struct Case {
    Date date;
    bool month_check;
    const char* month;
    bool ok;
    const char* box;
  } cases[] = {
      {make_date(2024, 3, 4), true, "03", true, nullptr},
      {make_date(2024, 2, 28), true, "03", false, "Data nieprawidłowa!;Miesiąc daty musi pokrywać się z miesiącem bieżącym"},
      {make_date(2023, 3, 4), true, "03", false, "Data nieprawidłowa!"},
      {make_date(2024, 4, 1), true, "04", true, nullptr},
      {make_date(2024, 2, 28), false, "03", true, nullptr},
      {Date{}, false, "03", false, "Data musi być wypełniona! - Klawisz TAB - podpowiedź."},
  };
  for (const Case& c : cases) {
    // Cleared for every row, so that the count of one box belongs to this call alone.
    boxes.clear();
    EXPECT_EQ(SPR_DAT(Value(c.date), c.month_check, Value(c.month)), c.ok) << dtos(c.date);
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u) << dtos(c.date);
      EXPECT_NE(utf8(boxes[0]).find(c.box), std::string::npos) << utf8(boxes[0]);
    } else {
      EXPECT_TRUE(boxes.empty()) << dtos(c.date);
    }
  }
  // Without a month the processing month is checked.
  EXPECT_TRUE(SPR_DAT(Value(make_date(2024, 3, 31)), true));

  // The default date: today only when it lies in the month of the book's
  // year; a March of another year would be refused by the check at once.
  EXPECT_EQ(US_DATA(Value("03"), make_date(2024, 3, 15)), make_date(2024, 3, 15));
  // Today is March 15 but of 2025, not the book year 2024, so the first of March 2024 is proposed
  // instead.
  EXPECT_EQ(US_DATA(Value("03"), make_date(2025, 3, 15)), make_date(2024, 3, 1));
  // Today lies in March while the booking month is "04": the first of April is proposed.
  EXPECT_EQ(US_DATA(Value("04"), make_date(2024, 3, 15)), make_date(2024, 4, 1));
  // With no month given, the processing month "03" set by the fixture is used, so the first of
  // March 2024 is proposed.
  EXPECT_EQ(US_DATA(Value(), make_date(2024, 6, 2)), make_date(2024, 3, 1));
  // The date proposed for another year's today must itself pass the month check.
  EXPECT_TRUE(SPR_DAT(Value(US_DATA(Value("03"), make_date(2025, 3, 15))), true, Value("03")));

  EXPECT_EQ(booking_month_end(Value("03")), make_date(2024, 3, 31));
  // 2024 is a leap year, so February ends on the 29th.
  EXPECT_EQ(booking_month_end(Value("02")), make_date(2024, 2, 29));
  // By name both forms answer: a booking month and a "yyyymm" period.
  std::vector<Value> month{Value("04")}, period{Value("202402")};
  // Called by name, the arguments travel in a vector; a two-character value is read as a booking
  // month of the book year 2024.
  EXPECT_EQ(functions::call("WEZ_DATA", month).date(), make_date(2024, 4, 30));
  // A six-character "yyyymm" value names its own year and month, here February 2024.
  EXPECT_EQ(functions::call("WEZ_DATA", period).date(), make_date(2024, 2, 29));
}

TEST_F(BatchEditorData, AmountsTheLinesCanHold) {
  // The positive side takes fourteen integer digits and two decimals; one hundred thousand billion
  // is one digit too many.
  EXPECT_FALSE(batch_amount_fits(100000000000000.0));
  EXPECT_TRUE(batch_amount_fits(99999999999999.99));
  EXPECT_TRUE(batch_amount_fits(-9999999999999.99));
  // The negative side takes one integer digit fewer: thirteen fit, fourteen do not.
  EXPECT_FALSE(batch_amount_fits(-99999999999999.0));
}

TEST_F(BatchEditorData, WezmmnrpGivesTheMonthAndIdentifierOrBlanks) {
  Value month, id;
  // Before any batch is chosen the month is the processing month and the identifier is eight
  // blanks.
  WEZMMNRP(month, id);
  EXPECT_EQ(month.text(), "03");
  EXPECT_EQ(id.text(), std::string(8, ' '));
  vars::set("PACZ_NR", Value("ZAK03   "));
  vars::set("MEMMM", Value(3));
  std::vector<Value> args{Value(), Value()};
  // The results are written back into the argument vector. With MEMMM set to the number 3 instead
  // of the text "03", the month comes back as two blanks, while the identifier is read from
  // PACZ_NR.
  functions::call("WEZMMNRP", args);
  EXPECT_EQ(args[0].text(), "  ");
  EXPECT_EQ(args[1].text(), "ZAK03   ");
}

TEST_F(BatchEditorData, LineNumbersAndSumsFollowThePostingOrder) {
  open_batch();
  EXPECT_EQ(next_line_number("Z/1"), 1);
  line("Z/1", 1, "10001", 1000.00, 4);
  line("Z/2", 7, "10001", 5, 4);
  line("Z/1", 5, "11001", 45.50, 4);
  // The next number is one past the highest of that order, not its count: Z/1 holds 1 and 5, so 6;
  // Z/2 holds only 7, so 8.
  EXPECT_EQ(next_line_number("Z/1"), 6);
  EXPECT_EQ(next_line_number("Z/2"), 8);
  // Only Z/1's lines are summed: 1000.00 + 45.50; Z/2's 5 is left out.
  EXPECT_DOUBLE_EQ(order_sum("Z/1"), 1045.50);
  line("Z/3", 999999, "10001", 1, 4);
  boxes.clear();
  // The number cannot pass 999999: instead of 1000000 the same 999999 comes back, and a box
  // reports it.
  EXPECT_EQ(next_line_number("Z/3"), 999999);
  EXPECT_TRUE(shown("Za duży nr pozycji!"_cp));
}

TEST_F(BatchEditorData, RewriteGivesEveryLineOfTheOrderTheNewNumber) {
  open_batch();
  // Z/1's five lines are not consecutive in the file.
  line("Z/1", 1, "10001", 1, 4);
  line("Z/2", 1, "10001", 2, 4);
  line("Z/1", 2, "10001", 3, 4);
  line("Z/1", 3, "10001", 4, 4);
  line("Z/2", 2, "10001", 5, 4);
  line("Z/1", 4, "10001", 6, 4);
  line("Z/1", 5, "10001", 7, 4);
  // Renames order Z/1 to Z/9 and stamps the new document date on each of its lines and on its
  // header.
  ASSERT_TRUE(WYM_NP("Z/1", "Z/9", make_date(2024, 3, 9)));
  table::Area& t = lines();
  int renamed = 0;
  // Going by physical record number visits every line, whatever index is active.
  for (uint32_t r = 1; r <= t.reccount(); ++r) {
    t.go_to(r);
    const std::string n = t.get("NRDOW").text();
    // NRDOW is padded with blanks to ten characters, so the comparison uses the padded form.
    EXPECT_NE(n, "Z/1       ");
    if (n == "Z/9       ") {
      ++renamed;
      EXPECT_EQ(t.get("DATA_DOW").date(), make_date(2024, 3, 9));
    } else {
      EXPECT_EQ(t.get("DATA_DOW").date(), make_date(2024, 3, 1)) << "Z/2 untouched";
    }
  }
  EXPECT_EQ(renamed, 5);
  // The header is found under its new number with the new date; the old key is gone.
  ASSERT_TRUE(headers().seek(Value("Z/9"), false));
  EXPECT_EQ(headers().get("DATA_K").date(), make_date(2024, 3, 9));
  EXPECT_FALSE(headers().seek(Value("Z/1"), false));
}

TEST_F(BatchEditorData, RenumberingFollowsTheOperationDates) {
  open_batch();
  line("Z/1", 1, "10001", 1, 20);
  line("Z/1", 2, "10001", 2, 4);
  line("Z/2", 1, "10001", 9, 1);
  line("Z/1", 3, "10001", 3, 11);
  // Starting at 10 in steps of 5, ordered by operation date: the lines of days 4, 11 and 20 become
  // 10, 15 and 20, although their old numbers were 2, 3 and 1.
  renumber_order("Z/1", 10, 5);
  std::map<int, int> number_of_day;
  table::Area& t = lines();
  for (uint32_t r = 1; r <= t.reccount(); ++r) {
    t.go_to(r);
    if (t.get("NRDOW").text() == "Z/1       ")
      number_of_day[split_date(t.get("DATA_OP").date()).d] = int(t.get("NR_POZ").number());
  }
  EXPECT_EQ(number_of_day, (std::map<int, int>{{4, 10}, {11, 15}, {20, 20}}));
  // Record 3 is the Z/2 line, appended third.
  t.go_to(3);
  EXPECT_EQ(t.get("NR_POZ").number(), 1) << "another order keeps its numbers";
}

TEST_F(BatchEditorData, DeletingAnOrderRemovesItsLinesAndHeader) {
  open_batch();
  line("Z/1", 1, "10001", 1, 4);
  line("Z/2", 1, "10001", 2, 4);
  line("Z/1", 2, "10001", 3, 4);
  // Deleted lines stay in the file with a deletion mark, so the loop below counts the unmarked
  // ones.
  delete_posting_order("Z/1");
  table::Area& t = lines();
  int live = 0;
  for (uint32_t r = 1; r <= t.reccount(); ++r) {
    t.go_to(r);
    if (!t.deleted()) {
      ++live;
      EXPECT_EQ(t.get("NRDOW").text(), "Z/2       ");
    }
  }
  EXPECT_EQ(live, 1);
  EXPECT_FALSE(headers().seek(Value("Z/1"), false));
  EXPECT_TRUE(headers().seek(Value("Z/2"), false));
}

TEST_F(BatchEditorData, SearchFindsALineAndItsHeaderOrKeepsThePlace) {
  open_batch();
  line("Z/1", 1, "10001", 1000, 4);
  line("Z/1", 2, "11001", 45.5, 4);
  line("Z/2", 1, "10001", 3, 4);
  table::Area& t = lines();
  t.go_to(3);
  headers().seek(Value("Z/2"), false);
  // Started on record 3 with the header on Z/2: a hit on code 11001 moves to record 2, and the
  // header follows the line to Z/1.
  EXPECT_TRUE(find_batch_line("11001", "", ""));
  EXPECT_EQ(t.recno(), 2u);
  EXPECT_EQ(t.order(), 1) << "the lines' order is kept";
  EXPECT_EQ(headers().get("NRDOW").text(), "Z/1       ");
  // A miss moves nothing, neither the line nor its header.
  EXPECT_FALSE(find_batch_line("99999", "", ""));
  EXPECT_EQ(t.recno(), 2u) << "the previous line stays current";
  // With an order given, only that order's lines are searched; 10001 also appears in Z/1 but
  // record 3 is the one found.
  EXPECT_TRUE(find_batch_line("10001", "", "Z/2"));
  EXPECT_EQ(t.recno(), 3u);
  // The fixture gives each line the invoice "FV/" plus its line number, so "FV/2" is Z/1's second
  // line, record 2.
  EXPECT_TRUE(find_batch_line("", "FV/2", ""));
  EXPECT_EQ(t.recno(), 2u);
  // 11001 exists only in Z/1, so restricted to Z/2 it is not found.
  EXPECT_FALSE(find_batch_line("11001", "", "Z/2"));
}

TEST_F(BatchEditorData, EndOfWorkDeletesAnEmptyBatchWithEveryIndex) {
  open_batch();
  // Closing every table releases the files, so the checks below see what the opener left on disk.
  table::close_all();
  // The fifth index was created by the opener too.
  for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA3.NTX", "PACZKA4.NTX", "DOW_PK.DBF"})
    ASSERT_TRUE(exists(f)) << f;
  // A memory file is written by hand so that the clean-up has one to delete.
  std::ofstream(host_dir / "PACZKA.MEM") << "x";
  open_batch();
  // An empty batch loses its table, every index, its memory file and the header table with its
  // index, and the header area is closed.
  KONIEC(true, Value(dir));
  for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX",
                        "PACZKA.MEM", "DOW_PK.DBF", "DOW_PK.NTX"})
    EXPECT_FALSE(exists(f)) << f;
  EXPECT_FALSE(table::area(kHeaderArea).used());

  // A batch with lines keeps them; the header table goes.
  open_batch();
  line("Z/1", 1, "10001", 1, 4);
  // A line in the batch keeps its table and index; only the header table is removed.
  KONIEC(true, Value(dir));
  EXPECT_TRUE(exists("PACZKA.DBF"));
  EXPECT_TRUE(exists("PACZKA.NTX"));
  EXPECT_FALSE(exists("DOW_PK.DBF"));
  // Without clean-up nothing is deleted.
  open_batch();
  // With clean-up off, even the header table stays.
  KONIEC(false, Value(dir));
  EXPECT_TRUE(exists("DOW_PK.DBF"));
}

TEST_F(BatchEditorData, EndOfWorkCountsOnlyLinesNotDeleted) {
  // Lines deleted in the editor stay in the file, marked; a batch of only
  // such lines would otherwise stand in the way of the month close.
  struct Case {
    int lines;
    int deleted;
    bool kept;
  } cases[] = {{1, 1, false}, {3, 3, false}, {3, 2, true}, {2, 0, true}};
  for (const Case& c : cases) {
    open_batch();
    for (int i = 1; i <= c.lines; ++i) line("Z/1", i, "10001", i, 4);
    table::Area& t = lines();
    // The first records are marked deleted through the table, as the editor does.
    for (int r = 1; r <= c.deleted; ++r) {
      t.go_to(uint32_t(r));
      t.delete_record();
    }
    KONIEC(true, Value(dir));
    EXPECT_EQ(exists("PACZKA.DBF"), c.kept) << c.lines << " lines, " << c.deleted << " deleted";
    EXPECT_EQ(exists("PACZKA.NTX"), c.kept) << c.lines << " lines, " << c.deleted << " deleted";
    // The fifth index holds the deleted lines' keys too: it goes with them.
    EXPECT_EQ(exists("PACZKA4.NTX"), c.kept) << c.lines << " lines, " << c.deleted << " deleted";
    EXPECT_FALSE(exists("DOW_PK.DBF"));
    if (c.kept) {
      // A kept batch is removed by hand, so that the next row starts from an empty directory.
      table::close_all();
      for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX"})
        std::filesystem::remove(host_dir / f);
    }
  }
}

TEST_F(BatchEditorData, ABatchOpenElsewhereKeepsItsFiles) {
  open_batch();
  table::close_all();
  // One pipe tells the parent that the child has opened the batch, the other tells the child when
  // it may let go.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The child opens the batch lines on its own, as another workstation would, and reports the
    // result as '1' or '0'.
    char c = VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "O", {}, Value(dir)) ? '1' : '0';
    if (::write(ready[1], &c, 1) != 1) _exit(3);
    // Blocks until the parent writes, so the batch stays open in the child through the checks
    // below; _exit skips the test framework's exit handlers in the child.
    if (::read(release[0], &c, 1) < 0) _exit(3);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  // Waits until the child really holds the table before testing against it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  open_batch();
  boxes.clear();
  // The rebuild is refused while the index is open elsewhere, and the box says so.
  EXPECT_FALSE(rebuild_batch_indexes(dir));
  EXPECT_TRUE(shown("Nie można przeindeksować zbioru.; Zbiór indeksowy jest w użyciu."_cp));
  EXPECT_TRUE(exists("PACZKA.NTX"));
  // After the refused rebuild the lines are open again, so the editor can go on.
  EXPECT_GT(batch_lines_area(), 0) << "the lines are open again";
  // The batch is held in the child, so the clean-up deletes none of its files, not even the header
  // table.
  KONIEC(true, Value(dir));
  for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "DOW_PK.DBF"}) EXPECT_TRUE(exists(f)) << f;

  c = 'x';
  // Releases the child; waitpid then reaps it, so the batch is no longer held when it is opened
  // again.
  EXPECT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The remaining pipe ends are closed; the others were closed right after the fork.
  for (int fd : {ready[0], release[1]}) ::close(fd);

  // Alone again: the indexes are rebuilt, then the empty batch goes.
  open_batch();
  line("Z/1", 1, "10001", 1, 4);
  // Alone, the rebuild succeeds, and the opener creates the index files again.
  EXPECT_TRUE(rebuild_batch_indexes(dir));
  EXPECT_TRUE(exists("PACZKA1.NTX")) << "rebuilt by the opener";
  ASSERT_GT(batch_lines_area(), 0);
  // The rebuilt index finds the line of Z/1.
  EXPECT_TRUE(lines().seek(Value("Z/1"), true));
}

}  // namespace

namespace {

// The line form over an open batch, with the positions descriptor the
// editor gives it (17 slots) for a new line of "Z/1".
struct LineForm : kpr::testing_support::BatchEditorFixture {
  std::string saved_format;
  // Counts calls to the customer card's replacement; it is static so that the lambda without
  // captures can reach it.
  static inline int added = 0;
  void SetUp() override {
    BatchEditorFixture::SetUp();
    saved_format = settings().date_format;
    // The typed dates below are written in this format.
    settings().date_format = "yyyy.mm.dd";
    vars::set("MEMKSO", Value(true));
    vars::set("MEMWAR", Value("999999999999999.99"));
    vars::set("PACZ_MCKS", Value("03"));
    // The column register receives codes 10001 and 11001, the codes the rows use as known columns.
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "AP"));
    table::Area& kso = table::area(kpr_table::ColumnRegister);
    for (const char* code : {"10001", "11001"}) {
      ASSERT_TRUE(kso.append_blank());
      kso.put("KONTO", Value(code));
    }
    kso.commit();
    std::filesystem::create_directories(root / "C" / "KL");
    // SETDRVRPATH sends group 04_BA0 to C:\KL\, so the customers table is created there and holds
    // one customer, ORANGE.
    table::create("C:\\KL\\KLIENCI.DBF", table::fields_from_value(customer_side_structure(33)));
    ASSERT_TRUE(VANTOPEN(33, {}, "P"));
    ASSERT_TRUE(table::area(33).append_blank());
    table::area(33).put("KLIENT", Value("ORANGE"));
    // Closed and opened again, the register and the batch are in the state the editor opens them
    // in.
    table::close_all();
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister));
    open_batch();
    // The customer card adds the customer it was given.
    functions::add("RKB_DOP_KL", [](std::span<Value> a) -> Value {
      ++added;
      table::Area& kl = table::area(33);
      // The customer goes into area 33, where the customers table was opened; refused when that
      // area is not open or the append fails.
      if (!kl.used() || !kl.append_blank()) return Value(false);
      kl.put("KLIENT", arg(a, 1));
      kl.commit();
      return Value(true);
    });
  }
  void TearDown() override {
    settings().date_format = saved_format;
    BatchEditorFixture::TearDown();
  }
  Value descriptor() {
    Value fields = Value::array();
    // Seventeen empty slots; only the order number and a zero amount are filled, as for a new
    // line.
    for (int i = 0; i < 17; ++i) fields.arr().push_back(form_field("", 0));
    set_batch_field(fields, kSlotNumber, Value("Z/1"));
    set_batch_field(fields, kSlotAmount, Value(0.0));
    return fields;
  }
};

TEST_F(LineForm, EveryFieldIsChecked) {
  struct Case {
    const char* what;
    std::string code, amount, customer, date;
    std::vector<int> answers;  // of the boxes, in order (1 when none left)
    const char* box;           // the refusal, or nullptr when accepted
    // The first five characters the code field must hold when the line is accepted.
    std::string stored_code = "";
  } cases[] = {
      {"date of another month", "10001", "5", "", "2024.02.28", {}, "Data nieprawidłowa!;Miesiąc daty musi pokrywać się z miesiącem bieżącym"},
      {"empty date", "10001", "5", "", "EMPTY", {}, "Data musi być wypełniona! - Klawisz TAB - podpowiedź."},
      {"zero amount", "10001", "0", "", "2024.03.04", {}, "Wartość musi być różna od zera."},
      {"amount the table cannot hold", "10001", "100000000000000", "", "2024.03.04", {}, "Wprowadzono błędne/niepełne dane!"},
      {"malformed code", "07-1", "5", "", "2024.03.04", {}, "Nieprawidłowa kolumna"},
      // The form checks every field again when it is confirmed.
      {"short code missing from the register", "7", "5", "", "2024.03.04", {2, 2}, nullptr, "70000"},
      {"customer missing, not added", "10001", "5", "NOWY", "2024.03.04", {2}, "W Kartotece Klientów brak Klienta NOWY"},
      {"customer missing, added", "10001", "5", "NOWY", "2024.03.04", {1}, nullptr, "10001"},
      {"customer added before", "10001", "5", "NOWY", "2024.03.04", {}, nullptr, "10001"},
      {"known customer", "10001", "5", "ORANGE", "2024.03.04", {}, nullptr, "10001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    answers = c.answers;
    added = 0;
    // The field that refuses keeps the focus: Esc follows it at once.
    const std::string box = c.box ? c.box : "";
    // Which field refuses, read from the box text: 0 none, 1 the code, 2 the amount, 3 the
    // customer, 4 the date. Keys are scripted only up to that field.
    const int refusing = box.empty()                          ? 0
                         : box.find("kolumna") != std::string::npos ? 1
                         : box.find("Warto") != std::string::npos || box.find("dane") != std::string::npos ? 2
                         : box.find("Klienta") != std::string::npos ? 3
                                                                     : 4;
    // Enter accepts the proposed line number.
    con->script_keys({key::Enter});  // the proposed line number
    con->script_text(c.code);
    // A full five-character code leaves its field by itself; a shorter one needs Enter.
    if (c.code.size() < 5) con->script_keys({key::Enter});
    if (refusing != 1) {
      con->script_text(c.amount);
      con->script_keys({key::Enter});
    }
    // The customer field is reached only when neither the code nor the amount has refused.
    if (refusing == 0 || refusing > 2) {
      con->script_text(c.customer);
      con->script_keys({key::Enter});
    }
    if (refusing == 0 || refusing > 3) {
      if (c.date == "EMPTY") {
        // Ctrl+Y empties the date before Enter tries to leave it.
        con->script_keys({key::CtrlY, key::Enter});
      } else {
        con->script_keys({key::Home});
        con->script_text(c.date);  // a full date leaves its field
      }
    }
    if (refusing) {
      con->script_keys({key::Esc});
    } else {
      // These pass the remaining fields and confirm the form.
      con->script_keys({key::Enter, key::Enter, key::Enter});
    }
    Value fields = descriptor();
    // Runs the form over the keys scripted above.
    const bool ok = PACZ_GET(fields, true);
    // Also proves that a refused field kept the focus: had it not, the Esc would have gone
    // elsewhere and keys would be left over.
    EXPECT_EQ(con->script_left(), 0u) << "every key went where it was meant to";
    if (c.box) {
      EXPECT_FALSE(ok);
      bool seen = false;
      for (const auto& b : boxes) seen = seen || cp::to_utf8(b).find(c.box) != std::string::npos;
      EXPECT_TRUE(seen) << c.box;
    } else {
      EXPECT_TRUE(ok);
      // Code "7" is stored as "70000" after the two boxes are answered with 2, one for the field
      // and one when the form is confirmed.
      EXPECT_EQ(batch_field(fields, kSlotCode).text().substr(0, 5), c.stored_code);
      EXPECT_EQ(batch_field(fields, kSlotDate).date(), make_date(2024, 3, 4));
      EXPECT_EQ(batch_field(fields, kSlotLine).number(), 1);
      // NOWY is added only when the box is answered with 1; the next row finds it already there
      // and asks nothing, so the rows depend on their order.
      EXPECT_EQ(added, std::string(c.what) == "customer missing, added" ? 1 : 0);
      if (c.stored_code == "70000") {
        EXPECT_TRUE(shown("Brak kolumny \"70000\" w KSO. Czy dopisać do KSO?"_cp));
      }
    }
  }
  // Tab in the date field proposes the default date.
  boxes.clear();
  // Enter, a full code and an amount, then Enter leaves the amount and another passes the
  // customer; Ctrl+Y empties the date, Tab fills it, and the remaining Enters leave the field and
  // confirm.
  con->script_keys({key::Enter});
  con->script_text("10001");
  con->script_text("5");
  con->script_keys({key::Enter, key::Enter, key::CtrlY, key::Tab, key::Enter, key::Enter, key::Enter, key::Enter});
  Value fields = descriptor();
  ASSERT_TRUE(PACZ_GET(fields, true));
  // The proposal depends on today's date, so it is compared with the default date for "03", not
  // with a fixed date.
  EXPECT_EQ(batch_field(fields, kSlotDate).date(), US_DATA(Value("03")));
}

}  // namespace

namespace {

TEST_F(BatchEditorData, ALineDeletedElsewhereMeanwhileIsReported) {
  open_batch();
  line("Z/1", 1, "10001", 1, 4);
  line("Z/1", 2, "10001", 2, 4);
  // Committed, so that the other process reads both lines.
  table::commit_all();
  Value fields = Value::array();
  for (int i = 0; i < 17; ++i) fields.arr().push_back(form_field("", 0));
  set_batch_field(fields, kSlotNumber, Value("Z/1"));
  set_batch_field(fields, kSlotLine, Value(1.0));
  set_batch_field(fields, kSlotAmount, Value(1.0));

  // Another workstation removes line 1 while its deletion form is open here.
  pid_t pid = ::fork();
  if (pid == 0) {
    table::close_all();
    if (!VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "O", {}, Value(dir))) _exit(3);
    table::Area& t = table::area(batch_lines_area());
    t.go_to(1);
    if (!t.lock_record(1)) _exit(4);
    t.delete_record();
    t.commit();
    t.unlock();
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  table::select(batch_lines_area());
  lines().go_to(1);
  answers = {2};  // OK
  // The deletion is confirmed with 2 but refused, because the record is already deleted.
  EXPECT_FALSE(batch_screen::KAS_PA(fields));
  EXPECT_TRUE(shown("Pozycja już została skasowana z innego stanowiska."_cp));
  // The record remembered before the deletion is current again.
  EXPECT_EQ(lines().recno(), 1u) << "back on the remembered record";

  // Line 2 is still the one shown: it goes.
  lines().go_to(2);
  set_batch_field(fields, kSlotLine, Value(2.0));
  boxes.clear();
  answers = {2};
  EXPECT_TRUE(batch_screen::KAS_PA(fields));
  lines().go_to(2);
  EXPECT_TRUE(lines().deleted());
  EXPECT_FALSE(shown("Pozycja już została skasowana"_cp));
  // Przerwij leaves a line alone.
  answers = {1};
  lines().go_to(1);
  // Answer 1 leaves the deletion undone, even for a line that is not deleted.
  EXPECT_FALSE(batch_screen::KAS_PA(fields));
}

}  // namespace

namespace {

TEST_F(BatchEditorData, WithoutAskingABatchOfAnotherMonthNeedsKsiegowanie) {
  PUTDIRPACZ(Value(dir));
  {
    // The values are declared only inside this scope and saved to the batch's memory file; they
    // vanish when the scope ends.
    PrivateScope s;
    s.declare("PACZ_NR", Value("ZAK04   "));
    s.declare("PACZ_MCKS", Value("04"));
    ASSERT_TRUE(mem::save(dir + "PACZKA.MEM", "pacz_*"));
  }
  // Blank names for the batch's memory file to load into.
  PrivateScope names;
  names.declare("PACZ_NR", Value(std::string(8, ' ')));
  names.declare("PACZ_MCKS", Value());
  Value month, id;
  answers = {2};  // Rezygnacja
  // The file says April while March is the chosen month: the box shows both months, and answer 2
  // refuses the batch.
  EXPECT_FALSE(WEZ_NPACZ(month, id, false));
  EXPECT_TRUE(shown("Miesiąc księgowania w paczce jest różny;od wybranego miesiąca księgowania.;Miesiąc w paczce: 2024/04;Miesiąc wybrany: 2024/03."_cp));
  answers = {1};  // Księgowanie
  // Answer 1 takes the batch into March and rewrites its file with that month.
  EXPECT_TRUE(WEZ_NPACZ(month, id, false));
  EXPECT_EQ(month.text(), "03");
  // The batch file now says March: March is not asked about.
  boxes.clear();
  month = Value("03");
  // The file now says March, so the same call asks nothing.
  EXPECT_TRUE(WEZ_NPACZ(month, id, false));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
