#include "framework/errors/error_report.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "platform/console/console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

const std::string kSeparator(70, '*');

void line(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

// Calls a function of a higher layer when it is registered; nil otherwise
// or when it fails.
Value call_if_registered(std::string_view name, std::vector<Value> args = {}) {
  if (!functions::exists(name)) return {};
  Value result;
  if (try_execute([&] { result = functions::call(name, args); })) return {};
  return result;
}

std::string shown_text(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_number()) return number_text(v.num_info());
  return {};
}

std::string now_hms() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string with_thousands(unsigned long long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string argument_line(size_t n, const Value& v) {
  std::string s = str(double(n), 10, 0);
  switch (v.type()) {
    case Type::Nil: return s + "       NIL";
    case Type::Array: return s + "     Array  (" + std::to_string(v.arr().size()) + ")";
    case Type::Block: return s + "     Block";
    case Type::Text: return s + " Character: " + std::string(left(v.text(), 40));
    case Type::Date: return s + "      Date: " + dtos(v.date());
    case Type::Logical: return s + (v.logical() ? "   Logical  (.T.)" : "   Logical  (.F.)");
    case Type::Number: return s + "   Numeric: " + number_text(v.num_info());
    case Type::Object: return s + "    Object: " + (v.object() ? v.object()->class_name() : std::string());
  }
  return s + "   Unknown";
}

std::string frame_text(const CallFrame& f, int name_width) {
  return padr(f.function ? f.function : "", name_width) + padr("(" + std::to_string(f.line) + ")", 6);
}

std::string severity_text(int severity) {
  switch (severity) {
    case 1: return "Warning";
    case 2: return "Error";
    case 3: return "Catastrophic Error";
    default: return "Condition";
  }
}

// The file the opener recorded for an area; the table's own path when no
// opener is registered.
std::string recorded_file(int n) {
  if (functions::exists("ERRRETFILE")) return shown_text(call_if_registered("ERRRETFILE", {Value(n)}));
  table::Area& a = table::area(n);
  return a.used() ? a.path() : std::string();
}

std::string memory_figures() {
  struct sysinfo si {};
  std::vector<unsigned long long> f(5, 0);
  if (::sysinfo(&si) == 0) {
    f[0] = si.freeram * si.mem_unit / 1024;
    f[1] = si.totalram * si.mem_unit / 1024;
    f[2] = si.freeswap * si.mem_unit / 1024;
  }
  std::string statm_text;
  files::read_all("/proc/self/statm", statm_text, 4096);
  std::istringstream statm(statm_text);
  unsigned long long size = 0, resident = 0;
  if (statm >> size >> resident) {
    long page = ::sysconf(_SC_PAGESIZE) / 1024;
    f[3] = size * page;
    f[4] = resident * page;
  }
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) out += (i ? "/" : "") + std::to_string(f[i]);
  return out;
}

long files_that_can_open() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  long open = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++open;
    ::closedir(d);
  }
  return long(rl.rlim_cur) - open;
}

}  // namespace

ErrorScene capture_error_scene(size_t skip) {
  ErrorScene s;
  Console& con = console();
  s.last_key = con.last_key();
  s.row = con.row();
  s.col = con.col();
  std::vector<CallFrame> stack = call_stack();
  if (skip < stack.size()) s.stack.assign(stack.begin() + long(skip), stack.end());
  for (int r = 0; r < Console::kRows; ++r) s.screen.push_back(con.screen_bytes(r));
  return s;
}

std::string error_log_code(const ErrorObject& e) {
  std::string t = e.subsystem + "/" + std::to_string(e.sub_code) + " (" + std::to_string(e.gen_code) + ")";
  if (e.os_code != 0) t += std::to_string(e.os_code) + " DOS(" + ERRDOSDESC(e.os_code) + ")";
  return t;
}

std::string error_log_location(const ErrorObject& e) {
  return padr(e.function, 11) + "(" + std::to_string(e.line) + ")";
}

std::string error_log_operation(const ErrorObject& e) {
  return e.operation.empty() ? e.description : e.operation + " " + e.description;
}

std::string message_call_stack(const std::vector<CallFrame>& stack) {
  std::string out;
  for (size_t i = 0; i < stack.size() && i < 10; ++i) out += ";" + frame_text(stack[i], 22);
  return out;
}

