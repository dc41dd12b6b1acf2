// An index header as any workstation can write it, beside a sound table:
// the header's key and FOR texts, and the change mark a writer leaves while
// it changes keys (set, cleared or as the bytes have it), over mutated
// pages. The index is opened as an order of the table (its texts compiled
// value-only), walked, searched, looked over and changed through the
// table, so that a marked index is mended, its keys evaluated for every
// record under the step budget. Any error object and the budget's stop are
// fine; a crash, a hang, a signal or undefined behaviour is not.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/ntx/ntx_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

constexpr int kMaxSteps = 64;
constexpr size_t kKeyTextAt = 22, kForTextAt = 282;

// The table every input's index belongs to, made once and put back before
// each input (a change through an input's index writes it).
const std::string& table_image() {
  static const std::string image = [] {
    const std::string path = fuzz::scratch_dir() + "/T.DBF";
    table::DbfFile::create(path, {{"KOD", 'C', 10, 0}, {"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 10, 2}, {"DATA", 'D', 8, 0}});
    table::select(1);
    try_execute([&] {
      if (!table::use("F:\\T.DBF", "T", true)) return;
      table::Area& a = table::current();
      for (int r = 1; r <= 24; ++r) {
        if (!a.append_blank()) break;
        a.put(1, Value("K" + std::to_string(1000 - r * 37)));
        a.put(2, Value(std::string(size_t(r % 7 + 1), char('a' + r % 26))));
        a.put(3, Value::num(r * 12.5 - 100, 2));
        a.put(4, Value(make_date(2020 + r % 5, 1 + r % 12, 1 + r % 28)));
        a.commit();
      }
    });
    try_execute([] { table::close_all(); });
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  }();
  return image;
}

// A text written into the header as a workstation would: cut to what the
// field holds, zero-terminated.
void plant_text(std::string& header, size_t at, std::string_view text) {
  std::string t(text.substr(0, ntx::kMaxText));
  t.resize(ntx::kMaxText + 1, '\0');
  std::memcpy(header.data() + at, t.data(), t.size());
}

void walk(table::Area& a) {
  int n = 0;
  for (a.go_top(); !a.eof() && n < kMaxSteps; a.skip(), ++n) a.order_key_value();
  n = 0;
  for (a.go_bottom(); !a.bof() && n < kMaxSteps; a.skip(-1), ++n) a.recno();
}

void use_index(std::string_view probe) {
  if (!table::use("F:\\T.DBF", "T", false)) return;
  table::Area& a = table::current();
  if (!a.add_order("F:\\T.NTX")) return;
  a.set_order(1);
  walk(a);
  a.seek(Value(std::string(probe.substr(0, 20))), true);
  a.order_fits(1);
  // A change through the index: its key moves (or the mend comes first).
  a.go_top();
  if (!a.eof() && a.lock_record()) {
    a.put(1, Value(std::string(probe.substr(0, 10))));
    a.commit();
    a.unlock();
  }
  walk(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    paths::set_drive('F', fuzz::scratch_dir());
    expr::register_functions();
    table::install_field_source();
    settings().exclusive = false;
    settings().deleted = false;
    // Under the sanitizers a step is slow, and every record's key is an
    // evaluation of its own: a smaller budget (a megabyte of texts made)
    // ends the hostile keys sooner, the same way.
    expr::set_step_budget(4000);
    return true;
  }();
  (void)ready;
  const std::string& image = table_image();
  // The index's bytes, its key text and its FOR text (either planted only
  // when given), then the probe the search and the change use.
  auto parts = fuzz::split(data, size, "--KEY--", 4);
  std::string index(parts[0]);
  if (!parts[1].empty() || !parts[2].empty() || size % 3 != 0) {
    if (index.size() < ntx::kPageSize) index.resize(ntx::kPageSize, '\0');
    if (!parts[1].empty()) plant_text(index, kKeyTextAt, parts[1]);
    if (!parts[2].empty()) plant_text(index, kForTextAt, parts[2]);
    // The mark of a change under way: set by a writer that died, or
    // cleared, unless the bytes are left to say.
    const uint32_t mark = size % 3 == 1 ? 1 : 0;
    if (size % 3 != 0) std::memcpy(index.data() + ntx::kChangeMarkAt, &mark, sizeof mark);
  }
  fuzz::write_file(fuzz::scratch_dir() + "/T.DBF", image);
  fuzz::write_file(fuzz::scratch_dir() + "/T.NTX", index);
  table::select(1);
  try {
    try_execute([&] { use_index(parts[3]); });
  } catch (const expr::Stopped&) {
  }
  try {
    try_execute([] { table::close_all(); });
  } catch (const expr::Stopped&) {
  }
  vars::reset();
  return 0;
}
