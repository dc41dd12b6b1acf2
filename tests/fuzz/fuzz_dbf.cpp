// Table and memo files (DBF + DBT) from mutated bytes: opened, every record
// and field read, records changed, memos rewritten, a record appended, then
// read again. Any error object is fine; a crash, a hang, undefined behaviour
// or a memo file grown far beyond the input is not.
#include <sys/stat.h>

#include <cstdlib>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

constexpr uint32_t kMaxRecords = 300;  // read per pass; enough to reach every kind of damage

void read_all(table::Area& a) {
  uint32_t n = 0;
  for (a.go_top(); !a.eof() && n < kMaxRecords; a.skip(), ++n) {
    for (int i = 1; i <= a.field_count(); ++i) a.get(i);
    a.deleted();
  }
}

// A value for the field, of its type or (now and then) of another one.
Value value_for(char type, uint8_t b, std::string_view text) {
  switch (b % 5 == 0 ? "CNDLM"[b % 5] : type) {
    case 'N': case 'F': return Value::num(double(int8_t(b)) * 1234.5678, b % 4);
    case 'D': return Value(make_date(1900 + b, 1 + b % 12, 1 + b % 28));
    case 'L': return Value(bool(b & 1));
    default: return Value(std::string(text.substr(0, b % 2 ? text.size() : b)));
  }
}

void change_some(table::Area& a, std::string_view text) {
  uint32_t count = a.reccount();
  for (uint32_t r = 1; r <= count && r <= 3; ++r) {
    a.go_to(r);
    if (!a.lock_record(r)) continue;
    for (int i = 1; i <= a.field_count(); ++i) {
      uint8_t b = uint8_t(text.empty() ? i : text[size_t(i) % text.size()]);
      try_execute([&] { a.put(i, value_for(a.structure()[size_t(i - 1)].type, b, text)); });
    }
    if (r == 2) a.delete_record();
    a.commit();
    a.unlock();
  }
  if (a.append_blank()) {
    for (int i = 1; i <= a.field_count(); ++i)
      try_execute([&] { a.put(i, value_for(a.structure()[size_t(i - 1)].type, uint8_t(i * 7), text)); });
    a.commit();
    a.unlock();
  }
}

off_t size_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    paths::set_drive('F', fuzz::scratch_dir());
    expr::register_functions();
    table::install_field_source();
    settings().exclusive = false;
    settings().deleted = false;
    return true;
  }();
  (void)ready;
  auto parts = fuzz::split(data, size, "--DBT--", 3);
  const std::string dbf = fuzz::scratch_dir() + "/T.DBF", dbt = fuzz::scratch_dir() + "/T.DBT";
  fuzz::write_file(dbf, parts[0]);
  fuzz::write_file(dbt, parts[1]);
  table::select(1);
  for (int pass = 0; pass < 2; ++pass) {
    try_execute([&] {
      if (!table::use("F:\\T.DBF", "T", false)) return;
      table::Area& a = table::current();
      read_all(a);
      if (pass == 0) change_some(a, parts[2]);
      read_all(a);
    });
    try_execute([] { table::close_all(); });
  }
  // Changing a damaged table writes what the input asked for, never
  // gigabytes: the memo file grows by the texts written (four records, at
  // most a few thousand fields), never by a hole.
  off_t grown = size_of(dbt) - off_t(parts[1].size());
  if (grown > off_t(16 << 20) + off_t(4096 * (parts[2].size() + 512))) std::abort();
  vars::reset();
  return 0;
}