std::string error_report(const ErrorObject& e, const ErrorScene& scene) {
  std::string out;
  // 1. Who met the error.
  line(out, kSeparator);
  line(out, shown_text(call_if_registered("SETDRVRPAR", {Value(7)})));
  for (int n : {8, 9}) {
    std::string company = shown_text(call_if_registered("SETDRVRPAR", {Value(n)}));
    if (!alltrim(company).empty()) line(out, company);
  }
  line(out, "Uprawnienia:" + shown_text(call_if_registered("USER_LEVEL")));
  // 2. The error.
  line(out, kSeparator);
  line(out, "Compiler:    KPR runtime (C++20, g++ " __VERSION__ ")");
  line(out, "Date:        " + dtoc(today()) + " " + now_hms());
  line(out, "Module:      " + GCFGNS() + "/" + GCFGNSS() + "/" + GCFGNSSS());
  line(out, "Mod.version: " + GCFGINTERNAL() + " " + GCFGDATETIME());
  line(out, "Lib.version: " + GCFGLIBINTERNAL() + " " + GCFGLIBDATETIME());
  line(out, "Severity:    " + severity_text(e.severity));
  line(out, "Subsystem:   " + e.subsystem);
  line(out, "subCode:     " + std::to_string(e.sub_code));
  line(out, "genCode:     " + std::to_string(e.gen_code));
  line(out, "fileName:    " + (e.filename.empty() ? std::string() : " " + e.filename));
  line(out, "osCode:      " + std::to_string(e.os_code) + " " + ERRDOSDESC(e.os_code));
  line(out, "Desctiption: " + e.description);
  line(out, "Operation:   " + e.operation);
  // 3. Its arguments.
  if (e.args.is_array()) {
    line(out, "Arguments:");
    for (size_t i = 1; i <= e.args.arr().size(); ++i) line(out, argument_line(i, at(e.args, i)));
  } else {
    line(out, kSeparator);
  }
  // 4. Where it arose.
  if (!scene.stack.empty()) {
    line(out, "CallStack:");
    for (size_t i = 0; i < scene.stack.size(); ++i)
      line(out, str(double(i + 1), 3, 0) + ". " + frame_text(scene.stack[i], 12));
  } else {
    line(out, kSeparator);
  }
  // 5. The tables.
  line(out, kSeparator);
  int current = table::current_area();
  line(out, "Databases:    (current: " + std::to_string(current) + ")");
  for (int n = 1; n <= 254; ++n) {
    std::string file = recorded_file(n);
    if (alltrim(file).empty()) continue;
    table::Area& a = table::area(n);
    std::string where = std::string(25, ' ');
    if (a.used() && !a.alias().empty())
      where = padr(a.alias() + " " + std::to_string(a.recno()) + "/" + std::to_string(a.reccount()) + "[" +
                       std::to_string(a.order()) + "]",
                   25);
    line(out, std::string(n == current ? "-->" : "   ") + str(double(n), 3, 0) + ". " + where +
                  std::string(alltrim(file)));
  }
  // 6. The environment.
  line(out, kSeparator);
  char cwd[4096];
  line(out, "curDir:      " + (::getcwd(cwd, sizeof cwd) ? paths::from_host_name(cwd) : std::string()));
  struct statvfs fs {};
  unsigned long long free_bytes = ::statvfs(".", &fs) == 0 ? fs.f_bavail * fs.f_frsize : 0;
  line(out, "diskSpace:   " + with_thousands(free_bytes));
  line(out, "Memory:      " + memory_figures());
  const char* config = std::getenv("KPR_CONFIG");
  line(out, std::string("KPR_CONFIG=") + (config ? config : ""));
  line(out, "canOpen:     " + std::to_string(files_that_can_open()));
  line(out, "lastKey:     " + (scene.last_key ? std::to_string(*scene.last_key) : std::string("Unknown")));
  line(out, "cursorPos:   " + (scene.row ? std::to_string(*scene.row) : std::string("Unknown")) + "," +
                (scene.col ? std::to_string(*scene.col) : std::string("Unknown")));
  // 7. The screen.
  line(out, kSeparator);
  for (const std::string& row : scene.screen) line(out, row);
  return out;
}

namespace {
std::string stack_text(std::string_view separator) {
  std::vector<CallFrame> stack = call_stack();
  std::string out;
  for (size_t i = 0; i < stack.size() && i < 10; ++i) out += (i ? std::string(separator) : "") + frame_text(stack[i], 12);
  return out;
}
}  // namespace

std::string CALLSTACK() { return stack_text(";"); }
std::string FRMCALLSTACK() { return stack_text("\r\n"); }

}  // namespace kpr
