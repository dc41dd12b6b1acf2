/*
 * Works on batch files of posting lines: it copies, compensates (merges lines of equal key and
 * sums their values), renumbers lines within each posting order, sorts them and erases files. Each
 * processing run writes into a work file of a BatchJob, and only BatchJob::commit puts that file
 * in place of the output, so a run given up leaves the old output. Inputs are read at
 * generator_area(4) and work files written at generator_area(5), each opened and closed within its
 * step. PK_STERKOMP chains sorting, compensation and renumbering through work files that it drops
 * once used. The steps are also registered as script functions.
 */
#include "generator/batch_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "generator/batch_journal.h"
#include "generator/generator.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/ledger_tables.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using batch_screen::check_block;

std::string upper_trim(const std::string& s) { return upper852(alltrim(s)); }

// Upper-cases the last n characters, or the whole text when it is shorter. For example, n = 6 on
// "C:\DANE\PACZKA" gives "PACZKA".
std::string ends_folded(const std::string& s, size_t n) { return upper852(s.size() >= n ? s.substr(s.size() - n) : s); }

// A saved screen put back when the scope ends.
class ScreenKeeper {
 public:
  ScreenKeeper() : saved_(SSCREEN()) {}
  ~ScreenKeeper() { RSCREEN(saved_); }

 private:
  Value saved_;
};

void say(std::string_view text) { ui_bridge::alert(text); }

// Records in the order of a key made of fields as stored, records of
// equal keys in the order they were added: the keys side by side in one
// text (no text of its own per record), the first eight bytes of each as
// one integer in the same order deciding most comparisons.
class KeyedRecords {
 public:
  explicit KeyedRecords(std::vector<int> positions) : positions_(std::move(positions)) {}
  void add(table::Area& a, uint32_t recno) {
    // Stored fields have fixed widths, so every record of one table gives a key of the same width.
    // Key i then starts at i * width_ in keys_.
    for (int p : positions_) keys_.append(a.stored(p));
    if (records_.empty()) width_ = keys_.size();
    records_.push_back(recno);
  }
  void sort() {
    struct Entry {
      uint64_t head;
      uint32_t i;
    };
    std::vector<Entry> entries(records_.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const std::string_view k = key_of(i);
      uint64_t head = 0;
      // The first eight key bytes are packed big-endian, with shorter keys padded with zeros.
      // Comparing heads as unsigned numbers therefore orders them as the bytes compare; for
      // example, "AB" gives 0x4142000000000000.
      for (size_t b = 0; b < 8; ++b) head = head << 8 | (b < k.size() ? uint64_t(uint8_t(k[b])) : 0);
      entries[i] = {head, i};
    }
    const size_t tail = width_ > 8 ? width_ - 8 : 0;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.head != b.head) return a.head < b.head;
      // The bytes after the eighth are compared only when the heads are equal. Remaining ties go
      // by the order of adding, so records of equal keys keep that order.
      const int c = tail ? std::memcmp(key_of(a.i).data() + 8, key_of(b.i).data() + 8, tail) : 0;
      return c < 0 || (c == 0 && a.i < b.i);
    });
    order_.resize(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) order_[k] = entries[k].i;
  }
  size_t size() const { return records_.size(); }
  // The k-th in key order: its place among those added, record and key.
  uint32_t added(size_t k) const { return order_[k]; }
  uint32_t record(size_t k) const { return records_[order_[k]]; }
  std::string_view key(size_t k) const { return key_of(order_[k]); }

 private:
  std::string_view key_of(uint32_t i) const { return std::string_view(keys_.data() + size_t(i) * width_, width_); }
  std::vector<int> positions_;
  std::string keys_;
  size_t width_ = 0;
  std::vector<uint32_t> records_, order_;
};

// Which field of one table fills which of another, looked up once.
class FieldMap {
 public:
  // Target fields are matched to source fields by name. Those alike in type, width and decimals
  // (memos excepted) are copied as stored, and the rest are copied by value. Target fields without
  // a source field stay as append_blank left them.
  FieldMap(table::Area& from, table::Area& to) {
    const auto in = from.structure(), out = to.structure();
    // Tables of one structure without memo fields: records go over whole.
    whole_ = in == out && std::none_of(in.begin(), in.end(), [](const table::FieldDef& f) { return f.type == 'M'; });
    if (whole_) return;
    for (int f = 1; f <= to.field_count(); ++f)
      if (const int p = from.field_pos(to.field_name(f)); p > 0) {
        const auto& a = in[size_t(p - 1)];
        const auto& b = out[size_t(f - 1)];
        // Fields alike are copied as they are stored.
        const bool same = a.type == b.type && a.width == b.width && a.dec == b.dec && a.type != 'M';
        (same ? raw_ : values_).emplace_back(p, f);
      }
  }
  void copy(table::Area& from, table::Area& to) const {
    if (whole_) {
      to.put_stored_record(from.stored_record());
      return;
    }
    for (const auto& [p, f] : raw_) to.put_stored(f, from.stored(p));
    for (const auto& [p, f] : values_) to.put(f, from.get(p));
  }

