#include "print/reports/page_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "framework/print_channel/print_run_end.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "ui/lists/pick_list.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_output.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/files/print_files.h"
#include "framework/startup/startup.h"

namespace kpr {
namespace {

constexpr int kSentinel = 1000000;
constexpr size_t kMergeBlock = 2048;



bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}


}  // namespace

size_t open_token_tail(std::string_view block) {
  const size_t from = block.size() > 7 ? block.size() - 7 : 0;
  for (size_t i = from; i < block.size(); ++i)
    if (block[i] == '~' && (i + 1 == block.size() || block[i + 1] == '~')) return block.size() - i;
  return 0;
}

std::vector<int> column_bands(const std::vector<int>& dividers, int width, int widest) {
  std::vector<int> kept;
  if (widest <= 0 || width <= widest) return kept;
  if (!dividers.empty()) {
    std::vector<int> d = dividers;
    d.push_back(kSentinel);
    int limit = widest;
    for (size_t i = 0; i + 1 < d.size(); ++i) {
      if (d[i] > width) break;
      if (d[i] <= limit && d[i + 1] > limit) {
        kept.push_back(d[i]);
        limit = d[i] + widest;
      }
    }
  }
  if (kept.empty())
    for (int k = 1; width - k * widest > 0; ++k) kept.push_back(1 + k * widest);
  return kept;
}

std::string divider_rule(int width, const std::vector<int>& dividers, int page) {
  std::string rule(size_t(std::max(width, 0)), '-');
  const std::string mark = "<" + std::to_string(page) + "><" + std::to_string(page) + ">";
  for (int d : dividers) {
    long start = long(d) - 1 - long(mark.size()) / 2;
    for (size_t i = 0; i < mark.size(); ++i) {
      long at = start + long(i);
      if (at >= 0 && at < long(rule.size())) rule[size_t(at)] = mark[i];
    }
  }
  return rule;
}

std::string running_head(int width, int page) {
  const std::string date = "DATA " + dtoc(today()) + " ", tail = " Str. " + std::to_string(page);
  const long middle = std::max<long>(0, long(width) - long(date.size()) - long(tail.size()));
  return date + padc(alltrim(GCFGNSSS()), middle) + tail;
}

std::string title_block_line(std::string_view title, size_t n, int width) {
  const std::string firm = n < 3 ? std::string(alltrim(text_of(SETDRVRPAR(int(dsd::Company1 + n))))) : std::string();
  return "|" + padc(alltrim(title), width - 38) + "|" + padc(firm, 35) + "|";
}

std::string spool_file_name(std::string_view name) {
  std::string s(alltrim(name));
  for (char& c : s)
    if (std::string_view("*?/\\:\"<>|").find(c) != std::string_view::npos) c = '_';
  return s;
}

PageReport::PageReport(Kind kind, LineClosure closure) : kind_(kind), closure_(std::move(closure)) {
  for (Value& t : titles_) t = kind == Kind::Sums ? make_array({make_array({Value("")}), make_array({Value(1)})}) : Value("");
  if (!closure_ && kind == Kind::Plain)
    closure_ = [](PageReport& r, const Value& item) {
      if (!item.is_nil()) r.ADDLINE(Value("Linia " + (item.is_text() ? item.text() : std::string(alltrim(transform(item, ""))))));
    };
}

std::shared_ptr<PageReport> NPRINTNEW(PageReport::LineClosure closure) {
  return std::make_shared<PageReport>(PageReport::Kind::Plain, std::move(closure));
}
std::shared_ptr<PageReport> SPRINTSUM(PageReport::LineClosure closure) {
  return std::make_shared<PageReport>(PageReport::Kind::Sums, std::move(closure));
}

void PageReport::ADDLINE(const Value& line) {
  if (kind_ == Kind::Plain) {
    pending_.push_back(text_of(line));
    return;
  }
  definitions_.push_back(line);
  if (page_sums) add_sum_rows(line);
  for (auto& s : sums_) std::fill(s.begin(), s.end(), 0.0);
}

void PageReport::CLRLINE() {
  definitions_.clear();
  for (auto& r : sum_rows_) r.clear();
}

