// The form register's command bar (EWCHOICE) with its keys and mouse, the
// hiding and restoring of its items, and the keys bound while it waits.
#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "ui/screen/colors.h"
#include "ui/registers/form_register.h"
#include "ui/help/help_calls.h"
#include "ui/help/key_macros.h"
#include "ui/screen/menu.h"
#include "ui/lists/pick_list.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr {

using namespace form_register;

namespace {

// A number truncated by to_int, anything else the fallback.
int num(const Value& v, int fallback = 0) { return v.is_number() ? to_int(v.number()) : fallback; }

}  // namespace

// --- The command bar ----------------------------------------------------------------

namespace {

// The ten default labels in command order; RESTMENU(n) puts back entry n-1.
constexpr std::string_view kDefaultLabels[10] = {"Szukaj", "Następny"_cp, "Poprzedni", "Dopisz", "Aktualizuj",
                                                "Kasuj",  "Różne"_cp,    "Wydrukuj",  "F-spec", "Zakończ"_cp};

// The drawing state of one EWCHOICE call: the screen row, first column, gap between labels, the
// labels, the help topics and the laid-out items.
struct Bar {
  int row = 2, col = 0, gap = 1;
  Value labels, help;
  std::vector<MenuItem> items;
};

// Points at the Bar on the stack of the EWCHOICE that is waiting, or null. A bar opened from a hot
// key saves the outer pointer and restores it, so menu_change always redraws the innermost waiting
// bar.
Bar*& bar_now() {
  static Bar* b = nullptr;
  return b;
}

void draw_item(const Bar& b, const MenuItem& m, std::string_view colour) {
  console().write(b.row + m.row_offset, b.col + m.col_offset, m.label, public_attr(colour));
}

// Lays the items out again from the labels and clears the whole row in C_R1 before drawing each
// item, so a label that is gone or shorter leaves nothing behind.
void build_bar(Bar& b) {
  b.items = horizontal_items(b.labels, b.help, b.col, b.gap);
  Console& c = console();
  c.clear(b.row, 0, b.row, c.max_col(), public_attr("C_R1"));
  for (const MenuItem& m : b.items) draw_item(b, m, "C_R1");
}

// The vector position of the shown item carrying label number index, or -1 when no shown item has
// it.
int item_of(const Bar& b, int index) {
  for (size_t i = 0; i < b.items.size(); ++i)
    if (int(b.items[i].index) == index) return int(i);
  return -1;
}

// A mouse event code that a variable may override; a non-number keeps the default.
int mouse_setting(std::string_view name, int fallback) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : fallback;
}

}  // namespace

