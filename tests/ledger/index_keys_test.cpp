// The index keys of the family's tables must keep their bytes and their
// length: another workstation's program built the index files, and a key
// that comes out one byte wider or formatted differently breaks every seek.
// Each key text of the dictionary is evaluated on three fixed records of its
// table and compared with the bytes recorded in index_keys.golden (table id
// and key text, record, type, length, bytes). A key not in the file (a
// table or key added later) is not compared.
// KPR_WRITE_INDEX_KEYS=<path> writes the current results instead.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/table_catalogue.h"
#include "ledger/ledger_tables.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "tests/file_bytes.h"
#include "tests/platform/expr/memory_fields.h"

using namespace kpr;

namespace {

std::string hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

// A field's value on record k (0..2) as the table engine decodes it.
Value field_value(const Value& f, int k, size_t column) {
  const std::string& type = at(f, fld::Type).text();
  int width = at(f, fld::Width).is_number() ? int(at(f, fld::Width).number()) : 10;
  int dec = at(f, fld::Dec).is_number() ? int(at(f, fld::Dec).number()) : 0;
  char t = type.empty() ? 'C' : type[0];
  switch (t) {
    case 'N': {
      double base[] = {1234.567, 0, -12.25};
      double v = round_half_away(base[k] + double(column), dec);
      double limit = 1;
      for (int i = 0; i < width - dec - 2 && i < 15; ++i) limit *= 10;
      if (std::fabs(v) >= limit) v = k == 2 ? -1 : 7;
      return Value::num(v, dec, width);
    }
    case 'D': {
      Date d[] = {make_date(2024, 3, 7), Date{}, make_date(1999, 12, 31)};
      return d[k];
    }
    case 'L': return k != 1;
    default: {
      std::string_view base[] = {"Księga Łódź 15/03"_cp, "", "  12 ab"};
      std::string s = std::string(base[k]) + std::to_string(column);
      if (k == 1) s.clear();
      if (t == 'M') return s;
      s.resize(size_t(width > 0 ? width : 10), ' ');
      return s;
    }
  }
}

std::vector<std::string> current_keys() {
  register_core_functions();
  expr::register_functions();
  register_table_catalogue_functions();
  register_ledger_tables();
  Settings saved = settings();
  settings().date_format = "yy.mm.dd";
  settings().decimals = 2;
  std::vector<std::string> lines;
  for (int id = 1; id <= 250; ++id) {
    Value d = VANTFILE(id);
    if (!d.is_array() || !at(d, td::Fields).is_array() || !at(d, td::Indexes).is_array()) continue;
    const Array& fields = at(d, td::Fields).arr();
    if (fields.empty()) continue;
    test::MemoryFields source;
    std::vector<std::string> names;
    for (const Value& f : fields) names.push_back(upper852(at(f, fld::Name).text()));
    source.open(1, at(d, td::Alias).is_text() ? at(d, td::Alias).text() : "T", names);
    for (int k = 0; k < 3; ++k) {
      std::vector<Value> row;
      for (size_t c = 0; c < fields.size(); ++c) row.push_back(field_value(fields[c], k, c));
      source.append(1, row);
    }
    test::InstalledFields installed(&source);
    for (const Value& index : at(d, td::Indexes).arr()) {
      for (size_t part : {idx::Key, idx::For}) {
        const Value& text = at(index, part);
        if (!text.is_text() || text.text().empty()) continue;
        expr::Compiled c = expr::compile(text.text());
        if (!c.ok()) continue;
        for (int k = 0; k < 3; ++k) {
          source.go(1, size_t(k + 1));
          Value r;
          ErrorRef e = try_execute([&] { r = c.block(); });
          if (e) continue;
          std::string bytes = r.is_text() ? r.text() : r.is_number() ? str(r.num_info()) : r.is_date() ? dtos(r.date()) : r.logical() ? "T" : "F";
          lines.push_back(std::to_string(id) + " " + text.text() + "\t" + std::to_string(k) + "\t" + r.type_letter() + "\t" +
                          std::to_string(bytes.size()) + "\t" + hex(bytes));
        }
      }
    }
  }
  settings() = saved;
  return lines;
}

}  // namespace

TEST(IndexKeys, EveryDictionaryKeyKeepsItsBytesAndLength) {
  std::vector<std::string> now = current_keys();
  ASSERT_FALSE(now.empty());
  if (const char* out = std::getenv("KPR_WRITE_INDEX_KEYS")) {
    std::ofstream f(out, std::ios::binary);
    for (const std::string& l : now) f << l << '\n';
    return;
  }
  std::map<std::string, std::string> recorded;  // key text + record -> type, length, bytes
  std::istringstream in(test_files::file_bytes(KPR_SOURCE_DIR "/tests/ledger/index_keys.golden"));
  std::string line;
  size_t compared = 0;
  while (std::getline(in, line)) {
    size_t second_tab = line.find('\t', line.find('\t') + 1);
    recorded[line.substr(0, second_tab)] = line.substr(second_tab + 1);
  }
  ASSERT_FALSE(recorded.empty());
  for (const std::string& l : now) {
    size_t second_tab = l.find('\t', l.find('\t') + 1);
    auto it = recorded.find(l.substr(0, second_tab));
    if (it == recorded.end()) continue;
    ++compared;
    EXPECT_EQ(l.substr(second_tab + 1), it->second) << l.substr(0, second_tab);
  }
  EXPECT_GT(compared, 0u);
}
