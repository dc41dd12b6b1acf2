// The folder a benchmark makes its files in, removed on every way out: the
// end of main, exit() after a failed set-up, an exception or abort, and
// the signals that end a run from outside (Ctrl+C, kill). A benchmark of a
// million lines leaves gigabytes behind otherwise. And its files flushed to
// disk before a clock starts.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::bench {

namespace scratch_detail {

inline std::string& folder() {
  static std::string f;
  return f;
}

inline void remove_folder() {
  std::string& f = folder();
  if (f.empty()) return;
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(ignored), ignored);
  std::filesystem::remove_all(f, ignored);
  f.clear();
}

// The run ends anyway: the files go first, then the signal takes its
// default course (its exit status and core dump stay as they were).
inline void on_signal(int sig) {
  remove_folder();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace scratch_detail

// Makes a fresh folder named after the benchmark under TMPDIR (or /tmp)
// and answers its path; the folder is removed when the process ends, however
// it ends. One per process.
inline std::filesystem::path scratch_folder(const char* name) {
  namespace sd = scratch_detail;
  if (!sd::folder().empty()) return sd::folder();
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kpr_" + name + "_XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "no scratch folder %s: %s\n", tmpl.c_str(), std::strerror(errno));
    std::exit(1);
  }
  sd::folder() = tmpl;
  std::atexit(sd::remove_folder);
  std::set_terminate([] {
    sd::remove_folder();
    std::abort();
  });
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) ::signal(sig, sd::on_signal);
  return tmpl;
}

// Copied by reading and writing, as a program writes its files (a copy
// made by the system itself leaves the pages in another state, slower to
// read through a mapping for either side).
inline void copy_by_writing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  std::vector<char> buf(1 << 20);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    if (e.is_directory()) {
      copy_by_writing(e.path(), to / e.path().filename());
      continue;
    }
    const int in = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((to / e.path().filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (ssize_t n; in >= 0 && out >= 0 && (n = ::read(in, buf.data(), buf.size())) > 0;)
      if (::write(out, buf.data(), size_t(n)) != n) break;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
}

// The files under root at rest on the disk, as data made long before is:
// what making or copying them left in the system's cache is written out
// before anything is timed, so that no side pays for the set-up's writes.
inline void settle_on_disk(const std::filesystem::path& root) {
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(root, e); !e && it != decltype(it)(); it.increment(e)) {
    if (!it->is_regular_file(e)) continue;
    const int fd = paths::open_inside(it->path().string(), O_RDONLY);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
  files::sync_dir(root.string());
}

}  // namespace kpr::bench
