#include "print/spreadsheets/xlsx_workbook.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "print/spreadsheets/file_dialogs.h"
#include "print/reports/line_report.h"
#include "print/printers/printer_config.h"
#include "print/spreadsheets/spreadsheet_export.h"

extern char** environ;

namespace kpr {

namespace {

namespace fs = std::filesystem;

// Where the workbook went, whole, as the print file's path is shown: a name
// the operator typed may be relative to a folder they cannot see.
void tell_saved(const std::string& host_path) {
  std::error_code ec;
  const fs::path full = fs::absolute(host_path, ec);
  ui_bridge::alert(std::string("Arkusz zapisano w pliku;"_cp) + cp::from_utf8(ec ? host_path : full.string()));
}

// The workbook's temporary file in the current directory, until the user
// keeps or drops it.
constexpr std::string_view kTemporaryPrefix = "kpr_arkusz_";

bool executable_on_path(const char* name) {
  const char* path = ::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The directory the workbook is shown from: DODEXCDIR, else the current one.
std::string show_directory() {
  Value dir = vars::get("DODEXCDIR");
  std::string d = dir.is_text() ? std::string(alltrim(dir.text())) : std::string();
  if (d.empty()) return fs::current_path().string();
  auto found = paths::find_existing(d);
  return fs::absolute(found ? *found : paths::to_host(d)).string();
}

// A name of the user's words only: no directory parts in a document name.
std::string file_stem(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) c = '_';
  name = std::string(alltrim(name));
  return name.empty() ? std::string("raport") : name;
}

}  // namespace

bool desktop_opener_available() {
  const char* x = ::getenv("DISPLAY");
  const char* w = ::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) return false;
  return executable_on_path("xdg-open");
}

