/*
 * Implements the menu bar: captions with a "~"-marked letter, hot keys bound on the console to
 * each item's closure or to a submenu opener, and the loops that let the user walk the bar and its
 * dropped-down submenus. Track decides whether an event opens the bar, run_bar walks the captions,
 * and activate and drop_down answer how the walk ended, saving and restoring the screen under a
 * submenu. The chosen closure is stored in last_ rather than run, so the caller runs it once the
 * menu is closed. draw_bar fills columns_ and item_at_column reads it, so clicks only map to
 * captions after a drawing. Key bindings are console state shared with other code.
 */
#include "ui/registers/menu_bar.h"

#include <algorithm>

#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

Attr bar_attr() { return public_attr("C_R1", "N/W"); }
Attr letter_attr() { return public_attr("C_R", "B+/W"); }
Attr current_attr() { return public_attr("C_I1", "W+/N"); }
// Grey on the bar's background: seen, not chosen.
Attr disabled_attr() { return make_attr(8, attr_bg(bar_attr())); }

// A number in DODMOUSEBTN names the click that counts; any other value falls back to the left
// button press.
int primary_click() {
  Value v = vars::get("DODMOUSEBTN");
  return v.is_number() ? to_int(v.number()) : key::LeftDown;
}

// The letter an event names: Alt+letter, or a plain character key.
char event_letter(const Event& e) {
  // Alt with a letter wins; otherwise only an unmodified code from 33 to 255 counts, upper-cased
  // in code page 852, so Space and control keys give 0.
  if (e.alt() && e.letter) return e.letter;
  if (!e.mods && e.code > 32 && e.code < 256) return char(upper852(static_cast<unsigned char>(e.code)));
  return 0;
}

// Writes the text without "~" and then writes the marked letter's single cell again in the letter
// attribute; for "~Kasuj" that is "Kasuj" at col, then "K" at col.
void write_caption(int row, int col, std::string_view caption, Attr normal, Attr letter) {
  size_t pos = std::string::npos;
  std::string text = menu_caption_text(caption, nullptr, &pos);
  console().write(row, col, text, normal);
  if (pos != std::string::npos) console().write(row, col + int(pos), text.substr(pos, 1), letter);
}

// A submenu caption's two parts: the label and, after a tab, the key name.
std::pair<std::string_view, std::string_view> caption_parts(std::string_view caption) {
  // Only the first tab splits; with none the whole caption is the label and the key name is empty.
  size_t tab = caption.find('\t');
  if (tab == std::string_view::npos) return {caption, {}};
  return {caption.substr(0, tab), caption.substr(tab + 1)};
}

}  // namespace

// With letter_pos given, only the first "~" that has a character after it marks the letter;
// without it every such "~" is dropped and the last one sets *letter. A trailing "~" is kept. For
// example, "~Kasuj" gives "Kasuj", letter 'K', position 0.
std::string menu_caption_text(std::string_view caption, char* letter, size_t* letter_pos) {
  std::string out;
  if (letter) *letter = 0;
  if (letter_pos) *letter_pos = std::string::npos;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '~' && i + 1 < caption.size() && (!letter_pos || *letter_pos == std::string::npos)) {
      if (letter) *letter = char(upper852(static_cast<unsigned char>(caption[i + 1])));
      if (letter_pos) *letter_pos = out.size();
      continue;
    }
    out += caption[i];
  }
  return out;
}

// Non-objects and objects of another class both give null.
BWvtMenuRef menu_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  return std::dynamic_pointer_cast<BWvtMenu>(v.object());
}

// The openers capture this menu by pointer, so their bindings go away with it.
BWvtMenu::~BWvtMenu() { UnSetHotKeys(); }

// Unbinds before clearing, because afterwards the old items' keys could no longer be found.
void BWvtMenu::Create(std::string_view caption) {
  UnSetHotKeys();
  caption_ = std::string(caption);
  captions_.clear();
  columns_.clear();
  aHotKeys.clear();
  last_ = Value();
}

// The caption is pushed first so count() is the new item's number for SetHotKey; new items start
// enabled, so their keys are bound at once.
bool BWvtMenu::AddItem(std::string_view caption, const Value& action, std::vector<int> keys) {
  if (caption.empty() || !action.is_block()) return false;
  captions_.emplace_back(caption);
  aHotKeys.push_back(HotKey{std::move(keys), action, nullptr, true, Value()});
  SetHotKey(count());
  return true;
}

