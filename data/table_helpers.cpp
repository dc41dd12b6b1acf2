#include "data/table_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "data/file_name_extension.h"
#include "data/table_opener.h"
#include "framework/errors/error_texts.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

std::string button() { return std::string("   Naciśnij ENTER lub ESC   "_cp); }

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The order of a seek helper, made controlling for the seek only.
bool seek_on(const Value& order, const Value& key, bool soft) {
  if (!order.is_number() || !key.is_text()) return false;
  table::Area& a = table::current();
  if (!a.used()) return false;
  int previous = a.order();
  a.set_order(to_int(order.number()));
  bool result = a.seek(key, soft);
  result = soft ? !a.eof() : a.found();
  a.set_order(previous);
  return result;
}

}  // namespace

bool erase_unless_in_use(const std::string& family_name, int* err) {
  auto host = paths::find_existing(family_name);
  if (!host) return true;
  // Linux would unlink an index another workstation still reads; the
  // family's systems refuse, and so do we. Held alone while it goes: one
  // opening it meanwhile waits, and then finds it gone.
  table::IndexHold hold = table::IndexHold::take(*host);
  if (hold.state() == table::IndexHold::State::Vacant) return true;
  if (!hold.held()) {
    *err = EACCES;
    return false;
  }
  // Never through a directory that leads out of the installation.
  if (const int e = paths::remove_inside(*host); e != 0) {
    *err = e;
    return false;
  }
  return true;
}

Value SAREA() {
  int n = table::current_area();
  table::Area& a = table::area(n);
  return make_array({n, double(a.recno()), a.order()});
}

void RAREA(const Value& s) {
  int n = to_int(at(s, 1).number());
  if (n < 1 || n > table::kAreas) return;
  table::Area& a = table::area(n);
  if (!a.used()) return;
  a.go_to(uint32_t(at(s, 2).number()));
  int order = to_int(at(s, 3).number());
  if (order == 0 || !a.order_key(order).empty()) a.set_order(order);
}

bool SOFTSEEK(const Value& order, const Value& key) { return seek_on(order, key, true); }
bool HARDSEEK(const Value& order, const Value& key) { return seek_on(order, key, false); }

namespace {

// The full host path of a name: one relative to the current directory gets
// that directory in front, as long as the path it makes is one the
// installation's names map back onto unchanged (a current directory outside
// the installation leaves it as given).
std::string full_path(std::string_view name) {
  std::string host = paths::to_host(name);
  if (host.empty() || host.front() == '/') return host;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return host;
  std::string cwd = buf;
  std::string full = cwd + (cwd.ends_with('/') ? "" : "/") + (host.starts_with("./") ? host.substr(2) : host);
  return paths::to_host(full) == full ? full : host;
}

}  // namespace

Value INFOIND() {
  table::Area& a = table::current();
  Value list = Value::array();
  for (int i = 1; i <= a.order_count(); ++i) list.arr().push_back(full_path(a.order_path(i)));
  return list;
}

int LASTINDEX() { return table::current().order_count(); }

bool RESTIND(const Value& list) {
  if (!list.is_array()) return false;
  table::Area& a = table::current();
  a.clear_orders();
  for (const Value& f : list.arr())
    if (!try_execute([&] { a.add_order(f.text()); }) && a.order_count() == 1) a.set_order(1);
  if (a.order_count()) a.set_order(1);
  return true;
}

void DELINDEX(std::string_view name) {
  Value list = INFOIND();
  // The name as given, or as the full path a family name stands for.
  const std::string prefix = upper(std::string(name));
  const std::string full = upper(full_path(name));
  auto begins = [](const std::string& path, const std::string& p) { return !p.empty() && path.rfind(p, 0) == 0; };
  Value rest = Value::array();
  bool removed = false;
  for (const Value& f : list.arr()) {
    const std::string path = upper(f.text());
    if (!removed && (path.rfind(prefix, 0) == 0 || begins(path, full))) {
      removed = true;
      continue;
    }
    rest.arr().push_back(f);
  }
  RESTIND(rest);
}

bool CRTINDEX(const std::string& file, const std::string& key, const std::string& while_text,
              const std::string& for_text, long next, bool rest, bool descend, bool unique, const Value& for_block,
              const Value& stretches) {
  Console& con = console();
  std::string saved = con.save(0, 0, con.max_row(), con.max_col());
  ui_bridge::status(Value());
  // The old index stays until the new one takes its name, held alone
  // meanwhile: an index in use is refused as one that cannot be erased.
  table::IndexHold hold = table::IndexHold::take(paths::to_host(file));
  if (!hold.held()) {
    con.restore(0, 0, con.max_row(), con.max_col(), saved);
    ui_bridge::alert(std::string("Skasowanie starego zbioru indeksowego;"_cp) + file +
                         std::string(" nie jest możliwe;Prawdopodobnie zbiór w użyciu;z innego stanowiska."_cp) +
                         ";" + ERRDOSDESC(files::dos_error_code(EACCES)),
                     {button()});
    return false;
  }
  table::Area& a = table::current();
  ErrorRef e = try_execute([&] {
    table::IndexSpec spec;
    spec.hold = &hold;
    spec.key_text = key;
    spec.for_text = for_text;
    spec.for_block = for_block;
    if (!while_text.empty()) spec.while_block = table::compile_expression(while_text);
    spec.next = next;
    spec.rest = rest;
    spec.descend = descend;
    spec.unique = unique;
    if (stretches.is_array())
      for (const Value& s : stretches.arr())
        if (s.is_array() && s.arr().size() >= 2) spec.stretches.push_back({s.arr()[0], s.arr()[1]});
    uint32_t total = a.reccount();
    spec.every = std::max<long>(1, long(total / 40));
    std::string line = "Indeks: " + file;
    spec.progress = Value::block([&a, total, line](std::span<Value>) -> Value {
      ui_bridge::progress(std::string("Indeksowanie bieżącego zbioru"_cp), line, total, a.recno());
      return true;
    });
    a.build_order(file, spec);
    a.commit();
  });
  con.restore(0, 0, con.max_row(), con.max_col(), saved);
  if (e) {
    ui_bridge::alert(ERRDESC(*e) + ERRDOS(*e), {button()});
    return false;
  }
  return true;
}

