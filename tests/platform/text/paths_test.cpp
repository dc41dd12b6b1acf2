#include "platform/text/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "tests/platform/text/test_dir.h"

namespace fs = std::filesystem;
using namespace kpr;
using kpr::testing::TempDir;

namespace {

std::string test_files_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void touch(const std::string& p) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p) << "x";
}

struct PathsTest : ::testing::Test {
  TempDir root;
  std::string saved_root = paths::root();
  PathsTest() { paths::set_root(root.str()); }
  ~PathsTest() override {
    paths::set_root(saved_root);
    paths::set_drive('A', "");
    paths::set_current_drive('C');
  }
};

}  // namespace

TEST_F(PathsTest, FamilyPathsMapBelowTheRoot) {
  struct Case {
    std::string family;
    std::string host;
  } cases[] = {
      {"\\TQ\\INSTAL\\", root / "C/TQ/INSTAL/"},
      {"C:\\KPR\\DANE\\KPR.DBF", root / "C/KPR/DANE/KPR.DBF"},
      {"c:/KPR/x.dbf", root / "C/KPR/x.dbf"},
      {"A:\\", root / "A/"},
      {"A:", root / "A/"},
      {"D:\\..\\..\\etc\\passwd", root / "D/etc/passwd"},
      {"C:\\KPR\\..\\TQ\\.\\X", root / "C/TQ/X"},
      {"DANE\\X.DBF", "DANE/X.DBF"},
      {"..\\X.DBF", "X.DBF"},
      {"KPR\\..\\..\\..\\X.DBF", "X.DBF"},
      {"/etc/passwd", root / "C/etc/passwd"},
      {root / "../../etc/", root / "etc/"},
      {root / "C/KPR/../../../x", root / "x"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(paths::to_host(c.family), c.host) << c.family;
}

// What a directory read from data would name if taken as it stands; the
// map above keeps every one of them inside, and callers that must not use
// another directory than the one named ask first.
TEST_F(PathsTest, NamesThatWouldLeadOutOfTheInstallation) {
  struct Case {
    std::string name;
    bool leaves;
  } cases[] = {
      {"..\\outside\\KPR\\", true},
      {"KPR\\..\\..\\X", true},
      {"C:\\..\\X", true},
      {"\\TQ\\..\\..\\X", true},
      {root / "../x", true},
      {"/etc/", true},
      {"C:\\TQ\\DEMO\\KPR\\", false},
      {"DANE\\KPR\\..\\ARCH\\", false},
      {"\\TQ\\.\\X", false},
      {root / "C/TQ/", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(paths::leaves_root(c.name), c.leaves) << c.name;
}

// A symbolic link placed inside the installation does not lead out of it:
// neither an existing file nor a new one is reached through it, while a
// link that stays inside works as any directory.
TEST_F(PathsTest, SymbolicLinksOutOfTheInstallationAreRefused) {
  TempDir elsewhere;
  touch(elsewhere / "KPR.DBF");
  fs::create_directories(root / "C/TQ");
  fs::create_symlink(elsewhere.path, root / "C/TQ/DANE");
  fs::create_directories(root / "C/REAL");
  fs::create_symlink(root / "C/REAL", root / "C/TQ/KOPIA");

  std::string through = paths::to_host("C:\\TQ\\DANE\\KPR.DBF");
  EXPECT_FALSE(paths::inside_installation(through));
  EXPECT_FALSE(paths::inside_installation(paths::to_host("C:\\TQ\\DANE\\NOWY.DBF")));
  errno = 0;
  EXPECT_EQ(paths::open_inside(through, O_RDWR), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(paths::open_inside(paths::to_host("C:\\TQ\\DANE\\NOWY.DBF"), O_RDWR | O_CREAT), -1);
  EXPECT_FALSE(fs::exists(elsewhere / "NOWY.DBF"));
  EXPECT_TRUE(paths::list("C:\\TQ\\DANE\\*.*").empty());
  // nor through a link in the name itself that points at nothing yet
  fs::create_symlink(elsewhere / "BRAK.DBF", root / "C/TQ/BRAK.DBF");
  EXPECT_EQ(paths::open_inside(paths::to_host("C:\\TQ\\BRAK.DBF"), O_RDWR | O_CREAT), -1);
  EXPECT_FALSE(fs::exists(elsewhere / "BRAK.DBF"));

  std::string inside = paths::to_host("C:\\TQ\\KOPIA\\NOWY.DBF");
  EXPECT_TRUE(paths::inside_installation(inside));
  int fd = paths::open_inside(inside, O_RDWR | O_CREAT);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(fs::exists(root / "C/REAL/NOWY.DBF"));
}

// What is opened must be a plain file of the installation: a FIFO opens
// without waiting and is refused, so is a device reached through a link,
// and a file reached through a link is never emptied.
TEST_F(PathsTest, OnlyPlainFilesOpenAndNothingWaitsForAFifo) {
  TempDir elsewhere;
  std::ofstream(elsewhere / "cel") << "outside";
  fs::create_directories(root / "C");
  ASSERT_EQ(::mkfifo((root / "C/KOLEJKA").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root / "C/ZERO");
  fs::create_symlink(elsewhere / "cel", root / "C/CEL");
  touch(root / "C/ZWYKLY");
  fs::create_directories(root / "C/KATALOG");
  const struct {
    const char* name;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {"C/KOLEJKA", O_RDONLY, EACCES},
      {"C/KOLEJKA", O_WRONLY, EACCES},
      {"C/KOLEJKA", O_RDWR | O_CREAT, EACCES},
      {"C/ZERO", O_RDONLY, EACCES},
      {"C/CEL", O_WRONLY | O_TRUNC, EACCES},
      {"C/KATALOG", O_RDONLY, EISDIR},
      {"C/KATALOG", O_RDONLY | O_DIRECTORY, 0},
      {"C/ZWYKLY", O_RDWR | O_TRUNC, 0},
  };
  for (const auto& c : cases) {
    errno = 0;
    const int fd = paths::open_inside(root / c.name, c.flags);
    if (c.error) {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    } else {
      EXPECT_GE(fd, 0) << c.name;
      // The descriptor blocks as an ordinary one does.
      if (fd >= 0) {
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
      }
    }
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(test_files_bytes(elsewhere / "cel"), "outside");
  EXPECT_EQ(fs::file_size(root / "C/ZWYKLY"), 0u);
}

TEST_F(PathsTest, ReadingIsBoundedAndReplacingStaysInside) {
  TempDir elsewhere;
  fs::create_directories(root / "C");
  std::ofstream(root / "C/PLIK") << std::string(100, 'x');
  std::string out = "old";
  EXPECT_EQ(paths::read_inside(root / "C/PLIK", out, 100), 0);
  EXPECT_EQ(out, std::string(100, 'x'));
  EXPECT_EQ(paths::read_inside(root / "C/PLIK", out, 99), EFBIG);
  EXPECT_TRUE(out.empty());
  // A file made huge and sparse is refused before it is read.
  std::ofstream(root / "C/DUZY") << "x";
  fs::resize_file(root / "C/DUZY", uintmax_t(1) << 32);
  EXPECT_EQ(paths::read_inside(root / "C/DUZY", out, 1 << 20), EFBIG);
  fs::create_symlink("/dev/zero", root / "C/ZERO");
  EXPECT_EQ(paths::read_inside(root / "C/ZERO", out, 1 << 20), EACCES);
  // A file written into a folder that is a link leading out is refused; a
  // link in the file's own place is replaced, never written through.
  fs::create_symlink(elsewhere.path, root / "C/ZEWN");
  EXPECT_EQ(paths::replace_inside(root / "C/ZEWN/NOWY", "x"), EACCES);
  EXPECT_FALSE(fs::exists(elsewhere / "NOWY"));
  std::ofstream(elsewhere / "cel") << "outside";
  fs::create_symlink(elsewhere / "cel", root / "C/CEL");
  EXPECT_EQ(paths::replace_inside(root / "C/CEL", "inside"), 0);
  EXPECT_FALSE(fs::is_symlink(root / "C/CEL"));
  EXPECT_EQ(test_files_bytes(elsewhere / "cel"), "outside");
}

// A directory another workstation makes while this one asks where a name
// below it leads is a plain directory, not a link that leads nowhere.
TEST_F(PathsTest, ADirectoryMadeMeanwhileIsStillInside) {
  constexpr int kDirs = 3000;
  const std::string base = root.str();
  pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    for (int i = 0; i < kDirs; ++i) ::mkdir((base + "/D" + std::to_string(i)).c_str(), 0777);
    ::_exit(0);
  }
  // Asked over and over while each one is being made.
  int refused = 0;
  for (int i = 0; i < kDirs; ++i) {
    const std::string dir = base + "/D" + std::to_string(i);
    struct stat st;
    for (int tries = 0; tries < 100000 && ::stat(dir.c_str(), &st) != 0; ++tries)
      refused += !paths::resolves_below(dir + "/NOWY", base);
  }
  int status = 0;
  ::waitpid(maker, &status, 0);
  EXPECT_EQ(refused, 0);
}

TEST_F(PathsTest, ExistingNamesAreFoundWithoutRegardToCase) {
  touch(root / "c/kpr/qevkprme.mem");
  EXPECT_EQ(paths::to_host("C:\\KPR\\QevKPRME.MEM"), root / "c/kpr/qevkprme.mem");
  EXPECT_EQ(paths::find_existing("\\Kpr\\QEVKPRME.mem"), root / "c/kpr/qevkprme.mem");
  // a new file in an existing directory keeps the directory's spelling and its own
  EXPECT_EQ(paths::to_host("C:\\KPR\\NOWY.DBF"), root / "c/kpr/NOWY.DBF");
  EXPECT_FALSE(paths::find_existing("C:\\KPR\\NOWY.DBF"));
  // an exact match wins over a match in another case
  touch(root / "c/kpr/QEVKPRME.MEM");
  EXPECT_EQ(paths::to_host("C:\\KPR\\QEVKPRME.MEM"), root / "c/kpr/QEVKPRME.MEM");
}

TEST_F(PathsTest, PolishNamesAreCodePage852InsideAndUtf8OnDisk) {
  touch(root / "C/KSIĘGA/zestawienie.txt");
  std::string host = paths::to_host("C:\\księga\\ZESTAWIENIE.TXT"_cp);
  EXPECT_EQ(host, root / "C/KSIĘGA/zestawienie.txt");
  std::string fresh = paths::to_host("C:\\KSIĘGA\\Źródło.txt"_cp);
  EXPECT_EQ(fresh, root / "C/KSIĘGA/Źródło.txt");
  auto entries = paths::list("C:\\KSIĘGA\\*.*"_cp);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "zestawienie.txt");
  EXPECT_TRUE(paths::same_name("ŻÓŁW.DBF"_cp, "żółw.dbf"_cp));
}

TEST_F(PathsTest, DrivesOfTheirOwnAndTheCurrentDrive) {
  TempDir floppy;
  paths::set_drive('a', floppy.str());
  EXPECT_EQ(paths::to_host("A:\\KOPIA.ZIP"), floppy / "KOPIA.ZIP");
  paths::set_current_drive('D');
  EXPECT_EQ(paths::to_host("\\TQ\\X"), root / "D/TQ/X");
}

TEST_F(PathsTest, HostPathsAreNotMappedTwice) {
  std::string once = paths::to_host("C:\\KPR\\X.DBF");
  EXPECT_EQ(paths::to_host(once), once);
}

TEST_F(PathsTest, ListingMatchesPatternsAndHidesHiddenFiles) {
  touch(root / "C/KPR/a.dbf");
  touch(root / "C/KPR/B.DBF");
  touch(root / "C/KPR/c.ntx");
  touch(root / "C/KPR/.a.dbf.tmp");
  fs::create_directories(root / "C/KPR/SUB");
  auto dbf = paths::list("C:\\KPR\\*.DBF");
  ASSERT_EQ(dbf.size(), 2u);
  EXPECT_EQ(dbf[0].name, "B.DBF");
  EXPECT_EQ(dbf[1].name, "a.dbf");
  EXPECT_EQ(dbf[1].size, 1u);
  auto all = paths::list("C:\\kpr\\*.*");
  EXPECT_EQ(all.size(), 4u);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](auto& e) { return e.name == "SUB" && e.directory; }));
  EXPECT_TRUE(paths::list("C:\\BRAK\\*.*").empty());
}

// Copies, comparisons, removals and new directories stay inside the
// installation as the opens do: a folder that is a link leading out is
// neither read through, written through, emptied nor grown.
TEST_F(PathsTest, CopiesRemovalsAndDirectoriesStayInside) {
  TempDir elsewhere;
  fs::create_directories(root / "C/KPR");
  std::ofstream(root / "C/KPR/A.DBF", std::ios::binary) << std::string(200000, 'a') << "koniec";
  std::ofstream(elsewhere / "B.DBF") << "obcy";
  fs::create_symlink(elsewhere.path, root / "C/ZEWN");
  // A copy of a table longer than one piece, then compared piece by piece.
  EXPECT_EQ(paths::copy_inside(root / "C/KPR/A.DBF", root / "C/KPR/KOPIA.DBF"), 0);
  bool same = false;
  EXPECT_EQ(paths::compare_inside(root / "C/KPR/A.DBF", root / "C/KPR/KOPIA.DBF", same), 0);
  EXPECT_TRUE(same);
  std::ofstream(root / "C/KPR/KOPIA.DBF", std::ios::app) << "x";
  EXPECT_EQ(paths::compare_inside(root / "C/KPR/A.DBF", root / "C/KPR/KOPIA.DBF", same), 0);
  EXPECT_FALSE(same);
  // Nothing copied from or into a folder leading out.
  EXPECT_EQ(paths::copy_inside(root / "C/ZEWN/B.DBF", root / "C/KPR/B.DBF"), EACCES);
  EXPECT_FALSE(fs::exists(root / "C/KPR/B.DBF"));
  EXPECT_EQ(paths::copy_inside(root / "C/KPR/A.DBF", root / "C/ZEWN/A.DBF"), EACCES);
  EXPECT_FALSE(fs::exists(elsewhere / "A.DBF"));
  EXPECT_EQ(paths::compare_inside(root / "C/ZEWN/B.DBF", root / "C/KPR/A.DBF", same), EACCES);
  // Removed only from a folder of the installation.
  EXPECT_EQ(paths::remove_inside(root / "C/ZEWN/B.DBF"), EACCES);
  EXPECT_TRUE(fs::exists(elsewhere / "B.DBF"));
  EXPECT_EQ(paths::remove_inside(root / "C/KPR/KOPIA.DBF"), 0);
  EXPECT_FALSE(fs::exists(root / "C/KPR/KOPIA.DBF"));
  // Directories made one by one, none beyond a link leading out.
  EXPECT_EQ(paths::make_directories_inside(root / "C/ZEWN/NOWY/2024"), EACCES);
  EXPECT_FALSE(fs::exists(elsewhere / "NOWY"));
  EXPECT_EQ(paths::make_directory_inside(root / "C/ZEWN"), EACCES);
  EXPECT_EQ(paths::make_directories_inside(root / "C/KPR/NOWY/2024"), 0);
  EXPECT_TRUE(fs::is_directory(root / "C/KPR/NOWY/2024"));
  EXPECT_EQ(paths::make_directories_inside(root / "C/KPR/NOWY/2024"), 0);
  std::ofstream(root / "C/KPR/PLIK") << "x";
  EXPECT_EQ(paths::make_directory_inside(root / "C/KPR/PLIK"), ENOTDIR);
}
