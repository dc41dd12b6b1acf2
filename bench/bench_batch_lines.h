// The batch lines the posting benchmarks post: posting orders of ten lines
// over 40 column codes of revenue and costs, with the same amounts, dates
// and texts in every benchmark, so that their figures speak of the same
// work.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "platform/core/dates.h"
#include "platform/core/value.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace kpr::bench {

// How many column codes the lines spread over.
constexpr size_t kColumnCodes = 40;

// The column code of line i (of a batch or of the book): columns 07, 08,
// 10, 11 and 13 in turn, eight codes each.
inline std::string column_code(size_t i) {
  static const int columns[] = {7, 8, 10, 11, 13};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%03zu", columns[i % 5], i % kColumnCodes / 5);
  return buf;
}

// The fields of batch line i: in posting order `order` followed by its
// number (ten lines an order), dated in `month` of 2024.
inline void put_batch_line(table::Area& a, size_t i, const std::string& order, int month) {
  const Date d = make_date(2024, month, int(i % 28) + 1);
  a.put("NRDOW", Value(order + std::to_string(i / 10 + 1)));
  a.put("KONTO", Value(column_code(i)));
  a.put("STR", Value("W"));
  a.put("WARTOSC", Value::num(double(i % 100000 + 1) / 100, 2, 17));
  a.put("DATA_K", Value(d));
  a.put("DATA_DOW", Value(d));
  a.put("DATA_OP", Value(d));
  a.put("NR_POZ", Value(double(i % 10 + 1)));
  a.put("TRESC", Value("Pozycja " + std::to_string(i)));
  a.put("NAZWAKOL", Value("Kolumna"));
}

// A batch of `lines` lines (put_batch_line, posting orders `order` and a
// number) dated in `month` of 2024, in the batch directory `dir` made
// afresh, its batch file naming it `identifier` and booking it in `month`.
inline void write_batch(const std::string& dir, size_t lines, const std::string& order, int month,
                        const std::string& identifier) {
  std::filesystem::remove_all(paths::to_host(dir));
  std::filesystem::create_directories(paths::to_host(dir));
  if (!ARCHOPEN(kpr_table::BatchLines, {}, "APEX", {}, Value(dir))) std::exit(1);
  table::Area& p = table::area(kpr_table::BatchLines);
  for (size_t i = 0; i < lines; ++i) {
    p.append_blank();
    put_batch_line(p, i, order, month);
  }
  p.commit();
  p.close();
  char mm[8];
  std::snprintf(mm, sizeof mm, "%02d", month);
  PrivateScope names;
  names.declare("PACZ_NR", Value(identifier));
  names.declare("PACZ_MCKS", Value(std::string(mm)));
  mem::save(dir + "PACZKA.MEM", "PACZ_*");
}

}  // namespace kpr::bench
