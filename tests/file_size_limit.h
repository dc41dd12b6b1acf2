// A full disk for the tests: the writes of this process held to a size.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kpr::testing_support {

// A full disk for the writes of this process: every file is held to
// `bytes` (a write past it fails with EFBIG rather than a signal) until the
// limit is lifted. A link to /dev/full would be refused as a device.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &kept_);
    kept_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &kept_);
    ::signal(SIGXFSZ, kept_signal_);
  }

 private:
  struct rlimit kept_ {};
  sighandler_t kept_signal_ = SIG_DFL;
  bool lifted_ = false;
};

}  // namespace kpr::testing_support
