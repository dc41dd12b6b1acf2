/*
 * Tests of the batch kinds kept in PATHDEF and the choices made from them. MAKEPPK reads the "PACZ
 * " records into kinds sorted by name. CHOSEPPK offers those kinds, two floppy entries and a
 * typed-path entry. CONTROLPPK checks for waiting batches by each kind's must mark. SETDIRPACZ,
 * GETDIRPACZ and PUTDIRPACZ keep the current batch directory, and OPENDOW_PK opens the header
 * table and can build it from the lines. The fixture writes PATHDEF in a chosen physical order, so
 * the sorting can be seen. Its MYALERT hook records each choice list's labels and starting entry,
 * and the tests compare against those records.
 */
#include "ledger/batches/batch_directories.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "demo/demo_installation.h"
#include "ledger/archive_years.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "ui/forms/get.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using kpr::testing::dump_rows;

struct BatchDirectories : kpr::testing_support::LedgerFixture {
  // What the choice lists were given: labels and the entry started on.
  std::vector<std::vector<std::string>> lists;
  // One entry per recorded list, in step with lists, holding the argument-5 number that the test
  // reads as the highlighted entry.
  std::vector<int> starts;

  void SetUp() override {
    LedgerFixture::SetUp();
    register_batch_directory_functions();
    reset_batch_directory();
    // Drives A and B are mapped to directories under the scratch root, so that the floppy entries
    // point at real host directories; TearDown clears the mapping.
    paths::set_drive('A', (root / "A").string());
    paths::set_drive('B', (root / "B").string());
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    // A call counts as a choice list only when argument 2 is an array and argument 5 a number; its
    // labels are recorded as UTF-8. The call is still passed on to MYALERT_fn, so the box runs on
    // the scripted keys.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      if (arg(a, 2).is_array() && arg(a, 5).is_number()) {
        std::vector<std::string> labels;
        for (const Value& l : arg(a, 2).arr()) labels.push_back(cp::to_utf8(l.text()));
        lists.push_back(labels);
        starts.push_back(int(arg(a, 5).number()));
      }
      return MYALERT_fn(a);
    });
  }
  // Drives and the batch-directory state are undone before the base fixture removes the scratch
  // installation.
  void TearDown() override {
    paths::set_drive('A', {});
    paths::set_drive('B', {});
    reset_batch_directory();
    LedgerFixture::TearDown();
  }

  // PATHDEF with the kinds in this physical order; each directory is made
  // under C:\KPR\ and holds a batch when asked.
  struct Kind {
    std::string name, dir, must;
    bool batch = false;
  };
  // Each kind's directory is made under the ledger directory. With the batch flag set it gets a
  // one-byte PACZKA.DBF, which is enough for a batch to count as waiting there.
  void kinds(const std::vector<Kind>& list) {
    ASSERT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "APE"));
    table::Area& t = table::area(kpr_table::BatchDirectories);
    for (const Kind& k : list) {
      fs::create_directories(ledger_dir / k.dir);
      if (k.batch) std::ofstream(ledger_dir / k.dir / "PACZKA.DBF") << "x";
      ASSERT_TRUE(t.append_blank());
      t.put("TYPE", Value("PACZ "));
      t.put("NAME", Value(k.name));
      t.put("PATH", Value("C:\\KPR\\" + k.dir + "\\"));
      t.put("MUST", Value(k.must));
    }
    // A record of another type never shows.
    ASSERT_TRUE(t.append_blank());
    t.put("TYPE", Value("INNE "));
    t.put("NAME", Value("Obcy"));
    t.commit();
    t.close();
  }
  // Zakupy is the must-post kind ("*") and always holds a batch; Bank has a blank mark and holds a
  // batch only when asked. Zakupy comes first in the table but second after sorting.
  void two_kinds(bool bank_batch = false) {
    kinds({{"Zakupy", "ZAKUPY", "*", true}, {"Bank", "BANK", " ", bank_batch}});
  }
};

// Area 7 is selected first so that the test can show MAKEPPK leaves the selected area as it found
// it.
TEST_F(BatchDirectories, KindsAreSortedByNameAndTheTableIsClosedAgain) {
  two_kinds();
  table::select(7);
  std::vector<BatchKind> k = MAKEPPK();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(std::string(rtrim(k[0].name)), "Bank");
  EXPECT_FALSE(k[0].must);
  EXPECT_EQ(std::string(rtrim(k[1].name)), "Zakupy");
  EXPECT_EQ(std::string(rtrim(k[1].path)), "C:\\KPR\\ZAKUPY\\");
  EXPECT_TRUE(k[1].must);
  EXPECT_FALSE(table::area(kpr_table::BatchDirectories).used());
  EXPECT_EQ(table::current_area(), 7);
}

