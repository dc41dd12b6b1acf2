// The recovery of a layout change left behind: a live one (another
// workstation still holds a table) is left alone, an abandoned one is put
// back from its copies, and a damaged journal is reported, never acted on.
#include <gtest/gtest.h>

#include "tests/ledger/column_layout_fixture.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct LayoutJournalRecovery : kpr::testing_support::ColumnLayoutFixture {};

TEST_F(LayoutJournalRecovery, LiveJournalIsLeftAloneAndAbandonedOneUndone) {
  parameters("200701", "05", 5);
  register_record("07001");
  book_line("07001");
  const auto before = snapshot();
  ASSERT_TRUE(begin_layout_change("C:\\KPR\\", {"KPRKSO.DBF", "KPRROCZ.DBF", "DEFPLK.DBF", "QevKPRme.mem"}));
  // The change goes on: a code rewritten, the length stored.
  table::Area& reg = open(kpr_table::ColumnRegister);
  reg.go_to(1);
  reg.put("KONTO", Value("0700100"));
  close(kpr_table::ColumnRegister);
  vars::set("MEMDLK", Value(7));
  ASSERT_TRUE(KPRVARSAVE());
  // Its workstation dies here.
  let_go_of_layout_journal();

  const pid_t holder = hold_in_child(kpr_table::Book);
  EXPECT_FALSE(recover_layout_change());
  release_child(holder);
  EXPECT_TRUE(read_layout_journal("C:\\KPR\\").has_value());
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"0700100"}));

  con->script_keys({key::Enter});
  EXPECT_TRUE(recover_layout_change());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(std::string("Przerwana zmiana kolumn księgi została wycofana."_cp)));
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"07001"}));
  EXPECT_TRUE(seek_finds(kpr_table::ColumnRegister, "07001"));
  EXPECT_EQ(vars::get("MEMDLK").number(), 5);
  EXPECT_EQ(stored("MEMDLK").number(), 5);
  // The tables and the parameter file as they were; the indexes rebuilt.
  auto without_indexes = [](std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& f) { return f.first.ends_with(".NTX"); });
    return files;
  };
  const auto after = without_indexes(snapshot());
  const auto expected = without_indexes(before);
  EXPECT_EQ(after, expected);
}

TEST_F(LayoutJournalRecovery, DamagedJournalIsReportedAndKept) {
  parameters("200701", "05", 5);
  register_record("07001");
  std::ofstream(ledger_dir / "KPRLAYJ.$$$") << "{\"LAYOUT\", \"C:\\\\KPR\\\\\", {\"..\\\\X.DBF\"}, {.T.}, .F.}";
  con->script_keys({key::Enter});
  EXPECT_FALSE(recover_layout_change());
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(std::string(" jest uszkodzony."_cp)), std::string::npos);
  EXPECT_TRUE(fs::exists(ledger_dir / "KPRLAYJ.$$$"));
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"07001"}));
}

}  // namespace
