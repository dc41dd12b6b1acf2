/*
 * Two dialogs share the mail settings: VANTPARSMAIL edits them in a form and stores them through
 * apply_mail_form, and VANTSENDMAIL picks attachments from the configured folder, asks for
 * recipient, subject, body and priority, then hands a MailDraft to send_prepared_mail. Each dialog
 * removes the Alt+S binding while it runs and binds it again when it finishes, so the key cannot
 * start a second sender inside one. Form values live in shared cells (shared_ptr to Value, bool or
 * int), so a get, a button closure and the code reading the result after the form all see the same
 * state. SETSENDTO and SETSUBJECT fill function-local statics that prefill the next send when it
 * gets no recipient or subject of its own.
 */
#include "print/mail/mail_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/data_sets.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "print/mail/mail_password.h"
#include "print/mail/mail_settings.h"
#include "platform/core/error.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/help/help_editor.h"
#include "ui/registers/list_register.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;

// Passed to VANTOPEN and VANTCLOSE to open and close the customers table that
// customer_mail_addresses browses.
constexpr int kCustomersTable = 33;

// Created empty on first use and changed only by SETSENDTO; VANTSENDMAIL falls back to it when
// called without a recipient.
std::string& preset_recipient() {
  static std::string s;
  return s;
}
std::string& preset_subject() {
  static std::string s;
  return s;
}

// Alt+S starts the sender; the dialogs take it away while they run so
// that no second sender starts inside one.
void bind_sender_key() {
  // The block ignores its arguments and calls VANTSENDMAIL with none, so a send started by the key
  // takes the preset recipient and subject.
  SAVESETKEY({kMailKey}, Value::block([](std::span<Value>) -> Value {
               VANTSENDMAIL();
               return {};
             }));
}
// An empty Value in place of the block removes the binding.
void unbind_sender_key() { SAVESETKEY({kMailKey}, Value()); }

// Shows the text through the function registered as CMT; when no such function is registered
// nothing is shown.
void prompt_line(const std::string& text) {
  if (functions::exists("CMT")) {
    Value t(text);
    functions::call("CMT", std::span<Value>(&t, 1));
  }
}

// True only when MYALERT answers 1; any other answer, such as an escape, counts as a cancel.
bool run_form(const std::string& title, Array gets) {
  AlertArgs a;
  a.text = Value(title);
  a.choices = Value::array(std::move(gets));
  return MYALERT(a) == 1;
}

// Each get is named "MAIL" plus its row, so the get on row 3 is "MAIL3"; pre and post go to
// ALERTGET unchanged.
Value text_field(int row, int col, const std::string& prompt, std::shared_ptr<Value> cell, const std::string& picture,
                 Value pre = {}, Value post = {}) {
  return ALERTGET(cell_block(cell), "MAIL" + std::to_string(row), picture, pre, post, Value(prompt), {}, {}, {}, row,
                  col);
}

// The label is a block, so it is evaluated again on each redraw and shows "[X]" or "[ ]" after the
// prompt; pressing the box flips the shared flag.
Value check_box(int row, int col, const std::string& prompt, std::shared_ptr<bool> flag, Value pre = {}) {
  return BUTTONNEW(Value::block([prompt, flag](std::span<Value>) { return Value(prompt + (*flag ? "[X]" : "[ ]")); }),
                   Value::block([flag](std::span<Value>) -> Value {
                     *flag = !*flag;
                     return {};
                   }),
                   {}, row, col, button::CheckBox, pre);
}

Value push(int row, int col, const std::string& label, std::function<void()> action, Value pre = {}) {
  return BUTTONNEW(Value(label), Value::block([action](std::span<Value>) -> Value {
                     action();
                     return {};
                   }),
                   {}, row, col, button::Push, pre);
}

// The block sets Write as the exit state only when its first argument is a get; with no argument
// or a non-get it does nothing.
Value ok_button(int row, int col) {
  return BUTTONNEW(Value("OK"), Value::block([](std::span<Value> a) -> Value {
                     if (BGet* g = a.empty() ? nullptr : as_get(a[0])) g->exit_state = exit_state::Write;
                     return {};
                   }),
                   {}, row, col, button::Ok);
}

// A cell holding anything other than text, such as a number, reads as the empty string.
std::string cell_text(const std::shared_ptr<Value>& c) { return c->is_text() ? c->text() : std::string(); }