void PageReport::RHEADER(const Value& title, int number) {
  if (number < 1 || number > 3) number = 1;
  titles_[number - 1] = title;
}

bool PageReport::RESERVE(int lines) {
  if (lines < 0 || lines >= length_) return false;
  reserve_ = lines;
  return true;
}

bool PageReport::ADDDIVIDER(int position) {
  if (position <= 0 || (!dividers_.empty() && position <= dividers_.back())) return false;
  dividers_.push_back(position);
  return true;
}

double PageReport::sum(int kind, size_t n) const {
  const auto& s = sums_[kind];
  return n >= 1 && n <= s.size() ? s[n - 1] : 0.0;
}

// Sum rows: for every summed column a text cell over the columns since the
// previous summed one (the kind's text in the first) and the column's sum.
void PageReport::add_sum_rows(const Value& definition) {
  const Value& cells = at(definition, 1);
  const Value& widths = at(definition, 2);
  if (!cells.is_array()) return;
  Value rows[3], row_widths[3];
  for (int k = 0; k < 3; ++k) rows[k] = Value::array(), row_widths[k] = Value::array();
  long span = 0;
  int columns = 0;
  bool first = true;
  for (size_t i = 1; i <= cells.arr().size(); ++i) {
    const Value& cell = at(cells, i);
    const long w = long(at(widths, i).number());
    if (cell.is_array() && cell.arr().size() > 2) {
      const int number = to_int(at(cell, 3).number());
      const Value picture = cell.arr().size() > 3 ? at(cell, 4) : at(cell, 2);
      const long text_width = columns > 0 ? span + columns - 1 : 0;
      for (int k = 0; k < 3; ++k) {
        rows[k].arr().emplace_back(first ? sum_texts[k] : std::string());
        row_widths[k].arr().emplace_back(text_width);
        Value total = Value::block([this, k, number](std::span<Value>) { return Value(sum(k, size_t(number))); });
        rows[k].arr().push_back(make_array({total, picture}));
        row_widths[k].arr().emplace_back(w);
      }
      first = false;
      span = 0;
      columns = 0;
      if (number > 0)
        for (auto& s : sums_)
          if (s.size() < size_t(number)) s.resize(size_t(number), 0.0);
    } else if (w != 0) {
      span += w < 0 ? -w : w;
      ++columns;
    }
  }
  if (first) return;
  for (int k = 0; k < 3; ++k) sum_rows_[k].push_back(make_array({rows[k], row_widths[k]}));
}

std::vector<std::string> PageReport::cells(const Value& definition, bool add_sums) {
  std::vector<std::string> out;
  if (!definition.is_array() || definition.arr().size() != 2) return out;
  const Value& cell_list = at(definition, 1);
  const Value& widths = at(definition, 2);
  const std::shared_ptr<PageReport> owner = weak_from_this().lock();
  const Value self = owner ? Value(ObjectRef(owner)) : Value();
  const size_t n = cell_list.is_array() ? cell_list.arr().size() : 0;
  for (size_t i = 1; i <= n; ++i) {
    const long w = long(at(widths, i).number());
    if (w == 0) continue;
    const Value& cell = at(cell_list, i);
    Value v;
    if (cell.is_text()) {
      v = cell;
    } else if (cell.is_block()) {
      v = cell(self);
    } else if (cell.is_array()) {
      v = at(cell, 1).is_block() ? at(cell, 1)(self) : at(cell, 1);
      Value picture = at(cell, 2).is_block() ? at(cell, 2)(self) : at(cell, 2);
      if (add_sums && v.is_number() && cell.arr().size() > 2) {
        const size_t number = size_t(at(cell, 3).number());
        if (number >= 1) {
          if (sums_[0].size() < number) for (auto& s : sums_) s.resize(number, 0.0);
          sums_[0][number - 1] += v.number();
        }
      }
      if (picture.is_text()) v = Value(transform(v, picture.text()));
    }
    std::string text = v.is_text() ? v.text() : std::string("*");
    const long width = w < 0 ? -w : w;
    out.push_back(w > 0 ? padr(left(text, width), width) : padl(right(text, width), width));
  }
  return out;
}

