#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/text/codepage.h"
#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct YearClose : kpr::testing_support::CloseFixture {
  fs::path archive() const { return ledger_dir / "AR_KPR"; }
};

TEST_F(YearClose, ClosingDecemberArchivesTheYearAndStartsTheNext) {
  december();
  boxes.clear();
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
  // The new year: 202401 and 202513 refused, 202501 taken.
  // A full field leaves the form.
  con->script_keys({key::Home});
  con->script_text("202401");
  con->script_keys({key::Enter, key::Home});
  con->script_text("202513");
  con->script_keys({key::Enter, key::Home});
  con->script_text("202501");
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(cp::from_utf8("Zamknięto miesiąc 12. Zostanie wykonane zamknięcie roku.")));
  EXPECT_TRUE(shown(cp::from_utf8("  Operacja zamknięcia roku wykona przeniesienie danych;")));
  EXPECT_TRUE(shown(cp::from_utf8("Nowy rok rachunkowy musi być większy od aktualnego")));
  EXPECT_TRUE(shown(cp::from_utf8("Nieprawidłowy numer miesiąca.")));
  EXPECT_EQ(boxes.back(), cp::from_utf8("Procedura zamknięcia roku zakończyła się poprawnie."));

  // The archive: the six tables as they were and the closed parameters.
  const fs::path year = archive() / "202401";
  for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF"})
    EXPECT_TRUE(fs::exists(year / f)) << f;
  EXPECT_EQ(saved("C:\\KPR\\AR_KPR\\202401\\QevKPRme.mem", "MEMMC"), "202401");
  EXPECT_EQ(saved("C:\\KPR\\AR_KPR\\202401\\QevKPRme.mem", "MEMMM"), "13");
  EXPECT_EQ(std::distance(fs::directory_iterator(archive()), fs::directory_iterator()), 1);

  // The new year.
  auto lines = book();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, "00000");
  EXPECT_EQ(lines[0].month, "01");
  EXPECT_EQ(lines[0].number, "REM.POCZ.");
  EXPECT_EQ(lines[0].amount, 9500.00);
  table::Area& b = open(kpr_table::Book);
  b.go_top();
  EXPECT_EQ(std::string(rtrim(b.get("TRESC").text())), cp::from_utf8("Remanent początkowy"));
  EXPECT_EQ(b.get("STR").text(), "W");
  EXPECT_EQ(dtos(b.get("DATA_OP").date()), "20250101");
  EXPECT_EQ(b.get("NR_POZ").number(), 0);
  EXPECT_EQ(b.get("KOL_POZ").number(), 1);
  close(kpr_table::Book);
  table::Area& k = open(kpr_table::ColumnRegister);
  for (k.go_top(); !k.eof(); k.skip(1)) {
    const std::string code(rtrim(k.get("KONTO").text()));
    for (int m = 1; m <= 13; ++m) {
      EXPECT_EQ(k.get(field_name("MA", m)).number(), 0) << code << m;
      EXPECT_EQ(k.get(field_name("WN", m)).number(), code == "00000" && m == 1 ? 9500.00 : 0) << code << m;
    }
    if (code == "07001") {
      EXPECT_EQ(k.get("BOWN").number(), 12.5);
    }
  }
  close(kpr_table::ColumnRegister);
  EXPECT_EQ(scale_years(), (std::vector<std::string>{"2025"}));
  EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMMC"), "202501");
  EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMMM"), "01");
  EXPECT_EQ(GETARCHDIR(), (std::vector<std::string>{"202501", "202401"}));
  EXPECT_FALSE(read_journal().has_value());
}

