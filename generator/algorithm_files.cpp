#include "generator/algorithm_files.h"

#include <algorithm>
#include <cstdio>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

Value field(const char* name, const char* type, int width) {
  return make_array({std::string(name), std::string(type), width, 0});
}

Value line_fields() {
  Value f = make_array({field("LP", "C", 6), field("GR", "C", 3), field("WAR1", "C", 255), field("WAR2", "C", 255),
                        field("WAR3", "C", 255), field("UWAGI", "C", 255), field("NR", "C", 2)});
  for (int i = 1; i <= 12; ++i) {
    char name[4];
    std::snprintf(name, sizeof name, "A%d", i);
    f.arr().push_back(field(name, "C", 255));
  }
  f.arr().push_back(field("ZERO", "L", 1));
  return f;
}

Value register_fields() {
  Value f = make_array({field("NAZWA", "C", 8), field("WEJ", "C", 60), field("WEJI", "C", 60),
                        field("POLKMIES", "C", 30), field("POLAMIES", "C", 30), field("PRZYROST", "C", 1),
                        field("WYJ", "C", 60), field("KOM", "C", 1)});
  for (const char* base : {"WEJ", "IND", "REL"})
    for (int i = 1; i <= 4; ++i) f.arr().push_back(field((std::string(base) + char('0' + i)).c_str(), "C", 60));
  return f;
}

std::string trimmed(const Value& v) { return std::string(alltrim(text_of(v))); }

// AZB names the algorithm whose files the dictionary answers.
void name_algorithm(std::string_view name) {
  if (vars::exists("AZB"))
    vars::set("AZB", Value(std::string(name)));
  else
    vars::declare_public("AZB", Value(std::string(name)));
}

std::string host_of(std::string_view name, std::string_view extension) {
  return paths::to_host(algorithm_directory() + std::string(name) + std::string(extension));
}

void erase_if_there(std::string_view name, std::string_view extension) {
  if (auto f = algorithm_file(name, extension)) paths::remove_inside(*f);
}

}  // namespace

Value VANT_FINANSE(int id) {
  if (id != gen_table::Lines && id != gen_table::Template && id != gen_table::Register) return {};
  Value def = family_table_definition(id);
  if (!def.is_array()) return {};
  if (id == gen_table::Register) {
    at_ref(def, td::Fields) = register_fields();
    return def;
  }
  at_ref(def, td::Fields) = line_fields();
  Value& indexes = at_ref(def, td::Indexes);
  if (indexes.is_array())
    for (Value& i : indexes.arr())
      if (i.is_array()) {
        if (i.arr().size() < 2) i.arr().resize(2);
        at_ref(i, idx::Key) = std::string("FIELD->LP");
      }
  return def;
}