bool ADDINDEX(const std::string& file, const std::string& key, const std::string& while_text,
              const std::string& for_text, long next, bool rest, bool descend, bool unique) {
  Value snapshot = SAREA();
  Value list = INFOIND();
  bool ok = CRTINDEX(file, key, while_text, for_text, next, rest, descend, unique);
  if (!ok) {
    RESTIND(list);
    RAREA(snapshot);
    return false;
  }
  list.arr().push_back(file);
  RESTIND(list);
  table::Area& a = table::current();
  a.set_order(a.order_count());
  a.go_top();
  return true;
}

bool CAN_CREATE(const std::string& name, bool show, bool keep) {
  auto say = [&](const std::string& text) {
    if (show) ui_bridge::alert(text);
    return false;
  };
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty()) return say(std::string("Nazwa zbioru nie może być pusta"_cp));
  if (trimmed.find_first_of("*?") != std::string::npos)
    return say(std::string("Nazwa zbioru;"_cp) + trimmed + std::string(";nie może zawierać znaków;\"*\" i \"?\""_cp));
  int err = 0;
  std::string host = paths::to_host(trimmed);
  // Found without making the file: a probe file under the name would be
  // left behind by a process killed before it erased it again, where a
  // batch or a copy is expected.
  bool ok = (keep || erase_unless_in_use(trimmed, &err)) && paths::could_create(host);
  return ok || say(std::string("Utworzenie zbioru;"_cp) + trimmed + std::string(";nie jest możliwe!!!"_cp));
}

bool IS_FILE(std::string& name, std::string_view extension) {
  EXTENSION(name, extension);
  std::string t = name;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return paths::find_existing(t).has_value();
}

bool CAN_OPEN(int n) {
  if (n <= 0) return true;
  std::vector<int> fds;
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    int fd = files::open_device_for_reading("/dev/null");
    if (fd < 0) {
      ok = false;
      break;
    }
    fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return ok;
}

int FILES() {
  std::vector<int> fds;
  while (fds.size() < 255) {
    int fd = files::open_device_for_reading("/dev/null");
    if (fd < 0) break;
    fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return int(fds.size());
}

Value PUSTE(const Value& v) {
  switch (v.type()) {
    case Type::Text: return std::string(v.text().size(), ' ');
    case Type::Number: return 0;
    case Type::Date: return Date{};
    case Type::Logical: return false;
    default: return {};
  }
}

int CURSOR(int shape) {
  auto previous = console().set_cursor_shape(static_cast<CursorShape>(shape));
  return static_cast<int>(previous);
}

void BLAD() {
  if (functions::exists("BELL")) functions::call("BELL");
  else console().bell();
  if (functions::exists("PRZERWA")) functions::call("PRZERWA");
  vars::set("BLAD", 1);
}

void register_table_helper_functions() {
  functions::add("SAREA", [](std::span<Value>) -> Value { return SAREA(); });
  functions::add("RAREA", [](std::span<Value> a) -> Value {
    RAREA(arg(a, 1));
    return {};
  });
  functions::add("SOFTSEEK", [](std::span<Value> a) -> Value { return SOFTSEEK(arg(a, 1), arg(a, 2)); });
  functions::add("HARDSEEK", [](std::span<Value> a) -> Value { return HARDSEEK(arg(a, 1), arg(a, 2)); });
  functions::add("INFOIND", [](std::span<Value>) -> Value { return INFOIND(); });
  functions::add("LASTINDEX", [](std::span<Value>) -> Value { return LASTINDEX(); });
  functions::add("RESTIND", [](std::span<Value> a) -> Value { return RESTIND(arg(a, 1)); });
  functions::add("DELINDEX", [](std::span<Value> a) -> Value {
    DELINDEX(arg(a, 1).text());
    return {};
  });
  auto index_args = [](std::span<Value> a, bool add) -> Value {
    auto f = [add](auto&&... x) { return add ? ADDINDEX(x...) : CRTINDEX(x...); };
    return f(arg(a, 1).text(), arg(a, 2).text(), arg(a, 3).text(), arg(a, 4).text(), long(arg(a, 5).number()),
             arg(a, 6).logical(), arg(a, 7).logical(), arg(a, 8).logical());
  };
  functions::add("CRTINDEX", [index_args](std::span<Value> a) { return index_args(a, false); });
  functions::add("ADDINDEX", [index_args](std::span<Value> a) { return index_args(a, true); });
  functions::add("CAN_CREATE", [](std::span<Value> a) -> Value { return CAN_CREATE(arg(a, 1).text(), arg(a, 2).logical()); });
  functions::add("CAN_OPEN", [](std::span<Value> a) -> Value {
    return CAN_OPEN(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 0);
  });
  functions::add("FILES", [](std::span<Value>) -> Value { return FILES(); });
  functions::add("PUSTE", [](std::span<Value> a) -> Value { return PUSTE(arg(a, 1)); }, Reach::Expressions);
  functions::add("CURSOR", [](std::span<Value> a) -> Value { return CURSOR(to_int(arg(a, 1).number())); });
  functions::add("BLAD", [](std::span<Value>) -> Value {
    BLAD();
    return {};
  });
}

}  // namespace kpr