bool BWvtMenu::AddItem(std::string_view caption, std::shared_ptr<BWvtMenu> submenu, std::vector<int> keys) {
  if (caption.empty() || !submenu) return false;
  captions_.emplace_back(caption);
  // Taken after the push, so it is this item's number, which the opener captures.
  const int n = count();
  aHotKeys.push_back(HotKey{std::move(keys), Value(), std::move(submenu), true, opener_for(n)});
  SetHotKey(n);
  return true;
}

Value BWvtMenu::opener_for(int n) {
  // A submenu item's own keys drop its submenu down and run what is chosen
  // there.
  return Value::block([this, n](std::span<Value>) {
    // Open clears last_ and runs the bar from this item; a chosen closure then runs inside the key
    // handler itself.
    Open(n);
    if (last_.is_block()) last_.call();
    return Value();
  });
}

void BWvtMenu::DelItem(int n) {
  if (!valid(n)) return;
  // Unbinds while the item still has number n.
  UnSetHotKey(n);
  captions_.erase(captions_.begin() + (n - 1));
  aHotKeys.erase(aHotKeys.begin() + (n - 1));
  // Openers know their item by number: those after it moved up one.
  for (int i = n; i <= count(); ++i) {
    HotKey& h = aHotKeys[size_t(i - 1)];
    if (!h.submenu) continue;
    // Only enabled items have bound keys, so only they are unbound and bound again with the new
    // opener.
    bool bound = h.enabled;
    if (bound) unbind_closure(h.keys, h.opener);
    h.opener = opener_for(i);
    if (bound) bind_closure(h.keys, h.opener);
  }
}

void BWvtMenu::EnableItem(int n) {
  if (!valid(n)) return;
  // The flag is set first because SetHotKey binds nothing for a disabled item.
  aHotKeys[size_t(n - 1)].enabled = true;
  SetHotKey(n);
}

void BWvtMenu::DisableItem(int n) {
  if (!valid(n)) return;
  UnSetHotKey(n);
  aHotKeys[size_t(n - 1)].enabled = false;
}

int BWvtMenu::FindItembyCaption(std::string_view caption) const {
  std::string wanted = menu_caption_text(caption);
  for (int i = 1; i <= count(); ++i) {
    const std::string& c = captions_[size_t(i - 1)];
    // The first item matching either exactly or with "~" removed on both sides wins, so "Kasuj"
    // finds "~Kasuj".
    if (c == caption || menu_caption_text(c) == wanted) return i;
  }
  return 0;
}

void BWvtMenu::bind_closure(const std::vector<int>& keys, const Value& action) {
  // Each key gets the same closure, replacing whatever was bound to it before.
  for (int k : keys) console().set_key(k, action);
}

void BWvtMenu::unbind_closure(const std::vector<int>& keys, const Value& action) {
  // A key another part bound since then keeps its binding.
  for (int k : keys)
    if (console().key_binding(k).same(action)) console().set_key(k, Value());
}

void BWvtMenu::SetHotKey(int n) {
  if (!valid(n)) return;
  const HotKey& h = aHotKeys[size_t(n - 1)];
  if (!h.enabled) return;
  // A submenu item binds its opener and then every key of its own items, so those keys work
  // without the bar being open.
  if (h.submenu) {
    bind_closure(h.keys, h.opener);
    h.submenu->SetHotKeys();
  } else {
    bind_closure(h.keys, h.action);
  }
}

void BWvtMenu::SetHotKeys() {
  for (int i = 1; i <= count(); ++i) SetHotKey(i);
}

void BWvtMenu::UnSetHotKey(int n) {
  if (!valid(n)) return;
  // No enabled check: unbind_closure only clears keys still bound to this closure, so unbinding a
  // disabled item changes nothing.
  const HotKey& h = aHotKeys[size_t(n - 1)];
  if (h.submenu) {
    unbind_closure(h.keys, h.opener);
    h.submenu->UnSetHotKeys();
  } else {
    unbind_closure(h.keys, h.action);
  }
}

void BWvtMenu::UnSetHotKeys() {
  for (int i = 1; i <= count(); ++i) UnSetHotKey(i);
}

// --- On the terminal ----------------------------------------------------------------

void BWvtMenu::Draw(int row) {
  row_ = row;
  draw_bar(0);
}

