// The form register's navigation within a part's scope: the page, the
// highlight and its arrows, the moves by record, page and to the ends, the
// header moves that re-scope the positions part and the focus change.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "ui/lists/browse.h"
#include "ui/screen/colors.h"
#include "ui/registers/form_register.h"
#include "ui/lists/pick_list.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr {

using namespace form_register;

namespace form_register {

// Works out what a scope stands for. A block is called. Non-blank text is compiled and evaluated,
// giving nil when the compile fails. Anything else gives nil, which blank_text reads as no limit.
Value scope_value(const Value& scope) {
  if (scope.is_block()) return scope.call();
  if (scope.is_text() && !alltrim(scope.text()).empty()) {
    expr::Compiled c = expr::compile(scope.text());
    return c.ok() ? c.block.call() : Value();
  }
  return {};
}

bool blank_text(const Value& v) { return v.is_nil() || (v.is_text() && alltrim(v.text()).empty()); }

// Makes part index current, selects its area and runs f. It then restores the former index and the
// work area that was current before, which is not necessarily the one the former part selects.
void with_part(int index, const std::function<void()>& f) {
  Instance& s = now();
  int was = s.active;
  int area = table::current_area();
  s.active = index;
  select_part(active());
  f();
  s.active = was;
  table::select(area);
}

}  // namespace form_register

namespace {

int num(const Value& v, int fallback = 0) { return v.is_number() ? to_int(v.number()) : fallback; }

// Holds nowhere off the table's ends. On any record, an empty prefix always holds.
bool prefix_holds(const std::string& prefix) {
  table::Area& t = table::current();
  if (!t.used() || t.eof() || t.bof()) return false;
  return current_key_text().starts_with(prefix);
}

// A value that is not logical never excludes a record.
bool condition_holds(const Value& scope) {
  table::Area& t = table::current();
  if (!t.used() || t.eof()) return false;
  Value v = scope_value(scope);
  return !v.is_logical() || v.logical();
}

// Is there a record of the active scope n records away?
bool exists_at(long n) {
  // Probes by F_SKIP, so a prefix scope either takes all n steps or none. The cursor returns to
  // its starting record whatever the outcome.
  table::Area& t = table::current();
  uint32_t here = t.recno();
  bool ok = F_SKIP(Value(n), active().scope) == n && in_scope();
  t.go_to(here);
  return ok;
}

Attr arrow_attr() { return public_attr("C_I", "N/W"); }

void upper_arrow(Part& p) {
  // A single-record window has no arrows.
  if (p.per_window <= 1) return;
  // The cell right of the top row is saved once, so it can be put back when nothing lies above.
  if (p.arrow_top.empty()) p.arrow_top = console().save(p.top, p.right + 1, p.top, p.right + 1);
  // row+1 records back is the record just above the page. On row 2, for example, that is 3 back.
  if (exists_at(-(p.row + 1)))
    console().write(p.top, p.right + 1, "«"_cp, arrow_attr());
  else
    console().restore(p.top, p.right + 1, p.top, p.right + 1, p.arrow_top);
}

void lower_arrow(Part& p) {
  if (p.per_window <= 1) return;
  if (p.arrow_bottom.empty()) p.arrow_bottom = console().save(p.last_row, p.right + 1, p.last_row, p.right + 1);
  // per_window − row records ahead is the first record below the page. With 5 rows and the
  // highlight on row 1, that is 4 ahead.
  if (exists_at(p.per_window - p.row))
    console().write(p.last_row, p.right + 1, "»"_cp, arrow_attr());
  else
    console().restore(p.last_row, p.right + 1, p.last_row, p.right + 1, p.arrow_bottom);
}

// The max keeps the clear rectangle from inverting when last_row is above top.
void clear_window(const Part& p) { console().clear(p.top, p.left, std::max(p.top, p.last_row), p.right); }


}  // namespace

// --- Scopes --------------------------------------------------------------------------

