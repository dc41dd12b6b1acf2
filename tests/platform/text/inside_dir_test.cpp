// A directory of the installation held open: a link or a climb on the way
// is refused (by the kernel's resolution beneath the base and by the walk
// a directory at a time that stands in for it), and what is done after the
// check is done in the directory checked, whatever its name has been
// swapped for meanwhile.
#include "platform/text/inside_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "tests/platform/text/test_dir.h"

namespace fs = std::filesystem;
using namespace kpr;
using kpr::testing::TempDir;

namespace {

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Each test runs with the kernel's resolution and with the walk.
struct InsideDirTest : ::testing::TestWithParam<bool> {
  TempDir root, elsewhere;
  std::string saved_root = paths::root();
  InsideDirTest() {
    paths::set_root(root.str());
    paths::set_open_beneath_by_components(GetParam());
    put(root.path / "C/KPR/A.DBF", "a");
    put(elsewhere.path / "A.DBF", "his");
    fs::create_directory_symlink(elsewhere.path, root.path / "C/ZEWN");
    fs::create_directory_symlink(root.path / "C/KPR", root.path / "C/ALIAS");
  }
  ~InsideDirTest() override {
    paths::set_root(saved_root);
    paths::set_open_beneath_by_components(false);
    files::set_rename_by_link(false);
  }
};

TEST_P(InsideDirTest, ALinkOrAClimbOnTheWayIsRefused) {
  const struct {
    const char* what;
    std::string dir;
    int error;
  } rows[] = {
      {"a directory of the installation", root / "C/KPR", 0},
      {"with a trailing slash", root / "C/KPR/", 0},
      {"the root itself", root.str(), 0},
      {"a link leading out", root / "C/ZEWN", EACCES},
      {"a link leading in, still a link", root / "C/ALIAS", EACCES},
      {"below a link", root / "C/ZEWN/X", EACCES},
      {"a climb out", root / "C/KPR/../../..", EACCES},
      {"a path outside every base", elsewhere.str(), EACCES},
      {"not there", root / "C/BRAK", ENOENT},
      {"a file", root / "C/KPR/A.DBF", ENOTDIR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const paths::InsideDir d(row.dir);
    EXPECT_EQ(d.ok(), row.error == 0);
    if (row.error) {
      EXPECT_EQ(d.error(), row.error);
    }
  }
  // Removing and renaming through such a path touch nothing outside.
  EXPECT_EQ(paths::remove_inside(root / "C/ZEWN/A.DBF"), EACCES);
  EXPECT_EQ(paths::rename_inside(root / "C/ZEWN/A.DBF", root / "C/KPR/B.DBF"), EACCES);
  EXPECT_EQ(paths::rename_inside(root / "C/KPR/A.DBF", root / "C/ZEWN/B.DBF"), EACCES);
  EXPECT_EQ(bytes_of(elsewhere.path / "A.DBF"), "his");
  EXPECT_FALSE(fs::exists(elsewhere.path / "B.DBF"));
  EXPECT_EQ(bytes_of(root.path / "C/KPR/A.DBF"), "a");
}

// The kernel will not vouch for a ".." while anything on the system is
// renamed (it answers EAGAIN): a climb out is still refused as one, and a
// directory inside is still opened, however busy the file server is.
TEST_P(InsideDirTest, TheAnswerHoldsWhileOtherFilesAreRenamed) {
  put(elsewhere.path / "R/X", "x");
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    const std::string a = (elsewhere.path / "R/X").string(), b = (elsewhere.path / "R/Y").string();
    while (!done.load()) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  int wrong = 0;
  for (int i = 0; i < 3000; ++i) {
    const paths::InsideDir out(root / "C/KPR/../../..");
    if (out.ok() || out.error() != EACCES) ++wrong;
    const paths::InsideDir in(root / "C/KPR");
    if (!in.ok()) ++wrong;
  }
  done = true;
  renamer.join();
  EXPECT_EQ(wrong, 0);
}

TEST_P(InsideDirTest, WhatIsDoneAfterTheCheckIsDoneInTheDirectoryChecked) {
  put(root.path / "C/KPR/B.DBF", "b");
  put(elsewhere.path / "B.DBF", "his b");
  const paths::InsideDir d(root / "C/KPR");
  ASSERT_TRUE(d.ok());
  // The directory's name now leads out.
  fs::rename(root.path / "C/KPR", root.path / "C/KPR.OLD");
  fs::create_directory_symlink(elsewhere.path, root.path / "C/KPR");
  EXPECT_EQ(d.remove("B.DBF"), 0);
  EXPECT_EQ(d.rename_noreplace("A.DBF", "C.DBF"), 0);
  EXPECT_EQ(bytes_of(elsewhere.path / "A.DBF"), "his");
  EXPECT_EQ(bytes_of(elsewhere.path / "B.DBF"), "his b");
  EXPECT_FALSE(fs::exists(elsewhere.path / "C.DBF"));
  EXPECT_FALSE(fs::exists(root.path / "C/KPR.OLD/B.DBF"));
  EXPECT_EQ(bytes_of(root.path / "C/KPR.OLD/C.DBF"), "a");
  // Opened again by its name, it is refused.
  EXPECT_FALSE(paths::InsideDir(root / "C/KPR").ok());
}

TEST_P(InsideDirTest, TheRenameNeverReplacesAndALinkInItsPlaceIsNotFollowed) {
  for (const bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "by link" : "renameat2");
    files::set_rename_by_link(by_link);
    put(root.path / "C/KPR/A.DBF", "a");
    put(root.path / "C/KPR/B.DBF", "b");
    const paths::InsideDir d(root / "C/KPR"), other(root / "C");
    EXPECT_EQ(d.rename_noreplace("A.DBF", "B.DBF"), EEXIST);
    EXPECT_EQ(bytes_of(root.path / "C/KPR/B.DBF"), "b");
    // A rename cut between its link and its unlink is finished.
    ASSERT_EQ(::link((root / "C/KPR/A.DBF").c_str(), (root / "C/NEW.DBF").c_str()), 0);
    EXPECT_EQ(d.rename_noreplace("A.DBF", other, "NEW.DBF"), 0);
    EXPECT_FALSE(fs::exists(root.path / "C/KPR/A.DBF"));
    EXPECT_EQ(bytes_of(root.path / "C/NEW.DBF"), "a");
    // One name asked twice is one entry: it stays.
    EXPECT_EQ(d.rename_noreplace("B.DBF", "B.DBF"), EEXIST);
    EXPECT_EQ(bytes_of(root.path / "C/KPR/B.DBF"), "b");
    fs::remove(root.path / "C/NEW.DBF");
  }
  // A link in a file's place goes itself; nothing is opened through it.
  fs::create_symlink(elsewhere.path / "A.DBF", root.path / "C/KPR/L.DBF");
  const paths::InsideDir d(root / "C/KPR");
  EXPECT_LT(d.open("L.DBF", O_RDONLY), 0);
  EXPECT_EQ(d.remove("L.DBF"), 0);
  EXPECT_EQ(bytes_of(elsewhere.path / "A.DBF"), "his");
  // Names with a directory part are no file's own.
  EXPECT_EQ(d.remove("../KPR/B.DBF"), EINVAL);
  EXPECT_EQ(d.rename_noreplace("B.DBF", "../B.DBF"), EINVAL);
}

TEST_P(InsideDirTest, ATreeGoesWithoutFollowingALinkInIt) {
  put(root.path / "C/KPR/202401.TMP/KPRKSO.DBF", "x");
  put(root.path / "C/KPR/202401.TMP/SUB/Y.DBF", "y");
  fs::create_directory_symlink(elsewhere.path, root.path / "C/KPR/202401.TMP/OUT");
  const paths::InsideDir d(root / "C/KPR");
  EXPECT_EQ(d.remove_tree("202401.TMP"), 0);
  EXPECT_FALSE(fs::exists(root.path / "C/KPR/202401.TMP"));
  EXPECT_EQ(bytes_of(elsewhere.path / "A.DBF"), "his");
  // A link in the tree's own place goes itself.
  fs::create_directory_symlink(elsewhere.path, root.path / "C/KPR/202402.TMP");
  EXPECT_EQ(d.remove_tree("202402.TMP"), 0);
  EXPECT_EQ(bytes_of(elsewhere.path / "A.DBF"), "his");
}

TEST_P(InsideDirTest, AFileIsReplacedFromAnotherInTheDirectoryHeld) {
  put(root.path / "C/KPR/A.LY$", "copy");
  const paths::InsideDir d(root / "C/KPR");
  const int from = d.open("A.LY$", O_RDONLY);
  ASSERT_GE(from, 0);
  EXPECT_EQ(d.replace_from(from, "A.DBF"), 0);
  ::close(from);
  EXPECT_EQ(bytes_of(root.path / "C/KPR/A.DBF"), "copy");
  EXPECT_EQ(d.name_on_disk("a.dbf"), "A.DBF");
  size_t names = 0;
  for (const auto& n : d.names()) names += n.rfind(".A.DBF.", 0) == 0;
  EXPECT_EQ(names, 0u) << "no temporary left";
}

// A big copy told piece by piece (and written to the disk behind itself,
// past several of its pieces of megabytes) tells every byte once and
// arrives whole.
TEST_P(InsideDirTest, AFileCopiedPieceByPieceTellsEveryByteAndArrivesWhole) {
  std::string big(size_t(17) << 20, '\0');
  big += "the tail";
  unsigned x = 12345;
  for (char& c : big) c = char((x = x * 1103515245u + 12345u) >> 16);
  put(root.path / "C/KPR/BIG.LY$", big);
  const paths::InsideDir d(root / "C/KPR");
  const int from = d.open("BIG.LY$", O_RDONLY);
  ASSERT_GE(from, 0);
  size_t told = 0, pieces = 0;
  EXPECT_EQ(d.replace_from(from, "BIG.DBF", files::Flush::ToDisk, [&](size_t bytes) {
    told += bytes;
    ++pieces;
  }), 0);
  ::close(from);
  EXPECT_EQ(told, big.size());
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(bytes_of(root.path / "C/KPR/BIG.DBF") == big);
}

INSTANTIATE_TEST_SUITE_P(Resolution, InsideDirTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Beneath"; });

}  // namespace
