/*
 * Exports payment orders to the form generator as an INI-format ".DTA" file. QEVEKSPORT first gets
 * a file name from READFILENAME, which proposes one in the directory GETDTAPATH reads from
 * QVPARAM.INI, or else in the bank's export directory, and checks it with CHECKFILE. QEVWRITETO
 * then asks for the transfer-form format if none is chosen, and writes one "form_N" section per
 * order with the keys of kMapping. The chosen format lives in one static string shared by
 * SETFPRZ4, READFORMPRZ, the reset and the writer. A collective order writes only the first row of
 * its prepared series, then offers the printout of its attachment list.
 */
#include "registers/bank_export/form_generator_export.h"

#include <ctime>
#include <memory>

#include "framework/data_sets/data_sets.h"
#include "framework/settings/ini_file.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/payments/payment_orders.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/lists/browse.h"
#include "ui/registers/form_register.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// A function-local static, so a format chosen once holds for later exports until reset; empty
// means none is chosen.
std::string& format_symbol() {
  static std::string s;
  return s;
}

// Listed in the order of READFORMPRZ's three choices: choice 1 selects "BPW_1" and choice 3
// selects "BPW4_1".
const char* const kSymbols[] = {"BPW_1", "BPW2_1", "BPW4_1"};

// The generator reads its dates as DD-MM-YYYY; the program's own format
// comes back whatever happens.
class DateFormatScope {
 public:
  // Swaps in the given date format and restores the saved one in the destructor, so the early
  // returns inside QEVWRITETO's scope restore it too.
  explicit DateFormatScope(std::string format) : saved_(settings().date_format) {
    settings().date_format = std::move(format);
  }
  ~DateFormatScope() { settings().date_format = saved_; }

 private:
  std::string saved_;
};

// Dates go through dtoc, which runs inside QEVWRITETO's DateFormatScope.
std::string field_text(const Value& v) {
  if (v.is_number()) return str(v.num_info());
  if (v.is_date()) return dtoc(v.date());
  return text_of(v);
}

struct Mapping {
  size_t element;
  const char* key;
};
// Each order element and the INI key it is written under; every form section gets these eight
// keys.
constexpr Mapping kMapping[] = {{tr::PayerName, "P9"},     {tr::PayerAccount, "P8"}, {tr::PayeeName, "P1"},
                                {tr::PayeeAddress, "P99"}, {tr::PayeeAccount, "P4"}, {tr::Amount, "P7"},
                                {tr::Title, "P11"},        {tr::Date, "P23"}};

// Width of the file-name field: the proposed name is padded to it, and the picker refuses longer
// choices.
constexpr size_t kNameWidth = 64;

// The file name's value hook: the file picker over the export files, in
// the directory of the name typed so far. A choice the field cannot hold
// whole is refused rather than cut.
Value export_file_picker(std::shared_ptr<Value> cell) {
  // The block and the dialog's field share one Value through cell, so a choice reaches the field
  // by assignment and the block itself returns nil. The picker starts at the typed text up to its
  // last "\" or ":", so "C:\DANE\X.DTA" gives "C:\DANE\"; text with neither gives nil.
  return Value::block([cell](std::span<Value>) -> Value {
    const std::string typed(alltrim(text_of(*cell)));
    const size_t cut = typed.find_last_of("\\:");
    const Value start = cut == std::string::npos ? Value() : Value(typed.substr(0, cut + 1));
    const std::string chosen = SZPERACZ("*.DTA", start);
    // An empty answer, or one ending in "\", leaves the field unchanged.
    if (chosen.empty() || chosen.back() == '\\') return {};
    if (chosen.size() > kNameWidth) {
      ring_bell();
      return {};
    }
    *cell = Value(padr(chosen, kNameWidth));
    return {};
  });
}

}  // namespace

const std::string& transfer_form_format() { return format_symbol(); }

void reset_transfer_form_format() { format_symbol().clear(); }

// The previous format is answered even when symbol is refused: with "BPW_1" set, SETFPRZ4("X")
// keeps "BPW_1" and returns it.
std::string SETFPRZ4(const std::string& symbol) {
  std::string previous = format_symbol();
  for (const char* s : kSymbols)
    if (symbol == s) format_symbol() = symbol;
  return previous;
}

