// The branch register: the branches of the registry with their directory,
// company data and form header; adding a branch can make its first data
// set at once.
#include <array>

#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/data_set_admin/register_screen.h"
#include "framework/data_sets/locking.h"
#include "framework/module_identity.h"
#include "framework/files/path_helpers.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr {

namespace {

using namespace data_set_admin;

// The branch buffer: the GROUP fields in this order; element 4 is the code
// before the edit.
enum : size_t {
  // Buffer positions count from 1, so position i is buffer element i-1 and kBufferFields[i-1];
  // bSize is 23.
  bCode = 1, bName, bNumber, bOldCode, bPath, bName1, bName2, bName3, bPostCode, bCity, bStreet, bPhone, bFax,
  bTaxId, bHeader1, bHeader2, bHeader3, bHeader4, bHeader5, bCurrency, bRegon, bHeader6, bHeader7, bSize = bHeader7
};
// nullptr at bOldCode: it has no field, and write_buffer never writes it to the table.
constexpr std::array<const char*, bSize> kBufferFields = {
    "SETGROUP", "NAME",    "GROUP",   nullptr,   "PATH",    "NAZWA1",  "NAZWA2",  "NAZWA3",
    "KOD_POCZ", "MIASTO",  "ULICA",   "TELEFON", "FAX",     "NIP",     "NAZWAF1", "NAZWAF2",
    "NAZWAF3",  "NAZWAF4", "NAZWAF5", "WALUTA",  "REGON",   "NAZWAF6", "NAZWAF7"};
constexpr size_t kHeaderLines[7] = {bHeader1, bHeader2, bHeader3, bHeader4, bHeader5, bHeader6, bHeader7};

// Shared by the engine callbacks: Us_ fills the buffer, Gt_ runs the form and sets `cancelled`,
// Sp_ answers whether to save, and Rp_ writes.
struct BranchEdit {
  Array buffer;
  bool cancelled = false;
};
BranchEdit& edit() {
  static BranchEdit e;
  return e;
}

// Names are compared in upper case; a field not found is taken as 10 wide.
int field_width(const char* name) {
  table::Area& g = groups();
  for (const auto& f : g.structure())
    if (upper852(f.name) == name) return f.width;
  return 10;
}

Array blank_buffer() {
  Array b(bSize, Value(""));
  // The branch number starts as a 6-wide numeric 0, the rest as empty text.
  b[bNumber - 1] = Value::num(0, 0, 6);
  return b;
}

Array buffer_from_record() {
  table::Area& g = groups();
  Array b = blank_buffer();
  for (size_t i = 1; i <= bSize; ++i)
    if (kBufferFields[i - 1]) b[i - 1] = g.get(kBufferFields[i - 1]);
  // The code before the edit, so that Rp_GROUP and SETDRVRMG can tell whether it changed.
  b[bOldCode - 1] = g.get("SETGROUP");
  return b;
}

// Writes into the current groups record without locking or committing; callers do both.
void write_buffer(const Array& b) {
  table::Area& g = groups();
  for (size_t i = 1; i <= bSize; ++i)
    if (kBufferFields[i - 1]) g.put(kBufferFields[i - 1], b[i - 1]);
}

std::string buffer_text(const Array& b, size_t i) {
  return b[i - 1].is_text() ? std::string(alltrim(b[i - 1].text())) : std::string();
}

// The header editor: OK keeps the lines, anything else leaves them. The
// buttons that rewrite the lines show them again in a fresh dialog (a push
// button's action redraws no other field).
void header_editor(Array& b) {
  // The dialog fields and the button actions share these Values, each padded to 60.
  std::vector<std::shared_ptr<Value>> lines;
  for (size_t i : kHeaderLines) lines.push_back(std::make_shared<Value>(Value(padr(buffer_text(b, i), 60))));
  auto rewritten = std::make_shared<bool>(false);
  // After the action runs, the flag is set and Esc is pushed to close the dialog; the loop below
  // then reopens it showing the rewritten lines.
  auto rewrite = [lines, rewritten](const std::function<void()>& fn) {
    return [lines, rewritten, fn] {
      fn();
      *rewritten = true;
      console().push_key(key::Esc);
    };
  };
  auto set_all = [lines](const std::function<std::string(const std::string&)>& fn) {
    // Each line's cell text is passed through fn and padded back to 60.
    for (auto& l : lines) *l = Value(padr(fn(cell_text(l)), 60));
  };
  // from_name reads the names as they were when the editor opened, not later edits of the form.
  const Array snapshot = b;
  auto from_name = [lines, snapshot] {
    auto part = [&](size_t i) { return buffer_text(snapshot, i); };
    // Empty parts are skipped, and the separator goes only between non-empty ones: street "Polna
    // 1", no city and post code "00-950" give "Polna 1 00-950".
    auto join = [](std::initializer_list<std::string> parts, const std::string& sep) {
      std::string r;
      for (const auto& p : parts)
        if (!p.empty()) r += (r.empty() ? "" : sep) + p;
      return r;
    };
    *lines[0] = Value(padr(part(bName1), 60));
    *lines[1] = Value(padr(part(bName2), 60));
    *lines[2] = Value(padr(part(bName3), 60));
    *lines[3] = Value(padr(join({part(bStreet), part(bCity), part(bPostCode)}, " "), 60));
    std::string phone = part(bPhone).empty() ? "" : "Tel: " + part(bPhone);
    std::string fax = part(bFax).empty() ? "" : "Fax: " + part(bFax);
    *lines[4] = Value(padr(join({phone, fax}, "  "), 60));
  };
  for (;;) {
    Array fields;
    for (int i = 0; i < 7; ++i)
      fields.push_back(dialog_field(lines[size_t(i)], "NAZWAF" + std::to_string(i + 1), "@S60", "", i, 0));
    fields.push_back(push_button(std::string("Pobierz nazwę"_cp), rewrite(from_name), 8, 24));
    fields.push_back(push_button("Centruj", rewrite([set_all] { set_all([](const std::string& s) { return padc(s, 60); }); }),
                                 8, 41));
    fields.push_back(push_button("Do lewej", rewrite([set_all] { set_all([](const std::string& s) { return s; }); }),
                                 8, 52));
    *rewritten = false;
    const bool ok = run_dialog(std::string("Podaj nagłówek formularza:"_cp), std::move(fields), 8);
    // A rewrite closed the dialog, so its result is ignored and the dialog is shown again.
    if (*rewritten) continue;
    if (!ok) return;
    // Only OK writes the lines back, right-trimmed.
    for (size_t k = 0; k < 7; ++k) b[kHeaderLines[k] - 1] = Value(rtrim(lines[k]->text()));
    return;
  }
}

bool code_taken(const std::string& code, uint32_t own_record) {
  table::Area& g = groups();
  const uint32_t here = g.recno();
  // The own record is excluded so that an edit can keep its code; with 0 when adding, every row
  // counts. The position find_row moved is restored below.
  bool taken = find_row(g, [&] { return g.recno() != own_record && text_of(g, "SETGROUP") == code; });
  g.go_to(here);
  return taken;
}

// The branch form over the buffer; true when confirmed and every check
// passed. Flags: "I" the code, "P" the directory cannot be changed.
bool branch_form(Array& b, std::string_view flags, uint32_t own_record) {
  const bool fixed_code = flags.find('I') != std::string_view::npos;
  const bool fixed_dir = flags.find('P') != std::string_view::npos;
  auto cell = [&](size_t i, const char* field) {
    // Each cell is padded to the table field's width.
    return std::make_shared<Value>(Value(padr(buffer_text(b, i), field_width(field))));
  };
  auto code = cell(bCode, "SETGROUP"), dir = cell(bPath, "PATH"), name1 = cell(bName1, "NAZWA1"),
       name2 = cell(bName2, "NAZWA2"), name3 = cell(bName3, "NAZWA3"), city = cell(bCity, "MIASTO"),
       post = cell(bPostCode, "KOD_POCZ"), street = cell(bStreet, "ULICA"), phone = cell(bPhone, "TELEFON"),
       fax = cell(bFax, "FAX"), tax = cell(bTaxId, "NIP"), regon = cell(bRegon, "REGON");
  // Also run before the header editor, so from_name sees the names just typed.
  auto store = [&] {
    b[bCode - 1] = *code, b[bPath - 1] = *dir, b[bName1 - 1] = *name1, b[bName2 - 1] = *name2;
    b[bName3 - 1] = *name3, b[bCity - 1] = *city, b[bPostCode - 1] = *post, b[bStreet - 1] = *street;
    b[bPhone - 1] = *phone, b[bFax - 1] = *fax, b[bTaxId - 1] = *tax, b[bRegon - 1] = *regon;
  };
  const std::string required = std::string("Nazwa oddziału musi być podana!"_cp);
  // An empty directory is the family's directory of the branch's code.
  auto fill_dir = [code, dir] {
    // Example: code "WARSZAWA2" gives "\TQ\WARSZAWA\", padded to the cell's width.
    if (cell_text(dir).empty() && !cell_text(code).empty())
      *dir = Value(padr("\\TQ\\" + std::string(left(cell_text(code), 8)) + "\\", long(dir->text().size())));
  };
  auto check_dir = [dir, fill_dir] {
    fill_dir();
    std::string d = cell_text(dir);
    if (!SPR__PATH(d)) return false;
    *dir = Value(padr(d, std::max<long>(long(dir->text().size()), long(d.size()))));
    return true;
  };
  for (;;) {
    Array fields;
    // The pre-check blocks entry to a fixed code; the post-check refuses an empty one.
    fields.push_back(dialog_field(code, "SETGROUP", "@!", "Identyfikator: ", 0, 0, check([fixed_code] { return !fixed_code; }),
                                  check([code, required] {
                                    if (!cell_text(code).empty()) return true;
                                    ask(required);
                                    return false;
                                  }), "ODD_IDENT"));
    fields.push_back(dialog_field(dir, "PATH", "@!", std::string("Główny katalog:"_cp), 1, 0,
                                  check([fixed_dir, fill_dir] {
                                    // The default directory is filled in on arrival, even when the
                                    // field cannot be entered.
                                    fill_dir();
                                    return !fixed_dir;
                                  }),
                                  check(check_dir), "ODD_KATAL"));
    fields.push_back(dialog_field(name1, "NAZWA1", "", " Nazwa:", 2, 0, {}, check([name1, required] {
                                    if (!cell_text(name1).empty()) return true;
                                    ask(required);
                                    return false;
                                  }), "ODD_NAZWA"));
    fields.push_back(dialog_field(name2, "NAZWA2", "", "       ", 3, 0, {}, {}, "ODD_ADRES"));
    fields.push_back(dialog_field(name3, "NAZWA3", "", "       ", 4, 0, {}, {}, "ODD_ADRES"));
    fields.push_back(dialog_field(city, "MIASTO", "", "Miasto:", 5, 0, {}, {}, "ODD_MIASTO"));
    fields.push_back(dialog_field(post, "KOD_POCZ", "", "Kod pocztowy:", 5, 30, {}, {}, "ODD_KODPOC"));
    fields.push_back(dialog_field(street, "ULICA", "", " Ulica:", 6, 0, {}, {}, "ODD_ULICA"));
    fields.push_back(dialog_field(phone, "TELEFON", "", "  Tel.:", 7, 0, {}, {}, "ODD_TEL"));
    fields.push_back(dialog_field(fax, "FAX", "", "Fax:", 7, 30, {}, {}, "ODD_FAX"));
    fields.push_back(dialog_field(tax, "NIP", "", "   NIP:", 8, 0, {}, {}, "ODD_NIP"));
    fields.push_back(dialog_field(regon, "REGON", "", "REGON:", 8, 30, {}, {}, "ODD_REGON"));
    fields.push_back(push_button(std::string("Aktualizuj nagłówek formularza"_cp), [&] {
      store();
      header_editor(b);
    }, 10, 0, "ODD_NAGLOW"));
    // Esc or cancel leaves with false and no final store.
    if (!run_dialog(std::string("Podaj parametry oddziału:"_cp), std::move(fields), 11)) return false;
    store();
    // The checks once more on the whole form: fields the operator did not
    // visit were not checked on the way.
    const std::string c = cell_text(code);
    if (c.empty()) {
      ask(required);
      continue;
    }
    if (code_taken(c, own_record)) {
      ask(std::string("Powtórzenie wartości pola!"_cp));
      continue;
    }
    if (cell_text(name1).empty()) {
      ask(required);
      continue;
    }
    // May ask to create the directory; a refusal or failure returns to the form.
    if (!check_dir()) continue;
    store();
    bool header_empty = true;
    // Only the first five header lines count here.
    for (size_t i = 0; i < 5; ++i) header_empty = header_empty && buffer_text(b, kHeaderLines[i]).empty();
    if (header_empty) {
      // Button 1 opens the header editor and then the form again, 0 (Esc) returns to the form, and
      // 2 keeps the header empty and saves.
      int k = ask(std::string("Uwaga, pusty nagłówek formularza!"_cp), {"Aktualizuj", "Pozostaw pusty"});
      if (k == 0) continue;
      if (k == 1) {
        header_editor(b);
        continue;
      }
    }
    b[bCode - 1] = Value(c);
    // The branch's name is its code.
    b[bName - 1] = Value(c);
    b[bPath - 1] = Value(stored_directory(cell_text(dir)));
    return true;
  }
}

std::string row_text() {
  table::Area& g = groups();
  // The lines of the name that fit whole after the code and the directory:
  // a line cut off in the middle of a word ("...Handlowa J") reads as a
  // damaged name. The first line is shown however long it is.
  constexpr size_t kNamesWidth = 75 - 15 - 1 - 30 - 1;
  std::string names;
  for (const char* f : {"NAZWA1", "NAZWA2", "NAZWA3"}) {
    std::string n = text_of(g, f);
    while (n.find("  ") != std::string::npos) n = strtran(n, "  ", " ");
    if (n.empty()) continue;
    if (!names.empty() && names.size() + 1 + n.size() > kNamesWidth) break;
    names += (names.empty() ? "" : " ") + n;
  }
  // A "!" or " " mark, then the 75-wide row.
  return mark(marks().branches, number_of(g, "GROUP")) +
         padr(padr(text_of(g, "SETGROUP"), 15) + " " + padr(text_of(g, "PATH"), 30) + " " + names, 75);
}

// True when no other groups row shares the code; sets are moved or deleted only then.
bool last_of_code(const std::string& code, uint32_t own) {
  table::Area& g = groups();
  const uint32_t here = g.recno();
  bool other = find_row(g, [&] { return g.recno() != own && text_of(g, "SETGROUP") == code; });
  g.go_to(here);
  return !other;
}

// Moves every set of the old code to the new one.
bool move_sets(const std::string& old_code, const std::string& new_code) {
  table::Area& h = heads();
  // Under the heads file lock, change_row writes each row without record locks of its own.
  FileLock lock(h);
  if (!lock.ok()) return false;
  for (uint32_t r : rows_where(h, [&] { return text_of(h, "SETGROUP") == old_code; })) {
    h.go_to(r);
    change_row(h, {{"SETGROUP", Value(new_code)}});
  }
  return true;
}

// After a new branch: its first data set, verified.
void offer_first_set(const std::string& code) {
  // Only "Tak" (button 1) goes on to make a set.
  if (ask(std::string("Dopisano nowy oddział: "_cp) + code + std::string(";Czy stworzyć zestaw danych dla oddziału?"_cp),
          {"Tak", "Nie"}) != 1)
    return;
  std::string modules;
  // Asks again until at least one module is chosen; cancelling the chooser leaves with no set.
  do {
    if (!choose_modules(modules)) return;
  } while (modules.empty());
  table::Area& h = heads();
  // The set is named after the branch code and then found by its number, so VERIFYSET runs while
  // the heads table is on it.
  const int set =
      append_numbered(h, "SET", {{"NAME", Value(code)}, {"SETGROUP", Value(code)}, {"SYSTEMS", Value(modules)}});
  if (set && find_number(h, "SET", set)) VERIFYSET();
}

void register_branch_callbacks() {
  using Args = std::span<Value>;
  functions::add("Ds_GROUP", [](Args a) {
    // The row is drawn at the screen row given as the first argument, column 2.
    console().write(to_int(arg(a, 1).number()), 2, row_text());
    return Value();
  });
  functions::add("Us_GROUP", [](Args a) {
    // Mode "D" (add) starts from a blank buffer, anything else from the current record.
    edit().buffer = arg(a, 1).is_text() && arg(a, 1).text() == "D" ? blank_buffer() : buffer_from_record();
    edit().cancelled = false;
    return Value();
  });
  functions::add("Gt_GROUP", [](Args a) {
    const bool adding = arg(a, 2).is_text() && arg(a, 2).text() == "D";
    // Own record 0 when adding, so every existing row counts as a duplicate of the code.
    edit().cancelled = !branch_form(edit().buffer, "", adding ? 0 : groups().recno());
    return Value();
  });
  functions::add("Sp_GROUP", [](Args) { return Value(!edit().cancelled); });
  functions::add("Rp_GROUP", [](Args a) {
    const bool adding = arg(a, 1).is_text() && arg(a, 1).text() == "D";
    table::Area& g = groups();
    const uint32_t record = g.recno();
    Array& b = edit().buffer;
    const std::string code = buffer_text(b, bCode), old_code = buffer_text(b, bOldCode);
    if (adding) {
      // Numbered after the highest under the file lock, so that two
      // workstations adding at once do not take the same number.
      FileLock lock(g);
      // next_number scans to eof, so the record the engine stands on is reached again before the
      // write.
      b[bNumber - 1] = Value::num(next_number(g, "GROUP"), 0, 6);
      g.go_to(record);
      write_buffer(b);
      g.commit();
    } else {
      write_buffer(b);
      g.commit();
      // A changed code moves the sets only when no other row still carries the old code.
      if (!old_code.empty() && old_code != code && last_of_code(old_code, record)) move_sets(old_code, code);
    }
    if (adding) offer_first_set(code);
    // offer_first_set and move_sets move other areas, so groups is selected again on its record.
    table::select(kGroups);
    g.go_to(record);
    return Value();
  });
  functions::add("Kas_GROUP", [](Args) {
    table::Area& g = groups();
    const std::string code = text_of(g, "SETGROUP");
    const uint32_t record = g.recno();
    // False while another row shares the code, so its sets stay. Otherwise every set of the code
    // and its items are deleted under both file locks; a refused lock answers false.
    if (!last_of_code(code, record)) return Value(false);
    table::Area& h = heads();
    table::Area& it = items();
    FileLock heads_lock(h);
    FileLock items_lock(it);
    if (!heads_lock.ok() || !items_lock.ok()) return Value(false);
    for (uint32_t r : rows_where(h, [&] { return text_of(h, "SETGROUP") == code; })) {
      h.go_to(r);
      const int set = number_of(h, "SET");
      for (uint32_t i : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
        it.go_to(i);
        delete_row(it);
      }
      h.go_to(r);
      delete_row(h);
    }
    g.go_to(record);
    return Value(true);
  });
}

}  // namespace