struct Filter {
  const char* label;
  const char* extension;  // "" = every file
};
// The order here is the order F2 cycles through. The extensions are upper case because
// folder_files compares them with the upper-cased extension of each file.
constexpr Filter kFilters[] = {
    {"Wszystkie pliki (*.*)", ""}, {"Wydruki (*.prn)", ".PRN"}, {"Pliki tekstowe (*.txt)", ".TXT"},
    {"Pliki PDF (*.pdf)", ".PDF"}};

// Lists the regular files of the folder (the current directory when the name is empty), converts
// their names from UTF-8 to the program's code page and sorts them. A listing error ends the loop
// and returns whatever was already collected. With the ".PDF" filter, "faktura.pdf" passes because
// ".pdf" upper-cases to ".PDF", while "README" is skipped because its extension is empty.
std::vector<std::string> folder_files(const std::string& folder, const Filter& f) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(cp::to_utf8(folder, cp::Controls::Keep));
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = cp::from_utf8(it->path().filename().string());
    // The empty extension of the first filter makes this test false, so every regular file is
    // kept.
    if (*f.extension && upper852(fs::path(name).extension().string()) != f.extension) continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Answers "" when the customers table cannot be opened. Otherwise it answers the trimmed TELEX
// values of the marked records joined as "a@x;b@y;", and the work area selected before the call is
// selected again.
std::string customer_mail_addresses() {
  const int before = table::current_area();
  // The customers table is opened for the choice when it is not open, where
  // its data group lives (not in the ledger's year), and closed again
  // afterwards.
  bool opened_here = false;
  if (table::area_of("KL") == 0) {
    bool ok = false;
    // The open counts as failed when try_execute answers true, VANTOPEN answers false, or the
    // alias KL still has no work area; in each case the previous area is selected again and
    // nothing is chosen.
    if (try_execute([&] { ok = VANTOPEN(kCustomersTable); }) || !ok || table::area_of("KL") == 0) {
      table::select(before);
      return {};
    }
    opened_here = true;
  }
  table::select("KL");
  table::Area& kl = table::current();
  // The record under the pointer is kept so that a table that was already open returns to it;
  // record 0 skips that step.
  const uint32_t record = kl.recno();
  BrowseArgs a;
  a.columns = make_array({make_array({Value("Symbol"), Value("KLIENT")}), make_array({Value("Nazwa"), Value("NAZWA1")}),
                          make_array({Value("E-mail"), Value("TELEX")})});
  a.search = make_array({Value(std::string()), Value(std::string()), Value(1)});
  a.title = make_array({Value("Klienci"), Value("Zaz:"), Value()});
  // The answer is read as an array of record numbers; entries that are not numbers are skipped.
  Value marked = MYLISTCHOOSE(a);
  std::string out;
  if (marked.is_array())
    for (const Value& n : marked.arr()) {
      if (!n.is_number()) continue;
      kl.go_to(uint32_t(n.number()));
      // TELEX is the column the browse heads "E-mail"; blank addresses add nothing, not even a
      // separator.
      std::string mail(alltrim(kl.get("TELEX").text()));
      if (!mail.empty()) out += mail + ";";
    }
  if (opened_here) {
    VANTCLOSE(Value(kCustomersTable));
  } else if (record) {
    kl.go_to(record);
  }
  table::select(before);
  return out;
}

std::string SETSENDTO(const Value& v) {
  std::string old = preset_recipient();
  if (v.is_text()) preset_recipient() = v.text();
  return old;
}
std::string SETSUBJECT(const Value& v) {
  std::string old = preset_subject();
  if (v.is_text()) preset_subject() = v.text();
  return old;
}