TEST_F(BatchDirectories, DemoInstallationHasOneMustPostKindInTheLedgerDirectory) {
  demo::DemoSettings settings;
  settings.root = root.string();
  std::string error;
  ASSERT_EQ(demo::lay_out(settings, error), demo::Outcome::Created) << error;
  functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return Value("C:\\TQ\\DEMO\\KPR\\"); });
  std::vector<BatchKind> k = MAKEPPK();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(std::string(rtrim(k[0].name)), std::string("Paczki bieżące"_cp));
  EXPECT_EQ(std::string(rtrim(k[0].path)), "C:\\TQ\\DEMO\\KPR\\PACZKI\\");
  EXPECT_TRUE(k[0].must);
  EXPECT_TRUE(fs::is_directory(root / "C" / "TQ" / "DEMO" / "KPR" / "PACZKI"));
  // The demo's PACZKI directory holds no PACZKA.DBF yet, so nothing blocks.
  EXPECT_TRUE(CONTROLPPK()) << "no batch waits yet";
}

TEST_F(BatchDirectories, ChoiceListMarksAWaitingBatchAndHighlightsTheDefault) {
  two_kinds();
  con->script_keys({key::Esc});
  EXPECT_TRUE(CHOSEPPK().is_nil()) << "Esc in the list answers nothing";
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], (std::vector<std::string>{"Bank ", "Zakupy «", "Paczka z dyskietki A: ",
                                                "Paczka z dyskietki B: ", "Paczka z katalogu ... "}));
  EXPECT_EQ(starts[0], 1);
  EXPECT_NE(con->shown_with("Wybierz rodzaj paczki PK"), "");

  con->script_keys({key::Enter});
  Value dir = CHOSEPPK(Value("C:\\KPR\\ZAKUPY\\"));
  EXPECT_EQ(starts.back(), 2) << "the default path's kind is highlighted";
  ASSERT_TRUE(dir.is_text());
  EXPECT_EQ(dir.text(), "C:\\KPR\\ZAKUPY\\");
  EXPECT_EQ(vars::get("IN").text(), "C:\\KPR\\ZAKUPY\\");
}

// Even with PACZKA.DBF on drive A, the floppy label stays unmarked.
TEST_F(BatchDirectories, FloppyEntriesNeverCarryTheMark) {
  two_kinds();
  std::ofstream(root / "A" / "PACZKA.DBF") << "x";
  con->script_keys({key::Esc});
  CHOSEPPK();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0][2], "Paczka z dyskietki A: ");
}

// End followed by Enter picks the fifth entry, "Paczka z katalogu ...". After the refused path and
// Esc, the list reopens on that entry.
TEST_F(BatchDirectories, TypedDirectoryMustBeAccessible) {
  two_kinds();
  fs::create_directories(ledger_dir / "NOWA");
  // A directory that does not exist stays in the field; Esc goes back to
  // the list, whose Esc answers nothing.
  con->script_keys({key::End, key::Enter});
  con->script_text("C:\\KPR\\BRAK");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  EXPECT_TRUE(CHOSEPPK().is_nil());
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(starts[1], 5) << "back on the typed-path entry";
  std::string window = con->shown_with("C:\\KPR\\BRAK ");
  ASSERT_NE(window, "");
  // The window's rows 10 to 12 hold the frame's top, the prompt and the field with the typed text.
  auto rows = dump_rows(window);
  EXPECT_NE(rows[10].find("┌──"), std::string::npos);
  EXPECT_NE(rows[11].find("Podaj ścieżkę dostępu do zbioru PACZKA"), std::string::npos);
  EXPECT_NE(rows[12].find("C:\\KPR\\BRAK "), std::string::npos);

  con->script_keys({key::End, key::Enter});
  // The trailing blanks are trimmed and a backslash is added: "C:\KPR\NOWA  " comes back as
  // "C:\KPR\NOWA\".
  con->script_text("C:\\KPR\\NOWA  ");
  con->script_keys({key::Enter});
  Value dir = CHOSEPPK();
  ASSERT_TRUE(dir.is_text());
  EXPECT_EQ(dir.text(), "C:\\KPR\\NOWA\\");
  EXPECT_EQ(vars::get("IN").text(), "C:\\KPR\\NOWA\\");
}

