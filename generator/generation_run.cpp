// The generation run: one algorithm turns the records of an input table
// (with up to four related tables) into a batch of posting orders.
//
// Every expression of the algorithm comes from files that another
// module's users edit. Each is compiled once per run, before anything is
// written, in the compiler's value-only mode: it reaches only the
// functions registered for expressions and cannot assign anything.
//
// The booking month goes into the input records only with the batch
// holding their lines: the scan, the compensation and the renumbering
// write into work files of the run's own, and the batch takes its place
// and the records their month together through the run's journal
// (batch_journal.h). The input stays locked from the scan on until the
// months are written, so no other run books the same records meanwhile.
#include "generator/generation_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "data/money.h"
#include "data/table_access.h"
#include "data/table_helpers.h"
#include "framework/data_sets/locking.h"
#include "generator/batch_files.h"
#include "generator/batch_journal.h"
#include "generator/generator.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/ledger_codes.h"
#include "ledger/posting/posting_journal.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/field_source.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "print/reports/page_report.h"
#include "ui/forms.h"
#include "ui/forms/controls.h"
#include "ui/registers/form_register.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

void say(std::string_view text) { ui_bridge::alert(text); }

std::string upper_trim(std::string_view s) { return upper852(alltrim(s)); }

// One expression of a line: its text and its compiled block.
struct Expression {
  std::string text;
  Value block;
  bool empty_text = false;  // the text is the empty text literal
  bool given = true;        // false: an empty text, whose default's value is kept
  Value value;
};

struct RunLine {
  std::string number, group;
  Expression cond1, cond2, order, document, column, value, order_date, operation_date, description, customer,
      remarks, column_name;
};

// The positions of the batch-line fields a run fills.
struct OutputFields {
  int order = 0, document = 0, column = 0, value = 0, order_date = 0, operation_date = 0, description = 0,
      customer = 0, remarks = 0, user = 0, line = 0, position = 0, column_name = 0;
  OutputFields() = default;
  explicit OutputFields(table::Area& a)
      : order(a.field_pos("NRDOW")), document(a.field_pos("FAKTURA")), column(a.field_pos("KONTO")),
        value(a.field_pos("WARTOSC")), order_date(a.field_pos("DATA_DOW")), operation_date(a.field_pos("DATA_OP")),
        description(a.field_pos("TRESC")), customer(a.field_pos("NAZWA")), remarks(a.field_pos("UWAGI")),
        user(a.field_pos("NR_UZYTK")), line(a.field_pos("NR_POZ")), position(a.field_pos("KOL_POZ")),
        column_name(a.field_pos("NAZWAKOL")) {}
};

// What a run keeps between its steps.
struct Run {
  std::string algorithm;
  AlgorithmParameters p;
  std::vector<RunLine> lines;
  std::array<Expression, 4> relations;
  Expression month_key;  // POLKMIES
  bool asked_date = false;
  Date processing_date;
  // The scan's choices.
  std::string document_month, booking_month;
  bool booking_field_is_text = false;
  // The records whose lines went into the batch.
  std::vector<uint32_t> marks;
  std::vector<GenerationError> errors;
  long counter = 1;
  Value user;  // the user number every line carries
  long code_length = 5;  // MEMDLK, for PKZERO
  Date book_month_end;
  OutputFields fields;
};

constexpr long kMaxLines = 999999;

std::string year_month_digits() {
  // "2024/04" for the book's month gives "2404".
  const std::string shown = MCNUMPRAWD(vars::get("MEMMM"), true);
  if (shown.size() < 7) return {};
  return shown.substr(2, 2) + shown.substr(5, 2);
}

bool compile_into(Expression& e, const std::string& text, std::string_view empty_default) {
  e.text = text;
  const std::string trimmed(alltrim(text));
  e.empty_text = trimmed == "''" || trimmed == "\"\"";
  const std::string used = trimmed.empty() ? std::string(empty_default) : text;
  expr::Compiled c = expr::compile_value(used);
  e.block = c.block;
  // An empty text stands for its default, worked out once.
  e.given = !trimmed.empty();
  if (c.ok() && !e.given) e.value = c.block.call();
  return c.ok();
}

std::string line_message(std::string_view head, const RunLine& l, const Expression& e) {
  return std::string(head) + " - rekord " + l.number + ";" + std::string(alltrim(e.text));
}

// Evaluates with the input current; nil when the text fails at run time.
Value evaluate(const Expression& e) {
  if (!e.given) return e.value;
  Value out;
  ErrorRef err = try_execute([&] { out = e.block.call(); });
  return err ? Value() : out;
}

std::string key_text(const Value& v) {
  if (v.is_date()) return dtos(v.date());
  if (v.is_text()) return v.text();
  if (v.is_number()) return str(v.number(), 20, 4);
  return {};
}