std::string PageReport::joined(const std::vector<std::string>& cells) const {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0 || fill_char) line += fill_char ? "|" : " ";
    line += cells[i];
  }
  if (fill_char) line += "|";
  return line;
}

std::string PageReport::evaluate(const Value& definition, bool add_sums) {
  if (!definition.is_array()) return text_of(definition);
  if (definition.arr().size() != 2) return {};
  return joined(cells(definition, add_sums));
}

// A spreadsheet row of a definition's cells, each under the column of the
// item lines it stands under on paper: a label over several columns (a
// total's, a sum row's) takes the first of them and leaves the others
// empty, so the amounts after it keep their headings.
Value PageReport::row_of(const Value& definition, const std::vector<std::string>& cells) const {
  std::vector<int> grid;
  if (!definitions_.empty() && definitions_.front().is_array()) {
    const Value& widths = at(definitions_.front(), 2);
    if (widths.is_array())
      for (const Value& w : widths.arr())
        if (long(w.number()) != 0) grid.push_back(int(std::labs(long(w.number()))));
  }
  std::vector<PlacedText> texts;
  const Value& widths = at(definition, 2);
  size_t start = 0, k = 0;
  for (size_t i = 1; widths.is_array() && i <= widths.arr().size() && k < cells.size(); ++i) {
    const size_t width = size_t(std::labs(long(at(widths, i).number())));
    if (width == 0) continue;
    texts.push_back({start, width, cells[k++]});
    start += width + 1;
  }
  if (grid.empty() || k != cells.size()) {
    Value row = Value::array();
    for (const std::string& c : cells) row.arr().emplace_back(c);
    return row;
  }
  return cells_in_columns(texts, grid);
}

std::vector<Value> PageReport::rows_of(const std::vector<Value>& definitions) {
  std::vector<Value> out;
  for (const Value& d : definitions)
    if (d.is_array() && d.arr().size() == 2) out.push_back(row_of(d, cells(d, false)));
  return out;
}

std::vector<std::string> PageReport::evaluate_all(const std::vector<Value>& lines) {
  std::vector<std::string> out;
  for (const Value& l : lines) out.push_back(kind_ == Kind::Sums ? evaluate(l, false) : text_of(l));
  return out;
}

int PageReport::sum_lines() const {
  if (kind_ != Kind::Sums || !page_sums) return 0;
  return 3 * int(sum_rows_[0].size()) + (fill_char ? 2 : 0);
}

int PageReport::PAGELEFT() const {
  int left = length_;
  if (head_mode > 0) left -= 2 + ((is_first_page_ || head_mode > 1) ? 4 : 0);
  left -= int(page_headers_.size()) + int(page_lines_.size()) + int(footer_copy_.size());
  if (head_mode > 0 && ending_) left -= 2;
  // The report footers are kept free from the end on, so that the last
  // page never cuts the lines above them: without the room they go on a
  // page of their own.
  if (last_page_ || ending_) left -= int(report_footers_.size());
  return left - reserve_ - sum_lines();
}

bool PageReport::open_spool() {
  if (spool_fd_ >= 0) ::close(spool_fd_);
  // Printing that goes to a print file (a file target, the preview's
  // temporary file) takes the report there; else the printer record names it.
  const PrintDestination& d = print_destination();
  const std::string file = d.to_file && !d.name.empty() ? d.name : spool_file_name(text_of(PRNCONFGET(prn::Device)));
  spool_name_ = file;
  spool_fd_ = file.empty() ? -1 : paths::open_inside(paths::to_host(file), O_WRONLY | O_CREAT | O_APPEND, 0644);
  return spool_fd_ >= 0;
}