long F_SKIP(const Value& nv, const Value& scope) {
  // A non-number count means 1.
  long n = nv.is_number() ? long(nv.number()) : 1;
  table::Area& t = table::current();
  if (!t.used()) return 0;
  Value v = scope_value(scope);
  const int dir = n < 0 ? -1 : 1;
  // Under a prefix scope the move is all or nothing. A jump of n that lands inside the prefix
  // returns n. Otherwise the cursor goes back and walks one record at a time in that direction,
  // stopping at the first record past the prefix or at an end, and returns 0. That leaves the
  // cursor there, not on the start.
  if (!v.is_logical()) {
    std::string prefix = blank_text(v) ? std::string() : search_text(v);
    uint32_t here = t.recno();
    t.skip(n);
    if (!t.eof() && !t.bof() && prefix_holds(prefix)) return n;
    t.go_to(here);
    for (;;) {
      t.skip(dir);
      if (t.eof() || t.bof() || !prefix_holds(prefix)) break;
    }
    return 0;
  }
  // Under a logical scope, only steps landing on records that meet the condition count. A stop at
  // eof or bof returns the signed number counted, for example −2 for a move of −5 that found two
  // matches.
  long count = 0;
  while (count < std::labs(n)) {
    uint32_t before = t.recno();
    t.skip(dir);
    // At bof with an unchanged record number, the skip could not move at all.
    if (t.eof() || (t.bof() && t.recno() == before)) break;
    if (condition_holds(scope)) ++count;
    if (t.bof()) break;
  }
  return dir * count;
}

bool F_ISINSCOPE(const Value& scope) {
  Value v = scope_value(scope);
  // A blank scope holds everywhere.
  if (blank_text(v)) return true;
  if (v.is_logical()) return v.logical();
  return prefix_holds(search_text(v));
}

bool F_SCOPEHOME(const Value& scope) {
  table::Area& t = table::current();
  bool found = false;
  if (t.used()) {
    Value v = scope_value(scope);
    // With no index order, a prefix cannot be sought, so the cursor goes to the top. Only a
    // logical scope then walks on to its first match.
    if (blank_text(v) || t.order() == 0) {
      t.go_top();
      if (v.is_logical())
        while (!t.eof() && !condition_holds(scope)) t.skip(1);
      found = !t.eof();
    } else if (v.is_logical()) {
      t.go_top();
      while (!t.eof() && !condition_holds(scope)) t.skip(1);
      found = !t.eof();
    } else {
      found = t.seek(Value(search_text(v)), false);
    }
  }
  // A scope with no record leaves the register marked not valid.
  if (!found) now().valid = 0;
  return found;
}

// --- Highlight and page --------------------------------------------------------------

namespace form_register {

void arrows(Part& p) {
  upper_arrow(p);
  lower_arrow(p);
}

}  // namespace form_register

void F_FRMZAPL() {
  table::Area& t = table::current();
  // A cursor at bof that still has records is moved to the first one before drawing.
  if (t.bof() && !t.eof()) t.go_top();
  Part& p = active();
  if (!in_scope()) {
    now().valid = 0;
    return;
  }
  now().valid = 1;
  std::string before = KOLOR1();
  vars::set("WS_WYS", Value(true));
  // Draws the highlighted row in the KOLOR1 colour with WS_WYS set, and restores the former colour
  // afterwards. A multi-record window also gets a '>' marker in the left column.
  int row = screen_row(p, p.row);
  if (p.per_window > 1) console().write(row, p.left, ">");
  fire_row(form_event::Display, row);
  fire_row(form_event::SupDisplay, row);
  console().set_colour(before);
  vars::set("WS_WYS", Value(false));
}

void F_FRMZGAS() {
  Part& p = active();
  // Takes the highlight off: blanks the marker and redraws the row. Cards and out-of-scope
  // positions are left alone.
  if (!in_scope() || p.per_window <= 1) return;
  int row = screen_row(p, p.row);
  console().write(row, p.left, " ");
  fire_row(form_event::Display, row);
  fire_row(form_event::SupDisplay, row);
}