// The lines in number order, date placeholders replaced and every text
// compiled; false (with the message) on a failed placeholder or a text
// that does not compile.
bool load_lines(Run& run) {
  vars::set("AZB", Value(run.algorithm));
  if (!algorithm_exists(run.algorithm) || !VANTOPEN(gen_table::Lines, {}, "E")) return false;
  table::Area& a = table::area(gen_table::Lines);
  a.set_order(1);
  struct Raw {
    std::string number, group, war1, war2, a[13];
  };
  std::vector<Raw> raw;
  for (a.go_top(); !a.eof(); a.skip()) {
    Raw r;
    r.number = std::string(alltrim(right(rtrim(text_of(a.get("LP"))), 4)));
    r.group = upper_trim(text_of(a.get("GR")));
    r.war1 = std::string(rtrim(text_of(a.get("WAR1"))));
    r.war2 = std::string(rtrim(text_of(a.get("WAR2"))));
    for (int i = 2; i <= 12; ++i) r.a[i] = std::string(rtrim(text_of(a.get("A" + std::to_string(i)))));
    raw.push_back(std::move(r));
  }
  VANTCLOSE(Value(gen_table::Lines));
  struct DateField {
    int field;
    std::string_view message;
  };
  const DateField dates[] = {{9, "Błąd w polu DATA OPERACJI"_cp},
                             {10, "Błąd w polu DATA DOWODU"_cp},
                             {11, "Błąd w polu DATA KSIĘGOWANIA"_cp}};
  for (Raw& r : raw) {
    for (const DateField& d : dates) {
      std::string& t = r.a[d.field];
      if (std::string(alltrim(t)).rfind('#', 0) != 0) continue;
      bool ok = true;
      t = AUTO_DATA(t, ok, run.processing_date, run.asked_date);
      if (!ok) {
        say(d.message);
        return false;
      }
    }
    RunLine l;
    l.number = r.number;
    l.group = r.group;
    struct Part {
      Expression RunLine::*field;
      const std::string* text;
      std::string_view empty;
      std::string_view message;
    };
    const Part parts[] = {
        {&RunLine::cond1, &r.war1, ".t.", "Błędne wyrażenie logiczne:; warunek 1"_cp},
        {&RunLine::cond2, &r.war2, ".t.", "Błędne wyrażenie logiczne:; warunek 2"_cp},
        {&RunLine::order, &r.a[2], "''", "Błędne wyrażenie znakowe:; Nr PK"_cp},
        {&RunLine::document, &r.a[3], "''", "Błędne wyrażenie znakowe:; Dowód księgowy"_cp},
        {&RunLine::column, &r.a[4], "''", "Błędne wyrażenie znakowe:; Kolumna"_cp},
        {&RunLine::value, &r.a[5], "0", "Błędne wyrażenie numeryczne:; Wartość"_cp},
        {&RunLine::order_date, &r.a[10], "ctod('')", "Błędne wyrażenie typu data:; Data PK"_cp},
        {&RunLine::operation_date, &r.a[9], "ctod('')", "Błędne wyrażenie typu data:; Data operacji"_cp},
        {&RunLine::description, &r.a[6], "''", "Błędne wyrażenie znakowe:; Opis zdarzenia"_cp},
        {&RunLine::customer, &r.a[7], "''", "Błędne wyrażenie znakowe:; Klient"_cp},
        {&RunLine::remarks, &r.a[8], "''", "Błędne wyrażenie znakowe:; Uwagi"_cp},
        {&RunLine::column_name, &r.a[12], "''", "Błędne wyrażenie znakowe:; Nazwa"_cp},
    };
    for (const Part& part : parts) {
      if (!compile_into(l.*(part.field), *part.text, part.empty)) {
        say(line_message(part.message, l, l.*(part.field)));
        return false;
      }
    }
    run.lines.push_back(std::move(l));
  }
  return true;
}

// The relation expressions and the document-month expression, compiled
// the same way; false with a message naming the text.
bool compile_parameters(Run& run) {
  for (size_t i = 0; i < 4; ++i) {
    if (run.p.aux[i].empty() || run.p.relation[i].empty()) continue;
    if (!compile_into(run.relations[i], run.p.relation[i], "''")) {
      say(std::string("Błędna relacja do zbioru pomocniczego "_cp) + std::to_string(i + 1) + ";" + run.p.relation[i]);
      return false;
    }
  }
  if (!run.p.document_month.empty() && !compile_into(run.month_key, run.p.document_month, "''")) {
    say(std::string("Błędne wyrażenie w polu do kontroli daty dokumentu;"_cp) + run.p.document_month);
    return false;
  }
  return true;
}

std::string column_zeros(std::string_view code, long length) {
  std::string out = padr(code, length).substr(0, size_t(length));
  for (char& ch : out)
    if (ch < '0' || ch > '9') ch = '0';
  return out;
}

