// The open index list of an area: its full paths, and an index taken out of
// it by a name that begins its path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/table_helpers.h"
#include "platform/console/memory_console.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

class IndexList : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kpr_indexlist_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "C" / "DANE");
    fs::create_directories(root_ / "work");
    saved_root_ = paths::root();
    paths::set_root(root_.string());
    saved_cwd_ = fs::current_path();
    fs::current_path(root_ / "work");
    expr::register_functions();
    table::install_field_source();
    table::create("\\DANE\\TEST.DBF", {{"NAZWA", 'C', 10, 0}, {"KOD", 'C', 4, 0}});
    table::select(1);
    ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "TST", false));
    for (const char* n : {"beta", "alfa"}) {
      table::current().append_blank();
      table::current().put(1, std::string(n));
    }
    // One index named relative to the current directory, one by its
    // family path.
    ASSERT_TRUE(ADDINDEX("WZGL.NTX", "FIELD->NAZWA"));
    ASSERT_TRUE(ADDINDEX("\\DANE\\KOD.NTX", "FIELD->KOD"));
  }
  void TearDown() override {
    table::close_all();
    fs::current_path(saved_cwd_);
    paths::set_root(saved_root_);
    fs::remove_all(root_);
  }
  static std::vector<std::string> list() {
    std::vector<std::string> out;
    const Value l = INFOIND();
    for (const Value& f : l.arr()) out.push_back(f.text());
    return out;
  }
  std::string relative_one() const { return (root_ / "work" / "WZGL.NTX").string(); }
  std::string family_one() const { return (root_ / "C" / "DANE" / "KOD.NTX").string(); }

  fs::path root_, saved_cwd_;
  std::string saved_root_;
  ScopedMemoryConsole console_;
};

TEST_F(IndexList, EveryIndexIsListedByItsFullPathAndTheListOpensAgain) {
  EXPECT_EQ(list(), (std::vector<std::string>{relative_one(), family_one()}));
  // The list as INFOIND gives it reopens the same indexes, in order.
  ASSERT_TRUE(RESTIND(INFOIND()));
  EXPECT_EQ(LASTINDEX(), 2);
  EXPECT_EQ(list(), (std::vector<std::string>{relative_one(), family_one()}));
  EXPECT_EQ(table::current().order_key(1), "FIELD->NAZWA");
}

TEST_F(IndexList, DelindexTakesOutTheFirstIndexWhosePathTheNameBegins) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> left;
  } cases[] = {
      {"the full path of the index added by a relative name", relative_one(), {family_one()}},
      {"the same in another case", std::string(relative_one()).replace(relative_one().size() - 8, 8, "wzgl.ntx"),
       {family_one()}},
      {"the full path of the other", family_one(), {relative_one()}},
      {"its family path", "\\DANE\\KOD.NTX", {relative_one()}},
      {"a directory both lie below: the first", root_.string() + "/", {family_one()}},
      {"a name no index has", (root_ / "work" / "INNY.NTX").string(), {relative_one(), family_one()}},
  };
  for (const Case& c : cases) {
    // Opened again by the names they were added with.
    ASSERT_TRUE(RESTIND(make_array({"WZGL.NTX", "\\DANE\\KOD.NTX"})));
    DELINDEX(c.name);
    EXPECT_EQ(list(), c.left) << c.what;
  }
}

}  // namespace
