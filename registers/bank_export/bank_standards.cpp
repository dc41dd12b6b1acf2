/*
 * Keeps the registry that maps a bank key to its export standard name and target directory. The
 * registry loads from kBankStandardsFile on first use and is written back on request. A bank
 * resolves to the writer registered for its standard number, which is the 1-based position of the
 * stored name in the APODPCNV list. The file also runs the dialog that picks an export file, opens
 * that file with flags matching the user's answer, and writes lines converted from CP852 and ended
 * with CR LF. It also supplies account splitting and quoting helpers, all of it exposed to scripts
 * through register_bank_export_functions.
 */
#include "registers/bank_export/bank_standards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "data/dictionary.h"
#include "framework/files/code_pages.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/paths.h"
#include "ui/forms.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

// Writers are keyed by standard number; the map lives for the whole program and changes only
// through register_bank_writer.
std::map<int, BankWriter>& writers() {
  static std::map<int, BankWriter> w;
  return w;
}

// loaded stays true even after a failed or empty read, so the file is read once until
// reset_bank_registry clears this state.
struct RegistryState {
  bool loaded = false;
  Value dict;
};
RegistryState& state() {
  static RegistryState s;
  return s;
}

// The entry kept under kNoConversionBank whenever the registry would otherwise be empty; ABANKPUT
// removes it and ABANKREMOVE restores it.
Value no_conversion_pair_value() { return make_array({Value("konwersji"), Value("")}); }

// Every put and lookup pads the key to six characters, so 1020 and 1020 followed by blanks reach
// the same entry.
std::string bank_key(std::string_view bank) { return padr(bank, 6); }

void ensure_loaded() {
  if (!state().loaded) ABANKINIT();
}

// The stored value as {standard, directory}; an older file kept the
// standard alone as plain text.
std::pair<std::string, std::string> split_value(const Value& v) {
  if (v.is_text()) return {v.text(), ""};
  if (v.is_array()) return {text_of(at(v, 1)), text_of(at(v, 2))};
  return {"", ""};
}

}  // namespace

// An empty writer unregisters the standard, and registering again under the same number replaces
// the earlier writer.
void register_bank_writer(int standard, BankWriter writer) {
  if (writer)
    writers()[standard] = std::move(writer);
  else
    writers().erase(standard);
}

// The order is the numbering: position i+1 is the standard number that writers are keyed by.
// Inserting or reordering names moves every later standard to another writer.
const std::vector<std::string>& APODPCNV() {
  static const std::vector<std::string> names = {
      "Zorba",         "Multicash",     "MultiCash+\"PL\"", "SoloCorporate", "NOVUM-Bank",
      std::string("BGŻ-lista"_cp),  "VideoTEL",      "VT-MilleNet",     "HEUTHES-BASET", "BASET-POBORY",
      "MTMS-CITIBANK", "Minibank-WBK",  "Minibank-IBAN",   "Minibank-UNI",  "NetBank",
      "GONIEC",        "DefCOM2000 ",   "PKOBP-lista",     "BETA",          "BREBANK",
      "InterBRESOK",   "TERMIT",        "INTEGRUM",        "INTEGRUM-bez PL", "KB24",
      "MC-bez PL",     std::string("PKOBP-płace"_cp), "DeutscheBank",   "Qev Druk"};
  return names;
}

// The stored name need only be a prefix of a listed name, and the first match wins. Minibank gives
// 12 (Minibank-WBK), and Multicash gives 2 because the comparison is case-sensitive. An empty or
// unknown name gives 0.
int standard_number(std::string_view stored_name) {
  if (stored_name.empty()) return 0;
  const auto& names = APODPCNV();
  for (size_t i = 0; i < names.size(); ++i)
    if (std::string_view(names[i]).starts_with(stored_name)) return int(i) + 1;
  return 0;
}