namespace form_register {

Value action_redisplay(std::span<Value>) {
  Part& p = active();
  table::Area& t = table::current();
  p.drawn = 0;
  // A positive rows_per_record is a list of records. Zero or less is a single card.
  if (p.rows_per_record > 0) {
    if (!in_scope()) {
      F_SCOPEHOME(p.scope);
      p.row = 0;
    }
    uint32_t current = t.recno();
    // Back to the page's first record, counting what lies above.
    int passed = 0;
    // Walks back at most p.row records within the scope to find the page's first record. With the
    // highlight on row 3 but one record above it, passed is 1 and the highlight moves to row 1,
    // staying on the same record.
    while (passed < p.row && in_scope()) {
      uint32_t before = t.recno();
      if (F_SKIP(Value(-1), p.scope) != -1 || !in_scope()) {
        t.go_to(before);
        break;
      }
      ++passed;
    }
    clear_window(p);
    if (t.eof() || !in_scope()) {
      p.row = 0;
    } else {
      p.row = passed;
      // Draws from that first record down until the window is full or the scope ends. drawn ends
      // as the number of records shown.
      while (p.drawn < p.per_window) {
        fire(form_event::Current);
        fire_row(form_event::Display, screen_row(p, p.drawn));
        ++p.drawn;
        if (F_SKIP(Value(1), p.scope) != 1 || !in_scope()) break;
      }
    }
    // The cursor returns to the record it started on, which the highlight marks.
    t.go_to(current);
    if (t.eof() || !in_scope()) p.row = 0;
    arrows(p);
  } else {
    // A card is drawn over its labels: only its values are written.
    if (header_active()) positions_to_scope_start(false);
    if (in_scope()) {
      fire(form_event::Current);
      fire_row(form_event::Display, 0);
    }
  }
  fire(form_event::Current);
  return {};
}

}  // namespace form_register

int GETGETPOS() {
  Part& p = active();
  if (p.rows_per_record <= 0) return 0;
  // Finds the row for a record about to be entered. It is the row after those drawn, or 0 when the
  // register is not valid.
  int r = now().valid > 0 ? p.drawn : 0;
  // On a full page the window scrolls up by one record, the new record takes the last row, and the
  // upper arrow shows.
  if (r > p.per_window - 1) {
    console().scroll(p.top, p.left, p.last_row, p.right, p.rows_per_record);
    r = std::max(0, p.per_window - 1);
    if (p.per_window > 1) {
      if (p.arrow_top.empty()) p.arrow_top = console().save(p.top, p.right + 1, p.top, p.right + 1);
      console().write(p.top, p.right + 1, "«"_cp, arrow_attr());
    }
  }
  p.row = r;
  return screen_row(p, r);
}

// --- Moving ------------------------------------------------------------------------------

bool F_LDOWN(bool scroll) {
  Part& p = active();
  table::Area& t = table::current();
  uint32_t here = t.recno();
  // At the scope's end the cursor returns to its record, a warning is given, and false is
  // returned.
  if (F_SKIP(Value(1), p.scope) != 1 || !in_scope()) {
    warn_end();
    t.go_to(here);
    return false;
  }
  // A card has no rows: the move alone is enough.
  if (p.rows_per_record <= 0) return true;
  // On the last row the highlight stays there. With scroll set, the window scrolls up by one
  // record and the newly current record is drawn on the last row.
  if (p.row + 1 > p.per_window - 1) {
    p.row = std::max(0, p.per_window - 1);
    if (scroll) {
      console().scroll(p.top, p.left, p.last_row, p.right, p.rows_per_record);
      load_values();
      fire_row(form_event::Display, screen_row(p, p.row));
      upper_arrow(p);
    }
  } else {
    ++p.row;
  }
  lower_arrow(p);
  return true;
}