// Each pass of the loop rebuilds the rows for the current filter. F2 ends the browse with the flag
// `changed` set, and the loop then moves to the next filter modulo the four entries: from "Pliki
// PDF" (entry 3) F2 returns to "Wszystkie pliki" (entry 0). Marks are lost when the filter changes
// because the rows are rebuilt.
std::vector<std::string> choose_attachments(const std::string& folder) {
  size_t filter = 0;
  for (;;) {
    std::vector<std::string> names = folder_files(folder, kFilters[filter]);
    Value rows = Value::array();
    // Each row holds the mark column (" " or "*") and the file name; the browse columns "1" and
    // "2" refer to these two entries.
    for (auto& n : names) rows.arr().push_back(make_array({Value(std::string(" ")), Value(n)}));
    // A placeholder row keeps the browse from being empty; any choice made on it returns no files
    // because `names` is empty.
    if (names.empty()) rows.arr().push_back(make_array({Value(std::string(" ")), Value(std::string())}));
    const std::string title("Wybór załączników do wysyłki"_cp);
    const std::string footer = std::string(kFilters[filter].label) + "  F2-filtr  Spacja-zaznaczenie";
    // The window is as wide as its columns: the file column takes the room
    // the title and the footer (inside the frame and a blank each side) need.
    size_t file_width = std::max(title.size(), footer.size());
    for (const std::string& n : names) file_width = std::max(file_width, n.size());
    BrowseArgs a;
    a.columns = make_array({make_array({Value(std::string(" ")), Value("1")}),
                            make_array({Value(std::string("Plik")), Value("2"), Value(), Value(), Value(),
                                        Value(double(file_width))})});
    a.title = make_array({Value(title), Value(), Value(footer)});
    auto changed = std::make_shared<bool>(false);
    Value mark = Value::block([rows](std::span<Value> args) -> Value {
      // The first argument is the 1-based row under the bar; a row out of range toggles nothing.
      long row = args.size() > 0 && args[0].is_number() ? long(args[0].number()) : 0;
      if (row >= 1 && size_t(row) <= rows.arr().size()) {
        Value& r = const_cast<Value&>(rows).arr()[size_t(row) - 1];
        at_ref(r, 1) = Value(std::string(at(r, 1).text() == "*" ? " " : "*"));
      }
      if (args.size() > 1) args[1] = Value(true);
      return {};
    });
    Value next_filter = Value::block([changed](std::span<Value> args) -> Value {
      *changed = true;
      if (args.size() > 2) args[2] = Value(false);
      return {};
    });
    Value handlers = make_array({make_array({Value(key::Space), mark}), make_array({Value(key::F2), next_filter})});
    // A chosen row of 0 or less gives no files.
    long chosen = VANTABROWSE(a, rows, handlers);
    if (*changed) {
      filter = (filter + 1) % std::size(kFilters);
      continue;
    }
    if (chosen <= 0 || names.empty()) return {};
    // A folder not ending in '/' gets one, so "out" becomes "out/name". An empty folder gives bare
    // names, which matches folder_files listing the current directory.
    std::string dir = folder.empty() ? std::string() : folder + (folder.back() == '/' ? "" : "/");
    std::vector<std::string> out;
    for (size_t i = 0; i < names.size(); ++i)
      if (at(rows.arr()[i], 1).text() == "*") out.push_back(dir + names[i]);
    // When nothing is marked, the file under the bar is taken: with no marks and the bar on row 2
    // the answer is names[1] alone.
    if (out.empty() && size_t(chosen) <= names.size()) out.push_back(dir + names[size_t(chosen) - 1]);
    return out;
  }
}

// The editor starts from the right-trimmed body, so trailing padding never reaches it. The body is
// trimmed whether the edit was kept or given up, then padded to 255 when shorter than 60. "Hello"
// comes back as 255 characters; a 100-character body comes back unpadded at 100.
void MOREBODY(std::string& body) {
  Console& c = console();
  std::string text(rtrim(body));
  std::string line = std::string("Ctrl+W - wyjście z zapisem; Esc - rezygnacja"_cp);
  // Row 4 carries the key hint across the full width; the editor occupies rows 5 to 15.
  c.write(4, 0, padr(line, c.cols()));
  if (edit_memo(text, Rect{5, 0, 15, c.cols() - 1}, Attr{})) body = std::string(alltrim(text));
  body = std::string(alltrim(body));
  if (body.size() < 60) body = padr(body, 255);
}