std::string algorithm_directory() {
  if (!functions::exists("SETDRVRPATH")) return {};
  Value args[] = {Value("01_RA5")};
  Value d = functions::call("SETDRVRPATH", args);
  std::string dir = text_of(d);
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

std::vector<std::string> algorithm_names() {
  std::vector<std::string> names;
  const std::string dir = algorithm_directory();
  if (dir.empty()) return names;
  for (const auto& e : paths::list(dir + "*.ALG")) {
    if (e.directory) continue;
    std::string n = e.name;
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || upper852(n.substr(dot)) != ".ALG") continue;
    names.push_back(upper852(n.substr(0, dot)));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<std::string> algorithm_file(std::string_view name, std::string_view extension) {
  const std::string dir = algorithm_directory();
  if (dir.empty() || name.empty()) return std::nullopt;
  return paths::find_existing(dir + std::string(name) + std::string(extension));
}

bool algorithm_exists(std::string_view name) { return algorithm_file(name, ".ALG").has_value(); }

std::string algorithm_name(std::string_view text) { return upper852(alltrim(text)); }

bool FA1(std::string_view text) {
  const std::string name = algorithm_name(text);
  bool ok = !name.empty();
  for (unsigned char c : name)
    if (c < 32 || c == 127 || c == '.' || c == ' ' || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?')
      ok = false;
  if (ok && algorithm_exists(name)) ok = false;
  if (!ok) KOMENT("Błędna nazwa zbioru"_cp, std::nullopt, true);
  return ok;
}

bool AlgorithmParameters::given() const {
  if (!input.empty() || !output.empty() || compensate != "N") return true;
  return std::any_of(aux.begin(), aux.end(), [](const std::string& s) { return !s.empty(); });
}

std::optional<AlgorithmParameters> find_parameters(std::string_view name) {
  table::Area& r = table::area(gen_table::Register);
  if (!r.used()) return std::nullopt;
  for (r.go_top(); !r.eof(); r.skip())
    if (algorithm_name(text_of(r.get("NAZWA"))) == name) {
      AlgorithmParameters p;
      p.input = trimmed(r.get("WEJ"));
      p.input_index = trimmed(r.get("WEJI"));
      p.document_month = trimmed(r.get("POLKMIES"));
      p.booking_field = trimmed(r.get("POLAMIES"));
      p.only_new = trimmed(r.get("PRZYROST"));
      p.output = trimmed(r.get("WYJ"));
      p.compensate = trimmed(r.get("KOM"));
      for (int i = 0; i < 4; ++i) {
        const std::string n(1, char('1' + i));
        p.aux[size_t(i)] = trimmed(r.get("WEJ" + n));
        p.aux_index[size_t(i)] = trimmed(r.get("IND" + n));
        p.relation[size_t(i)] = trimmed(r.get("REL" + n));
      }
      return p;
    }
  return std::nullopt;
}

bool store_parameters(std::string_view name, const AlgorithmParameters& p) {
  table::Area& r = table::area(gen_table::Register);
  if (!r.used()) return false;
  if (!find_parameters(name)) {
    if (!r.append_blank()) return false;
  } else if (!r.exclusive() && !r.lock_record()) {
    return false;
  }
  r.put("NAZWA", Value(std::string(name)));
  r.put("WEJ", Value(p.input));
  r.put("WEJI", Value(p.input_index));
  r.put("POLKMIES", Value(p.document_month));
  r.put("POLAMIES", Value(p.booking_field));
  r.put("PRZYROST", Value(p.only_new));
  r.put("WYJ", Value(p.output));
  r.put("KOM", Value(p.compensate));
  for (int i = 0; i < 4; ++i) {
    const std::string n(1, char('1' + i));
    r.put("WEJ" + n, Value(p.aux[size_t(i)]));
    r.put("IND" + n, Value(p.aux_index[size_t(i)]));
    r.put("REL" + n, Value(p.relation[size_t(i)]));
  }
  r.commit();
  r.unlock();
  return true;
}

AlgorithmParameters load_parameters(std::string_view name, bool* found) {
  if (found) *found = false;
  const bool was_open = table::area(gen_table::Register).used();
  if (!was_open && !VANTOPEN(gen_table::Register, {}, "E")) return {};
  AlgorithmParameters p;
  if (auto f = find_parameters(name)) {
    p = *f;
    if (found) *found = true;
  }
  if (!was_open) VANTCLOSE(Value(gen_table::Register));
  return p;
}

bool open_algorithm_lines(std::string_view name) {
  name_algorithm(name);
  if (!algorithm_exists(name)) {
    // The template opens without indexes: the dictionary gives it the
    // algorithm's own index name, which must never be built over it.
    erase_if_there(name, ".NTX");
    if (!VANTOPEN(gen_table::Template, {}, "AXNP")) return false;
    table::Area& t = table::area(gen_table::Template);
    bool made = true;
    try {
      t.copy_structure(algorithm_directory() + std::string(name) + ".ALG");
    } catch (...) {
      made = false;
    }
    VANTCLOSE(Value(gen_table::Template));
    if (!made) return false;
  }
  if (VANTOPEN(gen_table::Lines, {}, "X")) return true;
  ui_bridge::alert(std::string("Błąd otwarcia "_cp) + std::string(name) + std::string(".DBF. Przetwarzanie niemożliwe."_cp));
  return false;
}

std::string line_number_text(long n) { return padl(std::to_string(n), 6); }

bool number_blank_lines(std::string_view name) {
  table::Area& a = table::area(gen_table::Lines);
  if (!a.used()) return false;
  table::AreaScope scope(gen_table::Lines);
  a.set_order(1);
  long last = 0;
  std::vector<uint32_t> blank;
  for (a.go_top(); !a.eof(); a.skip()) {
    const std::string lp(alltrim(text_of(a.get("LP"))));
    if (lp.empty())
      blank.push_back(a.recno());
    else
      last = std::max(last, std::atol(lp.c_str()));
  }
  long next = (last / 10 + 1) * 10;
  for (uint32_t rec : blank) {
    a.go_to(rec);
    if (!a.exclusive() && !a.lock_record()) {
      ui_bridge::alert(std::string("Brak dostępu do zbioru "_cp) + std::string(name) + ".DBF");
      return false;
    }
    a.put("LP", Value(line_number_text(next)));
    next += 10;
    a.commit();
    a.unlock();
  }
  a.go_top();
  return true;
}

void renumber_lines() {
  table::Area& a = table::area(gen_table::Lines);
  if (!a.used()) return;
  table::AreaScope scope(gen_table::Lines);
  a.set_order(1);
  // The order is walked first: every new number moves its record in it.
  std::vector<uint32_t> order;
  for (a.go_top(); !a.eof(); a.skip()) order.push_back(a.recno());
  long n = 10;
  for (uint32_t rec : order) {
    a.go_to(rec);
    a.put("LP", Value(line_number_text(n)));
    n += 10;
  }
  a.commit();
  a.go_top();
}

// Read and written inside the installation only: an .ALG that is a link
// to a file elsewhere is not copied into the shared folder.
bool copy_algorithm_file(std::string_view from, std::string_view to) {
  auto source = algorithm_file(from, ".ALG");
  if (!source) return false;
  erase_if_there(to, ".NTX");
  return paths::copy_inside(*source, host_of(to, ".ALG")) == 0;
}

bool erase_algorithm_files(std::string_view name) {
  erase_if_there(name, ".NTX");
  erase_if_there(name, ".ALG");
  return !algorithm_exists(name);
}

}  // namespace kpr
