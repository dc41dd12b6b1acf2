// The verification of the registry on the demo installation: a clean
// registry, the data groups a set's modules need, a group made from a
// model set, and what cannot be mended marked or offered for removal.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "tests/framework/data_set_admin/admin_fixture.h"
#include "tests/outside_witness.h"
#include "tests/ui/register_test_fixture.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;

class Verification : public AdminTest {
 protected:
  const std::string ledger_dir = "C:\\TQ\\DEMO\\KPR\\";

  std::set<std::string> item_types(int set) {
    std::set<std::string> r;
    table::Area& it = area(kItems);
    for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
      it.go_to(rec);
      r.insert(text_of(it, "TYPE"));
    }
    return r;
  }
  int class_of_type(const std::string& type) {
    return go(kClasses, [&](table::Area& a) { return text_of(a, "TYPE") == type; }) ? number(kClasses, "CLASS") : 0;
  }
  int item_class(int set, const std::string& type) {
    return go(kItems, [&](table::Area& a) { return number_of(a, "SET") == set && text_of(a, "TYPE") == type; })
               ? number(kItems, "CLASS")
               : -1;
  }
  void to_set(int set) { ASSERT_TRUE(find_number(area(kHeads), "SET", set)); }
  // A second set of the demo's group, "Wzorzec", whose ledger directory is
  // a copy of the demo's complete one; the demo set's own class of that
  // type is gone, so that the model's is the one to make the group from.
  void add_model_set() {
    const std::string model = "C:\\TQ\\WZOR\\KPR\\";
    fs::create_directories(host(model));
    for (const auto& e : fs::directory_iterator(host(ledger_dir)))
      if (e.is_regular_file()) fs::copy_file(e.path(), host(model) / e.path().filename());
    Registry r;
    ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(2)}, {"NAME", Value("Wzorzec")}, {"SYSTEMS", Value("15")},
                                          {"SETGROUP", Value("DEMO")}}));
    ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(60)}, {"NAME", Value("WZOR")}, {"TYPE", Value("15_KPR")},
                                            {"PATH", Value(model)}}));
    ASSERT_TRUE(append_row(area(kItems), {{"SET", Value(2)}, {"CLASS", Value(60)}, {"TYPE", Value("15_KPR")}}));
    ASSERT_TRUE(
        go(kClasses, [](table::Area& a) { return text_of(a, "TYPE") == "15_KPR" && number_of(a, "CLASS") != 60; }));
    ASSERT_TRUE(delete_row(area(kClasses)));
  }
};

TEST_F(Verification, DemoInstallationHasNothingToMend) {
  con->script_keys({key::Enter});
  EXPECT_TRUE(VERIFYALL(false));
  EXPECT_TRUE(saw("Weryfikacja zestawów zakończona.;;Nie stwierdzono nieprawidłowości."));
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(marks().any());
}

TEST_F(Verification, SetGetsTheGroupsOfItsModulesWithTheBranchDirectories) {
  Registry r;
  // A group of a module the set does not have, one missing, one without
  // its directory.
  ASSERT_TRUE(append_row(area(kItems), {{"SET", Value(1)}, {"CLASS", Value(0)}, {"TYPE", Value("17_KSI")}}));
  ASSERT_TRUE(demo_item("08_KBR"));
  ASSERT_TRUE(delete_row(area(kItems)));
  ASSERT_TRUE(demo_item("04_BA0"));
  ASSERT_TRUE(change_row(area(kItems), {{"CLASS", Value(0)}}));

  to_set(1);
  EXPECT_TRUE(VERIFYSET());
  std::set<std::string> wanted;
  const Value types = call("VANTSETSYSTEMS", {Value(15)});
  for (const Value& t : types.arr()) wanted.insert(t.text());
  EXPECT_EQ(item_types(1), wanted);
  EXPECT_EQ(item_class(1, "04_BA0"), class_of_type("04_BA0"));
  EXPECT_EQ(item_class(1, "08_KBR"), class_of_type("08_KBR"));
  EXPECT_FALSE(marks().any());
}

