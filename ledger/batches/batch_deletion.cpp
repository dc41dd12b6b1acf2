// Deletion of a batch that was never posted ("6 Kasowanie transakcji"):
// the choice of a directory that holds a batch, the password and the
// rights, the batch's identifier (asked anew when its batch file is missing
// or empty) and the deletion of its files.
#include "ledger/batches/batch_deletion.h"

#include <unistd.h>

#include <memory>

#include "ledger/archive_years.h"
#include "framework/errors/error_texts.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {


// The directory chosen last in JAKAPACZKA, offered first the next time; as a function-local static
// it starts nil and goes back to nil only through reset_batch_deletion.
Value& last_deleted_directory() {
  static Value dir;
  return dir;
}

// Calls a registered function by name and takes its logical answer; a name that is not registered
// answers false, so a missing USER_RIGHT or SPRHASLO counts as a refusal.
bool call_logical(std::string_view name, std::vector<Value> args) {
  if (!functions::exists(name)) return false;
  return functions::call(name, std::span<Value>(args)).logical();
}

}  // namespace

// The level text goes through atoi, so "4" asks for level 4 and text without leading digits asks
// for level 0.
bool MA_UPRAWN(std::string_view level) {
  if (call_logical("USER_RIGHT", {Value(std::atoi(std::string(level).c_str()))})) return true;
  ui_bridge::alert(std::string("Nie można wykonać tej funkcji.;Musisz mieć wyższy poziom uprawnień."_cp));
  return false;
}

// The trimmed directory is written back through the reference. When it is empty, the status line
// says the current directory's PACZKA.DBF is used, for five seconds, and is then cleared.
bool REST_IDP(std::string& directory) {
  directory = std::string(alltrim(directory));
  if (directory.empty()) {
    ui_bridge::status(Value(std::string("System używa zbioru PACZKA.DBF z bieżącego katalogu."_cp)));
    console().sleep(5);
    ui_bridge::status(Value());
  }
  // The file name is appended as it stands, so a non-empty directory must already end in its
  // separator.
  const std::string file = directory + "PACZKA.MEM";
  const bool present = paths::find_existing(file).has_value();
  if (present) mem::restore(file, mem::Names::prefix("PACZ_"));
  // A batch file whose PACZ_NR is blank after trimming goes the same way as a missing file; only
  // the dialog title differs.
  if (present && !alltrim(text_of(vars::get("PACZ_NR"))).empty()) return true;
  const std::string title = present ? std::string("Nieprawidłowy identyfikator paczki."_cp)
                                    : std::string("Brak zbioru z identyfikatorem paczki."_cp);
  Value id = ask_batch_identifier(title, "Podaj nowy: ");
  // A non-text answer, such as after Esc, ends here without writing the batch file.
  if (!id.is_text()) return false;
  vars::set("PACZ_NR", Value(padr(id.text(), 8)));
  // Every PACZ_ variable is saved, not only PACZ_NR; the answer is whether the save succeeded.
  return bool(mem::save(file, "PACZ_*"));
}

// The && stops at a failed password check, so the rights level is then not asked and its refusal
// is not shown.
bool batch_deletion_allowed() { return call_logical("SPRHASLO", {Value(15)}) && MA_UPRAWN("4"); }

