// Customers added through the card by 4 and 8 workstations at once, each
// taking the account number proposed for its symbol, on a machine kept
// busy on every core, round after round: every customer is added (one whose
// number another took meanwhile is asked about, given up with "Zmień
// numer" and added again) and every account number is stored once.
//
// A normal run of the suite takes a few rounds; KPR_STRESS_ROUNDS=100
// gives the full run.
#include <filesystem>
#include <iostream>
#include <set>

#include "platform/core/text_functions.h"
#include "registers/customer_card_checks.h"
#include "registers/customer_register.h"
#include "tests/ledger/workstation_console.h"
#include "tests/registers/customer_register_tables.h"
#include "tests/registers/registers_fixture.h"
#include "tests/workstations.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
using testing_support::WorkstationConsole;
namespace fs = std::filesystem;

constexpr int kCustomersEach = 6;

class CustomerNumbersUnderLoad : public RegistersFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    vars::declare_public("MKLWAL") = Value("ZLN");
  }
  // The customers' tables made afresh, empty, and closed.
  void fresh_tables() {
    table::close_all();
    for (const auto& e : fs::directory_iterator(root / "C" / "KL")) fs::remove(e.path());
    testing_support::make_customer_register_tables();
    table::close_all();
  }
  // The account numbers stored, each as often as it is there.
  std::multiset<std::string> numbers() {
    std::multiset<std::string> out;
    if (!VANTOPEN(customer_table::Customers, {}, "P")) return out;
    table::Area& a = table::area(customer_table::Customers);
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1))
      if (!a.deleted()) out.insert(std::string(rtrim(a.get("NUMER_K").text())));
    table::close_all();
    return out;
  }
};

TEST_P(CustomerNumbersUnderLoad, EveryCustomerGetsAnAccountNumberOfItsOwn) {
  const int workstations = GetParam();
  const int rounds = kpr::testing::stress_rounds(3);
  int failed_rounds = 0, twice = 0;
  std::string first_fault;
  kpr::testing::BusyMachine busy;
  for (int round = 0; round < rounds; ++round) {
    fresh_tables();
    const std::vector<int> codes = kpr::testing::run_workstations(workstations, [](int w) {
      auto owned = std::make_unique<WorkstationConsole>();
      WorkstationConsole* con = owned.get();
      install_console(std::move(owned));
      vars::set("PRNTF", 30);
      vars::set("PRNTR", 30);
      // The user answers the duplicate question with "Zmień numer" and
      // leaves the card (Esc); the card is then opened again.
      functions::add("MYALERT", [con](std::span<Value> a) -> Value {
        if (arg(a, 1).is_text() && arg(a, 1).text().starts_with("Uwaga - Duplikat!!!")) {
          con->script({Event::key(key::Esc)});
          return Value(2);
        }
        return MYALERT_fn(a);
      });
      // The caller's customers table, as in a module that adds from a form.
      if (!VANTOPEN(customer_table::Customers, {}, "P")) return 90;
      int refused = 0;
      for (int k = 0; k < kCustomersEach; ++k) {
        bool added = false;
        for (int attempt = 0; attempt < 50 && !added; ++attempt) {
          table::select(customer_table::Customers);
          // The card as it opens, the number proposed for its symbol: PgDn.
          con->script({Event::key(key::PgDn)});
          Value symbol("W" + std::to_string(w) + "K" + std::to_string(k)), name;
          added = RKB_DOP_KL(symbol, name);
        }
        refused += added ? 0 : 1;
      }
      table::close_all();
      return refused;
    });
    std::string fault = kpr::testing::failed_workstations(codes);
    const std::multiset<std::string> stored = numbers();
    const std::set<std::string> distinct(stored.begin(), stored.end());
    if (stored.size() != size_t(workstations * kCustomersEach))
      fault += " " + std::to_string(stored.size()) + " customers stored;";
    for (const std::string& n : distinct)
      if (stored.count(n) > 1) ++twice, fault += " " + n + " stored " + std::to_string(stored.count(n)) + " times;";
    if (!fault.empty()) {
      ++failed_rounds;
      if (first_fault.empty()) first_fault = "round " + std::to_string(round + 1) + ":" + fault;
      std::cout << "[ round    ] " << round + 1 << ":" << fault << "\n";
    }
  }
  std::cout << "[ figures  ] " << workstations << " workstations x " << kCustomersEach << " customers, " << rounds
            << " rounds on a busy machine: " << failed_rounds << " rounds failed, " << twice
            << " numbers stored more than once\n";
  EXPECT_EQ(failed_rounds, 0) << first_fault;
}

INSTANTIATE_TEST_SUITE_P(Workstations, CustomerNumbersUnderLoad, ::testing::Values(4, 8),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param); });

}  // namespace
}  // namespace kpr