void ABANKINIT() {
  Value d = DICTNEW();
  Value read;
  // When DICTREAD fails or gives no array, d stays empty and gets only the placeholder entry
  // below.
  if (DICTREAD(paths::to_host(kBankStandardsFile), read) && read.is_array()) {
    // Older files kept the standard as plain text.
    for (const Value& pair : read.arr()) {
      if (!pair.is_array()) continue;
      // Each entry is rewritten as a two-element array, so the registry holds one shape whatever
      // the file kept.
      auto [standard, directory] = split_value(DICTVALUE(pair));
      DICTPUT(d, DICTKEY(pair), make_array({Value(standard), Value(directory)}));
    }
  }
  if (d.arr().empty()) DICTPUT(d, Value(std::string(kNoConversionBank)), no_conversion_pair_value());
  state().dict = d;
  state().loaded = true;
}

// Every accessor goes through here, so the file is read on first use without an explicit
// ABANKINIT.
Value& bank_registry() {
  ensure_loaded();
  return state().dict;
}

void reset_bank_registry() { state() = {}; }

// nullopt means the bank has no entry at all. An entry kept as empty text gives an empty string
// instead.
std::optional<std::string> ABANKSCAN(std::string_view bank) {
  Value v = DICTSCAN(bank_registry(), Value(bank_key(bank)));
  if (v.is_nil()) return std::nullopt;
  return split_value(v).first;
}

