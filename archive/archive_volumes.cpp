#include "archive/archive_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "archive/archive_dialogs.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"
#include "ui/forms.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr::archive_volumes {

using namespace archive_ui;

bool close_volume(ArchiveControl& c) {
  if (c.handle < 0) return true;
  const bool ok = ::close(c.handle) == 0;
  c.handle = -1;
  return ok;
}

bool erase_volume(ArchiveControl& c) {
  if (c.handle < 0) return true;
  struct stat mine{};
  const bool known = ::fstat(c.handle, &mine) == 0;
  close_volume(c);
  const auto host = paths::find_existing(ARCHIVENAME(c.drive, c));
  if (!known || !host) return false;
  const size_t slash = host->rfind('/');
  const std::string name = host->substr(slash + 1);
  paths::InsideDir dir(host->substr(0, slash + 1));
  // Only the volume this run made goes: what took its name meanwhile stays.
  struct stat there{};
  if (!dir.ok() || !dir.look(name, there) || there.st_dev != mine.st_dev || there.st_ino != mine.st_ino) return false;
  return dir.remove(name) == 0;
}

std::string full_drive_text(int errnum, const std::string& drive) {
  const std::string d = std::string(alltrim(drive)) + ":";
  if (errnum == ENOSPC || errnum == EDQUOT) return std::string("Brak miejsca na dysku "_cp) + d + "!";
  if (errnum == EFBIG) return std::string("Dysk "_cp) + d + std::string(" nie przyjmuje większego zbioru!"_cp);
  return {};
}

namespace {

Value drop_down(const std::shared_ptr<Value>& cell, const std::vector<std::pair<std::string, Value>>& items,
                int default_index, const std::string& prompt, const char* help, int row, Value pre) {
  Value list = DDARNEW(default_index);
  for (const auto& [label, value] : items) DDARADD(list, Value(label), value);
  Value var = cell_block(cell);
  return BUTTONNEW(Value::block([list, var, prompt](std::span<Value>) {
                     return Value(prompt + DDARDISPLAY(list, var));
                   }),
                   Value::block([list, var](std::span<Value> a) -> Value {
                     if (BGet* b = a.empty() ? nullptr : as_get(a[0])) DDAREDIT(*b, list, var);
                     return {};
                   }),
                   Value(help), row, 0, button::DropDown, pre, {}, var.call());
}

// Enter on the drive list opens it, as Space and Tab do: a confirmation
// there would otherwise send the archive to whatever drive stood in it.
// Once the list was open, Enter moves on as in any other field.
void enter_opens_list(Value& field) {
  BGet* g = as_get(field);
  if (!g) return;
  const Value standard = g->reader;
  // The binding of Enter before the field took it; set while the field
  // holds its own binding. Opening the list by any key gives it back.
  auto before = std::make_shared<std::optional<Value>>();
  auto give_back = [before] {
    if (!before->has_value()) return;
    console().set_key(key::Enter, **before);
    before->reset();
  };
  const Value open = g->cargo_item(kCargoAction);
  g->cargo_item(kCargoAction) = Value::block([open, give_back](std::span<Value> a) -> Value {
    give_back();
    return open.is_block() ? open.call(a) : Value();
  });
  g->reader = Value::block([standard, before, give_back](std::span<Value> a) -> Value {
    *before = console().set_key(key::Enter, Value::block([give_back](std::span<Value>) -> Value {
                                  give_back();
                                  console().push_key(key::Space);
                                  return {};
                                }));
    struct Restore {
      std::function<void()> give_back;
      ~Restore() { give_back(); }
    } restore{give_back};
    return standard.is_block() ? standard.call(a) : Value();
  });
}

}  // namespace