TEST_F(Verification, GroupWithoutDirectoryAsksHowToMakeIt) {
  Registry r;
  ASSERT_TRUE(go(kClasses, [](table::Area& a) { return text_of(a, "TYPE") == "15_KPR"; }));
  ASSERT_TRUE(delete_row(area(kClasses)));
  fs::remove(host(ledger_dir + "KPRKSO.DBF"));

  // "Pokaż zbiory" lists the missing file, "Pomiń" leaves the group.
  con->script_keys({key::Right, key::Right, key::Right, key::Enter, key::Enter, key::Right, key::Enter});
  to_set(1);
  EXPECT_TRUE(VERIFYSET());
  EXPECT_TRUE(saw("W ścieżce: C:\\TQ\\DEMO\\KPR\\;brak grupy danych typu: Księga podatkowa - dane;dla zestawu "
                  "danych: Księga przychodów i rozchodów;w oddziale: DEMO!;;W celu jej utworzenia;wybierz wzorcowy "
                  "zestaw danych."));
  EXPECT_TRUE(saw("C:\\TQ\\DEMO\\KPR\\KPRKSO.DBF"));
  EXPECT_EQ(item_class(1, "15_KPR"), 0);
  EXPECT_EQ(marks().sets, std::set<int>{1});
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Verification, GroupIsMadeFromAModelSetsGroup) {
  ASSERT_NO_FATAL_FAILURE(add_model_set());
  Registry r;
  for (const char* f : {"KPRKSO.DBF", "KPRKSO.NTX", "KPRKSON.NTX"}) fs::remove(host(ledger_dir + f));

  // "Wybierz", the one model set offered.
  con->script_keys({key::Enter, key::Enter});
  to_set(1);
  EXPECT_TRUE(VERIFYSET());
  EXPECT_TRUE(fs::exists(host(ledger_dir + "KPRKSO.DBF")));
  const int cls = item_class(1, "15_KPR");
  ASSERT_GT(cls, 60);
  ASSERT_TRUE(find_number(area(kClasses), "CLASS", cls));
  EXPECT_EQ(text(kClasses, "PATH"), ledger_dir);
  EXPECT_EQ(text(kClasses, "NAME"), "DEMO");
  EXPECT_FALSE(marks().any());
}

