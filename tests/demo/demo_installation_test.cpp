#include "demo/demo_installation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "data/table_access.h"
#include "demo/demo_help_texts.h"
#include "ui/help/help.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "ledger/menus.h"
#include "platform/core/functions.h"
#include "ledger/module_entry.h"
#include "platform/core/variables.h"
#include "framework/users/users.h"
#include "ledger/ledger_tables.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "print/printer.h"
#include "tests/file_bytes.h"
#include "tests/ui/ui_fixture.h"
#include "ui/forms.h"
#include "ui/help/help_calls.h"
#include "ui/ui_functions.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

class DemoInstallation : public ::testing::Test {
 protected:
  fs::path root;
  std::string saved_root;

  void SetUp() override {
    char tmpl[] = "/tmp/kpr_demo_XXXXXX";
    root = ::mkdtemp(tmpl);
    saved_root = paths::root();
    demo::DemoSettings s;
    s.root = root.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
  }
  void TearDown() override {
    table::close_all();
    paths::set_root(saved_root);
    fs::remove_all(root);
  }

  static std::string field(int area, const char* name) {
    Value v = table::area(area).get(name);
    return v.is_text() ? std::string(rtrim(v.text())) : std::string();
  }
};

TEST_F(DemoInstallation, EveryTableOpensWithoutQuestions) {
  for (int id : {3, 20, 21, 22, 23, 24}) EXPECT_TRUE(VANTOPEN(id, {}, "E")) << id;
  const Value ledger_dir(std::string(demo::kDataSetDirectory) + "KPR\\");
  for (int id : {114, 168, 31, 115, 169, 32}) EXPECT_TRUE(VANTOPEN(id, {}, "E", {}, ledger_dir)) << id;
}

TEST_F(DemoInstallation, TheAdministratorLogsInWithTheDemoPassword) {
  ASSERT_TRUE(VANTOPEN(3, {}, "E"));
  table::Area& users = table::area(3);
  users.go_top();
  ASSERT_FALSE(users.eof());
  EXPECT_EQ(field(3, "IDENT"), "ADMIN");
  EXPECT_EQ(table::area(3).get("NR_UZYTK").text(), " 0");
  EXPECT_EQ(users.get("HASLO").number(), double(H_CHKSUM("demo", " 0")));
  EXPECT_NE(users.get("HASLO").number(), double(H_CHKSUM("", " 0")));
  EXPECT_EQ(std::string(left(field(3, "UPR"), 15)), std::string(15, '0'));
  EXPECT_EQ(field(3, "SETS"), "1");
  EXPECT_EQ(field(3, "GROUPS"), "1");
}

// Each installation salts its check values with a secret of its own: the
// same user and password give another value in another installation (and
// again after the installation is laid out afresh), and each still logs in.
TEST_F(DemoInstallation, EachInstallationHasItsOwnSecret) {
  auto stored = [] {
    EXPECT_TRUE(VANTOPEN(3, {}, "E"));
    table::Area& users = table::area(3);
    users.go_top();
    int64_t v = int64_t(users.get("HASLO").number());
    EXPECT_EQ(v, H_CHKSUM("demo", " 0"));
    table::close_all();
    return v;
  };
  const fs::path secret = root / "C" / "TQ" / "INSTAL" / std::string(kInstallationSecretFile);
  ASSERT_TRUE(fs::exists(secret));
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write |
                                                                   fs::perms::group_read);
  const int64_t first = stored();

  char tmpl[] = "/tmp/kpr_demo_XXXXXX";
  const fs::path other = ::mkdtemp(tmpl);
  demo::DemoSettings s;
  s.root = other.string();
  std::string error;
  ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
  const int64_t second = stored();
  EXPECT_NE(first, second);
  s.force = true;
  ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
  EXPECT_NE(stored(), second);
  paths::set_root(root.string());
  EXPECT_EQ(stored(), first);
  fs::remove_all(other);
}