bool parameter_dialog(ArchiveControl& c, const std::string& text) {
  const bool first = c.part == 1;
  Value only_first = Value::block([first](std::span<Value>) { return Value(first); });
  auto name = std::make_shared<Value>(Value(padr(c.name, 8)));
  auto desc = std::make_shared<Value>(Value(padr(c.description, 100)));
  auto drive = std::make_shared<Value>(Value(c.drive.substr(0, 1)));
  auto packing = std::make_shared<Value>(Value(c.compression));
  std::vector<std::pair<std::string, Value>> drive_items;
  int drive_index = 1;
  for (const auto& d : drives()) {
    drive_items.emplace_back(drive_label(d, ""), Value(std::string(1, d.letter)));
    if (std::string(1, d.letter) == drive->text()) drive_index = int(drive_items.size());
  }
  Value gets = Value::array();
  gets.arr().push_back(ALERTGET(cell_block(name), "ARCNAME", "@! XXXXXXXX", only_first,
                                Value::block([](std::span<Value> a) -> Value {
                                  BGet* g = a.empty() ? nullptr : as_get(a[0]);
                                  if (!g) return Value(true);
                                  const std::string typed(alltrim(text_of(g->var_get())));
                                  if (typed.empty()) {
                                    MYALERT(std::string("Pole musi być wypełnione!"_cp));
                                    return Value(false);
                                  }
                                  if (!plain_volume_name(typed)) {
                                    MYALERT(std::string("Nazwa zbioru może zawierać tylko litery A-Z, cyfry 0-9;i znak podkreślenia \"_\"."_cp));
                                    return Value(false);
                                  }
                                  return Value(true);
                                }),
                                Value("Nazwa zbioru   "), {}, Value("__ARCFNAME"), {}, 0, 0));
  gets.arr().push_back(ALERTGET(cell_block(desc), "ARCDESC", "@S30", only_first, {}, Value("Opis archiwum  "), {},
                                Value("__ARCFDESC"), {}, 1, 0));
  Value drive_field = drop_down(drive, drive_items, drive_index, std::string("Napęd docelowy "_cp), "__ARCDRIVE", 2, {});
  enter_opens_list(drive_field);
  gets.arr().push_back(drive_field);
  gets.arr().push_back(drop_down(packing, {{"Brak", Value(0)}, {"Szybka", Value(2)}}, c.compression == 2 ? 2 : 1,
                                 "Kompresja      ", "__ARCPACKI", 3, only_first));
  gets.arr().push_back(BUTTONOK({}, {}, 5, 12));
  gets.arr().push_back(BUTTONCANCEL({}, {}, 5, 25));
  AlertArgs a;
  a.text = Value(text + ";;Podaj parametry archiwacji");
  a.choices = gets;
  if (MYALERT(a) != 1 || console().last_key() == key::Esc) return false;
  c.name = std::string(alltrim(text_of(*name)));
  c.description = padr(text_of(*desc), 100);
  if (drive->is_text() && !drive->text().empty()) c.drive = drive->text().substr(0, 1);
  c.compression = packing->is_number() && to_int(packing->number()) == 2 ? 2 : 0;
  return true;
}