void PageReport::PROLOGUE() {
  count_ = record_count_ = 0;
  last_page_ = ending_ = stay_on_ = page_before_ = page_after_ = false;
  line_ = 1;
  page_ = kind_ == Kind::Sums && first_page > 0 ? first_page : 1;
  is_first_page_ = true;
  reserve_ = 0;
  continue_ = true;
  part_files_.clear();
  part_fds_.clear();
  bands_.clear();
  page_lines_.clear();
  width_ = 0;
  prefix_.clear();
  length_ = int(printer_number(prn::Length, 66));
  auto_feed_ = printer_flag(prn::AutoFeed);
  through_device_ = printer_flag(prn::ThroughDevice);
  new_page_ = PRNPARGET(code::NewPage);
  new_line_ = PRNPARGET(code::NewLine);
  widest_ = int(PRNWIDMAX());
  export_ = ISEXCEL();
  page_rows_.clear();
  if (kind_ == Kind::Sums) {
    for (auto& s : sums_) std::fill(s.begin(), s.end(), 0.0);
    fill_char = false;
  }
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  if (spool_fd_ >= 0) ::close(spool_fd_);
  spool_fd_ = -1;
  if (!through_device_ && !open_spool()) continue_ = false;
  ui_bridge::status(Value("Trwa wydruk - klawisz Esc przerywa drukowanie"));
  if (through_device_ && current_printer_object()) {
    STARTPRINTDOC(Value(name));
    WINSETPRC(1, 0);
  }
}

bool PageReport::continuing() {
  if (!continue_) return false;
  if (console().inkey(-1) == key::Esc &&
      ui_bridge::alert(name + std::string(". Wciśnięto klawisz ESC.;Przerwać wydruk ?"_cp), {"Nie", "Tak"}) == 2)
    continue_ = false;
  return continue_;
}

void PageReport::collect(const Value& item, bool real) {
  const Value cargo_before = kind_ == Kind::Sums ? deep_copy(cargo) : Value();
  footer_copy_ = evaluate_all(page_footers_);
  if (!last_page_ && closure_) closure_(*this, item);
  if (!continuing()) return;
  const int needed = kind_ == Kind::Sums ? (real ? int(definitions_.size()) : 0) : int(pending_.size());
  if (page_before_ || last_page_ || PAGELEFT() < needed) {
    page_before_ = page_after_ = false;
    if (!page_lines_.empty() || last_page_) {
      if (kind_ == Kind::Sums) {
        const Value now = cargo;
        cargo = cargo_before;
        footer_copy_ = evaluate_all(page_footers_);
        cargo = now;
      }
      page_break();
    }
  }
  if (!continue_) return;
  if (kind_ == Kind::Sums) {
    if (real)
      for (const Value& d : definitions_) {
        std::vector<std::string> c = cells(d, true);
        if (export_) page_rows_.push_back(row_of(d, c));
        page_lines_.push_back(joined(c)), ++line_;
      }
  } else {
    for (std::string& l : pending_) page_lines_.push_back(std::move(l)), ++line_;
    if (!divide_block) flow_over_pages();
  }
  pending_.clear();
  if (page_after_) {
    page_before_ = page_after_ = false;
    footer_copy_ = evaluate_all(page_footers_);
    page_break();
  }
}

void PageReport::COLLECT(const Value& item) { collect(item, !item.is_nil()); }

// An item taller than a page (it started on a fresh page, items not being
// split) goes on over the next pages rather than lose the lines past the
// page's end: each page it fills goes out now and its rest stays on the
// page being built, where the next items may follow it.
void PageReport::flow_over_pages() {
  while (continue_ && PAGELEFT() < 0 && !page_lines_.empty()) {
    const size_t room = size_t(std::max(1, PAGELEFT() + int(page_lines_.size())));
    if (room >= page_lines_.size()) break;
    std::vector<std::string> full(page_lines_.begin(), page_lines_.begin() + long(room));
    page_lines_.erase(page_lines_.begin(), page_lines_.begin() + long(room));
    output_page(std::move(full), footer_copy_);
    line_ = 1 + int(page_lines_.size());
  }
}

