#include "platform/text/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/text/test_dir.h"

namespace fs = std::filesystem;
using namespace kpr;
using kpr::testing::TempDir;

namespace {

std::string slurp(const std::string& p) {
  std::string s;
  EXPECT_EQ(files::read_all(p, s, size_t(1) << 20), 0);
  return s;
}

}  // namespace

TEST(Files, AtomicWriteReplacesAndKeepsPermissions) {
  TempDir d;
  std::string p = d / "PARAM.INI";
  ASSERT_EQ(files::atomic_write(p, "old"), 0);
  ::chmod(p.c_str(), 0640);
  ASSERT_EQ(files::atomic_write(p, std::string("new\0bytes", 9)), 0);
  EXPECT_EQ(slurp(p), std::string("new\0bytes", 9));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // nothing but the target is left in the directory
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

// More pieces than one system call takes, of every size, land one after
// another from the offset; a write cut short by the file size limit goes on
// from the right byte and then reports the limit.
TEST(Files, WritePiecesInOrderAndResumesAfterAShortWrite) {
  TempDir d;
  const std::string p = d / "pieces.bin";
  std::string all;
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) texts.push_back(std::string(size_t(i % 7 + 1), char('a' + i % 26)));
  std::vector<iovec> pieces;
  for (std::string& t : texts) {
    pieces.push_back({t.data(), t.size()});
    all += t;
  }
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(files::write_pieces(fd, pieces, 10), 0);
  ::close(fd);
  EXPECT_EQ(slurp(p), std::string(10, '\0') + all);
  // Empty pieces, alone or among others, write nothing and are no error.
  std::string x = "x";
  const std::vector<iovec> empties{{x.data(), 0}, {x.data(), 1}, {x.data(), 0}};
  fd = ::open(p.c_str(), O_RDWR);
  ASSERT_EQ(files::write_pieces(fd, std::span<const iovec>(empties.data(), 1), 0), 0);
  ASSERT_EQ(files::write_pieces(fd, empties, 0), 0);
  ::close(fd);
  EXPECT_EQ(slurp(p).substr(0, 2), std::string("x") + '\0');

  // In a child: the limit falls inside the third piece.
  std::string a(100, 'A'), b(100, 'B'), c(100, 'C'), e(100, 'E');
  const std::vector<iovec> four{{a.data(), 100}, {b.data(), 100}, {c.data(), 100}, {e.data(), 100}};
  const std::string q = d / "limited.bin";
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{250, 250};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int f = ::open(q.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ::_exit(files::write_pieces(f, four, 0) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(q), a + b + std::string(50, 'C'));
}

TEST(Files, AtomicWriteIntoMissingDirectoryFailsWithoutTrace) {
  TempDir d;
  EXPECT_EQ(files::atomic_write(d / "nie/ma.txt", "x"), ENOENT);
}

TEST(Files, ExclusiveTempNeverReusesAName) {
  TempDir d;
  auto a = files::create_exclusive_temp(d.path.string(), "KPR", ".$$$");
  auto b = files::create_exclusive_temp(d.path.string(), "KPR", ".$$$");
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(fs::path(a.path).extension(), ".$$$");
  EXPECT_EQ(fs::path(a.path).filename().string().substr(0, 3), "KPR");
  ::close(a.fd);
  ::close(b.fd);
  auto bad = files::create_exclusive_temp(d / "missing", "KPR", ".tmp");
  EXPECT_EQ(bad.fd, -1);
  EXPECT_EQ(bad.error, ENOENT);
}

TEST(Files, RenameNeverReplaces) {
  TempDir d;
  ASSERT_EQ(files::atomic_write(d / "a", "A"), 0);
  ASSERT_EQ(files::atomic_write(d / "b", "B"), 0);
  EXPECT_EQ(files::rename_noreplace(d / "a", d / "b"), EEXIST);
  EXPECT_EQ(slurp(d / "b"), "B");
  EXPECT_EQ(files::rename_noreplace(d / "a", d / "c"), 0);
  EXPECT_EQ(slurp(d / "c"), "A");
  EXPECT_FALSE(fs::exists(d / "a"));
}

// As on a network file system: the rename is a link and an unlink. A
// rename cut between the two (both names on one file) is finished when it
// is asked again; a target that is another file, or one name spelled two
// ways, is never dropped.
TEST(Files, TheRenameByLinkFinishesOneCutBetweenItsSteps) {
  files::set_rename_by_link(true);
  TempDir d;
  const struct {
    const char* what;
    std::function<void()> lay;
    std::string from, to;
    int answer;
    bool from_left;
  } cases[] = {
      {"a free target", [&] { ASSERT_EQ(files::atomic_write(d / "a", "A"), 0); }, d / "a", d / "c", 0, false},
      {"another file there",
       [&] {
         ASSERT_EQ(files::atomic_write(d / "a", "A"), 0);
         ASSERT_EQ(files::atomic_write(d / "c", "C"), 0);
       },
       d / "a", d / "c", EEXIST, true},
      {"cut after its link",
       [&] {
         ASSERT_EQ(files::atomic_write(d / "a", "A"), 0);
         ASSERT_EQ(::link((d / "a").c_str(), (d / "c").c_str()), 0);
       },
       d / "a", d / "c", 0, false},
      {"one name spelled two ways", [&] { ASSERT_EQ(files::atomic_write(d / "a", "A"), 0); }, d / "a",
       d.str() + "/./a", EEXIST, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"a", "c"}) ::unlink((d / n).c_str());
    c.lay();
    EXPECT_EQ(files::rename_noreplace(c.from, c.to), c.answer);
    EXPECT_EQ(fs::exists(c.from), c.from_left);
    // The target holds what it held, or the file renamed.
    EXPECT_EQ(slurp(c.to), c.answer == 0 || c.to == d.str() + "/./a" ? "A" : "C");
  }
  files::set_rename_by_link(false);
}

