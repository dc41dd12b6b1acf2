#include "print/spreadsheets/spreadsheet_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "framework/errors/error_texts.h"
#include "framework/print_channel/print_channel.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/reports/line_report.h"
#include "print/printers/printer_config.h"
#include "print/spreadsheets/xlsx_workbook.h"

namespace kpr {
namespace {

constexpr std::string_view kRowStart = "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">";

constexpr std::string_view kHead[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
    "<?mso-application progId=\"Excel.Sheet\" ?>",
    "<Workbook",
    "xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\"",
    "xmlns:html=\"http://www.w3.org/TR/REC-html40\"",
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
    "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"",
    "xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\"",
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"",
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">",
    "<OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\"/>",
    "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"/>",
    // The table's style must be defined for strict readers to take the file.
    "<Styles>",
    "<Style ss:ID=\"ta1\"/>",
    "</Styles>",
    "<ss:Worksheet ss:Name=\"Arkusz1\">",
    "<Table ss:StyleID=\"ta1\">",
};

constexpr size_t kFlushAt = 1 << 16;

// Digits in groups of three between commas after a lead of one to three,
// an optional sign before and a decimal part with a point after.
bool comma_grouped(std::string_view t) {
  size_t i = t.front() == '+' || t.front() == '-' ? 1 : 0;
  const size_t end = std::min(t.find('.'), t.size());
  size_t group = 0;
  bool first = true;
  for (; i <= end; ++i) {
    if (i == end || t[i] == ',') {
      if (group == 0 || group > 3 || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else if (t[i] >= '0' && t[i] <= '9') {
      ++group;
    } else {
      return false;
    }
  }
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

}  // namespace

bool number_form(std::string_view utf8, std::string& plain) {
  const std::string_view t = alltrim(utf8);
  if (t.empty() || t.find_first_not_of("01234567890-+.,") != std::string_view::npos) return false;
  if (t.find_first_of("0123456789") == std::string_view::npos) return false;
  const size_t last_sign = t.find_last_of("+-");
  if (last_sign != std::string_view::npos && (last_sign != 0 || t.size() == 1)) return false;
  const size_t commas = size_t(std::count(t.begin(), t.end(), ','));
  // Several commas are thousands separators only ("2,889,300.21", the
  // amounts of a million and more): groups of three, a decimal point after.
  if (commas > 1 && !comma_grouped(t)) return false;
  if (commas == 1) {
    const size_t c = t.find(',');
    if (c == 0 || c + 1 == t.size() || t[c - 1] == '+' || t[c - 1] == '-') return false;
  }
  const size_t dots = size_t(std::count(t.begin(), t.end(), '.'));
  if (dots == 2 && !ctod(t).empty()) return false;
  // The plain form: with both separators the last one is the decimal point;
  // a kind that occurs once is the decimal point, more often a thousands
  // separator.
  const size_t last_dot = t.rfind('.'), last_comma = t.rfind(',');
  char decimal = 0;
  if (dots && commas)
    decimal = last_dot > last_comma ? '.' : ',';
  else if (dots == 1)
    decimal = '.';
  else if (commas == 1)
    decimal = ',';
  plain.clear();
  for (char ch : t) {
    if (ch == '+') continue;
    if (ch == '.' || ch == ',') {
      if (ch == decimal) plain += '.';
      continue;
    }
    plain += ch;
  }
  return true;
}

CellValue classify_cell(std::string_view utf8) {
  CellValue v;
  v.number = number_form(utf8, v.text);
  if (!v.number) v.text = std::string(utf8);
  return v;
}

namespace {

bool plain_xml_text(std::string_view utf8) {
  for (char ch : utf8) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || ch == '&' || ch == '<' || ch == '>' || ch == '"' || ch == '\'') return false;
  }
  return true;
}

void append_escaped(std::string& out, std::string_view utf8) {
  if (plain_xml_text(utf8)) {
    out += utf8;
    return;
  }
  for (char ch : utf8) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 && u != '\t' && u != '\r' && u != '\n') continue;
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
}

}  // namespace

std::string xml_escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  append_escaped(out, utf8);
  return out;
}

// --- The XML driver ------------------------------------------------------------------------

TXMLDrvr::~TXMLDrvr() {
  if (fd_ >= 0) ::close(fd_);
}

