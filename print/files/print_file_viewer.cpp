#include "print/files/print_file_viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>

#include "framework/errors/error_texts.h"
#include "framework/print_channel/print_channel.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/files/print_files.h"
#include "print/printers/device_output.h"
#include "print/reports/line_report.h"
#include "print/printer.h"
#include "print/printers/printer_output.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/text_viewer.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;

bool wildcard(std::string_view mask, std::string_view name) {
  if (mask.empty()) return name.empty();
  if (mask[0] == '*') {
    for (size_t i = 0; i <= name.size(); ++i)
      if (wildcard(mask.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (mask[0] != '?' && upper852(static_cast<unsigned char>(mask[0])) != upper852(static_cast<unsigned char>(name[0])))
    return false;
  return wildcard(mask.substr(1), name.substr(1));
}

// The directory part of a mask, up to the last "\" or "/".
std::string directory_of(const std::string& mask) {
  size_t cut = mask.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : mask.substr(0, cut + 1);
}

std::string disk(const std::string& cp852) {
  std::string d = cp::to_utf8(cp852, cp::Controls::Keep);
  std::replace(d.begin(), d.end(), '\\', '/');
  return d;
}

std::string os_error(int errnum) { return ERRDOSDESC(files::dos_error_code(errnum)); }

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string print_file_size_text(uint64_t bytes) {
  std::string s;
  if (bytes >= 1048576)
    s = std::to_string(bytes / 1048576) + "MB";
  else if (bytes >= 1024)
    s = std::to_string(bytes / 1024) + "kB";
  else
    s = std::to_string(bytes) + "B ";
  return padl(s, 6);
}

std::string PrintFileEntry::line() const {
  return padr(name, 12) + " " + print_file_size_text(size) + " " + date + " " + time;
}

std::vector<PrintFileEntry> print_file_entries(const std::string& mask) {
  std::vector<PrintFileEntry> out;
  std::string dir = directory_of(mask), pattern = mask.substr(dir.size());
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(disk(dir)), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = cp::from_utf8(it->path().filename().string());
    if (!wildcard(pattern, name)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    PrintFileEntry e;
    e.name = name;
    e.size = uint64_t(st.st_size);
    e.date = dtoc(make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    e.time = two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec);
    out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

void PRNVIEWPRN(const std::string& mask_arg) {
  flush_print_channel();  // the sizes shown and the files acted on hold all printed so far
  const std::string mask = mask_arg.empty() ? std::string("*.prn") : mask_arg;
  const std::string dir = directory_of(mask);
  if (print_file_entries(mask).empty()) {
    ui_bridge::alert(std::string("Brak zbiorów: "_cp) + mask);
    return;
  }
  int last = 1;
  for (;;) {
    // Only a file of the list just shown is acted on.
    std::vector<PrintFileEntry> entries = print_file_entries(mask);
    if (entries.empty()) return;
    Array lines;
    for (auto& e : entries) lines.push_back(Value(e.line()));
    last = std::clamp(last, 1, int(entries.size()));
    Value selector(last);
    AlertArgs a;
    a.text = Value(std::string("Wybierz zbiór:"_cp));
    a.choices = Value::array(std::move(lines));
    a.start = Value(last);
    a.selector = &selector;
    int chosen = MYALERT(a);
    if (chosen < 1 || size_t(chosen) > entries.size()) return;
    last = chosen;
    const PrintFileEntry& e = entries[size_t(chosen) - 1];
    const std::string path = dir + e.name;
    int action = ui_bridge::alert(std::string("Wybrany zbiór: "_cp) + e.name + ";rozmiar: " + std::to_string(e.size) +
                                      ";data: " + e.date + " " + e.time,
                                  {std::string("Przeglądaj"_cp), std::string("Usuń"_cp), "Drukuj strony", "Przerwij"});
    if (action == 1) {
      VIEWFILE(path);
    } else if (action == 2) {
      std::error_code ec;
      if (!fs::remove(disk(path), ec) || ec)
        ui_bridge::alert(std::string("Nieudane usunięcie zbioru: "_cp) + e.name + ";" + os_error(ec ? ec.value() : ENOENT));
    } else if (action == 3) {
      PRNPAGES(path);
    }
  }
}

void FILEDEVOUT(const std::string& text) {
  static const std::string kLine = "~~NL    ", kPage = "~~NP    ";
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find("\r\n", start), np = text.find("\x0c\r", start);
    size_t cut = std::min(nl, np);
    std::string part = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (cut != std::string::npos) part += cut == nl ? kLine : kPage;
    if (part.empty()) break;
    if (!part.starts_with(kPage))
      if (auto p = current_printer_object(); p && p->PRow() > p->MaxRow()) {
        p->NewPage();
        p->NewLine();
      }
    WINDEVOUT(Value(part));
    if (cut == std::string::npos) break;
    start = cut + 2;
  }
}

bool print_file_pages(const std::string& file, int from, int to) {
  flush_print_channel();
  std::string text;
  auto found = paths::find_existing(file);
  int rc = found ? paths::read_inside(*found, text, kMostPrintFileBytes) : ENOENT;
  if (rc != 0) {
    ui_bridge::alert(rc == EFBIG ? paths::too_long_text(file, kMostPrintFileBytes)
                                 : std::string("Brak dostępu do zbioru: "_cp) + file + ";" + os_error(rc));
    return false;
  }
  PrivateScope scope;
  scope.declare("NIEDRUKKOM", Value(true));
  scope.declare("LW", Value(0));
  if (!POCZDR()) {
    set_output_device(OutputDevice::Screen);
    return false;
  }
  if (!WININITPRN()) {
    set_output_device(OutputDevice::Screen);
    ui_bridge::alert("Błąd podczas przygotowania drukarki do wydruku."_cp);
    return false;
  }
  STARTPRINTDOC(Value(alltrim(file).empty() ? std::string("Plik wydrukowy") : std::string(alltrim(file))));
  int page = 1;
  bool density_done = false;
  size_t start = 0;
  while (start < text.size()) {
    {
      ScreenDeviceScope screen;
      if (console().inkey(-1) == key::Esc) break;
    }
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    if (!density_done && !alltrim(line).empty()) {
      density_done = true;
      WINDEVPOS(1, 0);
      std::string first = line.substr(0, line.find("\x0c\r"));
      if (std::string code = PRNWIDTH(int(first.size())); !code.empty()) WINDEVOUT(Value(code));
    }
    size_t from_part = 0;
    for (;;) {
      size_t ff = line.find("\x0c\r", from_part);
      std::string part = line.substr(from_part, ff == std::string::npos ? std::string::npos : ff - from_part);
      bool last_part = ff == std::string::npos;
      {
        ScreenDeviceScope screen;
        ui_bridge::status(Value(std::string(page >= from && page <= to ? "Drukowana strona: " : "Przeglądana strona: "_cp) +
                                std::to_string(page) + ", Esc-przerwanie"));
      }
      // A page's text ends where its separator is; only a line end is
      // written after it.
      if (page >= from && page <= to && (last_part || !part.empty())) FILEDEVOUT(part + (last_part ? "\r\n" : ""));
      if (last_part) break;
      ++page;
      from_part = ff + 2;
    }
  }
  ENDPRINTDOC();
  WINENDPRN();
  set_output_device(OutputDevice::Screen);
  if (!current_printer_object())
    close_print_channel();
  else
    flush_print_channel();
  return true;
}

bool PRNPAGES(const std::string& file, bool no_question) {
  int from = 1, to = 9999;
  if (!no_question) {
    if (!paths::find_existing(file)) {
      ui_bridge::alert(std::string("Brak dostępu do zbioru: "_cp) + file + ";" + os_error(ENOENT));
      return false;
    }
    auto f = std::make_shared<Value>(Value(1)), t = std::make_shared<Value>(Value(9999));
    Array gets;
    gets.push_back(ALERTGET(cell_block(f), "ODSTRONY", "9999", {}, {}, Value("od strony "), {}, {}, {}, 0, 0));
    gets.push_back(ALERTGET(cell_block(t), "DOSTRONY", "9999", {}, {}, Value("do strony "), {}, {}, {}, 1, 0));
    AlertArgs a;
    a.text = Value("Wydruk stron zbioru: " + file);
    a.choices = Value::array(std::move(gets));
    if (MYALERT(a) != 1) return false;
    from = f->is_number() ? int(f->number()) : 1;
    to = t->is_number() ? int(t->number()) : 9999;
  }
  return print_file_pages(file, from, to);
}

void register_print_file_viewer_functions() {
  using Args = std::span<Value>;
  functions::add("PRNVIEWPRN", [](Args a) -> Value {
    PRNVIEWPRN(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    return {};
  });
  functions::add("PRNPAGES", [](Args a) -> Value {
    return PRNPAGES(arg(a, 1).is_text() ? arg(a, 1).text() : std::string(), arg(a, 2).logical());
  });
  functions::add("FILEDEVOUT", [](Args a) -> Value {
    FILEDEVOUT(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    return {};
  });
}

}  // namespace kpr
