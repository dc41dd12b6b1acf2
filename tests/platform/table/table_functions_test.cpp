/*
 * Checks that the registered table functions answer for the current work area: a three-record
 * table opened as TT in area 5, standing on record 2, is read back through compiled expressions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

using namespace kpr;
namespace fs = std::filesystem;

TEST(TableFunctions, ExpressionsSeeTheCurrentArea) {
  // The process id keeps this folder apart from that of any other process running the binary at
  // the same time.
  fs::path root = fs::temp_directory_path() / ("kpr_tf_" + std::to_string(::getpid()));
  // The folder goes even when an assertion ends the test early.
  struct Remove {
    fs::path p;
    // Read when the struct is made, before set_root below, so the destructor puts back the earlier
    // root.
    std::string saved = paths::root();
    ~Remove() {
      table::close_all();
      paths::set_root(saved);
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove{root};
  fs::create_directories(root / "C");
  paths::set_root(root.string());
  paths::set_drive('C', "");  // a drive mapped by an earlier test of the binary
  expr::register_functions();
  table::register_table_functions();
  table::create("\\T.DBF", {{"A", 'C', 3, 0}});
  table::select(5);
  ASSERT_TRUE(table::use("\\T.DBF", "TT", true));
  for (int i = 0; i < 3; ++i) table::current().append_blank();
  table::current().go_to(2);
  auto eval = [](const char* text) { return expr::compile(text).block.call(); };
  EXPECT_EQ(eval("RECNO()*10").number(), 20);
  EXPECT_EQ(eval("RECCOUNT()").number(), 3);
  EXPECT_EQ(eval("ALIAS()").text(), "TT");
  // The alias matches regardless of case: "tt" finds area 5.
  EXPECT_EQ(eval("SELECT(\"tt\")").number(), 5);
  EXPECT_FALSE(eval("EOF()").logical());
  EXPECT_TRUE(eval("USED(\"TT\")").logical());
  EXPECT_EQ(eval("FIELDPOS(\"a\")").number(), 1);
}
