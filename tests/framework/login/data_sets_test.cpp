#include <sys/stat.h>
#include <utime.h>

#include "tests/framework/login/login_fixture.h"

namespace kpr::testing {
namespace {

class DataSetTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    make_users();
    make_registry();
    // ADAM is current: his GROUPS "1 2" and SETS "1 2 3" decide.
    Value r = default_user_record();
    at_ref(r, ur::Number) = Value(" 1");
    at_ref(r, ur::Ident) = Value("ADAM");
    H_SETGET(r);
  }

  static void add(table::Area& a, std::initializer_list<std::pair<const char*, Value>> fields) {
    ASSERT_TRUE(a.append_blank());
    for (const auto& [name, v] : fields) a.put(name, v);
    a.commit();
    a.unlock();
  }

  void write_parameters(const std::string& dir, const std::string& memx) {
    fs::create_directories(root / "C" / "KPR" / dir);
    std::vector<mem::Variable> v = {{"MEMX", Value(memx)}, {"DIRINST", Value("Z:\\OBCY\\")}};
    std::string image;
    ASSERT_TRUE(mem::serialize(v, image));
    std::ofstream(root / "C" / "KPR" / dir / module_parameter_file_name(), std::ios::binary) << image;
  }

  // Branch 1 "CENTRALA" with sets 1 and 2, branch 2 "ODDZIAL" with set 3,
  // whose directory lacks the parameter file; branch 3 "OBCY" that ADAM
  // may not use.
  void make_registry() {
    for (int id : {20, 21, 22, 23, 24}) ASSERT_TRUE(VANTOPEN(id, {}, "AP"));
    table::Area& head = table::area(table::area_of("HEAD"));
    add(head, {{"SET", Value(1)}, {"NAME", Value("Zestaw A")}, {"SYSTEMS", Value("15")}, {"SETGROUP", Value("CENTRALA")}});
    add(head, {{"SET", Value(2)}, {"NAME", Value("Zestaw B")}, {"SYSTEMS", Value("5 15")}, {"SETGROUP", Value("CENTRALA")}});
    add(head, {{"SET", Value(3)}, {"NAME", Value("Zestaw C")}, {"SYSTEMS", Value("15")}, {"SETGROUP", Value("ODDZIAL")}});
    add(head, {{"SET", Value(4)}, {"NAME", Value("Obcy")}, {"SYSTEMS", Value("15")}, {"SETGROUP", Value("OBCY")}});
    add(head, {{"SET", Value(5)}, {"NAME", Value("Kadry")}, {"SYSTEMS", Value("7")}, {"SETGROUP", Value("CENTRALA")}});
    table::Area& group = table::area(table::area_of("GROUP"));
    add(group, {{"SETGROUP", Value("CENTRALA")}, {"NAME", Value("Centrala")}, {"GROUP", Value(1)},
                {"NAZWA1", Value("Firma Sp. z o.o.")}, {"NIP", Value("123-456-78-90")}});
    add(group, {{"SETGROUP", Value("ODDZIAL")}, {"NAME", Value("Oddział")}, {"GROUP", Value(2)}});
    add(group, {{"SETGROUP", Value("OBCY")}, {"NAME", Value("Obcy")}, {"GROUP", Value(3)}});
    table::Area& cls = table::area(table::area_of("CLASS"));
    table::Area& item = table::area(table::area_of("ITEM"));
    for (int s = 1; s <= 4; ++s) {
      std::string dir = "C:\\KPR\\S" + std::to_string(s) + "\\";
      add(cls, {{"CLASS", Value(10 + s)}, {"NAME", Value("Księga " + std::to_string(s))}, {"TYPE", Value("15_KPR")},
                {"PATH", Value(dir)}});
      add(item, {{"SET", Value(s)}, {"CLASS", Value(10 + s)}, {"TYPE", Value("15_KPR")}});
    }
    for (int id : {20, 21, 22, 23, 24}) VANTCLOSE(Value(id));
    write_parameters("S1", "jeden");
    write_parameters("S2", "dwa");
    write_parameters("S4", "obcy");
  }

  std::string last_choice() { return file_bytes(work / "LAST_015.CFG"); }
};

