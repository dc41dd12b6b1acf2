// The header rows, the information panel and the menu position helpers.
#include <algorithm>
#include <vector>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/startup/startup_placeholders.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr {
namespace {

// The standard colour of a public colour string; the scheme may not be
// loaded yet when the first header is drawn.
Attr colour_of(std::string_view public_name) {
  Value v = vars::get(public_name);
  return parse_colours(v.is_text() ? std::string_view(v.text()) : std::string_view("W/N"))[kStandard];
}

std::string text_or_empty(const Value& v) { return v.is_text() ? v.text() : std::string(); }

std::string single_blanks(std::string s) {
  size_t p;
  while ((p = s.find("  ")) != std::string::npos) s.erase(p, 1);
  return s;
}

std::string number_text(const Value& v) {
  if (!v.is_number()) return text_or_empty(v);
  return std::to_string(long(v.number()));
}

// The maker's address for the information panel.
constexpr std::string_view kMakerMail = "qev@qev.pl";

}  // namespace

std::string header_row(const Value& title, const Value& extra) {
  std::string left_part = GCFGNSS();
  if (extra.is_text())
    left_part += " " + extra.text();
  else if (!GCFGNSSSS().empty())
    left_part += " " + GCFGNSSSS();
  long middle = std::max(0L, 68L - long(left_part.size()));
  std::string row = left_part + " " + padc(text_or_empty(title), middle) + " " + std::string(kCompanyLabel);
  return padr(row, 80);
}

namespace {
std::string& shown_title() {
  static std::string title;
  return title;
}
}  // namespace

const std::string& header_title() { return shown_title(); }
void note_header_title(std::string_view title) { shown_title() = std::string(title); }

void RAMA0(const Value& title, const Value& extra) {
  note_header_title(text_or_empty(title));
  Console& c = console();
  const Attr a = colour_of("C_K");
  vars::declare_public("S") = std::string(kCompanyLabel);
  c.write(0, 0, header_row(title, extra), a);

  Value set_name = call_subsystem("SETDRVRPAR", placeholders::data_sets, {Value(2)});
  Value branch = call_subsystem("SETDRVRPAR", placeholders::data_sets, {Value(3)});
  std::string name = std::string(alltrim(text_or_empty(set_name)));
  std::string code = std::string(alltrim(text_or_empty(branch)));
  if (!name.empty() || !code.empty()) {
    std::string branch_part = code.empty() ? std::string() : std::string(" Oddział:"_cp) + code;
    long width = std::max(0L, 80L - long(branch_part.size()));
    c.write(1, 0, padr(padr("Zestaw danych:" + single_blanks(name), width) + branch_part, 80), a);
  }
  // The first row the list registers may use.
  if (functions::exists("MW_LINIA")) {
    Value args[] = {Value(2)};
    functions::call("MW_LINIA", args);
  }
}

std::vector<std::string> information_panel_lines() {
  std::string number = std::string(ltrim(text_or_empty(call_subsystem("USER_STR", placeholders::users, {}))));
  std::string name = text_or_empty(call_subsystem("USER_NAME", placeholders::users, {}));
  Value level = call_subsystem("USER_LEVEL", placeholders::users, {});
  std::vector<std::string> lines = {
      GCFGNSS(),
      std::string(kCompanyLabel) + "  e-mail: " + std::string(kMakerMail),
      replicate("─"_cp, 36),
      std::string("użytkownik "_cp) + std::string(alltrim(name)) + " (" + number + ")",
      std::string("Poziom uprawnień: "_cp) + number_text(level),
  };
  for (auto& l : lines) l = padc(alltrim(l), 40);
  return lines;
}

void QEVINFO() {
  Console& c = console();
  std::string previous = c.set_colour(text_or_empty(vars::get("C_I")).empty() ? "N/W" : vars::get("C_I").text());
  INFO(information_panel_lines(), 33, 14, 40);
  c.set_colour(previous);
  c.set_cursor_shape(CursorShape::Off);
}

Value INFO(const std::vector<std::string>& lines, int col, int row, int width, const Value& align) {
  Console& c = console();
  const int bottom = row + int(lines.size()) + 1, right = col + width + 1;
  Value saved;
  if (functions::exists("SSCREEN")) {
    Value args[] = {Value(row), Value(col), Value(bottom), Value(right)};
    saved = functions::call("SSCREEN", args);
  } else {
    saved = c.save(row, col, bottom, right);
  }
  CursorShape shape = c.set_cursor_shape(CursorShape::Off);
  c.clear(row, col, bottom, right);
  c.box(row, col, bottom, right, kFrameSingle, c.standard());
  int how = align.is_number() ? to_int(align.number()) : 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t(lines[i]);
    std::string shown = how == 2 ? padr(t, width) : how == 1 ? padl(t, width) : padc(t, width);
    c.write(row + int(i) + 1, col + 1, shown, c.standard());
  }
  return make_array({saved, Value(int(shape))});
}

void MENUDATA(int& row, int& col, const Value& level) {
  if (!level.is_number()) return;
  int l = to_int(level.number());
  if (l == -1) {
    row = 3;
    col = 2;
  } else {
    row += l + 1;
    col += 10;
  }
}

void CHECKMENUPOS(int& row, int& col, const Value& items) {
  if (!items.is_array()) return;
  Console& c = console();
  size_t longest = 0;
  for (const Value& v : items.arr())
    if (v.is_text()) longest = std::max(longest, v.text().size());
  row = std::min(row, c.max_row() - (int(items.arr().size()) + 3));
  col = std::min(col, c.max_col() - (int(longest) + 3));
}

}  // namespace kpr