// The input record's fields as the algorithm's expressions read them:
// each is read from the record once, however many lines and expressions
// name it (the lines of a group name the same few fields over and over).
// Other areas, and the input once it stands on another record, read as
// they always do.
class RecordFields final : public FieldSource {
 public:
  RecordFields(FieldSource* inner, int area) : inner_(inner), area_(area), in_(table::area(area)) {
    set_field_source(this);
  }
  ~RecordFields() { set_field_source(inner_); }
  RecordFields(const RecordFields&) = delete;
  RecordFields& operator=(const RecordFields&) = delete;
  // The scan moved the input (onto the same record too: read afresh).
  void forget() { ++stamp_; }

  int current_area() override { return inner_->current_area(); }
  int area_of_alias(std::string_view alias) override { return inner_->area_of_alias(alias); }
  int field_pos(int area, std::string_view name) override { return inner_->field_pos(area, name); }
  uint64_t generation(int area) override { return inner_->generation(area); }
  Value get_field(int area, int pos) override {
    if (area != area_ || pos < 1) return inner_->get_field(area, pos);
    if (in_.recno() != recno_ || in_.generation() != generation_) {
      forget();
      recno_ = in_.recno();
      generation_ = in_.generation();
    }
    if (size_t(pos) >= slots_.size()) slots_.resize(size_t(pos) + 1);
    Slot& slot = slots_[size_t(pos)];
    if (slot.stamp != stamp_) {
      slot.value = inner_->get_field(area, pos);
      slot.stamp = stamp_;
    }
    return slot.value;
  }
  void put_field(int area, int pos, const Value& v) override {
    forget();
    inner_->put_field(area, pos, v);
  }

 private:
  struct Slot {
    uint64_t stamp = 0;
    Value value;
  };
  FieldSource* inner_;
  int area_;
  table::Area& in_;
  uint32_t recno_ = 0;
  uint64_t generation_ = 0;
  uint64_t stamp_ = 1;
  std::vector<Slot> slots_;
};

void close_area(int n) {
  table::Area& a = table::area(n);
  if (a.used()) {
    a.unlock();
    a.close();
  }
}

// The tables of a scan, closed when it ends; the input stays (locked)
// when its records are to get their booking month.
struct ScanAreas {
  int input = generator_area(2), output = generator_area(3);
  bool keep_input = false;
  ~ScanAreas() {
    for (int n = 2; n <= 7; ++n)
      if (n != 2 || !keep_input) close_area(generator_area(n));
  }
};

// The input a run keeps open until its batch is in place.
struct KeptInput {
  ~KeptInput() { close_area(generator_area(2)); }
};

bool is_text_field(table::Area& a, const std::string& name) {
  if (name.empty()) return false;
  for (const auto& f : a.structure())
    if (f.name == upper852(name)) return f.type == 'C';
  return false;
}

bool is_date_field(table::Area& a, const std::string& name) {
  for (const auto& f : a.structure())
    if (f.name == upper852(alltrim(name))) return f.type == 'D';
  return false;
}