namespace data_set_admin {

bool add_branch(std::string_view directory, std::string& code) {
  table::Area& g = groups();
  Array b = blank_buffer();
  // The directory comes preset and fixed by flag "P".
  b[bPath - 1] = Value(std::string(directory));
  if (!branch_form(b, "P", 0)) return false;
  FileLock lock(g);
  if (!lock.ok()) return false;
  // Numbered and appended under one FileLock; only the new record's lock is released.
  b[bNumber - 1] = Value::num(next_number(g, "GROUP"), 0, 6);
  table::AreaScope scope(g.number());
  if (!ADDREC(true, true)) return false;
  write_buffer(b);
  g.commit();
  g.unlock_record(g.recno());
  code = buffer_text(b, bCode);
  return true;
}

}  // namespace data_set_admin

bool SPR__PATH(std::string& dir) {
  // `dir` is rewritten to the stored form whatever the outcome. Usable answers true, NoAccess
  // shows a message and answers false, and Missing offers to create the directory.
  const std::string typed = PATHSLASH(alltrim(dir));
  dir = stored_directory(typed);
  switch (directory_state(typed)) {
    case DirectoryState::Usable: return true;
    case DirectoryState::NoAccess:
      ask(std::string("Brak dostępu do istniejącego katalogu:;"_cp) + dir);
      return false;
    case DirectoryState::Missing: break;
  }
  if (ask("Brak katalogu: " + dir + std::string(";Utworzyć?"_cp), {"Tak", "Nie"}) != 1) return false;
  // Made as the operator spelt it; the upper-case name stored finds it
  // again, names being looked up without regard to case.
  if (!make_directory(typed) || directory_state(typed) != DirectoryState::Usable) {
    ask(std::string("Błąd tworzenia katalogu: "_cp) + dir + std::string(";(Brak uprawnień lub błędny katalog)"_cp));
    return false;
  }
  return true;
}

