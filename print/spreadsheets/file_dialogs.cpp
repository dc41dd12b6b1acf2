/*
 * Asks for the name of a file to save and loops until the user cancels or gives a name that can be
 * written. with_extension adds the extension only when the name's last part has no dot, and
 * write_error tests whether the file can be written. save_file_dialog asks again after an empty
 * name, a refused replacement or an access error.
 */
#include "print/spreadsheets/file_dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "framework/errors/error_texts.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

constexpr int kNameWidth = 60;

// Only a dot after the last slash counts, so "a.b\c" with "XML" becomes "a.b\c.XML" while "x.txt"
// stays as it is.
std::string with_extension(std::string name, const std::string& extension) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  if (!extension.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
    name += "." + extension;
  return name;
}

// 0 when the file can be written (an existing one is left as it is).
int write_error(const std::string& name, std::string* host) {
  // An existing file is opened for writing without O_CREAT or O_TRUNC, so its contents stay as
  // they were.
  if (auto found = paths::find_existing(name)) {
    *host = *found;
    int fd = paths::open_inside(*found, O_WRONLY);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  *host = paths::to_host(name);
  // O_EXCL stops a file made in the meantime from being taken for a new one, and the empty test
  // file is unlinked right after.
  int fd = paths::open_inside(*host, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(host->c_str());
  return 0;
}

}  // namespace

Value save_file_dialog(const SaveDialog& d) {
  std::string typed = d.directory + with_extension(d.default_name, d.extension);
  for (;;) {
    // The text is padded to kNameWidth, so the field has room for a name longer than the default.
    auto cell = std::make_shared<Value>(Value(padr(typed, kNameWidth)));
    Value field = ALERTGET(cell_block(cell), "PLIK", "@S40", {}, {}, {}, {}, Value("_SAVEFILE"));
    AlertArgs a;
    a.text = Value(d.title + ";" + d.filter + ";;" + std::string("Nazwa zbioru:"_cp));
    a.choices = make_array({field});
    // Any answer other than the first button gives a nil Value, which means the user gave up.
    if (MYALERT(a) != 1) return {};
    typed = std::string(alltrim(cell->is_text() ? cell->text() : std::string()));
    // An empty name shows the box again, now with an empty field.
    if (typed.empty()) continue;
    // The extension is added again after trimming, so the existence check, the access check and
    // the result all use the same full name.
    const std::string name = with_extension(typed, d.extension);
    if (paths::find_existing(name) &&
        ui_bridge::alert(std::string("Zbiór "_cp) + name + std::string(" już istnieje.;Zastąpić go ?"_cp),
                         {"Tak", "Nie"}) != 1)
      continue;
    std::string host;
    if (int err = write_error(name, &host)) {
      ui_bridge::alert(std::string("Brak dostępu do zbioru: "_cp) + name + ";" +
                       ERRDOSDESC(files::dos_error_code(err, host)));
      continue;
    }
    return Value(name);
  }
}

}  // namespace kpr