 private:
  bool whole_ = false;
  std::vector<std::pair<int, int>> raw_, values_;
};

// Asks to replace an existing output (it goes when the job's new one
// takes its place); false (with the refusal's message) when it stays.
bool make_room(BatchJob& job, const std::string& output, std::string_view refused) {
  // There is nothing to ask when the output does not exist or the job already replaces it.
  if (!file_exists(output) || job.replaces_output()) return true;
  if (!ask_to_replace(job, output, "Zbiór "_cp, " istnieje.", refused)) return false;
  return true;
}

// A two-name form (input and output) with its Esc hint; false on Esc.
bool ask_two_names(std::string& input, std::string& output, std::string_view input_label,
                   std::string_view output_label, std::string_view esc_hint, bool distinct,
                   std::string_view default_output) {
  // The cells keep what was typed across the loop's rounds. The loop ends only when both names are
  // given or on Esc.
  Console& c = console();
  auto in = std::make_shared<Value>(Value(padr(input, 60)));
  auto out = std::make_shared<Value>(Value(padr(output.empty() ? std::string(default_output) : output, 60)));
  for (;;) {
    c.write(15, 15, esc_hint);
    c.write(6, 5, input_label);
    c.write(8, 5, output_label);
    std::vector<Value> form;
    // Refuses only when distinct is set, the input is non-empty, and both names match after
    // trimming and upper-casing.
    auto different = [in, out, distinct](BGet&) {
      if (!distinct || upper_trim(text_of(*in)).empty() || upper_trim(text_of(*in)) != upper_trim(text_of(*out)))
        return true;
      say("Zbiór wejściowy powinien być inny niż wyjściowy."_cp);
      return false;
    };
    Value gi = new_get(6, 5 + int(input_label.size()), cell_block(in), "WEJ", "@!S30");
    as_get(gi)->post = check_block([different](BGet& g) {
      Value self = g.self();
      FieldAccess f = field_access(self);
      return VALIDFILE(f, Value("DBF"), false, 2) && different(g);
    });
    Value go = new_get(8, 5 + int(output_label.size()), cell_block(out), "WYJ", "@!S30");
    as_get(go)->post = check_block([different](BGet& g) {
      Value self = g.self();
      FieldAccess f = field_access(self);
      return VALIDFILE(f, Value("DBF"), false, 1) && different(g);
    });
    Value list = make_array({gi, go});
    READMODAL(list, 0, 0, true);
    if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) return false;
    input = upper_trim(text_of(*in));
    output = upper_trim(text_of(*out));
    // When either name is missing, a message is shown and the form is asked again.
    if (!input.empty() && !output.empty()) return true;
    say("Proszę podać nazwy zbiorów"_cp);
  }
}

}  // namespace

// Example with width 17 and dec 2: l becomes "1" plus 16 zeros, so L = 1e16, the upper limit is L
// / 100 = 1e14 and the lower is -1e13 + 0.01. With width 5 and dec 0, the limits are 1e5 and
// -99999.99. A negative width counts as 0.
ValueLimits value_limits(int width, int dec) {
  std::string l = "1" + std::string(size_t(std::max(0, width)), '0');
  if (dec > 0) l.pop_back();
  const double L = std::strtod(l.c_str(), nullptr);
  if (dec > 0) return {L / 100, -L / 1000 + 0.01, width, dec};
  return {L, -L + 0.01, width, dec};
}

std::vector<table::FieldDef> batch_structure() {
  return table::fields_from_value(at(VANT_KPR(kpr_table::BatchLines), td::Fields));
}

// Any exception from table::create gives false. Otherwise the result is whether the file can then
// be found.
bool create_batch_file(const std::string& file) {
  try {
    table::create(file, batch_structure());
  } catch (...) {
    return false;
  }
  return file_exists(file);
}

