#include "framework/data_sets/locking.h"

#include <cmath>
#include <string>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/lock_wait.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr double kTryInterval = 0.5;  // seconds between two tries
constexpr double kTicksPerSecond = 18.2;

double wait_setting(const char* name) {
  const Value& v = vars::get(name);
  return v.is_number() ? v.number() : 5;
}

// Puts the status line back however the wait ends.
class StatusLineSaver {
 public:
  StatusLineSaver() : row_(console().max_row()), saved_(console().save(row_, 0, row_, console().max_col())) {}
  ~StatusLineSaver() { console().restore(row_, 0, row_, console().max_col(), saved_); }
  StatusLineSaver(const StatusLineSaver&) = delete;
  StatusLineSaver& operator=(const StatusLineSaver&) = delete;

 private:
  int row_;
  std::string saved_;
};

// Puts the deleted-records switch back.
class DeletedSwitch {
 public:
  explicit DeletedSwitch(bool hide) : saved_(settings().deleted) { settings().deleted = hide; }
  ~DeletedSwitch() { settings().deleted = saved_; }
  DeletedSwitch(const DeletedSwitch&) = delete;
  DeletedSwitch& operator=(const DeletedSwitch&) = delete;

 private:
  bool saved_;
};

// A file deep in the tree would push the count and the way out
// ("ESC-rezygnacja") off the bottom row: the name, the text's last word,
// loses its leading directories first.
std::string fitted_to_status_line(std::string_view text, const std::string& tail) {
  const size_t width = size_t(console().cols());
  if (text.size() + tail.size() <= width) return std::string(text) + tail;
  const size_t room = width > tail.size() ? width - tail.size() : 0;
  const size_t word = text.rfind(' ') == std::string_view::npos ? 0 : text.rfind(' ') + 1;
  const std::string_view elided = "...";
  if (word + elided.size() + 1 > room) return std::string(text.substr(0, room)) + tail;
  const size_t kept = room - word - elided.size();
  return std::string(text.substr(0, word)).append(elided).append(text.substr(text.size() - kept)) + tail;
}

}  // namespace

bool LOOPTIMEOUTED(const std::function<bool()>& action, std::string_view text, double seconds, bool ask,
                   std::string_view fail_text) {
  StatusLineSaver status_line;
  Console& con = console();
  seconds = std::round(seconds * 10) / 10;
  double deadline = con.clock() + seconds;
  auto remaining = [&] { return std::round((deadline - con.clock()) * 10) / 10; };
  bool ok = action();
  // A try may itself take a while (the table engine waits a moment for an
  // append under way elsewhere), so the time can run out during a try as
  // well as between two: wherever it runs out, the question comes.
  bool given_up = false;
  while (!ok && !given_up) {
    if (remaining() <= 0) {
      if (!ask || seconds <= 0) break;
      ui_bridge::status(Value());
      const int answer = ui_bridge::alert(std::string("UWAGA!;") + std::string(fail_text),
                                          {std::string("Ponowić dostęp"_cp), std::string("Rezygnacja")});
      if (answer == 1) {
        deadline = con.clock() + seconds;
      } else {
        given_up = true;
      }
      ok = action();
      continue;
    }
    if (con.inkey(-1) == key::Esc) break;
    double next_try = con.clock() + kTryInterval;
    ui_bridge::status(
        fitted_to_status_line(text, " (" + std::string(alltrim(str(remaining(), 10, 1))) + " s., ESC-rezygnacja)"));
    con.tone(200, 5.1);
    // The rest of the half second is spent waiting for Esc, so the count
    // follows the clock and Esc is seen at once.
    bool esc = false;
    for (double left = next_try - con.clock(); left > 0.001 && !esc; left = next_try - con.clock())
      esc = con.inkey(left) == key::Esc;
    if (esc) break;
    // Used up now: the question comes before the next try.
    if (remaining() <= 0 && ask) continue;
    ok = action();
  }
  ui_bridge::status(Value());
  return ok;
}

bool LOCKFILE(bool ask) {
  return LOOPTIMEOUTED([] { return table::current().lock_file(); }, "Proszę czekać na dostęp do zbioru"_cp,
                       wait_setting("PRNTF"), ask, "Zbiór chwilowo niedostępny"_cp);
}

namespace {
// The table as the program names its files ("UZYTK.DBF"): an alias is
// the program's own word, not the operator's.
std::string table_file_name(const table::Area& a) {
  const std::string& path = a.path();
  if (path.empty()) return a.alias();
  return upper852(paths::from_host_name(path.substr(path.find_last_of('/') + 1)));
}
}  // namespace

bool LOCKREC(bool ask, bool refuse_deleted, bool keep_others) {
  table::Area& a = table::current();
  if (refuse_deleted && a.deleted()) {
    if (ask) ui_bridge::alert("UWAGA !;Rekord skasowany.");
    return false;
  }
  return LOOPTIMEOUTED([&] { return a.lock_record(0, keep_others); },
                       std::string("Proszę czekać na dostęp do rekordu zbioru "_cp) + table_file_name(a), wait_setting("PRNTR"),
                       ask, "Rekord chwilowo niedostępny"_cp);
}

