// Generation runs of 2, 4 and 8 workstations started at one instant on a
// machine kept busy on every core, round after round: runs into one
// directory each make exactly their own algorithm's batch with every
// booking month of their input, and of runs into one output each either
// made the batch or said it could not start, one whole batch staying. No
// work file, journal or temporary is left.
//
// A normal run of the suite takes a few rounds; KPR_STRESS_ROUNDS sets
// how many.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/generator/generation_fixture.h"
#include "tests/workstations.h"

using namespace kpr;
namespace fs = std::filesystem;
using kpr::testing_support::BatchLine;

namespace {

constexpr int kRecords = 300;

struct GenerationRunsUnderLoad : kpr::testing_support::GenerationFixture, ::testing::WithParamInterface<int> {
  // Algorithm A<k>: the records of C:\IN<k>.DBF into `output`, every
  // posting order marked with its algorithm; the odd ones compensated.
  void algorithm(int k, const std::string& output) {
    const std::string name = "A" + std::to_string(k);
    make_algorithm(name, {{"    10", "1", "KWOTA > 0", "",
                           {{"A2", "'" + name + "/'+TRIM(NR)"}, {"A4", "'07001'"}, {"A5", "KWOTA"}, {"A9", "DATA"}}},
                          {"    20", "1", "", "",
                           {{"A2", "'" + name + "/'+TRIM(NR)"}, {"A4", "'10001'"}, {"A5", "KWOTA * 0.1"},
                            {"A9", "DATA"}}}});
    AlgorithmParameters p = invoice_parameters();
    p.input = "C:\\IN" + std::to_string(k) + ".DBF";
    p.output = output;
    p.compensate = k % 2 ? "T" : "N";
    p.only_new = "N";
    store(name, p);
  }

  void inputs(int count) {
    std::vector<double> amounts;
    for (int i = 0; i < kRecords; ++i) amounts.push_back(100 + i);
    make_input(amounts);
    for (int k = 1; k <= count; ++k) fs::copy_file(root / "C" / "FAKT.DBF", root / "C" / ("IN" + std::to_string(k) + ".DBF"),
                                                   fs::copy_options::overwrite_existing);
  }

  // Exit codes of the workstations: 0 the batch is made, 2 the run
  // would not start, anything else a fault.
  std::vector<int> run_together(int count) {
    table::close_all();
    return kpr::testing::run_workstations(count, [this](int i) {
      const std::string name = "A" + std::to_string(i + 1);
      con->script_keys({key::PgDn});
      // Every box answered with its first button ("Ponowić dostęp" while
      // another run holds the batch, "Skasowanie" of the batch it left);
      // the wait takes the month typed ahead, typed again for after it.
      functions::add("MYALERT", [this](std::span<Value> a) -> Value {
        boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
        if (con->script_left() == 0) con->script_keys({key::PgDn});
        return Value(1);
      });
      PKTWORZ(name);
      bool refused = false;
      for (const auto& b : boxes) refused = refused || b.find("jest tworzony na innym stanowisku") != std::string::npos;
      // What a run that made nothing said.
      if (!refused && !file_exists(load_parameters(name).output))
        std::fprintf(stderr, "%s: %s\n", name.c_str(), ::testing::PrintToString(boxes).c_str());
      return refused ? 2 : 0;
    });
  }

  std::vector<std::string> marks(int k) {
    std::vector<std::string> out;
    table::Area& a = table::area(200);
    EXPECT_TRUE(a.open("C:\\IN" + std::to_string(k) + ".DBF", "IN", false));
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(a.get("KSIEG").text());
    a.close();
    return out;
  }

  // The hidden files, journals and work files the runs left.
  std::string left_behind() {
    std::string out;
    for (const fs::path& dir : {root / "C" / "KPR", install, work})
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n[0] == '.' || n.find(".$$$") != std::string::npos || n == "PKROB.DBF") out += n + " ";
      }
    return out;
  }

  // The lines of a batch by algorithm, checked to be renumbered.
  std::map<std::string, int> lines_by_algorithm(const std::string& file) {
    std::map<std::string, int> out;
    std::string order;
    double line = 0;
    for (const BatchLine& l : batch(file)) {
      out[l.order.substr(0, l.order.find('/'))]++;
      line = l.order == order ? line + 1 : 1;
      order = l.order;
      EXPECT_EQ(l.line, line) << file;
    }
    return out;
  }
};

TEST_P(GenerationRunsUnderLoad, RunsIntoOneDirectoryEachMakeOnlyTheirOwnBatch) {
  const int count = GetParam();
  inputs(count);
  for (int k = 1; k <= count; ++k) algorithm(k, "C:\\KPR\\A" + std::to_string(k) + ".DBF");
  const std::vector<std::string> booked(kRecords, "2404");
  kpr::testing::BusyMachine busy;
  for (int round = 0; round < kpr::testing::stress_rounds(3); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& e : fs::directory_iterator(root / "C" / "KPR")) fs::remove(e.path());
    inputs(count);
    const std::vector<int> codes = run_together(count);
    for (int k = 1; k <= count; ++k) {
      const std::string name = "A" + std::to_string(k);
      ASSERT_EQ(codes[size_t(k - 1)], 0) << name << " ran through: different outputs never stand in each other's way";
      EXPECT_EQ(lines_by_algorithm("C:\\KPR\\" + name + ".DBF"), (std::map<std::string, int>{{name, 2 * kRecords}}));
      EXPECT_EQ(marks(k), booked) << name;
    }
    EXPECT_EQ(left_behind(), "");
  }
}

TEST_P(GenerationRunsUnderLoad, RunsIntoOneOutputLeaveOneWholeBatchOrSayTheyCouldNotStart) {
  const int count = GetParam();
  inputs(count);
  for (int k = 1; k <= count; ++k) algorithm(k, "C:\\KPR\\PACZKA.DBF");
  const std::vector<std::string> blank(kRecords, "    "), booked(kRecords, "2404");
  int refused = 0;
  kpr::testing::BusyMachine busy;
  for (int round = 0; round < kpr::testing::stress_rounds(3); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& e : fs::directory_iterator(root / "C" / "KPR")) fs::remove(e.path());
    inputs(count);
    const std::vector<int> codes = run_together(count);
    // Runs into one batch take it one at a time, each waiting for the
    // batch while another holds it; a run that found the batch of one that
    // ended before it replaced it (the operator chose "Skasowanie"): the
    // last one made stays. Never do all give way.
    const std::map<std::string, int> lines = lines_by_algorithm("C:\\KPR\\PACZKA.DBF");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines) << ", codes " << ::testing::PrintToString(codes);
    EXPECT_EQ(lines.begin()->second, 2 * kRecords);
    EXPECT_EQ(codes[size_t(std::stoi(lines.begin()->first.substr(1)) - 1)], 0);
    for (int k = 1; k <= count; ++k) {
      const int code = codes[size_t(k - 1)];
      ASSERT_TRUE(code == 0 || code == 2) << "A" << k << ": " << code;
      refused += code == 2;
      EXPECT_EQ(marks(k), code == 0 ? booked : blank) << "A" << k;
    }
    EXPECT_EQ(left_behind(), "");
  }
  std::printf("%d runs said they could not start\n", refused);
}

INSTANTIATE_TEST_SUITE_P(Workstations, GenerationRunsUnderLoad, ::testing::Values(2, 4, 8));

}  // namespace
