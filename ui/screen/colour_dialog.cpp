/*
 * Two screens for the colour scheme. MYCOLOR draws every foreground/background pair as a grid in a
 * saved part of the screen, moves a marker with the arrow keys until Enter or Esc, then puts the
 * screen back. KOLOR offers the eight roles in a MYALERT list and opens MYCOLOR on the picked
 * role's current value. It writes the answer straight into colour_roles() and rebuilds the public
 * strings, so the next loop already draws with it. When the operator leaves after changes, KOLOR
 * asks whether to save COLOR.CFG. A failed write puts back the roles copied on entry. The grid has
 * eight background columns when the console blinks, otherwise sixteen.
 */
#include "ui/screen/colour_dialog.h"

#include <algorithm>
#include <array>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/help/help_calls.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// A colour code paired with the name shown for it.
struct Named {
  std::string_view code;
  std::string_view name;
};

// Each even index holds a base colour and the next odd index its "+" bright form. backgrounds()
// relies on this pairing.
constexpr std::array<Named, 16> kForegrounds = {{
    {"N", "czarny"_cp},           {"N+", "szary"_cp},
    {"B", "niebieski"_cp},        {"B+", "jasno-niebieski"_cp},
    {"G", "zielony"_cp},          {"G+", "jasno-zielony"_cp},
    {"BG", "morski"_cp},          {"BG+", "jasno-morski"_cp},
    {"R", "czerwony"_cp},         {"R+", "jasno-czerwony"_cp},
    {"RB", "fioletowy"_cp},       {"RB+", "jasno-fioletowy"_cp},
    {"GR", "brązowy"_cp},         {"GR+", "żółty"_cp},
    {"W", "biały"_cp},            {"W+", "jasno-biały"_cp},
}};

// The eight base backgrounds; entry i matches foreground 2*i.
constexpr std::array<Named, 8> kBlinkBackgrounds = {{
    {"N", "czarny"_cp},
    {"B", "niebieski"_cp},
    {"G", "zielony"_cp},
    {"BG", "morski"_cp},
    {"R", "czerwony"_cp},
    {"RB", "fioletowy"_cp},
    {"GR", "brązowy"_cp},
    {"W", "biały"_cp},
}};

std::vector<Named> backgrounds(bool blink) {
  std::vector<Named> out;
  // Blinking gives eight backgrounds. Without it there are sixteen: entry 2i carries the base
  // code, while entry 2i+1 has an empty code, because bg_code builds its code.
  if (blink) return {kBlinkBackgrounds.begin(), kBlinkBackgrounds.end()};
  // Without blinking each background has its bright "*" form; the names
  // follow the foregrounds'.
  for (size_t i = 0; i < kBlinkBackgrounds.size(); ++i) {
    out.push_back({kBlinkBackgrounds[i].code, kForegrounds[2 * i].name});
    out.push_back({"", kForegrounds[2 * i + 1].name});
  }
  return out;
}

std::string bg_code(const std::vector<Named>& bgs, size_t i, bool blink) {
  if (blink) return std::string(bgs[i].code);
  // Without blinking, index 5 gives kBlinkBackgrounds[2] plus "*", that is "G*", and index 4 gives
  // plain "G".
  return std::string(kBlinkBackgrounds[i / 2].code) + (i % 2 ? "*" : "");
}

// Text that does not parse as a colour falls back to a fixed attribute.
Attr cell_attr(const std::string& colour) { return parse_colour(colour).value_or(0x07); }

}  // namespace

