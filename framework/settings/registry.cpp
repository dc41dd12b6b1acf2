#include "framework/settings/registry.h"

#include "framework/alert_call.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

namespace kpr {

namespace {

constexpr size_t kMaxName = 255;

std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

std::string below(std::string_view key, std::string_view name) {
  std::string p(key);
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p + std::string(name);
}

int count(int (*fn)(std::string_view, int&), std::string_view key, int missing) {
  int n = 0;
  int e = fn(key, n);
  if (e == registry::kNotFound || e == registry::kBadRoot) return missing;
  return e ? -1 : n;
}

int enumerate(int (*fn)(std::string_view, int, std::string&), std::string_view key, int n, std::string& name) {
  std::string found;
  int e = fn(key, n, found);
  if (e == registry::kOk) name = found.substr(0, kMaxName);
  return e;
}

// An enumeration that runs past its last item has not failed.
int checked(int code) {
  if (code != registry::kOk && code != registry::kNoMoreItems) CHKREGRESULT(false);
  return code;
}

}  // namespace

std::string registry_rights_message(int flag64) {
  std::string m(
      "Wystąpił błąd podczas próby zapisu do rejestru.;Proszę sprawdzić i ewentualnie skorygować "
      "uprawnienia;użytkownika do klucza:;"_cp);
  constexpr std::string_view store64 = "HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\Software\\Wow6432Node\\WINVANT\\";
  constexpr std::string_view machine = "HKLM\\Software\\WINVANT\\";
  if (flag64 == 1) return m.append(store64);
  if (flag64 == 2) return m.append(machine);
  return m.append(machine)
      .append(" (dla systemów 32-bitowych) lub;"_cp)
      .append(store64)
      .append(" (dla systemów 64-bitowych)"_cp);
}

bool CHKREGRESULT(bool ok) {
  if (ok) return true;
  // This program never runs as a 32-bit process on a 64-bit Windows.
  int flag = functions::exists("GETARCHOS") ? to_int(functions::call("GETARCHOS").number()) : 2;
  call_myalert(registry_rights_message(flag));
  return false;
}

bool WIN_REGKEYEXIST(std::string_view path) { return registry::key_exists(path); }

bool WIN_REGKEYEMPTY(std::string_view path) {
  if (!registry::key_exists(path)) return true;
  int keys = 0, values = 0;
  if (registry::count_keys(path, keys) || registry::count_values(path, values)) return false;
  return keys == 0 && values == 0;
}

bool WIN_REGDELVALUE(std::string_view path) {
  auto [key, name] = split_last(path);
  return CHKREGRESULT(SDREGDELETEVALUE(key, name));
}

bool WIN_REGDELETEKEY(std::string_view path) {
  auto [key, name] = split_last(path);
  return CHKREGRESULT(SDREGDELETEKEY(key, name));
}

bool WIN_REGCLEARKEY(std::string_view path) {
  auto [key, name] = split_last(path);
  if (!registry::key_exists(key) || !registry::key_exists(path)) return true;
  return CHKREGRESULT(SDREGCLEARKEY(key, name));
}

int WIN_REGCOUNTKEYS(std::string_view path) { return count(registry::count_keys, path, 0); }
int WIN_REGCOUNTVALUES(std::string_view path) { return count(registry::count_values, path, 0); }

int WIN_REGENUMKEY(std::string_view path, int n, std::string& name) {
  return checked(enumerate(registry::enum_key, path, n, name));
}

int WIN_REGENUMVALUE(std::string_view path, int n, std::string& name) {
  return checked(enumerate(registry::enum_value, path, n, name));
}

int WIN_REGCLEARVANTKEY(std::string_view path, std::string_view flag, std::string_view prefix) {
  int deleted = 0;
  std::string want = paths::fold_name(prefix);
  for (auto& sub : registry::subkeys(path)) {
    if (paths::fold_name(sub.substr(0, prefix.size())) != want) continue;
    std::string_view last16 = std::string_view(sub).substr(sub.size() > 16 ? sub.size() - 16 : 0);
    if (last16 == flag) continue;
    if (CHKREGRESULT(SDREGCLEARKEY(path, sub))) ++deleted;
  }
  return deleted;
}

bool SDREGDELETEVALUE(std::string_view key, std::string_view name) {
  return registry::delete_value(key, name) == registry::kOk;
}

bool SDREGDELETEKEY(std::string_view key, std::string_view name) {
  return !name.empty() && registry::delete_key(below(key, name)) == registry::kOk;
}

bool SDREGCLEARKEY(std::string_view key, std::string_view name) {
  return !name.empty() && registry::delete_tree(below(key, name)) == registry::kOk;
}

int SDREGCOUNTKEYS(std::string_view key) { return count(registry::count_keys, key, -1); }
int SDREGCOUNTVALUES(std::string_view key) { return count(registry::count_values, key, -1); }

int SDREGENUMKEYEX(std::string_view key, int n, std::string& name) {
  return enumerate(registry::enum_key, key, n, name);
}

int SDREGENUMVALUE(std::string_view key, int n, std::string& name) {
  return enumerate(registry::enum_value, key, n, name);
}

}  // namespace kpr