void FKPR_KAS() {
  // PACZ_NR is private to this call, so the identifier restored below is gone once FKPR_KAS
  // returns.
  PrivateScope names;
  names.declare("PACZ_NR");
  if (!batch_deletion_allowed()) return;
  std::string dir = text_of(GETDIRPACZ());
  // Held from the first look at its files until the last one is gone: a
  // workstation that makes, opens or posts the batch meanwhile waits.
  BatchHold hold = BatchHold::take(dir);
  if (!hold.held()) return;
  // Deleted or posted elsewhere while this one waited.
  if (!hold.has_lines()) {
    ui_bridge::alert("Brak podanej paczki!");
    return;
  }
  if (!ARCHOPEN(kpr_table::BatchLines, Value("PACZKA"), "X", {}, Value(dir))) return;
  // ARCHOPEN leaves the lines' area selected; it is kept so that close_lines closes exactly that
  // area on each way out below.
  const int area = table::current_area();
  auto close_lines = [area] { table::area(area).close(); };
  // Only a missing batch file goes through REST_IDP; a present file is restored as it is, even
  // when its identifier is blank.
  if (paths::find_existing(dir + "PACZKA.MEM")) {
    mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_"));
  } else if (!REST_IDP(dir)) {
    close_lines();
    return;
  }
  ARCRAMKA(Value(std::string("KASOWANIE PACZKI "_cp) + std::string("POLECEŃ KSIĘGOWANIA"_cp)));
  table::Area& lines = table::area(area);
  lines.go_top();
  // An empty batch is only reported: its deletion is still offered below.
  if (lines.eof())
    ui_bridge::alert(std::string("Brak transakcji w paczce "_cp) + std::string("POLECEŃ KSIĘGOWANIA"_cp) + ".");
  const uint32_t count = lines.reccount();
  const std::string question = std::string("Kasowany zbiór PACZKA z katalogu: "_cp) + dir + ";" +
                               "Identyfikator paczki: " + std::string(alltrim(upper852(text_of(vars::get("PACZ_NR"))))) +
                               "   liczba pozycji: " + std::to_string(count);
  // Only the first button, "Kasowanie", goes on; "Rezygnacja" or Esc closes the lines and returns.
  if (ui_bridge::alert(question, {"Kasowanie", "Rezygnacja"}) != 1) {
    close_lines();
    return;
  }
  // The lines are closed before the erase, so no file of the batch is held open here while it is
  // removed.
  close_lines();
  const BatchErase erased = hold.erase();
  // A reason is added only when some file was left: its name and the description of its DOS error
  // code.
  const std::string why = erased.left.empty() ? std::string()
                                              : ";" + erased.left + ": " +
                                                    ERRDOSDESC(files::dos_error_code(erased.error));
  if (!erased.lines_gone)
    ui_bridge::alert(std::string("Zbiór PACZKA.DBF NIE ZOSTAŁ usunięty."_cp) + why);
  else if (!erased.done())
    // The rest goes when the batch is next taken, or at the next start.
    ui_bridge::alert(std::string("Zbiór PACZKA.DBF został usunięty.;Nie udało się usunąć pozostałych zbiorów "
                                 "paczki;(zostaną usunięte przy następnym uruchomieniu)"_cp) +
                     why);
  else
    ui_bridge::alert(std::string("Zbiór PACZKA.DBF został usunięty."_cp));
}

// The current batch directory is saved here and put back after the loop, so the closure sees the
// chosen directory only while it runs. A directory without batch lines is refused and the choice
// is asked again; Esc ends the loop. The answer is always true.
bool JAKAPACZKA(const Value& closure) {
  const Value remembered = GETDIRPACZ();
  while (true) {
    Value chosen = CHOSEPPK(last_deleted_directory());
    if (chosen.is_nil()) break;
    if (!batch_waits(chosen.text())) {
      ui_bridge::alert("Brak podanej paczki!");
      continue;
    }
    last_deleted_directory() = chosen;
    PUTDIRPACZ(chosen);
    if (closure.is_block()) closure.call();
    break;
  }
  PUTDIRPACZ(remembered);
  return true;
}

void reset_batch_deletion() { last_deleted_directory() = Value(); }

void register_batch_deletion_functions() {
  functions::add("MA_UPRAWN", [](std::span<Value> a) -> Value { return MA_UPRAWN(text_of(arg(a, 1))); });
  // The trimmed directory is written back into the first argument when one was passed.
  functions::add("REST_IDP", [](std::span<Value> a) -> Value {
    std::string dir = text_of(arg(a, 1));
    bool saved = REST_IDP(dir);
    if (!a.empty()) a[0] = Value(dir);
    return saved;
  });
  functions::add("FKPR_KAS", [](std::span<Value>) -> Value {
    FKPR_KAS();
    return {};
  });
  functions::add("JAKAPACZKA", [](std::span<Value> a) -> Value { return JAKAPACZKA(arg(a, 1)); });
}

}  // namespace kpr