// Loops until the form is cancelled or its values pass mail_form_error. A refused form opens again
// with the values just typed, because the cells are created once, before the loop. Missing
// settings are replaced with defaults before the form is read from them.
void VANTPARSMAIL() {
  unbind_sender_key();
  if (!mail_settings().is_array()) mail_settings() = default_mail_settings();
  MailForm f = mail_form_from_settings();
  auto active = std::make_shared<bool>(f.active), copy = std::make_shared<bool>(f.copy_to_sender),
       log = std::make_shared<bool>(f.log), erase = std::make_shared<bool>(f.delete_sent);
  // The text cells are padded to the widths the gets edit: 40 for the server and the sender, 60
  // for the folder.
  auto server = std::make_shared<Value>(padr(f.server, 40)), sender = std::make_shared<Value>(padr(f.sender, 40)),
       folder = std::make_shared<Value>(padr(f.folder, 60)), port = std::make_shared<Value>(f.port);
  // Stays empty unless a password is typed in this dialog. password_typed passes that fact on, so
  // apply_mail_form can tell an untyped password from an empty one.
  auto password = std::make_shared<std::optional<std::string>>();
  // Given as the pre block of every get except the active box and the erase box; it answers the
  // current value of the active flag.
  Value when_active = Value::block([active](std::span<Value>) { return Value(*active); });
  for (;;) {
    Array gets;
    int row = 0;
    gets.push_back(check_box(row++, 0, std::string("Obsługa poczty aktywna:"_cp) + " ", active));
    gets.push_back(text_field(row++, 0, std::string("Serwer poczty wychodzącej:"_cp) + " ", server, "", when_active));
    // A non-text answer from the boxed get leaves the optional as it was.
    gets.push_back(push(row++, 0, std::string("Hasło"_cp), [password] {
                          Value typed = H_GETBOXED("Hasło dostępu do serwera"_cp, {}, Value(20));
                          if (typed.is_text()) *password = typed.text();
                        }, when_active));
    // An address the sending cannot use is refused where it is typed.
    Value usable_sender = Value::block([sender](std::span<Value>) {
      const std::string why = sender_address_error(cell_text(sender));
      if (!why.empty()) ui_bridge::alert(why);
      return Value(why.empty());
    });
    gets.push_back(text_field(row++, 0, "Adres nadawcy: ", sender, "", when_active, usable_sender));
    gets.push_back(check_box(row++, 0, "Kopia poczty do nadawcy: ", copy, when_active));
    gets.push_back(check_box(row++, 0, std::string("Zapis historii wysyłki do logu: "_cp), log, when_active));
    // The picture allows up to five digits; a non-number cell later stores port 0, which
    // mail_form_error is left to judge.
    gets.push_back(text_field(row++, 0, "Numer portu: ", port, "99999", when_active));
    gets.push_back(text_field(row++, 0, std::string("Folder plików do wysyłki:"_cp) + " ", folder, "@S40", when_active));
    gets.push_back(check_box(row++, 0, std::string("Kasowanie plików po wysłaniu:"_cp) + " ", erase));
    gets.push_back(ok_button(row, 0));
    // A cancel leaves the stored settings untouched and ends the loop.
    if (!run_form(std::string("Obsługa poczty"_cp), std::move(gets))) break;
    f.active = *active;
    f.server = cell_text(server);
    f.sender = cell_text(sender);
    f.folder = cell_text(folder);
    f.port = port->is_number() ? int(port->number()) : 0;
    f.log = *log;
    f.copy_to_sender = *copy;
    f.delete_sent = *erase;
    f.password_typed = password->has_value();
    f.password = password->value_or(std::string());
    if (std::string e = mail_form_error(f); !e.empty()) {
      ui_bridge::alert(e);
      continue;
    }
    apply_mail_form(f);
    break;
  }
  bind_sender_key();
}

