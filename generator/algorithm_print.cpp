// The algorithm print: the run parameters under the titles, then one
// block per line with its group, zero-value flag, conditions and the
// expression of every posting-line field.
#include <memory>

#include "data/table_access.h"
#include "generator/generator.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/registers/form_register.h"

namespace kpr {

namespace {

// Values longer than this go on in the rows below, 66 characters per row.
constexpr long kValueWidth = 66;

// Any value other than "T", an empty one included, prints as Nie.
std::string yes_no(const std::string& v) { return v == "T" ? "Tak" : "Nie"; }

// 26 columns of label and 62 of value make the 88 columns of the closing dashes.
void header_line(std::vector<std::string>& out, std::string_view label, const std::string& value) {
  out.push_back(padr(label, 26) + padr(value, 62));
}

// NAGLPKK: the parameters.
std::vector<std::string> parameter_header(const AlgorithmParameters& p) {
  // The index row is printed only when an index is given. Each auxiliary file with a name adds its
  // file, index and relation rows; unnamed ones add none.
  std::vector<std::string> h;
  header_line(h, "Zbiór wejściowy"_cp, p.input);
  if (!p.input_index.empty()) header_line(h, "Indeks zbioru wejściowego"_cp, p.input_index);
  header_line(h, "Pole do kontr.mies.dokum", p.document_month);
  header_line(h, "Pole do zapisu mies.księg"_cp, p.booking_field);
  header_line(h, "Czy tylko nowe pozycje?", yes_no(p.only_new));
  header_line(h, "Zbiór wyjściowy:"_cp, p.output);
  header_line(h, "Kompensacja?", yes_no(p.compensate));
  for (size_t i = 0; i < 4; ++i) {
    if (p.aux[i].empty()) continue;
    header_line(h, std::string("Zbiór pomocniczy "_cp) + std::to_string(i + 1), p.aux[i]);
    header_line(h, "Zbiór indeksowy"_cp, p.aux_index[i]);
    header_line(h, "Relacja - klucz", p.relation[i]);
  }
  h.push_back(replicate("-", 88));
  return h;
}

// One row of a block: an empty first column, the label right-aligned and
// the value; a long value goes on in the rows below.
void block_rows(std::vector<std::string>& out, std::string_view label, std::string_view value) {
  // A value is cut into 66-character pieces, so 150 characters give rows of 66, 66 and 18. The
  // label is right-aligned in 15 columns after 4 blanks, so values start at column 20. Being a
  // do-while, an empty value still gives one labelled row.
  std::string rest(rtrim(value));
  bool first = true;
  do {
    const std::string part = rest.substr(0, size_t(kValueWidth));
    rest = rest.size() > size_t(kValueWidth) ? rest.substr(size_t(kValueWidth)) : std::string();
    out.push_back(std::string(rtrim(space(4) + padl(first ? label : std::string_view(), 15) + " " + part)));
    first = false;
  } while (!rest.empty());
}

// LINEPKK: the block of the current line.
void line_block(std::vector<std::string>& out, table::Area& a) {
  auto text = [&](const char* f) { return std::string(rtrim(text_of(a.get(f)))); };
  const Value zero = a.get("ZERO");
  // ZERO may be stored as a logical or as the text "T"; either counts as allowed.
  const bool allowed = zero.is_logical() ? zero.logical() : (zero.is_text() && text("ZERO") == "T");
  block_rows(out, "Numer kolejny:", std::string(right(text("LP"), 4)));
  block_rows(out, "Poziom:", std::string(alltrim(text("GR"))));
  block_rows(out, allowed ? std::string("Dopuszczalne") : std::string("Nied") + "opuszczalne",
             "dekrety z zerową wartością"_cp);
  bool condition = false;
  // Each non-empty condition gets rows, with the label only on the first. When both are empty, one
  // labelled empty row is printed.
  for (const char* f : {"WAR1", "WAR2"})
    if (!text(f).empty()) {
      block_rows(out, condition ? "" : "Warunek:", text(f));
      condition = true;
    }
  if (!condition) block_rows(out, "Warunek:", "");
  // The fields are printed in this order, not in field-name order: A10 comes before A9.
  const std::pair<std::string_view, const char*> fields[] = {
      {"Nr PK:", "A2"},           {"Dowód księg.:"_cp, "A3"}, {"Kolumna:", "A4"},
      {"Wartość:"_cp, "A5"},      {"Data PK.:", "A10"},       {"Data operacji:", "A9"},
      {"Opis zdarzenia:", "A6"},  {"Klient:", "A7"},          {"Uwagi:", "A8"},
      {"Nazwa:", "A12"}};
  for (const auto& [label, f] : fields) block_rows(out, label, text(f));
  out.push_back(std::string());
}

}  // namespace

// Returns 0 without calling anything when MYPRINT does not exist. Otherwise it builds the rows in
// line-number order, puts the parameter rows first when there are lines, and hands MYPRINT a fetch
// block and a line block through CALLPRINT.
long DRUKPKK(bool preview) {
  if (!functions::exists("MYPRINT")) return 0;
  const std::string name = algorithm_name(text_var("AZB"));
  const AlgorithmParameters p = load_parameters(name);
  auto rows = std::make_shared<std::vector<std::string>>();
  {
    table::Area& a = table::area(gen_table::Lines);
    const bool was_open = a.used();
    // A line file that was already open is left open, with its record pointer put back. A file
    // opened here is closed again.
    if (was_open || VANTOPEN(gen_table::Lines, {}, "E")) {
      table::AreaScope scope(gen_table::Lines);
      const uint32_t here = a.recno();
      a.set_order(1);
      for (a.go_top(); !a.eof(); a.skip()) line_block(*rows, a);
      if (was_open)
        a.go_to(here);
      else
        VANTCLOSE(Value(gen_table::Lines));
    }
  }
  auto next = std::make_shared<size_t>(0);
  // A logical true first argument rewinds to the first row. Past the last row the block returns
  // false. Otherwise it puts the next row in the second argument and advances; next is shared, so
  // every copy of the block moves the same position.
  Value fetch = Value::block([rows, next](std::span<Value> a) -> Value {
    if (!a.empty() && a[0].is_logical() && a[0].logical()) *next = 0;
    if (*next >= rows->size()) return false;
    if (a.size() > 1) a[1] = Value((*rows)[(*next)++]);
    return true;
  });
  // Returns the row that fetch placed in the second argument.
  Value line = Value::block([](std::span<Value> a) -> Value { return a.size() > 1 ? a[1] : Value(std::string()); });
  // The parameters lead the first page when there is a line to print.
  if (!rows->empty()) {
    std::vector<std::string> header = parameter_header(p);
    rows->insert(rows->begin(), header.begin(), header.end());
  }
  Value titles = make_array({Value("PARAMETRY TWORZENIA PACZKI PK"), Value("ALGORYTM \"" + name + "\"")});
  Value print = Value::block([fetch, line, titles](std::span<Value>) -> Value {
    std::vector<Value> args{fetch, make_array({line}), Value::array(), titles};
    return functions::call("MYPRINT", std::span<Value>(args));
  });
  // Nothing printed gives the alert and a result of 0.
  const long printed = CALLPRINT(print, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  return printed;
}

}  // namespace kpr
