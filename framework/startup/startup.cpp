/*
 * Starts a module: STARTER runs the environment set-up on every call, and on its first call also
 * reads the launcher hand-over and logs the user in; it then decides whether the module's loop
 * goes on. All per-run state sits in one StartupState reached through state(), which reset_startup
 * replaces wholesale. DASTA does the full set-up only while the public variable S is not yet text.
 * Once create_public_settings has made S, later calls only redraw the header. Window geometry is
 * kept as text records in the registry, and the launcher hand-over is a fixed 27-byte message read
 * from a descriptor with a timeout.
 */
#include "framework/startup/startup.h"

#include <sys/stat.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "framework/settings/ini_file.h"
#include "framework/module_identity.h"
#include "framework/settings/parameter_store.h"
#include "framework/startup/startup_placeholders.h"
#include "framework/settings/typed_value_text.h"
#include "framework/settings/workstation_settings.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

namespace kpr {
namespace {

constexpr std::string_view kHandoverToken = "WIN_VANT_IF";
// The token's 11 characters plus the 16-character flag; the flag is always the message's last 16
// bytes.
constexpr size_t kHandoverSize = 27;
constexpr size_t kFlagSize = 16;

struct StartupState {
  // Makes the login, the hand-over read and the start times happen on the first STARTER call only.
  bool first_call = true;
  bool logged_in = false;
  Value mode;
  std::string menu_script;
  int arch = 0;
  std::string logged_time, run_time;
  // Stays empty until a valid hand-over arrives; while it is empty STARTER never marks the
  // launcher as running.
  std::string instance_flag;
  bool launcher_running = false;
  bool i_am_shell = false;
  // Descriptor 0, standard input, unless a test sets another.
  int handover_fd = 0;
  // The font data the console does not keep.
  int font_weight = 400;
  int font_quality = 0;
};

StartupState& state() {
  static StartupState s;
  return s;
}

// Compares case-insensitively through upper852, so the letter passed must be upper case; for
// example "mh" contains 'M'.
bool has_letter(std::string_view mode, char letter) {
  for (char c : mode)
    if (upper852(static_cast<unsigned char>(c)) == static_cast<unsigned char>(letter)) return true;
  return false;
}

// Answers nil when the function is not registered, so optional hooks can be called without
// checking first.
Value call_if_registered(std::string_view name, std::initializer_list<Value> args) {
  if (!functions::exists(name)) return {};
  std::vector<Value> a(args);
  return functions::call(name, a);
}

// Declares the name public and overwrites whatever it held.
void make_public(std::string_view name, Value v) { vars::declare_public(name) = std::move(v); }

Value array_of(size_t n, const Value& fill = {}) {
  Array a(n, fill);
  return Value::array(std::move(a));
}

// The key macros' closures: n pushes what closure n of TKLAWBLOCK answers.
Value macro_closures() {
  Array a;
  // Slot 1 stays nil, so closure n sits at position n. That gives 1 + 11 = 12 slots, matching
  // TKLAWSTRING and TKLAWBLOCK.
  a.push_back(Value());
  for (int n = 2; n <= 12; ++n)
    a.push_back(Value::block([n](std::span<Value>) -> Value {
      // TKLAWBLOCK is read when the key is pressed, not when the closure is built, so macros
      // loaded later take effect.
      Value blocks = vars::get("TKLAWBLOCK");
      if (!blocks.is_array()) return {};
      Value b = at(blocks, size_t(n));
      if (!b.is_block()) return {};
      Value text = b.call();
      if (text.is_text()) console().push_text(text.text(), true);
      return {};
    }));
  return Value::array(std::move(a));
}

// Default values of the public settings. CZYT_DOD_PAR later overwrites PRNBELL, PRNPRZER, PRNTF,
// PRNTR and FLAGMTEWID from the workstation file.
void create_public_settings() {
  const char* standard = "7/0,0/7,0";
  const char* second = "7+/0,0/7,0";
  const char* inverse = "0/7,7/0,0";
  make_public("C_S", standard);
  make_public("C_1", second);
  make_public("C_I", inverse);
  make_public("C_I1", inverse);
  make_public("C_B", inverse);
  make_public("C_R", standard);
  make_public("C_R1", second);
  make_public("C_K", second);
  make_public("C_H", second);
  make_public("IND", "NTX");
  make_public("MEMMEMO", false);
  make_public("MAXHASLO", 25);
  make_public("PRNBELL", 1);
  make_public("PRNDW", "W");
  make_public("PRNELITE", "chr(27)+\"M\"");
  make_public("PRNKONDE", "chr(15)");
  make_public("PRNLW", 65);
  make_public("PRNNORMA", "chr(18)");
  make_public("PRNPAP", "C");
  make_public("PRNPRN", "LPT1");
  make_public("PRNPRZER", 2);
  make_public("PRNTF", 5);
  make_public("PRNTR", 5);
  make_public("PRNWYS", true);
  for (const char* m : {"DODMOUSEBTN", "DODMOUSEBTNREV", "DODMOUSEMOVE", "DODMOUSEDBL", "DODMOUSEDBLREV"})
    make_public(m, Value());
  make_public("S", "Vant Plus");
  make_public("TKLAWSTRING", array_of(12));
  make_public("TKLAWBLOCK", array_of(12));
  make_public("TKLAWEVAL", macro_closures());
  make_public("DODEXCDIR", "");
  make_public("DODEXCOPEN", true);
  make_public("FLAGMTEWID", false);
}

// Ctrl+F10: the free-memory caption on or off; inside a menu the menu is
// left (Enter) and drawn anew instead of running the item.
Value toggle_memory_caption(std::span<Value>) {
  Value& memo = vars::declare_public("MEMMEMO");
  memo = !memo.logical();
  call_if_registered("DISPMEMO", {});
  // WSK_KON holding a logical marks that a menu is running. Setting it false and pushing Enter
  // leaves the menu, so it is drawn anew instead of running the highlighted item.
  if (console().last_key() == key::function_key(10, key::Ctrl)) {
    Value* flag = vars::find("WSK_KON");
    if (flag && flag->is_logical()) {
      *flag = false;
      console().push_key(key::Enter);
    }
  }
  Value* pozs = vars::find("POZS");
  // POZS, when it holds text, is reset to a single space.
  if (pozs && pozs->is_text()) *pozs = " ";
  return {};
}

// Ctrl+P: the print-file viewer, with the program's hot keys off meanwhile.
Value print_file_viewer(std::span<Value>) {
  Console& c = console();
  Console::KeyBindings saved = c.key_bindings(), reduced;
  // Only bindings with codes below -50 or above 430 stay active while the viewer runs; the saved
  // set is put back afterwards.
  for (const auto& [code, action] : saved)
    if (code < -50 || code > 430) reduced[code] = action;
  c.set_key_bindings(reduced);
  call_subsystem("PRNVIEWPRN", placeholders::print_output, {Value("*.PRN")});
  c.set_key_bindings(saved);
  return {};
}

void bind_global_keys() {
  Console& c = console();
  c.set_key(key::function_key(10, key::Shift), Value::block([](std::span<Value>) -> Value {
              return call_subsystem("HASLO0", placeholders::users);
            }));
  c.set_key(key::function_key(10, key::Ctrl), Value::block(toggle_memory_caption));
  // Key code 16 is Ctrl+P.
  c.set_key(16, Value::block(print_file_viewer));  // Ctrl+P
  c.set_key(key::F1, Value());
}

void apply_settings() {
  Settings& s = settings();
  s.exact = false;
  s.deleted = true;
  // Only whether the year had four digits survives. For example, a format containing "yyyy"
  // becomes "yyyy.mm.dd", and any other becomes "yy.mm.dd".
  bool century = s.date_format.find("yyyy") != std::string::npos;
  s.date_format = century ? "yyyy.mm.dd" : "yy.mm.dd";
  s.epoch = 1930;
  call_if_registered("READINSERT", {Value(false)});
}

// The module's help table: the family's help table definition with the
// module's own file names.
void open_module_help_table(std::string_view short_code) {
  // Both functions are needed; without either, no help table is opened.
  if (!functions::exists("VANTFILE") || !functions::exists("DBFOPEN")) return;
  Value def = call_if_registered("VANTFILE", {Value(1)});
  if (!def.is_array() || def.arr().size() < 8) return;
  // With short code "KPR" the data file becomes "BHKPR.DBF"; the positions used here are 0-based,
  // while at() counts from 1.
  def.arr()[4] = "BH" + std::string(left(short_code, 8)) + ".DBF";
  Value indexes = at(def, 8);
  if (indexes.is_array()) {
    Array renamed;
    int n = 0;
    for (const Value& ix : indexes.arr()) {
      ++n;
      // Entries that are not arrays, or are empty, are kept unchanged but still count towards n.
      // So the second index is always numbered 2, for example "HKPR2.NTX".
      if (!ix.is_array() || ix.arr().empty()) {
        renamed.push_back(ix);
        continue;
      }
      Array copy = ix.arr();
      copy[0] = "H" + std::string(left(short_code, 7)) + std::to_string(n) + ".NTX";
      renamed.push_back(Value::array(std::move(copy)));
    }
    def.arr()[7] = Value::array(std::move(renamed));
  }
  call_if_registered("DBFOPEN", {def, Value("H")});
}

int number_or(const Value& v, int fallback) { return v.is_number() ? to_int(v.number()) : fallback; }

}  // namespace

// ---------------------------------------------------------------------------
// STARTER and the environment.

bool STARTER(const Value& module, const Value& mode, const Value& extra) {
  StartupState& st = state();
  std::string m = mode.is_text() ? mode.text() : std::string();
  st.mode = m;
  // Geometry, architecture and the environment set-up run on every call, before the first-call
  // branch.
  GETWINPROPERTY();
  CHECKREG();
  SAMBA(Value(m));
  const bool launcher_mode = has_letter(m, 'M');
  console().set_title(launcher_mode ? kLauncherTitle : std::string_view(GCFGNSS()));
  console().set_icon("wvant.ico");

  st.menu_script = installation_directory() + "wmenu.scr";
  // The installation's wmenu.scr is preferred. One in the current directory is used only when the
  // installation's is missing.
  if (!paths::find_existing(st.menu_script) && paths::find_existing("wmenu.scr")) st.menu_script = "wmenu.scr";

  bool login_ok = true;
  if (st.first_call) {
    if (!IAMSHELL()) {
      READMSGFROMPRNT();
      // A terminal has no launcher window to look for: the launcher runs
      // when the session the hand-over names is open.
      std::string session = KEYWINVANT();
      // KEYWINVANT always ends in "\", which is dropped here to name the session key itself.
      session.pop_back();
      if (!st.instance_flag.empty() && registry::read_text(session, "SHELL") == "1") st.launcher_running = true;
    }
    st.logged_time = st.run_time = time_text();
    // Mode letter H skips the login, and login_ok stays true.
    bool ok = has_letter(m, 'H');
    if (!ok) {
      Value r = call_subsystem("UZYTKOWNIK", placeholders::users, {Value(false), module, Value(m)});
      login_ok = r.is_logical() && r.logical();
      ok = login_ok;
    }
    // In launcher mode the login also needs MAKE_MENU to succeed before the user counts as logged
    // in.
    if (ok && (!launcher_mode || call_subsystem("MAKE_MENU", placeholders::launcher, {}).logical()))
      st.logged_in = true;
  }
  call_subsystem("READMAILPARAMS", placeholders::mail_parameters, {});

  // A module without M answers true on its first call only. A launcher answers START_MENU's result
  // on every call while logged in.
  bool result;
  if (launcher_mode) {
    result = st.logged_in && call_subsystem("START_MENU", placeholders::launcher, {}).logical();
  } else {
    result = st.first_call;
  }
  // A failed login forces false, even in launcher mode.
  if (!login_ok) result = false;
  st.first_call = false;

  // The "KEYB=" prefix is matched case-insensitively, and the keys are typed only after a
  // successful start.
  if (result && extra.is_text() && extra.text().size() >= 5 && upper852(left(extra.text(), 5)) == "KEYB=")
    console().keyboard(substr(extra.text(), 6));
  return result;
}

std::string GETSTARTERMODE() { return state().mode.is_text() ? state().mode.text() : std::string(); }

bool SAMBA(const Value& mode) { return DASTA(mode); }

bool DASTA(const Value& mode_value) {
  std::string mode = mode_value.is_text() ? mode_value.text() : std::string();
  apply_settings();
  bind_global_keys();
  if (GCFGNSS().empty()) GCFGNSS(GCFGNS());
  // S already holding text means the set-up has been done, so only the header row is redrawn.
  if (vars::get("S").is_text()) {
    RAMA0();
    return true;
  }
  // The public defaults must exist before the parameter store, the installation settings and the
  // workstation file overwrite them. The installation directory is opened after them, once DIRINST
  // may have changed.
  create_public_settings();
  INITDEFPRMS();
  read_installation_settings();
  CZYT_DOD_PAR();
  installation_held();
  mode = upper852(mode);
  settings().exclusive = false;
  call_if_registered("UST_KOLORC", {});
  call_if_registered("ALWORKINIT", {});
  INITMODULE(GCFGNS(), mode);
  if (has_letter(mode, 'H')) {
    Value record = call_subsystem("H_SETGET", placeholders::users, {});
    // In mode H the fifth element of the users record is set to 26 '0' characters.
    if (record.is_array() && record.arr().size() >= 5) record.arr()[4] = std::string(26, '0');
  }
  Console& c = console();
  c.clear(0, 0, c.max_row(), c.max_col());
  RAMA0(Value(GCFGNSSS()));
  ui_bridge::status(Value());
  // Mode letter P skips the printer. Otherwise a configured printer that cannot be set ends the
  // module through QUITPROGRAM's ModuleExit.
  if (!has_letter(mode, 'P')) {
    call_subsystem("PRNGETCONFIG", placeholders::printer_setup, {});
    Value name = call_subsystem("PRNCONFGET", placeholders::printer_setup, {Value(11)});
    if (name.is_text() && !std::string(alltrim(name.text())).empty() && !USTAW_SETPRN(name)) QUITPROGRAM();
  }
  settings().exclusive = false;
  call_subsystem("READTKLAW", placeholders::key_macros, {});
  // The macros act from here on, the login's fields included; register
  // screens switch them off while they run and back on when they end.
  call_subsystem("CZYT_DEF_KLAW", placeholders::key_macros, {});
  return true;
}

void INITMODULE(std::string_view short_code, std::string_view mode) {
  if (!has_letter(mode, 'I')) open_module_help_table(short_code);
  // With short code "kpr" the hook called is "KPRSTART", and only when it is registered.
  std::string hook = upper852(short_code) + "START";
  if (functions::exists(hook)) functions::call(hook);
}

std::string menu_script_name() { return state().menu_script; }

std::string installation_directory() {
  Value d = vars::get("DIRINST");
  if (d.is_text()) return std::string(alltrim(d.text()));
  return "\\TQ\\INSTAL\\";
}

namespace {
// Set only through set_installation_held_hook_for_tests.
std::function<void()> g_installation_held_hook;

// The installation as opened at the start, with what named it then: the
// configuration (root, drive, DIRINST), never what the name leads to now.
struct HeldInstallation {
  std::string named;
  paths::InsideDir dir;
};
HeldInstallation& held_installation() {
  static HeldInstallation h;
  return h;
}
}  // namespace

paths::InsideDir installation_held() {
  HeldInstallation& h = held_installation();
  // Root, the host form of "\" and the installation directory, joined by newlines. A change in any
  // of them opens the directory again.
  const std::string named = paths::root() + '\n' + paths::to_host("\\") + '\n' + installation_directory();
  // Opened once for the run: a recovery's checks are against the
  // directory the start opened, not against a second open by its name.
  // Only a configuration that names another place opens it again, or a
  // held directory that was removed (it holds nothing any more).
  struct stat st {};
  // A link count of 0 from fstat means the held directory was removed.
  if (!h.dir.ok() || h.named != named || ::fstat(h.dir.fd(), &st) != 0 || st.st_nlink == 0) {
    h.dir = paths::InsideDir(paths::to_host(installation_directory()));
    h.named = named;
  }
  // Each caller gets its own copy; the test hook runs only after the copy is taken.
  paths::InsideDir home = h.dir.copy();
  if (g_installation_held_hook) g_installation_held_hook();
  return home;
}

void set_installation_held_hook_for_tests(std::function<void()> hook) { g_installation_held_hook = std::move(hook); }

void read_installation_settings() {
  const std::string file = installation_directory() + std::string(kInstallationSettings);
  auto host = paths::find_existing(file);
  std::string bytes;
  if (!host) return;
  // The file is read with a size limit. Only an over-long file is reported; any other read error
  // leaves the flag silently.
  if (const int err = paths::read_inside(*host, bytes, paths::kMostTextSettings)) {
    if (err == EFBIG) ui_bridge::alert(paths::too_long_text(file, paths::kMostTextSettings));
    return;
  }
  TIniFile ini = TIniFile::FromBytes(std::string(kInstallationSettings), bytes);
  std::string value(alltrim(ini.ReadString(kInstallationSection, kStandaloneKey)));
  // Lower-cased, so ".T." counts too; any other value leaves the standalone flag unchanged.
  for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (value == ".t." || value == ".f.") set_standalone_installation(value == ".t.");
}

// ---------------------------------------------------------------------------
// Window geometry.

Value GETWINPROPERTY(const Value& name_value) {
  StartupState& st = state();
  Console& c = console();
  std::string name = name_value.is_text() ? name_value.text() : GCFGNSS();
  const int desktop_w = c.desktop_width_px(), desktop_h = c.desktop_height_px();
  std::string stored = registry::read_text(kWindowsKey, name);
  Value record;
  bool use_default = stored.empty();
  if (!use_default) {
    // Fields 1 to 7, counted from 1, are x, y, font, height, width, weight and quality, as
    // SETWINPROPERTY writes them. The font, its size and the quality are required, while the
    // weight keeps its previous value when it is missing.
    record = S2A(stored);
    if (at(record, 3).is_text() && at(record, 4).is_number() && at(record, 5).is_number() &&
        at(record, 7).is_number()) {
      c.set_font(at(record, 3).text(), to_int(at(record, 4).number()), to_int(at(record, 5).number()));
      st.font_weight = number_or(at(record, 6), st.font_weight);
      st.font_quality = to_int(at(record, 7).number());
    } else {
      use_default = true;
    }
  }
  c.clear(0, 0, c.max_row(), c.max_col());
  if (!use_default) {
    Value x = at(record, 1), y = at(record, 2);
    // The saved position is used only when it lies on the desktop; otherwise the whole default
    // applies, font included.
    if (x.is_number() && y.is_number() && x.number() >= 0 && x.number() < desktop_w && y.number() >= 0 &&
        y.number() < desktop_h)
      c.set_position(to_int(x.number()), to_int(y.number()));
    else
      use_default = true;
  }
  if (use_default) {
    c.set_position(0, 0);
    // The default font size comes from the desktop size; for example, 1920×1080 pixels gives
    // height 45 and width 24.
    c.set_font(c.main_window().font, desktop_h / 24, desktop_w / 79);
  }
  // The parsed record is answered whenever it is an array, even when its values were rejected.
  return record.is_array() ? record : Value();
}

bool SETWINPROPERTY(const Value& name_value) {
  const StartupState& st = state();
  const MainWindow& w = console().main_window();
  std::string name = name_value.is_text() ? name_value.text() : GCFGNSS();
  Value record = make_array({w.x, w.y, w.font, w.font_height, w.font_width, st.font_weight, st.font_quality});
  return registry::write_text(kWindowsKey, name, A2S(record)) == registry::kOk;
}

int CHECKREG() {
  // Only a 32-bit process on a 64-bit Windows answers 1; this build never is one.
  state().arch = 2;
  return state().arch;
}

int GETARCHOS() { return state().arch; }

// ---------------------------------------------------------------------------
// The launcher hand-over.

int READMSGFROMPRNT() {
  int fd = state().handover_fd;
  // A terminal would wait for the operator to type; the launcher always
  // hands over through a pipe or a file.
  if (isatty(fd)) return 0;
  return read_handover(fd);
}

int read_handover(int fd) {
  std::string got;
  char buf[kHandoverSize];
  // Reads at most 27 bytes, each wait lasting up to 1000 ms. A timeout or end of file stops early;
  // interruptions are retried and read errors answer the DOS code.
  while (got.size() < kHandoverSize) {
    // The launcher writes at once; a pipe nobody writes to must not hang
    // the start.
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(fd, buf, kHandoverSize - got.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return files::dos_error_code(errno);
    }
    if (n == 0) break;
    got.append(buf, size_t(n));
  }
  // Only exactly 27 bytes starting with the token set the flag; a short or foreign message still
  // answers 0.
  if (got.size() == kHandoverSize && got.compare(0, kHandoverToken.size(), kHandoverToken) == 0)
    state().instance_flag = got.substr(kHandoverSize - kFlagSize);
  return 0;
}

int WRITEMSGTOCHLD(int fd) {
  // The flag is padded to 16 characters so the message keeps the size read_handover expects.
  // Partial writes are continued until everything is written.
  std::string msg = std::string(kHandoverToken) + padr(state().instance_flag, long(kFlagSize));
  size_t done = 0;
  while (done < msg.size()) {
    ssize_t n = ::write(fd, msg.data() + done, msg.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return files::dos_error_code(errno);
    }
    done += size_t(n);
  }
  return 0;
}

std::string GETINSTANCEFLAG() { return state().instance_flag; }
void set_instance_flag(std::string flag) { state().instance_flag = std::move(flag); }
std::string KEYWINVANT() { return std::string(kShellKey) + state().instance_flag + "\\"; }
bool IS_SHELL() { return state().launcher_running; }
void set_launcher_running(bool running) { state().launcher_running = running; }
bool IAMSHELL() { return state().i_am_shell; }
void set_i_am_shell(bool shell) { state().i_am_shell = shell; }
void set_handover_input(int fd) { state().handover_fd = fd; }
int handover_input() { return state().handover_fd; }

std::string GETLOGGEDTIME() { return state().logged_time; }
std::string GETRUNTIME() { return state().run_time; }

// ---------------------------------------------------------------------------

[[noreturn]] void QUITPROGRAM() {
  Console& c = console();
  c.set_colours(kDefaultColours);
  c.clear_window();
  // It ends the module by throwing, so the caller that catches ModuleExit decides what happens
  // next.
  throw ModuleExit(0);
}

void KBDSLEEP(const Value& seconds) {
  if (!seconds.is_number()) return;
  Console& c = console();
  const double end = c.clock() + seconds.number();
  // The remaining time is recomputed from the clock after each wait. A wait that returns early for
  // input therefore does not shorten the sleep, and zero or negative seconds return at once.
  for (double left = seconds.number(); left > 0; left = end - c.clock()) c.wait(left, Input::All);
}

// This clears the flag, the mode, the times and the shell markers, and it makes the next STARTER
// call a first call again.
void reset_startup() { state() = StartupState(); }

}  // namespace kpr
