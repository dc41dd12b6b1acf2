#include "framework/files/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/cp852.h"
#include "platform/text/files.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace kpr {

bool DIREXIST(const Value& dir) {
  if (!dir.is_text() || dir.text().empty()) return false;
  std::string host = paths::to_host(dir.text());
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool KILLFILE(std::string_view file) {
  std::string host = paths::to_host(file);
  if (host.empty()) return false;
  if (paths::remove_inside(host) == 0) return true;
  struct stat st;
  return ::lstat(host.c_str(), &st) != 0 && errno == ENOENT;
}

bool QEVFRENAME(std::string_view from, std::string_view to) {
  std::string a = paths::to_host(from), b = paths::to_host(to);
  if (a.empty() || b.empty()) return false;
  // Only the spelling changes: the file keeps its name on disk otherwise.
  if (a == b) return ::access(a.c_str(), F_OK) == 0;
  return paths::rename_inside(a, b) == 0;
}

bool CLEARDIR(std::string_view dir) {
  bool all = true;
  for (auto& e : paths::list(std::string(dir) + "*.*")) {
    if (e.directory) continue;
    all = KILLFILE(std::string(dir) + e.name) && all;
  }
  return all;
}

int MWORKAREA() {
  constexpr int kLast = 250;
  for (int n = 1; n < kLast; ++n)
    if (!table::area(n).used()) return n;
  return kLast;
}

Value MSCARRAY() {
  static constexpr std::string_view names[12] = {
      "styczeń"_cp, "luty"_cp,     "marzec"_cp,   "kwiecień"_cp,    "maj"_cp,      "czerwiec"_cp,
      "lipiec"_cp,  "sierpień"_cp, "wrzesień"_cp, "październik"_cp, "listopad"_cp, "grudzień"_cp};
  Array months;
  for (int m = 0; m < 12; ++m) {
    char number[3] = {char('0' + (m + 1) / 10), char('0' + (m + 1) % 10), 0};
    months.push_back(make_array({Value(names[m]), Value(number)}));
  }
  return Value::array(std::move(months));
}

}  // namespace kpr