// all is CONTROLPPK's argument, and table says whether PATHDEF stays. Worked through: Bank holding
// a batch gives true when all is false, since its mark is blank. With all true the answer is false
// and the box names Bank. Without the table the answer is true either way.
TEST_F(BatchDirectories, WaitingBatchesAreCheckedByTheMustPostMark) {
  struct Case {
    const char* what;
    bool bank_batch, all, table;
    bool answer;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"a batch only in Bank (blank mark)", true, false, true, true, ""},
      {"every directory", true, true, true, false, "Bank"},
      {"nothing waits in Bank", false, true, true, true, ""},
      {"table unopenable", true, false, false, true, ""},
      {"table unopenable, every directory", true, true, false, true, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(ledger_dir);
    fs::create_directories(ledger_dir);
    two_kinds(c.bank_batch);
    // Zakupy's batch is posted: only Bank's may wait.
    fs::remove(ledger_dir / "ZAKUPY" / "PACZKA.DBF");
    if (!c.table) fs::remove(ledger_dir / "PATHDEF.DBF");
    boxes.clear();
    lists.clear();
    // Enter answers the warning box in the cases that show one.
    con->script_keys({key::Enter});
    EXPECT_EQ(CONTROLPPK(c.all), c.answer) << c.what;
    if (c.box.empty()) {
      EXPECT_FALSE(shown("Niedokończone"_cp)) << c.what;
    } else {
      ASSERT_FALSE(boxes.empty()) << c.what;
      EXPECT_EQ(boxes.back(), std::string("Niedokończone przetwarzanie paczek!"_cp)) << c.what;
      std::string box = con->shown_with("Niedokończone przetwarzanie paczek!");
      EXPECT_NE(box.find(c.box), std::string::npos) << c.what;
    }
  }
  // The must-post kind with a batch is always refused.
  fs::remove_all(ledger_dir);
  fs::create_directories(ledger_dir);
  two_kinds(false);
  con->script_keys({key::Enter});
  EXPECT_FALSE(CONTROLPPK());
  EXPECT_NE(con->shown_with("Zakupy"), "");
}

// Down then Enter picks Zakupy, the second entry after sorting. An Esc choice answers nil and
// leaves the current directory alone; PUTDIRPACZ(nil) clears it.
TEST_F(BatchDirectories, CurrentDirectoryIsKeptForOneOperation) {
  two_kinds();
  EXPECT_TRUE(GETDIRPACZ().is_nil()) << "no value at start";
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(SETDIRPACZ().text(), "C:\\KPR\\ZAKUPY\\");
  EXPECT_EQ(GETDIRPACZ().text(), "C:\\KPR\\ZAKUPY\\");
  con->script_keys({key::Esc});
  EXPECT_TRUE(SETDIRPACZ().is_nil());
  EXPECT_EQ(GETDIRPACZ().text(), "C:\\KPR\\ZAKUPY\\") << "Esc keeps the current directory";
  EXPECT_TRUE(PUTDIRPACZ(Value()).is_nil());
  EXPECT_TRUE(GETDIRPACZ().is_nil());
}

// Batch lines in record order: PK1, PK1, PK2, PK1.
void batch_lines(const std::string& dir) {
  ASSERT_TRUE(ARCHOPEN(kpr_table::BatchLines, {}, "APE", {}, Value(dir)));
  table::Area& p = table::area(kpr_table::BatchLines);
  struct Line {
    const char* number;
    int day;
    const char* user;
  };
  for (const Line& l : {Line{"PK1", 4, " 5"}, Line{"PK1", 9, " 7"}, Line{"PK2", 5, "12"}, Line{"PK1", 20, " 5"}}) {
    ASSERT_TRUE(p.append_blank());
    p.put("NRDOW", Value(l.number));
    p.put("DATA_DOW", Value(make_date(2024, 3, l.day)));
    p.put("DATA_K", Value(make_date(2024, 3, 1)));
    p.put("NR_UZYTK", Value(l.user));
    p.put("KONTO", Value("07001"));
  }
  p.commit();
  p.set_order(0);
  p.go_bottom();
}