bool F_LUP(bool scroll) {
  Part& p = active();
  table::Area& t = table::current();
  uint32_t here = t.recno();
  // bof is checked as well, because a logical-scope skip that stops at bof may still report a full
  // count.
  if (F_SKIP(Value(-1), p.scope) != -1 || t.bof() || !in_scope()) {
    warn_begin();
    t.go_to(here);
    return false;
  }
  if (p.rows_per_record <= 0) return true;
  if (p.row - 1 < 0) {
    p.row = 0;
    if (scroll) {
      console().scroll(p.top, p.left, p.last_row, p.right, -p.rows_per_record);
      load_values();
      fire_row(form_event::Display, screen_row(p, 0));
      // Scrolling down adds a record at the top. drawn grows by one up to a full window.
      p.drawn = std::min(p.per_window, p.drawn + 1);
      lower_arrow(p);
    }
  } else {
    --p.row;
  }
  upper_arrow(p);
  return true;
}

namespace form_register {

Value action_next(std::span<Value> a) {
  bool moved = F_LDOWN(true);
  if (moved) load_values();
  // The caller's second slot gets whether the cursor moved.
  if (a.size() > 1) a[1] = Value(moved);
  return {};
}

Value action_previous(std::span<Value> a) {
  bool moved = F_LUP(true);
  if (moved) load_values();
  if (a.size() > 1) a[1] = Value(moved);
  return {};
}

Value action_home(std::span<Value>) {
  F_SCOPEHOME(active().scope);
  active().row = 0;
  load_values();
  return {};
}

Value action_end(std::span<Value>) {
  Part& p = active();
  Value v = scope_value(p.scope);
  // With no scope, the cursor goes to the table's last record and the highlight to the page's last
  // row.
  if (blank_text(v)) {
    table::current().go_bottom();
    p.row = std::max(0, p.per_window - 1);
  } else {
    p.row = F_SKEND(p.row, p.per_window);
  }
  load_values();
  return {};
}

}  // namespace form_register

int F_SKEND(int row, int rows) {
  Part& p = active();
  table::Area& t = table::current();
  Value v = scope_value(p.scope);
  // A prefix scope is walked in steps of 100, then 10, then 1, as long as whole steps stay inside
  // it. Reaching 234 records ahead takes 2×100, 3×10 and 4×1. The row returned is row + passed, at
  // most rows − 1.
  if (!v.is_logical()) {
    long passed = 0;
    for (long step : {100L, 10L, 1L})
      for (;;) {
        uint32_t here = t.recno();
        if (F_SKIP(Value(step), p.scope) == step && in_scope()) {
          passed += step;
        } else {
          t.go_to(here);
          break;
        }
      }
    return int(std::min<long>(rows - 1, row + passed));
  }
  long passed = 0;
  // A logical scope advances in blocks of rows − row + 1 until a block comes up short. The answer
  // is the last row when more than rows − 1 records were passed, otherwise the current row. The
  // cursor then goes to the bottom and back to the last record in scope.
  const long step = std::max(1, rows - row + 1);
  for (;;) {
    long m = F_SKIP(Value(step), p.scope);
    passed += std::labs(m);
    if (m != step || t.eof()) break;
  }
  int answer = passed > rows - 1 ? rows - 1 : row;
  t.go_bottom();
  while (!t.eof() && !t.bof() && !in_scope()) t.skip(-1);
  return std::max(0, answer);
}

void F_DPHOME() {
  F_FRMZGAS();
  Part& p = active();
  table::Area& t = table::current();
  bool above = false;
  // Checks whether the page's first record is also the scope's first. When records lie above the
  // page, the cursor is left row+1 records back and the page is redrawn through the Home event.
  // Otherwise the cursor goes to the scope's start.
  if (!t.bof()) above = F_SKIP(Value(-(p.row + 1)), p.scope) == -(p.row + 1) && in_scope();
  p.row = 0;
  if (above) {
    fire(form_event::Home);
    fire(form_event::Redisplay);
  } else {
    F_SCOPEHOME(p.scope);
  }
  fire(form_event::Current);
  F_FRMZAPL();
}