void BWvtMenu::draw_bar(int current) {
  Console& c = console();
  // Clears the whole row, then lays captions out left to right, each taking its text width plus
  // one blank on either side: "~Szukaj" starts at 0, the next caption at 8.
  c.clear(row_, 0, row_, c.max_col(), bar_attr());
  columns_.clear();
  int col = 0;
  for (int i = 1; i <= count(); ++i) {
    columns_.push_back(col);
    std::string text = menu_caption_text(item_caption(i));
    // Disabled beats highlighted, and the letter colour is only used on enabled captions that are
    // not current.
    Attr normal = !item_enabled(i) ? disabled_attr() : i == current ? current_attr() : bar_attr();
    Attr letter = !item_enabled(i) || i == current ? normal : letter_attr();
    c.write(row_, col, " ", normal);
    write_caption(row_, col + 1, item_caption(i), normal, letter);
    c.write(row_, col + 1 + int(text.size()), " ", normal);
    col += int(text.size()) + 2;
  }
}

int BWvtMenu::item_with_letter(char upper) const {
  for (int i = 1; i <= count(); ++i) {
    char l = 0;
    menu_caption_text(item_caption(i), &l);
    // Disabled items are skipped, so a later caption sharing the letter can answer.
    if (l && l == upper && item_enabled(i)) return i;
  }
  return 0;
}

int BWvtMenu::item_at_column(int col) const {
  for (size_t i = 0; i < columns_.size() && i < captions_.size(); ++i) {
    int width = int(menu_caption_text(captions_[i]).size()) + 2;
    // Before any draw_bar, columns_ is empty and no column matches.
    if (col >= columns_[i] && col < columns_[i] + width) return int(i) + 1;
  }
  return 0;
}

int BWvtMenu::next_enabled(int from, int step) const {
  const int n = count();
  for (int k = 1; k <= n; ++k) {
    // Steps from `from` by `step` with wrap-around; the double modulo keeps negative values in
    // range. With 5 items, from 1 and step -1 the first try is ((0-1)%5+5)%5+1 = 5. From 0 with
    // step 1 the first try is item 1, and with no items the loop never runs, so there is no modulo
    // by zero.
    int i = ((from - 1 + step * k) % n + n) % n + 1;
    if (item_enabled(i)) return i;
  }
  return 0;
}

bool BWvtMenu::Track(const Event& e) {
  int n = 0;
  bool open = true;
  if (e.code == key::F10) {
    n = next_enabled(0, 1);
    // F10 only highlights the first enabled caption; a click or Alt+letter drops its submenu at
    // once.
    open = false;
  } else if (e.code == primary_click() && mouse_row_in_window() == row_) {
    n = item_at_column(mouse_col_in_window());
    if (!n) return false;
    // A click on a disabled caption is taken up without opening anything.
    if (!item_enabled(n)) return true;
  } else if (e.alt() && e.letter) {
    n = item_with_letter(e.letter);
    if (!n) return false;
  } else {
    return false;
  }
  // Cleared so that leaving the menu leaves nil behind; draw_bar(0) then drops the highlight.
  last_ = Value();
  if (n) run_bar(n, open);
  draw_bar(0);
  return true;
}

void BWvtMenu::Open(int n) {
  last_ = Value();
  if (valid(n) && item_enabled(n)) run_bar(n, true);
  draw_bar(0);
}

void BWvtMenu::run_bar(int n, bool open) {
  Console& c = console();
  int current = n;
  for (;;) {
    if (open) {
      Move m = activate(current);
      // Leave comes from Esc, F10, a click outside or an empty submenu, and ends the whole bar.
      if (m == Move::Chosen || m == Move::Leave) return;
      if (m == Move::To) {
        current = target_;
      } else {
        current = next_enabled(current, m == Move::Left ? -1 : 1);
        // Moving along with a submenu down drops the next one down too.
        open = current && aHotKeys[size_t(current - 1)].submenu != nullptr;
      }
      // 0 means no caption is enabled.
      if (!current) return;
      continue;
    }
    draw_bar(current);
    Event e = c.wait(0, Input::All);
    // Leaving here keeps last_ nil.
    if (e.code == key::Esc || e.code == key::F10) return;
    if (e.code == key::Left) {
      current = next_enabled(current, -1);
    } else if (e.code == key::Right) {
      current = next_enabled(current, 1);
    } else if (e.code == key::Enter || e.code == key::Down) {
      open = true;
    } else if (e.code == primary_click()) {
      // A click off the bar row ends the bar, and a click on a disabled caption is ignored.
      if (mouse_row_in_window() != row_) return;
      int i = item_at_column(mouse_col_in_window());
      if (!i) return;
      if (item_enabled(i)) current = i, open = true;
    } else if (char l = event_letter(e)) {
      if (int i = item_with_letter(l)) current = i, open = true;
    }
  }
}

