// Two workstations through every operation that changes several files: a
// table of operation (A's) × hold point × B's action. A runs one operation
// on the data set and stops itself just before one of its renames or
// erasures (the k-th of them, counted in a run of its own first), tells
// the test through a pipe and stops; the test sees it stopped (waitpid
// with WUNTRACED) and only then starts B, a process of its own whose every
// question is answered with its last button ("Rezygnacja", "Przerwij").
// B waits with its question or is refused with a reason, and changes no
// file of the year nor of the batch A holds; let go, A ends whole or is
// told and its change undone. Then A killed at the same points: the next
// start finishes or withdraws its work exactly once (a second start finds
// nothing to do). After every row the data set is whole: no journal, copy
// or temporary left, every index agreeing with its table, the parameters
// readable and agreeing with the book and the register, and the tables
// holding either what they held before A or what A's own run left.
//
// A normal run of the suite takes every hold point once and every one of
// B's actions once, spread over the points in turn; KPR_TABLE_ROUNDS=N
// runs every B's action at every hold point, N times over, on a machine
// kept busy on every core. The rows of the restore let B's change go in
// before A's (the restore replaces it whole); a reorganisation killed is
// followed by a restore of the backup made of the set it started from.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_dialogs.h"
#include "archive/archive_restore.h"
#include "archive/archive_store.h"
#include "framework/data_sets/data_sets.h"
#include "generator/batch_journal.h"
#include "generator/generator.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/closes/layout_journal.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "tests/ledger/close_workstations.h"
#include "tests/ledger/invoices_algorithm.h"
#include "tests/workstations.h"
#include "tests/write_counter.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

// KPR_TABLE_ROUNDS when set: every row that many times; 0 for the
// sampled normal run.
int table_rounds() {
  const char* v = std::getenv("KPR_TABLE_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 0;
}

// The data sets an operation starts from.
enum class Base { March, MarchWithABatch, December, ClosedSinceTheBackup };

struct Operation {
  const char* what;
  Base base;
  std::function<void()> run;
  // B's actions that meet A's change (by the names of the entries).
  std::vector<std::string> bs;
  // The batch folder A changes, which B must leave alone.
  const char* held_folder = nullptr;
  // Whether B's change may go in before A's, which replaces it whole.
  bool replaces_all = false;
  // B's actions after A's death, before the next start: a restore of the
  // backup made of A's data set puts that set back whole, whatever A left.
  bool restored_after_death = false;
  // An operation of two halves, each with a journal of its own (a
  // December close: the month, then the year): A's work with the second
  // half declined, which leaves the data set whole between the two.
  std::function<void()> first_half = {};
};

// B's actions against a change of the book and the register; of the
// parameters too (a close, a change of the code length); of everything of
// the year, batches included (a posting, a change of the code length);
// against a change of the batch folder.
const std::vector<std::string> kBookActions = {"login", "posting", "month close", "year close", "layout change", "restore"};
const std::vector<std::string> kCloseActions = {"login",      "posting",       "month close",
                                                "year close", "layout change", "parameter save", "restore"};
const std::vector<std::string> kLayoutActions = {"login",      "posting",       "batch editor",  "month close",
                                                 "year close", "layout change", "parameter save", "restore"};
const std::vector<std::string> kPostingActions = {"login",         "posting",  "batch editor", "month close",
                                                  "year close",    "layout change", "deletion",  "generator", "restore"};
const std::vector<std::string> kBatchActions = {"login", "posting", "batch editor", "deletion", "generator"};
const std::vector<std::string> kRestoreActions = {"login",         "posting",        "batch editor", "month close",
                                                  "year close",    "layout change",  "parameter save", "deletion",
                                                  "generator",     "restore"};

void post_purchases() {
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  PUTDIRPACZ(Value("C:\\KPR\\ZAKUPY\\"));
  KPRDOP();
}
// The backup on drive E restored whole, as the operator walks it: the
// drive, the one archive, the current set, all its groups; the closing
// box left.
// Its boxes read their answers from the screen: once the walk's keys are
// used up, every key is Esc, which gives a wait up ("Rezygnacja", or
// "Przerwij").
class GivingUpConsole : public kpr::testing_support::WorkstationConsole {
 protected:
  std::optional<Event> fetch(double seconds) override {
    shown.push_back(screen_dump());
    if (script_left() == 0) return Event::key(key::Esc);
    return WorkstationConsole::fetch(seconds);
  }
};
void restore_backup() {
  install_console(std::make_unique<GivingUpConsole>());
  dynamic_cast<MemoryConsole&>(console()).script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Esc});
  MODULERESTORE(make_array({Value("15_KPR")}));
}
void delete_purchases() {
  PUTDIRPACZ(Value("C:\\KPR\\ZAKUPY\\"));
  FKPR_KAS();
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"posting", Base::MarchWithABatch, post_purchases, kPostingActions, "ZAKUPY"},
      {"month close", Base::March, [] { KPRZAMM(); }, kCloseActions},
      // December: the month close goes on into the year close.
      {"year close", Base::December, [] { KPRZAMM(); }, kCloseActions, nullptr, false, false,
       [] {
         // The year close's question answered "Nie".
         functions::add("MYALERT", [](std::span<Value> a) -> Value {
           const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
           const Value& buttons = arg(a, 2);
           if (text.find(cp::from_utf8("Operacja zamknięcia roku")) != std::string::npos && buttons.is_array())
             return Value(int(buttons.arr().size()));
           return MYALERT_fn(a);
         });
         KPRZAMM();
       }},
      {"column-length change", Base::March, [] { change_code_length(7); }, kLayoutActions},
      {"batch deletion", Base::MarchWithABatch, delete_purchases, kBatchActions, "ZAKUPY"},
      {"index rebuild", Base::March, [] { INDREORG("I", kpr_table::Book); }, kBookActions, nullptr, false, true},
      {"reorganisation", Base::March, [] { INDREORG("R", kpr_table::Book); }, kBookActions, nullptr, false, true},
      {"parameter save", Base::March,
       [] {
         vars::set("MEMWAR", Value("99,999,999.99"));
         KPRVARSAVE();
       },
       {"login", "month close", "year close", "layout change", "parameter save", "restore"}},
      {"generation run", Base::MarchWithABatch, [] { kpr::testing_support::generate_purchases(); }, kBatchActions,
       "ZAKUPY"},
      {"restore", Base::ClosedSinceTheBackup, restore_backup, kRestoreActions, nullptr, true},
  };
  return ops;
}

