// The change register: nothing without its table; with it, the rows the
// list and form registers' writes leave (read back with dbfread), the
// lists of monitored tables, the record identification, the memo hook and
// a register table of an older layout.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "framework/change_register/change_register.h"
#include "framework/data_sets/locking.h"
#include "platform/core/settings.h"
#include "tests/framework/login/login_fixture.h"
#include "ui/registers.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

class ChangeRegister : public testing::LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    reset_change_register();
    // Each test's installation is new: the opener checks its tables afresh.
    ERASECHECKED();
    register_locking_functions();
    register_register_functions();
    register_form_register_functions();
    register_change_register_functions();
    EWGRCLEAR();
    MW_LINIA(Value(2));
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
    callbacks();
  }
  void TearDown() override {
    reset_change_register();
    EWGRCLEAR();
    LoginTest::TearDown();
  }

  // The register table as the family creates it.
  void make_register(bool old_layout = false) {
    std::vector<table::FieldDef> f = {{"NAZWAZB", 'C', 8},  {"SYMBOL", 'C', 20}, {"MAG", 'C', 3},
                                      {"POZYCJA", 'C', 4},  {"DATA_ZM", 'D', 8}, {"GODZ_ZM", 'C', 8},
                                      {"UZYTKC", 'C', 2},   {"POLE", 'C', 20},   {"INFO", 'C', 40},
                                      {"PRZED", 'C', 40},   {"PO", 'C', 40}};
    if (old_layout) f[6] = {"UZYTK", 'N', 2};
    table::create("\\TQ\\INSTAL\\REJZMIA.dbf", f);
  }

  void list_file(const char* name, const std::string& text) {
    std::ofstream(install / name, std::ios::binary) << text;
  }

  // The customers: KLIENCI.DBF in work area 33 under KL, as the family
  // opens it, with a description memo.
  void customers(const std::vector<std::string>& symbols) {
    table::create("KLIENCI.DBF", {{"KLIENT", 'C', 10}, {"MIASTO", 'C', 20}, {"ULICA", 'C', 20},
                                  {"ILOSC", 'N', 5}, {"OPIS", 'M', 10}});
    table::select(33);
    ASSERT_TRUE(table::use("KLIENCI.DBF", "KL", false));
    table::Area& a = table::current();
    for (const std::string& s : symbols) {
      ASSERT_TRUE(a.append_blank());
      a.put("KLIENT", Value(s));
      a.put("MIASTO", Value("Opole"));
      a.put("ULICA", Value("Rynek"));
      a.put("ILOSC", Value(1));
      a.commit();
      a.unlock();
    }
    a.go_top();
  }

  // The list register's callbacks for "KLT": the form takes one key (Esc
  // leaves it) and the write puts the values of `edits` into the record.
  void callbacks() {
    functions::add("Ds_KLT", [](std::span<Value>) { return Value(); });
    functions::add("Us_KLT", [](std::span<Value>) { return Value(); });
    functions::add("Gt_KLT", [](std::span<Value>) {
      console().wait(0);
      return Value();
    });
    functions::add("Sp_KLT", [](std::span<Value>) { return Value(true); });
    functions::add("Rp_KLT", [this](std::span<Value>) {
      for (auto& [field, value] : edits) table::current().put(field, value);
      return Value();
    });
    functions::add("Kas_KLT", [](std::span<Value>) { return Value(true); });
  }

  void list_register(std::initializer_list<int> keys) {
    con->script_keys(keys);
    table::select(33);
    ListRegisterArgs l;
    l.top = 5, l.left = 1, l.bottom = 15, l.right = 70;
    l.area = Value(33);
    l.scope = Value("");
    l.short_name = "KLT";
    EWIDENGR(l);
  }

  // The register's rows as dbfread reads them: one line per row,
  // NAZWAZB|SYMBOL|MAG|POLE|PRZED|PO|UZYTKC|GODZ_ZM|DATA_ZM (texts with
  // their trailing blanks cut, as dbfread gives them).
  std::vector<std::string> rows() {
    std::ofstream(work / "read.py") << "import dbfread\n"
                                       "for r in dbfread.DBF('"
                                    << (install / "REJZMIA.dbf").string()
                                    << "', encoding='cp852'):\n"
                                       "    print('|'.join(str(r[k]) for k in ('NAZWAZB','SYMBOL','MAG','POLE',"
                                       "'PRZED','PO','UZYTKC','GODZ_ZM','DATA_ZM')))\n";
    std::vector<std::string> out;
    FILE* f = popen(("/usr/bin/python3 '" + (work / "read.py").string() + "' 2>&1").c_str(), "r");
    char line[1024];
    while (f && fgets(line, sizeof line, f)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      out.push_back(l);
    }
    if (f) pclose(f);
    return out;
  }

  std::map<std::string, Value> edits;
};