std::string MYCOLOR(int row, int col, std::string_view given, std::string_view title) {
  Console& c = console();
  const bool blink = c.blink();
  const std::vector<Named> bgs = backgrounds(blink);
  const int columns = int(bgs.size());
  // Each column is three characters wide, starting at col+3. With sixteen columns, right is
  // col+52. Rows are laid out as follows: frame, a marker row, sixteen foreground rows from row+2,
  // a separator at row+18, the names at row+19 and the frame at row+20.
  const int right = col + 3 * columns + 4;
  const int bottom = row + 20;
  // The grid area and the status line are saved here and restored before returning, as are the
  // cursor position and shape.
  std::string saved = c.save(row, col, bottom, right);
  std::string status = c.save(c.max_row(), 0, c.max_row(), c.max_col());
  int crow = c.row(), ccol = c.col();
  CursorShape shape = c.set_cursor_shape(CursorShape::Off);

  Attr frame = public_attr("C_S", "W/N");
  Attr high = standard_attr(colour_or("C_1", "W+/N"));
  c.box(row, col, bottom, right, kFrameDouble, frame);
  c.clear(row + 1, col + 1, bottom - 1, right - 1, frame);
  for (int x = col + 1; x < right; ++x) c.write(row + 18, x, "─"_cp, frame);
  std::string head = " " + upper852(title) + " ";
  c.write(row, col + std::max(1, (right - col + 1 - int(head.size())) / 2), head, high);
  // For example, foreground 3 on background 1 without blinking gives "B+/N*".
  auto colour_of = [&](int fg, int bg) { return std::string(kForegrounds[size_t(fg)].code) + "/" + bg_code(bgs, size_t(bg), blink); };
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < columns; ++bg) c.write(row + 2 + fg, col + 3 * (bg + 1), " X ", cell_attr(colour_of(fg, bg)));

  // Start on the given colour, else white on black.
  int cur_fg = 14, cur_bg = 0;
  // The given colour is trimmed and upper-cased, then compared with every cell's text, and the
  // last exact match wins. If nothing matches, the start stays at foreground 14, background 0.
  std::string want = upper852(std::string(alltrim(given)));
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < columns; ++bg)
      if (colour_of(fg, bg) == want) cur_fg = fg, cur_bg = bg;
  help::show_line(help::item(Value("_COLORSELE")));

  bool chosen = false;
  for (;;) {
    std::string colour = colour_of(cur_fg, cur_bg);
    Attr a = cell_attr(colour);
    int r = row + 2 + cur_fg, x = col + 3 * (cur_bg + 1);
    // The brackets keep the cell's background bits and set all four foreground bits.
    Attr bracket = Attr((a & 0xF0) | 0x0F);
    c.write(r, x, "[", bracket);
    c.write(r, x + 1, "■"_cp, a);
    c.write(r, x + 2, "]", bracket);
    // One marker sits in the left margin of the current row and one above the current column on
    // the marker row.
    c.write(r, col + 2, "\x10", frame);
    c.write(row + 1, x + 1, "\x1F", frame);
    std::string names = std::string(kForegrounds[size_t(cur_fg)].name) + "/" + std::string(bgs[size_t(cur_bg)].name);
    // The names row is blanked first, so a shorter name leaves nothing of the previous one.
    c.write(row + 19, col + 1, std::string(size_t(right - col - 1), ' '), frame);
    c.write(row + 19, col + 1 + std::max(0, (right - col - 1 - int(names.size())) / 2), names, a);
    int k = c.inkey(0);
    // The cell and both markers are put back before the key is handled, so moving leaves no trace.
    c.write(r, x, " X ", a);
    c.write(r, col + 2, " ", frame);
    c.write(row + 1, x + 1, " ", frame);
    if (k == key::Esc) break;
    if (k == key::Enter) {
      chosen = true;
      break;
    }
    switch (k) {
      // Movement stops at the grid edges rather than wrapping.
      case key::Up: cur_fg = std::max(0, cur_fg - 1); break;
      case key::Down: cur_fg = std::min(15, cur_fg + 1); break;
      case key::Left: cur_bg = std::max(0, cur_bg - 1); break;
      case key::Right: cur_bg = std::min(columns - 1, cur_bg + 1); break;
      case key::F1: help::show_text(help::item(Value("_COLORSELE"))); break;
      default: break;
    }
  }
  // After Esc the caller's text comes back exactly as given, not upper-cased.
  std::string result = chosen ? colour_of(cur_fg, cur_bg) : std::string(given);
  c.restore(row, col, bottom, right, saved);
  c.restore(c.max_row(), 0, c.max_row(), c.max_col(), status);
  c.set_cursor_shape(shape);
  c.set_cursor(crow, ccol);
  return result;
}

