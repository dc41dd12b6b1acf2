#include "framework/errors/error_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr int kErrorLogTable = 13;
constexpr std::string_view kErrorTextFile = "ERRORS.TXT";

// A message that goes away by itself (MYALERT with a number of seconds).
void show_briefly(std::string_view text) {
  if (!functions::exists("MYALERT")) return;
  Value args[] = {std::string(text), Value(2)};
  try_execute([&] { functions::call("MYALERT", args); });
}

// Commits and closes every table, then unwinds to main() with the code.
[[noreturn]] void end_module(int code) {
  try_execute([] {
    table::commit_all();
    table::close_all();
  });
  throw ModuleExit(code);
}

// "Podaj nazwę zbioru:" in a double frame on rows 5 to 7: an 8-character
// name of letters and digits, upper case, prefilled "NUL". Nothing on Esc.
std::optional<std::string> ask_print_file_name() {
  ScreenDeviceScope screen;
  Console& c = console();
  std::string saved = c.save(5, 40, 7, 71);
  int row = c.row(), col = c.col();
  c.clear(5, 40, 7, 71);
  c.box(5, 40, 7, 71, kFrameDouble);
  c.write(6, 42, "Podaj nazwę zbioru:"_cp);
  std::string name = "NUL";
  bool fresh = true;
  std::optional<std::string> chosen;
  for (;;) {
    c.write(6, 62, padr(name, 8), c.enhanced());
    c.set_cursor(6, 62 + int(std::min<size_t>(name.size(), 7)));
    int k = c.inkey(0);
    if (k == key::Esc) break;
    if (k == key::Enter) {
      if (!alltrim(name).empty()) {
        chosen = std::string(alltrim(name));
        break;
      }
      continue;
    }
    if (k == key::Backspace) {
      if (!name.empty()) name.pop_back();
      fresh = false;
      continue;
    }
    if (k > 0 && k < 256 && (is_alpha852((unsigned char)k) || is_digit((unsigned char)k))) {
      if (fresh) name.clear();
      fresh = false;
      if (name.size() < 8) name += char(upper852((unsigned char)k));
    }
  }
  c.restore(5, 40, 7, 71, saved);
  c.set_cursor(row, col);
  return chosen;
}

ErrorAnswer printer_error() {
  console().tone(300, 3);
  for (;;) {
    int answer = ui_bridge::alert("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp,
                                  {std::string("Powtórzyć"_cp), std::string("Do zbioru"), std::string("Wyjście z modułu"_cp)});
    if (answer == 2) {
      if (auto file = ask_print_file_name()) redirect_print_output(*file);
      return ErrorAnswer{ErrorAnswer::Retry, Value(true)};
    }
    if (answer == 3) end_module(kErrorExitCode);
    return ErrorAnswer{ErrorAnswer::Retry, Value(true)};
  }
}

bool g_in_fatal = false;

[[noreturn]] void fatal_error(const ErrorRef& e, const ErrorScene& seen) {
  // An error while the last one is being reported must not start another
  // report: the module ends at once.
  if (g_in_fatal) end_module(kErrorExitCode);
  g_in_fatal = true;
  struct Reset {
    ~Reset() { g_in_fatal = false; }
  } reset;

  if (functions::exists("USER_IDENT") && functions::exists("REGCLEARLOGGEDUSER")) {
    try_execute([] {
      Value ident = functions::call("USER_IDENT");
      if (ident.is_text() && !alltrim(ident.text()).empty()) {
        Value args[] = {ident, Value(USER_SYSTEM())};
        functions::call("REGCLEARLOGGEDUSER", args);
      }
    });
  }
  // The report starts at the handler's caller.
  ErrorScene report_scene = seen;
  if (!report_scene.stack.empty()) report_scene.stack.erase(report_scene.stack.begin());
  // One report, of the state the error found, goes to the table and to the
  // text file alike.
  std::string report;
  try_execute([&] { report = error_report(*e, report_scene); });
  try_execute([&] { write_error_log(*e, report); });
  std::string text = std::string("Te informacje wraz z opisem wykonywanej operacji;przekaż do firmy Vantplus sp. z o.o.:;;"_cp) +
                     ERRDESC(*e) + " (" + ERRTYPE(*e) + ")" + ERRDOS(*e) + ";" + message_call_stack(seen.stack);
  int answer = ui_bridge::alert(text, {std::string("Koniec"), std::string("Wydruk")});
  if (answer == 2) try_execute([&] { append_error_text(report); });
  end_module(kErrorExitCode);
}

}  // namespace

Value error_value(ErrorRef e) { return e ? Value(ObjectRef(std::make_shared<ErrorValue>(std::move(e)))) : Value(); }

ErrorRef error_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  auto ev = std::dynamic_pointer_cast<ErrorValue>(v.object());
  return ev ? ev->error : nullptr;
}

void ERRORSYS() { set_error_handler(DEFERROR); }