bool TXMLDrvr::Create(const Value& file) {
  if (!file.is_text() || alltrim(file.text()).empty()) {
    ui_bridge::alert("Nieokreślono zbioru wyjściowego"_cp);
    return false;
  }
  const std::string name(alltrim(file.text()));
  const auto existing = paths::find_existing(name);
  const std::string host = existing ? *existing : paths::to_host(name);
  // Never written through a link leading out of the installation: the file
  // is emptied only once it is known to be ours.
  fd_ = paths::open_inside(host, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd_ < 0) {
    const int err = errno;
    ui_bridge::alert(std::string("Brak dostępu do zbioru: "_cp) + name + ";" +
                     ERRDOSDESC(files::dos_error_code(err, host)));
    return false;
  }
  name_ = name;
  cOldPrintFile = print_destination();
  lInitXML = true;
  Hide = false;
  for (std::string_view line : kHead) WriteLn(line);
  NewRow();
  return true;
}

void TXMLDrvr::flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
    } else {
      done += size_t(n);
    }
  }
  buffer_.clear();
}

void TXMLDrvr::WriteLn(std::string_view text) {
  if (fd_ < 0) return;
  // The driver hides itself for its own writes: nothing it writes is taken
  // for a report row.
  const bool hidden = Hide;
  Hide = true;
  buffer_ += text;
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushAt) flush();
  ++CurrRow;
  Hide = hidden;
}

void TXMLDrvr::TmpAlert() { ui_bridge::alert("Obiekt XML nie został zainicjowany"_cp); }

void TXMLDrvr::NewRow() {
  if (!lInitXML) return TmpAlert();
  EndRow();
  WriteLn(kRowStart);
  OpenRow = true;
}

void TXMLDrvr::EndRow() {
  if (!lInitXML) return TmpAlert();
  if (!OpenRow) return;
  WriteLn("</Row>");
  OpenRow = false;
}

void TXMLDrvr::SetCell(std::string_view utf8) {
  if (!lInitXML) return TmpAlert();
  if (fd_ < 0) return;
  // The three lines of a cell, written straight into the buffer.
  if (number_form(utf8, number_)) {
    buffer_ += "<Cell>\r\n<Data ss:Type=\"Number\">";
    buffer_ += number_;
  } else {
    buffer_ += "<Cell>\r\n<Data ss:Type=\"String\">";
    append_escaped(buffer_, utf8);
  }
  buffer_ += "</Data>\r\n</Cell>\r\n";
  CurrRow += 3;
  if (buffer_.size() >= kFlushAt) flush();
}

void TXMLDrvr::Destroy() {
  if (lInitXML) {
    EndRow();
    WriteLn("</Table>");
    WriteLn("</ss:Worksheet>");
    WriteLn("</Workbook>");
    flush();
    if (::close(fd_) != 0 && !failed_) {
      failed_ = true;
      error_ = errno;
    }
    fd_ = -1;
    lInitXML = false;
    restore_print_destination(cOldPrintFile);
    // A file cut short is never passed off as a finished export.
    if (failed_)
      ui_bridge::alert(std::string("Nie udało się zapisać zbioru: "_cp) + name_ + ";" +
                       ERRDOSDESC(files::dos_error_code(error_, name_)));
  } else {
    TmpAlert();
  }
}

// --- The export state and the row of the device output ---------------------------------------

std::shared_ptr<TXMLDrvr>& xml_driver() {
  static std::shared_ptr<TXMLDrvr> d;
  return d;
}

std::shared_ptr<TOleDrvr>& workbook_driver() {
  static std::shared_ptr<TOleDrvr> d;
  return d;
}

int& workbook_row() {
  static int row = 0;
  return row;
}

bool ISEXCEL() { return workbook_driver() || xml_driver(); }
bool ISPUREEXCEL() { return bool(workbook_driver()); }
bool ISXML() { return bool(xml_driver()); }
bool ISACTIVEXML() { return xml_driver() && !xml_driver()->Hide; }
bool ISPRNEXCEL() { return output_device() == OutputDevice::Printer && (workbook_driver() || ISACTIVEXML()); }
Value GETPRNXML() { return xml_driver() ? Value(ObjectRef(xml_driver())) : Value(); }
Value GETPRNEXCEL() { return workbook_driver() ? Value(ObjectRef(workbook_driver())) : Value(); }

int& spreadsheet_cells() {
  static int cells = 0;
  return cells;
}

