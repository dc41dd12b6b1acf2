// Page reports: items collected into real pages with a running head and the
// page number, titles, page headers and footers, report footers, column
// bands for lines wider than the paper, and (for reports of line
// definitions) sums per column for the page, brought forward and carried
// forward. Finished pages go to the printer object through the device
// output or into the spool file named by the printer record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The column bands of a report as wide as `width` on paper that takes
// `widest` characters: the first column of every band after the first.
// `dividers` are the positions the report set (ascending; none lets the
// bands fall every `widest` characters).
std::vector<int> column_bands(const std::vector<int>& dividers, int width, int widest);

// How many bytes at the end of a block may be the start of a print token
// ("~~" and up to six more characters): a merge keeps them for the next
// block so that no token is cut.
size_t open_token_tail(std::string_view block);

// The dash line under the running head: "<page><page>" centred on every
// divider.
std::string divider_rule(int width, const std::vector<int>& dividers, int page);

// The running head of a page: "DATA " + date, the module title centred and
// " Str. " + page at the right end, `width` wide.
std::string running_head(int width, int page);
// A line of the title block: the title centred in width - 38, then line n
// (from 0) of the firm's name centred in 35, framed by "|".
std::string title_block_line(std::string_view title, size_t n, int width);

// A spool or part file name with the characters a file name cannot hold
// (* ? / \ : " < > |) replaced by "_".
std::string spool_file_name(std::string_view name);

class PageReport : public Object, public std::enable_shared_from_this<PageReport> {
 public:
  // Line definitions (cells, widths) evaluated for every item, with sums,
  // or plain text lines added by the line closure.
  enum class Kind { Plain, Sums };
  using LineClosure = std::function<void(PageReport&, const Value& item)>;

  explicit PageReport(Kind kind, LineClosure closure = {});
  std::string class_name() const override { return "NPRINT"; }

  // Configuration.
  std::string name;
  int head_mode = 1;   // 0 none; 1 running head, titles on page 1; above 1 titles on every page
  int empty_mode = 1;  // 0 nothing; 1 the empty report; above 127 also "Brak danych do wydruku."
  bool divide_block = false;
  bool page_sums = false;
  bool fill_char = false;
  Value cargo;
  std::string sum_texts[3] = {"Obroty strony", "Obroty z przeniesienia", "Obroty do przeniesienia"};
  int first_page = 1;  // the sums class may start at another page
  // The columns (widths, negative for right-aligned ones) the plain
  // class's lines are laid out in: a spreadsheet puts each piece of a line
  // under the column it stands in. None: the pieces one after another.
  std::vector<int> columns;

  // Plain lines (plain class) or a line definition (class with sums).
  void ADDLINE(const Value& line);
  void CLRLINE();
  void RHEADER(const Value& title, int number);
  void ADDPHEADER(const Value& line) { page_headers_.push_back(line); }
  void ADDPFOOTER(const Value& line) { page_footers_.push_back(line); }
  void ADDRFOOTER(const Value& line) { report_footers_.push_back(line); }
  void CLRPHEADER() { page_headers_.clear(); }
  void CLRPFOOTER() { page_footers_.clear(); }
  bool RESERVE(int lines);
  bool ADDDIVIDER(int position);
  void CLRDIVIDER() { dividers_.clear(); }
  void PAGEBEFORE() { page_before_ = true; }
  void PAGEAFTER() { page_after_ = true; }
  void STAYON() { stay_on_ = true; }

  // The run.
  int PAGELEFT() const;
  void PROLOGUE();
  void COLLECT(const Value& item);
  void EPILOGUE();
  void AREXECUTE(const Value& list, const Value& start = {}, const Value& count = {});
  // DBEXECUTE(key prefix, condition closure): the records of the current
  // table, their record numbers the items.
  void DBEXECUTE(const Value& prefix = {}, const Value& condition = {});

  // State.
  int COUNT() const { return count_; }
  int RECCOUNT() const { return record_count_; }
  int LINE() const { return line_; }
  int PAGE() const { return page_; }
  int PGLENGTH() const { return length_; }
  int PGWIDTH() const { return width_; }
  int PGWIDMAX() const { return widest_; }
  bool LASTPAGE() const { return last_page_; }
  bool BEFORELPAGE() const { return ending_; }
  bool ISFIRSTPAGE() const { return is_first_page_; }
  bool CONTINUE() const { return continue_; }
  void set_continue(bool c) { continue_ = c; }
  const std::vector<int>& DIVIDER() const { return dividers_; }
  // The sum of number n (from 1) of a kind: 0 page, 1 brought, 2 carried.
  double sum(int kind, size_t n) const;

 private:
  bool continuing();
  bool open_spool();
  void collect(const Value& item, bool real);
  void page_break();
  void flow_over_pages();
  void output_page(std::vector<std::string> lines, const std::vector<std::string>& footer);
  bool decide_bands();
  void write_image(const std::string& image);
  void write_spool(const std::string& bytes);
  void merge_part_files();
  std::string evaluate(const Value& definition, bool add_sums);
  std::vector<std::string> cells(const Value& definition, bool add_sums);
  std::string joined(const std::vector<std::string>& cells) const;
  Value row_of(const Value& definition, const std::vector<std::string>& cells) const;
  std::vector<Value> rows_of(const std::vector<Value>& definitions);
  void export_page();
  void export_plain_page(const std::vector<std::string>& lines, const std::vector<std::string>& footer);
  std::vector<std::string> evaluate_all(const std::vector<Value>& lines);
  int sum_lines() const;
  void add_sum_rows(const Value& definition);

  Kind kind_;
  LineClosure closure_;
  Value titles_[3];
  std::vector<Value> page_headers_, page_footers_, report_footers_, definitions_;
  std::vector<Value> sum_rows_[3];
  std::vector<std::string> pending_, page_lines_, footer_copy_;
  std::vector<Value> page_rows_;  // the items' lines as cells, for a spreadsheet export
  bool export_ = false;
  std::vector<int> dividers_, bands_;
  std::vector<double> sums_[3];
  int reserve_ = 0, count_ = 0, record_count_ = 0, line_ = 1, page_ = 1, length_ = 66, width_ = 0, widest_ = 80;
  bool continue_ = true, last_page_ = false, ending_ = false, stay_on_ = false, page_before_ = false,
       page_after_ = false, auto_feed_ = false, through_device_ = false, is_first_page_ = true;
  std::string prefix_, new_page_, new_line_;
  int spool_fd_ = -1;
  std::string spool_name_;
  std::vector<std::string> part_files_;
  std::vector<int> part_fds_;
  Value footer_cargo_;
};

std::shared_ptr<PageReport> NPRINTNEW(PageReport::LineClosure closure = {});
std::shared_ptr<PageReport> SPRINTSUM(PageReport::LineClosure closure = {});

void register_page_report_functions();

}  // namespace kpr
