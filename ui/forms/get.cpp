/*
 * Implements the edit field object. A BGet reaches its variable only through a get/set block, and
 * while focused it edits a text buffer laid out by an EditTemplate built from its picture.
 * set_focus takes a snapshot of the variable into original_, builds the template and buffer, and
 * puts the 1-based cursor on the first editable position. The editing and motion methods then
 * change buffer_ and pos_, and untransform or assign turn the buffer back into a value. kill_focus
 * does not write back, so assign must come first when the typed value is wanted. The selection
 * uses begin_select 0 and end_select -1 for none, and the first cargo element holds the per-field
 * items such as prompt, value callback and help state.
 */
#include "ui/forms/get.h"

#include <algorithm>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/alert.h"
#include "ui/help/help_calls.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// Only the space counts as blank for word motion and word deletion.
bool is_blank(char c) { return c == ' '; }

// A spec with no visible text has no colours; otherwise the comma-separated parts are counted, so
// "A,B,C" gives 3. display uses this count to pick the selection colour.
int count_colours(std::string_view spec) {
  if (std::string(alltrim(spec)).empty()) return 0;
  return int(std::count(spec.begin(), spec.end(), ',')) + 1;
}

}  // namespace

BGet::BGet(int row, int col, Value block, std::string name, std::string picture, std::string colour)
    : block(std::move(block)), name(std::move(name)), row(row), col(col), picture_(std::move(picture)) {
  const Colours& c = console().colours();
  // An empty colour falls back to the console's unselected and enhanced colours, joined as a
  // two-part spec.
  this->colour = colour.empty() ? format_colour(c[kUnselected]) + "," + format_colour(c[kEnhanced]) : colour;
}

BGet* as_get(const Value& v) {
  // Returns null for non-objects, empty references and objects of other classes, which is what
  // with_get relies on.
  if (!v.is_object() || !v.object()) return nullptr;
  return dynamic_cast<BGet*>(v.object().get());
}

Value make_get(std::shared_ptr<BGet> g) { return Value(ObjectRef(std::move(g))); }

Value new_get(int row, int col, Value block, std::string name, std::string picture, std::string colour) {
  return make_get(std::make_shared<BGet>(row, col, std::move(block), std::move(name), std::move(picture),
                                         std::move(colour)));
}

// Needs the get to be owned by a shared_ptr, as make_get arranges; shared_from_this throws
// otherwise.
Value BGet::self() { return make_get(shared_from_this()); }

Value variable_block(std::string name) {
  return Value::block(
      [name](std::span<Value> a) -> Value {
        if (!a.empty()) vars::set(name, a[0]);
        return vars::get(name);
      },
      name);
}

Value cell_block(std::shared_ptr<Value> cell) {
  // The block shares ownership of the cell, so the cell lives as long as any copy of the block
  // does.
  return Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
}

// ---------------------------------------------------------------------------
// Value and template

Value BGet::var_get() const {
  // A get without a block has no variable, so reads give nil and writes are dropped.
  if (!block.is_block()) return {};
  return block.call();
}

void BGet::var_put(const Value& v) {
  if (!block.is_block()) return;
  Value args[] = {v};
  block.call(args);
}

EditTemplate BGet::make_template(const Value& v) const { return EditTemplate(picture_, v); }

// While focused, the template follows the focus snapshot, not the live variable, so outside
// changes to the variable do not reshape an edit in progress.
void BGet::rebuild_template() { tmpl_.emplace(make_template(focus_ ? original_ : var_get())); }

char BGet::type() const {
  // The snapshot decides the type letter here too; any other type, nil included, is 'U'.
  Value v = focus_ ? original_ : var_get();
  switch (v.type()) {
    case Type::Text: return 'C';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    default: return 'U';
  }
}