namespace {

// The parameter dialog, unless skipped; cancelled, the question whether
// to stop. Answers Go on with the volume, Again for the dialog once more,
// Stop when the operator stopped (abort set).
enum class Step { Go, Again, Stop };
Step dialog_step(ArchiveControl& c, const std::string& text, bool skip) {
  if (skip || parameter_dialog(c, text)) return Step::Go;
  const int a = ask(text + std::string(";;ARCHIWACJA NIE JEST ZAKOŃCZONA!;Przerwanie w tym momencie spowoduje;konieczność ponownej archiwacji.;;Przerwać archiwowanie?"_cp),
                    {"Nie", "Tak"});
  if (a != 2) return Step::Again;
  c.abort = true;
  return Step::Stop;
}

// The question before an existing volume is overwritten, once a run;
// false when the operator does not want it overwritten.
bool may_overwrite(ArchiveControl& c, const std::string& text, bool exists) {
  if (!exists || c.overwrite) return true;
  const int a = ask(text + ";;UWAGA - archiwum w zbiorze: " + c.drive + ":" + c.name +
                        std::string(" już istnieje!;Zawartość istniejącego archiwum zostanie ZNISZCZONA!"_cp),
                    {"Tak", "Nie"});
  if (a != 1) return false;
  c.overwrite = true;
  return true;
}

// The volume a round of the dialog names: the dialog (unless skipped,
// which holds for the first round only), the name's check (`refusal` the
// message before the error text) and the question before an existing
// volume is overwritten. Go with `name` (and `existing`, its host path
// when there is one) to make the volume.
struct Target {
  std::string name;
  std::optional<std::string> existing;
};
Step next_target(ArchiveControl& c, const std::string& text, bool& skip, const std::string& refusal, Target& t) {
  const Step step = dialog_step(c, text, skip);
  if (step != Step::Go) return step;
  skip = false;
  if (!plain_file_name(c.name)) {
    tell(refusal + error_text(EINVAL));
    return Step::Again;
  }
  t.name = ARCHIVENAME(c.drive, c);
  t.existing = paths::find_existing(t.name);
  return may_overwrite(c, text, t.existing.has_value()) ? Step::Go : Step::Again;
}

}  // namespace

bool open_new_volume(ArchiveControl& c, const std::string& text, bool skip_dialog) {
  bool skip = skip_dialog;
  const std::string refusal = text + ";;" + std::string("Błąd tworzenia zbioru archiwum!;"_cp);
  for (;;) {
    Target t;
    const Step step = next_target(c, text, skip, refusal, t);
    if (step == Step::Stop) return false;
    if (step == Step::Again) continue;
    // The first volume of an archive written over another: the old
    // catalogue would name blocks that are no longer there, so it goes
    // before them; the new one is written when the volumes are complete.
    if (t.existing && c.part == 1) {
      ArchiveControl catalogue = c;
      catalogue.part = 0;
      if (auto old = paths::find_existing(ARCHIVENAME(c.drive, catalogue))) paths::remove_inside(*old);
    }
    if (t.existing && (errno = paths::remove_inside(*t.existing)) != 0) {
      tell(text + ";;" + std::string("Błąd kasowania zbioru "_cp) + t.name + ".;" + error_text(errno) + ";");
      continue;
    }
    const int fd = paths::open_inside(paths::to_host(t.name), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0644);
    if (fd < 0) {
      const int err = errno;
      const std::string full = full_drive_text(err, c.drive);
      tell(refusal + (full.empty() ? error_text(err) : full) + ";");
      continue;
    }
    c.handle = fd;
    c.offset = 0;
    remember_drive(c.drive);
    return true;
  }
}

bool write_catalogue_volume(ArchiveControl& c, const std::string& text, bool skip_dialog, std::string_view bytes) {
  bool skip = skip_dialog;
  c.part = 0;
  const std::string refusal("Błąd zapisu katalogu archiwum!;"_cp);
  for (;;) {
    Target t;
    const Step step = next_target(c, text, skip, refusal, t);
    if (step == Step::Stop) return false;
    if (step == Step::Again) continue;
    const std::string host = t.existing ? *t.existing : paths::to_host(t.name);
    const std::string dir = host.substr(0, host.rfind('/') + 1);
    // What a run killed while writing the catalogue left beside it.
    paths::InsideDir(dir).sweep(files::temporary_prefix(host.substr(dir.size())), ".tmp");
    CMT(Value(std::string("Zapisywanie katalogu archiwum, proszę czekać..."_cp)));
    const int err = paths::replace_inside(host, bytes);
    CMT(Value());
    if (!err) {
      remember_drive(c.drive);
      return true;
    }
    const std::string full = full_drive_text(err, c.drive);
    tell(refusal + (full.empty() ? error_text(err) : full));
  }
}

}  // namespace kpr::archive_volumes