void PageReport::page_break() {
  std::vector<std::string> sum_block;
  if (kind_ == Kind::Sums && page_sums && !sum_rows_[0].empty()) {
    for (size_t i = 0; i < sums_[2].size(); ++i) sums_[2][i] += i < sums_[0].size() ? sums_[0][i] : 0.0;
    for (int k = 0; k < 3; ++k)
      for (const Value& r : sum_rows_[k]) sum_block.push_back(joined(cells(r, false)));
    if (fill_char && !sum_block.empty()) {
      const std::string rule = "|" + std::string(sum_block.front().size() > 2 ? sum_block.front().size() - 2 : 0, '-') + "|";
      sum_block.insert(sum_block.begin(), rule);
      sum_block.push_back(rule);
    }
  }
  std::vector<std::string> footer = sum_block;
  footer.insert(footer.end(), footer_copy_.begin(), footer_copy_.end());
  if (divide_block && kind_ == Kind::Plain) {
    // Each piece that fits the lines left on an empty page is a page.
    std::vector<std::string> lines = std::move(page_lines_);
    page_lines_.clear();
    size_t done = 0;
    do {
      const int room = std::max(1, PAGELEFT());
      const size_t piece = std::min(lines.size() - done, size_t(room));
      std::vector<std::string> part(lines.begin() + long(done), lines.begin() + long(done + piece));
      done += piece;
      output_page(std::move(part), footer);
      if (!continue_) break;
    } while (done < lines.size());
  } else {
    output_page(std::move(page_lines_), footer);
  }
  page_lines_.clear();
  if (kind_ == Kind::Sums) {
    sums_[1] = sums_[2];
    std::fill(sums_[0].begin(), sums_[0].end(), 0.0);
  }
}