void BGet::set_picture(std::string picture) {
  picture_ = std::move(picture);
  if (focus_) {
    // The buffer is read back through the old template before it is replaced, so the typed content
    // survives the picture change. The cursor is clamped because the new width can be shorter.
    Value v = untransform();
    tmpl_.emplace(make_template(original_));
    buffer_ = tmpl_->buffer(v);
    pos_ = std::clamp(pos_, 1, std::max(1, int(buffer_.size())));
  }
}

void BGet::set_buffer(std::string b) {
  buffer_ = std::move(b);
  // With a template, the buffer is padded with spaces or cut to the template width.
  if (tmpl_) buffer_.resize(tmpl_->width(), ' ');
  pos_ = std::clamp(pos_, 1, std::max(1, int(buffer_.size())));
}

void BGet::set_pos(int pos) {
  // Positions are clamped to 1..size; an empty buffer still allows position 1.
  pos_ = std::clamp(pos, 1, std::max(1, int(buffer_.size())));
}

int BGet::display_width() const {
  if (focus_ && tmpl_) return int(tmpl_->display_width());
  Value v = var_get();
  // Unfocused, a nil variable shows nothing and has width 0.
  if (v.is_nil()) return 0;
  return int(make_template(v).display_width());
}

// Turns the 1-based position into the template's 0-based index. No template, or a position below
// 1, means not editable.
bool BGet::editable(int pos1) const { return tmpl_ && pos1 >= 1 && tmpl_->editable(size_t(pos1 - 1)); }

int BGet::first_editable() const {
  if (!tmpl_) return 0;
  size_t p = tmpl_->first_editable();
  return p == std::string::npos ? 0 : int(p) + 1;
}

int BGet::last_editable() const {
  if (!tmpl_) return 0;
  // Searching back from the template width finds the last editable index. The result is returned
  // 1-based, or 0 when there is none.
  size_t p = tmpl_->prev_editable(tmpl_->width());
  return p == std::string::npos ? 0 : int(p) + 1;
}

int BGet::run_end(int pos1) const {
  // Extends over consecutive editable positions. Under "(###) ###", starting from 2, it stops at
  // 4, the end of the run that insert and delete shift within.
  int e = pos1;
  while (editable(e + 1)) ++e;
  return e;
}

Value BGet::untransform() const {
  if (!tmpl_) return original_;
  // With an original "ABCDEF" edited to "WXYZ" under a four-wide template, the result is "WXYZEF"
  // unless the template's remain flag is set.
  Value v = tmpl_->value(buffer_);
  // A text longer than its template keeps what the template does not show.
  if (v.is_text() && original_.is_text() && original_.text().size() > v.text().size() && !tmpl_->flags().remain)
    return Value(v.text() + original_.text().substr(v.text().size()));
  return v;
}

// ---------------------------------------------------------------------------
// Focus and display

void BGet::set_focus() {
  // A second focus does nothing, so the first snapshot and cursor are kept.
  if (focus_) return;
  original_ = var_get();
  focus_ = true;
  tmpl_.emplace(make_template(original_));
  buffer_ = tmpl_->buffer(original_);
  changed = false;
  type_out = false;
  rejected = false;
  typed_date.clear();
  date_mistyped = false;
  offset_ = 0;
  int first = first_editable();
  pos_ = first ? first : 1;
  // With no editable position, the cursor stays at 1 and type_out is set at once.
  if (!first) type_out = true;
  // Numeric fields and templates with the clear flag start in clear mode: the first accepted
  // character blanks the buffer.
  clear_ = tmpl_->type() == 'N' || tmpl_->flags().clear;
  display();
}

void BGet::kill_focus() {
  // Ending focus clears the selection but does not store the buffer in the variable.
  clear_selected();
  focus_ = false;
  clear_ = false;
  display();
}

void BGet::reset() {
  if (!focus_) return;
  // Takes a new snapshot of the live variable, so after undo or put_value the buffer shows the new
  // value and changed is cleared.
  original_ = var_get();
  tmpl_.emplace(make_template(original_));
  buffer_ = tmpl_->buffer(original_);
  int first = first_editable();
  pos_ = first ? first : 1;
  changed = false;
  display();
}

