// Index builds from keys gathered in bounded memory: a build that writes
// its keys out in runs and merges them gives the file a build in memory
// gives, byte for byte, and its runs leave nothing behind.
#include "platform/ntx/sorted_keys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/ntx/ntx_file.h"
#include "tests/outside_witness.h"
#include "tests/platform/ntx/ntx_test_util.h"

using namespace ntx_test;
using kpr::ntx::Item;
using kpr::ntx::NtxFile;
using kpr::ntx::SortedKeys;

namespace {

// The budget of the builds in a scope.
struct Budget {
  size_t was;
  explicit Budget(size_t bytes) : was(SortedKeys::set_budget(bytes)) {}
  ~Budget() { SortedKeys::set_budget(was); }
};

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

}  // namespace

// Keys with long runs of equal ones given in no order of their records
// (as a scoped build walking another order gives them): each kind built in
// memory and again through runs, with a budget that makes a few runs and
// with one so small that runs are merged into runs before the last merge.
TEST(SortedKeys, ABuildThroughRunsWritesTheFileABuildInMemoryWrites) {
  struct Kind {
    const char* name;
    int key_size;
    bool unique, descend;
    uint32_t records;
  };
  const Kind kinds[] = {
      {"short keys", 8, false, false, 30000},   {"keys past 16 bytes", 40, false, false, 30000},
      {"unique", 8, true, false, 30000},        {"unique, descending", 40, true, true, 30000},
      {"descending", 12, false, true, 30000},   {"one key", 8, false, false, 1},
      {"no keys", 8, false, false, 0},
  };
  const size_t budgets[] = {size_t(512) << 10, 4096};
  for (const Kind& k : kinds) {
    for (size_t budget : budgets) {
      SCOPED_TRACE(std::string(k.name) + ", budget " + std::to_string(budget));
      std::mt19937 rng(5);
      std::vector<Item> items;
      for (uint32_t r = 1; r <= k.records; ++r) items.push_back({"G" + std::to_string(rng() % 700) + "/2024", r});
      std::shuffle(items.begin(), items.end(), rng);
      const std::string in_memory = scratch("mem.ntx"), through_runs = scratch("runs.ntx");
      Calls mem_calls, run_calls;
      auto mem = create_ntx(in_memory, "K", "K > ' '", k.key_size, 0, k.unique, k.descend);
      mem->build(std::vector<Item>(items), [&](uint64_t d, uint64_t t) { mem_calls.push_back({d, t}); });
      Budget small(budget);
      SortedKeys keys(size_t(k.key_size), k.descend, through_runs);
      for (const Item& i : items) keys.add(i.key, i.recno);
      if (k.records > 1000) EXPECT_GE(keys.runs(), 2u);
      auto runs = create_ntx(through_runs, "K", "K > ' '", k.key_size, 0, k.unique, k.descend);
      runs->build(keys, [&](uint64_t d, uint64_t t) { run_calls.push_back({d, t}); });
      mem.reset();
      runs.reset();
      EXPECT_EQ(read_bytes(in_memory), read_bytes(through_runs));
      EXPECT_EQ(mem_calls, run_calls);
      auto w = raw_walk(through_runs);
      EXPECT_TRUE(w.level_leaves);
      if (!k.unique) EXPECT_EQ(w.items.size(), k.records);
    }
  }
}

// A build killed while it writes runs (a real process, stopped once its
// second run is out) and one whose runs find the disk full leave no file
// behind; the full disk is told as a write error.
TEST(SortedKeys, RunsLeaveNothingBehindWhenTheBuildDiesOrTheDiskIsFull) {
  const std::string dir = scratch("runs_dir");
  std::filesystem::create_directory(dir);
  const std::string index = dir + "/k.ntx";
  std::ofstream(index) << "the index as it was";
  const std::set<std::string> before = names_in(dir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Budget small(4096);
    SortedKeys keys(10, false, index);
    for (uint32_t r = 1; keys.runs() < 2; ++r) keys.add(std::to_string(r * 7919 % 100003), r);
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(names_in(dir), before);  // not even while it lives
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(names_in(dir), before);

  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    Budget small(4096);
    int code = -1;
    kpr::ErrorRef e = kpr::try_execute([&] {
      SortedKeys keys(10, false, index);
      for (uint32_t r = 1; r <= 10000; ++r) keys.add(std::to_string(r), r);
    });
    if (e) code = e->gen_code;
    _exit(code == kpr::gen::Write ? 0 : 1);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(read_bytes(index).size(), std::string("the index as it was").size());
}

// An index's folder as a hostile shared folder can leave it: the runs are
// never written through it, the build ends in its create error, in a child
// held to 512 MB with an alarm, and nothing outside changes.
TEST(SortedKeys, RunsGoOnlyIntoTheIndexsOwnFolderInsideTheInstallation) {
  struct Row {
    const char* what;
    std::function<void(const std::string& folder, const std::filesystem::path& outside)> lay_out;
  } rows[] = {
      {"a link out of the installation",
       [](const std::string& folder, const std::filesystem::path& outside) {
         std::filesystem::create_directory_symlink(outside, folder);
       }},
      {"a plain file", [](const std::string& folder, const std::filesystem::path&) { std::ofstream(folder) << "x"; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string folder = scratch("hostile_folder");
    std::filesystem::remove_all(folder);
    kpr::testing::OutsideWitness outside;
    r.lay_out(folder, outside.dir());
    outside.settle();
    const std::string ended = kpr::testing::in_bounded_child([&] {
      Budget small(4096);
      const kpr::ErrorRef e = kpr::try_execute([&] {
        SortedKeys keys(10, false, folder + "/k.ntx");
        for (uint32_t r = 1; r <= 10000; ++r) keys.add(std::to_string(r), r);
      });
      return e && e->gen_code == kpr::gen::Create && e->filename == folder + "/k.ntx";
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    std::filesystem::remove_all(folder);
  }
}