// A spreadsheet has no pages (a page break does nothing there), so nothing
// that belongs to a page goes into it: the titles and the page headers
// once at the top, then every item's evaluated line definitions as rows of
// their cells, and the footers once at the end; no page sums, brought or
// carried forward, which would sum pages that do not exist. Text lines
// (running head, rules, end lines) have no cells and are left out.
void PageReport::export_page() {
  std::vector<Value> rows;
  auto add = [&rows](std::vector<Value> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  if (is_first_page_) {
    if (head_mode > 0)
      for (const Value& title : rows_of({titles_[0], titles_[1], titles_[2]}))
        if (!std::all_of(title.arr().begin(), title.arr().end(), [](const Value& c) { return alltrim(c.text()).empty(); }))
          rows.push_back(title);
    add(rows_of(page_headers_));
  }
  add(std::move(page_rows_));
  if (last_page_) {
    add(rows_of(page_footers_));
    add(rows_of(report_footers_));
  }
  page_rows_.clear();
  OutputDevice saved = set_output_device(OutputDevice::Printer);
  for (const Value& r : rows) WINDEVOUT(r);
  set_output_device(saved);
  is_first_page_ = false;
  ++page_;
  line_ = 1;
}

// The plain class's lines are text: each printed line (titles, headers,
// the items, the footers) becomes a row of its pieces (line_cells); the
// items and footers of a report laid out in columns keep each piece under
// its column. As for the class with sums, the sheet has no pages: the
// titles and headers once at the top, the footers once at the end.
void PageReport::export_plain_page(const std::vector<std::string>& lines, const std::vector<std::string>& footer) {
  std::vector<std::string> out;
  if (is_first_page_) {
    if (head_mode > 0)
      for (const Value& t : titles_)
        if (!alltrim(text_of(t)).empty()) out.push_back(text_of(t));
    for (const std::string& h : evaluate_all(page_headers_)) out.push_back(h);
  }
  const size_t heads = out.size();
  out.insert(out.end(), lines.begin(), lines.end());
  if (last_page_) {
    for (const std::string& f : evaluate_all(report_footers_)) out.push_back(f);
    out.insert(out.end(), footer.begin(), footer.end());
  }
  OutputDevice saved = set_output_device(OutputDevice::Printer);
  for (size_t i = 0; i < out.size(); ++i) {
    const Value cells = columns.empty() || i < heads ? line_cells(out[i]) : line_cells(out[i], columns);
    if (!cells.arr().empty()) WINDEVOUT(cells);
  }
  set_output_device(saved);
  is_first_page_ = false;
  ++page_;
  line_ = 1;
}

void PageReport::output_page(std::vector<std::string> lines, const std::vector<std::string>& footer_in) {
  if (export_) {
    if (kind_ == Kind::Plain)
      export_plain_page(lines, footer_in);
    else
      export_page();
    return;
  }
  if (!auto_feed_) {
    ScreenDeviceScope screen;
    // The report's name is a line of the box of its own, above the request.
    const std::string named = alltrim(name).empty() ? std::string() : name + ";";
    continue_ = ui_bridge::alert(named + std::string("Proszę założyć papier na drukarkę."_cp), {"Kontynuacja", "Przerwanie"}) == 1;
  }
  std::vector<std::string> headers = evaluate_all(page_headers_);
  std::vector<std::string> titles;
  const bool with_titles = head_mode > 0 && (is_first_page_ || head_mode > 1);
  if (with_titles)
    for (const Value& t : titles_) titles.push_back(kind_ == Kind::Sums ? evaluate(t, false) : text_of(t));
  if (is_first_page_) {
    size_t w = 0;
    for (const std::vector<std::string>* group : std::initializer_list<const std::vector<std::string>*>{&headers, &lines, &footer_in})
      for (const std::string& l : *group) w = std::max(w, l.size());
    // The title block needs its 38 columns besides the title.
    if (with_titles)
      for (const std::string& t : titles) w = std::max(w, std::string(alltrim(t)).size() + 38);
    width_ = int(w);
    {
      OutputDevice saved = set_output_device(OutputDevice::Printer);
      prefix_ += PRNWIDTH(width_);
      set_output_device(saved);
    }
    if (continue_ && !decide_bands()) continue_ = false;
  }
  if (!continue_) return;
  std::vector<std::string> page;
  if (head_mode > 0) {
    page.push_back(running_head(width_, page_));
    page.push_back(divider_rule(width_, bands_, page_));
    if (with_titles) {
      for (size_t i = 0; i < 3; ++i) page.push_back(title_block_line(titles[i], i, width_));
      page.push_back(std::string(size_t(width_), '-'));
    }
  }
  page.insert(page.end(), headers.begin(), headers.end());
  page.insert(page.end(), lines.begin(), lines.end());
  std::vector<std::string> tail;
  if (last_page_) {
    // The plain class puts the report footers above the page footers, the
    // class with sums below them; the end lines close the page.
    const std::vector<std::string> report_footer = evaluate_all(report_footers_);
    if (kind_ == Kind::Sums) tail = footer_in;
    tail.insert(kind_ == Kind::Sums ? tail.end() : tail.begin(), report_footer.begin(), report_footer.end());
    if (kind_ == Kind::Plain) tail.insert(tail.end(), footer_in.begin(), footer_in.end());
    if (head_mode > 0) {
      tail.emplace_back("");
      tail.push_back("KONIEC WYDRUKU, DATA " + dtoc(today()) + (kind_ == Kind::Sums ? "" : " GODZ:" + time_text()));
    }
  } else {
    tail = footer_in;
  }
  // The page body fills what the footers leave.
  page.resize(size_t(std::max<long>(0, long(length_) - long(tail.size()))));
  page.insert(page.end(), tail.begin(), tail.end());

  // Every band's page is a page image of its own: the new-page code (the
  // merge puts one before a band's first page), the prefix, then its lines.
  const int first_end = bands_.empty() ? kSentinel : bands_.front();
  const std::string page_start = (!is_first_page_ ? new_page_ : std::string()) + prefix_;
  std::string image = page_start;
  for (const std::string& l : page) image += l.substr(0, size_t(first_end - 1)) + new_line_;
  write_image(image);
  for (size_t b = 0; b < bands_.size(); ++b) {
    const size_t from = size_t(bands_[b] - 1);
    const size_t to = b + 1 < bands_.size() ? size_t(bands_[b + 1] - 1) : std::string::npos;
    std::string part = page_start;
    for (const std::string& l : page)
      part += (from < l.size() ? l.substr(from, to == std::string::npos ? to : to - from) : std::string()) + new_line_;
    write_all(part_fds_[b], part);
  }
  is_first_page_ = false;
  ++page_;
  line_ = 1;
}

bool PageReport::decide_bands() {
  bands_.clear();
  if (width_ <= widest_) return true;
  if (dividers_.empty()) {
    ScreenDeviceScope screen;
    if (ui_bridge::alert(std::string("Długość linii wydruku jest większa od szerokości papieru!;Podzielić wydruk?"_cp),
                         {"Tak", "Nie"}) != 1)
      return true;
  }
  bands_ = column_bands(dividers_, width_, widest_);
  // Each band's part file is made here, never taken over: a name in use
  // (a leftover, another run in the same second) passes to the next number.
  const long seconds = long(seconds_since_midnight());
  int number = 1;
  for (size_t b = 0; b < bands_.size(); ++b) {
    for (;; ++number) {
      char ext[8];
      std::snprintf(ext, sizeof ext, "%03d", number % 1000);
      std::string file = "$" + std::to_string(seconds) + "." + ext;
      int fd = paths::open_inside(paths::to_host(file), O_RDWR | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        part_files_.push_back(file);
        part_fds_.push_back(fd);
        ++number;
        break;
      }
      if (errno != EEXIST || number >= 999) {
        for (size_t i = 0; i < part_fds_.size(); ++i) {
          ::close(part_fds_[i]);
          paths::remove_inside(paths::to_host(part_files_[i]));
        }
        part_fds_.clear();
        part_files_.clear();
        bands_.clear();
        return false;
      }
    }
  }
  return true;
}

void PageReport::write_image(const std::string& image) {
  if (through_device_) {
    OutputDevice saved = set_output_device(OutputDevice::Printer);
    WINDEVOUT(Value(image));
    set_output_device(saved);
  } else {
    write_spool(image);
  }
}

// A failed write asks what to do until the bytes are out or the program ends.
void PageReport::write_spool(const std::string& bytes) {
  for (;;) {
    if (spool_fd_ < 0) open_spool();
    const off_t start = spool_fd_ >= 0 ? ::lseek(spool_fd_, 0, SEEK_END) : -1;
    if (spool_fd_ >= 0 && write_all(spool_fd_, bytes)) return;
    // Nothing of a failed page stays in the file: it is written again whole.
    if (spool_fd_ >= 0 && start >= 0) (void)!::ftruncate(spool_fd_, start);
    ScreenDeviceScope screen;
    const int answer = ui_bridge::alert(std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp),
                                        {std::string("Powtórzyć"_cp), std::string("Do zbioru"), std::string("Wyjście z modułu"_cp)});
    if (answer == 2) {
      if (spool_fd_ >= 0) ::close(spool_fd_);
      spool_fd_ = -1;
      if (!spool_name_.empty()) paths::remove_inside(paths::to_host(spool_name_));
      if (PRNSETOUTFILE()) {
        // The report writes the file itself, not through the channel.
        close_print_channel();
        open_spool();
      }
    } else if (answer == 3) {
      table::commit_all();
      QUITPROGRAM();
    } else if (spool_fd_ >= 0) {
      // Written again through a fresh handle: the file may have been put right.
      ::close(spool_fd_);
      spool_fd_ = -1;
    }
  }
}

