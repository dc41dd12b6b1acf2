/*
 * Keeps each user's mail settings as a 9-element Value list in a function-local static, loads them
 * over the defaults and writes them back with the password sealed, and turns a prepared draft into
 * an SMTP request whose outcome is shown in an alert. The helpers below read one 1-based element
 * and fall back to the defaults while the settings are nil or short. Texts are held in code page
 * 852: they go to ISO-8859-2 for the message and to UTF-8 for file names. It also checks web
 * addresses and hands them to a spawned program, and registers all of this, with per-element
 * accessors, by name.
 */
#include "print/mail/mail_settings.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "framework/files/code_pages.h"
#include "framework/print_channel/print_channel.h"
#include "framework/settings/parameter_store.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "print/mail/mail_password.h"
#include "print/mail/mail_sender.h"

extern char** environ;

namespace kpr {
namespace {

namespace fs = std::filesystem;

// n is a 1-based mail:: index; when n is past the end of the current list, the defaults' element n
// answers instead.
Value element(int n) {
  const Value& s = mail_settings();
  if (!s.is_array() || size_t(n) > s.arr().size()) return at(default_mail_settings(), n);
  return s.arr()[size_t(n) - 1];
}
// A wrong-kind element reads as "" here and as false in flag_of.
std::string text_of(int n) { return element(n).is_text() ? element(n).text() : std::string(); }
bool flag_of(int n) { return element(n).is_logical() && element(n).logical(); }
// A non-number reads as 0; callers turn 0 into port 25.
int port_of() { return element(mail::Port).is_number() ? to_int(element(mail::Port).number()) : 0; }

std::string iso(std::string_view cp852) { return CPXCHANGE(cp852, kRowCp852, kRowIso8859_2); }
std::string disk_name(std::string_view cp852) { return cp::to_utf8(cp852, cp::Controls::Keep); }

// Does nothing unless a function named CMT is registered.
void prompt_line(const std::string& text) {
  if (functions::exists("CMT")) {
    Value t(text);
    functions::call("CMT", std::span<Value>(&t, 1));
  }
}

// A server's or the library's text shown in a box: printable ASCII only,
// and no longer than a line of it.
std::string printable(std::string_view text) {
  // Example: "550 denied\r\n" gives "550 denied": CR, LF and any byte of 0x80 or above are
  // dropped, and nothing is added after 70 characters.
  std::string out;
  for (char c : text)
    if (c >= 0x20 && c < 0x7f && out.size() < 70) out += c;
  return out;
}

// The parts are joined with ";", as in the other message texts of this file.
std::string failure_text(const MailResult& res) {
  std::string why;
  switch (res.fault) {
    // For an empty stored sender sender_address_error answers "", so only the headline is shown.
    case MailFault::Sender: why = sender_address_error(std::string(alltrim(text_of(mail::Sender)))); break;
    case MailFault::Recipient: why = std::string("Niepoprawny adres adresata."_cp); break;
    case MailFault::NoRecipient: why = "Brak adresata."; break;
    case MailFault::Server: why = std::string("Niepoprawna nazwa serwera lub numer portu."_cp); break;
    case MailFault::Library: why = std::string("Nie można użyć biblioteki poczty."_cp); break;
    case MailFault::File: why = std::string("Nie można odczytać załącznika."_cp); break;
    case MailFault::Transfer: {
      // The common failures in Polish; the log keeps the library's words.
      why = res.shown.empty() ? printable(res.error) : res.shown;
      const std::string refusal = printable(res.refusal);
      if (!refusal.empty()) why += std::string(";Odpowiedź serwera: "_cp) + refusal;
      break;
    }
    case MailFault::None: break;
  }
  // Example: a Recipient fault gives the headline, ";" and the recipient message.
  return std::string("Wystąpił błąd podczas wysyłania poczty."_cp) + (why.empty() ? "" : ";" + why);
}

}  // namespace

// The address is checked as the sender will see it, in ISO-8859-2. The reason is picked in order:
// any byte of 0x80 or above (a Polish letter in code page 852), then a missing "@", then the
// general one.
std::string sender_address_error(const std::string& sender) {
  const std::string a(alltrim(sender));
  if (a.empty() || valid_mail_address(iso(a))) return {};
  std::string why;
  if (std::any_of(a.begin(), a.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    why = "Adres nie może zawierać polskich liter ani innych znaków;spoza ASCII: serwer poczty go nie przyjmie."_cp;
  else if (a.find('@') == std::string::npos)
    why = "Adres musi mieć postać nazwa@domena."_cp;
  else
    why = "W adresie nie może być odstępów, nawiasów, cudzysłowów,;przecinków ani kropek na brzegach lub obok siebie."_cp;
  return std::string("Niepoprawny adres nadawcy.;"_cp) + why;
}

// The order matches the mail:: indices: element 6 is port 25, elements 8 and 9 are true.
Value default_mail_settings() {
  return Value::array({Value(false), Value(std::string()), Value(std::string()), Value(std::string()), Value(false),
                       Value(25), Value(std::string()), Value(true), Value(true)});
}

Value& mail_settings() {
  static Value s;
  return s;
}

// READVALPRMS loads the user's values first, so GETPARVAL sees them. Stored elements overwrite the
// defaults position by position: a shorter stored list keeps the trailing defaults, extra ones are
// dropped, and a non-list leaves all defaults.
void READMAILPARAMS() {
  READVALPRMS(Value(USER_IDENT()));
  Value s = default_mail_settings();
  Value stored = GETPARVAL("MAIL");
  if (stored.is_array())
    for (size_t i = 0; i < stored.arr().size() && i < s.arr().size(); ++i) s.arr()[i] = stored.arr()[i];
  mail_settings() = s;
}

bool WRITEMAILPARAMS() {
  if (!mail_settings().is_array()) mail_settings() = default_mail_settings();
  Value s = mail_settings();
  // Works on a copy, so the static list is replaced only once the copy is complete.
  Array out = s.arr();
  // Pads or cuts the list to exactly 9 elements.
  out.resize(mail::Elements);
  if (!out[mail::Port - 1].is_number() || out[mail::Port - 1].number() == 0) out[mail::Port - 1] = Value(25);
  // A value of the older scramble goes sealed from now on.
  if (out[mail::Password - 1].is_text()) {
    const std::string& p = out[mail::Password - 1].text();
    if (!p.empty() && !p.starts_with(kSealedPasswordMark)) out[mail::Password - 1] = Value(seal_password(open_password(p)));
  }
  mail_settings() = Value::array(out);
  return UPDATEVALPRM("MAIL", Value(USER_IDENT()), mail_settings());
}

// The password is not copied and password_typed stays false, so confirming without typing keeps
// the stored sealed value.
MailForm mail_form_from_settings() {
  MailForm f;
  f.active = flag_of(mail::Active);
  f.server = text_of(mail::Server);
  f.sender = text_of(mail::Sender);
  f.folder = text_of(mail::Folder);
  f.log = flag_of(mail::Log);
  f.port = port_of();
  f.delete_sent = flag_of(mail::DeleteSent);
  f.copy_to_sender = flag_of(mail::CopyToSender);
  return f;
}

// An inactive form always passes. The checks run in order: empty fields or a port of 0 or less,
// then a port above 65535, then the sender.
std::string mail_form_error(const MailForm& f) {
  if (!f.active) return {};
  if (alltrim(f.server).empty() || alltrim(f.sender).empty() || alltrim(f.folder).empty() || f.port <= 0)
    return std::string("Pole nie może być puste."_cp);
  if (f.port > 65535) return std::string("Niepoprawny numer portu."_cp);
  return sender_address_error(f.sender);
}

bool apply_mail_form(const MailForm& f) {
  if (!mail_form_error(f).empty()) return false;
  std::string stored = f.password_typed ? seal_password(alltrim(f.password)) : text_of(mail::Password);
  mail_settings() = Value::array({Value(f.active), Value(std::string(alltrim(f.server))),
                                  Value(std::string(alltrim(f.sender))), Value(stored), Value(f.log),
                                  Value(f.port == 0 ? 25 : f.port), Value(std::string(alltrim(f.folder))),
                                  Value(f.delete_sent), Value(f.copy_to_sender)});
  return WRITEMAILPARAMS();
}

bool deletable_after_sending(const std::string& file, const std::string& folder) {
  std::error_code ec;
  // weakly_canonical resolves "..", so a name cannot point out of the folder, and any path error
  // refuses the deletion.
  fs::path p = fs::weakly_canonical(fs::absolute(disk_name(file), ec), ec);
  if (ec) return false;
  // With no folder set, only a file with the ".PRN" extension, in any case, may go.
  if (alltrim(folder).empty()) return upper852(p.extension().string()) == ".PRN";
  fs::path dir = fs::weakly_canonical(fs::absolute(disk_name(alltrim(folder)), ec), ec);
  // Only a file directly in the folder: with folder "OUT", "OUT/a.txt" passes and "OUT/sub/a.txt"
  // does not.
  return !ec && p.parent_path() == dir;
}

bool send_prepared_mail(const MailDraft& d) {
  flush_print_channel();  // an attached print file goes with all printed so far
  MailRequest r;
  r.server = iso(text_of(mail::Server));
  r.port = port_of() == 0 ? 25 : port_of();
  r.sender = iso(text_of(mail::Sender));
  r.recipients = split_recipients(iso(d.recipients));
  // The copy goes only when there is a recipient, so an empty list stays empty.
  if (!r.recipients.empty() && flag_of(mail::CopyToSender)) r.extra_envelope.push_back(r.sender);
  r.subject = iso(d.subject);
  r.body = iso(d.body);
  // Any priority other than 1 is sent as 3.
  r.priority = d.priority == 1 ? 1 : 3;
  for (const std::string& a : d.attachments)
    r.attachments.push_back({disk_name(a), iso(fs::path(a).filename().string())});
  r.password = open_password(text_of(mail::Password));
  if (flag_of(mail::Log)) r.log_file = kMailLogFile;
  MailResult res = send_mail(r);
  // The opened password is overwritten as soon as the send returns.
  std::fill(r.password.begin(), r.password.end(), '\0');
  if (res.sent) {
    ui_bridge::alert("Poczta została wysłana."_cp);
    if (flag_of(mail::DeleteSent))
      for (const std::string& a : d.attachments)
        if (deletable_after_sending(a, text_of(mail::Folder))) {
          std::error_code ec;
          // Deletion errors are ignored, so a file that cannot be removed leaves no message.
          fs::remove(disk_name(a), ec);
        }
  } else {
    ui_bridge::alert(failure_text(res));
  }
  prompt_line("");
  return res.sent;
}

std::string web_address_to_open(const std::string& address) {
  std::string a(alltrim(address));
  // A leading "-" is refused so that the opened program cannot take the address as an option; so
  // are blanks, control characters and DEL.
  if (a.empty() || a[0] == '-') return {};
  for (unsigned char c : a)
    if (c < 0x21 || c == 0x7f) return {};
  size_t colon = a.find(':');
  size_t slash = a.find('/');
  bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!has_scheme) return "http://" + a;
  std::string scheme = upper852(a.substr(0, colon));
  if (scheme == "HTTP" || scheme == "HTTPS" || scheme == "MAILTO") return a;
  return {};
}

bool OPENWWW(const std::string& address) {
  std::string target = web_address_to_open(address);
  if (target.empty()) return false;
  std::string program = "xdg-open", arg = cp::to_utf8(target, cp::Controls::Keep);
  // The program is looked up in PATH by posix_spawnp and gets the address as its only argument.
  if (const char* o = std::getenv("KPR_OPEN_PROGRAM"); o && *o) program = o;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void register_mail_functions() {
  using Args = std::span<Value>;
  // A missing or non-text first argument gives "".
  auto text_arg = [](Args a) { return arg(a, 1).is_text() ? arg(a, 1).text() : std::string(); };
  functions::add("READMAILPARAMS", [](Args) -> Value { READMAILPARAMS(); return {}; });
  functions::add("WRITEMAILPARAMS", [](Args) -> Value { return WRITEMAILPARAMS(); });
  functions::add("CODEPASSWD", [text_arg](Args a) -> Value { return CODEPASSWD(text_arg(a)); });
  functions::add("DBLCODEPASSWD", [text_arg](Args a) -> Value { return DBLCODEPASSWD(text_arg(a)); });
  functions::add("OPENWWW", [text_arg](Args a) -> Value { return OPENWWW(text_arg(a)); });
  // The accessors answer the previous value and take a value of the same kind.
  struct Accessor {
    const char* name;
    int element;
  };
  for (Accessor acc : {Accessor{"SETMAILACTIVE", mail::Active}, Accessor{"SETSERVEROUT", mail::Server},
                       Accessor{"SETADRESS", mail::Sender}, Accessor{"SETPASSWORD", mail::Password},
                       Accessor{"SETTRACE", mail::Log}, Accessor{"SETPORT", mail::Port},
                       Accessor{"SETOUT", mail::Folder}}) {
    // A value of another kind is ignored: SETPORT("25") leaves the port alone and still answers
    // the old number.
    functions::add(acc.name, [acc](Args a) -> Value {
      if (!mail_settings().is_array()) mail_settings() = default_mail_settings();
      Value& slot = mail_settings().arr()[size_t(acc.element) - 1];
      Value old = slot;
      const Value& v = arg(a, 1);
      if ((v.is_text() && old.is_text()) || (v.is_number() && old.is_number()) ||
          (v.is_logical() && old.is_logical()))
        slot = v;
      return old;
    });
  }
  // With a list argument the settings are replaced by a deep copy of it; with anything else this
  // only returns a deep copy of the current ones (nil when none).
  functions::add("GETVANTMAIL", [](Args a) -> Value {
    Value old = mail_settings().is_array() ? deep_copy(mail_settings()) : Value();
    if (arg(a, 1).is_array()) mail_settings() = deep_copy(arg(a, 1));
    return old;
  });
}

}  // namespace kpr