TEST_F(YearClose, RefusalsLeaveTheYearAsItWas) {
  december();
  // Lines of month 12 still open.
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(KPRZAMR());
  EXPECT_TRUE(shown(cp::from_utf8("Miesiąc 12 nie został zamknięty.")));
  EXPECT_EQ(boxes.back(), cp::from_utf8("Procedura zamknięcia została przerwana."));
  EXPECT_FALSE(fs::exists(archive() / "202401"));
  EXPECT_EQ(book().size(), 3u);
  EXPECT_EQ(con->script_left(), 0u);

  // A year two years back.
  SETARCHIWUM(Value(true));
  vars::set("MEMMC", Value("202301"));
  vars::set("MEMMM", Value("13"));
  PrivateScope current;
  current.declare("MEMMC", Value("202501"));
  ASSERT_TRUE(bool(mem::save("C:\\KPR\\QevKPRme.mem", "MEM*")));
  boxes.clear();
  con->script_keys({key::Enter});
  EXPECT_FALSE(KPRZAMR());
  EXPECT_EQ(boxes.back(), cp::from_utf8("Zamykać można jedynie rok bieżący lub poprzedni."));
  SETARCHIWUM(Value(false));
}

TEST_F(YearClose, ReclosingThePreviousYearSetsTheOpeningInventoryAgain) {
  december();
  script_december_close();
  KPRZAMM();
  ASSERT_EQ(con->script_left(), 0u);
  ASSERT_EQ(vars::get("MEMMC").text(), "202501");
  // The archived closing inventory became 9,700.00.
  SETARCHIWUM(Value(true));
  vars::set("MEMMC", Value("202401"));
  KPRINITMEM();
  ASSERT_EQ(vars::get("MEMMM").text(), "13");
  table::Area& b = open(kpr_table::Book);
  for (b.go_top(); !b.eof(); b.skip(1))
    if (b.get("WARTOSC").number() == 9500) b.put("WARTOSC", Value::num(9700, 2));
  b.commit();
  close(kpr_table::Book);
  boxes.clear();
  con->script_keys({key::Enter, key::Enter, key::Enter});
  EXPECT_TRUE(KPRZAMR());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(cp::from_utf8("  Powtórne zamknięcie roku spowoduje ponowne wyliczenie;")));
  EXPECT_EQ(boxes.back(), cp::from_utf8("Procedura zamknięcia roku zakończyła się poprawnie."));
  SETARCHIWUM(Value(false));
  vars::set("MEMMC", Value("202501"));
  auto lines = book();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].amount, 9700.00);
  EXPECT_EQ(debit("00000", 1), 9700.00);
}

// The December close and the year close it leads into wait for no key
// while they number the lines and copy the year: their boxes reach the
// terminal, not only the screen the program draws on, and are gone by the
// boxes that follow.
TEST_F(YearClose, TheNumberingAndTheCopyShowOnTheTerminal) {
  december();
  con->keep_terminal = true;
  script_december_close();
  KPRZAMM();
  ASSERT_EQ(vars::get("MEMMC").text(), "202501");
  for (const char* text : {"Zamknięcie miesiąca 12 - numerowanie zapisów: ",
                           "kopiowanie danych roku (kB): "})
    EXPECT_NE(con->terminal_with(text), "") << text;
  const std::string last = con->shown_with("Procedura zamknięcia roku zakończyła się poprawnie.");
  ASSERT_NE(last, "");
  EXPECT_EQ(last.find("Zamknięcie roku 2024"), std::string::npos) << last;
}

TEST_F(YearClose, OnlyCompleteYearsAreListed) {
  december();
  script_december_close();
  KPRZAMM();
  fs::create_directories(archive() / "STARE");
  fs::create_directories(archive() / "202401.TMP");
  fs::create_directories(archive() / "202413");
  EXPECT_EQ(GETARCHDIR(), (std::vector<std::string>{"202501", "202401"}));
}

TEST_F(YearClose, TheTablesAreHeldWhileTheYearIsCopiedAndEmptied) {
  december();
  // When the new-year form shows, the copy and the emptying are done: a
  // second workstation tries the book then.
  std::string second;
  functions::add("MYALERT", [this, &second](std::span<Value> a) -> Value {
    const std::string title = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
    boxes.push_back(title);
    if (title == "Nowy rok obrachunkowy" && second.empty()) {
      pid_t pid = ::fork();
      if (pid == 0) {
        table::close_all();
        PrivateScope no_wait;
        no_wait.declare("PRNTF", Value(0));
        // The open error's box may find no key left: refused as well.
        try {
          ::_exit(ARCHOPEN(kpr_table::Book, {}, "") ? 0 : 1);
        } catch (...) {
          ::_exit(1);
        }
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      second = WIFEXITED(status) && WEXITSTATUS(status) == 1 ? "refused" : "opened";
    }
    return MYALERT_fn(a);
  });
  script_december_close();
  KPRZAMM();
  EXPECT_EQ(second, "refused");
  EXPECT_EQ(con->script_left(), 0u);
}

}  // namespace