TEST_F(DemoInstallation, OneBranchOneSetAndTheModulesDataGroups) {
  ASSERT_TRUE(VANTOPEN(23, {}, "E"));
  EXPECT_EQ(table::area(23).reccount(), 1u);
  EXPECT_EQ(table::area(23).get("GROUP").number(), 1);
  ASSERT_TRUE(VANTOPEN(20, {}, "E"));
  EXPECT_EQ(table::area(20).reccount(), 1u);
  EXPECT_EQ(field(20, "SYSTEMS"), "15");
  EXPECT_EQ(field(20, "SETGROUP"), field(23, "SETGROUP"));
  ASSERT_TRUE(VANTOPEN(22, {}, "E"));
  std::map<std::string, std::string> paths_by_type;
  for (table::Area& c = table::area(22); !c.eof(); c.skip(1)) paths_by_type[field(22, "TYPE")] = field(22, "PATH");
  EXPECT_EQ(paths_by_type["15_KPR"], "C:\\TQ\\DEMO\\KPR\\");
  EXPECT_EQ(paths_by_type["AR_KPR"], "C:\\TQ\\DEMO\\KPR\\ARCH\\");
  for (const auto& [type, path] : paths_by_type) EXPECT_TRUE(paths::find_existing(path)) << type;
  ASSERT_TRUE(VANTOPEN(21, {}, "E"));
  EXPECT_EQ(table::area(21).reccount(), paths_by_type.size());
}

TEST_F(DemoInstallation, ParameterFileLeavesTheYearToTheFirstStart) {
  auto host = paths::find_existing("C:\\TQ\\DEMO\\KPR\\QevKPRme.mem");
  ASSERT_TRUE(host);
  std::string image = test_files::file_bytes(*host);
  std::vector<mem::Variable> v;
  ASSERT_TRUE(mem::parse(image, v));
  EXPECT_EQ(v.size(), 22u);
  std::map<std::string, Value> by_name;
  for (auto& x : v) by_name[x.name] = x.value;
  EXPECT_EQ(by_name["MEMMC"].text(), "");
  EXPECT_EQ(by_name["MEMDLK"].number(), 5);
  EXPECT_EQ(by_name["MEMCHNGBK"].text(), "200701");
}

TEST_F(DemoInstallation, ColumnsAndTheTaxScaleOfTheCurrentYear) {
  const Value dir(std::string(demo::kDataSetDirectory) + "KPR\\");
  ASSERT_TRUE(VANTOPEN(114, {}, "E", {}, dir));
  std::vector<std::string> codes;
  for (table::Area& k = table::area(114); !k.eof(); k.skip(1)) codes.push_back(field(114, "KONTO"));
  EXPECT_EQ(codes, (std::vector<std::string>{"00000", "07000", "08000", "10000", "11000", "12000", "13000", "15000"}));
  ASSERT_TRUE(VANTOPEN(31, {}, "E", {}, dir));
  table::Area& sp = table::area(31);
  std::vector<std::tuple<double, double, int>> rows;
  for (; !sp.eof(); sp.skip(1)) {
    EXPECT_EQ(field(31, "ROK"), dtos(today()).substr(0, 4));
    rows.emplace_back(sp.get("KWOTA_OD").number(), sp.get("KWOTA").number(), int(sp.get("PROCENT").number()));
  }
  EXPECT_EQ(rows, (std::vector<std::tuple<double, double, int>>{{0, 0, 0}, {30000, 0, 12}, {120000, 10800, 32}}));
}

TEST_F(DemoInstallation, AnExistingInstallationIsKeptUnlessForced) {
  demo::DemoSettings s;
  s.root = root.string();
  s.password = "inne";
  std::string error;
  EXPECT_EQ(demo::lay_out(s, error), demo::Outcome::AlreadyThere);
  s.force = true;
  EXPECT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
  ASSERT_TRUE(VANTOPEN(3, {}, "E"));
  EXPECT_EQ(table::area(3).reccount(), 1u) << "laid out afresh, not added to";
  EXPECT_EQ(table::area(3).get("HASLO").number(), double(H_CHKSUM("inne", " 0")));
}

}  // namespace

