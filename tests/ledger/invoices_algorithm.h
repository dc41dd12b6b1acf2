// The generator's algorithm FV for the tests of two workstations on one
// batch folder: every invoice of C:\FAKT.DBF a line of posting order G/1
// on 10001; two invoices of March. The data set's "01_RA5" folder
// (C:\FK\) must be what SETDRVRPATH answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "generator/algorithm_files.h"
#include "generator/generation_run.h"
#include "platform/core/dates.h"
#include "platform/table/work_area.h"

namespace kpr::testing_support {

inline void invoices_algorithm(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "C" / "FK");
  ASSERT_TRUE(open_algorithm_lines("FV"));
  table::Area& a = table::area(gen_table::Lines);
  ASSERT_TRUE(a.append_blank());
  for (auto [f, v] : {std::pair{"LP", "    10"}, {"GR", "1"}, {"A1", "'W'"}, {"A2", "'G/1'"}, {"A3", "'FV'"},
                      {"A4", "'10001'"}, {"A5", "KWOTA"}, {"A9", "DATA"}, {"A10", "DATA"}})
    a.put(f, Value(std::string(v)));
  a.commit();
  VANTCLOSE(Value(gen_table::Lines));
  table::create("C:\\FAKT.DBF", {{"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}});
  table::Area& in = table::area(200);
  ASSERT_TRUE(in.open("C:\\FAKT.DBF", "FAKT", true));
  for (int day : {5, 6}) {
    ASSERT_TRUE(in.append_blank());
    in.put("DATA", Value(make_date(2024, 3, day)));
    in.put("KWOTA", Value(100.0 * day));
  }
  in.close();
}

// The run of FV into the batch folder of "Zakupy".
inline void generate_purchases() { PKTWORZ("FV,C:\\FAKT.DBF,C:\\KPR\\ZAKUPY\\PACZKA.DBF"); }

}  // namespace kpr::testing_support