ErrorAnswer DEFERROR(const ErrorRef& e) {
  CallStackEntry self("DEFERROR", __LINE__);
  ErrorScene scene = capture_error_scene();
  vars::declare_public("C_K", std::string("W/N"));
  vars::declare_public("C_I", std::string("W/N"));
  vars::declare_public("C_S", std::string("N/W"));

  if (e->gen_code == gen::ZeroDiv && (e->can_substitute || e->can_default))
    return ErrorAnswer{e->can_substitute ? ErrorAnswer::Substitute : ErrorAnswer::Default, Value(0)};
  if (e->gen_code == gen::Open && e->os_code == 32 && e->can_default) {
    table::set_net_err(true);
    return ErrorAnswer{ErrorAnswer::Default, Value(false)};
  }
  if (e->gen_code == gen::AppendLock && e->can_default) {
    table::set_net_err(true);
    return ErrorAnswer{ErrorAnswer::Default, Value(false)};
  }
  if (e->gen_code == gen::Print) return printer_error();
  fatal_error(e, scene);
}

ErrorRef ERREXECUTE(Value& result, const Value& block, std::span<Value> args) {
  Value out;
  ErrorRef e = try_execute([&] { out = block.call(args); });
  result = e ? Value() : out;
  return e;
}

Value S2B(const Value& text, std::string_view params, ErrorRef* error) {
  if (error) *error = nullptr;
  if (!text.is_text() || alltrim(text.text()).empty()) return {};
  expr::Compiled c;
  ErrorRef e = try_execute([&] { c = expr::compile_block(text.text(), params); });
  if (!e) e = c.error;
  if (e || !c.block.is_block()) {
    if (error) *error = e;
    return {};
  }
  return c.block;
}

bool ERRORTODBF(const ErrorObject& e, const ErrorScene& scene) { return write_error_log(e, error_report(e, scene)); }

bool write_error_log(const ErrorObject& e, const std::string& report) {
  Console& con = console();
  std::string screen = con.save(0, 0, con.max_row(), con.max_col());
  struct RestoreScreen {
    Console& con;
    std::string& saved;
    ~RestoreScreen() { con.restore(0, 0, con.max_row(), con.max_col(), saved); }
  } restore{con, screen};
  if (!functions::exists("VANTOPEN")) return false;
  int previous = table::current_area();
  bool opened = false;
  {
    Value args[] = {Value(kErrorLogTable), Value(), Value("AE")};
    if (try_execute([&] { opened = functions::call("VANTOPEN", args).logical(); })) opened = false;
  }
  bool written = false;
  if (opened) {
    table::Area& a = table::area(kErrorLogTable);
    try_execute([&] {
      if (!a.append_blank()) return;
      a.put("NS", std::string(left(GCFGNS(), 3)));
      a.put("DATE", today());
      std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      char hms[16];
      std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      a.put("TIME", std::string(hms));
      a.put("ERROR", std::string(left(error_log_code(e), 20)));
      a.put("LOCATION", std::string(left(error_log_location(e), 20)));
      a.put("OPERATION", std::string(left(error_log_operation(e), 40)));
      a.put("MEMO", report);
      a.commit();
      written = true;
    });
    try_execute([&] { a.close(); });
  }
  table::select(previous);
  if (written) show_briefly("Opis błędu zapisany w ERRORLOG"_cp);
  return written;
}

bool ERRORTOFILE(const ErrorObject& e, const ErrorScene& scene) { return append_error_text(error_report(e, scene)); }

bool append_error_text(const std::string& report) {
  std::string host = paths::to_host(kErrorTextFile);
  int fd = paths::open_inside(host, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) {
    ui_bridge::alert("Błąd zapisu."_cp);
    return false;
  }
  std::string bytes = report + "\x0c";
  bool ok = true;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ui_bridge::alert("Błąd zapisu."_cp);
    return false;
  }
  show_briefly(std::string("Opis błędu wysłany do: "_cp) + std::string(kErrorTextFile));
  return true;
}

void register_error_handler_functions() {
  functions::add("ERRORSYS", [](std::span<Value>) -> Value {
    ERRORSYS();
    return {};
  });
  functions::add("ERREXECUTE", [](std::span<Value> a) -> Value {
    if (a.empty()) return {};
    Value result;
    ErrorRef e = ERREXECUTE(result, arg(a, 2), a.size() > 2 ? a.subspan(2, std::min<size_t>(10, a.size() - 2)) : std::span<Value>());
    a[0] = result;
    return error_value(e);
  });
  functions::add("S2B", [](std::span<Value> a) -> Value {
    ErrorRef e;
    Value b = S2B(arg(a, 1), arg(a, 2).text(), &e);
    if (a.size() >= 3) a[2] = error_value(e);
    return b;
  });
  // ERRORTODBF(e, lastKey, row, col) and ERRORTOFILE alike.
  auto with_scene = [](bool (*write)(const ErrorObject&, const ErrorScene&)) {
    return [write](std::span<Value> a) -> Value {
      ErrorRef e = error_of(arg(a, 1));
      if (!e) return false;
      ErrorScene s = capture_error_scene();
      if (arg(a, 2).is_number()) s.last_key = to_int(arg(a, 2).number());
      if (arg(a, 3).is_number()) s.row = to_int(arg(a, 3).number());
      if (arg(a, 4).is_number()) s.col = to_int(arg(a, 4).number());
      return write(*e, s);
    };
  };
  functions::add("ERRORTODBF", with_scene(&ERRORTODBF));
  functions::add("ERRORTOFILE", with_scene(&ERRORTOFILE));
  functions::add("CALLSTACK", [](std::span<Value>) -> Value { return CALLSTACK(); });
  functions::add("FRMCALLSTACK", [](std::span<Value>) -> Value { return FRMCALLSTACK(); });
}

}  // namespace kpr