void KOLOR() {
  Console& c = console();
  // It draws over the whole screen; what was beneath comes back at the end,
  // for a caller (the launcher's menu) that draws only its own menu again.
  struct ScreenBack {
    Console& c;
    std::string beneath = c.save(0, 0, c.max_row(), c.max_col());
    ~ScreenBack() { c.restore(0, 0, c.max_row(), c.max_col(), beneath); }
  } screen_back{c};
  // Taken before read_color_cfg below, so a failed save returns the roles to what they were on
  // entry, not to the file's contents.
  const ColourRoles copy = colour_roles();
  // With blinking off, MYCOLOR offers the bright backgrounds.
  c.set_blink(false);
  RAMA();
  read_color_cfg();
  build_colour_strings();
  struct Entry {
    std::string_view label;
    ColourRole role;
    std::string_view topic;
  };
  static const Entry entries[] = {
      {"Tekst normalny", RoleNormal, "__C_NORMAL"},
      {"Tekst podświetlony"_cp, RoleHighlighted, "__C_ENHANC"},
      {"Aktualne pole danych", RoleCurrentField, "__C_GETACT"},
      {"Pozostałe pola danych"_cp, RoleOtherFields, "__C_GETPAS"},
      {"Aktywne menu", RoleActiveMenu, "__C_MENUAC"},
      {"Nieaktywne menu", RoleInactiveMenu, "__C_MENUPA"},
      {"Tekst komunikatów"_cp, RoleMessages, "__C_COMENT"},
      {"Tekst podpowiedzi", RoleHints, "__C_HELP"},
  };
  // The two arrays run in parallel, giving MYALERT one help topic per label.
  Array labels, topics;
  for (const Entry& e : entries) {
    labels.push_back(Value(e.label));
    topics.push_back(Value(e.topic));
  }
  const Value label_list = Value::array(labels), topic_list = Value::array(topics);
  bool changed = false;
  // The list reopens on the last role the operator picked.
  int last = 1;
  for (;;) {
    KOLORS();
    frame_header(Value(std::string("USTAWIANIE KOLORÓW"_cp)));
    Value start(last);
    AlertArgs a;
    a.text = Value("Wybierz");
    a.choices = label_list;
    a.selector = &start;
    a.help = topic_list;
    // A numeric selector makes this a single-choice list. It answers the 1-based entry, or 0 after
    // Esc.
    int chosen = MYALERT(std::move(a));
    if (chosen >= 1) {
      last = chosen;
      const Entry& e = entries[chosen - 1];
      std::string title;
      // The picker's title is the label with its spaces removed.
      for (char ch : e.label)
        if (ch != ' ') title += ch;
      // A reference into the roles in force, so the assignment below changes the scheme at once.
      std::string& role = colour_roles()[e.role];
      std::string picked = MYCOLOR(3, 0, role, title);
      if (picked != role) {
        role = picked;
        changed = true;
        // Rebuilt straight away so the next pass of the loop, starting with KOLORS, draws in the
        // new colours.
        build_colour_strings();
      }
      continue;
    }
    // Esc with nothing changed leaves without asking.
    if (!changed) break;
    int answer = MYALERT("Zapisać zmienioną definicję kolorów ?"_cp, {"Tak", "Nie"});
    // Esc on the question goes back to the list. Answering the second button keeps the changes for
    // this run only.
    if (answer == 0) continue;
    if (answer == 1 && !write_color_cfg()) {
      MYALERT("Błąd zapisu zbioru COLOR.CFG;;Definicje kolorów nie zostały zapisane !"_cp);
      // After a failed write the roles return to the copy taken on entry.
      colour_roles() = copy;
    }
    break;
  }
  // Rebuilt on every way out, so the strings match whichever roles are left in force.
  build_colour_strings();
}

}  // namespace kpr
