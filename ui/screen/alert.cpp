/*
 * Shows one message box and returns the caller's 1-based number of what was chosen, or 0 on Esc. A
 * number in choices gives a box that waits that many seconds. An array holding a form field goes
 * to the form engine. Any other labels are read into entries, skipping blank ones. A text selector
 * runs a multi-choice list that writes a chooser string back into that text; a numeric selector
 * runs a single-choice list; otherwise a row of buttons is shown. MYALERTBOX splits the text at
 * ';', wraps it and fits it to the desktop, then opens the dialog window that each runner's
 * DialogGuard closes.
 */
#include "ui/screen/alert.h"

#include <algorithm>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "ui/screen/colors.h"
#include "ui/forms/form_box.h"
#include "ui/help/help_calls.h"
#include "ui/lists/list_chooser.h"
#include "ui/screen/screen.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

// One label the box shows, with its number in the caller's list.
struct Entry {
  std::string text;
  // Kept because blank labels are skipped: with labels {"Tak", "", "Nie"}, "Nie" is shown second
  // and answers 3.
  size_t index = 0;  // 1-based, in the caller's numbering
  Value key;         // second element of an array label (chooser entries)
  Value topic;
};

struct Entries {
  std::vector<Entry> shown;
  std::vector<bool> selectable;  // one per shown entry
};

// A form field is an object whose class is GET or BGET.
bool is_form_field(const Value& v) {
  if (!v.is_object() || !v.object()) return false;
  std::string name = v.object()->class_name();
  return name == "GET" || name == "BGET";
}

// A pair {label, selectable flag}.
bool is_flag_pair(const Value& v) { return v.is_array() && v.arr().size() == 2 && at(v, 2).is_logical(); }

// An array label shows its first element, either text or the text a block returns when called with
// the whole label; anything else gives empty text, and the label is skipped.
std::string label_text(const Value& label) {
  if (label.is_text()) return label.text();
  if (label.is_array()) {
    const Value& first = at(label, 1);
    if (first.is_text()) return first.text();
    if (first.is_block()) {
      Value r = first(label);
      return r.is_text() ? r.text() : std::string();
    }
  }
  return {};
}

// A help array gives each entry the topic at its caller number; any other value is the topic for
// every entry.
Value topic_of(const Value& help, size_t index) {
  if (help.is_array()) return at(help, index);
  return help;
}

Entries read_entries(const Value& labels, const Value& help, bool trim_labels) {
  Entries out;
  std::vector<bool> flags;
  const Array& a = labels.arr();
  for (size_t i = 0; i < a.size(); ++i) {
    Value label = a[i];
    if (is_flag_pair(label)) {
      flags.push_back(at(label, 2).logical());
      label = at(label, 1);
    }
    std::string t = label_text(label);
    if (std::string(alltrim(t)).empty()) continue;
    Entry e;
    e.text = trim_labels ? std::string(alltrim(t)) : t;
    e.index = i + 1;
    if (label.is_array()) e.key = at(label, 2);
    e.topic = topic_of(help, i + 1);
    out.shown.push_back(std::move(e));
  }
  out.selectable.assign(out.shown.size(), true);
  // Flags are used only when their count equals the shown entries; otherwise every entry is
  // selectable.
  if (flags.size() == out.shown.size()) out.selectable = flags;
  return out;
}

// The dialog window of a box, closed when the box ends however it ends.
struct DialogGuard {
  // Closing in the destructor ends the dialog window on every return path of the runner.
  ~DialogGuard() { DLGALERTEPILOG(); }
};

// F1 shows the topic's help and Shift+F1 opens it for editing; true means the key was used.
bool is_help_key(const Event& e, const Value& topic) {
  if (e.code == key::F1) {
    help::show_text(help::item(topic));
    return true;
  }
  if (e.code == key::ShiftF1) {
    help::edit(topic);
    return true;
  }
  return false;
}

int run_timed(const AlertArgs& a, const std::string& text, double seconds) {
  BoxScope scope(a.help);
  MYALERTBOX(text, BoxKind::Timed, 0, 0, {}, a.trim, a.align, a.top, a.left, a.title_bar);
  DialogGuard guard;
  if (seconds >= 0) console().inkey(seconds);
  return 0;
}