int EWCHOICE(int row, int first_column, int gap, const Value& labels, int last_chosen, int current,
             const Value& help_topics) {
  Console& c = console();
  Bar b;
  b.row = row, b.col = first_column, b.gap = gap, b.labels = labels, b.help = help_topics;
  Bar* outer = bar_now();
  bar_now() = &b;
  // Puts the outer bar back on every return, including the early returns for an empty bar.
  struct Restore {
    Bar* outer;
    ~Restore() { bar_now() = outer; }
  } restore{outer};
  build_bar(b);
  // An empty bar answers 0, as Esc does.
  if (b.items.empty()) return 0;
  offer_topics("command bar", b.items);
  // The highlight starts on current if it is shown, else on last_chosen, else on the first item.
  int cur = item_of(b, current);
  if (cur < 0) cur = item_of(b, last_chosen);
  if (cur < 0) cur = 0;
  // Kept so the bar is drawn again at the end if a hot key changed the number of items.
  const size_t shown_before = b.items.size();
  const int primary = mouse_setting("DODMOUSEBTN", key::LeftDown);
  const int primary_double = mouse_setting("DODMOUSEDBL", key::LeftDouble);
  const int secondary_double = mouse_setting("DODMOUSEDBLREV", key::RightDouble);
  Part& p = active();
  int answer = -1;
  bool movement = false;
  while (answer < 0) {
    MenuItem& m = b.items[size_t(cur)];
    // The item's help is looked up when the keyboard is idle, or when F1
    // arrives typed ahead.
    if (c.peek(Input::All).code == 0) {
      look_up_help(m);
      help::show_line(m.help_item);
    }
    // The waiting item is highlighted in C_I1 and drawn back in C_R1 after any event but a mouse
    // move, so moving the mouse does not make it flicker.
    draw_item(b, m, "C_I1");
    DISPMEMO();
    Event e = c.wait(0, Input::All);
    if (e.code != key::MouseMove) draw_item(b, m, "C_R1");
    const int n = int(b.items.size());
    // Enter and Esc both answer the item's number here; Esc becomes 0 at the end through last_key.
    if (e.code == key::Esc || e.code == key::Enter) {
      answer = int(m.index);
    } else if (e.code == key::F1) {
      draw_item(b, m, "C_I");
      look_up_help(m);
      help::show_text(m.help_item);
    } else if (e.code == key::ShiftF1) {
      help::edit_and_show_line(m.topic, m.help_item);
    } else if (!c.key_binding(e.code).is_nil()) {
      // The key's closure gets {99} and may overwrite it with the answer to give. menu_changed is
      // cleared first, so only a change made by this key causes a rebuild.
      Value args[] = {Value(99)};
      now().menu_changed = false;
      c.run_key_binding(e, args);
      // A screen run from the key may have left another area selected.
      select_part(active());
      c.push_key(key::None);
      c.wait(-1);
      // The key changed the labels, for example through DELMENU, RESTMENU or PUTMENU; the
      // highlight is clamped to the new last item, and an empty bar answers 0.
      if (now().menu_changed) {
        build_bar(b);
        if (b.items.empty()) return 0;
        cur = std::min(cur, int(b.items.size()) - 1);
      }
      // A non-number left in the argument answers 99.
      answer = num(args[0], 99);
    } else if (e.code == key::F2) {
      answer = 19;
    } else if (e.code == key::Left) {
      // Left and Right wrap: Left on the first item goes to item n-1.
      cur = cur == 0 ? n - 1 : cur - 1;
    } else if (e.code == key::Right) {
      cur = cur == n - 1 ? 0 : cur + 1;
    } else if (e.ctrl() && e.letter) {
      // Ctrl+C is not PgDn: a Ctrl+letter moves nothing.
    } else if (e.code == key::Up || e.code == key::Down || e.code == key::Home || e.code == key::End ||
               e.code == key::PgUp || e.code == key::PgDn) {
      answer = e.code == key::Up     ? 11
               : e.code == key::Down ? 12
               : e.code == key::Home ? 13
               : e.code == key::End  ? 14
               : e.code == key::PgUp ? 18
                                     : 17;
      movement = true;
    } else if (e.code == primary || e.code == primary_double) {
      int mr = mouse_row_in_window(), mc = mouse_col_in_window();
      // Clicks on the scroll arrows at column right+1 answer 12 or 11, but only when more than one
      // record fits. A click on another record of the list answers 21 for below or 20 for above,
      // and HITTEST's signed distance is stored in mouse_distance. Any other click lands on the
      // bar row.
      if (p.per_window > 1 && MOUSEINDOWN(mr, mc, p.last_row, p.right + 1)) {
        answer = 12, movement = true;
      } else if (p.per_window > 1 && MOUSEINUP(mr, mc, p.top, p.right + 1)) {
        answer = 11, movement = true;
      } else if (int d = HITTEST(p.top, p.left, p.last_row, p.right, mr, mc, p.row, p.rows_per_record);
                 p.rows_per_record > 0 && MOUSEINLIST(p.top, p.left, p.last_row, p.right, mr, mc) && d != 0) {
        now().mouse_distance = d;
        answer = d > 0 ? 21 : 20;
        movement = true;
      } else {
        for (size_t i = 0; i < b.items.size(); ++i) {
          const MenuItem& it = b.items[i];
          int from = b.col + it.col_offset, to = from + int(it.label.size()) - 1;
          if (mr == b.row && mc >= from && mc <= to) {
            cur = int(i);
            // A single click only moves the highlight; a double click chooses the item, unless
            // both settings are the same code.
            if (e.code == primary_double && e.code != primary) answer = int(it.index);
          }
        }
      }
    } else if (e.code == secondary_double) {
      // Input is flushed, then an Esc is pushed and read, so last_key is Esc and the call answers
      // 0.
      c.flush();
      c.push_key(key::Esc);
      c.wait(0, Input::All);
      answer = 0;
    } else if (e.code > 0 && e.code < 256) {
      // A plain character chooses at once the item item_of_letter finds for it; a character no
      // item matches is ignored.
      if (int i = item_of_letter(b.items, e.code); i >= 0) {
        cur = i;
        answer = int(b.items[size_t(i)].index);
      }
    }
  }
  // A movement answer leaves the current item highlighted.
  if (movement) draw_item(b, b.items[size_t(cur)], "C_I1");
  if (b.items.size() != shown_before) build_bar(b);
  // Esc as the last key overrides the answer with 0.
  if (c.last_key() == key::Esc) return 0;
  return answer;
}

