// The batch editor's work on the data: dates and checks of its fields, and
// the operations on the open batch lines and posting-order headers.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "platform/core/cp852.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

std::string trim_text(std::string_view s) { return std::string(alltrim(s)); }

// The month argument as a number; MEMMM when not given.
int month_number(const Value& month) {
  const std::string m = trim_text(month.is_text() ? month.text() : text_of(vars::get("MEMMM")));
  if (month.is_number()) return to_int(month.number());
  return std::atoi(m.c_str());
}

int book_year() { return std::atoi(text_of(vars::get("MEMMC")).substr(0, 4).c_str()); }

std::string order_key(std::string_view order) { return padr(order, 10); }

table::Area* lines() {
  const int n = batch_lines_area();
  return n > 0 ? &table::area(n) : nullptr;
}

// The record numbers of a posting order's lines, collected before anything
// rewrites their keys.
std::vector<uint32_t> order_records(table::Area& t, std::string_view order) {
  std::vector<uint32_t> records;
  const int kept_order = t.order();
  const uint32_t here = t.recno();
  t.set_order(1);
  const std::string key = order_key(order);
  for (t.seek(Value(key), false); !t.eof() && t.get("NRDOW").text() == key; t.skip(1))
    records.push_back(t.recno());
  t.set_order(kept_order);
  t.go_to(here);
  return records;
}

}  // namespace

BatchEditorMemory& batch_editor_memory() {
  static BatchEditorMemory m;
  return m;
}

void reset_batch_editor_memory() { batch_editor_memory() = BatchEditorMemory{}; }

// --- Dates --------------------------------------------------------------------------

bool SPR_DAT(const Value& date, bool month_check, const Value& month) {
  const Date d = date.is_date() ? date.date() : Date{};
  if (d.empty()) {
    ui_bridge::alert(std::string("Data musi być wypełniona! - Klawisz TAB - podpowiedź."_cp));
    return false;
  }
  if (!month_check) return true;
  const Ymd ymd = split_date(d);
  if (ymd.y != book_year() || ymd.m != month_number(month)) {
    ui_bridge::alert(std::string("Data nieprawidłowa!;Miesiąc daty musi pokrywać się z miesiącem bieżącym"_cp));
    return false;
  }
  return true;
}

Date US_DATA(const Value& month, Date now) {
  const int m = std::clamp(month_number(month), 1, 12);
  const int year = book_year();
  const Ymd t = split_date(now);
  // Today only when it lies in the book's year too: a date of another year
  // would be refused by the date check at once.
  if (t.m == m && t.y == year) return now;
  return make_date(year, m, 1);
}

Date booking_month_end(const Value& month) {
  const std::string text = MCNUMPRAWD(month.is_text() ? month : vars::get("MEMMM"), true);
  const int year = std::atoi(text.substr(0, 4).c_str());
  const int m = text.size() >= 7 ? std::clamp(std::atoi(text.substr(5, 2).c_str()), 1, 12) : 12;
  if (year <= 0) return {};
  return make_date(year, m, days_in_month(year, m));
}

void WEZMMNRP(Value& month, Value& identifier) {
  const Value mm = vars::get("MEMMM");
  month = mm.is_text() ? mm : Value("  ");
  const Value nr = vars::get("PACZ_NR");
  identifier = nr.is_text() ? nr : Value(std::string(8, ' '));
}

// --- Checks ----------------------------------------------------------------------------

bool batch_amount_fits(double amount) {
  // N 17,2: fourteen digits before the point, thirteen with a minus sign.
  if (!std::isfinite(amount)) return false;
  const double cents = std::round(amount * 100);
  return cents < 1e16 && cents > -1e15;
}

// --- The open batch ---------------------------------------------------------------------

int batch_lines_area() { return table::area_of("PACZKA"); }

long next_line_number(std::string_view order) {
  table::Area* t = lines();
  if (!t) return 1;
  long highest = 0;
  for (uint32_t r : order_records(*t, order)) {
    const uint32_t here = t->recno();
    t->go_to(r);
    highest = std::max(highest, long(t->get("NR_POZ").number()));
    t->go_to(here);
  }
  if (highest + 1 > 999999) {
    ui_bridge::alert("Za duży nr pozycji!"_cp);
    return 999999;
  }
  return highest + 1;
}

bool order_has_lines(std::string_view order) {
  table::Area* t = lines();
  return t && !order_records(*t, order).empty();
}

double order_sum(std::string_view order) {
  table::Area* t = lines();
  if (!t) return 0;
  long long grosze = 0;
  const uint32_t here = t->recno();
  for (uint32_t r : order_records(*t, order)) {
    t->go_to(r);
    grosze += std::llround(t->get("WARTOSC").number() * 100);
  }
  t->go_to(here);
  return double(grosze) / 100;
}

bool WYM_NP(std::string_view old_number, std::string_view new_number, Date new_date) {
  table::Area* t = lines();
  if (!t) return false;
  const uint32_t here = t->recno();
  {
    table::AreaScope scope(t->number());
    if (!LOCKFILE(true)) return false;
    ui_bridge::status("Proszę czekać. Zmiana nagłówka PK."_cp);
    // The numbers are rewritten after the walk: a line whose key changes
    // moves in the order and would be skipped or met twice.
    for (uint32_t r : order_records(*t, old_number)) {
      t->go_to(r);
      t->put("NRDOW", Value(order_key(new_number)));
      t->put("DATA_DOW", Value(new_date));
      t->commit();
    }
    t->unlock();
    t->go_to(here);
  }
  table::Area& h = table::area(kHeaderArea);
  if (!h.used()) return true;
  table::AreaScope scope(kHeaderArea);
  if (h.seek(Value(order_key(old_number)), false) && LOCKREC(true)) {
    h.put("NRDOW", Value(order_key(new_number)));
    h.put("DATA_K", Value(new_date));
    h.put("DATA_DOW", Value(new_date));
    h.commit();
    h.unlock();
  }
  return true;
}

