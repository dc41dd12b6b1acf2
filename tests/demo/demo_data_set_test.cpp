// The demo installation's data set, read as the ledger reads it: every
// field of the program's forms names a help topic the demo's help table
// explains (each form opened as its screen opens it, its fields listed as
// the form engine starts it, and left with Esc), and the generator's input
// table gives a batch.
#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/program_functions.h"
#include "archive/archive_format.h"
#include "archive/archive_dialogs.h"
#include "archive/archive_restore.h"
#include "archive/archive_store.h"
#include "archive/archive_volumes.h"
#include "data/table_access.h"
#include "demo/demo_help_texts.h"
#include "demo/demo_installation.h"
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "generator/algorithm_files.h"
#include "generator/batch_files.h"
#include "generator/generation_run.h"
#include "generator/generator.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/closes/period_close.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/module_entry.h"
#include "ledger/tax/tax_calculator.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/customer_register.h"
#include "tests/ui/ui_fixture.h"
#include "ui/forms.h"
#include "ui/help/help.h"
#include "ui/help/help_calls.h"

namespace kpr {
namespace {

class DemoDataSet : public testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    demo::DemoSettings s;
    s.root = root_.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_program_functions();
    set_ledger_identity();
    for (int id : {20, 21, 22, 23, 24}) ASSERT_TRUE(VANTOPEN(id, {}, "E")) << id;
    Value descriptor;
    const Value allow_all = Value::block([](std::span<Value>) { return Value(true); });
    ASSERT_TRUE(SETDRVRREAD(descriptor, 1, 1, Value("15_KPR"), allow_all, allow_all));
    SETDRVRNEW(descriptor);
    for (const demo::HelpText& h : demo::demo_help_texts()) explained.insert(help_topic_key(h.topic));
  }
  void TearDown() override {
    observe_forms({});
    SETDRVRNEW(empty_data_set_descriptor());
    reset_module_identity();
    table::close_all();
    ScratchRootTest::TearDown();
  }

  // The topics of the focusable fields of every form `open` starts, and of
  // every command bar and list it shows, each counted in `forms`; the keys
  // given are typed first, then Esc leaves what is left. A topic that is
  // a ready help item (a menu's own) counts as explained: "*".
  std::vector<std::string> topics_of(const std::function<void()>& open, int& forms,
                                     const std::vector<int>& keys = {}) {
    std::vector<std::string> topics;
    forms = 0;
    observe_forms([&](const Value& fields) {
      ++forms;
      for (const Value& f : fields.arr()) {
        BGet* g = as_get(f);
        if (!g || g->kind() == button::Static) continue;
        const Value& t = g->cargo_item(kCargoHelpTopic);
        topics.push_back(t.is_text() ? t.text() : std::string());
      }
    });
    help::observe_offered_topics([&](std::string_view, const std::vector<Value>& offered) {
      ++forms;
      for (const Value& t : offered) topics.push_back(t.is_text() ? t.text() : t.is_array() ? "*" : std::string());
    });
    for (int k : keys) con->script_keys({k});
    for (int i = 0; i < 12; ++i) con->script_keys({key::Esc});
    open();
    // What the screen left of the Esc keys is no key for the next one.
    while (con->script_left() > 0) con->inkey(0);
    observe_forms({});
    help::observe_offered_topics({});
    return topics;
  }

  // The demo's generator input table under an algorithm of one line:
  // its parameters as given, its operation date as given.
  static void algorithm(const AlgorithmParameters& p, const std::string& operation_date = "DATA") {
    const Ymd now = split_date(today());
    vars::set("MEMMC", Value(std::to_string(now.y) + "01"));
    vars::set("MEMMM", Value(STRMCFIN(now.m)));
    vars::set("AZB", Value("SPRZEDAZ"));
    if (open_algorithm_lines("SPRZEDAZ")) {
      table::Area& lines = table::area(gen_table::Lines);
      if (lines.reccount() == 0 && lines.append_blank())
        for (auto [f, v] : {std::pair{"LP", "    10"}, {"GR", "1"}, {"A1", "'W'"}, {"A2", "TRIM(NR)"}, {"A3", "NR"},
                            {"A4", "'07000'"}, {"A5", "KWOTA"}, {"A6", "OPIS"}, {"A7", "KLIENT"}})
          lines.put(f, Value(std::string(v)));
      lines.put("A9", Value(operation_date));
      lines.commit();
      VANTCLOSE(Value(gen_table::Lines));
    }
    if (VANTOPEN(gen_table::Register, {}, "AP")) {
      store_parameters("SPRZEDAZ", p);
      VANTCLOSE(Value(gen_table::Register));
    }
  }
  static AlgorithmParameters sales(const std::string& document_month) {
    AlgorithmParameters p;
    p.input = SETDRVRPATH("01_RA5") + demo::kGeneratorInput;
    p.document_month = document_month;
    p.booking_field = "KSIEG";
    p.output = "C:\\TQ\\DEMO\\KPR\\PACZKI\\PACZKA.DBF";
    return p;
  }

