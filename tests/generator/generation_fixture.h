// The generation tests: the invoice table FAKT of five records of April
// 2024 in "C:\", the book in April 2024, and message boxes that answer by
// themselves (the next answer given, else the first button) and are
// recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "generator/batch_files.h"
#include "generator/generation_run.h"
#include "platform/core/dates.h"
#include "platform/core/cp852.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "tests/file_bytes.h"
#include "tests/generator/generator_fixture.h"

namespace kpr::testing_support {

// One line of a batch file: order is NRDOW, column KONTO, value WARTOSC, line NR_POZ, position
// KOL_POZ and customer NAZWA; the dates are DATA_DOW and DATA_OP, which batch() reads but
// make_batch() does not write.
struct BatchLine {
  std::string order, column;
  double value = 0;
  double line = 0, position = 0;
  std::string customer{};
  Date order_date{}, operation_date{};
};

struct GenerationFixture : GeneratorFixture {
  // Replies MYALERT gives, taken from the front one per box; once the queue is empty every box is
  // answered with 1, the first button.
  std::deque<int> answers;
  // Counts WYDRUK calls, so a test can see that a print was offered without anything being
  // printed.
  int prints = 0;

  void SetUp() override {
    GeneratorFixture::SetUp();
    // The run tests expect MEMMM to still be "04" after a run, and the batch header's PACZ_MCKS to
    // be "04".
    vars::declare_public("MEMMC", Value("202401"));
    vars::declare_public("MEMMM", Value("04"));
    vars::declare_public("MEMDLK", Value(5));
    // Each box's first argument is recorded in boxes (empty when it is not text) before it is
    // answered, so shown() and the failure messages can list every message in order.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      if (answers.empty()) return Value(1);
      const int n = answers.front();
      answers.pop_front();
      return Value(n);
    });
    functions::add("WYDRUK", [this](std::span<Value>) -> Value {
      ++prints;
      return Value();
    });
    fs::create_directories(root / "C" / "KPR");
    make_input();
  }

  // FAKT: NR, DATA, KWOTA, KLIENT, KSIEG.
  void make_input(const std::vector<double>& amounts = {100, 200, 300, 400, 500}) {
    // The table is created anew on every call, so calling make_input again resets every record and
    // clears KSIEG. Record i gets the date April i+1 and the customer KLIENTi+1.
    table::create("C:\\FAKT.DBF",
                  {{"NR", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}, {"KLIENT", 'C', 15, 0},
                   {"KSIEG", 'C', 4, 0}});
    // Every helper here uses work area 200 and closes it before returning, so a later helper can
    // open it again.
    table::Area& a = table::area(200);
    table::AreaScope scope(200);
    ASSERT_TRUE(a.open("C:\\FAKT.DBF", "FAKT", true));
    for (size_t i = 0; i < amounts.size(); ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("NR", Value("F/" + std::to_string(i + 1)));
      a.put("DATA", Value(make_date(2024, 4, int(i) + 1)));
      a.put("KWOTA", Value(amounts[i]));
      a.put("KLIENT", Value("KLIENT" + std::to_string(i + 1)));
    }
    a.close();
  }

  // KSIEG per record, in file order: four spaces means not booked, "2404" means booked by a run.
  std::vector<std::string> booked() {
    std::vector<std::string> out;
    table::Area& a = table::area(200);
    EXPECT_TRUE(a.open("C:\\FAKT.DBF", "FAKT", false));
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(a.get("KSIEG").text());
    a.close();
    return out;
  }

  // Algorithm FV: group 1 is the revenue line 10 (the amount in 07001)
  // and the cost line 20 (a tenth of it in 10001), group 2 a line 30 that
  // would take everything.
  void algorithm_fv(const std::string& condition = "KWOTA > 0", const std::string& value = "KWOTA") {
    make_algorithm("FV", {{"    10", "1", condition, "",
                           {{"A2", "TRIM(NR)"}, {"A3", "NR"}, {"A4", "'07001'"}, {"A5", value}, {"A7", "KLIENT"},
                            {"A9", "DATA"}, {"A10", "#DATA_OST"}}},
                          {"    20", "1", "", "",
                           {{"A2", "TRIM(NR)"}, {"A3", "NR"}, {"A4", "'10001'"}, {"A5", "KWOTA * 0.1"},
                            {"A7", "KLIENT"}, {"A9", "DATA"}, {"A10", "#DATA_OST"}}},
                          {"    30", "2", ".T.", "",
                           {{"A2", "'GR2'"}, {"A4", "'13001'"}, {"A5", "1"}, {"A9", "DATA"}}}});
    store("FV", invoice_parameters());
  }

  // A run: the booking-month dialog confirmed with PgDn.
  void run(const std::string& parameters) {
    con->script_keys({key::PgDn});
    PKTWORZ(parameters);
  }

  // Answers no lines when the file is missing or cannot be opened; text fields come back
  // right-trimmed.
  std::vector<BatchLine> batch(const std::string& file = "C:\\KPR\\PACZKA.DBF") {
    std::vector<BatchLine> out;
    table::Area& a = table::area(200);
    if (!file_exists(file) || !a.open(file, "B", false)) return out;
    for (a.go_top(); !a.eof(); a.skip())
      out.push_back({std::string(rtrim(a.get("NRDOW").text())), std::string(rtrim(a.get("KONTO").text())),
                     a.get("WARTOSC").number(), a.get("NR_POZ").number(), a.get("KOL_POZ").number(),
                     std::string(rtrim(a.get("NAZWA").text())), a.get("DATA_DOW").date(),
                     a.get("DATA_OP").date()});
    a.close();
    return out;
  }

  // A batch file of these lines.
  void make_batch(const std::string& file, const std::vector<BatchLine>& lines) {
    // Every line gets the same FAKTURA and TRESC; only the fields of BatchLine vary.
    ASSERT_TRUE(create_batch_file(file));
    table::Area& a = table::area(200);
    ASSERT_TRUE(a.open(file, "B", true));
    for (const auto& l : lines) {
      ASSERT_TRUE(a.append_blank());
      a.put("NRDOW", Value(l.order));
      a.put("KONTO", Value(l.column));
      a.put("WARTOSC", Value(l.value));
      a.put("NR_POZ", Value(l.line));
      a.put("KOL_POZ", Value(l.position));
      a.put("NAZWA", Value(l.customer));
      a.put("FAKTURA", Value("FV 1"));
      a.put("TRESC", Value(std::string("Sprzedaż"_cp)));
    }
    a.close();
  }

  std::vector<mem::Variable> mem_file(const std::string& file) {
    std::string image;
    std::vector<mem::Variable> vars;
    // At most 1 MiB (1 << 20 bytes) of the header file is read before it is parsed.
    files::read_all(paths::to_host(file), image, size_t(1) << 20);
    mem::parse(image, vars);
    return vars;
  }
};

}  // namespace kpr::testing_support