// The ledger's tables whose indexes are checked.
constexpr int kTables[] = {kpr_table::Book,           kpr_table::ColumnRegister,   kpr_table::ColumnDefinitions,
                           kpr_table::BatchDirectories, kpr_table::TaxScale, kpr_table::RevenueCostRanges};

struct TwoWorkstationsTable : kpr::testing_support::CloseWorkstationsFixture,
                              ::testing::WithParamInterface<std::tuple<size_t, bool>> {
  using Contents = std::map<std::string, std::string>;
  // The tables of kTables the data set has.
  std::vector<int> present;
  // Whether a batch waits in "Zakupy" before A starts.
  bool batch_waits = false;

  void SetUp() override {
    CloseWorkstationsFixture::SetUp();
    register_column_layout_functions();
    register_layout_journal_functions();
    register_batch_deletion_functions();
    register_batch_hold_functions();
    register_generator_functions();
    register_batch_journal_functions();
    reset_batch_deletion();
    functions::add("SPRHASLO", [](std::span<Value>) { return Value(true); });
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
    functions::add("USER_STR", [](std::span<Value>) { return Value(" 0"); });
    if (!vars::exists("AZB")) vars::declare_public("AZB", Value(std::string()));
    customers_for_the_editor();
    kpr::testing_support::invoices_algorithm(root);
    table::close_all();
    // The data set of the backup and the restore: the ledger's group and
    // its year archive, the backups on drive E.
    register_archive_functions();
    archive_ui::remember_drive("");
    USER_SYSTEM(15);
    fs::create_directories(root / "E");
    Value d = empty_data_set_descriptor();
    at_ref(d, dsd::Set) = Value(1);
    at_ref(d, dsd::SetName) = Value("Firma");
    at_ref(d, dsd::BranchCode) = Value("CENTRALA");
    at_ref(d, dsd::Branch) = Value(1);
    at_ref(d, dsd::Groups) = make_array(
        {make_array({Value("15_KPR"), make_array({Value("C:\\KPR\\"), Value(900), Value("Ksiega"), Value("15_KPR")})}),
         make_array({Value("AR_KPR"),
                     make_array({Value("C:\\KPR\\AR_KPR\\"), Value(901), Value("Archiwum"), Value("AR_KPR")})})});
    SETDRVRNEW(d);
  }
  void TearDown() override {
    kpr::testing_support::before_rename_or_unlink = nullptr;
    reset_data_sets();
    CloseWorkstationsFixture::TearDown();
  }

  // The data set as it is now backed up onto drive E, the only backup
  // there ("Całość", its parameters as they stand, the closing box left).
  void back_up() {
    table::close_all();
    for (const auto& e : fs::directory_iterator(root / "E")) fs::remove_all(e.path());
    con->script_keys({key::Left, key::Enter, key::PgDn, key::Esc});
    boxes.clear();
    con->shown.clear();
    ASSERT_TRUE(MODULEARCHIVE(make_array({Value("15_KPR")}), "", "", "E")) << ::testing::PrintToString(con->shown);
    table::close_all();
  }

  // The data set an operation starts from, kept under the base's name.
  static std::string base_name(Base b) {
    return b == Base::March             ? "march"
           : b == Base::MarchWithABatch ? "batch"
           : b == Base::December        ? "december"
                                        : "closed";
  }
  void lay_out(Base b) {
    table::close_all();
    if (b == Base::December) {
      fs::remove_all(ledger_dir);
      fs::create_directories(purchases);
      fs::create_directories(sales);
      december();
    } else {
      vars::set("MEMMC", Value("202401"));
      fresh_three_months();
      if (b == Base::MarchWithABatch) batch(purchases_dir, {{"Z/9", "10001", 10.00, 12}}, Value("ZAK03B"), Value("03"), 3);
    }
    // Every table of the year made: the layout change copies the
    // definitions, the backup takes them all.
    for (int id : kTables) {
      open(id);
      close(id);
    }
    table::close_all();
    // Every parameter in the file, as a start reads them.
    ASSERT_TRUE(KPRVARSAVE());
    ASSERT_TRUE(KPRINITMEM());
    ASSERT_TRUE(KPRVARSAVE());
    // B's restore puts back this data set; the restore of A puts back
    // March, closed since.
    back_up();
    if (b == Base::ClosedSinceTheBackup) {
      con->script_keys({key::Enter, key::Enter});
      KPRZAMM();
      ASSERT_EQ(saved_month(), "04");
      table::close_all();
    }
    batch_waits = b == Base::MarchWithABatch;
    present.clear();
    for (int id : kTables) {
      if (ARCHOPEN(id, {}, "E")) present.push_back(id);
      table::close_all();
    }
    boxes.clear();
    keep_ledger(base_name(b));
  }

  // B's actions: the station machinery's, the posting of the batch that
  // waits in "Zakupy" (made first when none waits), the deletion of that
  // batch and the generator's run into its folder.
  std::vector<Entry> b_entries() {
    std::vector<Entry> out = entries();
    for (Entry& e : out)
      if (std::string(e.what) == "posting")
        e.enter = [this] {
          if (!batch_waits) batch(purchases_dir, {{"Z/9", "10001", 10.00, 12}}, Value("ZAK03B"), Value("03"), 3);
          post_purchases();
        };
    // A wait asks once its tenth of a second is up: with no time at all
    // the wait for the parameter-save lock gives up without its question.
    // Not the editor's: its keys are typed ahead, and a wait that counts
    // its time reads them (their Esc gives it up).
    for (Entry& e : out)
      if (std::string(e.what) != "batch editor")
        e.enter = [enter = e.enter] {
        vars::set("PRNTF", Value(0.1));
        enter();
      };
    out.push_back({"deletion", delete_purchases, "ZAKUPY"});
    out.push_back({"generator", [] { kpr::testing_support::generate_purchases(); }, "ZAKUPY"});
    // The restore's boxes are read from its screen.
    out.push_back({"restore", [this] {
                     restore_backup();
                     for (const std::string& dump : dynamic_cast<kpr::testing::ProbeConsole&>(console()).shown)
                       boxes.push_back(cp::from_utf8(dump));
                   }});
    return out;
  }

  // What the data set holds: every table's live records (by their bytes),
  // every parameter file and batch header, every batch folder's names.
  Contents contents() {
    table::close_all();
    Contents out;
    for (const auto& e : fs::recursive_directory_iterator(ledger_dir)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), ledger_dir).string();
      const std::string ext = upper852(e.path().extension().string());
      if (ext == ".DBF") {
        std::string host = "C:\\KPR\\" + rel;
        for (char& c : host)
          if (c == '/') c = '\\';
        table::Area& t = table::area(200);
        if (!t.open(host, "SNAP", false)) {
          out[rel] = "unreadable";
          continue;
        }
        std::string records;
        for (uint32_t r = 1; r <= t.reccount(); ++r) {
          t.go_to(r);
          if (!t.deleted()) records += std::string(t.stored_record()) + "\n";
        }
        t.close();
        out[rel] = records;
      } else if (ext == ".MEM") {
        std::vector<mem::Variable> vars;
        if (!mem::parse(kpr::test_files::file_bytes(e.path()), vars)) {
          out[rel] = "unreadable";
          continue;
        }
        std::string values;
        for (const mem::Variable& v : vars) {
          const Value& x = v.value;
          values += v.name + "=" +
                    (x.is_text()     ? x.text()
                     : x.is_number() ? str(x.number(), 20, 4)
                     : x.is_date()   ? dtos(x.date())
                     : x.is_logical() ? std::string(x.logical() ? "T" : "F")
                                      : std::string("?")) +
                    "\n";
        }
        out[rel] = values;
      }
    }
    return out;
  }

  // The files whose contents are neither as before nor as after A.
  static std::string differences(const Contents& now, const Contents& before, const Contents& after) {
    std::string out = "differing from before:";
    for (const Contents* c : {&before, &after}) {
      for (const auto& [f, v] : now)
        if (!c->contains(f) || c->at(f) != v) out += " " + f;
      for (const auto& [f, v] : *c)
        if (!now.contains(f)) out += " -" + f;
      if (c == &before) out += "; from after:";
    }
    return out;
  }

  // A parameter as the parameter file holds it, as text.
  std::string stored(const char* name) {
    PrivateScope scope;
    scope.declare(name, Value());
    mem::restore(GETMEMFILE(), mem::Names::list({name}), &scope);
    const Value v = vars::get(name);
    return v.is_text() ? v.text() : v.is_number() ? std::to_string(int(v.number())) : std::string("?");
  }

  // The data set whole: no journal, copy or temporary left; every index
  // agrees with its table; the parameters readable and agreeing with the
  // register and the book. Answers what it holds.
  // With `index_builds_left`, a dead index build's temporary may stay:
  // the next start clears it.
  Contents whole(bool index_builds_left = false) {
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(ledger_dir)) {
      const std::string n = e.path().filename().string();
      if (index_builds_left && n[0] == '.' && n.find(".NTX.") != std::string::npos && n.ends_with(".tmp")) continue;
      if (n.find('$') != std::string::npos || n.ends_with(".tmp") || n.ends_with(".LCK") || n[0] == '.')
        left += " " + fs::relative(e.path(), ledger_dir).string();
    }
    EXPECT_EQ(left, "") << "left behind";
    for (int id : present) expect_indexes_agree(id);
    const std::string month = stored("MEMMM"), start = stored("MEMMC"), length = stored("MEMDLK");
    EXPECT_TRUE(month.size() == 2 && month >= "01" && month <= "13") << month;
    EXPECT_EQ(start.size(), 6u) << start;
    EXPECT_TRUE(length == "5" || length == "6" || length == "7") << length;
    const size_t code_length = size_t(std::atoi(length.c_str()));
    table::Area& k = open(kpr_table::ColumnRegister);
    for (k.go_top(); !k.eof(); k.skip(1))
      EXPECT_EQ(rtrim(k.get("KONTO").text()).size(), code_length) << "register " << k.get("KONTO").text();
    close(kpr_table::ColumnRegister);
    table::Area& b = open(kpr_table::Book);
    for (b.go_top(); !b.eof(); b.skip(1)) {
      const std::string code = std::string(rtrim(b.get("KONTO").text())), mm = b.get("MM").text();
      EXPECT_EQ(code.size(), code_length) << "book " << code;
      // A closed month is numbered whole (or marked outside the book).
      if (mm < month) {
        EXPECT_FALSE(rtrim(b.get("LP").text()).empty()) << "book " << code << " of month " << mm;
      }
    }
    close(kpr_table::Book);
    table::close_all();
    return contents();
  }

  // The next start of the module, as far as it goes before the menu:
  // what a dead workstation left is finished or undone, then every table
  // is opened (a dead rebuild of one is finished or withdrawn there).
  // Answers its boxes.
  std::string next_start() {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t start = station(
        [] {
          recover_layout_change();
          if (functions::exists("ARCRECOVER")) functions::call("ARCRECOVER");
          KPRINITMEM();
          recover_postings();
          recover_batch_jobs();
          recover_batch_holds();
          for (int id : kTables)
            if (ARCHOPEN(id, {}, "E")) table::close_all();
        },
        out);
    int code = -1;
    const std::string told = answer(start, out[0], &code);
    EXPECT_EQ(code, 0) << told;
    return told;
  }
  // The values by which two contents differ, file by file.
  static std::string diff(const Contents& a, const Contents& b) {
    std::string out;
    for (const auto& [f, v] : a)
      if (b.contains(f) && b.at(f) != v && f.ends_with(".mem")) out += "\n" + f + ":\n" + v + "--- against\n" + b.at(f);
    return out;
  }

  // The year's files as A's last dry run left them.
  std::map<std::string, std::string> year_after;

  // A's dry run: how many renames and erasures it makes, and what it
  // leaves.
  int dry_run(const Operation& op, Contents* after) { return dry_run(op, op.run, after); }
  int dry_run(const Operation& op, const std::function<void()>& run, Contents* after) {
    restore_ledger(base_name(op.base));
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    int count_pipe[2];
    EXPECT_EQ(::pipe(count_pipe), 0);
    const pid_t a = station(
        [&] {
          auto seen = std::make_shared<int>(0);
          kpr::testing_support::before_rename_or_unlink = [seen](const char*) { ++*seen; };
          run();
          kpr::testing_support::before_rename_or_unlink = nullptr;
          const std::string n = std::to_string(*seen) + "\n";
          if (::write(count_pipe[1], n.data(), n.size()) != ssize_t(n.size())) ::_exit(6);
        },
        out);
    ::close(count_pipe[1]);
    const std::string n = stopped_at(count_pipe[0]);
    int code = -1;
    const std::string told = answer(a, out[0], &code);
    EXPECT_EQ(code, 0) << told;
    // The year's files byte for byte as A leaves them, before the check
    // rebuilds any index.
    year_after = year_files();
    *after = whole();
    return std::atoi(n.c_str());
  }

  // One row: A held (or killed) just before its `point`-th rename or
  // erasure while B does each of `bs`. False when A ended before it.
  // What failed is added to `failed`: B's action by its name, "A" for
  // A's end or the start after it.
  bool row(const Operation& op, int point, bool killed, const std::vector<const Entry*>& bs, const Contents& before,
           const Contents& after, const Contents& halfway, std::string* failed) {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts = result.total_part_count();
    auto note = [&](int since, const std::string& what) {
      if (result.total_part_count() != since) *failed += " " + what + ";";
    };
    table::close_all();
    restore_ledger(base_name(op.base));
    const Held a = hold_at(op.run, point);
    const std::string& name = a.name;
    int code = -1;
    if (name.empty()) {
      const std::string a_boxes = answer(a.pid, a.out, &code);
      EXPECT_EQ(code, 0) << a_boxes;
      whole();
      return false;
    }
    SCOPED_TRACE(std::string(killed ? "A killed" : "A held") + " before its rename onto or erasure of " + name +
                 " (point " + std::to_string(point) + ")");
    if (killed) {
      kill_held(a);
      if (op.restored_after_death) {
        // B restores the backup of the set A started from: the set is
        // that one again, whole, and the start after finds nothing of A's.
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        int b_code = -1;
        const std::string b_boxes = answer(station(restore_backup, out), out[0], &b_code);
        EXPECT_EQ(b_code, 0) << b_boxes;
        const Contents now = whole(true);
        EXPECT_TRUE(now == before) << "the restore left A's work:\n" << differences(now, before, after);
        EXPECT_EQ(next_start(), "");
        whole();
        note(parts, "restore after A's death");
        return true;
      }
      const std::string first = next_start();
      const std::string second = next_start();
      const Contents now = whole();
      const int ending = parts;
      EXPECT_TRUE(now == before || now == after || (op.first_half && now == halfway))
          << "neither withdrawn nor finished:\n"
                                                  << first << differences(now, before, after) << diff(now, after);
      EXPECT_EQ(second, "") << "the second start found something to do";
      note(ending, "the start");
      return true;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(a.pid, &status, WUNTRACED), a.pid);
    EXPECT_TRUE(WIFSTOPPED(status));
    // B's change, let in before A's when A replaces it whole; once A's
    // last file is in place (only its lock left to go), B's change stays.
    // A restore by B, once A's every file of the year is in place (only
    // its batch's lock left to go), is a restore after A's change: the
    // restore holds every file of its set, and a batch is none of them.
    bool b_went_first = false, b_restored_after_a = false;
    for (const Entry* e : bs) {
      const int since = result.total_part_count();
      const auto files = year_files();
      const bool after_a = std::string(e->what) == "restore" && !op.replaces_all && files == year_after;
      b_enters(*e, op.held_folder ? ledger_dir / op.held_folder : fs::path(), op.replaces_all || after_a);
      b_went_first = b_went_first || year_files() != files;
      b_restored_after_a = b_restored_after_a || (after_a && year_files() != files);
      note(since, e->what);
    }
    const int ending = result.total_part_count();
    ::kill(a.pid, SIGCONT);
    const std::string a_boxes = answer(a.pid, a.out, &code);
    EXPECT_EQ(code, 0) << a_boxes;
    const Contents now = whole();
    EXPECT_TRUE(now == before || now == after || (op.replaces_all && b_went_first) || b_restored_after_a)
        << "A's change half made:\n"
                                                << a_boxes << differences(now, before, after) << diff(now, after);
    if (now == before && before != after) {
      EXPECT_NE(a_boxes, "") << "A's change undone without a word";
    }
    note(ending, "A's end");
    return true;
  }
};