TEST(Files, DosErrorCodes) {
  struct Case {
    int errnum, dos;
  } cases[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5},
               {EROFS, 5},   {EBUSY, 32},  {EAGAIN, 33}, {EEXIST, 80}, {EINVAL, 87}};
  for (auto c : cases) EXPECT_EQ(files::dos_error_code(c.errnum), c.dos) << c.errnum;
  TempDir d;
  EXPECT_EQ(files::dos_error_code(ENOENT, d / "brak.dbf"), 2);
  EXPECT_EQ(files::dos_error_code(ENOENT, d / "brak/brak.dbf"), 3);
}

namespace {

// The names in a directory that start with `prefix`.
int names_starting(const std::string& dir, const std::string& prefix) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(prefix);
  return n;
}

}  // namespace

// A writer stopped with its temporary written and about to rename it (the
// hand-off: the hook tells the test and waits for its word) while another
// workstation clears away strays: the temporary is still held, so it stays,
// and the writer's replacement goes through. For every way journals and
// parameter files are written: replaced or named once, handed back held or
// closed.
TEST(Files, AWritersTemporaryIsNeverSweptBeforeItHasItsName) {
  struct Case {
    bool keep_held;
    bool replace;
  } cases[] = {{false, true}, {true, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keep_held) + std::to_string(c.replace));
    TempDir d;
    const std::string p = d / "QevKPRme.mem";
    if (c.replace) {
      ASSERT_EQ(files::atomic_write(p, "old"), 0);
    }
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);
      files::set_before_rename_hook_for_tests([&] {
        char w = 'r';
        if (::write(ready[1], &w, 1) != 1 || ::read(go[0], &w, 1) != 1) ::_exit(3);
      });
      int held = -1;
      const int err = files::atomic_write(p, "new", files::Flush::ToDisk, c.keep_held ? &held : nullptr, c.replace);
      std::string now;
      ::_exit(err == 0 && files::read_all(p, now, 64) == 0 && now == "new" ? 0 : 1);
    }
    char w = 0;
    ASSERT_EQ(::read(ready[0], &w, 1), 1);
    const std::string prefix = files::temporary_prefix("QevKPRme.mem");
    EXPECT_EQ(files::stray_temporaries(d.str(), prefix, ".tmp", true, files::temporary_left), 1);
    EXPECT_EQ(names_starting(d.str(), prefix), 1) << "the live writer's temporary was swept";
    ASSERT_EQ(::write(go[1], &w, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(names_starting(d.str(), prefix), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
}

// A sweep removes a stray only while its name still leads to the file it
// held: whatever takes the name after the look (the file renamed into place
// and a new one given the name, a link, a directory) stays, and a stray
// that is no plain file is never opened as one.
TEST(Files, ASweepRemovesOnlyTheFileItHeld) {
  const std::string prefix = files::temporary_prefix("KPR.DBF");
  const std::string name = prefix + "00A1B2.tmp";
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> meanwhile;  // while the sweep holds the stray
    bool stays;
  } cases[] = {
      {"left alone", [](const fs::path&) {}, false},
      {"another file given the name",
       [&](const fs::path& dir) {
         std::ofstream(dir / "other") << "another writer's";
         fs::rename(dir / "other", dir / name);
       },
       true},
      {"a link given the name",
       [&](const fs::path& dir) {
         fs::create_directory(dir / "away");
         fs::create_symlink(dir / "away", dir / "link");
         fs::rename(dir / "link", dir / name);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const fs::path dir = d.path;
    std::ofstream(dir / name) << "a dead writer's";
    int asked = 0;
    EXPECT_EQ(files::stray_temporaries(d.str(), prefix, ".tmp", true,
                                       [&](int fd) {
                                         ++asked;
                                         c.meanwhile(dir);
                                         return files::temporary_left(fd);
                                       }),
              1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / name)), c.stays);
  }
  // A stray held by a live process stays, whatever may_go says.
  TempDir d;
  std::ofstream(d / name) << "live";
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    const int fd = ::open((d / name).c_str(), O_RDWR);
    files::hold_temporary(fd);
    char w = 'h';
    if (::write(ready[1], &w, 1) != 1 || ::read(go[0], &w, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char w = 0;
  ASSERT_EQ(::read(ready[0], &w, 1), 1);
  files::stray_temporaries(d.str(), prefix, ".tmp", true);
  EXPECT_TRUE(fs::exists(d / name));
  ASSERT_EQ(::write(go[1], &w, 1), 1);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}