void F_DPEND() {
  F_FRMZGAS();
  Part& p = active();
  table::Area& t = table::current();
  uint32_t here = t.recno();
  // Counts the records from the highlight to one past the page's last drawn record. With 5 drawn
  // and the highlight on row 1, that is 4. Reaching that record means records follow the page.
  long want = p.drawn - p.row;
  if (want > 0 && F_SKIP(Value(want), p.scope) == want && in_scope()) {
    // Records follow the page: the page is drawn anew ending on the last.
    t.go_to(here);
    fire(form_event::End);
    p.drawn = 0;
    fire(form_event::Redisplay);
  } else {
    // The last record is on the page already: only the highlight moves.
    t.go_to(here);
    int row = p.row;
    while (F_SKIP(Value(1), p.scope) == 1 && in_scope()) ++row;
    if (!in_scope()) {
      t.skip(-1);
      while (!t.bof() && !t.eof() && !in_scope()) t.skip(-1);
    }
    p.row = std::clamp(row, 0, std::max(0, p.per_window - 1));
  }
  fire(form_event::Current);
  F_FRMZAPL();
}

void F_DPDN() {
  Part& p = active();
  table::Area& t = table::current();
  uint32_t here = t.recno();
  // When the move cannot be made, a warning is given, the cursor returns, and the highlight goes
  // to the page's end instead.
  auto fail = [&] {
    warn_end();
    t.go_to(here);
    F_DPEND();
  };
  // A card pages 15 records at a time.
  if (p.per_window <= 1) {
    if (F_SKIP(Value(15), p.scope) == 15 && in_scope()) {
      fire(form_event::Redisplay);
    } else {
      fail();
    }
    return;
  }
  // Off the last row, the highlight jumps to the page's last row without a redraw.
  if (p.row < p.per_window - 1) {
    long want = p.per_window - 1 - p.row;
    if (F_SKIP(Value(want), p.scope) != want || !in_scope()) return fail();
    p.row = p.per_window - 1;
    fire(form_event::Current);
    arrows(p);
  } else {
    // On the last row, the cursor moves a page less one record and the page is redrawn ending on
    // it. With 5 rows that is 4 records.
    long want = p.per_window - 1;
    if (F_SKIP(Value(want), p.scope) != want || !in_scope()) return fail();
    p.row = p.per_window - 1;
    fire(form_event::Redisplay);
  }
}

void F_DPUP() {
  Part& p = active();
  table::Area& t = table::current();
  uint32_t here = t.recno();
  auto fail = [&] {
    warn_begin();
    t.go_to(here);
    F_DPHOME();
  };
  if (p.per_window <= 1) {
    if (F_SKIP(Value(-15), p.scope) == -15 && in_scope()) {
      p.row = 0;
      fire(form_event::Redisplay);
    } else {
      fail();
    }
    return;
  }
  if (p.row > 0) {
    // The highlight moves up to the page's first record. The result is not checked, since those
    // records are on the page.
    F_SKIP(Value(-p.row), p.scope);
    p.row = 0;
    fire(form_event::Current);
    arrows(p);
  } else {
    // On row 0, the cursor moves back a page less one record, the page is redrawn starting there,
    // and the page counts as fully drawn.
    long want = -(p.per_window - 1);
    if (F_SKIP(Value(want), p.scope) != want || !in_scope()) return fail();
    p.row = 0;
    fire(form_event::Redisplay);
    p.drawn = p.per_window;
  }
  p.row = 0;
}

