// User print forms from mutated bytes: the form's ".mem" (its variables:
// the field count, expressions, pictures, lines, columns, kinds, margins)
// and its lines with their control-code entries, split into fields and
// filled over a small data table as another print asks for them. The
// form's error (FormFault), an error object or a field stopped at its step
// budget are fine; a crash, a hang, undefined behaviour, another exception
// or a line longer than a form can make is not.
#include <unistd.h>

#include <cstdlib>

#include "platform/core/error.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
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

// The fields' data: a table of three records, open for the whole run.
void prepare() {
  if (::chdir(fuzz::scratch_dir().c_str()) != 0) std::abort();
  paths::set_root(fuzz::scratch_dir());
  expr::register_functions();
  // A step under the sanitizers takes some fifty times as long: a text
  // that runs to its budget still ends in a few hundredths of a second.
  expr::set_step_budget(2000);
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (prepare(), true);
  (void)ready;
  // The ".mem" image, then the lines: "text\tcodes" each, one a line.
  const std::vector<std::string_view> parts = fuzz::split(data, size, "\n===\n", 2);
  std::vector<mem::Variable> variables;
  if (!mem::parse(parts[0], variables)) return 0;
  PrivateScope scope;
  for (mem::Variable& v : variables) scope.declare(v.name, std::move(v.value));
  std::vector<std::pair<std::string, std::string>> lines;
  std::string_view rest = parts[1];
  while (lines.size() < kMostLines && !rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t tab = line.find('\t');
    std::string text(line.substr(0, std::min(tab, line.size())));
    text.resize(size_t(kWidth), ' ');  // a line of the form's table is as wide as its field
    lines.emplace_back(std::move(text), tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1, 42)));
  }
  table::select(1);
  table::current().go_top();
  try {
    const std::vector<FormField> fields = form_fields(kWidth);
    int specials = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
      bool empty_kind = false, new_page = false;
      std::string line =
          fill_form_line(lines[n].first, int(n) + 1, fields, '1', kWidth, 1, empty_kind, specials);
      line = insert_control_codes(line, lines[n].second, false, new_page);
      if (line.size() > kMostLineLength) std::abort();
    }
  } catch (const FormFault&) {
    // the form's own error message
  } catch (const expr::Stopped&) {
    // a field text past its budget: the print asking for the lines ends
  }
  return 0;
}