namespace {

TEST_F(YearClose, A2007BookIsArchivedInItsLayoutAndConvertedForTheNewYear) {
  december(2007);
  table::Area& d = open(kpr_table::ColumnDefinitions);
  for (const char* code : {"12001", "14001"}) {
    ASSERT_TRUE(d.append_blank());
    d.put("KONTO", Value(code));
  }
  d.commit();
  close(kpr_table::ColumnDefinitions);
  // The month, the year announced, the year question, the archive folder,
  // the layout change's report, the new year, the carry, the report.
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(boxes.back(), cp::from_utf8("Procedura zamknięcia roku zakończyła się poprawnie."));
  auto codes = [this] {
    std::vector<std::string> out;
    table::Area& t = open(kpr_table::ColumnDefinitions);
    t.set_order(0);
    for (t.go_top(); !t.eof(); t.skip(1))
      if (!t.deleted()) out.push_back(std::string(rtrim(t.get("KONTO").text())));
    close(kpr_table::ColumnDefinitions);
    return out;
  };
  EXPECT_EQ(codes(), (std::vector<std::string>{"13001"}));
  EXPECT_NE(saved("C:\\KPR\\QevKPRme.mem", "MEMCHNGBK"), "");
  EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMMC"), "200801");
  SETARCHIWUM(Value(true));
  vars::set("MEMMC", Value("200701"));
  EXPECT_EQ(codes(), (std::vector<std::string>{"12001", "14001"}));
  EXPECT_EQ(saved("C:\\KPR\\AR_KPR\\200701\\QevKPRme.mem", "MEMCHNGBK"), "");
  SETARCHIWUM(Value(false));
}

}  // namespace

namespace {

TEST_F(YearClose, AStaleYearDirectoryIsTakenAgainBeforeTheBookIsEmptied) {
  december();
  vars::set("MEMMM", Value("13"));
  ASSERT_TRUE(KPRVARSAVE());
  // An earlier close left a copy from before the last lines were posted.
  const fs::path year = archive() / "202401";
  fs::create_directories(year);
  for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF"})
    std::ofstream(year / f) << "stale";
  std::map<std::string, std::string> current;
  for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF"})
    current[f] = test_files::file_bytes(ledger_dir / f);
  // The year question, the repeated close, the new year, the carry, the
  // report.
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
  EXPECT_TRUE(KPRZAMR());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(cp::from_utf8("Powtórne zamknięcie roku.")));
  for (const auto& [f, bytes] : current) EXPECT_EQ(test_files::file_bytes(year / f), bytes) << f;
  EXPECT_EQ(GETARCHDIR(), (std::vector<std::string>{"202501", "202401"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(archive()), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

TEST_F(YearClose, WithoutAClosingInventoryTheCloseCanBeRefused) {
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("13"));
  register_row("07001", {{12, 300}});
  close(kpr_table::ColumnRegister);
  dated_line("07001", 12, 2024, 12, 10, 300);
  close(kpr_table::Book);
  ASSERT_TRUE(KPRVARSAVE());
  con->script_keys({key::Right, key::Enter, key::Enter});
  EXPECT_FALSE(KPRZAMR());
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[boxes.size() - 2], cp::from_utf8("Brak remanentu końcowego."));
  EXPECT_EQ(boxes.back(), cp::from_utf8("Procedura zamknięcia została przerwana."));
  EXPECT_FALSE(fs::exists(archive() / "202401"));
  EXPECT_EQ(book().size(), 1u);
}

}  // namespace