// Each field of the batch-line structure must be present with the same upper-case name and type.
// Widths are not compared, and extra fields are allowed.
bool has_batch_fields(const std::vector<table::FieldDef>& fields) {
  for (const auto& want : batch_structure()) {
    const bool there = std::any_of(fields.begin(), fields.end(), [&](const table::FieldDef& f) {
      return upper852(f.name) == want.name && f.type == want.type;
    });
    if (!there) return false;
  }
  return true;
}

int generator_area(int offset) {
  // Above the framework's own areas and below the last ones the ledger
  // keeps for itself.
  int base = generator_base_area();
  // Bases below 20, or too high for base + 7 to stay within 250, fall back to 230. For example,
  // offset 5 then gives area 235.
  if (base < 20 || base + 7 > 250) base = 230;
  return base + offset;
}

std::string directory_of(const std::string& file) {
  // Takes the backslash form of the path and keeps the separator: "C:\A\B.DBF" gives "C:\A\", and
  // a bare name gives "".
  const size_t slash = file.find_last_of('\\');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

bool open_table_file(int area, const std::string& alias, const std::string& file, bool exclusive) {
  const std::string dir = directory_of(file);
  // Directory and file name go in separate items of the definition. The open mode is "EXSN" for
  // exclusive and "EHSN" otherwise.
  Value def = make_array({Value(area), Value(alias), Value(dir), Value(), Value(file.substr(dir.size())), Value(),
                          Value(), Value::array(), Value::array()});
  return DBFOPEN(def, exclusive ? "EXSN" : "EHSN");
}

bool file_exists(const std::string& file) { return !file.empty() && paths::find_existing(file).has_value(); }

bool erase_file(const std::string& file) {
  // Linux would erase a file another workstation has open; the family's
  // systems refuse, and so do we.
  if (auto f = paths::find_existing(file); f && !index_in_use(file)) paths::remove_inside(*f);
  return !file_exists(file);
}

// first is the button offered first. The result is MYALERT's number for the button pressed.
int ask(const std::string& text, const std::vector<std::string>& buttons, int first) {
  Value labels = Value::array();
  for (const auto& b : buttons) labels.arr().push_back(Value(b));
  Value args[] = {Value(text), labels, Value(), Value(first)};
  return int(functions::call("MYALERT", args).number());
}

bool output_place_allowed(const std::string& output) {
  const std::string host = paths::to_host(output);
  // The directory of the host path must be inside the installation. A name without a slash is
  // checked as the current directory ".".
  const size_t slash = host.find_last_of('/');
  if (!host.empty() && paths::inside_installation(slash == std::string::npos ? "." : host.substr(0, slash + 1)))
    return true;
  say(std::string("Utworzenie zbioru;"_cp) + output + std::string(";nie jest możliwe!!!"_cp));
  return false;
}

namespace {

// What the question about an output tells of the unposted batch the job
// holds in its place: its identifier and its lines.
std::string unposted_batch(const BatchJob& job) {
  const paths::InsideDir& dir = job.batch_hold().dir();
  const std::string id = upper852(batch_identifier(dir));
  return std::string(";jest niezaksięgowaną paczką"_cp) + (id.empty() ? std::string(" bez identyfikatora") : " " + id) +
         ";(liczba pozycji: " + std::to_string(batch_line_count(dir)) + ")";
}

}  // namespace

// Button 1 (Skasowanie) is offered first, except for an unposted batch with lines. Confirming only
// marks the job to replace the output; the old file goes at commit.
bool ask_to_replace(BatchJob& job, const std::string& output, std::string_view head, std::string_view tail,
                    std::string_view refused) {
  std::string question = std::string(head) + output + std::string(tail);
  int first = 1;
  if (job.holds_batch() && job.batch_hold().has_lines()) {
    // The file is a batch nobody has posted: the operator is told whose
    // lines would go, and has to choose the erase, not just confirm it.
    question = std::string(head) + output + unposted_batch(job);
    first = 2;
  }
  if (ask(question, {"Skasowanie", "Rezygnacja z przetwarzania"}, first) != 1) {
    if (!refused.empty()) say(refused);
    return false;
  }
  job.replace_output();
  return true;
}

bool TWMEM(std::string& output, const std::string& algorithm, BatchJob& job) {
  // The old output, its indexes and its batch file go when the new batch
  // takes their place (BatchJob::commit), never before: not at any of the
  // run's questions, nor in a run given up or failed.
  while (file_exists(output) && !job.replaces_output()) {
    std::string question = std::string("Zbiór "_cp) + output + " istnieje";
    int first = 3;
    if (job.holds_batch() && job.batch_hold().has_lines()) {
      // A batch nobody has posted: named, and the erase chosen, not
      // just confirmed.
      question = std::string("Zbiór "_cp) + output + unposted_batch(job);
      first = 1;
    }
    const int answer =
        ask(question, {"Rezygnacja", std::string("Nowy zbiór wyjściowy"_cp), std::string("Skasowanie starego zbioru"_cp)}, first);
    if (answer == 2) {
      Console& c = console();
      auto name = std::make_shared<Value>(Value(padr(output, 60)));
      const std::string prompt("Podaj nazwę zbioru"_cp);
      const std::string saved = c.save(22, 0, 22, c.max_col());
      c.clear(22, 0, 22, c.max_col());
      c.write(22, 5, prompt);
      Value g = new_get(22, 6 + int(prompt.size()), cell_block(name), "WYJ", "@!S30");
      as_get(g)->post = check_block([](BGet& b) {
        Value self = b.self();
        FieldAccess f = field_access(self);
        return VALIDFILE(f, Value("DBF"), true, 1);
      });
      Value list = make_array({g});
      READMODAL(list, 0, 0, true);
      c.restore(22, 0, 22, c.max_col(), saved);
      if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) return false;
      output = upper_trim(text_of(*name));
      if (!job.take_output(output)) return false;
      continue;
    }
    if (answer != 3) return false;
    job.replace_output();
  }
  // The four-character extension is cut off: "C:\D\PACZKA.DBF" gives "C:\D\PACZKA", and the case
  // of the name does not matter. Only such a batch gets its indexes and .mem file erased at commit
  // and a new header.
  const std::string base = output.size() > 4 ? output.substr(0, output.size() - 4) : std::string();
  if (ends_folded(base, 6) != "PACZKA") return true;
  for (const char* ext : {".NTX", "1.NTX", "2.NTX", ".mem"}) job.erase_at_commit(base + ext);
  // The batch file takes its name with the batch.
  const std::string mem_file = base + ".mem";
  // The header holds the algorithm name padded to 8 as PACZ_NR and a zero PACZ_SUM.
  if (!job.set_header(mem_file, {{"PACZ_NR", Value(padr(algorithm, 8))}, {"PACZ_SUM", Value(0)}})) {
    say(std::string("Błąd zakładania zbioru "_cp) + mem_file);
    return false;
  }
  return true;
}