void BGet::undo() {
  if (!focus_) return;
  // The snapshot is written first because reset reads the variable again.
  var_put(original_);
  reset();
}

void BGet::assign() {
  if (!focus_) return;
  var_put(untransform());
}

void BGet::update_buffer() {
  if (focus_) {
    Value v = var_get();
    // Unlike reset, this keeps original_, changed and the cursor, only clamping the cursor.
    tmpl_.emplace(make_template(v));
    buffer_ = tmpl_->buffer(v);
    pos_ = std::clamp(pos_, 1, std::max(1, int(buffer_.size())));
  }
  display();
}

void BGet::display() {
  Console& c = console();
  Colours spec = parse_colours(colour, c.colours());
  Attr normal = spec[kStandard], focused = spec[kEnhanced];
  std::string shown;
  int dw;
  if (focus_ && tmpl_) {
    dw = int(tmpl_->display_width());
    // The window slides to keep the cursor visible. With width 10, a 30-character buffer and pos_
    // 15, offset becomes 5, showing positions 6..15. The clamp keeps the window inside the buffer.
    if (pos_ - 1 < offset_) offset_ = pos_ - 1;
    if (pos_ - 1 >= offset_ + dw) offset_ = pos_ - dw;
    offset_ = std::clamp(offset_, 0, std::max(0, int(buffer_.size()) - dw));
    shown = buffer_.substr(size_t(offset_), size_t(dw));
  } else {
    Value v = var_get();
    if (v.is_nil()) return;
    EditTemplate t = make_template(v);
    dw = int(t.display_width());
    shown = t.buffer(v).substr(0, size_t(dw));
    offset_ = 0;
  }
  c.write(row, col, shown, focus_ ? focused : normal);
  if (focus_ && selected()) {
    // With three or more colours, the border entry colours the selection. Otherwise the enhanced
    // attribute's nibbles are swapped, so 0x1E becomes 0xE1.
    Attr sel = count_colours(colour) >= 3 ? spec[kBorder] : Attr(((focused & 0x0F) << 4) | (focused >> 4 & 0x0F));
    int lo = std::min(begin_select, end_select), hi = std::max(begin_select, end_select);
    // The selection covers lo up to but not including hi, clipped to the buffer; cells scrolled
    // out of the window are skipped.
    for (int p = std::max(lo, 1); p < hi && p <= int(buffer_.size()); ++p) {
      int x = p - 1 - offset_;
      if (x >= 0 && x < dw) c.set_cell(row, col + x, Cell{static_cast<unsigned char>(buffer_[size_t(p - 1)]), sel});
    }
  }
  if (focus_) c.set_cursor(row, col + pos_ - 1 - offset_);
}

// ---------------------------------------------------------------------------
// Editing

void BGet::clear_buffer_for_typing() {
  if (!clear_) return;
  // The flag is dropped first, so this runs once per clear mode. Only editable positions are
  // blanked, so literals stay, and the cursor goes to the first editable position.
  clear_ = false;
  if (!tmpl_) return;
  for (int p = 1; p <= int(buffer_.size()); ++p)
    if (editable(p)) buffer_[size_t(p - 1)] = ' ';
  int first = first_editable();
  pos_ = first ? first : 1;
}

namespace {

// A literal of the template standing just left of the cursor (or under
// it), typed by hand as people type a postcode or a date, is that literal:
// under "##-###" the "-" of "62-045" would otherwise fill the next digit
// position and push the code's last digit out.
bool types_literal_at(const EditTemplate& t, int pos1, unsigned char ch) {
  const std::string& slots = t.positions();
  if (pos1 < 1 || pos1 > int(slots.size())) return false;
  // On a literal position, the character must equal that literal.
  if (!t.editable(size_t(pos1 - 1))) return static_cast<unsigned char>(slots[size_t(pos1 - 1)]) == ch;
  // On an editable position, the literals directly to its left are checked, back to the previous
  // editable one.
  for (int p = pos1 - 1; p >= 1 && !t.editable(size_t(p - 1)); --p)
    if (static_cast<unsigned char>(slots[size_t(p - 1)]) == ch) return true;
  return false;
}

}  // namespace