// Gives nullopt both for an unknown bank and for a standard with no registered writer. A name
// matching no listed standard looks up number 0.
std::optional<BankWriter> ABANKBLSCAN(std::string_view bank) {
  auto standard = ABANKSCAN(bank);
  if (!standard) return std::nullopt;
  auto it = writers().find(standard_number(*standard));
  if (it == writers().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ABANKPATHSCAN(std::string_view bank) {
  Value v = DICTSCAN(bank_registry(), Value(bank_key(bank)));
  if (v.is_nil()) return std::nullopt;
  return split_value(v).second;
}

void ABANKPUT(std::string_view bank, std::string_view standard, std::string_view directory) {
  Value& d = bank_registry();
  // The placeholder is dropped before a real entry goes in, so it never sits beside real banks.
  DICTREMOVE(d, Value(std::string(kNoConversionBank)));
  DICTPUT(d, Value(bank_key(bank)), make_array({Value(standard), Value(directory)}));
}

void ABANKREMOVE(std::string_view bank) {
  Value& d = bank_registry();
  DICTREMOVE(d, Value(bank_key(bank)));
  // When the last real bank goes, the placeholder comes back, so neither the registry nor the file
  // written from it is ever empty.
  if (d.arr().empty()) DICTPUT(d, Value(std::string(kNoConversionBank)), no_conversion_pair_value());
}

// Writes the whole registry in its array form, placeholder included; the older plain-text form is
// never written back.
bool ABANKWRITE() { return DICTWRITE(paths::to_host(kBankStandardsFile), bank_registry()); }

// A row counts when its fourth element, the account, starts with any non-empty registry key as
// stored. The first hit ends the scan.
bool ISCONVER(const Value& rows) {
  if (!rows.is_array()) return false;
  const Value& d = bank_registry();
  for (const Value& row : rows.arr()) {
    const std::string account = text_of(at(row, 4));
    for (const Value& pair : d.arr()) {
      const std::string bank = text_of(DICTKEY(pair));
      if (!bank.empty() && std::string_view(account).starts_with(bank)) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The file dialog and line output.

std::string export_default_name(const std::tm& when) {
  // Gives the month as a letter from A to L, then the day, hour and minute in two digits each,
  // then the tens of seconds: eight characters, to fit the name field. 5 March 14:07:38 gives
  // C0514073. The modulo operations keep each field within its digits, so the text stays inside
  // the 16-byte buffer.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%02d%02d%d", 'A' + (when.tm_mon % 12), when.tm_mday % 100,
                when.tm_hour % 100, when.tm_min % 100, (when.tm_sec / 10) % 10);
  return buf;
}

namespace {

std::tm local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's struct rather than shared static storage.
  localtime_r(&t, &tm);
  return tm;
}

bool accessible_directory(const std::string& dir) {
  const std::string trimmed(alltrim(dir));
  if (trimmed.empty()) return true;  // the current directory
  auto host = paths::find_existing(trimmed);
  if (!host) return false;
  struct stat st{};
  // The directory must exist, be a directory, and allow this process to write into it and enter
  // it.
  return ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(host->c_str(), W_OK | X_OK) == 0;
}

std::string with_separator(std::string dir) {
  // Paths are in the dialog's drive-and-backslash form: DANE becomes DANE\. C: and a path already
  // ending in a separator stay as they are, so C: plus a name gives C:NAME.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += "\\";
  return dir;
}

}  // namespace

namespace {

// Set only when the dialog accepts a file and cleared at the start of every dialog, so
// last_export_file is empty after a cancel.
std::string& chosen_export_file() {
  static std::string name;
  return name;
}

}  // namespace

const std::string& last_export_file() { return chosen_export_file(); }

bool ask_export_file(std::string& file, std::string_view extension, std::string_view directory, bool ask_extension,
                     bool allow_append, ExistingFile& existing) {
  chosen_export_file().clear();
  existing = ExistingFile::None;
  // A given name is cut to its first eight characters to fit the field. With no name, the
  // time-based default is offered.
  std::string name = file.empty() ? export_default_name(local_now()) : std::string(left(file, 8));
  // The cells are shared with the field blocks and outlive each pass of the loop. After a rejected
  // directory or an empty name, the dialog reopens with what the user typed.
  auto dir_cell = std::make_shared<Value>(Value(upper852(padr(directory, 30))));
  auto name_cell = std::make_shared<Value>(Value(upper852(padr(name, 8))));
  auto ext_cell = std::make_shared<Value>(Value(upper852(padr(extension, 3))));
  for (;;) {
    Value fields = Value::array();
    fields.arr().push_back(ALERTGET(cell_block(dir_cell), "KATALOG", "@!", {}, {},
                                    Value("Podaj nośnik i ścieżkę:"_cp)));
    fields.arr().push_back(ALERTGET(cell_block(name_cell), "ZBIOR", "@!", {}, {},
                                    Value("Podaj nazwę zbioru:    "_cp)));
    if (ask_extension)
      fields.arr().push_back(ALERTGET(cell_block(ext_cell), "ROZSZ", "@!", {}, {}, Value(".")));
    AlertArgs a;
    a.text = Value("Adres zbioru tekstowego ");
    a.choices = fields;
    // Any answer but 1 cancels without a file.
    if (MYALERT(a) != 1) return false;
    const std::string dir = std::string(alltrim(text_of(*dir_cell)));
    const std::string base = std::string(alltrim(text_of(*name_cell)));
    const std::string ext = std::string(alltrim(text_of(*ext_cell)));
    if (!accessible_directory(dir)) {
      ui_bridge::alert(std::string("Niedostępny katalog:;"_cp) + dir);
      continue;
    }
    if (base.empty()) {
      ui_bridge::alert("Nazwa zbioru musi być wypełniona."_cp);
      continue;
    }
    // The extension follows a dot when it was asked for or one was given, so directory DANE, name
    // PRZELEW and extension TXT give DANE\PRZELEW.TXT.
    file = with_separator(dir) + base + (ask_extension || !ext.empty() ? "." + ext : std::string());
    break;
  }
  // The answers are 1 for Kasowanie (replace), 2 for Rezygnacja and 3 for Dopisanie (append,
  // offered only when allowed). Any answer other than 1 or an offered 3 cancels.
  if (paths::find_existing(file)) {
    std::vector<std::string> buttons = {"Kasowanie", "Rezygnacja"};
    if (allow_append) buttons.push_back("Dopisanie");
    const int choice = ui_bridge::alert(std::string("Zbiór "_cp) + file + " istnieje", buttons);
    if (choice == 1)
      existing = ExistingFile::Replace;
    else if (choice == 3 && allow_append)
      existing = ExistingFile::Append;
    else
      return false;
  }
  chosen_export_file() = file;
  return true;
}

bool OTWZBEL(int& fd, std::string& file, std::string_view extension, std::string_view directory, bool ask_extension,
             bool allow_append) {
  fd = -1;
  ExistingFile existing;
  if (!ask_export_file(file, extension, directory, ask_extension, allow_append, existing)) return false;
  // Replace truncates the file. Append has no O_CREAT because the file was found to exist. A new
  // file uses O_EXCL, so if a file appeared after the dialog's check, the open fails rather than
  // overwriting it.
  const int flags = existing == ExistingFile::Replace  ? O_WRONLY | O_CREAT | O_TRUNC
                    : existing == ExistingFile::Append ? O_WRONLY | O_APPEND
                                                       : O_WRONLY | O_CREAT | O_EXCL;
  // On success the caller owns fd and must close it; on every failure fd is -1.
  fd = paths::open_inside(paths::to_host(file), flags, 0644);
  if (fd < 0) {
    ui_bridge::alert(std::string("Nie można utworzyć zbioru "_cp) + file);
    return false;
  }
  return true;
}

bool ZAPLIN(int fd, std::string_view line, int code_page) {
  std::string out;
  switch (code_page) {
    // Lines arrive in CP852. Code page 1 converts to Windows-1250, 4 to the kRowPlain row and 5 to
    // ISO-8859-2; any other value writes the bytes unchanged.
    case 1: out = CPXCHANGE(line, kRowCp852, kRowWin1250); break;
    case 4: out = CPXCHANGE(line, kRowCp852, kRowPlain); break;
    case 5: out = CPXCHANGE(line, kRowCp852, kRowIso8859_2); break;
    default: out = std::string(line); break;
  }
  // Every line ends with CR LF whatever the code page.
  out += "\r\n";
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes from done and retries an
  // interrupted call. An error or a zero-byte write returns false, and part of the line may
  // already be written.
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Account parts and text helpers.

std::array<std::string, 5> DZIELKONTO(std::string_view account, std::string& prefix) {
  // Blanks are removed and the text is cut at 1-based positions. 12 1020 1026 0000 0402 0001 2345
  // gives 10201026 (digits 3-10), 12 (digits 1-2), 000004020001 (digits 11-22) and 2345 (digits
  // 23-26). The fifth part is always empty and the prefix always PL.
  const std::string digits = BEZ(account, ' ');
  prefix = "PL";
  return {std::string(substr(digits, 3, 8)), std::string(substr(digits, 1, 2)), std::string(substr(digits, 11, 12)),
          std::string(substr(digits, 23, 4)), std::string()};
}

// USZYKAS replaces each double quote, while USZY2 doubles it, so a"b becomes a""b.
std::string USZYKAS(std::string_view text, std::string_view replacement) { return strtran(text, "\"", replacement); }
std::string USZY2(std::string_view text) { return strtran(text, "\"", "\"\""); }
// Removes every occurrence of one character; a text without it comes back whole.
std::string BEZ(std::string_view text, char character) {
  std::string out;
  for (char c : text)
    if (c != character) out += c;
  return out;
}
// USZYPRZEC turns each comma into quote, comma, quote, which splits one quoted field into several;
// KASPRZEC deletes commas.
std::string USZYPRZEC(std::string_view text) { return strtran(text, ",", "\",\""); }
std::string KASPRZEC(std::string_view text) { return strtran(text, ","); }
// TYTNETB doubles quotes before splitting at commas, so the quotes that USZYPRZEC inserts are not
// doubled. TYTNETA replaces quotes first and then removes commas.
std::string TYTNETB(std::string_view text) { return USZYPRZEC(USZY2(text)); }
std::string TYTNETA(std::string_view text, std::string_view replacement) {
  return KASPRZEC(USZYKAS(text, replacement));
}

void register_bank_export_functions() {
  functions::add("APODPCNV", [](std::span<Value>) -> Value {
    Value a = Value::array();
    for (const auto& n : APODPCNV()) a.arr().push_back(Value(n));
    return a;
  });
  functions::add("ABANKINIT", [](std::span<Value>) -> Value { ABANKINIT(); return {}; });
  // Scripts get nil for a bank with no entry, which differs from an entry whose standard is empty
  // text.
  functions::add("ABANKSCAN", [](std::span<Value> a) -> Value {
    auto s = ABANKSCAN(text_of(arg(a, 1)));
    return s ? Value(*s) : Value();
  });
  functions::add("ABANKPATHSCAN", [](std::span<Value> a) -> Value {
    auto s = ABANKPATHSCAN(text_of(arg(a, 1)));
    return s ? Value(*s) : Value();
  });
  // The second argument is an array of standard and directory, the same shape the registry stores.
  functions::add("ABANKPUT", [](std::span<Value> a) -> Value {
    const Value& v = arg(a, 2);
    ABANKPUT(text_of(arg(a, 1)), text_of(at(v, 1)), text_of(at(v, 2)));
    return {};
  });
  functions::add("ABANKREMOVE", [](std::span<Value> a) -> Value { ABANKREMOVE(text_of(arg(a, 1))); return {}; });
  functions::add("ABANKEWID", [](std::span<Value>) -> Value { ABANKEWID(); return {}; });
  functions::add("ABANKWRITE", [](std::span<Value>) -> Value { return Value(ABANKWRITE()); });
  functions::add("ISCONVER", [](std::span<Value> a) -> Value { return Value(ISCONVER(arg(a, 1))); });
  // The arguments are the descriptor, the line and the code page; both numbers go through to_int.
  functions::add("ZAPLIN", [](std::span<Value> a) -> Value {
    return Value(ZAPLIN(to_int(arg(a, 1).number()), text_of(arg(a, 2)), to_int(arg(a, 3).number())));
  });
  functions::add("DZIELKONTO", [](std::span<Value> a) -> Value {
    std::string prefix;
    auto p = DZIELKONTO(text_of(arg(a, 1)), prefix);
    // The prefix is written into the caller's second argument, so the script sees PL there.
    if (a.size() >= 2) a[1] = Value(prefix);
    return make_array({Value(p[0]), Value(p[1]), Value(p[2]), Value(p[3]), Value(p[4])});
  }, Reach::Expressions);
  functions::add("USZYKAS", [](std::span<Value> a) -> Value {
    return Value(USZYKAS(text_of(arg(a, 1)), text_of(arg(a, 2))));
  }, Reach::Expressions);
  functions::add("USZY2", [](std::span<Value> a) -> Value { return Value(USZY2(text_of(arg(a, 1)))); },
                 Reach::Expressions);
  functions::add("BEZ", [](std::span<Value> a) -> Value {
    const std::string c = text_of(arg(a, 2));
    // An empty character argument returns the text unchanged; otherwise only the first character
    // of that argument is removed from the text.
    return Value(c.empty() ? text_of(arg(a, 1)) : BEZ(text_of(arg(a, 1)), c[0]));
  }, Reach::Expressions);
  functions::add("USZYPRZEC", [](std::span<Value> a) -> Value { return Value(USZYPRZEC(text_of(arg(a, 1)))); },
                 Reach::Expressions);
  functions::add("KASPRZEC", [](std::span<Value> a) -> Value { return Value(KASPRZEC(text_of(arg(a, 1)))); },
                 Reach::Expressions);
  functions::add("TYTNETB", [](std::span<Value> a) -> Value { return Value(TYTNETB(text_of(arg(a, 1)))); },
                 Reach::Expressions);
  functions::add("TYTNETA", [](std::span<Value> a) -> Value {
    return Value(TYTNETA(text_of(arg(a, 1)), text_of(arg(a, 2))));
  }, Reach::Expressions);
}

}  // namespace kpr
