// The launcher's children: command lines split into argument vectors,
// processes started without a shell (the hand-over on a pipe), waiting and
// reaping, the session key that marks the launcher, and the items run
// inside the launcher.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <thread>

#include "framework/alert_call.h"
#include "framework/launcher/launcher.h"
#include "framework/launcher/launcher_state.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"

extern char** environ;

namespace kpr {
namespace {

void forget_child(pid_t pid) {
  auto& kids = launcher_state().children;
  std::erase_if(kids, [pid](const RunningChild& c) { return c.pid == pid; });
}

// A write into a pipe whose reader has gone must fail, not end the
// launcher.
class IgnoreBrokenPipe {
 public:
  IgnoreBrokenPipe() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &saved_);
  }
  ~IgnoreBrokenPipe() { sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

std::string session_key_path() {
  std::string key = KEYWINVANT();
  if (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string program_of(const MenuEntry& item) {
  std::vector<std::string> words = split_command_line(item.command);
  return words.empty() ? std::string() : words[0];
}

std::string host_directory(std::string_view directory) {
  std::string dir(alltrim(directory));
  return dir.empty() ? std::string() : paths::to_host(dir);
}

bool is_directory(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The item's directory as a host directory; "" for the current one. False
// with the message when it is not there.
bool item_directory(const MenuEntry& item, std::string& host) {
  host = host_directory(item.directory);
  if (host.empty() || is_directory(host)) return true;
  const std::string dir(alltrim(item.directory));
  if (dir.size() >= 2 && dir[1] == ':' && !is_directory(paths::to_host(dir.substr(0, 2) + "\\"))) {
    call_myalert("Nieudana zmiana dysku");
    return false;
  }
  call_myalert("Nieudana zmiana katalogu");
  return false;
}

void take_back_terminal() {
  Console& c = console();
  c.take_terminal_back();
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (ch == ' ' || ch == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

namespace {

std::string& family_programs_dir() {
  static std::string dir;
  return dir;
}

// The family's program a command's first word names (by its name alone,
// or by a path, from the item's directory, that leads into the family's
// directory), as a host path; "" for any other program.
std::string family_program(const std::string& host_word, const std::string& host_dir) {
  namespace fs = std::filesystem;
  const std::string& dir = family_programs_dir();
  if (dir.empty() || host_word.empty()) return {};
  std::error_code ec;
  const fs::path family = fs::canonical(dir, ec);
  if (ec) return {};
  fs::path path;
  if (host_word.find('/') == std::string::npos) {
    path = family / host_word;
  } else {
    const fs::path base = host_dir.empty() ? fs::current_path(ec) : fs::path(host_dir);
    if (ec) return {};
    path = fs::canonical(base / host_word, ec);
    if (ec || path.parent_path() != family) return {};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  return path.string();
}

}  // namespace

void set_family_programs_dir(std::string host_dir) {
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  family_programs_dir() = std::move(host_dir);
}

StartResult start_child(const std::vector<std::string>& words, const std::string& host_dir, bool handover, int module,
                        std::string_view ident) {
  StartResult r;
  r.status = 2;
  if (words.empty() || words[0].empty()) return r;
  // Names inside the program are code page 852, the system's are UTF-8.
  std::vector<std::string> host_words;
  for (const std::string& w : words) host_words.push_back(cp::to_utf8(w));
  // A module of the family is started from the family's directory, not
  // found along the search path, and only it gets the proof.
  const std::string module_program = handover && module > 0 ? family_program(host_words[0], host_dir) : std::string();
  std::vector<char*> argv;
  for (std::string& w : host_words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2] = {-1, -1};
  if (handover && ::pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (handover) posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (!host_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, host_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = module_program.empty() ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                                  : ::posix_spawn(&pid, module_program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (handover) ::close(fds[0]);
  if (rc != 0) {
    if (handover) ::close(fds[1]);
    return r;
  }
  if (handover) {
    IgnoreBrokenPipe guard;
    // The 27 bytes the family's modules read, then, for a module of the
    // family, the proof of the login good for its one login.
    if (WRITEMSGTOCHLD(fds[1]) == 0 && !module_program.empty()) write_login_proof(fds[1], module);
    ::close(fds[1]);
  }
  launcher_state().children.push_back({pid, module, std::string(ident), words[0]});
  r.status = 0;
  r.pid = pid;
  return r;
}

int wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) break;
  }
  forget_child(pid);
  WININTERVAL();
  return status;
}

bool module_running_for(int module, std::string_view ident) {
  const std::string id(alltrim(ident));
  for (const RunningChild& c : launcher_state().children)
    if (c.module == module && upper852(alltrim(c.ident)) == upper852(id)) return true;
  if (id.empty()) return false;
  const std::string prefix = std::to_string(module) + "-";
  for (const std::string& name : registry::value_names(KEYWINVANT() + "USERS\\" + id))
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

int CTRLRUNPRG(int module, std::string_view ident, std::string_view command, std::string_view arguments,
               const std::string& host_dir) {
  if (module_running_for(module, ident)) return 1;
  std::vector<std::string> words = split_command_line(command);
  for (std::string& w : split_command_line(arguments)) words.push_back(std::move(w));
  return start_child(words, host_dir, true, module, ident).status;
}

void SETPROGRAM(const MenuEntry& item) {
  if (!IS_SHELL()) {
    run_shell_item(item);
    return;
  }
  const std::string program = program_of(item);
  const std::string name = SYSNAME(item.module);
  std::string host;
  if (!item_directory(item, host)) return;
  Console& c = console();
  const std::string header = c.save(0, 0, 0, c.max_col());
  RAMA0(Value("Trwa uruchamianie programu " + program));
  c.refresh();
  if (module_running_for(item.module, USER_IDENT())) {
    c.restore(0, 0, 0, c.max_col(), header);
    call_myalert(std::string("Moduł: "_cp) + name + "(" + program + std::string(") jest już uruchomiony."_cp));
    return;
  }
  c.leave_terminal();
  StartResult r = start_child(split_command_line(item.command), host, true, item.module, USER_IDENT());
  if (r.status == 0) wait_child(r.pid);
  take_back_terminal();
  c.restore(0, 0, 0, c.max_col(), header);
  if (r.status != 0) call_myalert(std::string("Błąd wywołania programu: "_cp) + name + "(" + program + ")");
  c.sleep(0.7);
}

void run_shell_item(const MenuEntry& item) {
  std::string host;
  if (!item_directory(item, host)) return;
  Console& c = console();
  const std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  const std::string colour = c.colour_string();
  if (item.clear_screen) {
    c.set_colour("W/N");
    c.clear_window();
  }
  c.leave_terminal();
  StartResult r = start_child(split_command_line(item.command), host, false, item.module, USER_IDENT());
  if (r.status == 0) wait_child(r.pid);
  take_back_terminal();
  if (r.status != 0) call_myalert(std::string("Błąd wywołania programu: "_cp) + SYSNAME(item.module) + "(" + program_of(item) + ")");
  if (item.pause) {
    c.write(c.max_row(), 0, "Aby powrócić do TQ-VANT naciśnij dowolny klawisz"_cp);
    c.inkey(0);
  }
  c.set_colour(colour);
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
}

// ---------------------------------------------------------------------------

bool SETSHELL() {
  std::string flag;
  for (;;) {
    flag = dtos(today()) + time_text();
    if (!registry::key_exists(std::string(kShellKey) + flag)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  set_instance_flag(flag);
  const bool ok = registry::write_value(session_key_path(), "SHELL", {registry::Value::Number, {}, 1}) == registry::kOk;
  set_i_am_shell(true);
  set_launcher_running(true);
  return ok;
}

bool CLEARSHELL() {
  const bool ok = registry::delete_tree(session_key_path()) == registry::kOk;
  set_i_am_shell(false);
  set_launcher_running(false);
  return ok;
}

// Only the launcher's own children: a process another part of the program
// started stays for its owner to wait for.
void WININTERVAL() {
  std::vector<pid_t> ended;
  for (const RunningChild& c : launcher_state().children) {
    int status = 0;
    pid_t got = ::waitpid(c.pid, &status, WNOHANG);
    if (got == c.pid || (got < 0 && errno == ECHILD)) ended.push_back(c.pid);
  }
  for (pid_t pid : ended) forget_child(pid);
}

int SHELLINKEY() {
  for (;;) {
    WININTERVAL();
    int k = console().inkey(0.2);
    if (k != 0) return k;
  }
}

pid_t GETPROCHANDLER(std::string_view ident) {
  for (const RunningChild& c : launcher_state().children)
    if (upper852(alltrim(c.ident)) == upper852(alltrim(ident))) return c.pid;
  return 0;
}

Value GETACTIVEMODS() {
  WININTERVAL();
  Array list;
  for (const RunningChild& c : launcher_state().children)
    list.push_back(make_array({Value(c.module), Value(c.ident), Value(double(c.pid))}));
  return Value::array(std::move(list));
}

void SETIDENTPROG(const Value& x) { launcher_state().ident_prog = x; }
Value GETIDENTPROG() { return launcher_state().ident_prog; }

std::string ISACTIVEWINDOW() {
  WININTERVAL();
  std::string names;
  for (const RunningChild& c : launcher_state().children) {
    if (!names.empty()) names += ";";
    names += SYSNAME(c.module).empty() ? c.program : SYSNAME(c.module);
  }
  return names;
}

void DISPMOD() {
  const std::string names = ISACTIVEWINDOW();
  call_myalert(names.empty() ? std::string("Brak otwartych modułów."_cp) : std::string("Otwarte moduły:;"_cp) + names);
}

}  // namespace kpr