int run_buttons(const AlertArgs& a, const std::string& text, const Entries& en) {
  BoxScope scope(a.help);
  int width = 0;
  // The labels and the two-column gaps between them: "Tak" and "Nie" need 3+2+3+2-2 = 8 columns.
  for (const auto& e : en.shown) width += int(e.text.size()) + 2;
  width -= 2;
  AlertBox box = MYALERTBOX(text, BoxKind::Buttons, 1, width, {}, a.trim, a.align, a.top, a.left, a.title_bar);
  DialogGuard guard;
  Console& c = console();
  std::vector<int> cols;
  int x = box.choice_left;
  for (const auto& e : en.shown) cols.push_back(x), x += int(e.text.size()) + 2;
  int n = int(en.shown.size()), cur = 0;
  // The start is matched against the caller's numbers; when none matches, the first button is
  // current.
  if (a.start.is_number())
    for (int i = 0; i < n; ++i)
      if (double(en.shown[size_t(i)].index) == a.start.number()) cur = i;
  Attr normal = c.standard(), high = c.enhanced();
  for (;;) {
    for (int i = 0; i < n; ++i) c.write(box.choice_top, cols[size_t(i)], en.shown[size_t(i)].text, i == cur ? high : normal);
    c.set_cursor(box.choice_top, cols[size_t(cur)]);
    Event e = c.wait(0);
    switch (e.code) {
      // The arrows stop at the ends instead of wrapping around.
      case key::Left: case key::Up: case key::ShiftTab: cur = std::max(0, cur - 1); break;
      case key::Right: case key::Down: case key::Tab: cur = std::min(n - 1, cur + 1); break;
      case key::Home: cur = 0; break;
      case key::End: cur = n - 1; break;
      case key::Enter: return int(en.shown[size_t(cur)].index);
      case key::Esc: case key::RightDouble: return 0;
      // A click answers only when it lands on a label's own columns in the choice row; anywhere
      // else it is ignored.
      case key::LeftDown: case key::LeftDouble: {
        int r = mouse_row_in_window(), col = mouse_col_in_window();
        for (int i = 0; i < n; ++i)
          if (r == box.choice_top && col >= cols[size_t(i)] && col < cols[size_t(i)] + int(en.shown[size_t(i)].text.size()))
            return int(en.shown[size_t(i)].index);
        break;
      }
      default: is_help_key(e, a.help); break;
    }
  }
}

// Handles the keys both lists share: help, the scroll bar's arrows, the
// secondary double click. Answers -1 when the key is not one of them.
int shared_list_keys(ListState& s, const Event& e, const Value& topic) {
  if (is_help_key(e, topic)) return kListGoOn;
  if (e.code == key::RightDouble) return kListLeave;
  if (e.code == key::LeftDown && s.count > s.rows() && mouse_col_in_window() == s.right + 1) {
    int r = mouse_row_in_window();
    if (r == s.top && s.current > 1) --s.current;
    if (r == s.bottom && s.current < s.count) ++s.current;
    return kListGoOn;
  }
  return -1;
}

void draw_scroll_bar(const ListState& s) {
  if (s.count > s.rows()) VSCROLLBAR(s.top, s.right + 1, s.bottom, s.count, s.current, s.row());
}

int run_single(const AlertArgs& a, const std::string& text, const Entries& en, int start) {
  BoxScope scope(a.help);
  int width = 0;
  for (const auto& e : en.shown) width = std::max(width, int(e.text.size()));
  int n = int(en.shown.size());
  AlertBox box = MYALERTBOX(text, BoxKind::List, n, width, a.heading, a.trim, a.align, a.top, a.left, a.title_bar);
  DialogGuard guard;
  Console& c = console();
  // Uses the colour C_R when it exists and restores the previous colour once the list ends.
  std::string before = c.set_colour(colour_or("C_R", c.colour_string()));
  ListState s{box.choice_top, box.choice_left, box.choice_bottom, box.choice_right, n, 1, 1};
  int pos = 1;
  for (int i = 0; i < n; ++i)
    if (int(en.shown[size_t(i)].index) == start) pos = i + 1;
  auto handler = [&](ListState& st, int mode, const Event& e) -> int {
    if (mode == kListIdle) {
      draw_scroll_bar(st);
      return kListGoOn;
    }
    if (mode == kListNothing) return kListLeave;
    int shared = shared_list_keys(st, e, en.shown[size_t(st.current - 1)].topic);
    if (shared >= 0) return shared;
    switch (e.code) {
      case key::Home:
        // Home and End move to the first and last selectable entry and leave the cursor where it
        // is when none is selectable.
        for (int i = 1; i <= st.count; ++i)
          if (en.selectable[size_t(i - 1)]) { st.current = i; break; }
        return kListGoOn;
      case key::End:
        for (int i = st.count; i >= 1; --i)
          if (en.selectable[size_t(i - 1)]) { st.current = i; break; }
        return kListGoOn;
      case key::Enter: return kListChoose;
      case key::Esc: return kListLeave;
      // Other keys go back to list_choose as kListJump, while mouse events not handled here just
      // continue.
      default: return e.mouse() ? kListGoOn : kListJump;
    }
  };
  // Opens with the start entry at most half a page down, so it lies near the middle when it can.
  int chosen = list_choose(s, [&](int i) { return en.shown[size_t(i - 1)].text; }, en.selectable, handler, pos,
                           std::min(pos - 1, s.rows() / 2));
  c.set_colour(before);
  // The list answers a shown position, and the caller gets back its own number.
  return chosen ? int(en.shown[size_t(chosen - 1)].index) : 0;
}