BWvtMenu::Move BWvtMenu::activate(int n) {
  const HotKey& h = aHotKeys[size_t(n - 1)];
  if (!h.submenu) {
    // The closure is stored, not run; Track's caller runs it.
    last_ = h.action;
    return Move::Chosen;
  }
  return drop_down(n);
}

BWvtMenu::Move BWvtMenu::drop_down(int n) {
  Console& c = console();
  BWvtMenu& sub = *aHotKeys[size_t(n - 1)].submenu;
  const int items = sub.count();
  if (items == 0) return Move::Leave;
  int inner = 0;
  for (int i = 1; i <= items; ++i) {
    auto [label, keyname] = caption_parts(sub.item_caption(i));
    // inner is the widest label, plus two blanks and the key name when there is one; width adds
    // the frame and a blank on each side. A 10-character label with a 5-character key name gives
    // inner 17 and width 21.
    int w = int(menu_caption_text(label).size());
    if (!keyname.empty()) w += 2 + int(keyname.size());
    inner = std::max(inner, w);
  }
  const int width = inner + 4;
  const int top = row_ + 1, bottom = top + items + 1;
  int left = columns_.size() >= size_t(n) ? columns_[size_t(n - 1)] : 0;
  // The box starts under its caption but is pushed left to fit: 80 columns, width 21 and caption
  // column 70 give left 59.
  if (left + width > c.cols()) left = std::max(0, c.cols() - width);
  const int right = left + width - 1;
  // Whatever ends the loop, the screen under the box is put back at the end.
  std::string saved = c.save(top, left, bottom, right);
  // 0 when every item is disabled; the guards below then keep Up, Down and Enter from doing
  // anything.
  int current = sub.next_enabled(0, 1);
  draw_bar(n);
  Move result = Move::Leave;
  bool done = false;
  while (!done) {
    c.box(top, left, bottom, right, kFrameSingle, bar_attr());
    for (int i = 1; i <= items; ++i) {
      auto [label, keyname] = caption_parts(sub.item_caption(i));
      Attr normal = !sub.item_enabled(i) ? disabled_attr() : i == current ? current_attr() : bar_attr();
      Attr letter = !sub.item_enabled(i) || i == current ? normal : letter_attr();
      c.write(top + i, left + 1, std::string(size_t(inner + 2), ' '), normal);
      write_caption(top + i, left + 2, label, normal, letter);
      if (!keyname.empty()) c.write(top + i, right - 1 - int(keyname.size()), keyname, normal);
    }
    Event e = c.wait(0, Input::All);
    auto choose = [&](int i) {
      if (!sub.item_enabled(i)) return;
      const HotKey& h = sub.aHotKeys[size_t(i - 1)];
      // Menus go two levels deep: a submenu in a submenu is not offered.
      if (!h.action.is_block()) return;
      last_ = h.action;
      result = Move::Chosen;
      done = true;
    };
    if (e.code == key::Esc || e.code == key::F10) {
      done = true;
    } else if (e.code == key::Up || e.code == key::WheelForward) {
      if (current) current = sub.next_enabled(current, -1);
    } else if (e.code == key::Down || e.code == key::WheelBackward) {
      if (current) current = sub.next_enabled(current, 1);
    } else if (e.code == key::Home) {
      current = sub.next_enabled(0, 1);
    } else if (e.code == key::End) {
      // Starting from 1 and stepping back lands on the last enabled item.
      current = sub.next_enabled(1, -1);
    } else if (e.code == key::Left || e.code == key::Right) {
      // Closes this submenu; run_bar then moves to the neighbouring caption.
      result = e.code == key::Left ? Move::Left : Move::Right;
      done = true;
    } else if (e.code == key::Enter) {
      if (current) choose(current);
    } else if (e.code == primary_click()) {
      int r = mouse_row_in_window(), col = mouse_col_in_window();
      if (r > top && r < bottom && col > left && col < right) {
        // Inside the frame, row r - top is the item number.
        choose(r - top);
      } else if (r == row_ && item_at_column(col) && item_at_column(col) != n) {
        int i = item_at_column(col);
        // A click on a disabled caption leaves result at Leave, which ends the bar.
        if (item_enabled(i)) {
          target_ = i;
          result = Move::To;
        }
        done = true;
      } else {
        done = true;
      }
    } else if (char l = event_letter(e)) {
      if (int i = sub.item_with_letter(l)) choose(i);
    }
  }
  c.restore(top, left, bottom, right, saved);
  return result;
}

}  // namespace kpr
