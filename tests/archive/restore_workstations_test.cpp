// A restore beside another workstation (a second process) that writes into
// the same data set: a parameter save held at the rename of its temporary,
// a save made from a view read before the restore, and a change that holds
// the book's tables alone and then opens another of them. The restore
// waits with its question and never mixes the two data sets; it holds
// nothing while it asks, so the other can finish; Esc in its question
// gives up; and the other workstation learns that the set was restored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "platform/core/lock_wait.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"
#include "tests/file_bytes.h"
#include "tests/workstations.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;
using Files = std::map<std::string, std::string>;

// Another workstation: a child process running `body`, which talks with
// the test a byte at a time, each side waiting for the other's word.
class Workstation {
 public:
  explicit Workstation(const std::function<int(Workstation&)>& body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      kpr::testing::workstation_detail::tie_to_parent(parent, 300);
      ::close(up[0]);
      ::close(down[1]);
      to_ = up[1];
      from_ = down[0];
      int code = kpr::testing::kWorkstationThrew;
      try {
        code = body(*this);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "the other workstation: %s\n", e.what());
      }
      ::_exit(code);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~Workstation() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
    ::close(to_);
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  void say(char c) { (void)!::write(to_, &c, 1); }
  // The other side's next word; 0 when it ended without one.
  char hear() {
    char c = 0;
    ssize_t n;
    while ((n = ::read(from_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : 0;
  }
  // Its exit code, once it ends.
  int end() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return kpr::testing::kWorkstationNoStart;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kpr::testing::kWorkstationKilled;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The console of the restoring workstation: once a box shows `when`, `then`
// runs before the next key is taken (the test's hand-off to the other
// workstation); `seen` counts the waits that showed it.
class HandOffConsole : public kpr::testing::ProbeConsole {
 public:
  std::string when;
  std::function<void()> then;
  int seen = 0;

 protected:
  std::optional<Event> fetch(double seconds) override {
    if (!when.empty() && screen_dump().find(when) != std::string::npos && seen++ == 0 && then) then();
    return ProbeConsole::fetch(seconds);
  }
};

// The box a workstation sees when another restored its data set (a part
// of it that stays on one line).
constexpr const char* kRestoredElsewhere = "Zbiory zestawu danych zostały odtworzone z archiwum";

class RestoreWorkstations : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    set_ledger_identity();
    auto mine = std::make_unique<HandOffConsole>();
    hand = mine.get();
    replaced_ = install_console(std::move(mine));
    con = hand;
    // The archive: column length 5 and a book line made before it.
    lay_out(5, "D/ARCHIWUM");
    archived = files_now();
    ASSERT_TRUE(store());
    // The data set since: column length 7 and another line.
    lay_out(7, "D/POTEM");
    live = files_now();
  }
  void TearDown() override {
    set_lock_wait_screen(nullptr);
    files::set_before_rename_hook_for_tests(nullptr);
    table::close_all();
    ArchiveTest::TearDown();
  }

  // The ledger's tables of the group and its parameter file, the year
  // 2024 processed in January.
  void lay_out(int code_length, const char* line) {
    table::close_all();
    for (auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("01"));
    vars::set("MEMDLK", Value(code_length));
    vars::set("MEMLASTPAG", Value(0));
    vars::set("MEMCHNGBK", Value(""));
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "APE"));
    table::Area& book = table::area(kpr_table::Book);
    ASSERT_TRUE(book.append_blank());
    book.put("KONTO", Value("07001"));
    book.put("MM", Value("01"));
    book.put("NRDOW", Value(line));
    book.put("WARTOSC", Value::num(100, 2));
    book.commit();
    VANTCLOSE(Value(kpr_table::Book));
    for (int id : {kpr_table::ColumnRegister, kpr_table::ColumnDefinitions, kpr_table::BatchDirectories,
                   kpr_table::TaxScale, kpr_table::RevenueCostRanges}) {
      ASSERT_TRUE(ARCHOPEN(id, {}, "APE"));
      VANTCLOSE(Value(id));
    }
    ASSERT_TRUE(bool(mem::save("C:\\DANE\\KPR\\QevKPRme.mem", "MEM*")));
  }
  // The set's files (no index: the opener rebuilds them).
  Files files_now() const {
    Files out;
    for (const char* n : {"KPRKSO.DBF", "KPRROCZ.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF",
                          "QevKPRme.mem"})
      out[n] = test_files::file_bytes(data / n);
    return out;
  }
  void put_back(const Files& files) {
    table::close_all();
    for (auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
    write_files(files);
  }
  // A parameter of the file as it lies.
  Value saved(const char* name) const {
    std::vector<mem::Variable> vars;
    mem::parse(test_files::file_bytes(data / "QevKPRme.mem"), vars);
    for (const auto& v : vars)
      if (v.name == name) return v.value;
    return {};
  }
  // Restores the current set whole; `at_question` answers a question on
  // the way, then the closing box is left.
  bool restore_all(std::initializer_list<int> at_question = {}) {
    con->script_keys({Enter, Enter, Enter, Enter});
    con->script_keys(at_question);
    con->script_keys({Esc});
    return MODULERESTORE(make_array({Value("15_KPR")}), &restored, &restored_control);
  }
  int rounds() const { return kpr::testing::stress_rounds(1); }

  HandOffConsole* hand = nullptr;
  Files archived, live;

 private:
  std::unique_ptr<Console> replaced_;
};

// In a child: enters a menu item, and answers 0 when the box before it
// said that the set was restored elsewhere and the session then held the
// restored parameters (column length 5); else what was wrong.
int learns_in_the_menu(HandOffConsole* console) {
  console->shown.clear();
  // The item, then the box before it.
  console->script_keys({Enter, Enter});
  int code = 3;
  run_menu(
      [&] {
        LedgerMenu m;
        m.title = "MENU";
        LedgerMenuItem item;
        item.text = "1 Parametry";
        item.level = -1;
        item.action = [&](MenuCall& call) {
          code = vars::get("MEMDLK").number() == 5 ? 0 : 2;
          call.exit = true;
        };
        m.items.push_back(item);
        return m;
      },
      false, -1, 1, 1);
  return console->shown_with(kRestoredElsewhere).empty() ? code + 10 : code;
}

// The other workstation saves its parameters (its view read before the
// restore: column length 7, and a page number of its own) while the
// restore replaces the set. Held at the rename of its temporary, its save
// holds the parameter-save lock: the restore waits for it (its wait box
// lets the save end), then puts the archived set in place whole. Saving
// after the restore, it is refused and follows the restored set. Either
// way it learns that the set was restored, and the parameter file is the
// archived one.
TEST_F(RestoreWorkstations, AParameterSaveAndARestoreNeverMixTwoDataSets) {
  static Workstation* saving = nullptr;
  static int waits = 0;
  std::optional<kpr::testing::BusyMachine> busy;
  if (rounds() > 1) busy.emplace();
  for (const bool held_at_rename : {true, false}) {
    for (int round = 0; round < rounds(); ++round) {
      SCOPED_TRACE(std::string(held_at_rename ? "held at its rename" : "saving after the restore") + ", round " +
                   std::to_string(round));
      put_back(live);
      Workstation a([&](Workstation& me) {
        hand->when.clear();
        if (!KPRINITMEM() || vars::get("MEMDLK").number() != 7) return 1;
        vars::set("MEMLASTPAG", Value(99));
        if (held_at_rename) {
          files::set_before_rename_hook_for_tests([&me] {
            me.say('h');
            me.hear();
          });
          const bool ok = KPRVARSAVE();
          files::set_before_rename_hook_for_tests(nullptr);
          me.say(ok ? 's' : 'n');
          if (me.hear() != 'm') return 4;
          return learns_in_the_menu(hand);
        }
        me.say('r');
        if (me.hear() != 'm') return 4;
        // Its save of the view it read before the restore.
        if (KPRVARSAVE()) return 5;
        if (parameters_changed_elsewhere_text() != std::string("Zbiory zestawu danych zostały odtworzone z archiwum na "
                                                               "innym stanowisku.;Parametry przetwarzania odczytano "
                                                               "ponownie."_cp))
          return 6;
        return vars::get("MEMDLK").number() == 5 ? 0 : 7;
      });
      ASSERT_EQ(a.hear(), held_at_rename ? 'h' : 'r');
      saving = &a;
      waits = 0;
      set_lock_wait_screen([](const std::function<bool()>& try_once, std::string_view) {
        ++waits;
        // The save goes on and ends, and lets its lock go.
        saving->say('g');
        EXPECT_EQ(saving->hear(), 's');
        return try_once();
      });
      con->shown.clear();
      EXPECT_TRUE(restore_all());
      set_lock_wait_screen(nullptr);
      EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
      if (held_at_rename) {
        EXPECT_EQ(waits, 1);
        if (waits == 0) {
          a.say('g');
          EXPECT_EQ(a.hear(), 's');
        }
      }
      EXPECT_EQ(files_now(), archived);
      EXPECT_EQ(saved("MEMDLK").number(), 5);
      EXPECT_EQ(saved("MEMLASTPAG").number(), 0);
      a.say('m');
      EXPECT_EQ(a.end(), 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The other workstation holds the ledger's tables alone (a column-length
// change does from its first copy to its end), and the restore finds the
// column register held. It asks with nothing held, so that the other,
// let go on meanwhile, opens its next table without a question of its own
// (which would wait on the restore while the restore waits on it) and
// ends; "Powtórz" then restores the whole set. Esc in the question gives
// up: nothing is restored, the question is asked once, and the restore
// holds nothing afterwards.
TEST_F(RestoreWorkstations, ARestoreAsksAboutATableHeldElsewhereHoldingNothing) {
  struct Case {
    const char* what;
    int key;
    bool restored;
  } cases[] = {{"Powtórz", Enter, true}, {"Esc", Esc, false}};
  std::optional<kpr::testing::BusyMachine> busy;
  if (rounds() > 1) busy.emplace();
  for (const Case& c : cases) {
    for (int round = 0; round < rounds(); ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      put_back(live);
      Workstation a([&](Workstation& me) {
        hand->when.clear();
        if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "X")) return 1;
        me.say('h');
        if (me.hear() != 'g') return 2;
        int code = 3;
        try {
          code = ARCHOPEN(kpr_table::Book, {}, "X") ? 0 : 3;
        } catch (const std::exception&) {
          code = 4;  // it asked: the directory was held
        }
        table::close_all();
        me.say(code == 0 ? 'f' : 'b');
        return code;
      });
      ASSERT_EQ(a.hear(), 'h');
      char went_on = 0;
      hand->seen = 0;
      hand->when = "Zbiór jest otwarty na innym stanowisku.";
      hand->then = [&] {
        if (!c.restored) return;
        a.say('g');
        went_on = a.hear();
      };
      con->shown.clear();
      EXPECT_EQ(restore_all({c.key}), c.restored);
      hand->when.clear();
      hand->then = nullptr;
      EXPECT_EQ(hand->seen, 1);
      EXPECT_EQ(con->script_left(), 0u);
      EXPECT_FALSE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRKSO.DBF").empty());
      if (c.restored) {
        EXPECT_EQ(went_on, 'f');
        EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
        EXPECT_EQ(files_now(), archived);
      } else {
        EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
        EXPECT_EQ(files_now(), live);
        a.say('g');
        EXPECT_EQ(a.hear(), 'f');
      }
      EXPECT_EQ(a.end(), 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kpr::testing_support