int run_multi(const AlertArgs& a, const std::string& text, const Entries& en, Value& result) {
  // The current text's length is the room the chooser string must fit in.
  const size_t field_width = result.text().size();
  struct Item {
    std::string text;
    Value key;
    bool all = false;
    bool chosen = false;
    size_t index = 0;
  };
  std::vector<Item> items;
  bool every_key = std::all_of(en.shown.begin(), en.shown.end(), [](const Entry& e) { return !e.key.is_nil(); });
  // The "all" entry is offered only with a non-blank start text and when every entry has a key; it
  // starts chosen when the result begins with kAllMark, and it pushes the other numbers up by one.
  if (a.start.is_text() && !std::string(alltrim(a.start.text())).empty() && every_key)
    items.push_back({std::string("»"_cp) + std::string(alltrim(a.start.text())), Value(std::string(kAllMark)), true,
                     result.text().starts_with(kAllMark), 1});
  const size_t shift = items.size();
  for (const auto& e : en.shown) items.push_back({e.text, e.key, false, CHOOSED(result, e.key), e.index + shift});

  auto build = [&] {
    bool all = false;
    std::vector<std::string> keys;
    for (const auto& it : items)
      if (it.chosen) {
        if (it.all) all = true;
        else keys.push_back(chooser_key_text(it.key));
      }
    return build_chooser_string(all, keys);
  };

  Value topics = a.help.is_nil() ? Value("___CHOOSER") : a.help;
  BoxScope scope(topics);
  int width = 0;
  for (const auto& it : items) width = std::max(width, int(it.text.size()) + 2);
  int n = int(items.size());
  AlertBox box = MYALERTBOX(text, BoxKind::List, n, width, a.heading, a.trim, a.align, a.top, a.left, a.title_bar);
  DialogGuard guard;
  Console& c = console();
  std::string before = c.set_colour(colour_or("C_R", c.colour_string()));
  ListState s{box.choice_top, box.choice_left, box.choice_bottom, box.choice_right, n, 1, 1};
  auto label = [&](int i) {
    const Item& it = items[size_t(i - 1)];
    // An entry without a key shows a mark, and Space on it only sounds a tone.
    std::string mark = it.key.is_nil() ? std::string("■"_cp) : it.chosen ? ">" : " ";
    return mark + " " + it.text;
  };
  auto handler = [&](ListState& st, int mode, const Event& e) -> int {
    if (mode == kListIdle) {
      draw_scroll_bar(st);
      return kListGoOn;
    }
    if (mode == kListNothing) return kListLeave;
    Item& it = items[size_t(st.current - 1)];
    Value topic = it.all || it.index - shift < 1 ? topics : topic_of(topics, it.index - shift);
    int shared = shared_list_keys(st, e, topic);
    if (shared >= 0) return shared;
    switch (e.code) {
      case key::Space:
        if (it.key.is_nil()) {
          c.tone(100, 1);
        } else {
          it.chosen = !it.chosen;
          // A toggle that makes the chooser string longer than the field is undone after a
          // message.
          if (build().size() > field_width) {
            MYALERT("Zbyt dużo wybranych!"_cp);
            it.chosen = false;
          }
        }
        return kListGoOn;
      case key::Enter: return kListChoose;
      case key::Esc: return kListLeave;
      default: return kListGoOn;
    }
  };
  std::vector<bool> all_selectable(size_t(n), true);
  int chosen = list_choose(s, label, all_selectable, handler, 1, 0);
  c.set_colour(before);
  if (!chosen) return 0;
  // The field is written only on Enter, padded back to its width; Esc leaves it as it was.
  result = Value(padr(build(), field_width));
  return int(items[size_t(chosen - 1)].index);
}

}  // namespace