void BGet::put_char(unsigned char ch, bool insert_mode) {
  if (!focus_ || !tmpl_) return;
  rejected = false;
  if (types_literal_at(*tmpl_, pos_, ch)) {
    // A typed literal is consumed. On a literal, the cursor moves to the next editable position,
    // or type_out is set when none is left; on an editable position, nothing moves.
    if (!editable(pos_)) {
      size_t n = tmpl_->next_editable(size_t(pos_ - 1));
      if (n == std::string::npos) type_out = true;
      else pos_ = int(n) + 1;
      display();
    }
    return;
  }
  if (!editable(pos_)) {
    // Typing on a literal first moves to the next editable position; with none left, the character
    // is dropped and type_out is set.
    size_t n = tmpl_->next_editable(size_t(pos_ - 1));
    if (n == std::string::npos) {
      type_out = true;
      return;
    }
    pos_ = int(n) + 1;
  }
  // A result of 0 means the position refuses the character; otherwise it is the character to
  // store.
  char c = tmpl_->accept(size_t(pos_ - 1), ch);
  if (!c) {
    rejected = true;
    return;
  }
  // Clearing happens only after a character is accepted, so a refused first key leaves the value
  // intact.
  clear_buffer_for_typing();
  if (!editable(pos_)) pos_ = first_editable();
  if (insert_mode && tmpl_->type() == 'C') {
    // Insert shifts only text, and only within the current run, losing the run's last character.
    // Inserting X at 1 into "ABCD" gives "XABC".
    int e = run_end(pos_);
    for (int p = e; p > pos_; --p) buffer_[size_t(p - 1)] = buffer_[size_t(p - 2)];
  }
  buffer_[size_t(pos_ - 1)] = c;
  changed = true;
  // At the last editable position the cursor stays put and type_out is set.
  size_t n = tmpl_->next_editable(size_t(pos_ - 1));
  if (n == std::string::npos) type_out = true;
  else pos_ = int(n) + 1;
  display();
}

void BGet::insert(unsigned char ch) { put_char(ch, true); }
void BGet::overstrike(unsigned char ch) { put_char(ch, false); }

void BGet::del() {
  if (!focus_ || !editable(pos_)) return;
  clear_ = false;
  // For text, deletion pulls the rest of the run left and blanks its end, so deleting at 2 in
  // "ABCD" gives "ACD ". Other types just blank the cell.
  if (tmpl_->type() == 'C') {
    int e = run_end(pos_);
    for (int p = pos_; p < e; ++p) buffer_[size_t(p - 1)] = buffer_[size_t(p)];
    buffer_[size_t(e - 1)] = ' ';
  } else {
    buffer_[size_t(pos_ - 1)] = ' ';
  }
  changed = true;
  display();
}

void BGet::backspace() {
  if (!focus_) return;
  int old = pos_;
  left();
  // Deletes only if left actually moved, so at the first editable position backspace just sets
  // type_out.
  if (pos_ < old) del();
}

void BGet::del_end() {
  if (!focus_) return;
  clear_ = false;
  // Blanks editable cells from the cursor to the end, across literals, without moving the cursor.
  for (int p = pos_; p <= int(buffer_.size()); ++p)
    if (editable(p)) buffer_[size_t(p - 1)] = ' ';
  changed = true;
  display();
}

void BGet::del_word_right() {
  if (!focus_ || !editable(pos_)) return;
  int e = run_end(pos_);
  // The word under the cursor and the blanks after it.
  int n = 0;
  int p = pos_;
  while (p <= e && !is_blank(buffer_[size_t(p - 1)])) ++p, ++n;
  while (p <= e && is_blank(buffer_[size_t(p - 1)])) ++p, ++n;
  // Each del at the unchanged cursor pulls the rest of the run one place left, so n calls remove
  // the counted characters.
  for (int i = 0; i < std::max(n, 1); ++i) del();
}

