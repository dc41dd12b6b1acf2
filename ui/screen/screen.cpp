/*
 * Screen services shared by the screens: saving and restoring rectangles as objects, colours
 * looked up from public colour strings, the centred status-line message, the frame with its two
 * header rows, framed windows, mouse positions relative to the topmost dialog, and saving and
 * restoring key bindings. The header rows read the publics S and MEMMEMO and call SETDRVRPAR and
 * MW_LINIA only when those functions are registered, so a screen still draws without them.
 * OwnScreenWindow opens a full-screen dialog in its constructor and closes down to its recorded
 * depth in its destructor.
 */
#include "ui/screen/screen.h"

#include <unistd.h>

#include <algorithm>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "platform/core/text_functions.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

// Answers nil when no function of that name is registered, so a missing hook reads as a blank
// value to its callers.
Value call_if_registered(std::string_view name, std::initializer_list<Value> args) {
  if (!functions::exists(name)) return {};
  std::vector<Value> a(args);
  return functions::call(name, a);
}

// Removes one blank of each double blank and searches again from the start until none is left,
// e.g. "a   b" becomes "a  b", then "a b".
std::string single_blanks(std::string s) {
  size_t p;
  while ((p = s.find("  ")) != std::string::npos) s.erase(p, 1);
  return s;
}

// Free memory for the caption, in kilobytes.
long free_kilobytes() {
  // sysconf answers -1 on failure, so both values must be positive; the product is taken in long
  // long before dividing by 1024.
  long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? long((long long)pages * size / 1024) : 0;
}

}  // namespace

OwnScreenWindow::OwnScreenWindow() {
  Console& c = console();
  // A window already at least 25 x 80 returns here with depth_ still -1, so the destructor does
  // nothing.
  if (c.rows() >= Console::kRows && c.cols() >= Console::kCols) return;
  // Recorded before opening, so the destructor closes this window and every dialog opened above it
  // and left open.
  depth_ = c.dialog_depth();
  // The screens' own colours (a register draws its card in them), not the
  // box's.
  colours_ = c.set_colour(colour_or("C_S", colours_beneath_boxes()));
  DialogOptions o;
  o.rows = Console::kRows, o.cols = Console::kCols, o.top = 0, o.left = 0;
  o.title_bar = false;
  o.edge = false;  // the whole screen: nothing around it to stand apart from
  c.open_dialog(o);
}

OwnScreenWindow::~OwnScreenWindow() {
  if (depth_ < 0) return;
  Console& c = console();
  while (c.dialog_depth() > depth_) c.close_dialog();
  c.set_colour(colours_);
}

// Negative edges become the window's edges, e.g. SSCREEN() saves the whole window; the coordinates
// travel with the contents, so RSCREEN needs none.
Value SSCREEN(int top, int left, int bottom, int right) {
  Console& c = console();
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom < 0) bottom = c.max_row();
  if (right < 0) right = c.max_col();
  return Value(ObjectRef(std::make_shared<SavedScreen>(top, left, bottom, right, c.save(top, left, bottom, right))));
}

bool RSCREEN(const Value& saved) {
  if (!saved.is_object()) return false;
  // The cast rejects objects of any other class, so RSCREEN answers false for them.
  auto* s = dynamic_cast<const SavedScreen*>(saved.object().get());
  if (!s) return false;
  console().restore(s->top, s->left, s->bottom, s->right, s->contents);
  return true;
}

Attr standard_attr(std::string_view colour_string) { return parse_colours(colour_string)[kStandard]; }
Attr enhanced_attr(std::string_view colour_string) { return parse_colours(colour_string)[kEnhanced]; }

Attr public_attr(std::string_view public_name, std::string_view fallback) {
  return standard_attr(colour_or(public_name, fallback));
}

void CMT(const Value& text) {
  Console& c = console();
  // The cursor is saved and put back so the message does not move the position being edited.
  int r = c.row(), col = c.col();
  Attr a = public_attr("C_K", "w/n");
  // Padded to the full width, so the whole previous message is overwritten; a non-text gives a
  // blank row.
  std::string line = text.is_text() ? padc(text.text(), size_t(c.cols())) : std::string(size_t(c.cols()), ' ');
  c.write(c.max_row(), 0, line, a);
  c.set_cursor(r, col);
}

std::string caption_text() {
  Value s = vars::get("S");
  std::string caption = s.is_text() ? s.text() : std::string();
  // With MEMMEMO true the caption becomes the free memory, padded left to the caption's width,
  // e.g. a 10-character S with 2048k free gives "     2048k".
  if (vars::get("MEMMEMO").logical()) caption = padl(std::to_string(free_kilobytes()) + "k", caption.size());
  return caption;
}

void DISPMEMO() {
  Console& c = console();
  int r = c.row(), col = c.col();
  std::string caption = caption_text();
  // Right-aligned on row 0: it starts at the window width minus the caption's length.
  c.write(0, c.cols() - int(caption.size()), caption, public_attr("C_K"));
  c.set_cursor(r, col);
}

