/*
 * Checks a print-to-file name the user types: it adds ".PRN" when there is no short extension,
 * then proves the file can be written, either by opening an existing file for writing or by
 * creating a new one and removing it again. Any system error is shown in an alert. VALIDDEVICE
 * uses the check to validate an entry field and writes the completed name back into it.
 * PRNSETOUTFILE asks for the name in an alert field, then sets the checked name as the printer
 * output and the device.
 */
#include "print/print_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "framework/error_texts.h"
#include "framework/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/printer_config.h"
#include "print/printer_objects.h"
#include "print/printer_output.h"
#include "print/spooler.h"
#include "ui/alert.h"
#include "ui/forms.h"
#include "ui/get.h"

namespace kpr {
namespace {

// Examples: "WYDRUK" gives "WYDRUK.PRN", "A.TXT" is kept, and "A.LONGX" (five characters after the
// dot) gives "A.LONGX.PRN".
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
  // An existing file is opened without O_TRUNC, so its contents stay as they are. A new one is
  // created with O_EXCL and then removed, so the check leaves no file behind.
  if (auto found = paths::find_existing(name)) {
    int fd = ::open(found->c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) err = errno;
    else ::close(fd);
  } else {
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
  // The completed name is the typed form with its extension, not the host path.
  if (completed) *completed = name;
  return true;
}

bool VALIDDEVICE(const Value& field) {
  BGet* g = as_get(field);
  if (!g) return false;
  Value typed = g->var_get();
  std::string completed;
  // Checks the text padded to 12. On failure the typed value is put back; on success the completed
  // name goes back, padded to 12.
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
    // Cleared on each run, so checked holds only a name that passed its last check.
    checked->clear();
    return Value(valid_print_file_name(cell->is_text() ? cell->text() : std::string(), checked.get()));
  });
  Value field = ALERTGET(cell_block(cell), "PRNFILE", "@! NNNNNNNN", {}, valid, {}, {}, Value("_PRNFILE"));
  AlertArgs a;
  a.text = Value(std::string("Podaj nazwę zbioru do którego;chcesz skierować wydruk:"_cp));
  a.choices = make_array({field});
  if (MYALERT(a) != 1) return false;
  std::string name = *checked;
  // When the validation never ran, the name in the field is checked here instead.
  if (name.empty() && !valid_print_file_name(cell->is_text() ? cell->text() : std::string(), &name)) return false;
  // The output is set first; the device is recorded only when that succeeds.
  if (!USTAW_SETPRN(Value(name))) return false;
  PRNCONFGET(prn::Device, Value(name));
  return true;
}

}  // namespace kpr