bool set_batch_booking_month(BatchJob& job, const std::string& month) {
  // A job without a header has nothing to set. Otherwise any PACZ_MCKS entry, whatever its case,
  // is replaced by the month, and the other variables are kept.
  if (!job.has_header()) return true;
  std::vector<mem::Variable> kept;
  for (const auto& v : job.header_variables())
    if (upper852(v.name) != "PACZ_MCKS") kept.push_back(v);
  kept.push_back({"PACZ_MCKS", Value(month)});
  return job.set_header("", kept);
}

namespace {

// The areas of the compensation and the renumbering: a run keeps its
// input open (and locked) at its own area until the batch is in place.
int step_input_area() { return generator_area(4); }
int step_output_area() { return generator_area(5); }

// CZYPUSTY over a file erased by `erase`, named as `shown`.
bool empty_file(const std::string& file, const std::string& shown, const std::function<void()>& erase) {
  // True when the file cannot be opened (reported as not made) or has no records (then erased).
  // False when it holds records.
  const int area = step_output_area();
  if (!open_table_file(area, "PK2", file, false)) {
    say(std::string("Zbiór "_cp) + shown + std::string(" nie powstał"_cp));
    return true;
  }
  const bool empty = table::area(area).reccount() == 0;
  table::area(area).close();
  if (!empty) return false;
  say(std::string("Zbiór "_cp) + shown + std::string(" powstał pusty;i zostanie skasowany"_cp));
  erase();
  return true;
}

}  // namespace

bool CZYPUSTY(const std::string& file) {
  return empty_file(file, file, [&] { erase_file(file); });
}

bool empty_batch(BatchJob& job, const std::string& work, const std::string& shown) {
  if (!file_exists(work)) {
    say(std::string("Zbiór "_cp) + shown + std::string(" nie powstał"_cp));
    return true;
  }
  // A missing work file counts as empty. An empty work file is dropped from the job rather than
  // erased directly.
  return empty_file(work, shown, [&] { job.drop(work); });
}