void frame_header(const Value& title, const Value& subtitle) {
  Console& c = console();
  Attr a = public_attr("C_K");
  std::string left = GCFGNSS();
  if (subtitle.is_text())
    left += " " + subtitle.text();
  else if (!GCFGNSSSS().empty())
    left += " " + GCFGNSSSS();
  std::string caption = caption_text();
  // Two of the 80 columns go to separating blanks; e.g. a 20-character left part and a
  // 10-character caption leave 48 columns for the centred title, and 0 when they fill the row.
  int middle = std::max(0, 78 - int(left.size()) - int(caption.size()));
  std::string t = title.is_text() ? title.text() : std::string();
  note_header_title(t);
  c.write(0, 0, padr(left + " " + padc(t, size_t(middle)) + " " + caption, 80), a);

  Value set_name = call_if_registered("SETDRVRPAR", {2});
  Value branch = call_if_registered("SETDRVRPAR", {3});
  std::string name_part, branch_part;
  if (set_name.is_text() && !std::string(alltrim(set_name.text())).empty())
    name_part = "Zestaw danych:" + single_blanks(std::string(alltrim(set_name.text())));
  if (branch.is_text() && !std::string(alltrim(branch.text())).empty()) branch_part = std::string(" Oddział:"_cp) + std::string(alltrim(branch.text()));
  // The name part fills what the branch leaves, so the branch ends at column 80; e.g. a
  // 15-character branch pads the name to 65.
  size_t name_width = branch_part.size() < 80 ? 80 - branch_part.size() : 0;
  c.write(1, 0, padr(padr(name_part, name_width) + branch_part, 80), a);
  call_if_registered("MW_LINIA", {2});
}

void RAMA(const Value& title, const Value& subtitle) {
  Console& c = console();
  // The frame clears what it encloses: the screen drawn inside starts
  // from blanks, not from the menus left beneath.
  c.box(3, 0, c.max_row() - 1, c.max_col(), "┌─┐│┘─└│ "_cp, public_attr("C_S"));
  frame_header(title, subtitle);
}

void RAMA1(const Value& title) {
  Console& c = console();
  Attr a = public_attr("C_K");
  std::string caption = caption_text();
  std::string t = title.is_text() ? title.text() : std::string();
  int middle = std::max(0, 78 - int(caption.size()));
  // With no left part the title is centred in 78 columns minus the caption, and row 1 is blanked.
  c.write(0, 0, padr(" " + padc(t, size_t(middle)) + " " + caption, 80), a);
  c.write(1, 0, std::string(80, ' '), a);
  call_if_registered("MW_LINIA", {2});
}

void SUKS() {
  std::string banner("»Qev s.c.«  Zintegrowany System Zarządzania Firmą"_cp);
  console().write(1, 0, padl(banner, 80), public_attr("C_K"));
}

std::string WINDOW(int top, int left, int bottom, int right, const Value& frame, const Value& colour) {
  Console& c = console();
  // Saved before clearing, so the answer holds what the window covered.
  std::string saved = c.save(top, left, bottom, right);
  c.clear(top, left, bottom, right, public_attr("C_S"));
  std::string_view frame_chars;
  // A number gives the double frame for 2 and the single one for any other; non-empty text is the
  // frame string itself; anything else draws no frame.
  if (frame.is_number())
    frame_chars = frame.number() == 2 ? kFrameDouble : kFrameSingle;
  else if (frame.is_text() && !frame.text().empty())
    frame_chars = frame.text();
  if (!frame_chars.empty()) {
    Attr a = colour.is_text() && !colour.text().empty()
                 ? standard_attr(colour.text())
                 : public_attr(frame.is_number() && frame.number() == 2 ? "C_R1" : "C_R");
    c.box(top, left, bottom, right, frame_chars, a);
  }
  return saved;
}

int mouse_row_in_window() {
  Console& c = console();
  auto d = c.dialogs();
  // Subtracts the topmost dialog's top edge; with no dialog open it is the screen row.
  return c.mouse_row() - (d.empty() ? 0 : d.back().top);
}

int mouse_col_in_window() {
  Console& c = console();
  auto d = c.dialogs();
  return c.mouse_col() - (d.empty() ? 0 : d.back().left);
}

Value SAVESETKEY(const std::vector<int>& keys, const Value& callback) {
  Array saved;
  // Each entry is {key, previous binding}, in the order the keys are given.
  for (int k : keys) saved.push_back(make_array({k, console().set_key(k, callback)}));
  return Value::array(std::move(saved));
}

void RESTSETKEY(const Value& saved) {
  if (!saved.is_array()) return;
  // Newest first, so a key listed twice gets its oldest binding back.
  const Array& a = saved.arr();
  // Entries that are not arrays or whose key is not a number are skipped.
  for (auto it = a.rbegin(); it != a.rend(); ++it)
    if (it->is_array() && at(*it, 1).is_number()) console().set_key(to_int(at(*it, 1).number()), at(*it, 2));
}

}  // namespace kpr