namespace {

TEST_F(DemoInstallation, TheDataSetIsReadWithItsLedgerDirectoryAndParameterFile) {
  register_data_set_functions();
  set_ledger_identity();
  for (int id : {20, 21, 22, 23, 24}) ASSERT_TRUE(VANTOPEN(id, {}, "E")) << id;
  Value descriptor;
  vars::set("MEMDLK", Value(99));
  const Value allow_all = Value::block([](std::span<Value>) { return Value(true); });
  ASSERT_TRUE(SETDRVRREAD(descriptor, 1, 1, Value("15_KPR"), allow_all, allow_all));
  SETDRVRNEW(descriptor);
  EXPECT_EQ(SETDRVRPATH("15_KPR"), "C:\\TQ\\DEMO\\KPR\\");
  EXPECT_EQ(vars::get("MEMDLK").number(), 5) << "the set's parameter file was restored";
  SETDRVRNEW(empty_data_set_descriptor());
  reset_module_identity();
}

}  // namespace

namespace {

TEST_F(DemoInstallation, TwoDotMatrixDriversWithEveryCode) {
  Value list = WINDOTDRVRSLIST();
  ASSERT_EQ(list.arr().size(), 2u);
  EXPECT_EQ(at(list.arr()[0], 2).text(), "ESCP9");
  EXPECT_EQ(at(list.arr()[1], 2).text(), "ESCP24");
  for (const char* code : {"ESCP9", "ESCP24"}) {
    ASSERT_TRUE(PRNGETDOTDRIVER(code)) << code;
    EXPECT_EQ(PRNPARGET(3), "\x1b@") << code;
    EXPECT_EQ(PRNPARGET(5), "\r\n") << code;
    EXPECT_EQ(PRNPARGET(code::BoldOn), "\x1b" "E") << code;
    for (int n = 5; n <= 26; ++n) EXPECT_FALSE(PRNPARGET(n).empty()) << code << " " << n;
    EXPECT_EQ(PRNPARINTER(2).arr().size(), 22u) << code;
  }
}

}  // namespace

namespace {

// The demo lays out an installation of the ledger alone: the environment
// set-up reads it as stand-alone, so the customer register is among the
// auxiliary tables' registers. Another setting, or none, is read as it is.
TEST_F(DemoInstallation, TheInstallationIsStandAloneAndKeepsItsCustomerRegister) {
  const fs::path settings = paths::to_host("\\TQ\\INSTAL\\KPRINST.INI");
  ASSERT_TRUE(fs::exists(settings));
  struct Case {
    const char* what;
    std::string text;  // "" removes the file
    bool before, after;
  } cases[] = {
      {"the demo's", test_files::file_bytes(settings), false, true},
      {"not stand-alone", "[INSTALACJA]\r\nSAMODZIELNA=.f.\r\n", true, false},
      {"capitals", "[instalacja]\r\nSAMODZIELNA=.T.\r\n", false, true},
      {"no file", "", true, true},
      {"no key", "[INSTALACJA]\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text.empty()) {
      fs::remove(settings);
    } else {
      std::ofstream(settings, std::ios::binary | std::ios::trunc) << c.text;
    }
    set_standalone_installation(c.before);
    read_installation_settings();
    EXPECT_EQ(BCFGAUTO(), c.after);
  }
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << "[INSTALACJA]\r\nSAMODZIELNA=.t.\r\n";
  set_standalone_installation(false);
  read_installation_settings();
  std::vector<std::string> labels;
  functions::add("EWGRCLEAR", [](std::span<Value>) -> Value { return {}; });
  functions::add("EWGRADD", [&](std::span<Value> a) -> Value {
    labels.push_back(arg(a, 3).text());
    return {};
  });
  UST_EWD();
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::string("Ewidencja kontrahentów"_cp)), labels.end());
  set_standalone_installation(false);
}

}  // namespace