void renumber_order(std::string_view order, int start, int step) {
  table::Area* t = lines();
  if (!t) return;
  table::AreaScope scope(t->number());
  const int kept_order = t->order();
  const uint32_t here = t->recno();
  // Index 5: number and operation date.
  t->set_order(5);
  std::vector<uint32_t> records;
  const std::string key = order_key(order);
  for (t->seek(Value(key), false); !t->eof() && t->get("NRDOW").text() == key; t->skip(1))
    records.push_back(t->recno());
  long number = start;
  for (uint32_t r : records) {
    t->go_to(r);
    // A line another workstation holds keeps its number.
    if (t->lock_record(r, false)) {
      t->put("NR_POZ", Value(double(std::min(number, 999999L))));
      t->commit();
      t->unlock();
    }
    number += step;
  }
  t->set_order(kept_order);
  t->go_to(here);
}

void delete_posting_order(std::string_view order) {
  table::Area* t = lines();
  if (t) {
    table::AreaScope scope(t->number());
    for (uint32_t r : order_records(*t, order)) {
      t->go_to(r);
      if (REMOVEREC(true)) {
        t->commit();
        t->unlock();
      }
    }
  }
  table::Area& h = table::area(kHeaderArea);
  if (!h.used()) return;
  table::AreaScope scope(kHeaderArea);
  if (h.seek(Value(order_key(order)), false) && REMOVEREC(true)) {
    h.commit();
    h.unlock();
  }
}

namespace {

// Whether another workstation holds the batch's lines open: an exclusive
// open is refused then. Linux would let us delete the files under it.
bool lines_held_elsewhere(const std::string& directory) {
  const auto file = paths::find_existing(directory + std::string(kBatchLinesFile));
  if (!file) return false;
  const int previous = table::select(0);
  bool held = true;
  try {
    held = !table::use(directory + std::string(kBatchLinesFile), "PACZKA_PROBA", true);
  } catch (...) {
    held = true;
  }
  table::current().close();
  table::select(previous);
  return held;
}

void remove_files(const std::string& directory, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto file = paths::find_existing(directory + name);
    if (!file) continue;
    paths::remove_inside(*file);
  }
}

std::string directory_or_current(const Value& directory) {
  const Value d = directory.is_text() ? directory : GETDIRPACZ();
  return text_of(d);
}

}  // namespace

bool rebuild_batch_indexes(const std::string& directory) {
  table::Area* t = lines();
  const uint32_t here = t ? t->recno() : 0;
  if (t) VANTCLOSE(Value(t->number()));
  bool removed = !lines_held_elsewhere(directory);
  if (removed) remove_files(directory, {"PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX"});
  else ui_bridge::alert(std::string("Nie można przeindeksować zbioru.; Zbiór indeksowy jest w użyciu."_cp));
  if (VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OA", {}, Value(directory)) && here > 0)
    table::area(batch_lines_area()).go_to(here);
  return removed;
}

void KONIEC(bool clean_up, const Value& directory) {
  const std::string dir = directory_or_current(directory);
  table::Area* t = lines();
  if (clean_up && t && !dir.empty()) {
    // Lines the user deleted stay in the file until a pack; a batch that
    // holds only those is as empty as one that never had a line.
    bool empty = true;
    for (uint32_t r = 1, n = t->reccount(); empty && r <= n; ++r) {
      t->go_to(r);
      empty = t->deleted();
    }
    table::close_all();
    // The editor's own hold on the batch; a batch another workstation
    // holds is left to it.
    BatchHold hold = BatchHold::try_take(dir);
    if (hold.held() && !lines_held_elsewhere(dir)) {
      // Every index goes with the table: one left behind would hold the
      // keys of lines the next batch in the folder never had. An empty
      // batch goes whole, or stays whole.
      if (empty) {
        hold.erase();
      } else {
        for (const char* f : {"DOW_PK.DBF", "DOW_PK.NTX"})
          if (const std::string n = hold.dir().name_on_disk(f); hold.dir().exists(n)) hold.dir().remove(n);
      }
    }
  }
  table::close_all();
}

bool find_batch_line(const std::string& code, const std::string& document, const std::string& order) {
  table::Area* t = lines();
  if (!t) return false;
  table::AreaScope scope(t->number());
  const int kept_order = t->order();
  const uint32_t here = t->recno();
  auto begins = [](const Value& field, const std::string& prefix) {
    return prefix.empty() || text_of(field).compare(0, prefix.size(), prefix) == 0;
  };
  if (order.empty()) {
    t->set_order(2);
    t->seek(Value(code), true);
  } else {
    t->seek(Value(order), true);
  }
  while (!t->eof() && begins(t->get("NRDOW"), order) &&
         (!begins(t->get("KONTO"), code) || !begins(t->get("FAKTURA"), document)))
    t->skip(1);
  const bool match = !t->eof() && begins(t->get("NRDOW"), order) && begins(t->get("KONTO"), code) &&
                     begins(t->get("FAKTURA"), document);
  bool header = false;
  if (match) {
    table::Area& h = table::area(kHeaderArea);
    header = h.used() && h.seek(t->get("NRDOW"), false);
  }
  if (!match || !header) {
    t->set_order(kept_order);
    t->go_to(here);
    return false;
  }
  const uint32_t found = t->recno();
  t->set_order(kept_order);
  t->go_to(found);
  return true;
}

}  // namespace kpr