bool open_with_desktop(const std::string& host_path) {
  std::string file = host_path;
  char* argv[] = {const_cast<char*>("xdg-open"), file.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TOleDrvr::~TOleDrvr() {
  if (book_ && !written_) {
    // Never closed by its owner: the temporary file goes.
    workbook_close(book_);
    book_ = nullptr;
  }
  if (!temp_.empty() && !closed_) ::unlink(temp_.c_str());
  release_hold();
}

void TOleDrvr::release_hold() {
  if (hold_ >= 0) ::close(hold_);
  hold_ = -1;
}

bool TOleDrvr::Create() {
  const std::string dir = fs::current_path().string();
  // Workbooks of sessions that ended before theirs was kept or dropped go
  // first; one another session is still making is held and stays.
  files::stray_temporaries(dir, kTemporaryPrefix, ".xlsx", true, files::temporary_left);
  files::TempFile t = files::create_exclusive_temp(dir, kTemporaryPrefix, ".xlsx");
  if (t.fd < 0) {
    cMsgErr = std::strerror(t.error);
    return false;
  }
  // Held for as long as the workbook lives, so that it is never taken for
  // a stray one.
  files::hold_temporary(t.fd);
  hold_ = t.fd;
  temp_ = t.path;
  book_ = workbook_new(temp_.c_str());
  if (!book_) {
    cMsgErr = lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED);
    ::unlink(temp_.c_str());
    temp_.clear();
    release_hold();
    return false;
  }
  sheet_ = workbook_add_worksheet(book_, "Arkusz1");
  format_ = workbook_add_format(book_);
  SetFont(cFont);
  SetSize(iSize);
  lInitOle = sheet_ && format_;
  return lInitOle;
}

void TOleDrvr::SetFont(std::string_view name) {
  cFont = std::string(name);
  if (format_ && !written_) format_set_font_name(format_, cp::to_utf8(cFont).c_str());
}

void TOleDrvr::SetSize(int points) {
  iSize = points;
  if (format_ && !written_) format_set_font_size(format_, double(points));
}

void TOleDrvr::SetCell(int row, int column, std::string_view utf8) {
  if (!lInitOle || written_ || row < 1 || column < 1) return;
  std::string text(utf8);
  // A leading "=" would make a formula of a report's text.
  if (!text.empty() && text[0] == '=') text[0] = ' ';
  const CellValue v = classify_cell(text);
  const lxw_row_t r = lxw_row_t(row - 1);
  const lxw_col_t c = lxw_col_t(column - 1);
  if (v.number)
    worksheet_write_number(sheet_, r, c, std::strtod(v.text.c_str(), nullptr), format_);
  else
    worksheet_write_string(sheet_, r, c, text.c_str(), format_);
}

// Writes the workbook into its temporary file (once).
bool TOleDrvr::finish() {
  if (written_) return cMsgErr.empty();
  written_ = true;
  lxw_error e = workbook_close(book_);
  book_ = nullptr;
  if (e != LXW_NO_ERROR) {
    cMsgErr = lxw_strerror(e);
    return false;
  }
  return true;
}

// Moves the temporary file to the target; without `replace` an existing
// target is never touched.
bool TOleDrvr::save_as(const std::string& target, bool replace) {
  if (!finish()) return false;
  // Into the installation only: a folder (or a name) that is a link to
  // another place is refused, as every file the program writes is. The
  // folder is checked as opened and the workbook goes into that very one,
  // whatever its name leads to a moment later; the last name is never
  // followed (a link there is replaced, or kept without `replace`).
  if (!paths::inside_installation(target)) {
    errno = EACCES;
    return false;
  }
  const int folder = paths::open_inside(files::directory_of(target), O_RDONLY | O_DIRECTORY);
  if (folder < 0) return false;
  const std::string name = files::file_name_of(target);
  const bool moved = replace ? ::renameat(AT_FDCWD, temp_.c_str(), folder, name.c_str()) == 0
                             : ::linkat(AT_FDCWD, temp_.c_str(), folder, name.c_str(), 0) == 0;
  const int err = errno;
  ::close(folder);
  if (!moved) {
    errno = err;
    return false;
  }
  if (!replace) ::unlink(temp_.c_str());
  closed_ = true;
  release_hold();
  return true;
}

bool TOleDrvr::save_as_named() {
  SaveDialog d{"Zapis arkusza", "Skoroszyt (*.xlsx)", "xlsx", file_stem(document) + ".xlsx", {}};
  Value name = save_file_dialog(d);
  if (!name.is_text()) return false;
  auto found = paths::find_existing(name.text());
  const std::string target = found ? *found : paths::to_host(name.text());
  if (!save_as(target, true)) {
    // Refused or failed, the user hears where it did not go; the workbook
    // itself is still kept for another name.
    if (cMsgErr.empty())
      ui_bridge::alert(std::string("Nie udało się zapisać arkusza w pliku;"_cp) + name.text());
    return false;
  }
  tell_saved(target);
  return true;
}

void TOleDrvr::drop() {
  if (closed_) return;
  if (book_ || written_) finish();
  ::unlink(temp_.c_str());
  closed_ = true;
  release_hold();
}

bool TOleDrvr::SetVisible(bool show) {
  if (!show || !lInitOle || closed_) return false;
  if (!desktop_opener_available()) {
    // Nothing can show it: the user names the file instead.
    return save_as_named();
  }
  const std::string dir = show_directory();
  const std::string stem = cp::to_utf8(file_stem(document));
  for (int n = 1; n < 10000; ++n) {
    std::string target = dir + "/" + stem + (n > 1 ? "_" + std::to_string(n) : std::string()) + ".xlsx";
    if (fs::exists(target)) continue;
    if (!save_as(target, false)) {
      if (errno == EEXIST) continue;
      return false;
    }
    open_with_desktop(target);
    return true;
  }
  return false;
}

bool TOleDrvr::CloseWorkBook() { return closed_ || !lInitOle; }

void TOleDrvr::Quit() {
  while (!CloseWorkBook()) {
    const int answer = ui_bridge::alert(
        "Arkusz nie został zapamiętany.;Zapis - zapisanie go do pliku o podanej nazwie,;"
        "Porzucenie zmian - arkusz nie zostanie nigdzie zapisany."_cp,
        {"Otwarcie MS Excel", "Zapis", std::string("Porzucenie zmian")});
    if (answer == 1) {
      SetVisible(true);
    } else if (answer == 2) {
      save_as_named();
    } else {
      drop();
      ui_bridge::alert("Arkusz nie został zapisany w żadnym pliku."_cp);
    }
    if (!cMsgErr.empty() && !closed_) {
      // The workbook could not be written at all: there is nothing to keep.
      ui_bridge::alert(std::string("Nie udało się zapisać arkusza;"_cp) + cMsgErr);
      drop();
    }
  }
}

void TOleDrvr::Destroy() { Quit(); }

// --- The export target -----------------------------------------------------------------------

void PRNTOEXCEL(const Value& document) {
  const Value through = PRNCONFGET(prn::ThroughDevice);
  PRNCONFGET(prn::ThroughDevice, Value(true));
  ui_bridge::status(Value(std::string("Proszę czekać, trwa przygotowanie arkusza..."_cp)));
  auto driver = TOleDrvr::New();
  driver->document = document.is_text() && !alltrim(document.text()).empty() ? document.text() : GCFGNS() + "_raport";
  workbook_driver() = driver;
  spreadsheet_cells() = 0;
  // However the export ends (an error that ends the module too), its
  // workbook is no longer the export in progress and a workbook nobody
  // kept goes with it.
  struct Finish {
    std::shared_ptr<TOleDrvr> driver;
    Value through;
    ~Finish() {
      driver->drop();
      workbook_driver().reset();
      workbook_row() = 0;
      PRNCONFGET(prn::ThroughDevice, through);
    }
  } finish{driver, through};
  if (driver->Create()) {
    ui_bridge::status({});
    workbook_row() = 1;
    WYDRUK0(document);
    Value open = vars::get("DODEXCOPEN");
    if (spreadsheet_cells() == 0) {
      // Nothing to show: the workbook goes, and the user hears why.
      driver->drop();
      ui_bridge::alert(std::string("Brak danych do wydruku"));
    } else if (open.logical() &&
        ui_bridge::alert("Raport został zapisany do arkusza.;(arkusz nie jest jeszcze zapisany w pliku);Otworzyć MS Excel ?"_cp, {"Tak", "Nie"}) == 1)
      driver->SetVisible(true);
    driver->Quit();
  } else {
    ui_bridge::status({});
    ui_bridge::alert(std::string("Nie udało się utworzyć arkusza;"_cp) + driver->cMsgErr);
  }
}

}  // namespace kpr
