// User print forms from mutated bytes: the form's ".mem" (its variables:
// the field count, expressions, pictures, lines, columns, kinds, margins)
// and its lines with their control-code entries, filled over a small data
// table as another print asks for them. The form's error message, an error
// object or a field stopped at its step budget are fine; a crash, a hang,
// undefined behaviour, an exception escaping or a line longer than a form
// can make is not.
#include <cstdlib>

#include "platform/core/error.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "print/forms/print_forms.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

constexpr size_t kMostLines = 24;
constexpr int kWidth = 60;
// A filled line: the form's width or the furthest control-code column, and
// six codes of four characters.
constexpr size_t kMostLineLength = 999 + 6 * 4;

void prepare() {
  paths::set_root(fuzz::scratch_dir());
  expr::register_functions();
  table::register_table_functions();
  table::install_field_source();
  table::select(1);
  table::create("DANE.DBF", {{"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 12, 2}});
  if (!table::use("DANE.DBF", "DANE", true)) std::abort();
  table::Area& a = table::current();
  for (int i = 0; i < 3; ++i) {
    a.append_blank();
    a.put("NAZWA", Value("FIRMA " + std::to_string(i)));
    a.put("KWOTA", Value(100.0 * i));
  }
  a.commit();
  a.go_top();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (prepare(), true);
  (void)ready;
  // The ".mem" image, then the lines: "text\tcodes" each, one a line.
  const std::vector<std::string_view> parts = fuzz::split(data, size, "\n===\n", 2);
  const std::string dir = fuzz::scratch_dir() + "/";
  fuzz::write_file(dir + "{f.mem", parts[0]);
  table::select(2);
  table::create("{f.DBF", {{"LINIA", 'C', kWidth, 0}, {"NRLINII", 'N', 3, 0}, {"ZNAKI", 'C', 42, 0}});
  if (!table::use("{f.DBF", "FORMA", true)) std::abort();
  {
    table::Area& f = table::current();
    std::string_view rest = parts[1];
    for (size_t n = 0; n < kMostLines && !rest.empty(); ++n) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const size_t tab = line.find('\t');
      f.append_blank();
      f.put("LINIA", Value(std::string(line.substr(0, std::min(tab, line.size())))));
      f.put("NRLINII", Value(double(n + 1)));
      if (tab != std::string_view::npos) f.put("ZNAKI", Value(std::string(line.substr(tab + 1))));
    }
    f.commit();
    f.close();
  }
  table::select(1);
  table::current().go_top();
  Value lines;
  try {
    lines = GETDEFHEADER(Value("f"));
  } catch (const expr::Stopped&) {
    // a field text past its budget: the print asking for the lines ends
  }
  if (lines.is_array()) {
    if (lines.arr().size() > kMostLines) std::abort();
    for (const Value& l : lines.arr())
      if (!l.is_text() || l.text().size() > kMostLineLength) std::abort();
  }
  table::area(10).close();
  table::select(1);
  vars::reset();
  return 0;
}
