// An index built while another workstation, sharing the folder, swaps
// things in it: a link to a file outside put over the build's temporary
// the moment its name appears, or the index's folder swapped for a link to
// another user's folder. The build writes into the file it made, in the
// folder it opened, or fails; nothing outside the installation changes,
// and no link ever stands under the index's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "tests/outside_witness.h"
#include "tests/swap_on_cue.h"

namespace kpr::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kBuilds = 3'000;

// The other workstation of the first attack: each name made in the folder
// that starts with `prefix` is at once replaced by a link to `target`
// (made beside it under a name of its own, then renamed over it), until
// told to stop.
class LinkOverNewNames {
 public:
  LinkOverNewNames(const fs::path& dir, std::string prefix, fs::path target)
      : dir_(dir), prefix_(std::move(prefix)), target_(std::move(target)) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) >= 0)
      thread_ = std::thread([this] { run(); });
  }
  ~LinkOverNewNames() {
    stop();
    if (fd_ >= 0) ::close(fd_);
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  LinkOverNewNames(const LinkOverNewNames&) = delete;
  LinkOverNewNames& operator=(const LinkOverNewNames&) = delete;

  bool watching() const { return thread_.joinable(); }
  // Ends the swapping; answers how many links were put over a new name.
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return swaps_;
  }

 private:
  void run() {
    alignas(inotify_event) char buf[8192];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      for (ssize_t n = ::read(fd_, buf, sizeof buf), at = 0; n > 0 && at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->len == 0 || std::strncmp(e->name, prefix_.c_str(), prefix_.size()) != 0) continue;
        ::unlinkat(dir_fd_, "zz.link", 0);
        if (::symlinkat(target_.c_str(), dir_fd_, "zz.link") == 0 &&
            ::renameat(dir_fd_, "zz.link", dir_fd_, e->name) == 0)
          ++swaps_;
      }
    }
  }

  fs::path dir_;
  std::string prefix_;
  fs::path target_;
  int fd_ = -1, dir_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

class IndexBuildSwaps : public ::testing::Test {
 protected:
  void SetUp() override {
    // In memory where the system has it: a build flushes its file and its
    // folder to the device, which costs the thousands of builds minutes on
    // a disk and tells nothing here.
    char shm[] = "/dev/shm/kpr_ixswap_XXXXXX", tmp[] = "/tmp/kpr_ixswap_XXXXXX";
    const char* made = ::mkdtemp(shm);
    root_ = made ? made : ::mkdtemp(tmp);
    paths::set_root(root_.string());
    paths::set_drive('C', (root_ / "C").string());
    expr::register_functions();
    table::install_field_source();
    settings().exclusive = false;
    folder_ = root_ / "C" / "TQ" / "INSTAL";
    fs::create_directories(folder_);
    table::create("C:\\TQ\\INSTAL\\T.DBF", {{"NAZWA", 'C', 10, 0}});
    table::select(1);
    ASSERT_TRUE(table::use("C:\\TQ\\INSTAL\\T.DBF", "T", true));
    table::Area& a = table::current();
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("NAZWA", Value("N" + std::to_string(37 * i % 20)));
    }
    a.commit();
    table::close_all();
  }
  void TearDown() override {
    table::close_all();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // kBuilds builds of T.NTX in a child process; each may be refused while
  // the folder is swapped. The child's verdict ("" when it ran through).
  std::string builds() {
    return in_bounded_child([] {
      set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Default, {}}; });
      table::select(1);
      if (!table::use("C:\\TQ\\INSTAL\\T.DBF", "T", true)) return false;
      for (int k = 0; k < kBuilds; ++k) {
        try {
          table::IndexSpec spec;
          spec.key_text = "NAZWA";
          table::current().build_order("C:\\TQ\\INSTAL\\T.NTX", spec);
        } catch (...) {
          // Refused: the program's own answer to a folder it cannot trust.
        }
      }
      table::close_all();
      return true;
    });
  }

  fs::path root_, folder_;
};

TEST_F(IndexBuildSwaps, ALinkPutOverTheTemporaryAsItAppearsWritesNothingOutside) {
  OutsideWitness outside;
  LinkOverNewNames other(folder_, ".T.NTX.", outside.sentinel());
  ASSERT_TRUE(other.watching());
  const std::string ended = builds();
  const long swaps = other.stop();
  EXPECT_EQ(ended, "");
  EXPECT_GT(swaps, 0) << "the other workstation never saw a temporary";
  EXPECT_TRUE(outside.untouched()) << swaps << " links put over temporaries\n" << outside.changes().substr(0, 4000);
  EXPECT_FALSE(fs::is_symlink(folder_ / "T.NTX")) << "a link took the index's name";
}

TEST_F(IndexBuildSwaps, TheFolderSwappedForALinkGetsNothingOfTheBuild) {
  OutsideWitness outside;
  // The other user's folder holds an index of the same name, and the
  // table beside it.
  std::ofstream(outside.dir() / "T.NTX") << "his index";
  std::ofstream(outside.dir() / "T.DBF") << "his table";
  outside.settle();
  const fs::path link = root_ / "C" / "TQ" / "INSTALL";
  fs::create_directory_symlink(outside.dir(), link);
  // The swapping starts at the build's first look into the folder.
  SwapOnCue other(folder_, IN_OPEN, 1, folder_, link);
  ASSERT_TRUE(other.watching());
  const std::string ended = builds();
  const long swaps = other.stop();
  EXPECT_EQ(ended, "") << swaps << " swaps";
  if (fs::is_symlink(folder_)) {
    fs::remove(folder_);
    fs::rename(link, folder_);
  }
  EXPECT_GT(swaps, 0);
  EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes().substr(0, 4000);
}

}  // namespace
}  // namespace kpr::testing