namespace {

// A word of a printed line: a run of characters between blanks, with its
// place; `piece` counts the pieces (runs ended by two blanks or a dot
// leader) it belongs to.
struct Word {
  size_t start, last;
  std::string_view text;
  size_t piece;
  bool amount;
};

// A rule of one character drawn across the line (between frame bars, if
// any) is no data.
bool is_rule(std::string_view trimmed) {
  const size_t first = trimmed.find_first_not_of('|'), last = trimmed.find_last_not_of('|');
  if (first == std::string_view::npos) return false;
  const std::string_view inner = trimmed.substr(first, last + 1 - first);
  return inner.size() > 2 && inner.find_first_not_of(inner[0]) == std::string_view::npos &&
         !std::isalnum(static_cast<unsigned char>(inner[0]));
}

// Pieces end at two blanks, at a dot leader ("Przychody......  12.50") or
// at a frame bar ("Okres|2009/03"), which is no text of a cell.
// An amount set off by one blank ("6,000.00 FV/1/03") is a word of its own
// kind, so that it stays a number.
std::vector<Word> words_of(std::string_view line) {
  std::vector<Word> words;
  const std::string_view trimmed = alltrim(line);
  if (trimmed.empty() || is_rule(trimmed)) return words;
  std::string plain;
  size_t piece = 0;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    size_t run = i;
    while (run < line.size() && line[run] == c) ++run;
    if (c == ' ' || c == '|' || (c == '.' && run - i >= 3)) {
      if (run - i >= 2 || c == '|') ++piece;
      i = run;
      continue;
    }
    // A word: up to the next blank, frame bar or dot leader.
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '|') {
      if (line[end] == '.' && line.compare(end, 3, "...") == 0) break;
      ++end;
    }
    const std::string_view word = line.substr(i, end - i);
    const bool amount = word.size() > 3 && (word[word.size() - 3] == '.' || word[word.size() - 3] == ',') &&
                        number_form(word, plain);
    words.push_back({i, end - 1, word, piece, amount});
    i = end;
  }
  return words;
}

}  // namespace

Value line_cells(std::string_view line) {
  Value cells = Value::array();
  const std::vector<Word> words = words_of(line);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const bool joins = i > 0 && !w.amount && !words[i - 1].amount && words[i - 1].piece == w.piece;
    if (joins)
      cells.arr().back() = Value(cells.arr().back().text() + " " + std::string(w.text));
    else
      cells.arr().emplace_back(std::string(w.text));
  }
  return cells;
}

Value cells_in_columns(const std::vector<PlacedText>& texts, const std::vector<int>& widths) {
  // The first column that a character at `at` does not lie beyond: a blank
  // between two columns belongs to the one after it.
  auto column_at = [&widths](size_t at) {
    size_t end = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
      end += size_t(std::abs(widths[c]));
      if (at < end) return c;
      ++end;
    }
    return widths.empty() ? size_t(0) : widths.size() - 1;
  };
  std::vector<std::string> row;
  std::string plain;
  for (const PlacedText& t : texts) {
    const bool number = number_form(t.text, plain);
    size_t column = column_at(number && t.width > 0 ? t.start + t.width - 1 : t.start);
    // Never two texts in one cell, never out of their order.
    column = std::max(column, row.size());
    row.resize(column);
    row.push_back(t.text);
  }
  Value cells = Value::array();
  for (std::string& c : row) cells.arr().emplace_back(std::move(c));
  return cells;
}

Value total_cells(std::string_view line, const std::vector<int>& widths) {
  std::vector<PlacedText> texts;
  const std::vector<Word> words = words_of(line);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (i > 0 && !w.amount && !words[i - 1].amount && words[i - 1].piece == w.piece) {
      PlacedText& t = texts.back();
      t.text += " " + std::string(w.text);
      t.width = w.last + 1 - t.start;
    } else {
      texts.push_back({w.start, w.last + 1 - w.start, std::string(w.text)});
    }
  }
  return cells_in_columns(texts, widths);
}