void BGet::del_word_left() {
  if (!focus_) return;
  int old = pos_;
  word_left();
  if (pos_ >= old) return;
  // One del at the new cursor for each position moved back.
  for (int i = pos_; i < old; ++i) del();
}

void BGet::move_to(int pos1) {
  pos_ = pos1;
  after_move();
}

void BGet::after_move() {
  // Any motion ends clear mode, so moving before typing keeps the old value. During selection, the
  // moving end follows the cursor.
  clear_ = false;
  if (is_select) end_select = pos_;
  display();
}

void BGet::left() {
  if (!focus_ || !tmpl_) return;
  type_out = false;
  size_t p = tmpl_->prev_editable(size_t(pos_ - 1));
  // At the first editable position the cursor stays, type_out is set, and an active selection
  // reaches back to 0.
  if (p == std::string::npos) {
    type_out = true;
    if (is_select) end_select = 0;
    clear_ = false;
    display();
    return;
  }
  move_to(int(p) + 1);
}

void BGet::right() {
  if (!focus_ || !tmpl_) return;
  type_out = false;
  size_t p = tmpl_->next_editable(size_t(pos_ - 1));
  if (p == std::string::npos) {
    type_out = true;
    // At the last editable position, an active selection reaches one past the buffer end.
    if (is_select) end_select = int(buffer_.size()) + 1;
    clear_ = false;
    display();
    return;
  }
  move_to(int(p) + 1);
}

void BGet::home() {
  if (!focus_) return;
  type_out = false;
  int first = first_editable();
  move_to(first ? first : 1);
}

void BGet::end() {
  if (!focus_) return;
  type_out = false;
  // One past the last character typed, but on an editable position.
  int last = last_editable();
  if (!last) return;
  int p = last;
  while (p >= 1 && (is_blank(buffer_[size_t(p - 1)]) || !editable(p))) --p;
  int target = p < 1 ? first_editable() : p;
  if (p >= 1 && tmpl_->next_editable(size_t(p - 1)) != std::string::npos) target = int(tmpl_->next_editable(size_t(p - 1))) + 1;
  move_to(target);
  // Only when the last editable cell holds a character does the selection stretch past the buffer
  // end.
  if (is_select && p >= last) end_select = int(buffer_.size()) + 1;
}

void BGet::word_left() {
  if (!focus_) return;
  int p = pos_ - 1;
  while (p > 1 && is_blank(buffer_[size_t(p - 1)])) --p;
  while (p > 1 && !is_blank(buffer_[size_t(p - 2)])) --p;
  if (p < 1) p = 1;
  while (p < pos_ && !editable(p)) ++p;
  if (editable(p)) move_to(p);
}

void BGet::word_right() {
  if (!focus_) return;
  int n = int(buffer_.size());
  int p = pos_;
  while (p <= n && !is_blank(buffer_[size_t(p - 1)])) ++p;
  while (p <= n && is_blank(buffer_[size_t(p - 1)])) ++p;
  // Past the end of the buffer there is no move, only type_out.
  if (p > n) {
    type_out = true;
    return;
  }
  while (p <= n && !editable(p)) ++p;
  if (editable(p)) move_to(p);
}

void BGet::to_dec_pos() {
  if (!focus_ || !tmpl_ || tmpl_->type() != 'N') return;
  clear_ = false;
  size_t dp = tmpl_->decimal_pos();
  int end = dp == std::string::npos ? int(buffer_.size()) : int(dp);
  // The integer part typed so far, right-aligned before the point.
  std::string digits;
  // Collects the non-blank editable characters before the point and right-aligns them, so "1 2 "
  // becomes "  12". The cursor then goes to the first editable position after the point.
  for (int p = 1; p <= end; ++p) {
    char c = buffer_[size_t(p - 1)];
    if (editable(p) && c != ' ') digits += c;
  }
  int slot = digits.size() > 0 ? int(digits.size()) - 1 : -1;
  for (int p = end; p >= 1; --p) {
    if (!editable(p)) continue;
    buffer_[size_t(p - 1)] = slot >= 0 ? digits[size_t(slot--)] : ' ';
  }
  changed = true;
  if (dp != std::string::npos) {
    size_t n = tmpl_->next_editable(dp);
    if (n != std::string::npos) pos_ = int(n) + 1;
  }
  display();
}

