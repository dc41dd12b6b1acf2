// USTAW_SETPRN: where printing goes, a printer or a print file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/startup/startup_placeholders.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

// One destination for the whole program, default-constructed until a set or a restore assigns it.
PrintDestination& destination() {
  static PrintDestination d;
  return d;
}

// A trimmed LPT1 in any case is a printer without asking; any other name is one only when the
// printer-setup subsystem answers a number above zero.
bool is_printer(const std::string& name) {
  if (upper852(std::string(alltrim(name))) == "LPT1") return true;
  Value found = call_subsystem("ISPRNDEVICE", placeholders::printer_setup, {Value(name)});
  return found.is_number() && found.number() > 0;
}

// Opens without O_CREAT, so a missing file also answers false; the descriptor is only a probe.
bool can_append(const std::string& host) {
  int fd = paths::open_inside(host, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool create_empty(const std::string& host) {
  int fd = paths::open_inside(host, O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// On the file path every check that can refuse runs before close_print_channel, so a false answer
// leaves the destination in force and its open file untouched.
bool set_destination(const std::string& name, const Value& append) {
  std::string file = print_file_name(name);
  if (file.empty()) {
    close_print_channel();
    destination() = PrintDestination{false, std::string(alltrim(name))};
    call_subsystem("WINCHNG2PRN", placeholders::print_output, {});
  } else {
    std::string host = paths::to_host(file);
    bool appending = true;
    if (paths::find_existing(file)) {
      // Only a nil or empty-text append asks; any other value appends. Answer 3 gives up, 1
      // deletes, and any other answer appends.
      bool ask = append.is_nil() || (append.is_text() && append.text().empty());
      int answer = ask ? ui_bridge::alert(std::string("Zbiór wydruków "_cp) + file + " istnieje",
                                          {"Kasowanie", "Dopisywanie", "Rezygnacja"})
                       : 2;
      if (answer == 3) return false;
      if (answer == 1) {
        appending = false;
        if (std::remove(host.c_str()) != 0) {
          ui_bridge::alert(std::string("Nie udało się skasować zbioru "_cp) + file);
          return false;
        }
      } else if (!can_append(host)) {
        ui_bridge::alert(std::string("Brak praw dostępu do "_cp) + file);
        return false;
      }
    } else {
      appending = false;
    }
    // O_CREAT without O_TRUNC: on the deleting path the file was removed just above, so the file
    // made here is empty.
    if (!appending && !create_empty(host)) {
      ui_bridge::alert(std::string("Brak praw dostępu do "_cp) + file);
      return false;
    }
    // Closing first sends what the channel gathered to the old destination, not the new one.
    close_print_channel();
    destination() = PrintDestination{true, file};
    call_subsystem("WINCHNG2FILE", placeholders::print_output, {});
  }
  call_subsystem("PRNCONFGET", placeholders::printer_setup, {Value(1), Value(name)});
  return true;
}

}  // namespace

// For example " raport " gives "RAPORT.prn" and "a.txt" gives "A.TXT"; a printer name gives an
// empty string.
std::string print_file_name(std::string_view name) {
  std::string n(alltrim(name));
  if (is_printer(n)) return {};
  std::string file = upper852(n);
  if (file.find('.') == std::string::npos) file += ".prn";
  return file;
}

const PrintDestination& print_destination() { return destination(); }
// Closes only when the kind or the name differs, so restoring the destination in force keeps its
// file or job open.
void restore_print_destination(const PrintDestination& d) {
  if (d.to_file != destination().to_file || d.name != destination().name) close_print_channel();
  destination() = d;
}

bool USTAW_SETPRN(const Value& name, const Value& append) {
  if (!name.is_text()) return false;
  // The print file in force gets what it gathered before the question about
  // the file named looks at it, and a failed write asks the printer error.
  flush_print_channel();
  bool ok = false;
  // An error raised inside set_destination ends here as one alert and a false answer.
  ErrorRef e = try_execute([&] { ok = set_destination(name.text(), append); });
  if (e) {
    ui_bridge::alert("Wystąpił błąd podczas próby ustawienia zbioru wydrukowego."_cp);
    return false;
  }
  return ok;
}

}  // namespace kpr