// Returns false only when the input cannot be opened or the replacement is refused. *produced
// tells whether work then holds a non-empty batch: compensated, or copied unchanged after an
// overflow.
bool compensate_into(BatchJob& job, const std::string& input, const std::string& work, const std::string& shown,
                     bool* produced) {
  if (produced) *produced = false;
  ScreenKeeper screen;
  Console& c = console();
  c.clear(11, 1, 22, c.max_col() - 1);
  const int in_area = step_input_area(), out_area = step_output_area();
  if (!open_table_file(in_area, "PKWE", input, false)) {
    say(std::string("Błąd otwarcia zbioru "_cp) + input);
    return false;
  }
  table::Area& in = table::area(in_area);
  CMT(Value(std::string("PROSZĘ CZEKAĆ. Trwa indeksowanie zbioru "_cp) + input));
  // Lines of one posting order, document, column, side, description,
  // second code, customer, dates, remarks and column name are one line.
  std::vector<int> key_fields;
  // Only the key fields the input has take part.
  for (const char* f : {"NRDOW", "FAKTURA", "KONTO", "STR", "TRESC", "KONTO4", "NAZWA", "DATA_OP", "DATA_DOW",
                        "UWAGI", "NAZWAKOL"})
    if (in.field_pos(f) > 0) key_fields.push_back(in.field_pos(f));
  const int value_pos = in.field_pos("WARTOSC");
  KeyedRecords lines(key_fields);
  std::vector<long long> line_cents;
  const uint32_t count = in.reccount();
  for (uint32_t r = 1; r <= count; ++r) {
    in.go_to(r);
    if (in.deleted()) continue;
    const double v = value_pos > 0 ? in.get(value_pos).number() : 0;
    lines.add(in, r);
    // Values are summed as whole cents to avoid float drift; for example, 10.25 becomes 1025.
    line_cents.push_back(std::llround(v * 100));
  }
  // One group per key in key order, from its first line.
  struct Group {
    uint32_t first;
    long long cents;
  };
  std::vector<Group> groups;
  lines.sort();
  for (size_t k = 0; k < lines.size(); ++k) {
    // A group starts where the sorted key changes. Ties keep their adding order, so the group's
    // record is the first line added with that key. For example, +100.00 and -30.00 of one key
    // give one group of 7000 cents, written as 70.00.
    if (k == 0 || lines.key(k) != lines.key(k - 1)) groups.push_back({lines.record(k), 0});
    groups.back().cents += line_cents[lines.added(k)];
  }
  // The replacement is asked after reading and before anything is written. An empty shown (as from
  // PK_STERKOMP) skips the question.
  if (!shown.empty() && !make_room(job, shown, "Rezygnacja z kasowania. Kompensacja przerwana."_cp)) {
    in.close();
    return false;
  }
  // reccount also counts deleted records, which were skipped above.
  c.write(11, 5, std::string("Ilość kompensowanych pozycji  :"_cp) + str(double(count), 6, 0));
  CMT(Value(std::string("PROSZĘ CZEKAĆ. Trwa kompensacja zbioru "_cp) + input));
  // These are the defaults when the input has no WARTOSC field.
  int width = 17, dec = 2;
  for (const auto& f : in.structure())
    if (f.name == "WARTOSC") width = f.width, dec = f.dec;
  const ValueLimits limits = value_limits(width, dec);
  const bool overflow = std::any_of(groups.begin(), groups.end(),
                                    [&](const Group& g) {
                                      const double v = double(g.cents) / 100;
                                      // A sum outside the limits, or one that str fills with
                                      // asterisks because it does not fit the width, stops the
                                      // compensation for all groups.
                                      return !limits.fits(v) || str(v, width, dec)[0] == '*';
                                    });
  if (overflow) {
    in.close();
    say("Podczas kompensacji nastąpiło przekroczenie maksymalnej;lub minimalnej wartości. Paczka zostanie utworzona bez kompensacji."_cp);
    // The input goes into the work file unchanged, and produced is whether that copy worked.
    if (produced) *produced = job.copy_into(input, work);
  } else {
    if (!create_batch_file(work) || !open_table_file(out_area, "PK2", work, true)) {
      in.close();
      say("Błąd kompensacji !"_cp);
      CMT(Value());
      // A work file that cannot be made or opened returns true with produced left false.
      return true;
    }
    table::Area& out = table::area(out_area);
    const FieldMap fields(in, out);
    const int value_out = out.field_pos("WARTOSC");
    for (const Group& g : groups) {
      in.go_to(g.first);
      out.append_blank();
      fields.copy(in, out);
      out.put(value_out, Value(double(g.cents) / 100));
    }
    out.commit();
    c.write(13, 5, std::string("Liczba rekordów po kompensacji:"_cp) + str(double(out.reccount()), 6, 0));
    out.close();
    in.close();
    if (produced) *produced = true;
  }
  CMT(Value());
  // An empty result is dropped and no longer counts as produced.
  if (produced && *produced && empty_batch(job, work, shown.empty() ? work : shown)) *produced = false;
  UWAGA("Koniec kompensacji ");
  return true;
}