TEST_P(TwoWorkstationsTable, EachHoldPointMeetsBsActions) {
  const Operation& op = operations()[std::get<0>(GetParam())];
  const bool killed = std::get<1>(GetParam());
  lay_out(op.base);
  if (HasFailure()) return;
  const std::vector<Entry> all = b_entries();
  std::vector<const Entry*> bs;
  for (const std::string& w : op.bs)
    for (const Entry& e : all)
      if (w == e.what) bs.push_back(&e);
  ASSERT_EQ(bs.size(), op.bs.size());
  const Contents before = contents();
  Contents after;
  const int points = dry_run(op, &after);
  Contents halfway;
  if (op.first_half) dry_run(op, op.first_half, &halfway);
  ASSERT_GT(points, 0) << op.what << " renames or erases nothing";
  const int rounds = table_rounds();
  std::optional<kpr::testing::BusyMachine> busy;
  if (rounds > 0) busy.emplace();
  int rows = 0;
  // Every row runs, a failing one too: the list of those that failed
  // ends the test.
  std::string failed;
  for (int r = 0; r < std::max(rounds, 1); ++r)
    for (int point = 0; point < points; ++point) {
      // Every action at every point, or one in turn.
      std::vector<const Entry*> these;
      if (!killed && rounds > 0) these = bs;
      // Every action once, spread over the points in turn.
      if (!killed && rounds == 0)
        for (size_t i = size_t(point); i < bs.size(); i += size_t(points)) these.push_back(bs[i]);
      if (!killed && these.empty() && rounds == 0) these = {bs[size_t(point) % bs.size()]};
      std::string failed_here;
      if (!row(op, point, killed, these, before, after, halfway, &failed_here)) break;
      if (!failed_here.empty()) failed += "\n  point " + std::to_string(point) + ":" + failed_here;
      rows += killed ? 1 : int(these.size());
    }
  std::printf("%s: %d renames and erasures, %d rows %s\n", op.what, points, rows, killed ? "killed" : "held");
  EXPECT_EQ(failed, "") << "the rows that failed";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TwoWorkstationsTable,
    ::testing::Combine(::testing::Range(size_t(0), operations().size()), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& p) {
      std::string name;
      bool up = true;
      for (char c : std::string(operations()[std::get<0>(p.param)].what)) {
        if (c == ' ' || c == '-') {
          up = true;
          continue;
        }
        name += up ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
      }
      return name + (std::get<1>(p.param) ? "Killed" : "Held");
    });

}  // namespace