bool BGet::bad_date() const {
  if (!focus_ || !tmpl_ || tmpl_->type() != 'D') return false;
  // A date buffer without digits counts as empty, not bad; with digits, ctod giving an empty date
  // means bad.
  bool any = std::any_of(buffer_.begin(), buffer_.end(), [](char c) { return c >= '0' && c <= '9'; });
  return any && ctod(buffer_).empty();
}

bool BGet::set_type_out(std::optional<bool> flag) {
  bool was = type_out;
  // Returns the old flag; nullopt only reads it.
  if (flag) type_out = *flag;
  return was;
}

// ---------------------------------------------------------------------------
// Selection

void BGet::check_selected(const Event& e) {
  bool moves = e.code == key::Left || e.code == key::Right || e.code == key::Home || e.code == key::End ||
               e.code == key::CtrlLeft || e.code == key::CtrlRight;
  if ((e.shift() && moves) || e.code == key::LeftDrag) {
    is_select = true;
    mouse_select = e.code == key::LeftDrag;
    // The anchor is set only when no selection exists yet, so repeated shifted moves extend from
    // the first position.
    if (begin_select <= 0) {
      begin_select = pos_;
      end_select = pos_;
    }
    if (e.code == key::LeftDrag) {
      // The mouse column becomes a 1-based buffer position through the field column and scroll
      // offset. The cursor moves one editable step toward it per drag event.
      int mc = mouse_col_in_window() - col + 1 + offset_;
      if (mc > pos_) right();
      else if (mc < pos_) left();
      display();
    }
  }
}

void BGet::check_unselected(const Event& e) {
  // Mouse motion, drags and shifted keys keep the selection; any other event clears it and redraws
  // only if a selection existed.
  if (e.code == key::MouseMove || e.code == key::LeftDrag || e.code == key::LeftUp) return;
  if (e.shift()) return;
  if (begin_select == 0 && end_select == -1 && !is_select) return;
  clear_selected();
  display();
}

void BGet::clear_selected() {
  is_select = false;
  mouse_select = false;
  begin_select = 0;
  end_select = -1;
}

std::string BGet::selected_text() const {
  if (!selected()) return {};
  int lo = std::max(1, std::min(begin_select, end_select)), hi = std::max(begin_select, end_select);
  // Begin 3 and end 6 give the three characters at positions 3 to 5.
  int n = std::min(hi, int(buffer_.size()) + 1) - lo;
  if (n <= 0 || lo > int(buffer_.size())) return {};
  return buffer_.substr(size_t(lo - 1), size_t(n));
}

void BGet::clipboard_copy() {
  if (!selected()) return;
  select_buffer = selected_text();
  console().set_clipboard(select_buffer);
}

void BGet::clipboard_del() {
  if (!selected() || !focus_) return;
  int lo = std::max(1, std::min(begin_select, end_select));
  // The length is taken before clearing because selected_text needs the selection. The deletions
  // then repeat at the fixed start.
  int n = int(selected_text().size());
  clear_selected();
  pos_ = lo;
  for (int i = 0; i < n; ++i) {
    if (editable(pos_)) del();
  }
  pos_ = lo;
  display();
}

void BGet::clipboard_cut() {
  clipboard_copy();
  clipboard_del();
}