namespace form_register {

// The positions part to the first record of its scope, row 0; redrawn (and
// Home run there) when asked.
void positions_to_scope_start(bool redraw) {
  // Index 0 is the positions part. with_part restores the active index and the work area
  // afterwards.
  with_part(0, [&] {
    Part& p = active();
    F_SCOPEHOME(p.scope);
    p.row = 0;
    p.drawn = 0;
    load_values();
    if (redraw) {
      redisplay();
      F_DPHOME();
    }
  });
}


void header_moved_rescope() {
  // Clears slave before the positions part is moved to the start of its new scope.
  now().slave = false;
  positions_to_scope_start(now().refresh);
}

}  // namespace form_register

namespace {

void lines(int n, int id) {
  table::Area& t = table::current();
  for (int i = 0; i < n; ++i) {
    // Stops at the end in the move's direction, or as soon as the handler returns false. After
    // each step in the header, the header row is redrawn and the positions part re-scoped.
    if (id == form_event::LineUp ? t.bof() : t.eof()) break;
    bool ok = fire(id);
    if (header_active()) {
      fire_row(form_event::Display, screen_row(active(), active().row));
      header_moved_rescope();
    }
    if (!ok) break;
  }
}

}  // namespace

void FRM_NUP(int n) { lines(n, form_event::LineUp); }
void FRM_NDOWN(int n) { lines(n, form_event::LineDown); }

// --- The header moves and the focus ------------------------------------------------

namespace form_register {

// Fits the header window around the rectangle the positions part needs.
void F_USTWSP(Part& h, const Value& rect) {
  if (!rect.is_array()) return;
  // Reads rows 1 and 3 of the rectangle as its top and bottom. A header reaching into the
  // rectangle is cut above its top or moved below its bottom. Header rows 2–20 with a rectangle on
  // rows 10–22 become rows 2–9. The bottom is never left above the top.
  int rt = num(at(rect, 1)), rb = num(at(rect, 3));
  int top = h.top, bottom = h.bottom;
  if (bottom <= rb) bottom = std::min(rt - 1, h.bottom);
  if (top >= rt) top = std::max(rb + 1, h.top);
  h.top = top;
  h.bottom = std::max(top, bottom);
  compute_geometry(h);
}

void command_next(bool forward) {
  Instance& s = now();
  const int id = forward ? form_event::Next : form_event::Previous;
  // Without a header, the event only moves the part and redraws its row.
  if (!s.has_header) {
    fire(id);
    fire_row(form_event::Display, screen_row(active(), active().row));
    return;
  }
  const bool positions_were_active = !header_active();
  // Coming from the positions part, the header is made active and fitted around the free
  // rectangle.
  if (positions_were_active) {
    inner_exchange();
    F_USTWSP(header(), s.free_rect);
  }
  Part& h = header();
  bool covers = true;
  if (s.free_rect.is_array()) {
    int r = screen_row(h, h.row);
    covers = r >= num(at(s.free_rect, 1)) && r <= num(at(s.free_rect, 3));
  }
  // The highlight is not taken off or put back when it lies outside the free rectangle of a
  // multi-record header reached from the positions part.
  const bool highlight = !(positions_were_active && s.free_rect.is_array() && !covers && h.per_window > 1);
  if (highlight) F_FRMZGAS();
  fire(id);
  if (highlight) F_FRMZAPL();
  s.slave = positions_were_active;
  // The positions part follows its new header from its first record.
  inner_exchange();
  Part& p = positions();
  F_SCOPEHOME(p.scope);
  p.row = 0;
  load_values();
  if (s.refresh || positions_were_active) {
    fire(form_event::Redisplay);
    F_DPHOME();
  }
  // Ends on the part that was active before the command. Two exchanges have run when the header
  // was active, and one when the positions part was.
  if (!positions_were_active) inner_exchange();
}

Value action_switch(std::span<Value> a) {
  Instance& s = now();
  if (!s.has_header) return {};
  // slave is set when leaving index 0, the positions part.
  s.slave = s.active == 0;
  s.active = 1 - s.active;
  select_part(active());
  fire(form_event::Current);
  // The caller's second slot gets the now active part's fields.
  if (!a.empty() && a.size() > 1) a[1] = active().fields;
  return {};
}

void focus_change() {
  Instance& s = now();
  if (!s.has_header) return;
  if (header_active() && s.free_rect.is_array()) {
    Part& h = header();
    F_USTWSP(h, s.free_rect);
    // The fitted header may show fewer rows, so the highlight row is kept within it.
    if (h.per_window > 0) h.row = std::clamp(h.row, 0, h.per_window - 1);
    if (in_scope()) {
      fire(form_event::Redisplay);
      F_FRMZAPL();
    }
  }
  // Then the other part becomes active and is redrawn.
  inner_exchange();
  fire(form_event::Redisplay);
}

}  // namespace form_register

