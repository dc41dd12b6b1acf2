/*
 * Prints the book for one month as a page report. book_print_layout reads the column widths and
 * options from variables and ledger parameters; KPRLINE returns the report's line closure, which
 * lays out headers, line rows and month totals on the first record and then, for each record,
 * reads the book line into one shared BookLine that every cell block reads at print time.
 * KPRPRINTMSC asks for the month, fills in the layout the closure already holds, sets page
 * numbering and titles, and runs the report over the book in order 4. KPRPRINT opens the tables
 * around the output menu and closes them afterwards.
 */
#include "ledger/book/book_print.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/book/book_printouts.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "ledger/tax/register_sums.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "registers/customers_table.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/form_register.h"
#include "ui/screen/text_wrap.h"

namespace kpr {

namespace {

constexpr int kBookOrder = 4;   // month, operation date, number; printed columns only
// The count of print columns; the header rows, width arrays and cell arrays below all have this
// many entries.
constexpr int kCells = 17;
constexpr int kSymbolWidth = 15;  // KLIENT

// Any value that is not a number, whatever its cause, gives the fallback.
int number_var(std::string_view name, int fallback) {
  const Value v = vars::get(name);
  return v.is_number() ? int(v.number()) : fallback;
}

// Any value that is not a logical gives the fallback.
bool flag_var(std::string_view name, bool fallback) {
  const Value v = vars::get(name);
  return v.is_logical() ? v.logical() : fallback;
}

// The values of the book line being printed, split into the rows of its
// line group.
struct BookLine {
  // Both are kept as the texts to print; the date is empty for an empty or non-date field.
  std::string number, date;
  // The book column that KOLUMNA finds for the line's code; -1 until a line is read, and 0 marks
  // an inventory line.
  int column = -1;
  bool inventory = false;
  double amount = 0;
  // Each holds exactly l.rows rows after read_line, so line_definition can index any row of the
  // group.
  std::vector<std::string> document, name, address, description, remarks;
};

// The text is wrapped to the width, then cut or padded with empty rows to the row count, with at
// least one row. For example, with 2 rows a text that wraps into 3 pieces loses the third.
std::vector<std::string> rows_of(const std::string& text, int width, int rows) {
  std::vector<std::string> out = TXTDIV(Value(text), Value(width));
  out.resize(size_t(std::max(rows, 1)));
  for (std::string& r : out) r = std::string(alltrim(r));
  return out;
}

// The print columns: a negative width is a right-aligned number column, 0 a
// hidden one.
std::array<long, kCells> column_widths(const BookPrintLayout& l) {
  // Cells 1 to 6 are Lp 6, date 10 and the four text widths; cells 7 to 17 are negative. Cell 12
  // is hidden unless the old page layout is in use.
  const long a = l.amount_width;
  return {6, 10, l.document, l.name, l.address, l.description, -a, -a, -a, -a, -a, l.old_page ? -a : 0, -a, -a, -a,
          -long(l.investments), -long(l.remarks)};
}

long page_width(const BookPrintLayout& l) {
  // The sum starts at -1 so that n visible columns get n-1 separators: widths 6 and 10 alone give
  // -1 + 7 + 11 = 17. A frame adds one character on each side.
  long width = -1;
  for (long w : column_widths(l))
    if (w != 0) width += std::labs(w) + 1;
  return width + (l.framed ? 2 : 0);
}

// The book columns of the cells 7 to 16, by the numbering of the data.
struct Columns {
  // Book column numbers of these cells. last_cost is the highest column counted into total
  // expenses.
  int salaries, other, investments, last_cost;
};
Columns data_columns(const BookPrintLayout& l) {
  // With the new numbering each of these columns sits one lower: salaries 12 instead of 13, other
  // 13 instead of 14, investments 15 instead of 16.
  return l.new_numbering ? Columns{12, 13, 15, 13} : Columns{13, 14, 16, 14};
}

using HeaderRow = std::array<std::string_view, kCells>;
// Four header rows with one text per cell. Hidden cells keep their texts but are skipped on paper.
const HeaderRow kHeader[4] = {
    {"", "Data"_cp, "Numer"_cp, "Imię i nazwisko"_cp, "Adres"_cp, "Opis"_cp, "Wartość"_cp, "Pozostałe"_cp, "Razem"_cp, "Zakup towarów"_cp,
     "Koszty"_cp, "Koszty"_cp, "Wynagrodzenia"_cp, "Pozostałe"_cp, "Razem"_cp, "", ""},
    {"Lp"_cp, "zdarz."_cp, "dowodu"_cp, "(firma)"_cp, "(siedziba)"_cp, "zdarzenia"_cp, "sprzedanych"_cp, "przychody"_cp, "przychód"_cp,
     "handlowych i"_cp, "uboczne"_cp, "reprezentacji"_cp, "w gotówce"_cp, "wydatki"_cp, "wydatki"_cp, "", "Uwagi"_cp},
    {"", "gospodar-"_cp, "księgowego"_cp, "", "", "gospodarczego"_cp, "tow.i usług"_cp, "", "(7+8)"_cp, "mater.wg cen"_cp, "zakupu"_cp,
     "i reklamy"_cp, "i naturze"_cp, "", "", "", ""},
    {"", "czego"_cp, "", "", "", "", "", "", "", "zakupu"_cp, "", "objęte limit"_cp, "", "", "", "", ""},
};

// The texts of a header row.
std::array<std::string, kCells> header_texts(const HeaderRow& row) {
  std::array<std::string, kCells> out;
  for (int i = 0; i < kCells; ++i) out[size_t(i)] = std::string(row[size_t(i)]);
  return out;
}

// Only visible columns are numbered, in sequence. With cell 12 hidden, cells 13 to 17 are numbered
// 12 to 16.
std::array<std::string, kCells> column_numbers(const BookPrintLayout& l) {
  std::array<std::string, kCells> out;
  int n = 0;
  for (int i = 0; i < kCells; ++i)
    if (column_widths(l)[size_t(i)] != 0) out[size_t(i)] = std::to_string(++n);
  return out;
}

// A header row on paper: the cells joined by "|", framed like the lines.
std::string header_line(const BookPrintLayout& l, const std::array<std::string, kCells>& texts, bool centred) {
  const auto widths = column_widths(l);
  std::string s;
  bool first = true;
  for (int i = 0; i < kCells; ++i) {
    // A hidden column and its separator are skipped. A text longer than its column is cut to the
    // column width.
    const long w = std::labs(widths[size_t(i)]);
    if (w == 0) continue;
    if (!first) s += '|';
    first = false;
    const std::string_view text = left(texts[size_t(i)], w);
    s += centred ? padc(text, w) : padr(text, w);
  }
  return l.framed ? "|" + s + "|" : s;
}

// The same row as cells, for a spreadsheet.
Value header_definition(const BookPrintLayout& l, const std::array<std::string, kCells>& texts) {
  // Unlike the paper line, hidden columns stay in as cells with width 0, so a spreadsheet always
  // gets 17 cells.
  Value cells = Value::array(), widths = Value::array();
  const auto w = column_widths(l);
  for (int i = 0; i < kCells; ++i) {
    cells.arr().emplace_back(texts[size_t(i)]);
    widths.arr().emplace_back(double(std::labs(w[size_t(i)])));
  }
  return make_array({cells, widths});
}

// Signed widths: the sign keeps the alignment for the report.
Value widths_value(const BookPrintLayout& l) {
  Value widths = Value::array();
  for (long w : column_widths(l)) widths.arr().emplace_back(double(w));
  return widths;
}

using LineText = std::function<std::string(const BookLine&)>;
Value text_cell(std::shared_ptr<BookLine> line, LineText text) {
  // The block reads the shared line when the report evaluates it, so it shows the record that
  // read_line loaded last.
  return Value::block([line, text](std::span<Value>) { return Value(text(*line)); });
}

// An amount cell: the line's amount when its column takes it, else 0,
// printed blank unless zeros are printed (always blank for `zero_blank`);
// its page-sum slot and the picture of its sums.
Value amount_cell(std::shared_ptr<BookLine> line, const BookPrintLayout& l, std::function<bool(int)> takes, int slot,
                  bool zero_blank = false, bool sums_zero_blank = false) {
  // The blank picture is the amount picture with the "@Z " prefix, so a zero prints as spaces.
  const std::string picture = l.picture, blank = "@Z " + l.picture;
  const bool zeros = l.zeros;
  // An inventory line's amount never enters an amount column; it goes to the remarks cell instead.
  auto taken = [line, takes] { return !line->inventory && takes(line->column); };
  Value value = Value::block([line, taken](std::span<Value>) { return Value(taken() ? line->amount : 0.0); });
  Value pic = Value::block([taken, picture, blank, zeros, zero_blank](std::span<Value>) {
    // The full picture applies when zeros are printed or the column takes the line; zero_blank
    // forces the blank picture whatever the value.
    return Value(!zero_blank && (zeros || taken()) ? picture : blank);
  });
  // Each amount cell is its value block, its picture block, its page-sum slot and the picture used
  // for its sums.
  return make_array({value, pic, Value(slot), Value(sums_zero_blank ? blank : picture)});
}

// Row r (from 0) of the line group.
Value line_definition(const BookPrintLayout& l, std::shared_ptr<BookLine> line, size_t r) {
  Value cells = Value::array();
  auto add = [&cells](Value v) { cells.arr().push_back(std::move(v)); };
  const long remarks_width = l.remarks;
  if (r == 0) {
    // The working print of the processing month leaves Lp blank.
    const bool unnumbered = l.processing_month;
    add(text_cell(line, [unnumbered](const BookLine& b) {
      return unnumbered ? std::string() : transform(Value(b.number), "999999");
    }));
    add(text_cell(line, [](const BookLine& b) { return b.date; }));
  } else {
    add(Value(""));
    add(Value(""));
  }
  add(text_cell(line, [r](const BookLine& b) { return b.document[r]; }));
  add(text_cell(line, [r](const BookLine& b) { return b.name[r]; }));
  add(text_cell(line, [r](const BookLine& b) { return b.address[r]; }));
  add(text_cell(line, [r](const BookLine& b) { return b.description[r]; }));
  // Cells 7 to 16 take page-sum slots 1 to 8, then 10 and 11; slot 9 belongs to the remarks cell.
  // Cell 9 takes either revenue column.
  if (r == 0) {
    const Columns c = data_columns(l);
    const bool new_numbering = l.new_numbering;
    add(amount_cell(line, l, [](int k) { return k == 7; }, 1));
    add(amount_cell(line, l, [](int k) { return k == 8; }, 2));
    add(amount_cell(line, l, [](int k) { return k == 7 || k == 8; }, 3));
    add(amount_cell(line, l, [](int k) { return k == 10; }, 4));
    add(amount_cell(line, l, [](int k) { return k == 11; }, 5));
    // Under the new numbering column 12 is salaries, so this cell then takes nothing.
    add(amount_cell(line, l, [new_numbering](int k) { return !new_numbering && k == 12; }, 6));
    add(amount_cell(line, l, [c](int k) { return k == c.salaries; }, 7));
    add(amount_cell(line, l, [c](int k) { return k == c.other; }, 8));
    // Total expenses: columns 12 to 14 under the old numbering, or 12 and 13 under the new one,
    // matching the total line's sum.
    add(amount_cell(line, l, [c](int k) { return k >= 12 && k <= c.last_cost; }, 10));
    // The investments amount is always printed blank when zero. Its sums are blank when the year
    // has no investments so far.
    add(amount_cell(line, l, [c](int k) { return k == c.investments; }, 11, true, l.no_investments));
    // The inventory line's amount stands where the others have remarks.
    const std::string picture = l.picture;
    // A remarks text is padded to its width so that the cell has the same length as an inventory
    // amount would.
    Value value = Value::block([line, remarks_width](std::span<Value>) {
      return line->inventory ? Value(line->amount) : Value(padr(line->remarks[0], remarks_width));
    });
    Value pic = Value::block([line, picture](std::span<Value>) { return line->inventory ? Value(picture) : Value(); });
    add(make_array({value, pic, Value(9), Value(picture)}));
  } else {
    // Rows after the first carry no amounts: ten blank cells.
    for (int i = 7; i <= 16; ++i) add(Value(""));
    add(text_cell(line, [r, remarks_width](const BookLine& b) {
      // On an inventory line row 0 holds the amount, so remarks move down one row (row r shows
      // remarks[r-1]) and the last remark row is not printed.
      return padr(b.inventory ? b.remarks[r - 1] : b.remarks[r], remarks_width);
    }));
  }
  return make_array({cells, widths_value(l)});
}

// A total line: the label over cells 1 to 6, then the sums under 7 to 17.
Value total_definition(const BookPrintLayout& l, const std::string& label, RowValue kind) {
  // Each sum covers one book column, from the column register for the chosen kind of value and
  // this month.
  auto sum = [&](int column) {
    const std::string code = STRMCFIN(column);
    return register_sum(CodeRange{code, code}, RowAccessor{kind, l.month});
  };
  const Columns c = data_columns(l);
  // The new numbering has no representation column; its total is an empty Money.
  const Money salaries = sum(c.salaries), other = sum(c.other), representation = l.new_numbering ? Money() : sum(12);
  const Money investments = sum(c.investments);
  auto text = [&](Money m, bool blank = false) {
    return Value(transform(Value::num(m.to_double(), 2), (blank ? "@Z " : "") + l.picture));
  };
  const Money revenue = sum(7), other_revenue = sum(8);
  // Twelve cells: the label, ten amounts for cells 7 to 16, and an empty remarks cell.
  Value cells = make_array({Value(label), text(revenue), text(other_revenue), text(revenue + other_revenue),
                            text(sum(10)), text(sum(11)), text(representation), text(salaries), text(other),
                            text(representation + salaries + other), text(investments, l.no_investments), Value("")});
  const auto w = column_widths(l);
  // The label spans cells 1 to 6: Lp 6 plus date 10 plus five separators make 21, plus the four
  // text widths. Cells 7 to 17 keep their own widths, and the hidden cell 12 keeps width 0.
  Value widths = make_array({Value(double(21 + l.document + l.name + l.address + l.description))});
  for (int i = 6; i < kCells; ++i) widths.arr().emplace_back(double(w[size_t(i)]));
  return make_array({cells, widths});
}

// The report's headers, line definitions and totals, laid at the first line.
void lay_out(PageReport& r, const BookPrintLayout& l, std::shared_ptr<BookLine> line) {
  r.fill_char = l.framed;
  // A dash rule as wide as the whole page, frame included.
  const std::string rule(size_t(page_width(l)), '-');
  const bool cells = ISEXCEL();
  // The header is the four title rows, a rule, the centred column numbers and another rule.
  for (const HeaderRow& row : kHeader) {
    const auto texts = header_texts(row);
    r.ADDPHEADER(cells ? header_definition(l, texts) : Value(header_line(l, texts, false)));
  }
  r.ADDPHEADER(Value(rule));
  r.ADDPHEADER(cells ? header_definition(l, column_numbers(l)) : Value(header_line(l, column_numbers(l), true)));
  r.ADDPHEADER(Value(rule));
  // One line definition for each row of the line group; all of them read the same shared BookLine.
  for (size_t row = 0; row < size_t(l.rows); ++row) r.ADDLINE(line_definition(l, line, row));
  if (l.framed) {
    // Framed lines end each group with a dash line inside the frame. Otherwise only the footer
    // gets a rule.
    const long inner = page_width(l) - 2;
    r.ADDLINE(make_array({make_array({Value(std::string(size_t(inner), '-'))}), make_array({Value(double(inner))})}));
  } else {
    r.ADDRFOOTER(Value(rule));
  }
  // The month, the previous months and the running total, in that order, close the report.
  const std::string month = MCNUMPRAWD(Value(l.month));
  r.ADDRFOOTER(total_definition(l, std::string("RAZEM MIESIĄC "_cp) + month + ": ", RowValue::MonthDebit));
  r.ADDRFOOTER(total_definition(l, std::string("OBROTY POPRZEDNICH MIESIĘCY: "_cp), RowValue::DebitBefore));
  r.ADDRFOOTER(total_definition(l, std::string("OBROTY NARASTAJĄCE: "_cp), RowValue::DebitThrough));
  r.ADDRFOOTER(Value(rule));
}

void read_line(const BookPrintLayout& l, BookLine& line) {
  table::Area& b = table::area(kpr_table::Book);
  line.number = text_of(b.get("LP"));
  const Value date = b.get("DATA_OP");
  line.date = date.is_date() && !date.empty() ? dtoc(date.date()) : std::string();
  line.column = KOLUMNA(text_of(b.get("KONTO")));
  // Column 0 marks an inventory line, which line_definition prints differently.
  line.inventory = line.column == 0;
  const Value amount = b.get("WARTOSC");
  line.amount = amount.is_number() ? amount.number() : 0;
  std::string name, address;
  table::Area& k = table::area(customer_table::Customers);
  // The symbol is padded to the full key width so that the seek matches the whole symbol and not a
  // longer symbol that starts with it.
  const std::string symbol = padr(left(text_of(b.get("NAZWA")), kSymbolWidth), kSymbolWidth);
  // Name and address stay empty when the customers table is closed, the symbol is blank or the
  // seek fails.
  if (k.used() && !alltrim(symbol).empty()) {
    // The seek needs order 1, the customer symbol.
    if (k.order() != 1) k.set_order(1);
    if (k.seek(Value(symbol), false)) {
      name = joined_words({text_of(k.get("NAZWA1")), text_of(k.get("NAZWA2")), text_of(k.get("NAZWA3"))});
      address = joined_words({text_of(k.get("KOD_POCZ")), text_of(k.get("MIASTO")), text_of(k.get("ULICA"))});
    }
  }
  // Every text is wrapped to its column width and brought to exactly l.rows rows.
  line.document = rows_of(text_of(b.get("FAKTURA")), l.document, l.rows);
  line.name = rows_of(name, l.name, l.rows);
  line.address = rows_of(address, l.address, l.rows);
  line.description = rows_of(text_of(b.get("TRESC")), l.description, l.rows);
  line.remarks = rows_of(text_of(b.get("UWAGI")), l.remarks, l.rows);
}

// "Określ początek wydruku": the first page of a print of an older month;
// 1 when not confirmed.
int ask_first_page() {
  // The field starts at 1, three digits wide.
  auto page = std::make_shared<Value>(Value::num(1, 0, 3));
  Value field = ALERTGET(cell_block(page), "STRONA", "999", {}, {}, Value("Wydruk od strony: "), {}, {}, {}, 0, 0);
  std::vector<Value> args{Value(std::string("Określ początek wydruku"_cp)), make_array({field})};
  // Anything other than choice 1, or Esc as the last key, gives page 1; an entered number below 1
  // is raised to 1.
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1 || console().last_key() == key::Esc) return 1;
  return std::max(1, page->is_number() ? int(page->number()) : 1);
}

}  // namespace