TEST_F(DataSetTest, ChoiceOfBranchAndSetIsKeptForTheDay) {
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");
  // Branches: CENTRALA, ODDZIAL (OBCY is not ADAM's); sets of CENTRALA: A, B
  // (Kadry is not for module 15).
  con->script_keys({key::Enter, key::Down, key::Enter});
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  EXPECT_EQ(last_choice(), "A2 N1 1N1 2");
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 2);
  EXPECT_EQ(SETDRVRPAR(dsd::Branch).number(), 1);
  EXPECT_EQ(SETDRVRPAR(dsd::SetName).text().substr(0, 8), "Zestaw B");
  EXPECT_EQ(SETDRVRPATH("15_KPR"), "C:\\KPR\\S2\\");
  EXPECT_EQ(SETDRVRPATH("AR_KPR"), "");
  EXPECT_EQ(vars::get("MEMX").text(), "dwa");
  // Only the module's parameters come from the set.
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  bool found = false;
  Value cls = SETDRVRCLASS("15_KPR", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(at(cls, 2).number(), 12);

  // The same day nothing is asked (the script is empty: a question fails).
  reset_data_sets();
  alerts.clear();
  vars::set("MEMX", Value("zmienione"));
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 2);
  EXPECT_EQ(vars::get("MEMX").text(), "dwa");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(DataSetTest, YesterdaysChoiceOnlyPlacesTheCursor) {
  con->script_keys({key::Enter, key::Down, key::Enter});
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  struct utimbuf old {};
  old.actime = old.modtime = ::time(nullptr) - 2 * 86400;
  ASSERT_EQ(::utime((work / "LAST_015.CFG").c_str(), &old), 0);
  reset_data_sets();
  // Enter on both lists takes the entries under the cursor: branch 1, set 2.
  con->script_keys({key::Enter, key::Enter});
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 2);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(DataSetTest, SetWithoutParameterFileIsRefusedAndThePreviousStays) {
  con->script_keys({key::Enter, key::Down, key::Enter});
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  vars::set("MEMX", Value("zmienione"));
  // ODDZIAL has the one set C, taken without asking; its directory has no file.
  con->script_keys({key::Down, key::Enter, key::Enter});
  EXPECT_FALSE(SETDRVRGET(Value("15_KPR"), false));
  EXPECT_TRUE(saw("Brak zbioru parametrów modułu: Qev KPR"));
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 2);
  EXPECT_EQ(SETDRVRPATH("15_KPR"), "C:\\KPR\\S2\\");
  EXPECT_EQ(vars::get("MEMX").text(), "dwa");
  EXPECT_EQ(last_choice(), "A2 N1 1N1 2");
}