void BGet::context_menu() {
  Console& c = console();
  bool has_clip = !c.clipboard().empty();
  // The menu appears only when there is something to cut, copy or paste. Each choice pairs its
  // label with whether it is enabled, and the results 1, 2 and 3 map to cut, copy and paste.
  if (!selected() && !has_clip) return;
  bool sel = selected();
  AlertArgs a;
  a.choices = make_array({make_array({"Wytnij", sel}), make_array({"Kopiuj", sel}), make_array({"Wklej", has_clip})});
  Value start(1);
  a.selector = &start;
  // The menu opens one row below the mouse.
  a.top = c.mouse_row() + 1;
  a.left = c.mouse_col();
  a.title_bar = false;
  switch (MYALERT(std::move(a))) {
    case 1: clipboard_cut(); break;
    case 2: clipboard_copy(); break;
    case 3: c.paste(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// GetCargo and the added messages

Value& BGet::get_cargo() {
  if (!cargo.is_array()) cargo = Value::array();
  Array& a = cargo.arr();
  // Inserting at the front moves any cargo the program stored to index 1 and beyond.
  if (a.empty() || !a[0].is_array()) a.insert(a.begin(), Value::array(size_t(kCargoSize)));
  return a[0];
}

Value& BGet::cargo_item(CargoItem i) {
  Value& gc = get_cargo();
  // A shorter item array, such as one stored by program code, is grown so every item index can be
  // reached.
  if (gc.arr().size() < size_t(kCargoSize)) gc.arr().resize(size_t(kCargoSize));
  return at_ref(gc, size_t(i));
}

Value BGet::cargo_value(CargoItem i) const {
  // The read-only counterpart never creates cargo; with no cargo the result is nil.
  if (!cargo.is_array() || cargo.arr().empty()) return {};
  return at(cargo.arr()[0], size_t(i));
}

std::string BGet::prompt() const {
  Value v = cargo_value(kCargoPrompt);
  return v.is_text() ? v.text() : std::string();
}

std::string BGet::descript() const {
  Value v = cargo_value(kCargoDescript);
  return v.is_text() ? v.text() : std::string();
}

int BGet::kind() const {
  Value v = cargo_value(kCargoButton);
  // Gives -1 when no button kind is stored.
  return v.is_number() ? to_int(v.number()) : -1;
}

int BGet::width() const {
  // Measured with transform on the live variable, even while focused.
  Value v = var_get();
  if (v.is_nil()) return 0;
  return int(transform(v, picture_).size());
}

void BGet::put_value() {
  Value cb = cargo_value(kCargoValueCb);
  // The value callback gets the get and false; without a callback, nothing is reset.
  if (!cb.is_block()) return;
    cb(self(), false);
  reset();
}

void BGet::put_default() {
  Value cb = cargo_value(kCargoValueCb);
  // Passing true asks the callback for the default; without a callback, undo restores the focus
  // snapshot. Both paths end in reset, which reads the variable again.
  if (cb.is_block()) {
        cb(self(), true);
  } else {
    undo();
  }
  reset();
}

void BGet::help_look_up() {
  // The lookup runs once; the looked flag keeps the result, even a nil item, until help_edit
  // clears it.
  if (cargo_value(kCargoHelpLooked).logical()) return;
  cargo_item(kCargoHelpItem) = help::item(cargo_value(kCargoHelpTopic));
  cargo_item(kCargoHelpLooked) = true;
}

void BGet::help_disp_line() {
  // While input is queued, the lookup is skipped and whatever item is stored is shown.
  if (console().queued() == 0 && !cargo_value(kCargoHelpLooked).logical()) help_look_up();
  help::show_line(cargo_value(kCargoHelpItem));
}

bool BGet::help_disp_txt() {
  help_look_up();
  Value item = cargo_value(kCargoHelpItem);
  // Gives false when the topic has no help item.
  if (item.is_nil()) return false;
  help::show_text(item);
  return true;
}

void BGet::help_edit() {
  help::edit(cargo_value(kCargoHelpTopic));
  // Clearing the flag makes the edited item be fetched again.
  cargo_item(kCargoHelpLooked) = false;
  help_look_up();
}

}  // namespace kpr