BookPrintLayout book_print_layout(int month) {
  BookPrintLayout l;
  l.month = month;
  // The processing month's print is the working print: no Lp and a working-print heading.
  l.processing_month = month == ledger_parameter::processing_month();
  const std::string change(alltrim(text_var("MEMCHNGBK")));
  // Any non-blank MEMCHNGBK switches the column numbering over.
  l.new_numbering = !change.empty();
  // The old layout with cell 12 applies when there is no change value, or when the year text
  // joined with the month code compares as text below it.
  l.old_page = change.empty() || ledger_parameter::year() + STRMCFIN(month) < change;
  l.picture = ledger_parameter::amount_picture();
  // Amount columns are at least 13 wide, and wider when the picture is longer.
  l.amount_width = std::max(int(l.picture.size()), 13);
  // A line group has 1 to 3 rows, 2 by default. Each text width below is at least 1.
  l.rows = std::clamp(number_var("MEMLWD", 2), 1, 3);
  l.document = std::max(number_var("MEMDLFW", 14), 1);
  l.name = std::max(number_var("MEMDLKW", 16), 1);
  l.address = std::max(number_var("MEMDLAW", 18), 1);
  l.description = std::max(number_var("MEMDLTW", 15), 1);
  l.investments = std::max(number_var("MEMDL16", 5), 1);
  l.remarks = std::max(number_var("MEMDLUW", 13), 1);
  l.zeros = flag_var("MEMZERA", true);
  l.framed = flag_var("MEMFILLCHR", false);
  const std::string investments = STRMCFIN(l.new_numbering ? 15 : 16);
  // Investments are blanked when their running sum up to this month is exactly zero.
  l.no_investments = register_sum(CodeRange{investments, investments}, RowAccessor{RowValue::DebitThrough, month}) == Money();
  return l;
}