Value line_cells(std::string_view line, const std::vector<int>& widths) {
  std::vector<std::pair<size_t, size_t>> columns;  // first and one past the last place
  for (size_t at = 0; int w : widths) {
    columns.emplace_back(at, at + size_t(std::abs(w)));
    at += size_t(std::abs(w)) + 1;
  }
  // The column whose blank after it stands at `at`, if any.
  auto ending_at = [&columns](size_t at) {
    for (size_t c = 0; c + 1 < columns.size(); ++c)
      if (columns[c].second == at) return c;
    return columns.size();
  };
  const std::vector<Word> words = words_of(line);
  // Runs: the words of a piece that are no amounts, one after another.
  std::vector<PlacedText> texts;
  for (size_t i = 0; i < words.size();) {
    if (words[i].amount) {
      texts.push_back({words[i].start, words[i].last + 1 - words[i].start, std::string(words[i].text)});
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < words.size() && !words[j].amount && words[j].piece == words[i].piece) ++j;
    // A single blank between two columns parts two cells ("Nr poz Data PK")
    // when the text on each side stays within its column; a label running
    // over the blank ("RAZEM PRZYCHODY:") stays whole.
    std::vector<size_t> cuts;  // words that begin a cell
    size_t from = i;
    for (size_t k = i + 1; k < j; ++k) {
      const size_t c = ending_at(words[k].start - 1);
      if (c == columns.size()) continue;
      size_t until = k + 1;
      while (until < j && ending_at(words[until].start - 1) == columns.size()) ++until;
      const bool before_fits = words[from].start >= columns[c].first;
      const bool after_fits = words[until - 1].last < columns[c + 1].second;
      if (before_fits && after_fits) {
        cuts.push_back(k);
        from = k;
      }
    }
    cuts.push_back(j);
    for (size_t a = i; size_t b : cuts) {
      std::string text(words[a].text);
      for (size_t k = a + 1; k < b; ++k) text += " " + std::string(words[k].text);
      texts.push_back({words[a].start, words[b - 1].last + 1 - words[a].start, std::move(text)});
      a = b;
    }
    i = j;
  }
  return cells_in_columns(texts, widths);
}

void EXCELDEVOUT(const Value& given) {
  static const std::string empty;
  // A printed line (text) gives the cells of its pieces.
  const Value row = given.is_text() ? line_cells(given.text()) : given;
  if (row.is_array()) {
    int column = 0;
    for (const Value& cell : row.arr()) {
      ++column;
      const std::string& text = cell.is_text() ? cell.text() : empty;
      if (!alltrim(text).empty()) ++spreadsheet_cells();
      // Plain ASCII is the same in UTF-8.
      const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 128; });
      const std::string utf8 = ascii ? std::string() : cp::to_utf8(text, cp::Controls::Keep);
      const std::string_view out = ascii ? std::string_view(text) : std::string_view(utf8);
      if (workbook_driver())
        workbook_driver()->SetCell(workbook_row(), column, out);
      else if (xml_driver())
        xml_driver()->SetCell(out);
    }
  }
  if (workbook_driver())
    ++workbook_row();
  else if (xml_driver())
    xml_driver()->NewRow();
}

void PRNTOXML(const Value& document) {
  const Value file = GETFILETOSAVE(document);
  if (!file.is_text() || file.text().empty()) return;
  export_to_xml_file(file, document);
}

void export_to_xml_file(const Value& file, const Value& document) {
  const Value through = PRNCONFGET(prn::ThroughDevice);
  PRNCONFGET(prn::ThroughDevice, Value(true));
  xml_driver() = TXMLDrvr::New();
  spreadsheet_cells() = 0;
  const bool made = xml_driver()->Create(file);
  // A report cut off by an error leaves no file that looks like a finished
  // export, and no export in progress.
  struct Unwinding {
    const Value& file;
    const Value& through;
    bool made, done = false;
    ~Unwinding() {
      if (done || !made || !xml_driver()) return;
      xml_driver()->Destroy();
      xml_driver().reset();
      if (auto host = paths::find_existing(file.text())) ::unlink(host->c_str());
      PRNCONFGET(prn::ThroughDevice, through);
    }
  } unwinding{file, through, made};
  if (made) {
    ui_bridge::status({});
    WYDRUK0(document);
  }
  unwinding.done = true;
  xml_driver()->Destroy();
  xml_driver().reset();
  // A report that wrote no cell leaves no file that looks like one.
  if (made && spreadsheet_cells() == 0) {
    if (auto host = paths::find_existing(file.text())) ::unlink(host->c_str());
    ui_bridge::alert(std::string("Brak danych do wydruku"));
  }
  PRNCONFGET(prn::ThroughDevice, through);
}

}  // namespace kpr