// The registry tables are shared data: a set whose directory leads out of
// the installation is refused with the directory named, and nothing there
// is read or written.
TEST_F(DataSetTest, SetDirectoryOutsideTheInstallationIsRefused) {
  char tmpl[] = "/tmp/kpr_outside_XXXXXX";
  const fs::path outside = ::mkdtemp(tmpl);
  std::string image;
  ASSERT_TRUE(mem::serialize({{"MEMX", Value("obcy")}}, image));
  std::ofstream(outside / module_parameter_file_name(), std::ios::binary) << image;
  fs::create_symlink(outside, root / "C" / "KPR" / "LINK");
  const std::string up = root.string() + "/../x/";
  for (std::string dir : {std::string("..\\outside\\KPR\\"), up, std::string("C:\\KPR\\LINK\\")}) {
    ASSERT_TRUE(VANTOPEN(22, {}, "P"));
    table::Area& cls = table::area(table::area_of("CLASS"));
    for (cls.go_top(); !cls.eof(); cls.skip())
      if (cls.get("CLASS").number() == 13) {
        ASSERT_TRUE(cls.lock_record());
        cls.put("PATH", Value(dir));
        cls.commit();
        cls.unlock();
      }
    VANTCLOSE(Value(22));
    alerts.clear();
    vars::set("MEMX", Value("przed"));
    // ODDZIAL has the one set C, taken without asking.
    con->script_keys({key::Down, key::Enter, key::Enter});
    EXPECT_FALSE(SETDRVRGET(Value("15_KPR"), false)) << dir;
    EXPECT_TRUE(saw("Katalog zestawu danych leży poza katalogiem instalacji:;" + dir)) << dir;
    EXPECT_EQ(vars::get("MEMX").text(), "przed") << dir;
  }
  EXPECT_FALSE(fs::exists(work / ".." / "outside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  fs::remove_all(outside);
}

// The same for a set handed over by the launcher.
TEST_F(DataSetTest, HandedOverSetOutsideTheInstallationIsRefused) {
  con->script_keys({key::Enter, key::Down, key::Enter});
  ASSERT_TRUE(SETDRVRGET(Value("15_KPR"), true));
  Value d = deep_copy(SETDRVRTAKE());
  at_ref(at_ref(at_ref(d, dsd::Groups), 1), 2) = make_array({Value("..\\outside\\KPR\\"), Value(12), Value(""), Value("15_KPR")});
  reset_data_sets();
  alerts.clear();
  const std::string handed = A2S(d);
  functions::add("SETDATA", [handed](std::span<Value> a) -> Value { return a.size() == 1 ? Value(handed) : Value(); });
  con->script_keys({key::Enter});
  EXPECT_FALSE(SETDRVRGET(Value("15_KPR"), true));
  functions::add("SETDATA", [](std::span<Value>) -> Value { return {}; });
  EXPECT_TRUE(saw("Katalog zestawu danych leży poza katalogiem instalacji:;..\\outside\\KPR\\"));
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 0);
}

TEST_F(DataSetTest, EscInTheSetListGoesBackToTheBranches) {
  con->script_keys({key::Enter, key::Esc, key::Esc});
  EXPECT_FALSE(SETDRVRGET(Value("15_KPR"), false));
  EXPECT_EQ(SETDRVRPAR(dsd::Set).number(), 0);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(DataSetTest, FiltersDecideWhatIsOffered) {
  // Module 0: every set the user may use, Kadry included.
  USER_SYSTEM(0);
  ASSERT_TRUE(VANTOPEN(20, {}, "") && VANTOPEN(21, {}, "") && VANTOPEN(22, {}, "") && VANTOPEN(23, {}, ""));
  ASSERT_TRUE(OPENUSER());
  table::Area& uz = table::area(table::area_of("UZ"));
  uz.go_to(1);
  Value only_a = Value::block([](std::span<Value>) {
    return Value(table::area(table::area_of("HEAD")).get("SET").number() == 1);
  });
  bool single = false;
  // One branch with one set: nothing is asked.
  EXPECT_EQ(SETDCGROUP(0, {}, only_a, single), 1);
  EXPECT_TRUE(single);
  EXPECT_EQ(SETDCSET(1, 0, {}, only_a, single), 1);
  Value none = Value::block([](std::span<Value>) { return Value(false); });
  EXPECT_EQ(SETDCGROUP(0, {}, none, single), -1);
  int b = 0, s = 0;
  con->script_keys({key::Enter});
  EXPECT_FALSE(SETDCCHOOSE(b, s, {}, none, single));
  EXPECT_TRUE(saw("Nie jesteś uprawniony;do pracy w żadnym oddziale!"));
  // With module 0 the set list of CENTRALA has three entries, Kadry first
  // in the order of names.
  con->script_keys({key::End, key::Enter});
  EXPECT_EQ(SETDCSET(1, 0, {}, {}, single), 2);
  EXPECT_FALSE(single);
  con->script_keys({key::Enter});
  EXPECT_EQ(SETDCSET(1, 0, {}, {}, single), 5);
  USER_SYSTEM(15);
}

TEST_F(DataSetTest, SetListsForOtherModules) {
  ASSERT_TRUE(VANTOPEN(20, {}, "") && VANTOPEN(21, {}, "") && VANTOPEN(22, {}, "") && VANTOPEN(23, {}, ""));
  ASSERT_TRUE(OPENUSER());
  table::area(table::area_of("UZ")).go_to(1);
  Value all = GETSETS({}, {});
  ASSERT_EQ(all.arr().size(), 5u);
  Value first = at(all, 1);  // CENTRALA's Kadry comes first in the order of names
  EXPECT_EQ(at(first, 2).number(), 5);
  EXPECT_EQ(at(at(first, 3), 2).number(), 1);
  // Only Kadry is for module 7: taken without asking.
  Value chosen = CHOOSESETS(Value(7));
  ASSERT_EQ(chosen.arr().size(), 1u);
  EXPECT_EQ(at(at(chosen, 1), 4).number(), 5);
}

TEST_F(DataSetTest, EmptyDescriptorBeforeAnyChoice) {
  Value d = SETDRVRTAKE();
  ASSERT_EQ(d.arr().size(), 26u);
  EXPECT_EQ(at(d, 1).number(), 0);
  EXPECT_EQ(at(d, 4).number(), 0);
  EXPECT_TRUE(at(d, 6).is_array());
  EXPECT_EQ(at(d, 2).text(), "");
  EXPECT_EQ(SETDRVRPATH("15_KPR"), "");
}

}  // namespace
}  // namespace kpr::testing
