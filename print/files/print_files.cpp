#include "print/files/print_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "framework/errors/error_texts.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_output.h"
#include "print/printers/spooler.h"
#include "print/printers/win_std_prn.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

std::string with_extension(std::string name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 > 3) name += ".PRN";
  return name;
}

std::string os_error_line(int err, const std::string& host) { return ERRDOSDESC(files::dos_error_code(err, host)); }

}  // namespace

bool valid_print_file_name(const std::string& typed, std::string* completed) {
  std::string name(alltrim(typed));
  if (name.empty()) {
    ui_bridge::alert("Zbiór wyjściowy musi zostać podany !"_cp);
    return false;
  }
  name = with_extension(name);
  std::string host = paths::to_host(name);
  int err = 0;
  if (auto found = paths::find_existing(name)) {
    int fd = paths::open_inside(*found, O_WRONLY);
    if (fd < 0) err = errno;
    else ::close(fd);
  } else {
    int fd = paths::open_inside(host, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      err = errno;
    } else {
      ::close(fd);
      std::remove(host.c_str());
    }
  }
  if (err) {
    ui_bridge::alert(std::string("Brak dostępu do zbioru: "_cp) + name + ";" + os_error_line(err, host));
    return false;
  }
  if (completed) *completed = name;
  return true;
}

bool VALIDDEVICE(const Value& field) {
  BGet* g = as_get(field);
  if (!g) return false;
  Value typed = g->var_get();
  std::string completed;
  if (!valid_print_file_name(padr(typed.is_text() ? typed.text() : std::string(), 12), &completed)) {
    g->var_put(typed);
    return false;
  }
  g->var_put(Value(padr(completed, 12)));
  return true;
}

bool PRNSETOUTFILE() {
  auto cell = std::make_shared<Value>(padr("WYDRUK", 8));
  // The name as checked, with its extension; the field itself shows 8.
  auto checked = std::make_shared<std::string>();
  Value valid = Value::block([cell, checked](std::span<Value>) -> Value {
    checked->clear();
    return Value(valid_print_file_name(cell->is_text() ? cell->text() : std::string(), checked.get()));
  });
  Value field = ALERTGET(cell_block(cell), "PRNFILE", "@! NNNNNNNN", {}, valid, {}, {}, Value("_PRNFILE"));
  AlertArgs a;
  a.text = Value(std::string("Podaj nazwę zbioru do którego;chcesz skierować wydruk:"_cp));
  a.choices = make_array({field});
  if (MYALERT(a) != 1) return false;
  std::string name = *checked;
  if (name.empty() && !valid_print_file_name(cell->is_text() ? cell->text() : std::string(), &name)) return false;
  if (!USTAW_SETPRN(Value(name))) return false;
  PRNCONFGET(prn::Device, Value(name));
  return true;
}

}  // namespace kpr