namespace {

// Writes the label into slot n of AM_K only when n is within the array, marks the running instance
// so a waiting EWCHOICE rebuilds after a hot key, redraws the waiting bar at once and answers
// MW_K.
int menu_change(int n, const Value& label) {
  Value am_k = vars::get("AM_K");
  if (am_k.is_array() && n >= 1 && size_t(n) <= am_k.arr().size()) at_ref(am_k, size_t(n)) = label;
  now().menu_changed = true;
  if (Bar* b = bar_now()) build_bar(*b);
  return num(vars::get("MW_K"));
}

}  // namespace

// Puts 0 in slot n, and MW_K drops by one when it is at least n: MW_K 5 with DELMENU(3) gives 4.
int DELMENU(int n) {
  int cmd = num(vars::get("MW_K"));
  if (cmd >= n) vars::set("MW_K", Value(cmd - 1));
  return menu_change(n, Value(0));
}

int RESTMENU(int n) {
  // Only items 1 to 10 have defaults; outside that range nothing changes and MW_K is answered.
  if (n < 1 || n > 10) return num(vars::get("MW_K"));
  return menu_change(n, Value(kDefaultLabels[n - 1]));
}

// Answers the label the slot held before the change; menu_change's answer is dropped.
Value PUTMENU(int n, const Value& label) {
  Value am_k = vars::get("AM_K");
  Value old = at(am_k, size_t(std::max(0, n)));
  menu_change(n, label);
  return old;
}

// --- Keys ------------------------------------------------------------------------------

namespace {

// F10 redraws the active part and then runs F_FRMZAPL.
void bind_keys() {
  ZER_DEF_KLAW();
  console().set_key(key::F10, Value::block([](std::span<Value>) {
                      redisplay();
                      F_FRMZAPL();
                      return Value();
                    }));
  SET_T();
  // A list register run from a hot key marks the form register as gone.
  if (running()) set_form_register_running(true);
}

// Undoes bind_keys in reverse order: F10 is unbound first, and UNSET_T and CZYT_DEF_KLAW pair with
// SET_T and ZER_DEF_KLAW.
void unbind_keys() {
  console().set_key(key::F10, Value());
  UNSET_T();
  CZYT_DEF_KLAW();
}

}  // namespace

namespace form_register {

void register_command_bar_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  // A script argument as an int: for EWCHOICE, row and column fall back to 0, and the gap, last
  // choice and current item fall back to 1.
  auto n = [](Args a, size_t i, int fallback = 0) { return num(arg(a, i), fallback); };
  add("EWCHOICE", [n](Args a) {
    return Value(EWCHOICE(n(a, 1), n(a, 2), n(a, 3, 1), arg(a, 4), n(a, 5, 1), n(a, 6, 1), arg(a, 7)));
  });
  add("DELMENU", [n](Args a) { return Value(DELMENU(n(a, 1))); });
  add("RESTMENU", [n](Args a) { return Value(RESTMENU(n(a, 1))); });
  add("PUTMENU", [n](Args a) { return PUTMENU(n(a, 1), arg(a, 2)); });
  // Bind and unbind the register's keys from scripts; both answer nil.
  add("F_SETT", [](Args) { bind_keys(); return Value(); });
  add("F_UNSETT", [](Args) { unbind_keys(); return Value(); });
}

}  // namespace form_register

}  // namespace kpr
