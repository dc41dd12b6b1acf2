// The loopback SMTP sink of the mail tests (smtp_sink.py) started as a child
// process on 127.0.0.1 at a free port, with or without STARTTLS (a
// certificate for localhost and 127.0.0.1 made with openssl), ended by its
// pid. What it received is read back from its directory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "private_scheduler.h"
#include "run_program.h"
#include "tests/file_bytes.h"

namespace kpr::print_testing {

class SmtpSink {
 public:
  SmtpSink(const std::filesystem::path& dir, bool starttls) : dir_(dir / "sink") {
    std::filesystem::create_directories(dir_);
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(KPR_SOURCE_DIR) + "/tests/print/smtp_sink.py"};
    port_ = free_loopback_port();
    argv.push_back(std::to_string(port_));
    argv.push_back(dir_.string());
    if (starttls) {
      cert_ = (dir / "sink.crt").string();
      std::string key = (dir / "sink.key").string();
      run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert_,
                   "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
      argv.push_back(cert_);
      argv.push_back(key);
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      int err = ::open((dir_ / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char c;
    while (out.find("READY\n") == std::string::npos && ::read(fds[0], &c, 1) == 1) out += c;
    ::close(fds[0]);
    ready_ = out.find("READY") != std::string::npos;
  }
  ~SmtpSink() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }
  const std::string& cert() const { return cert_; }
  // The stored items of one kind ("message", "auth", "connect") in order.
  std::vector<std::filesystem::path> items(const std::string& kind) const {
    std::vector<std::filesystem::path> out;
    for (auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n.starts_with(kind) && !n.ends_with(".tmp")) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string part(const std::filesystem::path& item, const std::string& name) {
    return test_files::file_bytes(item / name);
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string cert_;
};

}  // namespace kpr::print_testing