  std::set<std::string> explained;
};

TEST_F(DemoDataSet, EveryFieldOfEveryFormNamesATopicTheDemoExplains) {
  struct Case {
    const char* form;
    std::function<void()> open;
    std::vector<int> keys = {};
  } cases[] = {
      {"the batch line form",
       [] {
         Value fields = Value::array(kPositionSlots);
         PACZ_GET(fields, true);
       }},
      {"the customer card",
       [] {
         Value symbol, name;
         RKB_DOP_KL(symbol, name);
       }},
      {"the branch form",
       [] {
         std::string code;
         data_set_admin::add_branch("\\TQ\\NOWY\\", code);
       }},
      {"the backup dialog",
       [] {
         ArchiveControl c;
         c.drive = "C";
         archive_volumes::parameter_dialog(c, "ARCHIWACJA - faza 1");
       }},
      {"the batch search", [] { SZUK_EWP(); }},
      {"the processing parameters", [] { FKA_SET_PRZ(); }},
      {"the year form of the first start", [] { FKA_SET_PRZ(true); }},
      {"the posting-order parameters", [] { FKA_SET_PK(); }},
      {"the book print parameters", [] { FKASETDR(); }},
      {"the batch header",
       [] {
         Value month, identifier;
         WEZ_NPACZ(month, identifier, true, false);
       }},
      {"the tax calculator", [] { KALKPOD(); }},
      {"the generator's parameter form",
       [] {
         AlgorithmParameters p;
         GETPAR(p, "PARAMETRY ALGORYTMU  FAKTURY");
       }},
      {"the algorithm list",
       [] {
         algorithm(sales("DATA"));
         WYBOR(true);
       }},
      {"the algorithm's line editor: its command bar, the form of a new line, the placeholders of a date, the search",
       [] {
         algorithm(sales("DATA"));
         functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return true; });
         PKEWID1("PKK");
       },
       // "Dopisz", down to "Data PK", Tab: the placeholders; "Szukaj".
       {'D', key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down,
        key::Tab, key::Esc, key::Esc, 'S'}},
      {"the run's date of #DATA= and its month dialog of a date range and a booking month",
       [] {
         algorithm(sales("DATA"), "#DATA=");
         PKTWORZ("SPRZEDAZ");
       },
       {key::Enter}},
      {"the run's month dialog of a document month",
       [] {
         algorithm(sales("SUBSTR(DTOS(DATA),3,4)"));
         PKTWORZ("SPRZEDAZ");
       }},
      {"the compensation's names", [] { PK_STERKOMP("", "", true); }},
      {"the copy's names", [] { PKKOP("", ""); }},
      {"the deletion's name",
       [] {
         functions::add("SPRHASLO", [](std::span<Value>) -> Value { return true; });
         functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return true; });
         PKDEL();
       }},
      {"the year form", [] { ask_new_start("202601"); }, {key::Enter}},
      {"the restore's drive list and archive list",
       [this] {
         std::ofstream(root_ / "C" / "ARC_KSIE.000") << "";
         ArchiveControl c;
         Value catalogue;
         RESTGETDIR(c, catalogue);
       },
       {key::Enter}},
      {"the backup's list of data groups",
       [] {
         Value catalogue;
         ARCHMODULE(catalogue, {});
       },
       {key::Enter}},
      {"the restore's list of data sets and of data groups",
       [] {
         Value catalogue;
         ARCHMODULE(catalogue, {});
         RESTMODULE(catalogue, {});
       },
       // "Całość"; not the current set, nor the set of its name: the list
       // of sets; some groups only.
       {key::Left, key::Enter, key::Right, key::Enter, key::Right, key::Enter, key::Enter, key::Right, key::Enter}},
      {"the restore's directory form of a group whose directory cannot be written",
       [this] {
         // A fresh archive, whatever the cases before left on C.
         for (const auto& e : std::filesystem::directory_iterator(root_ / "C"))
           if (e.path().stem() == "ARC_KSIE") std::filesystem::remove(e.path());
         ASSERT_TRUE(MODULEARCHIVE({}, "", "", "C"));
         // The first group's directory is a plain file now.
         const Value before = deep_copy(SETDRVRTAKE());
         Value d = SETDRVRTAKE();
         at_ref(at(at(d, dsd::Groups), 1).arr()[1], 1) = Value("C:\\ZLY\\");
         SETDRVRNEW(d);
         std::ofstream(root_ / "C" / "ZLY") << "a file";
         MODULERESTORE(make_array({Value("15_KPR")}));
         EXPECT_FALSE(con->shown_with("Podaj katalog dla grupy").empty()) << "the directory form was met";
         SETDRVRNEW(before);
       },
       // The backup: "Całość", its parameters as they are; the restore:
       // drive C, the one archive, the current set, all its groups;
       // "Zmień katalog".
       {key::Left, key::Enter, key::PgDn, key::Esc, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter}},
  };
  for (const Case& c : cases) {
    int forms = 0;
    const std::vector<std::string> topics = topics_of(c.open, forms, c.keys);
    EXPECT_GE(forms, 1) << c.form;
    EXPECT_FALSE(topics.empty()) << c.form;
    for (const std::string& t : topics) {
      if (t == "*") continue;
      EXPECT_FALSE(help_topic_key(t) == std::string(10, ' ')) << c.form << ": a field names no topic";
      EXPECT_TRUE(explained.count(help_topic_key(t))) << c.form << ": " << cp::to_utf8(t);
    }
  }
}