bool ADDREC(bool ask, bool keep_others, std::span<const table::Area::FirstValue> first, bool deleted) {
  table::Area& a = table::current();
  uint32_t previous = a.recno();
  bool ok = LOOPTIMEOUTED(
      [&] {
        table::set_net_err(false);
        return a.append_blank(keep_others, first, deleted) && !table::net_err();
      },
      "Proszę czekać na dostęp do rekordu"_cp, wait_setting("PRNTR"), ask,
      "Zapisanie danych chwilowo niemożliwe"_cp);
  if (!ok) a.go_to(previous);
  return ok;
}

bool ADDRECALL(bool ask, bool keep_others, std::span<const table::Area::FirstValue> first, bool deleted) {
  table::Area& a = table::current();
  uint32_t previous = a.recno();
  bool taken = false;
  {
    // The area keeps its filter block to itself: the filter is compiled
    // again from its text, and left alone when the text no longer compiles.
    std::string filter_text = a.filter_text();
    Value filter_block;
    if (!filter_text.empty() &&
        (try_execute([&] { filter_block = table::compile_expression(filter_text); }) || !filter_block.is_block()))
      filter_text.clear();
    DeletedSwitch show_deleted(false);
    if (!filter_text.empty()) a.clear_filter();
    a.go_top();
    while (!a.eof() && a.deleted()) {
      if (a.lock_record(0, keep_others)) {
        // Another workstation may have taken the record between our read
        // and our lock: the lock reads it afresh.
        if (a.deleted()) {
          taken = true;
        } else {
          a.unlock_record(a.recno());
        }
        break;
      }
      a.skip(1);
    }
    if (!filter_text.empty()) a.set_filter(filter_block, filter_text);
  }
  if (taken) {
    if (!deleted) a.recall();
    CZYSCREK();
    for (const table::Area::FirstValue& v : first) a.put(v.field, v.value);
    return true;
  }
  if (ADDREC(ask, keep_others, first, deleted)) return true;
  a.go_to(previous);
  return false;
}

bool hold_appends_waiting(bool ask) {
  table::Area& a = table::current();
  return LOOPTIMEOUTED([&] { return a.hold_appends(); }, "Proszę czekać na dostęp do rekordu"_cp,
                       wait_setting("PRNTR"), ask, "Zapisanie danych chwilowo niemożliwe"_cp);
}

void CZYSCREK() {
  table::Area& a = table::current();
  if (!a.used()) return;
  std::vector<table::FieldDef> fields = a.structure();
  for (size_t i = 0; i < fields.size(); ++i) {
    Value blank;
    switch (fields[i].type) {
      case 'N':
      case 'F': blank = Value(0); break;
      case 'L': blank = Value(false); break;
      case 'D': blank = Value(Date{}); break;
      default: blank = Value(std::string()); break;
    }
    a.put(int(i) + 1, blank);
  }
}

bool REMOVEREC(bool ask, bool refuse_deleted, bool keep_others) {
  if (!LOCKREC(ask, refuse_deleted, keep_others)) return false;
  CZYSCREK();
  table::current().delete_record();
  return true;
}

void BELL() {
  const Value& v = vars::get("PRNBELL");
  int times = v.is_number() ? to_int(v.number()) : 1;
  for (int i = 0; i < times; ++i) {
    console().tone(100, 2);
    console().sleep(1 / kTicksPerSecond);
  }
}

bool wait_for_file_lock(const std::function<bool()>& try_once, std::string_view file) {
  // The waiter's reason, when it gave one, says what the file waits for.
  const std::string& status = LockWaitReason::status();
  const std::string& line = LockWaitReason::line();
  return LOOPTIMEOUTED(try_once,
                       (status.empty() ? std::string("Proszę czekać na dostęp do zbioru"_cp) : status) + " " +
                           std::string(file),
                       wait_setting("PRNTF"), true,
                       std::string("Zbiór chwilowo niedostępny"_cp) + (line.empty() ? "" : ";" + line));
}

void register_locking_functions() {
  set_lock_wait_screen(wait_for_file_lock);
  functions::add("LOOPTIMEOUTED", [](std::span<Value> a) -> Value {
    Value action = arg(a, 1);
    return LOOPTIMEOUTED([&] { return action.call().logical(); }, arg(a, 2).text(), arg(a, 3).number(),
                         arg(a, 4).logical(), arg(a, 5).text());
  });
  functions::add("LOCKFILE", [](std::span<Value> a) -> Value { return LOCKFILE(arg(a, 1).logical()); });
  functions::add("LOCKREC", [](std::span<Value> a) -> Value {
    return LOCKREC(arg(a, 1).logical(), arg(a, 2).logical(), arg(a, 3).logical());
  });
  functions::add("ADDREC", [](std::span<Value> a) -> Value { return ADDREC(arg(a, 1).logical(), arg(a, 2).logical()); });
  functions::add("ADDRECALL",
                 [](std::span<Value> a) -> Value { return ADDRECALL(arg(a, 1).logical(), arg(a, 2).logical()); });
  functions::add("REMOVEREC", [](std::span<Value> a) -> Value {
    return REMOVEREC(arg(a, 1).logical(), arg(a, 2).logical(), arg(a, 3).logical());
  });
  functions::add("CZYSCREK", [](std::span<Value>) -> Value {
    CZYSCREK();
    return {};
  });
  functions::add("BELL", [](std::span<Value>) -> Value {
    BELL();
    return {};
  });
}

}  // namespace kpr