// WCZYT_MCE: the document month, the booking month and the date range;
// false on Esc.
bool ask_months(Run& run, bool ask_document_month, bool by_date, Date& from, Date& to) {
  Console& c = console();
  std::vector<Value> form;
  auto document = std::make_shared<Value>(Value(year_month_digits()));
  auto booking = std::make_shared<Value>(Value(1));
  auto first = std::make_shared<Value>(Value(from));
  auto last = std::make_shared<Value>(Value(to));
  int row = 13;
  if (ask_document_month) {
    const std::string label("Podaj miesiąc dokumentu wejściowego(rrmm) : "_cp);
    c.write(row, 10, label);
    form.push_back(new_get(row++, 10 + int(label.size()), cell_block(document), "MCDOK", "9999"));
  }
  if (run.booking_field_is_text) {
    const std::string label("Podaj miesiąc księgowania do FK(rrmm)     : "_cp);
    c.write(row, 10, label);
    const std::string ym = year_month_digits();
    Value list = DDARNEW(1);
    DDARADD(list, Value(ym.substr(0, 2) + "/" + ym.substr(2)), Value(1));
    Value var = cell_block(booking);
    form.push_back(BUTTONNEW(Value::block([list, var](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                             Value::block([list, var](std::span<Value> a) -> Value {
                               if (BGet* b = a.empty() ? nullptr : as_get(a[0])) DDAREDIT(*b, list, var);
                               return {};
                             }),
                             Value("FK_MCK_SIE"), row++, 10 + int(label.size()), button::DropDown));
  }
  if (by_date) {
    c.write(row, 10, "Data początkowa :"_cp);
    form.push_back(new_get(row++, 28, cell_block(first), "DATAOD", "@D"));
    c.write(row, 10, "Data końcowa    :"_cp);
    form.push_back(new_get(row++, 28, cell_block(last), "DATADO", "@D"));
  }
  if (!form.empty()) {
    Value list = Value::array();
    for (const Value& f : form) list.arr().push_back(f);
    READMODAL(list, 0, 0, true);
    // The rows below take the counts of the run.
    c.clear(13, 1, row - 1, c.max_col() - 1);
    if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) return false;
  }
  if (ask_document_month) run.document_month = std::string(alltrim(text_of(*document)));
  if (run.booking_field_is_text) run.booking_month = year_month_digits();
  if (first->is_date()) from = first->date();
  if (last->is_date()) to = last->date();
  return true;
}

enum class Step { Next, Stop, End };

// PKREK: one input record.
Step PKREK(Run& run, table::Area& in, table::Area& out, const ValueLimits& limits) {
  if (run.p.only_new == "T" && !run.booking_month.empty() && run.booking_field_is_text &&
      !std::string(alltrim(text_of(in.get(run.p.booking_field)))).empty())
    return Step::Next;
  auto condition = [&](const RunLine& l, int which, bool& ok) {
    const Expression& e = which == 1 ? l.cond1 : l.cond2;
    Value v = evaluate(e);
    if (!v.is_logical()) {
      say(line_message(which == 1 ? "Błędne wyrażenie logiczne:; warunek 1"_cp : "Błędne wyrażenie logiczne:; warunek 2"_cp,
                       l, e));
      ok = false;
      return false;
    }
    return v.logical();
  };
  size_t first = run.lines.size();
  for (size_t i = 0; i < run.lines.size(); ++i) {
    bool ok = true;
    const bool one = condition(run.lines[i], 1, ok);
    if (!ok) return Step::Stop;
    if (!one) continue;
    const bool two = condition(run.lines[i], 2, ok);
    if (!ok) return Step::Stop;
    if (two) {
      first = i;
      break;
    }
  }
  if (first == run.lines.size()) return Step::Next;
  const std::string group = run.lines[first].group;
  long position = 0;
  bool booked = false;
  for (size_t i = first; i < run.lines.size() && run.lines[i].group == group; ++i) {
    const RunLine& l = run.lines[i];
    if (i != first) {
      bool ok = true;
      const bool one = condition(l, 1, ok);
      if (!ok) return Step::Stop;
      if (!one) continue;
      const bool two = condition(l, 2, ok);
      if (!ok) return Step::Stop;
      if (!two) continue;
    }
    // Every expression of the line in one trap; when one of them fails,
    // each is evaluated alone and the failing one reads as nil, which its
    // type check reports.
    struct Evaluation {
      const Expression* parts[10];
      Value v[10];
      void all() {
        for (size_t k = 0; k < 10; ++k) {
          if (parts[k]->given)
            v[k] = parts[k]->block.call();
          else
            v[k] = parts[k]->value;
        }
      }
    } e{{&l.order, &l.document, &l.column, &l.value, &l.order_date, &l.operation_date, &l.description, &l.customer,
         &l.remarks, &l.column_name},
        {}};
    Evaluation* const ep = &e;
    if (try_execute([ep] { ep->all(); }))
      for (size_t k = 0; k < 10; ++k) e.v[k] = evaluate(*e.parts[k]);
    const Value* const v = e.v;
    const Expression* const* const parts = e.parts;
    auto text = [&](size_t k, std::string_view message) {
      if (v[k].is_text()) return true;
      say(line_message(message, l, *parts[k]));
      return false;
    };
    if (!text(0, "Błędne wyrażenie znakowe:; Nr PK"_cp) || !text(1, "Błędne wyrażenie znakowe:; Dowód księgowy"_cp) ||
        !text(2, "Błędne wyrażenie znakowe:; Kolumna"_cp))
      return Step::Stop;
    if (!v[3].is_number()) {
      say(line_message("Błędne wyrażenie numeryczne:; Wartość"_cp, l, l.value));
      return Step::Stop;
    }
    const double value = XROUND(v[3].number(), 2);
    if (value == 0) continue;
    auto date = [&](size_t k, std::string_view message, Date& into) {
      if (parts[k]->empty_text) {
        into = run.book_month_end;
        return true;
      }
      if (!v[k].is_date()) {
        say(line_message(message, l, *parts[k]));
        return false;
      }
      into = v[k].date();
      return true;
    };
    Date order_date, operation_date;
    if (!date(4, "Błędne wyrażenie typu data:; Data PK"_cp, order_date) ||
        !date(5, "Błędne wyrażenie typu data:; Data operacji"_cp, operation_date) ||
        !text(6, "Błędne wyrażenie znakowe:; Opis zdarzenia"_cp) || !text(7, "Błędne wyrażenie znakowe:; Klient"_cp) ||
        !text(8, "Błędne wyrażenie znakowe:; Uwagi"_cp) || !text(9, "Błędne wyrażenie znakowe:; Nazwa"_cp))
      return Step::Stop;
    const std::string& order = v[0].text();
    const std::string& document = v[1].text();
    const std::string& column = v[2].text();
    ++position;
    // A value the field's digits cannot show (past the sixteen significant
    // digits the runtime writes) is out of range as well.
    char shown_in_field[256];
    str_to(shown_in_field, value, limits.width, limits.dec);
    if (!limits.fits(value) || shown_in_field[0] == '*') {
      const std::string shown(alltrim(str(value, 22, 2)));
      say(std::string("Wartość przekracza wielkość pola.;"_cp) + shown + ";" + std::string("Błąd w pozycji z nr PK: "_cp) + order +
          ";kolumna " + column + ".;" + std::string("dowód księgowy "_cp) + document + ".");
      run.errors.push_back({order, document, column, shown, dtoc(order_date), dtoc(operation_date), v[6].text(),
                            v[7].text(), v[8].text(), v[9].text()});
    } else {
      out.append_blank();
      const OutputFields& f = run.fields;
      out.put(f.order, alltrim(order).empty() ? Value(std::string(10, '*')) : Value(upper852(order)));
      out.put(f.document, v[1]);
      out.put(f.column, Value(column_zeros(column, run.code_length)));
      out.put(f.value, Value(value));
      out.put(f.order_date, Value(order_date));
      out.put(f.operation_date, Value(operation_date));
      out.put(f.description, v[6]);
      out.put(f.customer, v[7]);
      out.put(f.remarks, v[8]);
      out.put(f.user, run.user);
      out.put(f.line, Value(double(run.counter)));
      out.put(f.position, Value(double(position)));
      out.put(f.column_name, v[9]);
      booked = true;
    }
    ++run.counter;
    if (run.counter > kMaxLines) {
      say("W paczce zapisano 999 999 pozycji; Aby zapisać pozostałe pozycje wykonaj ponownie generowanie paczki; następne pozycje zostaną zapisane do nowej paczki"_cp);
      if (booked && run.booking_field_is_text) run.marks.push_back(in.recno());
      return Step::End;
    }
  }
  if (booked && run.booking_field_is_text) run.marks.push_back(in.recno());
  return Step::Next;
}

// The booking month into the records whose lines the batch holds, on
// disk before the run goes on; the input is still open and locked from
// the scan.
bool write_marks(Run& run) {
  table::Area& in = table::area(generator_area(2));
  if (!in.used()) return false;
  for (uint32_t rec : run.marks) {
    in.go_to(rec);
    in.put(run.p.booking_field, Value(run.booking_month));
  }
  in.commit();
  flush_to_disk({generator_area(2)});
  return true;
}

// PKZBIOR: the scan into `file`, a work file of the job (to be compensated
// when `compensated`); true when the batch was created. With booking
// months to write, the input stays open and locked afterwards.
bool PKZBIOR(Run& run, const std::string& file, BatchJob& job, bool compensated) {
  Console& c = console();
  run.counter = 1;
  run.code_length = column_code_length();
  run.errors.clear();
  run.marks.clear();
  c.clear(4, 1, 22, c.max_col() - 1);
  c.write(4, 30, "GENEROWANIE PACZKI");
  c.write(6, 5, std::string("Zbiór wejściowy: "_cp) + run.p.input);
  // Without compensation the work file becomes the output as it is.
  const std::string shown = compensated ? file : job.output();
  c.write(8, 5, std::string("Zbiór "_cp) + (compensated ? std::string("roboczy  ") : std::string("wyjściowy"_cp)) + ": " + shown);
  if (!create_batch_file(file)) {
    say(std::string("Błąd tworzenia pliku "_cp) + shown);
    return false;
  }
  bool ok = false;
  {
    ScanAreas areas;
    auto fail = [&](const std::string& message) {
      if (!message.empty()) say(message);
      return false;
    };
    auto scan = [&]() -> bool {
      for (size_t i = 0; i < 4; ++i) {
        if (run.p.aux[i].empty()) continue;
        const int area = generator_area(4 + int(i));
        const std::string& index = run.p.aux_index[i];
        if (!file_exists(index)) return fail("Brak zbioru " + index);
        if (!open_table_file(area, "D" + std::to_string(i + 1), run.p.aux[i], false))
          return fail("Brak zbioru " + run.p.aux[i]);
        bool added = false;
        try {
          added = table::area(area).add_order(index);
        } catch (...) {
        }
        if (!added) return fail(std::string("Błąd otwarcia zbioru indeksowego "_cp) + index);
        table::area(area).set_order(1);
      }
      if (!open_table_file(areas.output, "PK2", file, true)) return fail(std::string("Błąd tworzenia pliku "_cp) + shown);
      table::Area& out = table::area(areas.output);
      run.fields = OutputFields(out);
      run.book_month_end = booking_month_end(vars::get("MEMMM"));
      int width = 17, dec = 2;
      for (const auto& f : out.structure())
        if (f.name == "WARTOSC") width = f.width, dec = f.dec;
      const ValueLimits limits = value_limits(width, dec);
      if (!open_table_file(areas.input, "DA", run.p.input, false)) return fail("Brak zbioru " + run.p.input);
      table::Area& in = table::area(areas.input);
      if (!field_source()) return fail({});
      RecordFields fields(field_source(), areas.input);
      std::string index_key;
      if (!run.p.input_index.empty()) {
        if (!file_exists(run.p.input_index)) return fail("Brak zbioru indeksowego " + run.p.input_index);
        bool added = false;
        try {
          added = in.add_order(run.p.input_index);
        } catch (...) {
        }
        if (!added) return fail(std::string("Błąd otwarcia zbioru indeksowego "_cp) + run.p.input_index);
        in.set_order(1);
        index_key = in.order_key(1);
        if (!expr::compile_value(index_key).ok())
          return fail(std::string("Błędny klucz indeksu "_cp) + run.p.input_index + ";" + index_key);
      }
      for (size_t i = 0; i < 4; ++i)
        if (run.relations[i].block.is_block())
          in.set_relation(generator_area(4 + int(i)), run.relations[i].block, run.relations[i].text);
      table::select(areas.input);
      // Ordered by a date: an index on DTOS(...), or the document-month
      // expression beginning with a date field.
      const std::string first_term = run.p.document_month.substr(0, run.p.document_month.find('+'));
      const bool by_date = index_key.empty() ? (!run.p.document_month.empty() && is_date_field(in, first_term))
                                             : upper852(alltrim(index_key)).rfind("DTOS(", 0) == 0;
      run.booking_field_is_text = is_text_field(in, run.p.booking_field);
      const Ymd now = split_date(today());
      Date from = make_date(now.y, now.m, 1), to = make_date(now.y, now.m, days_in_month(now.y, now.m));
      if (!ask_months(run, !by_date && !run.p.document_month.empty(), by_date, from, to)) return false;
      if (!set_batch_booking_month(job, text_var("MEMMM"))) return fail(std::string("Błąd zakładania zbioru "_cp) + job.header());
      // The records in the order of the document-month expression (its
      // date as text), from the range start or the typed month.
      CMT(Value("Indeksowanie zbioru wejściowego..."_cp));
      std::vector<std::pair<std::string, uint32_t>> sequence;
      bool month_is_text = false;
      const uint32_t count = in.reccount();
      if (in.order() > 0) {
        for (in.go_top(); !in.eof(); in.skip()) sequence.emplace_back(std::string(), in.recno());
      } else {
        for (uint32_t r = 1; r <= count; ++r) {
          in.go_to(r);
          if (!in.deleted()) sequence.emplace_back(std::string(), r);
        }
      }
      if (run.month_key.block.is_block()) {
        for (auto& [key, rec] : sequence) {
          in.go_to(rec);
          const Value v = evaluate(run.month_key);
          month_is_text = month_is_text || v.is_text();
          key = key_text(v);
        }
        std::stable_sort(sequence.begin(), sequence.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      CMT(Value());
      if (run.booking_field_is_text && !LOCKFILE(true)) return fail({});
      c.write(24, 0, padr(std::string("PROSZĘ CZEKAĆ. Tworzenie PK w zbiorze "_cp) + shown, 80));
      c.write(11, 5, "Ilość dopisanych pozycji:"_cp);
      const std::string start = by_date ? dtos(from) : month_is_text ? run.document_month : std::string();
      const std::string end = by_date ? dtos(to) : std::string();
      auto it = start.empty() ? sequence.begin()
                              : std::lower_bound(sequence.begin(), sequence.end(), start,
                                                 [](const auto& e, const std::string& k) { return e.first < k; });
      // The status is painted (and Esc looked for) every tenth of a second
      // of the console's clock, the clock read every hundred records.
      long seen = 0;
      uint32_t last = 0;
      auto show_record = [&] {
        c.write(6, 5, std::string("Zbiór wejściowy: "_cp) + run.p.input + " -  rekord " + std::to_string(last) + "/" +
                          std::to_string(count));
        c.write(11, 30, str(double(run.counter - 1), 6, 0));
      };
      double painted = c.clock();
      for (; it != sequence.end(); ++it) {
        if (by_date && it->first.substr(0, 8) > end) break;
        // A record of another month ends the month's scan.
        if (month_is_text && !run.document_month.empty() && it->first != run.document_month) break;
        if (++seen % 100 == 0 && c.clock() - painted >= 0.1) {
          painted = c.clock();
          show_record();
          if (c.next_key() == key::Esc) {
            c.inkey();
            break;
          }
        }
        in.go_to(it->second);
        last = it->second;
        fields.forget();
        const Step step = PKREK(run, in, out, limits);
        if (step == Step::Stop) return false;
        if (step == Step::End) break;
      }
      out.commit();
      // The last record read, not the last one painted.
      if (last) show_record();
      c.write(11, 30, str(double(run.counter - 1), 6, 0));
      areas.keep_input = run.booking_field_is_text && !run.booking_month.empty() && !run.marks.empty();
      return true;
    };
    // An algorithm's text that runs past its step budget, or that the
    // operator stops with Esc, ends the run: the batch is not made and
    // no input record is marked.
    try {
      ok = scan();
    } catch (const expr::Stopped& s) {
      ok = false;
      run.errors.clear();
      say(s.message());
    }
    if (!ok) areas.keep_input = false;
    c.clear(24, 0, 24, c.max_col());
  }
  if (!run.errors.empty()) {
    say("Podczas generowania paczki, wystąpiły błędy.;Nastąpi teraz wydrukowanie informacji ułatwiających zlokalizowanie nieprawidłowych pozycji."_cp);
    PrivateScope names;
    const std::vector<GenerationError> errors = run.errors;
    names.declare("CZYM_DRUK", Value::block([errors](std::span<Value>) { return Value(double(DRUKUJ_BL(errors, false))); }));
    names.declare("NT", Value(""));
    if (functions::exists("WYDRUK")) functions::call("WYDRUK");
  }
  if (ok) UWAGA(std::string("Paczka PK została utworzona."_cp));
  return ok;
}

std::vector<std::string> split_arguments(const std::string& text) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (parts.size() < 4) {
    const size_t q = text.find(',', p);
    parts.push_back(upper_trim(text.substr(p, q == std::string::npos ? std::string::npos : q - p)));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  parts.resize(4);
  return parts;
}

// The parameter loop; false on Esc.
bool settle_parameters(Run& run) {
  bool show = run.p.input.empty() || run.p.output.empty();
  for (;;) {
    if (show && !GETPAR(run.p, " PARAMETRY ALGORYTMU  " + run.algorithm, 5, 5)) return false;
    show = true;
    if (run.p.input.empty() || run.p.output.empty()) {
      say("Proszę podać nazwy zbiorów"_cp);
      continue;
    }
    bool refused = false;
    for (size_t i = 0; i < 4 && !refused; ++i) {
      const std::string n = std::to_string(i + 1);
      if (!run.p.aux[i].empty() && run.p.aux_index[i].empty()) {
        say(i == 0 ? std::string("Proszę podać zbior indeksowy zbioru pomocniczego 1"_cp)
                   : std::string("Proszę podać zbiór indeksowy zbioru pomocniczego "_cp) + n);
        refused = true;
      } else if (run.p.aux[i].empty() && !run.p.relation[i].empty()) {
        say("Brak zbioru pomocniczego " + n);
        refused = true;
      }
    }
    if (!refused) return true;
  }
}

}  // namespace

std::string AUTO_DATA(const std::string& placeholder, bool& ok, Date& run_date, bool& asked) {
  ok = true;
  const std::string p = upper_trim(placeholder);
  if (p == "#DATA_AKT") return "DATE()";
  if (p == "#DATA_OST") return "STOD('" + dtos(booking_month_end(vars::get("MEMMM"))) + "')";
  if (p == "#DATA=") {
    if (!asked) {
      Console& c = console();
      auto cell = std::make_shared<Value>(Value(today()));
      const std::string prompt("Wprowadź datę przetwarzania:"_cp);
      const std::string saved = c.save(12, 0, 12, c.max_col());
      c.clear(12, 0, 12, c.max_col());
      c.write(12, 10, prompt);
      Value list = make_array({new_get(12, 11 + int(prompt.size()), cell_block(cell), "DATA", "@D")});
      READMODAL(list);
      c.restore(12, 0, 12, c.max_col(), saved);
      if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) {
        say("Nie wprowadzono daty."_cp);
        ok = false;
        run_date = today();
        return {};
      }
      run_date = cell->is_date() && !cell->date().empty() ? cell->date() : today();
      asked = true;
    }
    return "STOD('" + dtos(run_date) + "')";
  }
  return {};
}

std::string PKZERO(std::string_view code) { return column_zeros(code, column_code_length()); }

long DRUKUJ_BL(const std::vector<GenerationError>& errors, bool preview) {
  auto report = NPRINTNEW([errors](PageReport& r, const Value& item) {
    if (!item.is_number()) return;
    const size_t i = size_t(item.number()) - 1;
    if (i >= errors.size()) return;
    if (r.COUNT() == 1) {
      r.CLRPHEADER();
      r.ADDPHEADER(Value(""));
      r.ADDPHEADER(Value(
          "Nr PK  Kolumna          Dowód księgowy Treść                          Data dow.   Data oper."_cp));
      r.ADDPHEADER(Value(replicate("-", 103)));
    }
    const GenerationError& e = errors[i];
    // The value that did not fit leads the description.
    const std::string text = e.value + " " + e.description;
    r.ADDLINE(Value(padr(e.order, 6) + " " + padr(e.column, 16) + " " + padr(e.document, 14) + " " +
                    padr(text, 30) + " " + padr(e.order_date, 11) + " " + padr(e.operation_date, 11)));
  });
  report->name = std::string("Wydruk błędów generowania"_cp);
  report->RHEADER(Value("Wydruk błędów generowania"_cp), 1);
  report->RHEADER(Value("z tytułu przekroczenia zakresu wartości."_cp), 2);
  Value rows = Value::array();
  for (size_t r = 1; r <= errors.size(); ++r) rows.arr().emplace_back(double(r));
  auto run = Value::block([report, rows](std::span<Value>) -> Value {
    report->AREXECUTE(rows);
    return Value(report->RECCOUNT());
  });
  return CALLPRINT(run, preview);
}

void PKTWORZ(const std::string& parameters) {
  Console& c = console();
  const std::string saved = c.save(3, 0, 23, c.max_col());
  struct PutBack {
    const std::string& saved;
    ~PutBack() { console().restore(3, 0, 23, console().max_col(), saved); }
  } put_back{saved};
  c.clear(2, 0, 23, c.max_col());
  WINDOW(3, 0, 23, c.max_col(), Value(1));
  const std::vector<std::string> args = split_arguments(parameters);
  if (!vars::exists("ZBIOR")) vars::declare_public("ZBIOR", Value("PZ"));
  vars::set("ZBIOR", Value("PZ"));
  Run run;
  run.user = functions::exists("USER_STR") ? functions::call("USER_STR") : Value(" 0");
  run.algorithm = args[0];
  if (run.algorithm.empty()) {
    const AlgorithmChoice choice = WYBOR(false);
    if (choice.kind != AlgorithmChoice::Chosen) return;
    run.algorithm = choice.name;
  }
  RAMA(Value("TWORZENIE PACZKI POLECEŃ KSIĘGOWANIA "_cp));
  if (!load_lines(run)) return;
  bool found = false;
  run.p = load_parameters(run.algorithm, &found);
  if (!found) {
    run.p = AlgorithmParameters{};
    run.p.output = "PACZKA";
    run.p.only_new.clear();
  }
  if (!args[1].empty()) run.p.input = args[1];
  if (!args[2].empty()) run.p.output = args[2];
  if (!args[3].empty()) run.p.compensate = args[3];
  if (!settle_parameters(run)) return;
  if (!compile_parameters(run)) return;
  std::string output = upper_trim(run.p.output);
  if (right(output, 4).find('.') == std::string_view::npos) output += ".DBF";
  // The run works in files of its own and holds its output until the batch
  // is in place; another run making the same output keeps it from starting.
  BatchJob job;
  if (!job.take_output(output)) return;
  if (file_exists(output) && !ask_to_replace(job, output, "Zbiór;"_cp, ";istnieje")) return;
  // The existing output stays until the new batch takes its place.
  if (!CAN_CREATE(output, true, true)) return;
  if (!TWMEM(output, run.algorithm, job)) return;
  const bool compensated = run.p.compensate == "T";
  std::string batch = job.work_file();
  if (batch.empty()) return;
  KeptInput input;
  if (!PKZBIOR(run, batch, job, compensated)) return;
  if (compensated) {
    const std::string scanned = batch;
    batch = job.work_file();
    if (batch.empty()) return;
    bool produced = false;
    compensate_into(job, scanned, batch, output, &produced);
    if (!job.drop(scanned)) say("Błąd kasowania zbioru roboczego."_cp);
    if (!produced) job.drop(batch);
  }
  if (empty_batch(job, batch, output)) return;
  const std::string renumbered = job.work_file();
  if (renumbered.empty()) return;
  if (!renumber_into(job, batch, renumbered, {})) {
    say("Błąd podczas przenumerowywania i rozpisania kosztów. Paczka nie została utworzona."_cp);
    return;
  }
  job.drop(batch);
  BookingMarks marks{run.p.input, run.p.booking_field, run.booking_month, run.marks};
  if (!job.commit(renumbered, &marks, [&run] { return write_marks(run); })) {
    say("Paczka nie została utworzona."_cp);
    return;
  }
  UWAGA("Przetwarzanie zakończone"_cp);
}

void register_generation_run_functions() {
  functions::add("PKTWORZ", [](std::span<Value> a) {
    PKTWORZ(text_of(arg(a, 1)));
    return Value();
  });
  functions::add("PKZERO", [](std::span<Value> a) { return Value(PKZERO(text_of(arg(a, 1)))); });
}

}  // namespace kpr