void EWIGROUP() {
  register_branch_callbacks();
  PrivateScope once;
  // One branch at a time: adding one may end in its first data set.
  once.declare("Dopi", Value(true));
  RegisterScreen s;
  s.table = kGroups;
  s.order = 1;
  s.short_name = "GROUP";
  s.title = std::string("Obsługa oddziałów"_cp);
  s.headings = padr(std::string("Oddział"_cp), 16) + padr(std::string("Główny katalog"_cp), 31) + std::string("Nazwa oddziału"_cp);
  // Three commands of its own, then the engine's own commands.
  s.commands = {std::string("Składowe"_cp), "Weryfikacja", "Raport", kEngine, kEngine, kEngine};
  // Its own topics: the launcher reaches it as well as the modules, and the
  // engine's first three name commands it does not offer.
  s.help_topics = {"ODD_SKLAD", "ODD_WERYF", "ODD_RAPORT", "ODD_DOPISZ", "ODD_AKTUAL",
                   "ODD_KASUJ", "",          "",           "",           "ODD_ZAKONC"};
  // 1 opens the sets, 2 verifies everything and 3 prints the report; each answers false.
  s.run_command = [](int command) {
    if (command == 1) EWIHEAD();
    if (command == 2) VERIFYALL(false);
    if (command == 3) SETDRVRRPT();
    return false;
  };
  run_register(s);
}

void SETDRVRSET() {
  // The tables this guard opened are closed again when the register ends.
  RegistryTables tables;
  if (!tables.ok()) return;
  EWIGROUP();
}

// Edits the current branch row under a record lock with the given flags. False without an open
// table, at eof, or when the lock is refused.
bool SETDRVRMG(std::string_view flags) {
  table::Area& g = groups();
  if (!g.used() || g.eof()) return false;
  table::AreaScope scope(g.number());
  if (!LOCKREC(true)) return false;
  const uint32_t record = g.recno();
  Array b = buffer_from_record();
  const bool ok = branch_form(b, flags, record);
  // Back on the record before writing, since the form's checks scan the table.
  g.go_to(record);
  if (ok) {
    write_buffer(b);
    g.commit();
  }
  // The groups lock is released before sets move, because move_sets locks the heads table on its
  // own.
  g.unlock();
  const std::string old_code = buffer_text(b, bOldCode), code = buffer_text(b, bCode);
  if (ok && !old_code.empty() && old_code != code && last_of_code(old_code, record)) move_sets(old_code, code);
  g.go_to(record);
  return ok;
}

}  // namespace kpr
