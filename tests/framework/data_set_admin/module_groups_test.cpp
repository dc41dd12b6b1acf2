// Adding a module's data groups to the registry: to a set the operator
// chooses, or to a new branch and set whose ledger directories and empty
// tables are made at once.
#include "tests/framework/data_set_admin/admin_fixture.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;

class ModuleGroups : public AdminTest {};

TEST_F(ModuleGroups, ModuleAddedToAChosenSetThatLacksNothing) {
  // "Dodać", the demo set; the module of state 1 is left alone.
  con->script_keys({key::Enter, key::Enter, key::Enter});
  EXPECT_TRUE(INTEGRGROUP(make_array({Value(15), Value(17)}), make_array({Value(0), Value(1)})));
  EXPECT_TRUE(saw("Moduły Qev można dodać do istniejącego oddziału/zestawu;lub stworzyć oddział i zestaw dla modułu Qev"));
  EXPECT_TRUE(saw("Weryfikacja oddziału nie wykazała błędów."));
  EXPECT_TRUE(saw("Wybierz zestaw danych"));
  EXPECT_EQ(alerts.size(), 3u);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(ModuleGroups, NewBranchForTheModuleGetsItsLedgerTables) {
  // "Nowy": the branch form with its directory fixed at \TQ\.
  con->script_keys({key::Right, key::Enter});
  con->script_text("qev");
  con->script_keys({key::Enter});
  con->script_text("Qev");
  con->script_keys({key::PgDn, key::Right, key::Enter});
  // Its groups; both ledger classes marked; the tables announced.
  con->script_keys({key::Enter, key::Space, key::Down, key::Space, key::Enter, key::Enter});
  // The verification takes the other groups from the demo set.
  con->script_keys({key::Enter, key::Enter, key::Right, key::Enter});
  EXPECT_TRUE(INTEGRGROUP(Value(15), Value(3)));
  EXPECT_TRUE(saw("Stworzyć grupy danych dla modułu Księga podatkowa ?"));
  EXPECT_TRUE(saw("W oddziale : QEV;w zestawie : QEV;brak zdefiniowanych klas poniżej wymienionych typów.;"
                  "Zaznacz klasy do utworzenia :"));
  EXPECT_TRUE(saw("Uwaga, zostaną utworzone następujące pliki :;\\TQ\\KPR\\KPRKSO.DBF"));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(FINDFILES("\\TQ\\KPR\\", member_list("15_KPR")));
  EXPECT_TRUE(fs::is_directory(host("\\TQ\\KPR\\ARCH\\")));

  Registry r;
  ASSERT_TRUE(go(kGroups, [](table::Area& a) { return text_of(a, "SETGROUP") == "QEV"; }));
  EXPECT_EQ(text(kGroups, "PATH"), "\\TQ\\");
  EXPECT_EQ(number(kGroups, "GROUP"), 2);
  ASSERT_TRUE(go(kHeads, [](table::Area& a) { return text_of(a, "SETGROUP") == "QEV"; }));
  EXPECT_EQ(text(kHeads, "SYSTEMS"), "15");
  const int set = number(kHeads, "SET");
  table::Area& it = area(kItems);
  for (uint32_t rec : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
    it.go_to(rec);
    EXPECT_GT(number_of(it, "CLASS"), 0) << text_of(it, "TYPE");
  }
  EXPECT_FALSE(marks().any());
}

}  // namespace
}  // namespace kpr::testing