bool PKKOMP(const std::string& input, const std::string& output) {
  BatchJob job;
  if (!job.take_output(output)) return false;
  const std::string work = job.work_file();
  if (work.empty()) return false;
  bool produced = false;
  if (!compensate_into(job, input, work, output, &produced)) return false;
  // Only a produced work file replaces the output.
  if (produced) job.commit(work);
  return true;
}

bool renumber_into(BatchJob& job, const std::string& input, const std::string& work, const std::string& shown) {
  Console& c = console();
  // The heading replaces the run's, which is longer.
  c.clear(4, 1, 4, c.max_col() - 1);
  c.write(4, 21, "PRZENUMEROWANIE");
  const int in_area = step_input_area(), out_area = step_output_area();
  if (!open_table_file(in_area, "PKWE", input, true)) {
    say(std::string("Błąd otwarcia zbioru "_cp) + input + ". Przenumerowanie przerwane.");
    return false;
  }
  table::Area& in = table::area(in_area);
  // The posting orders in order, each keeping its lines' order.
  const int nr = in.field_pos("NRDOW");
  KeyedRecords lines(nr > 0 ? std::vector<int>{nr} : std::vector<int>{});
  for (uint32_t r = 1, n = in.reccount(); r <= n; ++r) {
    in.go_to(r);
    if (!in.deleted()) lines.add(in, r);
  }
  lines.sort();
  if (!shown.empty() && !make_room(job, shown, "Rezygnacja z kasowania. Przenumerowanie przerwane."_cp)) {
    in.close();
    return false;
  }
  if (!create_batch_file(work) || !open_table_file(out_area, "PK2", work, true)) {
    in.close();
    say("Błąd przenumerowania paczki."_cp);
    return false;
  }
  table::Area& out = table::area(out_area);
  c.write(11, 5, std::string("Liczba rekordów wejściowych :    /"_cp) + str(double(lines.size()), 4, 0));
  CMT(Value("Proszę czekać, trwa przenumerowanie paczki."_cp));
  long line = 0, done = 0;
  // Views into the key store of lines, which outlives the loop.
  std::string_view previous;
  const FieldMap fields(in, out);
  const int line_out = out.field_pos("NR_POZ"), position_out = out.field_pos("KOL_POZ");
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string_view key = lines.key(k);
    in.go_to(lines.record(k));
    // The first line (done == 0) starts at 1 even though previous is still empty.
    line = (done == 0 || key != previous) ? 1 : line + 1;
    previous = key;
    out.append_blank();
    fields.copy(in, out);
    out.put(line_out, Value(double(line)));
    out.put(position_out, Value(1.0));
    ++done;
    // The progress count is refreshed every 1000 lines and once more at the end.
    if (done % 1000 == 0) c.write(11, 34, str(double(done), 4, 0));
  }
  out.commit();
  c.write(11, 34, str(double(done), 4, 0));
  c.write(13, 5, std::string("Liczba rekordów po przetworzeniu      :"_cp) + str(double(out.reccount()), 6, 0));
  out.close();
  in.close();
  CMT(Value());
  UWAGA("Koniec przenumerowywania.");
  return true;
}

bool PK_PRZENUM(const std::string& input, const std::string& output) {
  BatchJob job;
  if (!job.take_output(output)) return false;
  const std::string work = job.work_file();
  return !work.empty() && renumber_into(job, input, work, output) && job.commit(work);
}