// A text argument is cut to 255 characters for the recipient and 60 for the subject; an empty or
// non-text argument takes the preset. Answers true only when send_prepared_mail answers true;
// every earlier stop alerts the user and answers false.
bool VANTSENDMAIL(const Value& recipient_arg, const Value& subject_arg) {
  std::string recipient = recipient_arg.is_text() && !recipient_arg.text().empty()
                              ? recipient_arg.text().substr(0, 255)
                              : preset_recipient();
  std::string subject =
      subject_arg.is_text() && !subject_arg.text().empty() ? subject_arg.text().substr(0, 60) : preset_subject();
  const Value& s = mail_settings();
  // The settings must be an array of exactly mail::Elements entries before any entry is read.
  if (!s.is_array() || s.arr().size() != size_t(mail::Elements)) {
    ui_bridge::alert("Brak parametrów poczty."_cp);
    return false;
  }
  unbind_sender_key();
  bool sent = false;
  if (!at(s, mail::Active).logical()) {
    ui_bridge::alert("Obsługa poczty nieaktywna."_cp);
  } else if (std::vector<std::string> files =
                 choose_attachments(at(s, mail::Folder).is_text() ? at(s, mail::Folder).text() : std::string());
             files.empty()) {
    ui_bridge::alert("Nie wybrano plików do wysłania."_cp);
  } else {
    // The register's navigation keys stay out of the message box.
    SECUNSETT();
    prompt_line(std::string("Proszę czekać, trwa wysyłanie poczty..."_cp));
    console().flush();
    auto to = std::make_shared<Value>(padr(recipient, 255)), subj = std::make_shared<Value>(padr(subject, 60)),
         body = std::make_shared<Value>(std::string(255, ' '));
    // 3 is normal priority and 1 is high; the two radio buttons below write one of these values.
    auto priority = std::make_shared<int>(3);
    bool confirmed = false;
    for (;;) {
      Array gets;
      gets.push_back(text_field(0, 0, "Adresat: ", to, "@S60"));
      // The "Wybór" button is added only when SETDRVRPAR(1) and SETDRVRPAR(4) both answer positive
      // numbers.
      if (SETDRVRPAR(1).is_number() && SETDRVRPAR(1).number() > 0 && SETDRVRPAR(4).is_number() &&
          SETDRVRPAR(4).number() > 0)
        gets.push_back(push(1, 9, std::string("Wybór"_cp), [to] {
                              // The chosen addresses are appended after a ';' to whatever is
                              // already typed, and the result is padded back to 255.
                              std::string addresses = customer_mail_addresses();
                              std::string t(alltrim(cell_text(to)));
                              *to = Value(padr((t.empty() ? "" : t + ";") + addresses, 255));
                              // "Adresat" shows the chosen addresses at once,
                              // not when the cursor comes back to it.
                              const Value fields = form_engine::fields();
                              if (fields.is_array())
                                for (const Value& v : fields.arr())
                                  if (BGet* g = as_get(v); g && !g->has_focus()) g->display();
                            }));
      gets.push_back(text_field(2, 0, "  Temat: ", subj, ""));
      gets.push_back(text_field(3, 0, std::string("  Treść: "_cp), body, "@S60"));
      gets.push_back(push(4, 9, std::string("Więcej"_cp), [body] {
                            std::string b = cell_text(body);
                            MOREBODY(b);
                            *body = Value(b);
                          }));
      // Priority 3 goes on row 5 and priority 1 on row 6; each label marks "(*)" on the value
      // currently held.
      for (int p : {3, 1})
        gets.push_back(BUTTONNEW(Value::block([p, priority](std::span<Value>) {
                                   return Value(std::string(p == 3 ? "Ważność:  Normalna "_cp : "          Wysoka "_cp) +
                                                (*priority == p ? "(*)" : "( )"));
                                 }),
                                 Value::block([p, priority](std::span<Value>) -> Value {
                                   *priority = p;
                                   return {};
                                 }),
                                 {}, p == 3 ? 5 : 6, 0, button::Radio));
      gets.push_back(ok_button(7, 0));
      confirmed = run_form(std::string("Przygotowanie wiadomości"_cp), std::move(gets));
      // A confirmed form with an empty recipient opens again with its values kept.
      if (confirmed && alltrim(cell_text(to)).empty()) {
        ui_bridge::alert("Pole nie może być puste."_cp);
        continue;
      }
      break;
    }
    if (confirmed) {
      MailDraft d;
      d.recipients = std::string(alltrim(cell_text(to)));
      d.subject = std::string(alltrim(cell_text(subj)));
      // The body is only right-trimmed, so its leading blanks survive; the recipients and the
      // subject are trimmed on both sides.
      d.body = std::string(rtrim(cell_text(body)));
      d.priority = *priority;
      d.attachments = files;
      sent = send_prepared_mail(d);
    } else {
      // An empty prompt line replaces the waiting message.
      prompt_line("");
      ui_bridge::alert("Rezygnacja z wysłania poczty."_cp);
    }
    // Runs on every path past the attachment choice, whether the mail was sent or not.
    SECSETT();
  }
  bind_sender_key();
  return sent;
}

// Arguments are read 1-based through arg().
void register_mail_dialog_functions() {
  using Args = std::span<Value>;
  functions::add("VANTPARSMAIL", [](Args) -> Value { VANTPARSMAIL(); return {}; });
  functions::add("VANTSENDMAIL", [](Args a) -> Value { return VANTSENDMAIL(arg(a, 1), arg(a, 2)); });
  functions::add("SETSENDTO", [](Args a) -> Value { return SETSENDTO(arg(a, 1)); });
  functions::add("SETSUBJECT", [](Args a) -> Value { return SETSUBJECT(arg(a, 1)); });
  functions::add("MOREBODY", [](Args a) -> Value {
    std::string b = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
    MOREBODY(b);
    // The edited body is written back into the first argument's slot and also returned.
    if (!a.empty()) a[0] = Value(b);
    return Value(b);
  });
}

}  // namespace kpr
