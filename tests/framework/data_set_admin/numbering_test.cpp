// Numbers of classes, sets and branches taken by eight workstations at once
// on a busy machine: each row gets a number of its own.
#include <set>

#include "tests/framework/data_set_admin/admin_fixture.h"
#include "tests/ledger/workstation_console.h"
#include "tests/workstations.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;

class Numbering : public AdminTest {};

TEST_F(Numbering, RowsAddedByEightWorkstationsAtOnceGetNumbersOfTheirOwn) {
  // Each round, eight workstations add five rows each, and rows stay between rounds, so after
  // round 2 the table holds 80 of theirs.
  constexpr int kWorkstations = 8, kEach = 5, kRounds = 3;
  struct Case {
    int table;
    const char* field;
  } cases[] = {{kClasses, "CLASS"}, {kHeads, "SET"}, {kGroups, "GROUP"}};
  BusyMachine busy;
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.field) + " round " + std::to_string(round + 1));
      table::close_all();
      // A workstation returns 1 if the registry would not open, 2 if a numbered append failed, and
      // 0 otherwise.
      const std::vector<int> codes = run_workstations(kWorkstations, [&](int w) {
        install_console(std::make_unique<testing_support::WorkstationConsole>());
        vars::set("PRNTF", 30);
        RegistryTables tables(true);
        if (!tables.ok()) return 1;
        for (int k = 0; k < kEach; ++k) {
          // The W prefix tells the workstations' rows from the demo's when they are counted below.
          const std::string name = "W" + std::to_string(w) + "_" + std::to_string(k);
          if (!append_numbered(area(c.table), c.field, {{"NAME", Value(name)}})) return 2;
        }
        return 0;
      });
      EXPECT_EQ(failed_workstations(codes), "");
      // Opens the registry tables again to read what the workstations wrote.
      Registry r;
      table::Area& a = area(c.table);
      std::multiset<int> numbers;
      int added = 0;
      for (uint32_t rec : rows_where(a, [] { return true; })) {
        a.go_to(rec);
        numbers.insert(number_of(a, c.field));
        added += text_of(a, "NAME").rfind("W", 0) == 0;
      }
      EXPECT_EQ(added, (round + 1) * kWorkstations * kEach);
      // Every row of the table, the demo's included, must carry a distinct number: a repeat makes
      // the set smaller than the multiset.
      EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number taken twice";
    }
  }
}

}  // namespace
}  // namespace kpr::testing
