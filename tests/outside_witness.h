// What the security tests watch outside the installation: a folder of its
// own (never below a test's installation root) with a sentinel file in it,
// and a helper that runs the attacked code in a child process with its
// address space bounded, so that reading a device or a file made huge shows
// as a failed child instead of a machine out of memory, and a FIFO that
// hangs an open shows as a child killed by its alarm.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace kpr::testing {

class OutsideWitness {
 public:
  OutsideWitness() {
    char tmpl[] = "/tmp/kpr_outside_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(sentinel(), std::ios::binary) << "# sentinel: nothing may write here\n";
    settle();
  }
  ~OutsideWitness() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  OutsideWitness(const OutsideWitness&) = delete;
  OutsideWitness& operator=(const OutsideWitness&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path sentinel() const { return dir_ / "sentinel"; }

  // FNV-1a of the sentinel's bytes.
  uint64_t hash() const {
    std::ifstream in(sentinel(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
  }
  // Every name below the folder with its kind, size and time of change.
  std::string listing() const {
    std::map<std::string, std::string> rows;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      std::ostringstream row;
      row << st.st_mode << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
      rows[it->path().lexically_relative(dir_).string()] = row.str();
    }
    std::string out;
    for (const auto& [name, row] : rows) out += name + " " + row + "\n";
    return out;
  }
  // Takes what is outside now as the state to keep (after a test laid out
  // files there on purpose).
  void settle() {
    hash_ = hash();
    listing_ = listing();
  }
  // Nothing outside changed since the witness was made or settled.
  bool untouched() const { return hash() == hash_ && listing() == listing_; }
  std::string changes() const { return "before:\n" + listing_ + "after:\n" + listing(); }

 private:
  std::filesystem::path dir_;
  uint64_t hash_ = 0;
  std::string listing_;
};

// Runs `work` in a child process whose address space is held to `bytes`
// (unless a sanitizer, which reserves far more, runs the tests) and whose
// processor time is held to `seconds`. Processor time, not the clock: on a
// machine busy on every core the same work takes many times as long by the
// clock, and that is no fault. The clock only ends a child that waits for
// nothing, far past any load. Answers "" when the child returned true,
// else how it ended.
inline std::string in_bounded_child(const std::function<bool()>& work, size_t bytes = size_t(512) << 20,
                                    unsigned seconds = 60) {
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KPR_WITNESS_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(KPR_WITNESS_SANITIZED)
    struct rlimit rl {rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_AS, &rl);
#endif
    struct rlimit cpu {rlim_t(seconds), rlim_t(seconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::alarm(seconds * 30);
    bool ok = false;
    try {
      ok = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the child's exception: %s\n", e.what());
      ::_exit(3);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0: return "";
      case 1: return "the child's checks failed";
      case 3: return "an exception ended the child";
      default: return "the child ended with " + std::to_string(WEXITSTATUS(status));
    }
  }
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM  ? "the child hung (killed by its alarm)"
           : WTERMSIG(status) == SIGXCPU ? "the child ran past its processor time"
                                         : "the child died of signal " + std::to_string(WTERMSIG(status));
  return "the child ended oddly";
}

}  // namespace kpr::testing