namespace form_register {

void register_navigation_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  auto n = [](Args a, size_t i, int fallback = 0) { return num(arg(a, i), fallback); };
  // A missing or non-logical flag means true.
  auto flag = [](Args a, size_t i) { return arg(a, i).is_logical() ? arg(a, i).logical() : true; };
  add("F_SKIP", [](Args a) { return Value(F_SKIP(arg(a, 1), arg(a, 2))); });
  add("F_ISINSCOPE", [](Args a) { return Value(F_ISINSCOPE(arg(a, 1))); });
  add("F_SCOPEHOME", [](Args a) { return Value(F_SCOPEHOME(arg(a, 1))); });
  add("F_LUP", [flag](Args a) { return Value(F_LUP(flag(a, 1))); });
  add("F_LDOWN", [flag](Args a) { return Value(F_LDOWN(flag(a, 1))); });
  add("F_DPHOME", [](Args) { F_DPHOME(); return Value(true); });
  add("F_DPEND", [](Args) { F_DPEND(); return Value(true); });
  add("F_DPDN", [](Args) { F_DPDN(); return Value(true); });
  add("F_DPUP", [](Args) { F_DPUP(); return Value(true); });
  add("F_DPNEXT", [](Args) { command_next(true); return Value(true); });
  add("F_DPPREV", [](Args) { command_next(false); return Value(true); });
  add("F_FRMMHOME", [](Args) {
    if (!now().has_header) return Value(false);
    int was = now().active;
    // Index 0 active means the positions part is active. The header is made active for the move
    // and the positions part made active again after it.
    if (was == 0) inner_exchange();
    F_SCOPEHOME(active().scope);
    active().row = 0;
    redisplay();
    if (was == 0) inner_exchange();
    return Value(true);
  });
  // The count defaults to 1 and is never below 1.
  add("FRM_NUP", [n](Args a) { FRM_NUP(std::max(1, n(a, 1, 1))); return Value(); });
  add("FRM_NDOWN", [n](Args a) { FRM_NDOWN(std::max(1, n(a, 1, 1))); return Value(); });
  add("F_SKEND", [n](Args a) { return Value(F_SKEND(n(a, 1), n(a, 2))); });
  add("F_FRMEND", [](Args) { Value v[3]; action_end(v); return Value(); });
  add("F_FRMZAPL", [](Args) { F_FRMZAPL(); return Value(); });
  add("F_FRMZGAS", [](Args) { F_FRMZGAS(); return Value(); });
  add("F_FRMSWITCH", [](Args) {
    Value v[3] = {Value(main_selected()), active().fields, Value(true)};
    action_switch(v);
    // The fields are copied before they are returned.
    return deep_copy(v[1]);
  });
  add("F_USTWSP", [](Args a) { F_USTWSP(header(), arg(a, 1)); return Value(); });
  add("GETGETPOS", [](Args) { return Value(GETGETPOS()); });
  add("F_FRMPICTURE", [](Args) { return Value(STARTGREWID()); });
  register_command_bar_functions();
}

}  // namespace form_register

}  // namespace kpr