bool READFORMPRZ() {
  AlertArgs a;
  a.text = Value("Format przelewów;Format wydruku przelewów: "_cp);
  a.choices = make_array({Value("1 odcinek na stronie"), Value("2 odcinki na stronie"), Value("4 odcinki na stronie")});
  Value position(3);  // four copies on a page unless chosen otherwise
  a.selector = &position;
  a.help = Value("RKB_PRZ");
  const int choice = MYALERT(a);
  // Any other answer, such as leaving the box, keeps the current format and shows a message.
  if (choice < 1 || choice > 3) {
    ui_bridge::alert("Zrezygnowano z ustawienia formatu przelewów."_cp);
    return false;
  }
  SETFPRZ4(kSymbols[choice - 1]);
  return true;
}

std::optional<std::string> GETDTAPATH() {
  // The branch directory gets a trailing "\" unless it already ends in "\" or "/", so the INI name
  // joins on directly.
  std::string branch_dir(alltrim(text_of(SETDRVRPAR(int(dsd::BranchDir)))));
  if (!branch_dir.empty() && branch_dir.back() != '\\' && branch_dir.back() != '/') branch_dir += "\\";
  INI_FILE ini = INI_FILE::INIFILE(branch_dir + "QVPARAM.INI", 0);
  if (!ini.ISOPEN()) return std::nullopt;
  const Value set = SETDRVRPAR(int(dsd::Set));
  // The set number, given as a number or as text, names the section: set 3 reads
  // "PARAMS_3_Generator formularzy". A missing key answers "" rather than nullopt, so callers must
  // also check for an empty directory.
  const std::string number = set.is_number() ? std::string(alltrim(str(set.num_info()))) : std::string(alltrim(text_of(set)));
  std::string dir = ini.GETVALUE("PARAMS_" + number + "_Generator formularzy", "DirVant", "");
  ini.CLOSE();
  return dir;
}

bool CHECKFILE(std::string& name, bool required, const std::string& extension) {
  Value cell(name);
  FieldAccess field = field_access(cell);
  // The cell reaches NEWVALIDFILE through field_access, and name takes back the trimmed cell text
  // whatever the status.
  const int status = NEWVALIDFILE(field, Value(extension), required, 1);
  name = std::string(alltrim(text_of(cell)));
  switch (status) {
    case 0:
      // An existing file is offered for deletion; true comes only when no file of that name
      // remains afterwards.
      if (paths::find_existing(name)) {
        if (ui_bridge::alert(std::string("Zbiór:;"_cp) + name + ";istnieje.", {"Kasowanie"}) == 1) {
          if (auto host = paths::find_existing(name)) files::remove_to_disk(*host);
        }
        if (paths::find_existing(name)) return false;
      }
      return true;
    case 1: ui_bridge::alert("Nazwa tabeli musi być wypełniona."_cp); return false;
    case 2: ui_bridge::alert(std::string("Błędna nazwa tabeli:;"_cp) + name); return false;
    case 3:
      ui_bridge::alert(std::string("Tabela:;"_cp) + name + ";" + std::string("nie istnieje i nie można jej utworzyć."_cp));
      return false;
    default: ui_bridge::alert("Tabela nie istnieje."); return false;
  }
}

bool READFILENAME(std::string& name, const std::string& bank) {
  std::string dir = GETDTAPATH().value_or("");
  // An empty generator directory, whether the INI is missing or gives "", falls back to
  // ABANKPATHSCAN.
  if (dir.empty()) dir = ABANKPATHSCAN(bank).value_or("");
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += "\\";
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  char stamp[16];
  // The proposed name is built from the day of month, minute and second: the 5th at 14:07:09 gives
  // "BP050709.DTA", 12 characters, within the 16-byte buffer.
  std::snprintf(stamp, sizeof stamp, "BP%02d%02d%02d.DTA", now.tm_mday % 100, now.tm_min % 100, now.tm_sec % 100);
  auto cell = std::make_shared<Value>(Value(padr(dir + stamp, kNameWidth)));
  // Asks again until a name passes CHECKFILE; only leaving the dialog ends the loop, with false.
  for (;;) {
    AlertArgs a;
    a.text = Value("Plik eksportu");
    Value field = ALERTGET(cell_block(cell), "PLIK", "@!S48", {}, {}, Value("Nazwa zbioru: "));
    // The picker hook is attached only when ALERTGET's field is a get.
    if (BGet* g = as_get(field)) g->cargo_item(kCargoValueCb) = export_file_picker(cell);
    a.choices = make_array({field});
    if (MYALERT(a) != 1) {
      ui_bridge::alert("Rezygnacja z eksportu");
      return false;
    }
    std::string typed(alltrim(text_of(*cell)));
    if (CHECKFILE(typed, true, "DTA")) {
      name = typed;
      return true;
    }
  }
}

