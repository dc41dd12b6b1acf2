// Work areas, aliases, field access from compiled expressions, relations,
// locate, copies and totals, and shared use seen at the next move.
#include "platform/core/field_source.h"
#include "platform/ntx/read_mapping.h"
#include "table_fixture.h"

namespace kpr::table::testing {
namespace {

class WorkAreas : public TableTest {
 protected:
  // KEY C 3, AMOUNT N 8 2, in the given order.
  void make(const std::string& name, const std::vector<std::pair<std::string, double>>& rows) {
    create(path(name), {{"KEY", 'C', 3, 0}, {"AMOUNT", 'N', 8, 2}});
    AreaScope scope(0);
    ASSERT_TRUE(use(path(name), "TMP_MAKE", true));
    for (auto& [k, v] : rows) {
      ASSERT_TRUE(current().append_blank());
      current().put("KEY", Value(k));
      current().put("AMOUNT", Value(v));
    }
    current().close();
  }
  static Value eval_text(const std::string& text) { return compile_expression(text).call(); }
  void shared_changes_are_seen_at_the_next_move();
};

TEST_F(WorkAreas, SelectByNumberAndAliasAndEvaluateElsewhere) {
  make("a.dbf", {{"A1", 1}});
  make("b.dbf", {{"B1", 2}, {"B2", 3}});
  select(3);
  ASSERT_TRUE(use(path("a.dbf"), "FIRST"));
  select(0);  // the lowest free area
  EXPECT_EQ(current_area(), 1);
  ASSERT_TRUE(use(path("b.dbf"), "second"));
  EXPECT_EQ(area_of("Second"), 1);
  EXPECT_EQ(area_of("FIRST"), 3);
  EXPECT_EQ(area_of("NONE"), 0);
  EXPECT_EQ(alias_of(1), "SECOND");
  EXPECT_EQ(alias_of(2), "");
  EXPECT_EQ(select("first"), 1);
  EXPECT_EQ(current_area(), 3);
  EXPECT_EQ(select("missing"), 0);
  EXPECT_EQ(current_area(), 3);
  {
    AreaScope in_second(1);
    EXPECT_EQ(current().alias(), "SECOND");
  }
  EXPECT_EQ(current_area(), 3);
  // An alias is one area's only.
  select(5);
  ErrorRef e = trapped([&] { use(path("b.dbf"), "FIRST"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::DupAlias);
  e = trapped([] { area(256); });
  ASSERT_TRUE(e);
  current().close();
  EXPECT_EQ(alias_of(5), "");
}

// Someone who can write the shared data directory puts links there to
// files elsewhere: a table, its memo or an index reached through such a
// link is refused (access denied), and the file it points at stays as it was.
TEST_F(WorkAreas, FilesLinkedOutOfTheInstallationAreRefused) {
  char tmpl[] = "/tmp/kpr_outside_XXXXXX";
  const std::string outside = ::mkdtemp(tmpl);
  make("a.dbf", {{"A1", 1}});
  ASSERT_EQ(std::rename(host("a.dbf").c_str(), (outside + "/a.dbf").c_str()), 0);
  write_file(outside + "/victim.ntx", "nie ruszać");
  ASSERT_EQ(::symlink((outside + "/a.dbf").c_str(), host("link.dbf").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim.ntx").c_str(), host("victim.ntx").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/none.ntx").c_str(), host("none.ntx").c_str()), 0);

  ErrorRef e = trapped([&] { use(path("link.dbf"), "LINK"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->os_code, 5);
  EXPECT_FALSE(current().used());

  make("b.dbf", {{"B1", 2}});
  ASSERT_TRUE(use(path("b.dbf"), "B", true));
  for (const char* index : {"victim.ntx", "none.ntx"}) {
    IndexSpec spec;
    spec.key_text = "FIELD->KEY";
    e = trapped([&] { current().build_order(path(index), spec); });
    ASSERT_TRUE(e) << index;
    EXPECT_EQ(e->os_code, 5) << index;
    e = trapped([&] { current().add_order(path(index)); });
    EXPECT_TRUE(e) << index;
  }
  EXPECT_EQ(read_file(outside + "/victim.ntx"), "nie ruszać");
  EXPECT_FALSE(std::ifstream(outside + "/none.ntx").good());
  std::string cmd = "rm -rf '" + outside + "'";
  (void)!std::system(cmd.c_str());
}

TEST_F(WorkAreas, CompiledExpressionsReadAndFollowTheAreas) {
  make("a.dbf", {{"A1", 1.5}});
  make("b.dbf", {{"B1", 2}, {"B2", 3}});
  select(1);
  ASSERT_TRUE(use(path("a.dbf"), "A"));
  select(2);
  ASSERT_TRUE(use(path("b.dbf"), "B"));
  Value both = compile_expression("A->AMOUNT + FIELD->AMOUNT");
  EXPECT_EQ(both.call().number(), 3.5);
  current().skip();
  EXPECT_EQ(both.call().number(), 4.5);
  select(1);
  EXPECT_EQ(eval_text("KEY").text(), "A1 ");
  EXPECT_EQ(eval_text("B->KEY").text(), "B2 ");
  // The same compiled block after the area got another table.
  Value key = compile_expression("FIELD->KEY");
  EXPECT_EQ(key.call().text(), "A1 ");
  current().close();
  ASSERT_TRUE(use(path("b.dbf"), "A2"));
  EXPECT_EQ(key.call().text(), "B1 ");
  // Writes through the field source land in the record.
  field_source()->put_field(1, 2, Value(9.25));
  EXPECT_EQ(current().get("AMOUNT").number(), 9.25);
}

TEST_F(WorkAreas, RelationsLocateAndTotals) {
  make("parent.dbf", {{"X", 1}, {"Y", 2}, {"Z", 3}, {"Y", 4}});
  make("child.dbf", {{"Y", 20}, {"X", 10}});
  select(2);
  ASSERT_TRUE(use(path("child.dbf"), "CHILD"));
  IndexSpec s;
  s.key_text = "KEY";
  current().build_order(path("child.ntx"), s);
  select(1);
  ASSERT_TRUE(use(path("parent.dbf"), "PARENT"));
  current().set_relation(2, {}, "KEY");
  std::vector<double> seen;
  for (current().go_top(); !current().eof(); current().skip()) seen.push_back(eval_text("CHILD->AMOUNT").number());
  EXPECT_EQ(seen, (std::vector<double>{10, 20, 0, 20}));
  EXPECT_TRUE(area(2).eof());  // the parent at end of file
  current().clear_relations();

  Value is_y = compile_expression("KEY = 'Y'");
  EXPECT_TRUE(current().locate(is_y));
  EXPECT_EQ(current().recno(), 2u);
  current().skip();
  EXPECT_TRUE(current().locate(is_y, {}, 0, true));  // REST: from here on
  EXPECT_EQ(current().recno(), 4u);
  current().go_top();
  EXPECT_FALSE(current().locate(is_y, {}, 1));  // NEXT 1: the first record only
  EXPECT_FALSE(current().found());
  EXPECT_EQ(current().recno(), 1u);  // a scoped search stays where it ended
  EXPECT_FALSE(current().locate(is_y, compile_expression("KEY = 'X'")));  // WHILE
  EXPECT_EQ(current().recno(), 2u);
  EXPECT_FALSE(current().locate(compile_expression("KEY = 'Q'")));
  EXPECT_TRUE(current().eof());

  // Totals by key in key order.
  current().build_order(path("parent.ntx"), s);
  current().total(path("sum.dbf"), compile_expression("KEY"), {"AMOUNT"});
  select(3);
  ASSERT_TRUE(use(path("sum.dbf"), "SUM"));
  std::vector<std::pair<std::string, double>> sums;
  for (current().go_top(); !current().eof(); current().skip())
    sums.push_back({current().get("KEY").text(), current().get("AMOUNT").number()});
  EXPECT_EQ(sums, (std::vector<std::pair<std::string, double>>{{"X  ", 1}, {"Y  ", 6}, {"Z  ", 3}}));
}

TEST_F(WorkAreas, CopyStructureAndAppendFrom) {
  make("src.dbf", {{"A", 1}, {"B", 2}, {"C", 3}});
  // The source's second record is deleted and stays behind.
  {
    AreaScope s(9);
    ASSERT_TRUE(use(path("src.dbf"), "SRC", true));
    current().go_to(2);
    current().delete_record();
    current().close();
  }
  ASSERT_TRUE(use(path("src.dbf"), "SRC"));
  current().copy_structure(path("dst.dbf"));
  select(2);
  ASSERT_TRUE(use(path("dst.dbf"), "DST"));
  EXPECT_EQ(current().structure(), area(1).structure());
  EXPECT_EQ(current().reccount(), 0u);
  current().append_from(path("src.dbf"));
  current().append_from(path("src.dbf"), compile_expression("AMOUNT > 2"));
  std::vector<std::string> keys;
  for (current().go_top(); !current().eof(); current().skip()) keys.push_back(current().get("KEY").text());
  EXPECT_EQ(keys, (std::vector<std::string>{"A  ", "C  ", "C  "}));
}

// A key reads its character fields where the record holds them: each
// record's key has that record's text, a number field still comes as a
// number, and another table in the area is read afresh.
TEST_F(WorkAreas, AKeyReadsEachRecordsTextInPlace) {
  make("k.dbf", {{"ab", 1}, {"cd", 22.5}, {"", 3}});
  ASSERT_TRUE(use(path("k.dbf"), "K"));
  std::string_view text;
  EXPECT_TRUE(field_source()->text_in_place(1, 1, text));
  EXPECT_EQ(text, "ab ");
  EXPECT_FALSE(field_source()->text_in_place(1, 2, text));
  EXPECT_FALSE(field_source()->text_in_place(1, 3, text));
  Value key = compile_expression("UPPER(KEY)+STR(AMOUNT,6,1)+'|'+LEFT(KEY,1)");
  std::vector<std::string> keys;
  for (current().go_top(); !current().eof(); current().skip()) keys.push_back(key.call().text());
  EXPECT_EQ(keys, (std::vector<std::string>{"AB    1.0|a", "CD   22.5|c", "      3.0| "}));
  make("n.dbf", {{"xyz", 4}});
  current().close();
  ASSERT_TRUE(use(path("n.dbf"), "N"));
  EXPECT_EQ(key.call().text(), "XYZ   4.0|x");
}

TEST_F(WorkAreas, StoredBytesCopyAFieldAsItIs) {
  make("src.dbf", {{"AB", 12.5}});
  make("dst.dbf", {});
  ASSERT_TRUE(use(path("src.dbf"), "SRC"));
  current().go_top();
  select(2);
  ASSERT_TRUE(use(path("dst.dbf"), "DST", true));
  ASSERT_TRUE(current().append_blank());
  current().put_stored(1, area(1).stored(1));
  current().put_stored(2, area(1).stored(2));
  current().commit();
  current().go_top();
  EXPECT_EQ(current().get("KEY").text(), "AB ");
  EXPECT_EQ(current().get("AMOUNT").number(), 12.5);
  // Bytes of another width are refused, the record left as it was.
  EXPECT_THROW(current().put_stored(1, "ABCD"), ErrorException);
  EXPECT_EQ(current().get("KEY").text(), "AB ");
  // A whole record at once; one of another length is refused.
  ASSERT_TRUE(current().append_blank());
  current().put_stored_record(area(1).stored_record());
  current().commit();
  EXPECT_EQ(current().get("KEY").text(), "AB ");
  EXPECT_EQ(current().get("AMOUNT").number(), 12.5);
  EXPECT_EQ(current().stored_record(), area(1).stored_record());
  EXPECT_THROW(current().put_stored_record("AB"), ErrorException);
  EXPECT_EQ(current().get("KEY").text(), "AB ");
}

TEST_F(WorkAreas, ZapNeedsExclusiveUseAndEmptiesOrders) {
  make("z.dbf", {{"A", 1}, {"B", 2}});
  ASSERT_TRUE(use(path("z.dbf"), "Z", false));
  ErrorRef e = trapped([] { current().zap(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Shared);
  current().close();
  ASSERT_TRUE(use(path("z.dbf"), "Z", true));
  IndexSpec s;
  s.key_text = "KEY";
  current().build_order(path("z.ntx"), s);
  current().zap();
  EXPECT_EQ(current().reccount(), 0u);
  current().go_top();
  EXPECT_TRUE(current().eof());
  ASSERT_TRUE(current().append_blank());
  current().put("KEY", Value("N"));
  current().go_top();
  EXPECT_EQ(current().get("KEY").text(), "N  ");
  EXPECT_TRUE(current().seek(Value("N")));
  current().close();
  EXPECT_EQ(read_file(host("z.dbf")).size(), size_t(32 + 2 * 32 + 1 + 12 + 1));
}

// Two areas on one shared file stand for two workstations: what one writes
// the other sees at its next move, through the record count, the records
// and the index pages. On the network path too: a write of this
// workstation lets its read leases go first.
TEST_F(WorkAreas, SharedChangesAreSeenAtTheNextMove) {
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "network path" : "local path");
    ntx::force_descriptor_path(network);
    struct Back {
      ~Back() { ntx::force_descriptor_path(false); }
    } back;
    close_all();
    shared_changes_are_seen_at_the_next_move();
  }
}

void WorkAreas::shared_changes_are_seen_at_the_next_move() {
  make("s.dbf", {{"A", 1}, {"B", 2}});
  ASSERT_TRUE(use(path("s.dbf"), "S", true));
  IndexSpec s;
  s.key_text = "KEY";
  current().build_order(path("s.ntx"), s);
  current().close();
  Area& one = area(1);
  Area& two = area(2);
  ASSERT_TRUE(one.open(path("s.dbf"), "ONE", false));
  ASSERT_TRUE(two.open(path("s.dbf"), "TWO", false));
  ASSERT_TRUE(one.add_order(path("s.ntx")));
  ASSERT_TRUE(two.add_order(path("s.ntx")));
  two.go_top();
  EXPECT_EQ(two.get("KEY").text(), "A  ");

  ASSERT_TRUE(one.append_blank());
  one.put("KEY", Value("0"));
  one.unlock();
  two.go_to(1);
  one.go_to(1);
  ASSERT_TRUE(one.lock_record());
  one.put("KEY", Value("C"));
  one.put("AMOUNT", Value(7.5));
  one.unlock();
  EXPECT_EQ(two.get("KEY").text(), "A  ");  // no move yet
  two.skip(0);
  EXPECT_EQ(two.get("KEY").text(), "C  ");
  EXPECT_EQ(two.reccount(), 3u);
  std::vector<uint32_t> order;
  for (two.go_top(); !two.eof(); two.skip()) order.push_back(two.recno());
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_TRUE(two.seek(Value("C")));
  EXPECT_EQ(two.get("AMOUNT").number(), 7.5);
  EXPECT_FALSE(two.seek(Value("A")));
}

}  // namespace
}  // namespace kpr::table::testing
