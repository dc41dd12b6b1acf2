/*
 * Tests the file and work-area helpers on a temporary tree that is set as the path root, so
 * "C:\KPR\..." names resolve into it. The lowercase "kpr" directory and the "a.dbf" file are still
 * found through uppercase names. The fixture saves the previous root and restores it before
 * deleting the tree.
 */
#include "framework/files/file_helpers.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/text_services.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

struct FileHelpers : ::testing::Test {
  fs::path dir;
  std::string saved_root = paths::root();
  FileHelpers() {
    char tmpl[] = "/tmp/kpr_fh_XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "C" / "kpr" / "sub");
    for (auto n : {"a.dbf", "B.NTX"}) std::ofstream(dir / "C" / "kpr" / n) << "x";
    paths::set_root(dir.string());
  }
  ~FileHelpers() override {
    paths::set_root(saved_root);
    fs::remove_all(dir);
  }
};

}  // namespace

TEST_F(FileHelpers, DirectoriesAndFiles) {
  EXPECT_TRUE(DIREXIST(Value("C:\\KPR")));
  EXPECT_TRUE(DIREXIST(Value("C:\\KPR\\")));
  EXPECT_FALSE(DIREXIST(Value("C:\\KPR\\A.DBF")));
  EXPECT_FALSE(DIREXIST(Value("C:\\BRAK")));
  EXPECT_FALSE(DIREXIST(Value()));

  EXPECT_TRUE(QEVFRENAME("C:\\KPR\\A.DBF", "C:\\KPR\\NOWA.DBF"));
  EXPECT_TRUE(fs::exists(dir / "C/kpr/NOWA.DBF"));
  // The target exists as B.NTX under another case, so the rename is refused and the file stays.
  EXPECT_FALSE(QEVFRENAME("C:\\KPR\\NOWA.DBF", "C:\\KPR\\b.ntx"));  // never replaces
  EXPECT_TRUE(fs::exists(dir / "C/kpr/B.NTX"));
  EXPECT_FALSE(QEVFRENAME("C:\\KPR\\BRAK.DBF", "C:\\KPR\\X.DBF"));

  EXPECT_TRUE(KILLFILE("c:\\kpr\\nowa.dbf"));
  EXPECT_FALSE(fs::exists(dir / "C/kpr/NOWA.DBF"));
  // Deleting a file that is already gone still answers true.
  EXPECT_TRUE(KILLFILE("C:\\KPR\\NOWA.DBF"));  // gone already
}

TEST_F(FileHelpers, ClearDirErasesFilesOnly) {
  EXPECT_TRUE(CLEARDIR("C:\\KPR\\"));
  EXPECT_TRUE(fs::exists(dir / "C/kpr/sub"));
  // Only the "sub" directory is left to list.
  EXPECT_EQ(paths::list("C:\\KPR\\*.*").size(), 1u);
  // A directory that does not exist still counts as cleared.
  EXPECT_TRUE(CLEARDIR("C:\\BRAK\\"));
}

TEST_F(FileHelpers, FirstFreeWorkArea) {
  table::create("C:\\KPR\\T.DBF", {{"NAZWA", 'C', 10, 0}});
  EXPECT_EQ(MWORKAREA(), 1);
  ASSERT_TRUE(table::area(1).open("C:\\KPR\\T.DBF", "A1", false));
  ASSERT_TRUE(table::area(2).open("C:\\KPR\\T.DBF", "A2", false));
  EXPECT_EQ(MWORKAREA(), 3);
  table::area(1).close();
  // MWORKAREA answers the lowest unused area, so closing area 1 makes it the answer again.
  EXPECT_EQ(MWORKAREA(), 1);
  table::close_all();
}

TEST_F(FileHelpers, Months) {
  Value m = MSCARRAY();
  ASSERT_EQ(m.arr().size(), 12u);
  EXPECT_EQ(at(at(m, 1), 1).text(), "styczeń"_cp);
  EXPECT_EQ(at(at(m, 1), 2).text(), "01");
  EXPECT_EQ(at(at(m, 10), 1).text(), "październik"_cp);
  EXPECT_EQ(at(at(m, 12), 2).text(), "12");
}

TEST_F(FileHelpers, RegisteredByNameWithReferenceArguments) {
  register_framework_text_functions();
  Value args[4] = {Value("\xa5"), Value(2), Value(3), Value(0)};
  EXPECT_EQ(functions::call("CPXCHANGE", args).text(), "a\b,");
  // The fourth argument is written back through the args array.
  EXPECT_EQ(args[3].number(), 2);
  Value dir[1] = {Value("C:\\KPR")};
  EXPECT_TRUE(functions::call("DIREXIST", dir).logical());
  for (auto name : {"WIN_REGKEYEXIST", "WIN_REGENUMKEY", "SDREGCLEARKEY", "CHKREGRESULT", "READTEXTFILE", "FREADLINE",
                    "KILLFILE", "QEVFRENAME", "CLEARDIR", "MSCARRAY"}) {
    ASSERT_NE(functions::find(name), nullptr) << name;
    // Every listed helper must be registered and callable from programs.
    EXPECT_EQ(functions::find(name)->reach, Reach::Program) << name;
  }
}