// The part files after the last page, each after a new-page code, in
// blocks; a print token cut by a block's end waits for the next block.
void PageReport::merge_part_files() {
  for (int fd : part_fds_) ::close(fd);
  part_fds_.clear();
  if (part_files_.empty()) return;
  std::vector<int> readers;
  for (const std::string& f : part_files_) {
    int fd = paths::open_inside(paths::to_host(f), O_RDONLY);
    if (fd < 0) {
      for (int r : readers) ::close(r);
      part_files_.clear();
      return;
    }
    readers.push_back(fd);
  }
  int block = 0;
  for (int fd : readers) {
    std::string carry = new_page_;
    char buffer[kMergeBlock];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      ++block;
      {
        ScreenDeviceScope screen;
        ui_bridge::status(Value(std::string("Trwa wydruk - przetwarzanie zbiorów roboczych. ("_cp) + std::to_string(block) + ")"));
      }
      std::string out = carry + std::string(buffer, size_t(n));
      const size_t keep = through_device_ ? open_token_tail(out) : 0;
      carry = out.substr(out.size() - keep);
      out.resize(out.size() - keep);
      if (!out.empty()) write_image(out);
    }
    if (!carry.empty()) write_image(carry);
    ::close(fd);
  }
  for (const std::string& f : part_files_) paths::remove_inside(paths::to_host(f));
  part_files_.clear();
}