AlertBox MYALERTBOX(std::string_view text, BoxKind kind, int rows, int width, const Value& heading, bool trim_lines,
                    int align, std::optional<int> top, std::optional<int> left, bool title_bar) {
  Console& c = console();
  // Message lines and choices are kept at most 9 columns narrower than the desktop.
  const int widest = c.desktop_cols() - 9;
  const bool form = kind == BoxKind::Form;
  // A form box may use all but 5 desktop rows; other boxes half the desktop less 5, but no fewer
  // than kStatusRow.
  int most = form ? c.desktop_rows() - 5 : std::max(c.desktop_rows() / 2 - 5, Console::kStatusRow);
  // The box and its edge lie between the header rows and the status line:
  // what it holds takes at most the rows inside the edge, and a box that
  // needs them gives up its empty top and bottom rows, then its caption,
  // then the empty row above the choices.
  const int room = Console::kEdgeLastRow - Console::kEdgeFirstRow + 1 - 2;
  most = std::min(most, room);

  std::vector<std::string> lines;
  if (!text.empty()) {
    size_t p = 0;
    for (;;) {
      // Each ';' starts a new piece, which is wrapped to the widest width; an empty piece still
      // gives an empty line, so "Błąd;;Koniec" makes three lines.
      size_t semi = text.find(';', p);
      std::string_view piece = text.substr(p, semi == std::string_view::npos ? std::string_view::npos : semi - p);
      std::string part = trim_lines ? std::string(alltrim(piece)) : std::string(piece);
      std::vector<std::string> wrapped = wrap_lines(part, widest);
      if (wrapped.empty()) wrapped.push_back("");
      for (auto& w : wrapped) lines.push_back(trim_lines ? std::string(alltrim(w)) : w);
      if (semi == std::string_view::npos) break;
      p = semi + 1;
    }
  }
  const bool has_heading = heading.is_text() && rows > 0;
  int gap = rows > 0 ? 1 : 0;  // the empty row between the message and the choices
  const int heading_rows = has_heading ? 1 : 0;
  if (kind == BoxKind::Buttons || kind == BoxKind::List) {
    // Button and list boxes first cap the message at two rows under the limit; other boxes cap the
    // choices and then cut the message to what is left.
    lines.resize(std::min(lines.size(), size_t(std::max(0, most - 2))));
    // A list scrolls: it gives up rows before the box gives up anything.
    const int kept = kind == BoxKind::List ? room - 2 - (title_bar ? 1 : 0) : most;
    rows = std::min(rows, std::max(1, kept - int(lines.size()) - gap - heading_rows));
    rows = std::min(rows, most - int(lines.size()) - gap - heading_rows);
  } else {
    rows = std::min(rows, most - 2);
    lines.resize(std::min(lines.size(), size_t(std::max(0, most - rows - gap - heading_rows))));
  }
  rows = std::max(rows, 0);
  int content = int(lines.size()) + rows + gap + heading_rows;
  int pad = 1;
  if (content + 2 + (title_bar ? 1 : 0) > room) pad = 0;
  if (content + (title_bar ? 1 : 0) > room) title_bar = false;
  if (content > room && gap > 0 && !lines.empty()) {
    gap = 0;
    --content;
  }
  const int choice_width = std::min(width, widest);
  int widest_content = choice_width;
  for (const auto& l : lines) widest_content = std::max(widest_content, int(l.size()));
  if (has_heading) widest_content = std::max(widest_content, std::min(widest, int(heading.text().size())));

  AlertBox box;
  // Two columns on each side, as the lines are written from column 2.
  box.cols = widest_content + 4;
  box.rows = content + 2 * pad;
  int t = top.value_or(-1), l = left.value_or(-1);
  const int bar = title_bar ? 1 : 0;
  // A given position is clamped so that the box fits on screen and stays below the title bar; a
  // missing position passes to DLGALERTPROLOG as -1.
  if (t >= 0) t = std::clamp(t, bar, std::max(bar, Console::kRows - box.rows));
  if (l >= 0) l = std::clamp(l, 0, std::max(0, Console::kCols - box.cols));
  DLGALERTPROLOG(t, l, box.rows, box.cols, {}, title_bar);

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string shown = align == 1   ? padl(lines[i], size_t(widest_content))
                        : align == 2 ? padr(lines[i], size_t(widest_content))
                                     : padc(lines[i], size_t(widest_content));
    c.write(int(i) + pad, 2, shown);
  }
  box.lines = std::move(lines);
  box.choice_top = int(box.lines.size()) + gap + heading_rows + pad;
  // Centred choices start halfway across the spare width: a box 24 columns wide with choices 8
  // wide starts them at (24-8+1)/2 = 8.
  box.choice_left = align == 0 ? (box.cols - choice_width + 1) / 2 : 2;
  box.choice_bottom = box.choice_top + rows - 1;
  box.choice_right = box.choice_left + choice_width - 1;
  if (has_heading) {
    // A heading wider than the choices starts further left, inside the box.
    std::string_view h = std::string_view(heading.text()).substr(0, size_t(widest_content));
    c.write(box.choice_top - 1, std::max(2, std::min(box.choice_left, box.cols - 2 - int(h.size()))), h);
  }
  return box;
}

