#include "print/reports/control_break_report.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "framework/print_channel/print_run_end.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/reports/page_report.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_output.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr {
namespace {

constexpr size_t kFetchVariables = 10;
// Seconds between two showings of the rows done.
constexpr double kProgressEvery = 0.5;
using Fetched = std::array<Value, kFetchVariables>;

// Entries of a ReportLevel.
namespace lvl {
constexpr size_t Key = 1, Header = 2, Footer = 3, Accumulate = 4, NewPage = 5, Accumulator = 6, Current = 7,
                 Next = 8, Entries = 8;
}

// Calls a closure with the leading values and then the ten fetch
// variables; anything but a closure answers itself.
Value call_with(const Value& v, std::initializer_list<Value> leading, const Fetched& fetched) {
  if (!v.is_block()) return v;
  std::vector<Value> args(leading);
  args.insert(args.end(), fetched.begin(), fetched.end());
  return v.call(std::span<Value>(args));
}

// The family's exact comparison: same type and same value; lists and
// closures only when they are the same one.
bool exactly_equal(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_text()) return a.text() == b.text();
  if (a.is_number()) return a.number() == b.number();
  if (a.is_date()) return a.date() == b.date();
  if (a.is_logical()) return a.logical() == b.logical();
  if (a.is_nil()) return true;
  return a.same(b);
}


class Writer {
 public:
  Writer(bool running_head, bool split) : running_head_(running_head), split_(split) {}

  bool interrupted = false;
  bool wrote = false;  // some line went out
  Fetched fetched;  // the row the page header is called with
  Value titles, page_header;
  int width = 80;

  void set_up() {
    export_ = ISEXCEL();
    length_ = int(printer_number(prn::Length, 66));
    auto_feed_ = printer_flag(prn::AutoFeed);
    new_line_ = PRNPARGET(code::NewLine);
    new_page_ = PRNPARGET(code::NewPage);
    init_ = PRNPARGET(code::Init);
    OutputDevice saved = set_output_device(OutputDevice::Printer);
    density_ = PRNWIDTH(width);
    set_output_device(saved);
    first_title_ = titles.is_array() && !titles.arr().empty() ? std::string(alltrim(text_of(titles.arr()[0]))) : "";
  }
  const std::string& first_title() const { return first_title_; }

  // The lines a "lines" value stands for: a closure is called first, a
  // text is one line, a list a list of lines, anything else none. While an
  // export is open they are spreadsheet rows: an all-text list one row of
  // cells, in a mixed list each text a row of one cell and each list a row.
  std::vector<Value> lines_of(const Value& v) const {
    std::vector<Value> out;
    if (v.is_text()) {
      out.push_back(export_ ? make_array({v}) : v);
    } else if (v.is_array()) {
      const auto& a = v.arr();
      if (export_ && std::all_of(a.begin(), a.end(), [](const Value& e) { return e.is_text(); })) {
        if (!a.empty()) out.push_back(Value::array(a));
      } else {
        for (const Value& e : a) out.push_back(export_ && e.is_text() ? make_array({e}) : e);
      }
    }
    return out;
  }

  // Prints a block with its page request: a number of lines that must fit
  // with it, true for a new page (counted only off the top of a page).
  void block(const std::vector<Value>& lines, const Value& request) {
    if (interrupted) return;
    if (export_) {
      if (!head_done_) page_head();
      write(lines);
      return;
    }
    const int wanted = request.is_number() ? to_int(request.number()) : 0;
    const bool fresh_page = request.is_logical() && request.logical() && !at_top_;
    if (pending_break_) {
      pending_break_ = false;
      if (!lines.empty() || fresh_page) next_page();
    }
    const int n = int(lines.size());
    if (!split_) {
      if (on_page_ > 0 && (fresh_page || line_ + n - 1 + wanted > length_)) next_page();
      if (!start_of_page()) return;
      write(lines);
      return;
    }
    if (fresh_page || (on_page_ > 0 && length_ - line_ - 1 - wanted < 0)) next_page();
    size_t done = 0;
    do {
      if (!start_of_page()) return;
      const int room = length_ - line_ - 1;
      size_t piece = lines.size() - done;
      // A page whose head leaves no room still takes one line at a time.
      if (room > 0) piece = std::min(piece, size_t(room));
      else piece = std::min<size_t>(piece, 1);
      write(std::vector<Value>(lines.begin() + long(done), lines.begin() + long(done + piece)));
      done += piece;
      if (interrupted) return;
      if (line_ + 1 >= length_) {
        if (done < lines.size()) next_page();
        else pending_break_ = true;
      }
    } while (done < lines.size());
  }

  void row_printed() { at_top_ = false; }

  // A report whose rows print nothing (a summary of totals) would stand on
  // one page for minutes: every so often the status line shows the rows
  // done (of all, when the caller knows how many), reaches the terminal
  // at once, and a waiting Esc is asked about as between lines.
  void rows_done(long done, long total) {
    if (interrupted || export_) return;
    const double now = console().clock();
    if (now - last_shown_ < kProgressEvery) return;
    last_shown_ = now;
    if (!escape_answered()) return;
    std::string text = status_text() + "  (" + std::to_string(done);
    if (total > 0) text += " z " + std::to_string(total);
    ScreenDeviceScope screen;
    ui_bridge::status(Value(text + ")"));
    console().refresh();
  }