int QEVWRITETO(Value rows, const std::string& name, bool collective, const Value& info) {
  // Answers 0 when there are no rows, when the file cannot be opened, or when closing fails, even
  // if sections were already set.
  if (!rows.is_array() || rows.arr().empty()) return 0;
  if (format_symbol().empty()) READFORMPRZ();
  int written = 0;
  {
    // The program's own date format comes back when this block ends, before the printing below.
    DateFormatScope dates("DD-MM-YYYY");
    Value forms = rows;
    if (collective) {
      // PREPSERIAL works on a deep copy, so the caller's rows stay unchanged. Only the first
      // element of its result is kept, so count is 1.
      forms = deep_copy(rows);
      PREPSERIAL(forms, info);
      forms = make_array({forms.arr().front()});
    }
    INI_FILE ini = INI_FILE::INIFILE(name, 2);
    if (!ini.ISOPEN()) return 0;
    ini.SETVALUE("formularze", "count", std::to_string(forms.arr().size()));
    for (const Value& row : forms.arr()) {
      // Sections are numbered from 1 in row order, matching the count key.
      const std::string section = "form_" + std::to_string(++written);
      ini.SETVALUE(section, "qev_ident", alltrim(text_of(at(row, tr::PayeeName))));
      ini.SETVALUE(section, "symbol", format_symbol());
      ini.SETVALUE(section, "edit", "1");
      ini.SETVALUE(section, "calc", "1");
      ini.SETVALUE(section, "CodePage", "CP852");
      for (const Mapping& m : kMapping) ini.SETVALUE(section, m.key, field_text(at(row, m.element)));
    }
    if (!ini.CLOSE()) return 0;
  }
  if (collective) {
    // The attachment list of the collective order, printed on request.
    Value with_summary = deep_copy(rows);
    PREPSERIAL(with_summary, info);
    // run(false) builds the print block and run(true) the preview; both call PRZDRUKZAL with the
    // same copy and info through CALLPRINT.
    auto run = [with_summary, info](bool preview) {
      return Value::block([with_summary, info, preview](std::span<Value>) -> Value {
        auto print = Value::block([with_summary, info](std::span<Value>) -> Value {
          PRZDRUKZAL(with_summary, "9999999999.99", true, info);
          return Value(1);
        });
        return Value(CALLPRINT(print, preview));
      });
    };
    // These private names exist only while names is alive, which spans the WYDRUK call.
    PrivateScope names;
    names.declare("CZYM_DRUK", run(false));
    names.declare("CZYM_PRZEG", run(true));
    names.declare("NT", Value(""));
    names.declare("ZBS", Value(""));
    names.declare("NS_R", Value("A"));
    functions::call("WYDRUK");
  }
  return written;
}

bool QEVEKSPORT(const Value& rows, int& count, bool collective, const Value& info) {
  // Always answers true; count stays 0 when there are no rows or no file name was accepted.
  count = 0;
  if (!rows.is_array() || rows.arr().empty()) return true;
  std::string name;
  // The bank passed to READFILENAME is the first 6 characters of the first row's payer account.
  const std::string bank(left(text_of(at(rows.arr().front(), tr::PayerAccount)), 6));
  if (!READFILENAME(name, bank)) return true;
  count = QEVWRITETO(rows, name, collective, info);
  return true;
}

void register_form_generator_export() {
  // Writer 29 treats the order as collective only when that argument's number is 1.
  register_bank_writer(29, [](const Value& rows, int& count, const Value& collective, const Value& info) {
    return QEVEKSPORT(rows, count, collective.number() == 1, info);
  });
  functions::add("SETFPRZ4", [](std::span<Value> a) -> Value { return Value(SETFPRZ4(text_of(arg(a, 1)))); });
  functions::add("READFORMPRZ", [](std::span<Value>) -> Value { return Value(READFORMPRZ()); });
  functions::add("GETDTAPATH", [](std::span<Value>) -> Value {
    auto d = GETDTAPATH();
    return d ? Value(*d) : Value();
  });
  functions::add("QEVWRITETO", [](std::span<Value> a) -> Value {
    return Value(QEVWRITETO(arg(a, 1), text_of(arg(a, 2)), arg(a, 3).number() == 1, arg(a, 4)));
  });
  functions::add("QEVEKSPORT", [](std::span<Value> a) -> Value {
    int count = 0;
    const bool ok = QEVEKSPORT(arg(a, 1), count, arg(a, 3).number() == 1, arg(a, 4));
    // The written count goes back into the second script argument only when that argument was
    // passed.
    if (a.size() >= 2) a[1] = Value(count);
    return Value(ok);
  });
}

}  // namespace kpr