int MYALERT(AlertArgs a) {
  std::string text = a.text.is_text() ? a.text.text() : std::string();
  if (a.choices.is_number()) return run_timed(a, text, a.choices.number());
  // With no array of choices, the box shows a single label.
  Value labels = a.choices.is_array() ? PREPLABELS(a.choices) : make_array({"Naciśnij ENTER lub ESC"_cp});
  if (!labels.is_array()) return 0;
  // An array of form fields is a form box, run by the form engine.
  for (const Value& v : labels.arr())
    if (is_form_field(v)) return MYALERT_form(a);
  Entries en = read_entries(labels, a.help, a.trim);
  if (en.shown.empty()) return 0;
  // With a selector, the topics of the shown entries are passed to help::offered before the list
  // opens.
  if (a.selector) {
    std::vector<Value> topics;
    for (const auto& e : en.shown) topics.push_back(e.topic);
    help::offered("list", topics);
  }
  if (a.selector && a.selector->is_text()) return run_multi(a, text, en, *a.selector);
  if (a.selector && a.selector->is_number()) return run_single(a, text, en, int(a.selector->number()));
  return run_buttons(a, text, en);
}

int MYALERT(std::string_view text) {
  AlertArgs a;
  a.text = Value(text);
  return MYALERT(std::move(a));
}

int MYALERT(std::string_view text, const std::vector<std::string>& buttons, int first) {
  AlertArgs a;
  a.text = Value(text);
  Array labels;
  for (const auto& b : buttons) labels.push_back(Value(b));
  a.choices = Value::array(std::move(labels));
  a.start = Value(first);
  return MYALERT(std::move(a));
}

Value MYALERT_fn(std::span<Value> args) {
  AlertArgs a;
  a.text = arg(args, 1);
  a.choices = arg(args, 2);
  a.heading = arg(args, 3);
  a.start = arg(args, 4);
  // The selector points at the caller's fifth argument, so the chooser string is written back into
  // it.
  if (args.size() >= 5) a.selector = &args[4];
  a.help = arg(args, 6);
  if (arg(args, 7).is_number()) a.top = to_int(arg(args, 7).number());
  if (arg(args, 8).is_number()) a.left = to_int(arg(args, 8).number());
  if (arg(args, 10).is_logical()) a.trim = arg(args, 10).logical();
  if (arg(args, 11).is_number()) a.align = to_int(arg(args, 11).number());
  if (arg(args, 12).is_logical()) a.title_bar = arg(args, 12).logical();
  return Value(MYALERT(std::move(a)));
}

std::string CHOOSER(const std::string& current, const Value& entries, const Value& text, const Value& all) {
  Value result(current);
  AlertArgs a;
  a.text = text;
  a.choices = entries;
  // Any non-empty value of all adds the "all" entry under a fixed label.
  if (!all.empty()) a.start = Value("░WSZYSTKIE"_cp);
  a.selector = &result;
  // The new string is returned only when the box ended on Enter; Esc gives back the current one.
  return MYALERT(std::move(a)) ? result.text() : current;
}

void announce_later(std::string_view item_text) {
  std::string name(alltrim(item_text));
  // The hot character and its separator are not part of the name.
  if (name.size() > 2 && (name[1] == ' ' || name[1] == '.')) name = std::string(alltrim(substr(name, 3)));
  ui_bridge::alert(name + std::string(";Ta funkcja nie jest jeszcze dostępna."_cp));
}

}  // namespace kpr
