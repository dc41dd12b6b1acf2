// The form box of MYALERT: a small form of fields under the message, run
// with every field checked before it is written.
#include "ui/forms/form_box.h"

#include <algorithm>

#include "ui/forms.h"

namespace kpr {

// Only form fields in the choices take part. When none has a position they are laid out one per
// row in list order, and negative positions are clamped to 0.
int MYALERT_form(const AlertArgs& a) {
  Console& c = console();
  std::vector<BGet*> fields;
  Array kept;
  if (a.choices.is_array())
    for (const Value& v : a.choices.arr())
      if (BGet* g = as_get(v)) {
        fields.push_back(g);
        kept.push_back(v);
      }
  if (fields.empty()) return 0;
  // A single field with a non-zero row or column means the positions are given, so none are
  // replaced.
  const bool placed = std::any_of(fields.begin(), fields.end(), [](BGet* g) { return g->row > 0 || g->col > 0; });
  for (size_t i = 0; i < fields.size(); ++i) {
    BGet* g = fields[i];
    if (!placed) {
      g->row = int(i);
      g->col = 0;
    }
    g->row = std::max(g->row, 0);
    g->col = std::max(g->col, 0);
  }
  auto field_width = [](BGet* g) {
    // Example: column 2, a 5-character prompt, display width 10, width 8 and a 3-character
    // description give 2+5+10+3 = 20.
    return g->col + int(g->prompt().size()) + std::max(g->display_width(), g->width()) + int(g->descript().size());
  };
  int rows = 0, width = 0;
  for (BGet* g : fields) {
    rows = std::max(rows, g->row + 1);
    width = std::max(width, field_width(g));
  }
  BoxScope scope(a.help);
  AlertBox box = MYALERTBOX(a.text.is_text() ? a.text.text() : std::string(), BoxKind::Form, rows, width, a.heading,
                            a.trim, a.align, a.top, a.left, a.title_bar);
  // Declared after scope, so it is destroyed first: the dialog window closes before BoxScope
  // restores the screen, on every return.
  struct Close {
    ~Close() { DLGALERTEPILOG(); }
  } close;
  const int rows_left = box.choice_bottom - box.choice_top + 1;
  const int form_width = box.choice_right - box.choice_left + 1;
  Array shown;
  for (size_t i = 0; i < fields.size(); ++i) {
    BGet* g = fields[i];
    // Fields that do not fit in the box's choice area are left out rather than drawn outside it.
    if (g->row > rows_left || field_width(g) > form_width) continue;
    shown.push_back(kept[i]);
  }
  if (shown.empty()) return 0;
  CursorShape shape = c.set_cursor_shape(CursorShape::Normal);
  READMODAL(Value::array(std::move(shown)), box.choice_top, box.choice_left, true);
  c.set_cursor_shape(shape);
  // Any exit other than Esc counts as accepted.
  return last_form_exit_state() == exit_state::Escape ? 0 : 1;
}

}  // namespace kpr