void PageReport::EPILOGUE() {
  if (continuing()) {
    record_count_ = count_;
    count_ = 0;
    ending_ = true;
    collect(Value(), false);
    if (continue_) {
      last_page_ = true;
      collect(Value(), false);
    }
  }
  merge_part_files();
  if (spool_fd_ >= 0) ::close(spool_fd_);
  spool_fd_ = -1;
  // A run stopped before its first page went out printed nothing at all.
  if (!continue_) note_print_run_end(is_first_page_ ? PrintRunEnd::NotStarted : PrintRunEnd::Stopped);
  {
    ScreenDeviceScope screen;
    ui_bridge::status(Value());
  }
  if (through_device_ && current_printer_object()) ENDPRINTDOC();
}

void PageReport::AREXECUTE(const Value& list, const Value& start_value, const Value& count_value) {
  PROLOGUE();
  if (continuing() && list.is_array()) {
    const long size = long(list.arr().size());
    const long start = start_value.is_number() ? long(start_value.number()) : 1;
    long count = count_value.is_number() ? long(count_value.number()) : size;
    count = std::min(count, size - start + 1);
    for (long i = start; i < start + count && i >= 1 && continuing();) {
      {
        ScreenDeviceScope screen;
        ui_bridge::status(Value("Trwa wydruk - klawisz Esc przerywa drukowanie,  strona: " + std::to_string(page_) +
                                " (" + std::to_string(count_) + ")"));
      }
      ++count_;
      collect(list.arr()[size_t(i - 1)], true);
      if (stay_on_) {
        stay_on_ = false;
        --count_;
      } else {
        ++i;
      }
    }
  }
  EPILOGUE();
}

void PageReport::DBEXECUTE(const Value& prefix, const Value& condition) {
  table::Area& area = table::current();
  const uint32_t here = area.recno();
  PROLOGUE();
  if (continuing()) {
    // A text prefix under an active index limits the run to the keys that
    // begin with it.
    Value scope;
    if (prefix.is_text() && area.order() > 0) {
      const std::string key = prefix.text();
      scope = Value::block([key](std::span<Value>) { return Value(key); });
      SCOPEHOME(scope);
    } else {
      area.go_top();
    }
    while (!area.eof() && (scope.is_nil() || ISINSCOPE(scope)) && continuing()) {
      {
        ScreenDeviceScope screen;
        ui_bridge::status(Value("Trwa wydruk - klawisz Esc przerywa drukowanie,  strona: " + std::to_string(page_) +
                                " (" + std::to_string(count_) + ")"));
      }
      if (!condition.is_block() || condition.call().logical()) {
        ++count_;
        collect(Value(double(area.recno())), true);
        if (stay_on_) {
          stay_on_ = false;
          --count_;
          continue;
        }
      }
      area.skip(1);
    }
  }
  area.go_to(here);
  if (count_ == 0 && continue_) {
    if (empty_mode == 0) {
      if (spool_fd_ >= 0) ::close(spool_fd_);
      spool_fd_ = -1;
      ScreenDeviceScope screen;
      ui_bridge::status(Value());
      return;
    }
    EPILOGUE();
    if (empty_mode > 127) ui_bridge::alert("Brak danych do wydruku.");
    return;
  }
  EPILOGUE();
}

void register_page_report_functions() {
  // A report with page sums over a list of items for the layers below the
  // print layer: (name, title, page header lines, line definition, items,
  // closure called with each item before its line is evaluated); answers
  // the items printed.
  functions::add("PAGESUMREPORT", [](std::span<Value> a) -> Value {
    const Value closure = arg(a, 6);
    auto r = SPRINTSUM([closure](PageReport&, const Value& item) {
      if (!item.is_nil() && closure.is_block()) closure(item);
    });
    r->name = text_of(arg(a, 1));
    r->RHEADER(make_array({make_array({arg(a, 2)}), make_array({Value(long(text_of(arg(a, 2)).size()))})}), 1);
    if (arg(a, 3).is_array())
      for (const Value& h : arg(a, 3).arr()) r->ADDPHEADER(make_array({make_array({h}), make_array({Value(long(text_of(h).size()))})}));
    r->ADDLINE(arg(a, 4));
    r->AREXECUTE(arg(a, 5));
    return Value(r->RECCOUNT());
  });
}

}  // namespace kpr
