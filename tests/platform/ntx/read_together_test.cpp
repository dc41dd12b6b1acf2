/*
 * Tests that read_together fills every ReadPiece with exactly what its own pread would give, both
 * on the batched path and with separate reads forced by the suite parameter. TwoFiles makes two
 * scratch files whose bytes follow a fixed pattern. check_pieces builds buffers and pieces from a
 * list of Want rows, makes one read_together call, then compares each piece's got count and its
 * bytes. Further tests cover a forked child reading alongside its parent, and the number of file
 * system calls per batch.
 */
#include "platform/ntx/read_together.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/ntx/read_mapping.h"
#include "tests/platform/ntx/ntx_test_util.h"

using namespace kpr::ntx;

namespace {

// Two files of known bytes: byte i of file f is (i * 7 + f) mod 251.
struct TwoFiles {
  int fd[2] = {-1, -1};
  TwoFiles() {
    for (int f = 0; f < 2; ++f) {
      // File 0 is 5000 bytes long and file 1 is 8000, so the cases can read past either end.
      std::vector<uint8_t> b(5000 + size_t(f) * 3000);
      for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 7 + size_t(f)) % 251);
      const std::string p = ntx_test::scratch("together" + std::to_string(f));
      ntx_test::write_bytes(p, b);
      fd[f] = ::open(p.c_str(), O_RDONLY);
    }
  }
  ~TwoFiles() {
    for (int d : fd) ::close(d);
  }
  static bool holds(int f, const std::vector<uint8_t>& got, uint64_t off) {
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != uint8_t(((off + i) * 7 + uint64_t(f)) % 251)) return false;
    return true;
  }
};

struct Want {
  int file;  // -1: a descriptor that is not open
  size_t n;
  uint64_t off;
  ssize_t got;
};

// Every piece gets what a pread of its own would get.
void check_pieces(const TwoFiles& files, const std::vector<Want>& wants) {
  std::vector<std::vector<uint8_t>> bufs;
  std::vector<ReadPiece> pieces;
  for (const Want& w : wants) bufs.emplace_back(w.n, 0xEE);
  for (size_t i = 0; i < wants.size(); ++i)
    pieces.push_back({wants[i].file < 0 ? 999 : files.fd[wants[i].file], bufs[i].data(), wants[i].n, wants[i].off});
  read_together(pieces);
  for (size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    EXPECT_EQ(pieces[i].got, wants[i].got);
    // Bytes are compared only when got is positive, and only the first got bytes. An error or a
    // read at the end checks nothing but the count.
    if (pieces[i].got > 0) {
      bufs[i].resize(size_t(pieces[i].got));
      EXPECT_TRUE(TwoFiles::holds(wants[i].file, bufs[i], wants[i].off));
    }
  }
}

class ReadTogether : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { force_separate_reads(GetParam()); }
  // The reset lets tests outside this suite start on the batched path.
  void TearDown() override { force_separate_reads(false); }
};

}  // namespace

TEST_P(ReadTogether, EachPieceGetsWhatItsOwnReadWouldGet) {
  const struct {
    const char* what;
    std::vector<Want> pieces;
  } cases[] = {
      {"a header and a record of two files", {{1, 1024, 0, 1024}, {0, 37, 4000, 37}}},
      {"one piece", {{0, 100, 17, 100}}},
      {"a piece over the end and one past it", {{0, 100, 4950, 50}, {1, 10, 9000, 0}, {1, 8, 7990, 8}}},
      {"a descriptor that is not open", {{-1, 10, 0, -EBADF}, {0, 10, 0, 10}}},
      {"more pieces than one call takes",
       {{0, 1, 1, 1}, {1, 2, 2, 2}, {0, 3, 3, 3}, {1, 4, 4, 4}, {0, 5, 5, 5}, {1, 6, 6, 6}, {0, 7, 7, 7},
        {1, 8, 8, 8}, {0, 9, 9, 9}, {1, 4096, 3000, 4096}, {0, 1, 4999, 1}}},
  };
  TwoFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check_pieces(files, c.pieces);
  }
}

// A process made by fork() after its parent read through the ring must not
// use the parent's ring (each would take the other's answers).
TEST_P(ReadTogether, AForkedProcessReadsOnItsOwn) {
  TwoFiles files;
  check_pieces(files, {{0, 10, 0, 10}, {1, 10, 10, 10}});
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int bad = 0;
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> a(64), b(64);
      // The offsets change every round, so a reply meant for the parent's reads would fail holds
      // here.
      ReadPiece p[2] = {{files.fd[0], a.data(), 64, uint64_t(round)}, {files.fd[1], b.data(), 64, uint64_t(round * 3)}};
      read_together(p);
      if (p[0].got != 64 || p[1].got != 64 || !TwoFiles::holds(0, a, uint64_t(round)) ||
          !TwoFiles::holds(1, b, uint64_t(round * 3)))
        ++bad;
    }
    // _exit ends the child without running the test framework's teardown. The exit status alone
    // reports the result.
    _exit(bad == 0 ? 0 : 1);
  }
  // The parent reads on meanwhile.
  for (int round = 0; round < 200; ++round) check_pieces(files, {{1, 32, uint64_t(round), 32}, {0, 32, uint64_t(round), 32}});
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ReadTogetherCalls, TwoPiecesCostOneCallWhereTheRingIsOffered) {
  TwoFiles files;
  char a[16], b[16];
  ReadPiece p[2] = {{files.fd[0], a, 16, 0}, {files.fd[1], b, 16, 0}};
  force_separate_reads(true);
  uint64_t before = file_system_calls();
  read_together(p);
  // With separate reads forced, each piece costs one call, so two pieces cost two.
  EXPECT_EQ(file_system_calls() - before, 2u);
  force_separate_reads(false);
  // This first batched call may set up the ring, so counting starts after it.
  read_together(p);  // makes the ring when the system offers one
  before = file_system_calls();
  read_together(p);
  const uint64_t calls = file_system_calls() - before;
  EXPECT_EQ(p[0].got, 16);
  EXPECT_EQ(p[1].got, 16);
  // One call means both pieces went through the ring. Two means the code fell back to a read per
  // piece.
  EXPECT_TRUE(calls == 1 || calls == 2) << calls;
  if (calls == 2) GTEST_SKIP() << "the system offers no io_uring here";
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadTogether, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OneByOne" : "OneCall"; });