// F1 where the generator's screens and the backup's drive list wait opens
// the text the demo ships for the place; the generator's full screens
// show the place's hint on the status line.
TEST_F(DemoDataSet, F1OnTheGeneratorsScreensAndInTheBackupsDriveListShowsTheirTexts) {
  register_help_functions();
  USER_SYSTEM(15);
  SETHELPING(true);
  HLPINIT();
  ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));
  functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return true; });
  algorithm(sales("DATA"));
  struct Case {
    const char* place;
    std::function<void()> open;
    std::vector<Event> keys;  // up to the F1
    const char* text;         // the help window's first words (UTF-8)
    const char* hint;         // the status line while it waits there, or none
    std::vector<int> after = std::vector<int>(12, key::Esc);  // what leaves it
  } cases[] = {
      {"the algorithm list", [] { WYBOR(true); }, {}, "Algorytmy (zbiory .ALG) w kolejności nazw.",
       "Wybór algorytmu tworzenia paczki PK"},
      {"the line editor's command bar", [] { PKEWID1("PKK"); }, {}, "Pyta o numer pozycji", nullptr},
      {"the number of a new line", [] { PKEWID1("PKK"); }, {Event::key('D')},
       "Generator sprawdza pozycje od najmniejszego numeru.", "Numer pozycji algorytmu"},
      {"the posting-order date of a new line", [] { PKEWID1("PKK"); },
       {Event::key('D'), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down),
        Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down),
        Event::key(key::Down)},
       "#DATA_OST - ostatni dzień miesiąca księgowego", "Data: wyrażenie daty albo opcja #DATA_..."},
      {"the search's number", [] { PKEWID1("PKK"); }, {Event::key('S')}, "Numer pozycji (\"Numer rekordu\")",
       "Numer szukanej pozycji algorytmu"},
      {"the backup's open drive list",
       [] {
         ArchiveControl c;
         c.drive = "C";
         c.part = 1;
         archive_volumes::parameter_dialog(c, "ARCHIWACJA - faza 1");
       },
       // Down to "Napęd docelowy", Space opens its list.
       {Event::key(key::Down), Event::key(key::Down), Event::key(key::Space)}, "Enter lub Spacja rozwija listę napędów",
       nullptr},
      {"the restore's drive choice",
       [] {
         std::string d = "C";
         GETDRIVE(d, "Odtwarzanie zbioru archiwum.");
       },
       {}, "Strzałki wskazują napęd", nullptr},
      // Asked until it is confirmed: the help left, Enter.
      {"the new year's form", [] { ask_new_start("202601"); }, {}, "Rok i miesiąc, od którego zaczyna się nowy rok",
       nullptr, {key::Esc, key::Enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    con->shown.clear();
    for (const Event& e : c.keys) con->script(e);
    con->script(Event::fkey(1));
    for (int k : c.after) con->script_keys({k});
    c.open();
    while (con->script_left() > 0) con->inkey(0);
    const std::string help = con->shown_with("P O M O C");
    EXPECT_NE(help.find(c.text), std::string::npos) << help;
    if (c.hint) {
      size_t at = 0;
      while (at < con->shown.size() && con->shown[at].find("P O M O C") == std::string::npos) ++at;
      ASSERT_GT(at, 0u);
      const std::string before = con->shown[at - 1];
      EXPECT_NE(kpr::testing::dump_row(before, 24).find(c.hint), std::string::npos) << before;
    }
  }
}

