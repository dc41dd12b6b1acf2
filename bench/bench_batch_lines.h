// The batch lines the posting benchmarks post: posting orders of ten lines
// over 40 column codes of revenue and costs, with the same amounts, dates
// and texts in every benchmark, so that their figures speak of the same
// work.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/core/dates.h"
#include "platform/core/value.h"
#include "platform/table/work_area.h"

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

}  // namespace kpr::bench