TEST_F(ChangeRegister, WithoutItsTableNothingAnswersAndNothingIsWritten) {
  customers({"K1"});
  EXPECT_FALSE(ZMIAINI());
  Value snapshot, changes = Value::array();
  EXPECT_FALSE(REJZMIA_START(snapshot, "A"));
  EXPECT_FALSE(REJZMIA_END(snapshot, changes));
  EXPECT_FALSE(REJZMIA_ZAP(changes, "K"));
  EXPECT_TRUE(REJMEMO(33, Value("nowy opis")));
  edits = {{"MIASTO", Value("Nysa")}};
  list_register({'A', 'x', key::Esc});
  EXPECT_EQ(table::area(33).get("MIASTO").text().substr(0, 4), "Nysa");
  EXPECT_FALSE(paths::find_existing("\\TQ\\INSTAL\\REJZMIA.dbf"));
}

TEST_F(ChangeRegister, AnUpdateWritesOneRowPerChangedField) {
  make_register();
  list_file("listaZbA.txt", "");
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  edits = {{"MIASTO", Value("Nysa")}, {"ULICA", Value("Polna")}};
  list_register({'A', 'x', key::Esc});
  auto r = rows();
  ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
  const std::string today = dtos(kpr::today());
  const std::string day = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2);
  EXPECT_THAT(r[0], MatchesRegex("klienci\\|K1\\|\\|MIASTO\\|Opole\\|Nysa\\| 0\\|[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\|" +
                                 day));
  EXPECT_THAT(r[1], HasSubstr("klienci|K1||ULICA|Rynek|Polna| 0|"));
  // The table is released and the register closed again.
  EXPECT_TRUE(table::area(33).locked_records().empty());
  EXPECT_EQ(table::area_of("RZ"), 0);
}

TEST_F(ChangeRegister, AnUpdateThatChangesNothingWritesNoRow) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  edits = {{"MIASTO", Value("Opole")}};
  list_register({'A', 'x', key::Esc});
  EXPECT_THAT(rows(), IsEmpty());
}

TEST_F(ChangeRegister, ANumberIsRecordedWithFourDecimalsInFifteen) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  edits = {{"ILOSC", Value(2)}};
  list_register({'A', 'x', key::Esc});
  // dbfread cuts trailing blanks only: the leading ones stay.
  EXPECT_THAT(rows(), ElementsAre(HasSubstr("|ILOSC|         1.0000|         2.0000|")));
}

TEST_F(ChangeRegister, AddAndDeleteWriteOneRowEach) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  customers({"K1", "K2"});
  edits = {{"KLIENT", Value("K3")}};
  // Add one customer (the second form is left with Esc), then delete the
  // first: "Kasuj", up to "Kasowanie", Enter.
  list_register({'D', 'x', key::Esc, key::Home, 'K', key::Up, key::Enter, key::Esc});
  auto r = rows();
  ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
  EXPECT_THAT(r[0], HasSubstr("klienci|K3||DOPISANO|||"));
  EXPECT_THAT(r[1], HasSubstr("klienci|K1||SKASOWANO|||"));
}

TEST_F(ChangeRegister, TheListsChooseTheTablesOfEachKind) {
  make_register();
  // The list is the file's first 1000 bytes without the line end.
  list_file("listaZbK.txt", "faktury\r\n");
  list_file("listaZbA.txt", "faktury klienci\r\n");
  ASSERT_TRUE(ZMIAINI());
  customers({"K1", "K2"});
  edits = {{"MIASTO", Value("Nysa")}};
  list_register({'A', 'x', 'K', key::Up, key::Enter, key::Esc});
  EXPECT_EQ(table::area(33).reccount(), 2u);
  EXPECT_THAT(rows(), ElementsAre(HasSubstr("|MIASTO|Opole|Nysa|")));
  alerts.clear();
  con->script_keys({key::Enter, key::Enter});
  LZBK();
  LZBD();
  EXPECT_THAT(alerts, ElementsAre("Zbiory monitorowane podczas kasowania;;faktury;;",
                                  "Zbiory monitorowane podczas dopisywania;;WSZYSTKIE"));
}