  // The end of the report after an Esc answered "Przerwać".
  void write_interrupted() {
    if (export_) return;
    raw(new_line_ + "PRZERWANO RAPORT   dnia " + dtoc(today()) + new_line_);
  }

 private:
  void next_page() {
    ++page_;
    line_ = 1;
    on_page_ = 0;
    at_top_ = true;
    head_done_ = false;
  }

  // At the top of every page: the paper question, the status line and the
  // page head. False when the user stopped the report.
  bool start_of_page() {
    if (head_done_) return !interrupted;
    const std::string page = std::to_string(page_);
    {
      ScreenDeviceScope screen;
      if (!auto_feed_) {
        ui_bridge::status(Value());
        if (ui_bridge::alert(first_title_ + ";" + " Str. " + page + std::string(";Proszę załozyć papier na drukarkę"_cp),
                             {std::string("Kontynuować"_cp), std::string("Przerwać"_cp)}) != 1) {
          interrupted = true;
          return false;
        }
      }
      ui_bridge::status(Value(status_text()));
    }
    last_shown_ = console().clock();
    page_head();
    return !interrupted;
  }

  void page_head() {
    head_done_ = true;
    std::vector<Value> head;
    const std::vector<Value> header = lines_of(call_with(page_header, {Value(page_)}, fetched));
    if (export_) {
      // A spreadsheet has no pages: the titles and the column titles once,
      // nothing else.
      if (titles.is_array())
        for (const Value& t : titles.arr())
          if (!alltrim(text_of(t)).empty()) head.push_back(make_array({Value(std::string(alltrim(text_of(t))))}));
      head.insert(head.end(), header.begin(), header.end());
      write(head);
      return;
    }
    if (page_ == 1) head.emplace_back(init_);
    head.emplace_back("");
    std::string first = (page_ > 1 ? new_page_ : std::string()) + density_;
    if (running_head_) first += running_head(width, page_);
    head.emplace_back(first);
    if (page_ == 1 && titles.is_array() && !titles.arr().empty()) {
      std::vector<std::string> t;
      for (const Value& v : titles.arr()) t.push_back(text_of(v));
      if (t.size() < 3) t.resize(3);
      head.emplace_back(std::string(size_t(std::max(width, 0)), '='));
      for (size_t i = 0; i < t.size(); ++i) head.emplace_back(title_block_line(t[i], i, width));
    }
    head.emplace_back(std::string(size_t(std::max(width, 0)), '-'));
    head.insert(head.end(), header.begin(), header.end());
    write(head, false);
  }

  // Writes lines with the output device on the printer; before them a
  // waiting Esc asks whether to go on.
  void write(const std::vector<Value>& lines, bool counts = true) {
    if (!escape_answered()) return;
    OutputDevice saved = set_output_device(OutputDevice::Printer);
    for (const Value& l : lines) {
      if (export_)
        WINDEVOUT(l);
      else
        WINDEVOUT(Value(text_of(l) + new_line_));
    }
    set_output_device(saved);
    if (!lines.empty()) wrote = true;
    line_ += int(lines.size());
    if (counts) on_page_ += int(lines.size());
  }

  std::string status_text() const {
    return "Trwa wydruk - klawisz 'Esc' przerywa drukowanie " + std::string(" Str. ") + std::to_string(page_);
  }

  // A waiting Esc asks whether to go on; false (the report ended) when
  // the answer is to stop.
  bool escape_answered() {
    if (console().inkey(-1) != key::Esc) return true;
    ScreenDeviceScope screen;
    if (ui_bridge::alert("Naciścięto klawisz ESCape w trakcie wydruku"_cp,
                         {std::string("Kontynuować"_cp), std::string("Przerwać"_cp)}) == 1)
      return true;
    write_interrupted();
    interrupted = true;
    return false;
  }

  void raw(const std::string& text) {
    OutputDevice saved = set_output_device(OutputDevice::Printer);
    WINDEVOUT(Value(text));
    set_output_device(saved);
  }

  bool running_head_, split_;
  bool export_ = false, auto_feed_ = false;
  int length_ = 66, line_ = 1, page_ = 1, on_page_ = 0;
  bool at_top_ = true, head_done_ = false, pending_break_ = false;
  double last_shown_ = 0;
  std::string new_line_, new_page_, init_, density_, first_title_;
};

struct Level {
  Value entry;  // the caller's eight-entry list, kept up to date
  bool changed = true;
  Value& at(size_t i) { return at_ref(entry, i); }
};

}  // namespace