// Headers are built one per run of consecutive equal numbers, not one per distinct number. PK1
// (days 4 and 9), then PK2 (day 5), then PK1 (day 20) gives three headers. Each header takes its
// run's first line, so the first has day 4 and user " 5". Both of its dates are set to that day,
// not to the lines' DATA_K of March 1, and the number is padded to ten characters.
TEST_F(BatchDirectories, HeadersAreBuiltOnePerRunOfANumber) {
  fs::create_directories(ledger_dir / "PACZ");
  const std::string dir = "C:\\KPR\\PACZ\\";
  batch_lines(dir);
  table::select(kpr_table::BatchLines);
  ASSERT_TRUE(OPENDOW_PK(Value("AP"), Value(dir), true));
  EXPECT_EQ(table::current_area(), kpr_table::BatchLines) << "the selected area stays";
  table::Area& h = table::area(kHeaderArea);
  EXPECT_EQ(h.alias(), "DOWOD");
  EXPECT_TRUE(h.exclusive());
  ASSERT_EQ(h.reccount(), 3u);
  EXPECT_EQ(h.order_key(1), "FIELD->NRDOW");
  struct Want {
    const char* number;
    int day;
    const char* user;
  };
  const Want want[] = {{"PK1       ", 4, " 5"}, {"PK2       ", 5, "12"}, {"PK1       ", 20, " 5"}};
  for (uint32_t r = 1; r <= 3; ++r) {
    h.go_to(r);
    const Want& w = want[r - 1];
    EXPECT_EQ(h.get("NRDOW").text(), w.number) << r;
    EXPECT_EQ(h.get("DATA_K").date(), make_date(2024, 3, w.day)) << r;
    EXPECT_EQ(h.get("DATA_DOW").date(), make_date(2024, 3, w.day)) << r;
    EXPECT_EQ(h.get("NR_UZYTK").text(), w.user) << r;
  }
  h.go_top();
  EXPECT_EQ(table::area(kpr_table::BatchLines).recno(), 1u) << "the lines stand at their top";

  // A table that already holds headers is not built again.
  h.close();
  ASSERT_TRUE(OPENDOW_PK(Value("AP"), Value(dir), true));
  EXPECT_EQ(table::area(kHeaderArea).reccount(), 3u);
  table::area(kHeaderArea).close();

  // Without the build flag the table stays empty; the current batch
  // directory is the default.
  fs::remove(ledger_dir / "PACZ" / "DOW_PK.DBF");
  fs::remove(ledger_dir / "PACZ" / "DOW_PK.NTX");
  PUTDIRPACZ(Value(dir));
  ASSERT_TRUE(OPENDOW_PK(Value("AP")));
  EXPECT_EQ(table::area(kHeaderArea).reccount(), 0u);
  EXPECT_TRUE(fs::exists(ledger_dir / "PACZ" / "DOW_PK.NTX"));
}

// PRNTF is one second. Each scripted pause of three seconds outlasts a retry. Enter answers
// "Ponowić dostęp" the first time and Right, Enter answers "Rezygnacja" the second, so two waits
// make up the elapsed time of at least two seconds.
TEST_F(BatchDirectories, SecondEditorOfABatchIsRefused) {
  fs::create_directories(ledger_dir / "PACZ");
  const std::string dir = "C:\\KPR\\PACZ\\";
  vars::set("PRNTF", Value(1));
  kpr::testing_support::OtherWorkstation editor([&] { return OPENDOW_PK(Value("AP"), Value(dir)); });
  EXPECT_TRUE(editor.held()) << "the first editor opens the header table";
  // The opener retries for PRNTF seconds, then asks: "Ponowić dostęp"
  // waits once more, "Rezygnacja" gives up.
  con->script_pause(3);
  con->script_keys({key::Enter});
  con->script_pause(3);
  con->script_keys({key::Right, key::Enter});
  const double start = con->clock();
  EXPECT_FALSE(OPENDOW_PK(Value("AP"), Value(dir)));
  EXPECT_GE(con->clock() - start, 2.0);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_FALSE(table::area(kHeaderArea).used());
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;C:\\KPR\\PACZ\\DOW_PK.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  EXPECT_EQ(boxes, (std::vector<std::string>{question, question})) << "no other message after it";
  editor.release();
  // Once the other editor has gone the table opens.
  EXPECT_TRUE(OPENDOW_PK(Value("AP"), Value(dir)));
}

}  // namespace