TEST_F(Verification, WhatCannotBeMendedIsMarkedAndUnusedClassesAreOffered) {
  {
    Registry r;
    ASSERT_TRUE(demo_item("15_KPR"));
    ASSERT_TRUE(change_row(area(kItems), {{"CLASS", Value(999)}}));
    ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(50)}, {"NAME", Value("STARA")}, {"TYPE", Value("15_KPR")},
                                            {"PATH", Value("C:\\TQ\\BRAK\\")}}));
    ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(51)}, {"NAME", Value("INNA")}, {"TYPE", Value("15_KPR")},
                                            {"PATH", Value("C:\\TQ\\BRAK2\\")}}));
  }
  fs::remove(host(ledger_dir + "KPRKSO.DBF"));
  // "Pomiń" on the incomplete group, "Usuń" on the first unused class,
  // "Pomiń" on the second, then the end message.
  con->script_keys({key::Right, key::Enter, key::Enter, key::Right, key::Right, key::Enter, key::Enter});
  EXPECT_TRUE(VERIFYALL(false));
  EXPECT_TRUE(saw("Niekompletna grupa danych: Księga podatkowa - dane"));
  EXPECT_TRUE(saw("Nie przyporządkowana grupa danych:;STARA;C:\\TQ\\BRAK\\"));
  EXPECT_TRUE(saw("Weryfikacja zestawów zakończona.;;Pozycje wymagające modyfikacji,;zostały oznaczone znakiem: !;;"
                  "Po usunięciu nieprawidłowości zweryfikuj ponownie!"));
  Registry r;
  EXPECT_FALSE(find_number(area(kClasses), "CLASS", 50));
  EXPECT_TRUE(find_number(area(kClasses), "CLASS", 51));
  EXPECT_EQ(item_class(1, "15_KPR"), class_of_type("15_KPR"));
  EXPECT_TRUE(marks().sets.count(1));
  EXPECT_TRUE(marks().branches.count(1));
  EXPECT_TRUE(marks().classes.count(51));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(Verification, BankGroupsMadeForASetGetTheirDepartments) {
  // A sales set of the demo branch whose directories hold every file its
  // groups need (empty files will do), and the sales parameters with the
  // two accounts and a planted installation directory.
  const Value types = call("VANTSETSYSTEMS", {Value(12)});
  for (const Value& t : types.arr()) {
    const GroupType gt = group_type(t.text());
    const fs::path dir = host("C:\\TQ\\DEMO\\" + gt.subdirectory);
    fs::create_directories(dir);
    for (const Member& m : gt.members) {
      std::string name = m.file;
      std::replace(name.begin(), name.end(), '?', '1');
      std::replace(name.begin(), name.end(), '*', '1');
      if (m.level >= 3 && !fs::exists(dir / name)) std::ofstream(dir / name) << "";
    }
  }
  std::vector<mem::Variable> v = {{"MEMKONTOKO", Value("203")}, {"MEMKONTOKL", Value("204")},
                                  {"DIRINST", Value("Z:\\OBCY\\")}};
  std::string image;
  ASSERT_TRUE(mem::serialize(v, image));
  std::ofstream(host("C:\\TQ\\DEMO\\SOT\\SOZMEM.MEM"), std::ios::binary | std::ios::trunc) << image;
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");

  Registry r;
  ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(3)}, {"NAME", Value("Sprzedaż"_cp)}, {"SYSTEMS", Value("12")},
                                        {"SETGROUP", Value("DEMO")}}));
  to_set(3);
  EXPECT_TRUE(VERIFYSET());
  EXPECT_TRUE(alerts.empty());
  EXPECT_FALSE(marks().any());
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");

  table::Area& d = area(kDepts);
  std::vector<std::string> rows;
  for (uint32_t rec : rows_where(d, [] { return true; })) {
    d.go_to(rec);
    const int cls = number_of(d, "CLASS");
    ASSERT_TRUE(find_number(area(kClasses), "CLASS", cls));
    rows.push_back(text_of(d, "DEPT") + " " + text_of(d, "TYPE") + " " + text_of(d, "BACCOUNT") + " " +
                   text_of(d, "STATE") + " " + text_of(d, "NAME") + " " + text(kClasses, "TYPE"));
  }
  EXPECT_THAT(rows, ::testing::UnorderedElementsAre("FIR001 S 204 O Firma demonstracyjna 03_BA1",
                                                    "FIR002 Z 203 O Firma demonstracyjna 03_BA2"));
  // A second verification finds the departments there.
  to_set(3);
  EXPECT_TRUE(VERIFYSET());
  EXPECT_EQ(rows_where(d, [] { return true; }).size(), 2u);
}

TEST_F(Verification, SetWithoutItsBranchGetsOne) {
  {
    Registry r;
    ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(5)}, {"NAME", Value("Sierota")}, {"SYSTEMS", Value("15")},
                                          {"SETGROUP", Value("SIEROTA")}}));
  }
  // The first group without files from the demo set, the rest likewise;
  // the end message.
  con->script_keys({key::Enter, key::Enter, key::Right, key::Enter, key::Enter});
  EXPECT_TRUE(VERIFYALL(false));
  EXPECT_TRUE(saw("Weryfikacja zestawów zakończona.;;Nie stwierdzono nieprawidłowości."));
  EXPECT_EQ(con->script_left(), 0u);
  Registry r;
  ASSERT_TRUE(go(kGroups, [](table::Area& a) { return text_of(a, "SETGROUP") == "SIEROTA"; }));
  EXPECT_EQ(number(kGroups, "GROUP"), 2);
  EXPECT_EQ(text(kGroups, "PATH"), "\\TQ\\SIEROTA\\");
  EXPECT_TRUE(FINDFILES("\\TQ\\SIEROTA\\KPR\\", member_list("15_KPR")));
  EXPECT_FALSE(fs::exists(work / "KPR"));
}