PageReport::LineClosure KPRLINE(std::shared_ptr<BookPrintLayout> layout) {
  // The line and the started flag are shared by every call of the closure and by the cell blocks
  // that lay_out builds.
  auto line = std::make_shared<BookLine>();
  auto started = std::make_shared<bool>(false);
  return [layout, line, started](PageReport& r, const Value& item) {
    // A nil item is ignored and does not start the layout.
    if (item.is_nil()) return;
    // The layout is built on the first real record, not when the closure is made. By then
    // KPRPRINTMSC has written the month's layout into the shared pointer.
    if (!*started) {
      *started = true;
      lay_out(r, *layout, line);
    }
    read_line(*layout, *line);
  };
}

// The first argument is not used.
long KPRPRINTMSC(bool, bool preview) {
  auto layout = std::make_shared<BookPrintLayout>();
  // The report is made before the month is known; the closure reads the layout through the pointer
  // filled in below.
  std::shared_ptr<PageReport> report = SPRINTSUM(KPRLINE(layout));
  const std::string chosen = WYB_MC();
  // Without a chosen month nothing is printed and 0 is returned.
  if (chosen.empty()) return 0;
  const int month = MCFIN(chosen);
  *layout = book_print_layout(month);
  report->head_mode = 1;
  report->page_sums = true;
  // An empty month prints nothing; the message below says so.
  report->empty_mode = 0;

  // The continuous numbering is the paper book's: a preview or a
  // spreadsheet neither asks for it nor moves it on.
  const bool paper = !preview && !ISEXCEL();
  const bool continuous = paper && flag_var("MEMCONT", false);
  const int processing = ledger_parameter::processing_month();
  // For example, with processing month 5, a print of month 4 continues after the stored last page;
  // a print of month 3 asks for its first page; a print of month 5 starts at 1.
  const bool just_closed = processing == month + 1;
  int first = 1;
  if (continuous && just_closed) first = number_var("MEMLASTPAG", 0) + 1;
  else if (continuous && month < processing) first = ask_first_page();
  report->first_page = first;

  const std::string month_text = MCNUMPRAWD(Value(month));
  report->name = std::string("Księga przychodów i rozchodów za miesiąc "_cp) + month_text;
  // On paper the title block takes the titles as text, so that framed
  // lines leave them unframed; a spreadsheet takes them as cells.
  const bool cells = ISEXCEL();
  auto title = [cells](const std::string& text, int width) {
    // A spreadsheet gets the title as one cell with its width; paper gets the text padded to the
    // width.
    return cells ? make_array({make_array({Value(text)}), make_array({Value(width)})}) : Value(padr(text, width));
  };
  report->RHEADER(title(std::string("Księga przychodów i rozchodów za miesiąc: "_cp) + month_text, 51), 1);
  report->RHEADER(layout->processing_month ? title("W Y D R U K   R O B O C Z Y", 27) : title("", 0), 2);
  report->RHEADER(title("", 0), 3);

  Value run = Value::block([report, chosen](std::span<Value>) -> Value {
    // The scope covers the book for the run; the book's own order is set back after it.
    table::AreaScope book(kpr_table::Book);
    table::Area& b = table::area(kpr_table::Book);
    if (!b.used()) return Value(0.0);
    const int order = b.order();
    b.set_order(kBookOrder);
    report->DBEXECUTE(Value(chosen));
    b.set_order(order);
    // The larger of the two counts is returned, so CALLPRINT gets a non-zero count when either
    // counter moved.
    return Value(double(std::max(report->RECCOUNT(), report->COUNT())));
  });
  const long printed = CALLPRINT(run, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  // The last page is stored and the variables saved only for a continuous paper print of the month
  // just closed that had records, so the next month can continue the numbering.
  if (continuous && just_closed && report->RECCOUNT() > 0) {
    vars::set("MEMLASTPAG", Value(double(report->PAGE() - 1)));
    KPRVARSAVE();
  }
  return printed;
}

void KPRPRINT(bool trial) {
  // The selected area is saved so it can be selected again after all three tables are closed.
  const int selected = table::current_area();
  // Customers are needed for names and addresses, and the column register for the totals. The
  // output menu opens only when all of them open.
  if (VANTOPEN(customer_table::Customers) && ARCHOPENALL({kpr_table::Book, kpr_table::ColumnRegister})) {
    table::area(kpr_table::Book).set_order(kBookOrder);
    table::select(kpr_table::Book);
    through_output_menu([trial](bool preview) { return KPRPRINTMSC(trial, preview); });
  }
  // The three tables are closed even when opening failed.
  for (int id : {customer_table::Customers, kpr_table::Book, kpr_table::ColumnRegister}) VANTCLOSE(Value(id));
  table::select(selected);
}

void register_book_print_functions() {
  functions::add("KPRPRINT", [](std::span<Value> a) -> Value {
    // Only a logical true counts as true; any other argument gives false.
    KPRPRINT(arg(a, 1).is_logical() && arg(a, 1).logical());
    return {};
  });
  functions::add("KPRPRINTMSC", [](std::span<Value> a) -> Value {
    return Value(double(KPRPRINTMSC(arg(a, 1).is_logical() && arg(a, 1).logical(),
                                    arg(a, 2).is_logical() && arg(a, 2).logical())));
  });
}

}  // namespace kpr