TEST_F(ChangeRegister, AnotherTableUnderTheRegistersAliasKeepsTheRowsComing) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  // Table 61 of the settlement documents uses the alias RZ.
  table::create("ROZRACH.DBF", {{"NR", 'C', 5}});
  table::select(61);
  ASSERT_TRUE(table::use("ROZRACH.DBF", "RZ", false));
  customers({"K1"});
  edits = {{"MIASTO", Value("Nysa")}};
  list_register({'A', 'x', key::Esc});
  EXPECT_THAT(rows(), ElementsAre(HasSubstr("|MIASTO|Opole|Nysa|")));
  EXPECT_EQ(table::area_of("RZ"), 61);
}

TEST_F(ChangeRegister, AFormRegisterUpdateIsJournalledToo) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  // The write event puts the new town in; the form shows no field.
  BLCHANGE(Value(form_event::Get), Value(), Value::block([](std::span<Value>) { return Value(); }));
  BLCHANGE(Value(form_event::Replace), Value(), Value::block([](std::span<Value>) {
             table::current().put("MIASTO", Value("Brzeg"));
             return Value();
           }));
  Value fields = Value::array({form_field("MIASTO", 11)});
  BLCHANGE(Value(form_event::Assign), Value::block([fields](std::span<Value> a) {
             a[1] = Value::array({Value::array(fields.arr()[0].arr())});
             return Value();
           }));
  // The table stays open for the reading below.
  BLCHANGE(Value(form_event::Close), Value(), Value::block([](std::span<Value>) { return Value(); }));
  con->script_keys({'A', key::Esc});
  std::vector<Value> args(24);
  args[0] = Value(5), args[1] = Value(1), args[2] = Value(15), args[3] = Value(70);
  args[4] = Value("KL");
  args[8] = Value(1);
  table::select(33);
  NFORM(args);
  EXPECT_THAT(rows(), ElementsAre(HasSubstr("klienci|K1||MIASTO|Opole|Brzeg|")));
}

TEST_F(ChangeRegister, AMemoEditIsRecordedCutToForty) {
  make_register();
  customers({"K1"});
  table::Area& kl = table::area(33);
  ASSERT_TRUE(kl.lock_record());
  kl.put("OPIS", Value(std::string(50, 'a')));
  kl.commit();
  kl.unlock();
  // The memo hook needs no start-up, only the table.
  EXPECT_TRUE(REJMEMO(33, Value(std::string(45, 'b'))));
  EXPECT_TRUE(REJMEMO(33, Value(std::string(50, 'a'))));
  EXPECT_TRUE(REJMEMO(40, Value("inny")));
  EXPECT_THAT(rows(), ElementsAre("klienci|K1||OPIS-memo|" + std::string(40, 'a') + "|" +
                                  std::string(40, 'b') + "| 0|" + rows()[0].substr(rows()[0].size() - 19)));
}

TEST_F(ChangeRegister, AnOlderRegisterGetsItsUserFieldFilledFromTheOldOne) {
  make_register(true);
  {
    table::AreaScope scope(200);
    ASSERT_TRUE(table::use("\\TQ\\INSTAL\\REJZMIA.dbf", "OLD", false));
    table::Area& a = table::current();
    ASSERT_TRUE(a.append_blank());
    a.put("UZYTK", Value(5));
    a.put("POLE", Value("STARY"));
    a.commit();
    a.close();
  }
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  edits = {{"MIASTO", Value("Nysa")}};
  list_register({'A', 'x', key::Esc});
  auto r = rows();
  ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
  EXPECT_THAT(r[0], HasSubstr("|STARY||| 5|"));
  EXPECT_THAT(r[1], HasSubstr("|MIASTO|Opole|Nysa| 0|"));
}

TEST_F(ChangeRegister, TheViewerBrowsesInTheOrderAskedAndLeavesNoIndex) {
  make_register();
  ASSERT_TRUE(ZMIAINI());
  customers({"K1"});
  edits = {{"MIASTO", Value("Nysa")}};
  list_register({'A', 'x', key::Esc});
  std::vector<std::string> keys, formats;
  functions::add("VANTBROWSE", [&](std::span<Value>) -> Value {
    keys.push_back(table::current().order_key());
    formats.push_back(settings().date_format);
    return Value(0);
  });
  const std::string format = settings().date_format;
  table::select(33);
  // "wg daty", then "wg kartoteki", then Esc at the question.
  con->script_keys({key::Right, key::Right, key::Enter});
  POKAZZMIA();
  con->script_keys({key::Enter});
  POKAZZMIA();
  con->script_keys({key::Esc});
  POKAZZMIA();
  EXPECT_THAT(keys, ElementsAre("DTOS(DATA_ZM)", "NAZWAZB"));
  EXPECT_THAT(formats, ElementsAre("yyyy.mm.dd", format));
  EXPECT_EQ(settings().date_format, format);
  EXPECT_EQ(table::current_area(), 33);
  EXPECT_FALSE(fs::exists(install / "REJZMIA.ntx"));
  EXPECT_FALSE(fs::exists(install / "REJZMIA.NTX"));
  for (int a = 251; a <= 255; ++a) EXPECT_FALSE(table::area(a).used());
}