namespace kpr {
namespace {

// The parts of a print file's text: each ends at a line end (CR LF) or a
// page break (FF CR), the earlier first.
struct FilePart {
  std::string text;
  bool new_page = false, ends = false;
};

std::vector<FilePart> print_file_parts(std::string_view text) {
  std::vector<FilePart> parts;
  while (!text.empty()) {
    size_t nl = text.find("\r\n"), np = text.find("\f\r");
    size_t at = std::min(nl, np);
    if (at == std::string_view::npos) {
      parts.push_back({std::string(text), false, false});
      break;
    }
    parts.push_back({std::string(text.substr(0, at)), at == np, true});
    text = text.substr(at + 2);
  }
  return parts;
}

bool write_all(int fd, std::string_view text, size_t& done) {
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// "Inny": the printer settings, when they are there, name another file.
void other_destination() {
  if (functions::exists("PRNSETCONFIG")) functions::call("PRNSETCONFIG");
}

}  // namespace

bool PRINTFILE(const std::string& file) {
  flush_print_channel();
  auto found = paths::find_existing(alltrim(file));
  if (!found) {
    ui_bridge::alert(std::string("Brak zbioru: ") + file);
    return false;
  }
  std::vector<std::string> queues = spooler().queues();
  if (queues.empty()) {
    ui_bridge::alert("Brak możliwości wykonania wydruku - brak zainstalowanych drukarek."_cp);
    return false;
  }
  const std::string def = spooler().default_queue();
  Array names;
  int first = 1;
  for (size_t i = 0; i < queues.size(); ++i) {
    names.push_back(Value(cp::from_utf8(queues[i])));
    if (queues[i] == def) first = int(i) + 1;
  }
  Value selector(first);
  AlertArgs a;
  a.text = Value(std::string("Wybór drukarki"_cp));
  a.heading = Value("Drukarka: ");
  a.choices = Value::array(std::move(names));
  a.start = Value(first);
  a.selector = &selector;
  int chosen = MYALERT(a);
  if (chosen < 1 || size_t(chosen) > queues.size()) {
    ui_bridge::alert("Rezygnacja z wydruku.");
    return false;
  }
  std::string text;
  if (const int err = paths::read_inside(*found, text, kMostPrintFileBytes)) {
    ui_bridge::alert(err == EFBIG ? paths::too_long_text(file, kMostPrintFileBytes)
                                  : std::string("Błąd podczas przygotowania wydruku pliku: "_cp) + file);
    return false;
  }
  Win_StdPrn p(cp::from_utf8(queues[size_t(chosen) - 1]));
  p.form = int(printer_number(prn::Paper, 9));
  p.landscape = printer_flag(prn::Landscape);
  p.quality = int(printer_number(prn::Quality, 300));
  if (!p.Create()) {
    ui_bridge::alert("Błąd podczas przygotowania drukarki do wydruku."_cp);
    return false;
  }
  p.SetFont(PRNCONFGET(prn::FormFont), {}, {}, {}, {}, {}, Value(255));
  p.line_height = p.char_height;
  p.StartDoc(std::string(alltrim(file)));
  for (const FilePart& part : print_file_parts(text)) {
    if (p.PRow() > p.MaxRow()) p.NewPage();
    print_pieces(p, part.text);
    if (part.new_page)
      p.NewPage();
    else if (part.ends)
      p.NewLine();
  }
  p.EndDoc();
  return true;
}

int OPENPRNFILE(const std::string& prefix) {
  flush_print_channel();  // the file's own writes come after what the channel printed
  for (;;) {
    const std::string name(alltrim(printer_text(prn::Device)));
    const std::string host = paths::to_host(name);
    int flags = O_WRONLY | O_CREAT | O_APPEND;
    if (!name.empty() && paths::find_existing(name) && ISPRNDEVICE(name) == 0) {
      int answer = ui_bridge::alert(prefix + std::string("Zbiór "_cp) + name + " istnieje.",
                                    {std::string("Skasować"_cp), std::string("Dopisać"_cp), "Inny",
                                     std::string("Zaniechać"_cp)});
      if (answer == 0 || answer == 4) return -1;
      if (answer == 3) {
        other_destination();
        continue;
      }
      if (answer == 1) flags |= O_TRUNC;
    }
    int fd = name.empty() ? -1 : paths::open_inside(host, flags, 0644);
    if (fd >= 0) return fd;
    int err = name.empty() ? ENOENT : errno;
    int answer = ui_bridge::alert(prefix + std::string("Brak dostępu do: "_cp) + name + ";" + os_error_line(err, host),
                                  {std::string("Powtórzyć"_cp), "Inny", std::string("Zaniechać"_cp)});
    if (answer == 2) other_destination();
    else if (answer != 1) return -1;
  }
}

bool WRITETO(int handle, const std::string& text, const std::string& prefix) {
  size_t done = 0;
  for (;;) {
    if (write_all(handle, text, done)) return true;
    int answer = ui_bridge::alert(prefix + std::string("Błąd zapisu do: "_cp) + std::string(alltrim(printer_text(prn::Device))),
                                  {std::string("Powtórzyć"_cp), "Inny", std::string("Zaniechać"_cp)});
    if (answer == 2) other_destination();
    if (answer != 1) return false;
  }
}

}  // namespace kpr