Value MYPRINT(const Value& fetch, const Value& definition, const Value& levels_value, const Value& titles,
              const Value& page_header, const Value& report_footer, const Value& running_head_value,
              const Value& split_value, long rows_expected) {
  Fetched row, previous;
  auto next_row = [&](bool first) {
    std::vector<Value> args(row.begin(), row.end());
    args.insert(args.begin(), Value(first));
    Value answer = fetch.call(std::span<Value>(args));
    std::copy(args.begin() + 1, args.end(), row.begin());
    return answer.is_logical() ? answer.logical() : !answer.empty();
  };
  if (!fetch.is_block() || !next_row(true)) return Value(0);

  const bool running_head = !running_head_value.is_logical() || running_head_value.logical();
  Writer w(running_head, split_value.logical());
  w.titles = titles;
  w.page_header = page_header;
  w.fetched = row;
  if (page_header.is_number()) {
    w.width = to_int(page_header.number());
  } else {
    size_t longest = 0;
    bool any = false;
    for (const Value& l : w.lines_of(call_with(page_header, {Value(1)}, row)))
      if (l.is_text()) longest = std::max(longest, l.text().size()), any = true;
    w.width = any ? int(longest) : int(printer_number(prn::Width, 80));
    // The title block needs its 38 columns besides the title: a page as
    // wide as narrow lines is widened so that no title is cut.
    if (titles.is_array())
      for (const Value& t : titles.arr()) w.width = std::max(w.width, int(alltrim(text_of(t)).size()) + 38);
  }
  w.set_up();
  const bool document = current_printer_object() != nullptr;
  if (document) STARTPRINTDOC(Value(w.first_title()));

  // The definition and the levels completed with their defaults.
  Value row_lines = at(definition, 1), accumulate = at(definition, 2), accumulator;
  std::vector<Level> levels;
  if (levels_value.is_array()) {
    for (const Value& e : levels_value.arr()) {
      Level l{e.is_array() ? e : Value::array()};
      while (l.entry.arr().size() < lvl::Entries) l.entry.arr().emplace_back();
      if (!l.at(lvl::Accumulate).is_block()) l.at(lvl::Accumulate) = accumulate;
      l.at(lvl::Accumulator) = Value();
      l.at(lvl::Current) = Value();
      l.at(lvl::Next) = call_with(l.at(lvl::Key), {Value()}, row);
      levels.push_back(std::move(l));
    }
  }

  long count = 0;
  bool more = true;
  while (more && !w.interrupted) {
    w.fetched = row;
    for (Level& l : levels) {
      if (!l.changed) continue;
      l.at(lvl::Current) = l.at(lvl::Next);
      Value request = call_with(l.at(lvl::NewPage), {Value(true)}, row);
      w.block(w.lines_of(call_with(l.at(lvl::Header), {l.at(lvl::Current)}, row)), request);
      l.at(lvl::Next) = Value();
      l.at(lvl::Accumulator) = Value();
      l.changed = false;
    }
    if (w.interrupted) break;
    if (accumulate.is_block()) accumulator = call_with(accumulate, {accumulator}, row);
    for (auto l = levels.rbegin(); l != levels.rend(); ++l)
      if (l->at(lvl::Accumulate).is_block())
        l->at(lvl::Accumulator) = call_with(l->at(lvl::Accumulate), {l->at(lvl::Accumulator)}, row);
    w.block(w.lines_of(call_with(row_lines, {accumulator}, row)), Value());
    ++count;
    w.row_printed();
    previous = row;
    more = next_row(false);
    if (more) w.rows_done(count, rows_expected);
    bool outer = false;
    for (Level& l : levels) {
      if (more) {
        Value key = call_with(l.at(lvl::Key), {l.at(lvl::Current)}, row);
        l.changed = outer || !exactly_equal(key, l.at(lvl::Current));
        if (l.changed) l.at(lvl::Next) = key;
      } else {
        l.changed = true;
      }
      outer = l.changed;
    }
    for (auto l = levels.rbegin(); l != levels.rend() && l->changed && !w.interrupted; ++l)
      w.block(w.lines_of(call_with(l->at(lvl::Footer), {l->at(lvl::Current), l->at(lvl::Accumulator)}, previous)),
              Value());
  }
  if (!w.interrupted && running_head) {
    std::vector<Value> end = w.lines_of(call_with(report_footer, {accumulator}, previous));
    if (end.empty()) {
      end = w.lines_of(Value(""));
      for (Value& l : w.lines_of(Value("KONIEC RAPORTU   dnia " + dtoc(today()) + " godz." + time_text())))
        end.push_back(std::move(l));
    }
    w.block(end, Value());
  }
  if (document) ENDPRINTDOC();
  {
    ScreenDeviceScope screen;
    ui_bridge::status(Value());
  }
  if (w.interrupted) note_print_run_end(w.wrote ? PrintRunEnd::Stopped : PrintRunEnd::NotStarted);
  return w.interrupted ? Value(-1) : Value(count);
}

void register_control_break_functions() {
  functions::add("MYPRINT", [](std::span<Value> a) -> Value {
    return MYPRINT(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), arg(a, 7), arg(a, 8),
                   arg(a, 9).is_number() ? long(arg(a, 9).number()) : 0);
  });
}

}  // namespace kpr
