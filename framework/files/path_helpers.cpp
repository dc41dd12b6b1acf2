#include "framework/files/path_helpers.h"

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

bool is_directory(const std::string& host) {
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string PATHSLASH(std::string_view path) {
  std::string p(alltrim(path));
  if (!p.empty() && p.back() != '\\' && p.back() != ':') p += '\\';
  return p;
}

std::string SPRSCIEZKA(std::string_view path) { return PATHSLASH(path); }

bool PATHEXIST(std::string_view path) {
  std::string p(alltrim(path));
  if (p.empty()) return false;
  if (p.back() == ':') p += '\\';
  return is_directory(paths::to_host(p));
}

bool PATHACCESIBLE(std::string_view dir) {
  std::string host = paths::to_host(PATHSLASH(dir));
  if (host.empty()) host = ".";
  // A directory that leads out of the installation is not one of its own.
  if (!paths::inside_installation(host)) return false;
  // Found in the directory held open, by a file that leaves nothing behind.
  const paths::InsideDir held(host);
  return held.ok() && files::can_create_in_at(held.fd(), "$", ".TMP");
}

bool PATH_EXIST(std::string_view dir) { return PATHACCESIBLE(dir); }

bool PATHPREPARE(std::string_view path) {
  std::string p = PATHSLASH(path);
  std::string drive;
  if (p.size() >= 2 && p[1] == ':' && is_letter(p[0])) {
    drive = p.substr(0, 2);
    p = p.substr(2);
  }
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '\\') continue;
    std::string prefix = drive + p.substr(0, i);
    std::string host = paths::to_host(prefix);
    // Each component is made inside the installation: one that leads out
    // through a link is refused, nothing is made beyond it.
    if (paths::make_directory_inside(host) != 0) return false;
  }
  return true;
}

bool directory_field_check(std::string& text, size_t width, bool check) {
  std::string dir = PATHSLASH(text);
  text = padr(dir, long(std::max(width, dir.size())));
  if (check && !PATHACCESIBLE(dir)) {
    ui_bridge::alert(std::string("Brak dostępu do katalogu: "_cp) + dir);
    return false;
  }
  return true;
}

bool ISWRITEABLE(const Value&) { return true; }

bool ISREADABLE(const Value& drive) {
  char letter = drive.is_text() && !drive.text().empty() ? drive.text()[0] : 0;
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (!is_letter(letter)) letter = paths::current_drive();
  if (letter <= 'B') return false;
  return is_directory(paths::to_host(std::string(1, letter) + ":\\"));
}

void register_path_functions() {
  functions::add("PATHSLASH", [](std::span<Value> a) -> Value { return PATHSLASH(arg(a, 1).text()); },
                 Reach::Expressions);
  functions::add("SPRSCIEZKA", [](std::span<Value> a) -> Value { return SPRSCIEZKA(arg(a, 1).text()); },
                 Reach::Expressions);
  functions::add("PATHEXIST", [](std::span<Value> a) -> Value { return PATHEXIST(arg(a, 1).text()); });
  functions::add("PATHACCESIBLE", [](std::span<Value> a) -> Value { return PATHACCESIBLE(arg(a, 1).text()); });
  functions::add("PATH_EXIST", [](std::span<Value> a) -> Value { return PATH_EXIST(arg(a, 1).text()); });
  functions::add("PATHPREPARE", [](std::span<Value> a) -> Value { return PATHPREPARE(arg(a, 1).text()); });
  functions::add("ISWRITEABLE", [](std::span<Value> a) -> Value { return ISWRITEABLE(arg(a, 1)); });
  functions::add("ISREADABLE", [](std::span<Value> a) -> Value { return ISREADABLE(arg(a, 1)); });
}

}  // namespace kpr