TEST_F(ChangeRegister, ValuesBecomeTextTheRegistersWay) {
  settings().date_format = "yyyy.mm.dd";
  struct Case {
    Value v;
    std::string text;
  } cases[] = {{Value("abc "), "abc "},
               {Value(1), "         1.0000"},
               {Value(-12.5), "       -12.5000"},
               {Value(make_date(2026, 12, 15)), "2026.12.15"},
               {Value(true), "T"},
               {Value(false), "N"},
               {Value(), ""}};
  for (const Case& c : cases) EXPECT_EQ(KONW(c.v), c.text);
}

// Each family table names its records by its own fields.
TEST_F(ChangeRegister, RecordsAreIdentifiedTableByTable) {
  struct Case {
    const char* file;
    const char* alias;
    RecordIdentification want;
  } cases[] = {
      {"DEKRETY", "DEKR", {"D/001  " "    12/   3", "", "", "", ""}},
      {"KLIENCI", "KL", {"K1   ", "", "", "", ""}},
      {"FAKTURYP", "FP", {"FV/1 ", "", "0002", "IDX  ", ""}},
      {"FAKTURY", "FA", {"FV/1 ", "", "", "", ""}},
      {"KARTY", "PLKARTAP", {"R1    E1   ", "", "", "", "20261215 N1 W1"}},
      {"TECHNP", "TP", {"T1    SW1  ", "M1 ", "12  ", "SE1  ", ""}},
      {"INNE", "XX", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = std::string(c.file) + ".DBF";
    table::create(file, {{"NRDOW", 'C', 6},  {"NR_POZ", 'N', 5},  {"KOL_POZ", 'N', 3},  {"KLIENT", 'C', 5},
                         {"FAKTURA", 'C', 5}, {"POZYCJA", 'C', 4}, {"INDEKS", 'C', 5},  {"NRRAP", 'C', 5},
                         {"NREWID", 'C', 5},  {"DATAW", 'D', 8},   {"NRNAP", 'C', 2},   {"NRKAWY", 'C', 2},
                         {"NRTECH", 'C', 5},  {"SWW", 'C', 5},     {"MAGW", 'C', 3},    {"SWWE", 'C', 5}});
    table::AreaScope scope(100);
    ASSERT_TRUE(table::use(file, c.alias, false));
    table::Area& a = table::current();
    ASSERT_TRUE(a.append_blank());
    a.put("NRDOW", Value("D/001"));
    a.put("NR_POZ", Value(12));
    a.put("KOL_POZ", Value(3));
    a.put("KLIENT", Value("K1"));
    a.put("FAKTURA", Value("FV/1"));
    a.put("POZYCJA", Value("0002"));
    a.put("INDEKS", Value("IDX"));
    a.put("NRRAP", Value("R1"));
    a.put("NREWID", Value("E1"));
    a.put("DATAW", Value(make_date(2026, 12, 15)));
    a.put("NRNAP", Value("N1"));
    a.put("NRKAWY", Value("W1"));
    a.put("NRTECH", Value("T1"));
    a.put("SWW", Value("SW1"));
    a.put("MAGW", Value("M1"));
    a.put("SWWE", Value("SE1"));
    a.put("POZYCJA", Value("12"));
    RecordIdentification id = WSTAWRZ(a.alias(), change_register_table_name(100));
    a.close();
    RecordIdentification w = c.want;
    if (std::string(c.alias) == "FP") w.pozycja = "12  ";
    EXPECT_EQ(id.symbol, w.symbol);
    EXPECT_EQ(id.mag, w.mag);
    EXPECT_EQ(id.pozycja, w.pozycja);
    EXPECT_EQ(id.extra, w.extra);
    EXPECT_EQ(id.info, w.info);
  }
}

}  // namespace
}  // namespace kpr