// Every item of every menu of the ledger finds its help text in the demo,
// and no topic is laid out twice (the second would never be found).
TEST(DemoHelpTexts, EveryMenuItemHasATextAndNoTopicTwice) {
  std::set<std::string> keys;
  for (const demo::HelpText& h : demo::demo_help_texts()) {
    EXPECT_TRUE(keys.insert(help_topic_key(h.topic)).second) << h.topic;
    EXPECT_FALSE(h.hint.empty()) << h.topic;
    EXPECT_FALSE(h.text.empty()) << h.topic;
  }
  for (const char* menu : {"MENUAD", "DOWODY", "KSIEGA", "PRWY", "PR_KSIEGA", "PR_KSO", "PR_DOWODY", "WY_REJDP",
                           "OKRESOWE", "ADMIN", "ADM_PS", "AD_OPERZB", "AD_IND", "AD_REORG", "AD_OBSKOD"}) {
    const LedgerMenu m = build_menu(menu);
    EXPECT_FALSE(m.items.empty()) << menu;
    for (const LedgerMenuItem& item : m.items)
      EXPECT_TRUE(item.help.empty() || keys.count(help_topic_key(item.help))) << menu << ": " << item.help;
  }
}

namespace {

// F1 on the fields of the forms a newcomer meets first (the year form, the
// batch header, the generator's name prompt and parameter form, the tax
// calculator's month form) opens the text the demo ships under the topic
// the field names, as on the main screens.
class DemoFieldHelp : public kpr::testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    demo::DemoSettings s;
    s.root = root_.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_ui_functions();
    register_help_functions();
    USER_SYSTEM(15);
    SETHELPING(true);
    HLPINIT();
    ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));
    table::select(5);
  }
  void TearDown() override {
    table::close_all();
    ScratchRootTest::TearDown();
  }
};

TEST_F(DemoFieldHelp, F1OnTheFirstFormsFieldsShowsTheirText) {
  struct Case {
    const char* topic;
    const char* first_words;  // UTF-8
  } cases[] = {{"ROK", "Rok, którego księgę się prowadzi"},
               {"MEMWAR", "Wzorzec kwot na ekranach"},
               {"MEMMM", "Miesiąc, do którego trafiają zapisywane paczki"},
               {"FK_MCK_SIE", "Miesiąc, do którego paczka zostanie zapisana"},
               {"FKP_NRPA", "Nazwa paczki, np. ZAK11"},
               {"FK_NRDOW", "Numer polecenia księgowania"},
               {"FKP_DAT_K", "Data polecenia księgowania w postaci RRRR.MM.DD"},
               {"PK_NAZWA", "Nazwa zbioru z algorytmem"},
               {"PK_WEJ", "Tabela DBF, z której rekordów"},
               {"PK_WYJ", "Zbiór DBF paczki"},
               {"PK_POM", "Do czterech tabel czytanych"},
               {"cMm", "Miesiąc (01 do 12), do którego kalkulator"},
               {"LREMANENT", "Spacja włącza [X]"}};
  for (const Case& c : cases) {
    con->shown.clear();
    auto cell = std::make_shared<Value>(Value("  "));
    Value g = ALERTGET(cell_block(cell), "POLE", "", {}, {}, {}, {}, Value(c.topic), {}, 2, 10);
    con->script({Event::fkey(1), Event::key(key::Esc), Event::key(key::Esc)});
    READMODAL(Value::array(Array{g}));
    EXPECT_NE(con->shown_with("P O M O C").find(c.first_words), std::string::npos) << c.topic;
    EXPECT_EQ(con->script_left(), 0u) << c.topic;
  }
}

}  // namespace