// The README's generation: the algorithm SPRZEDAZ over the demo's input
// table, one revenue line per invoice, into the current batches' directory.
TEST_F(DemoDataSet, TheGeneratorsInputTableGivesABatchOfItsInvoices) {
  const std::string input = SETDRVRPATH("01_RA5") + demo::kGeneratorInput;
  ASSERT_EQ(input, "C:\\TQ\\DEMO\\FK\\SPRZEDAZ.DBF");
  const Ymd now = split_date(today());
  char year_month[8];
  std::snprintf(year_month, sizeof year_month, "%04d01", now.y);
  vars::set("MEMMC", Value(std::string(year_month)));
  char month[4];
  std::snprintf(month, sizeof month, "%02d", now.m);
  vars::set("MEMMM", Value(std::string(month)));
  vars::set("AZB", Value("SPRZEDAZ"));
  ASSERT_TRUE(open_algorithm_lines("SPRZEDAZ"));
  table::Area& lines = table::area(gen_table::Lines);
  ASSERT_TRUE(lines.append_blank());
  for (auto [f, v] : {std::pair{"LP", "    10"}, {"GR", "1"}, {"A1", "'W'"}, {"A2", "TRIM(NR)"}, {"A3", "NR"},
                      {"A4", "'07000'"}, {"A5", "KWOTA"}, {"A6", "OPIS"}, {"A7", "KLIENT"}, {"A9", "DATA"}})
    lines.put(f, Value(std::string(v)));
  lines.commit();
  VANTCLOSE(Value(gen_table::Lines));
  AlgorithmParameters p;
  p.input = input;
  p.booking_field = "KSIEG";
  p.output = "C:\\TQ\\DEMO\\KPR\\PACZKI\\PACZKA.DBF";
  ASSERT_TRUE(VANTOPEN(gen_table::Register, {}, "AP"));
  ASSERT_TRUE(store_parameters("SPRZEDAZ", p));
  VANTCLOSE(Value(gen_table::Register));
  // The booking month's form as offered, then the run's boxes.
  con->script_keys({key::PgDn});
  for (int i = 0; i < 6; ++i) con->script_keys({key::Enter});
  PKTWORZ("SPRZEDAZ");
  table::Area& batch = table::area(200);
  ASSERT_TRUE(batch.open(p.output, "B", false));
  std::vector<std::string> got;
  for (batch.go_top(); !batch.eof(); batch.skip())
    got.push_back(std::string(rtrim(batch.get("NRDOW").text())) + " " + std::string(rtrim(batch.get("KONTO").text())) +
                  " " + str(batch.get("WARTOSC").number(), 10, 2));
  batch.close();
  EXPECT_EQ(got, (std::vector<std::string>{"FV/1 07000    1230.00", "FV/2 07000     615.50", "FV/3 07000    2460.00"}));
  // The invoices carry their booking month ("rrmm"): a second run skips them.
  char booked[8];
  std::snprintf(booked, sizeof booked, "%02d%02d", now.y % 100, now.m);
  table::Area& in = table::area(200);
  ASSERT_TRUE(in.open(input, "IN", false));
  for (in.go_top(); !in.eof(); in.skip()) EXPECT_EQ(std::string(rtrim(in.get("KSIEG").text())), std::string(booked));
  in.close();
}

}  // namespace
}  // namespace kpr
