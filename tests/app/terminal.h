// A program on a real terminal inside tmux, on a tmux server of its own
// (its own socket) that goes with the object: keys sent, the screen read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kpr::testing {

inline std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class Terminal {
 public:
  // Runs the program in `dir`; its exit code lands in dir/exit.txt.
  Terminal(const std::filesystem::path& dir, const std::string& program, const std::string& name = "kpr_app")
      : socket_(name + "_" + std::to_string(::getpid())), exit_file_(dir / "exit.txt") {
    std::string cmd = "tmux -L " + socket_ + " new-session -d -x 100 -y 30 -c " + dir.string() +
                      " \"env -u LPDEST -u PRINTER TERM=xterm-256color CUPS_SERVER=127.0.0.1:1 " + program +
                      "; echo \\$? > " + exit_file_.string() + "; sleep 60\"";
    started_ = std::system(cmd.c_str()) == 0;
  }
  ~Terminal() { run("tmux -L " + socket_ + " kill-server 2>/dev/null"); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool started() const { return started_; }
  std::string screen() { return run("tmux -L " + socket_ + " capture-pane -p"); }
  void keys(const std::string& k) { run("tmux -L " + socket_ + " send-keys " + k); }
  void resize(int cols, int rows) {
    run("tmux -L " + socket_ + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // Waits until the screen shows the text, or no longer shows it.
  bool wait_for(const std::string& text, double seconds = 20) { return wait_until(text, true, seconds); }
  bool wait_gone(const std::string& text, double seconds = 20) { return wait_until(text, false, seconds); }
  // A first start of the ledger from its no-printers message to the main
  // menu, taking the first-run text and the processing parameters as they
  // stand.
  ::testing::AssertionResult through_first_start() {
    const std::pair<const char*, const char*> steps[] = {{"Brak drukarek zainstalowanych w systemie.", "Enter"},
                                                         {"Inicjacja systemu Qev KPR.", "Enter"},
                                                         {"Parametry przetwarzania", "PageDown"}};
    for (const auto& [text, key] : steps) {
      if (!wait_for(text)) return ::testing::AssertionFailure() << "no \"" << text << "\"\n" << screen();
      keys(key);
    }
    if (!wait_for("Zakończenie pracy modułu")) return ::testing::AssertionFailure() << "no main menu\n" << screen();
    return ::testing::AssertionSuccess();
  }
  // The program's exit code once it has ended; -1 when it has not ended in time.
  int exit_code(double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!std::filesystem::exists(exit_file_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(exit_file_);
    int code = -1;
    in >> code;
    return code;
  }

 private:
  bool wait_until(const std::string& text, bool shown, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if ((screen().find(text) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string socket_;
  std::filesystem::path exit_file_;
  bool started_ = false;
};

// A fresh directory under the temporary one with the demo installation laid
// out in it, the way the README's run command starts; it goes with the object,
// also when a check fails half-way.
class DemoDirectory {
 public:
  explicit DemoDirectory(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    installed_ = std::system(("cd " + path_.string() + " && " KPR_DEMO_BIN " >/dev/null").c_str()) == 0;
  }
  ~DemoDirectory() { std::filesystem::remove_all(path_); }
  DemoDirectory(const DemoDirectory&) = delete;
  DemoDirectory& operator=(const DemoDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool installed() const { return installed_; }

 private:
  std::filesystem::path path_;
  bool installed_ = false;
};

}  // namespace kpr::testing