// Copies the undeleted records into a new work file, ordered by NRDOW followed by NR_POZ in 6 and
// KOL_POZ in 2 as text. Right-aligned numbers sort correctly as text: "     2" comes before "
// 10". The stable sort keeps equal keys in record order.
bool PK_DEKOMP(const std::string& input, const std::string& work) {
  const int in_area = step_input_area(), out_area = step_output_area();
  if (!open_table_file(in_area, "PKWE", input, true)) {
    say(std::string("Błąd otwarcia zbioru "_cp) + input + std::string(". Redukcja kosztów przerwana."_cp));
    return false;
  }
  table::Area& in = table::area(in_area);
  if (!create_batch_file(work) || !open_table_file(out_area, "PK2", work, true)) {
    in.close();
    say("Błąd otwarcia zbioru roboczego."_cp);
    return false;
  }
  table::Area& out = table::area(out_area);
  CMT(Value("PROSZĘ CZEKAĆ. Trwa indeksowanie zbioru"_cp));
  std::vector<std::pair<std::string, uint32_t>> order;
  for (uint32_t r = 1, n = in.reccount(); r <= n; ++r) {
    in.go_to(r);
    if (in.deleted()) continue;
    order.emplace_back(text_of(in.get("NRDOW")) + str(in.get("NR_POZ").number(), 6, 0) +
                           str(in.get("KOL_POZ").number(), 2, 0),
                       r);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const FieldMap fields(in, out);
  for (const auto& [key, rec] : order) {
    in.go_to(rec);
    out.append_blank();
    fields.copy(in, out);
  }
  out.commit();
  out.close();
  in.close();
  CMT(Value());
  return true;
}

void PK_STERKOMP(const std::string& given_input, const std::string& given_output, bool) {
  ScreenKeeper screen;
  std::string input = upper_trim(given_input), output = upper_trim(given_output);
  if (input.empty() || output.empty()) {
    RAMA(Value("KOMPENSACJA PACZKI PK"));
    if (!ask_two_names(input, output, std::string(" Paczka wejściowa "_cp), " Paczka wyjściowa "_cp,
                       std::string("Esc - wyjście z funkcji kompensacji"_cp), false, "PACZKA.DBF"))
      return;
  } else {
    // Names passed in are shown only; no form is asked.
    console().write(8, 5, std::string("Zbiór wyjściowy: "_cp) + output);
  }
  // The work files are the job's own, beside the output.
  BatchJob job;
  if (!job.take_output(output)) return;
  auto drop = [&job](const std::string& f) {
    if (!job.drop(f))
      say(std::string("Błąd kasowania zbioru roboczego "_cp) + f + std::string(". Usuń zbiór ręcznie."_cp));
  };
  const std::string copied = job.work_file();
  if (copied.empty() || !PK_DEKOMP(input, copied)) return;
  const std::string compensated = job.work_file();
  bool produced = false;
  if (compensated.empty()) return;
  // With no name shown, compensation asks nothing about the output, which TWMEM deals with after
  // renumbering.
  compensate_into(job, copied, compensated, {}, &produced);
  drop(copied);
  if (!produced) return;
  std::string finished = job.work_file();
  if (finished.empty() || !renumber_into(job, compensated, finished, {})) return;
  drop(compensated);
  // TWMEM may exchange the output for a new name. The finished work file is then copied to a work
  // file of the new directory and the old one is dropped.
  if (!TWMEM(output, text_var("AZB"), job)) return;
  if (directory_of(finished) != directory_of(output)) {
    // The output was given another directory.
    const std::string moved = job.work_file();
    if (moved.empty() || !job.copy_into(finished, moved)) return;
    drop(finished);
    finished = moved;
  }
  job.commit(finished);
}

// The input is opened and closed at once only to prove it opens. The copy goes through a work
// file, committed only after TWMEM and CAN_CREATE have both agreed.
void PKKOP(const std::string& given_input, const std::string& given_output) {
  ScreenKeeper screen;
  RAMA(Value("KOPIOWANIE ZBIORÓW"_cp));
  std::string input = upper_trim(given_input), output = upper_trim(given_output);
  if (input.empty() || output.empty()) {
    if (!ask_two_names(input, output, std::string(" Zbiór wejściowy  "_cp), " Zbiór wyjściowy  "_cp,
                       std::string("Esc - wyjście z funkcji kopiowania"_cp), true, ""))
      return;
  }
  // Compared again because names passed in never went through the form's check.
  if (upper_trim(input) == upper_trim(output)) {
    say("Zbiór wejściowy powinien być inny niż wyjściowy."_cp);
    return;
  }
  const int area = generator_area(2);
  if (!open_table_file(area, "PKWE", input, false)) {
    say(std::string("Błąd otwarcia zbioru "_cp) + input);
    return;
  }
  table::area(area).close();
  BatchJob job;
  if (!job.take_output(output)) return;
  if (!TWMEM(output, text_var("AZB"), job)) return;
  if (!CAN_CREATE(output, true, true)) return;
  CMT(Value("PROSZĘ CZEKAĆ. Trwa kopiowanie"_cp));
  const std::string work = job.work_file();
  const bool copied = !work.empty() && job.copy_into(input, work) && job.commit(work);
  CMT(Value());
  say(copied ? std::string("Zbiór "_cp) + input + " skopiowany" : std::string("Błąd kopiowania"_cp));
}

void PKDEL() {
  // A batch deleted here is deleted all the same: the password and the
  // level the batch deletion asks for come first.
  if (!batch_deletion_allowed()) return;
  ScreenKeeper screen;
  Console& c = console();
  RAMA(Value("KASOWANIE ZBIORÓW"_cp));
  auto name = std::make_shared<Value>(Value(std::string(60, ' ')));
  for (;;) {
    c.write(15, 15, "Esc - wyjście z funkcji kasowania"_cp);
    const std::string label = " Nazwa zbioru ";
    c.write(6, 5, label);
    Value g = new_get(6, 5 + int(label.size()), cell_block(name), "NAZWA", "@!S30");
    as_get(g)->post = check_block([](BGet& b) {
      Value self = b.self();
      FieldAccess f = field_access(self);
      return VALIDFILE(f, Value("DBF"), false, 2);
    });
    Value list = make_array({g});
    READMODAL(list, 0, 0, true);
    if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) return;
    const std::string file = upper_trim(text_of(*name));
    if (file.empty()) {
      say("Proszę podać nazwę zbioru"_cp);
      continue;
    }
    // Only a batch nobody has open: opened exclusively and holding the
    // batch lines' fields, it is erased while still held. The ledger's
    // batch is held as its editor, posting and deletion hold it, and goes
    // whole: its indexes and batch file with it.
    const int area = generator_area(2);
    bool erased = false;
    BatchHold batch;
    const size_t cut = file.find_last_of('\\');
    // Any file named PACZKA.DBF, in any case, is treated as the ledger's batch. When its hold
    // cannot be taken, nothing is opened or erased.
    const bool ledger_batch = upper852(cut == std::string::npos ? file : file.substr(cut + 1)) == "PACZKA.DBF";
    if (ledger_batch) batch = BatchHold::take(directory_of(file));
    if ((!ledger_batch || batch.held()) && open_table_file(area, "PKDEL", file, true)) {
      const bool lines = has_batch_fields(table::area(area).structure());
      // Another file is erased only when it has the batch-line fields, while it is still open
      // exclusively. Files without those fields stay.
      if (lines && !batch.held()) {
        if (auto host = paths::find_existing(file)) erased = paths::remove_inside(*host) == 0;
      }
      table::area(area).close();
      // The ledger's batch is erased through its hold after the area is closed.
      if (lines && batch.held()) erased = batch.erase().lines_gone;
    }
    // The hold is let go on every round, whether or not the file was erased.
    batch.let_go();
    say(erased ? std::string("Zbiór "_cp) + file + " skasowany" : std::string("Błąd kasowania zbioru "_cp) + file);
    *name = Value(std::string(60, ' '));
  }
}

void register_batch_file_functions() {
  using Args = std::span<Value>;
  // Each text argument is trimmed and upper-cased. PK_STERKOMP's third argument counts as true
  // unless it is a logical false.
  auto t = [](Args a, size_t i) { return upper_trim(text_of(arg(a, i))); };
  functions::add("PK_STERKOMP", [t](Args a) {
    PK_STERKOMP(t(a, 1), t(a, 2), !arg(a, 3).is_logical() || arg(a, 3).logical());
    return Value();
  });
  functions::add("PKKOP", [t](Args a) {
    PKKOP(t(a, 1), t(a, 2));
    return Value();
  });
  functions::add("PKDEL", [](Args) {
    PKDEL();
    return Value();
  });
  functions::add("PKKOMP", [t](Args a) { return Value(PKKOMP(t(a, 1), t(a, 2))); });
  functions::add("CZYPUSTY", [t](Args a) { return Value(CZYPUSTY(t(a, 1))); });
  functions::add("PK_PRZENUM", [t](Args a) { return Value(PK_PRZENUM(t(a, 1), t(a, 2))); });
  functions::add("PK_DEKOMP", [t](Args a) { return Value(PK_DEKOMP(t(a, 1), t(a, 2))); });
}

}  // namespace kpr