TEST_F(Verification, SetVerifiedAloneWithoutItsBranchMakesNoDirectory) {
  Registry r;
  ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(6)}, {"NAME", Value("Sierota")}, {"SYSTEMS", Value("15")},
                                        {"SETGROUP", Value("SIEROTA")}}));
  to_set(6);
  EXPECT_TRUE(VERIFYSET());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(marks().sets.count(6));
  EXPECT_TRUE(fs::is_empty(work));
}

// A group's directory that is a link leading out of the installation is
// no directory of the installation: the verification makes nothing there
// and copies no model's files into it, it says the directory could not be
// made and marks the set.
TEST_F(Verification, GroupDirectoryLeadingOutGetsNothingMadeOrCopied) {
  ASSERT_NO_FATAL_FAILURE(add_model_set());
  OutsideWitness outside;
  fs::remove_all(host(ledger_dir));
  fs::create_directory_symlink(outside.dir(), host("C:\\TQ\\DEMO\\KPR"));
  const std::string failure = in_bounded_child([&] {
    // "Wybierz", the one model set offered; the error's message.
    con->script_keys({key::Enter, key::Enter, key::Enter});
    Registry r;
    to_set(1);
    const bool verified = VERIFYSET();
    const bool ok = verified && saw("Błąd tworzenia katalogu: C:\\TQ\\DEMO\\KPR\\;Grupa danych: Księga podatkowa - "
                                    "dane nie została utworzona!") &&
                    marks().sets.count(1) && item_class(1, "15_KPR") == 0 && con->script_left() == 0;
    if (!ok) std::fprintf(stderr, "%s\n", ::testing::PrintToString(alerts).c_str());
    return ok;
  });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

TEST_F(Verification, QuietCallEndsWithTheShortMessage) {
  fs::remove(host(ledger_dir + "KPRKSO.DBF"));
  con->script_keys({key::Right, key::Enter, key::Enter});
  EXPECT_TRUE(VERIFYALL(true));
  EXPECT_TRUE(saw("Weryfikacja zestawów zakończona.;;Stwierdzono braki - po ich usunięciu zweryfikuj ponownie!"));
}

TEST_F(Verification, GroupsHeldByAnotherWorkstationEndTheVerificationUnfinished) {
  OtherWorkstation other([](const std::function<void(bool)>& holding) {
    table::Area& a = table::area(9);
    holding(a.open("\\TQ\\INSTAL\\SETITEMS.DBF", "OTHER", false) && a.lock_file());
    return 0;
  });
  ASSERT_TRUE(other.holding());
  // The lock wait runs out; "Rezygnacja"; the end message.
  con->script_pause(3);
  con->script_keys({key::Right, key::Enter, key::Enter});
  EXPECT_FALSE(VERIFYALL(false));
  EXPECT_TRUE(saw("Weryfikacja zestawów;nie została zakończona!"));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(other.release(), 0);
}

TEST_F(Verification, StoppedVerificationSaysSo) {
  fs::remove(host(ledger_dir + "KPRKSO.DBF"));
  // "Przerwij".
  con->script_keys({key::Right, key::Right, key::Enter, key::Enter});
  EXPECT_FALSE(VERIFYALL(false));
  EXPECT_TRUE(saw("Weryfikacja zestawów;nie została zakończona!"));
}

}  // namespace
}  // namespace kpr::testing
