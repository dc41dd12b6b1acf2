// Orders: index builds with their options, seeks, moves in index order with
// hidden records, and keys kept right while records change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "platform/core/dates.h"
#include "platform/ntx/read_mapping.h"
#include "platform/ntx/sorted_keys.h"
#include "platform/table/index_writers.h"
#include "tests/file_size_limit.h"
#include "table_fixture.h"

namespace kpr::table::testing {
namespace {

class Orders : public TableTest {
 protected:
  // NAME C 8, NUM N 5, DAY D: names "A01".."Annn" with NUM descending.
  void make_people(int n, bool exclusive = true) {
    create(path("p.dbf"), {{"NAME", 'C', 8, 0}, {"NUM", 'N', 5, 0}, {"DAY", 'D', 8, 0}});
    ASSERT_TRUE(use(path("p.dbf"), "P", exclusive));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(current().append_blank());
      char name[16];
      snprintf(name, sizeof name, "A%02d", i);
      current().put("NAME", Value(name));
      current().put("NUM", Value(n - i));
      current().put("DAY", Value(make_date(2024, 1, i)));
    }
    current().commit();
  }
  // The same fields, n records of random names (300 of them, so many
  // alike), numbers and days.
  void make_random_people(int n, unsigned seed, bool exclusive = true) {
    make_people(0, exclusive);
    std::mt19937 rng(seed);
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(current().append_blank());
      current().put("NAME", Value("N" + std::to_string(rng() % 300)));
      current().put("NUM", Value(double(rng() % 50)));
      current().put("DAY", Value(make_date(2024, 1 + int(rng() % 12), 1 + int(rng() % 28))));
    }
    current().commit();
  }
  // Record numbers visited from top to bottom.
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    for (current().go_top(); !current().eof(); current().skip()) out.push_back(current().recno());
    return out;
  }
  static std::string padded(int n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 6 ? 6 - s.size() : 0, ' ') + s;
  }
  std::vector<uint32_t> walk_back() {
    std::vector<uint32_t> out;
    for (current().go_bottom(); !current().bof(); current().skip(-1)) out.push_back(current().recno());
    return out;
  }
  IndexSpec spec(const std::string& key) {
    IndexSpec s;
    s.key_text = key;
    return s;
  }
};

TEST_F(Orders, BuildStoresTextsVerbatimAndOrdersByKey) {
  make_people(5);
  IndexSpec s = spec("FIELD->NUM");
  s.for_text = "FIELD->NUM <> 2";
  current().build_order(path("num.ntx"), s);
  EXPECT_EQ(current().order(), 1);
  EXPECT_EQ(current().order_key(), "FIELD->NUM");
  EXPECT_EQ(current().order_for(1), "FIELD->NUM <> 2");
  EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 4, 2, 1}));
  EXPECT_EQ(walk_back(), (std::vector<uint32_t>{1, 2, 4, 5}));
  current().go_top();
  EXPECT_EQ(current().order_key_value().number(), 0);
  current().set_order(0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Opening the file again gives the same texts and order.
  current().clear_orders();
  ASSERT_TRUE(current().add_order(path("NUM.NTX")));
  EXPECT_EQ(current().order(), 1);
  EXPECT_EQ(current().order_path(1), host("num.ntx"));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 4, 2, 1}));
}

TEST_F(Orders, BuildScopesDescendUniqueAndProgress) {
  make_people(10);
  // Duplicate keys: records 1..10 get NAME "K" + (i % 3).
  for (uint32_t r = 1; r <= 10; ++r) {
    current().go_to(r);
    current().put("NAME", Value("K" + std::to_string(r % 3)));
  }
  current().commit();
  struct Case {
    const char* what;
    std::function<void(IndexSpec&)> set;
    uint32_t start;  // record to start from (0: as the build chooses)
    std::vector<uint32_t> want;
  };
  std::vector<Case> cases = {
      {"plain", [](IndexSpec&) {}, 0, {3, 6, 9, 1, 4, 7, 10, 2, 5, 8}},
      {"unique", [](IndexSpec& s) { s.unique = true; }, 0, {3, 1, 2}},
      {"descend", [](IndexSpec& s) { s.descend = true; }, 0, {2, 5, 8, 1, 4, 7, 10, 3, 6, 9}},
      {"for", [](IndexSpec& s) { s.for_text = "FIELD->NUM > 5"; }, 0, {3, 1, 4, 2}},
      {"rest", [](IndexSpec& s) { s.rest = true; }, 8, {9, 10, 8}},
      {"next", [](IndexSpec& s) { s.next = 3; }, 4, {6, 4, 5}},
      {"while", [](IndexSpec& s) { s.while_block = compile_expression("FIELD->NUM >= 7"); }, 2, {3, 2}},
  };
  for (const Case& c : cases) {
    current().clear_orders();
    if (c.start) current().go_to(c.start);
    IndexSpec s = spec("FIELD->NAME");
    c.set(s);
    current().build_order(path("k.ntx"), s);
    EXPECT_EQ(walk(), c.want) << c.what;
  }
  // Progress every 4 records over 10 records: called twice.
  current().clear_orders();
  int calls = 0;
  IndexSpec s = spec("FIELD->NAME");
  s.every = 4;
  s.progress = Value::block([&](std::span<Value>) {
    ++calls;
    return Value(true);
  });
  current().build_order(path("k.ntx"), s);
  EXPECT_EQ(calls, 2);
}

TEST_F(Orders, SeekExactPrefixAndSoft) {
  create(path("s.dbf"), {{"KEY", 'C', 6, 0}, {"N", 'N', 8, 2}, {"D", 'D', 8, 0}});
  ASSERT_TRUE(use(path("s.dbf"), "S", true));
  const char* keys[] = {"AB01", "AB02", "AC01", "B", "AB01"};
  double nums[] = {-5, 0.5, 12.25, 300, -0.75};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(current().append_blank());
    current().put("KEY", Value(keys[i]));
    current().put("N", Value(nums[i]));
    current().put("D", Value(make_date(2020, 1 + i, 1)));
  }
  Area& a = current();
  a.build_order(path("key.ntx"), spec("KEY"));
  struct Case {
    Value key;
    bool soft;
    bool found;
    uint32_t recno;  // 6 = end of file
  };
  std::vector<Case> text_cases = {
      {Value("AB01"), false, true, 1},  // equal keys in record order
      {Value("AB"), false, true, 1},    // prefix
      {Value("AC"), false, true, 3},
      {Value("AB03"), false, false, 6},
      {Value("AB03"), true, false, 3},
      {Value("C"), true, false, 6},
      {Value(""), false, true, 1},
  };
  for (const Case& c : text_cases) {
    EXPECT_EQ(a.seek(c.key, c.soft), c.found) << c.key.text();
    EXPECT_EQ(a.found(), c.found) << c.key.text();
    EXPECT_EQ(a.recno(), c.recno) << c.key.text();
    EXPECT_EQ(a.eof(), c.recno == 6) << c.key.text();
  }
  a.build_order(path("n.ntx"), spec("N"));
  EXPECT_TRUE(a.seek(Value(-0.75), false));
  EXPECT_EQ(a.recno(), 5u);
  EXPECT_FALSE(a.seek(Value(1.0), true));
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 5, 2, 3, 4}));
  a.build_order(path("d.ntx"), spec("D"));
  EXPECT_TRUE(a.seek(Value(make_date(2020, 3, 1)), false));
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_TRUE(a.seek(Value("202004"), false));  // a DTOS prefix finds dates
  EXPECT_EQ(a.recno(), 4u);
  // Softseek setting is the default.
  settings().softseek = true;
  EXPECT_FALSE(a.seek(Value(make_date(2020, 2, 15))));
  EXPECT_EQ(a.recno(), 3u);
  settings().softseek = false;
  // Seek skips hidden records and reports whether the next visible key matches.
  a.go_to(1);
  a.delete_record();
  a.build_order(path("key.ntx"), spec("KEY"));
  EXPECT_TRUE(a.seek(Value("AB01"), false));
  EXPECT_EQ(a.recno(), 5u);
  a.go_to(5);
  a.delete_record();
  EXPECT_FALSE(a.seek(Value("AB01"), false));
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.seek(Value("AB01"), true));
  EXPECT_EQ(a.recno(), 2u);
}

TEST_F(Orders, MovesHideDeletedAndFilteredRecords) {
  make_people(8);
  Area& a = current();
  a.build_order(path("num.ntx"), spec("NUM"));  // order: 8,7,...,1
  for (uint32_t r : {8u, 5u, 1u}) {
    a.go_to(r);
    a.delete_record();
  }
  EXPECT_EQ(walk(), (std::vector<uint32_t>{7, 6, 4, 3, 2}));
  EXPECT_EQ(walk_back(), (std::vector<uint32_t>{2, 3, 4, 6, 7}));
  a.go_top();
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), 7u);
  a.go_bottom();
  a.skip(1);
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 9u);
  a.skip(-1);
  EXPECT_EQ(a.recno(), 2u);
  a.go_top();
  a.skip(3);
  EXPECT_EQ(a.recno(), 3u);
  a.skip(-2);
  EXPECT_EQ(a.recno(), 6u);
  settings().deleted = false;
  EXPECT_EQ(walk(), (std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  settings().deleted = true;
  a.set_filter({}, "FIELD->NUM % 2 = 0");
  EXPECT_EQ(a.filter_text(), "FIELD->NUM % 2 = 0");
  EXPECT_EQ(walk(), (std::vector<uint32_t>{6, 4, 2}));
  a.set_order(0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 4, 6}));
  EXPECT_EQ(walk_back(), (std::vector<uint32_t>{6, 4, 2}));
  a.clear_filter();
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 3, 4, 6, 7}));
  a.go_to(5);  // going to a record by number shows it even when deleted
  EXPECT_EQ(a.recno(), 5u);
  EXPECT_TRUE(a.deleted());
  a.recall();
  a.go_top();
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
}

TEST_F(Orders, DamagedIndexIsAnErrorAndTheTableStaysUsable) {
  make_people(3);
  current().build_order(path("num.ntx"), spec("NUM"));
  current().clear_orders();
  std::string f = read_file(host("num.ntx"));
  f[4] = char(0x00);
  f[5] = char(0x00);
  f[6] = char(0x40);  // the root page far past the end of the file
  f[7] = char(0x00);
  write_file(host("num.ntx"), f);
  ErrorRef e = trapped([&] { current().add_order(path("num.ntx")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Corruption);
  EXPECT_EQ(current().order_count(), 0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(Orders, EmptyTableIsBothEndsAtOnce) {
  create(path("e.dbf"), {{"K", 'C', 3, 0}});
  ASSERT_TRUE(use(path("e.dbf"), "E"));
  current().build_order(path("e.ntx"), spec("K"));
  current().go_top();
  EXPECT_TRUE(current().eof());
  EXPECT_TRUE(current().bof());
  EXPECT_FALSE(current().seek(Value("X"), true));
  EXPECT_EQ(current().recno(), 1u);
}

// A build whose keys overflow its budget writes them out in sorted runs
// and merges them: the index it leaves is the one a build in memory
// leaves, byte for byte, with every option (equal keys in record order),
// and its progress is called as often.
TEST_F(Orders, ABuildOverItsBudgetWritesTheIndexABuildInMemoryWrites) {
  make_random_people(4000, 3);
  struct Case {
    const char* what;
    std::function<void(IndexSpec&)> set;
  };
  const Case cases[] = {
      {"key", [](IndexSpec&) {}},
      {"number key", [](IndexSpec& s) { s.key_text = "FIELD->NUM"; }},
      {"long key", [](IndexSpec& s) { s.key_text = "FIELD->NAME+DTOS(FIELD->DAY)+STR(FIELD->NUM,10)"; }},
      {"for", [](IndexSpec& s) { s.for_text = "FIELD->NUM > 20"; }},
      {"unique", [](IndexSpec& s) { s.unique = true; }},
      {"descend", [](IndexSpec& s) { s.descend = true; }},
      {"while, in another order",
       [](IndexSpec& s) { s.while_block = compile_expression("FIELD->NUM >= 0"); }},
  };
  auto build = [&](const std::string& name, const Case& c, int& calls) {
    current().clear_orders();
    IndexSpec s = spec("FIELD->NAME");
    c.set(s);
    if (s.while_block.is_block()) {
      current().build_order(path("by_day.ntx"), spec("DTOS(FIELD->DAY)"));
      current().go_top();
    }
    s.every = 100;
    s.progress = Value::block([&](std::span<Value>) {
      ++calls;
      return Value(true);
    });
    current().build_order(path(name), s);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int in_memory = 0, through_runs = 0;
    build("mem.ntx", c, in_memory);
    const size_t was = ntx::SortedKeys::set_budget(4096);
    build("runs.ntx", c, through_runs);
    ntx::SortedKeys::set_budget(was);
    EXPECT_EQ(read_file(host("mem.ntx")), read_file(host("runs.ntx")));
    EXPECT_EQ(in_memory, 40);
    EXPECT_EQ(through_runs, in_memory);
  }
  close_all();
  create(path("e.dbf"), {{"K", 'C', 3, 0}});
  ASSERT_TRUE(use(path("e.dbf"), "E"));
  current().build_order(path("e1.ntx"), spec("K"));
  const size_t was = ntx::SortedKeys::set_budget(4096);
  current().build_order(path("e2.ntx"), spec("K"));
  ntx::SortedKeys::set_budget(was);
  EXPECT_EQ(read_file(host("e1.ntx")), read_file(host("e2.ntx")));
}

// The disk fills while the runs are written: the build ends with a write
// error, the index built before stays as it was and in use, and nothing
// is left in the folder.
TEST_F(Orders, AFullDiskWhileRunsAreWrittenLeavesTheOldIndexAndNoFile) {
  make_people(3000);
  current().build_order(path("k.ntx"), spec("FIELD->NAME"));
  const std::string before = read_file(host("k.ntx"));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
  const size_t was = ntx::SortedKeys::set_budget(4096);
  ErrorRef e;
  {
    testing_support::FileSizeLimit full(16384);
    e = trapped([&] { current().build_order(path("k.ntx"), spec("FIELD->NAME")); });
  }
  ntx::SortedKeys::set_budget(was);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Write);
  EXPECT_EQ(read_file(host("k.ntx")), before);
  std::set<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) after.insert(e.path().filename().string());
  EXPECT_EQ(after, names);
  // The area goes on with the index it had.
  ASSERT_EQ(current().order_count(), 1);
  EXPECT_EQ(walk().size(), 3000u);
}

// An index a writer that died left marked, in a shared table whose keys
// overflow a build's budget: the workstation that finds the mark at its
// next move builds the index again through sorted runs, and the index it
// leaves is the one a fresh build leaves, byte for byte (the change
// counter aside, which moves on), with every kind of key.
TEST_F(Orders, AMendOverTheBudgetWritesTheIndexAFreshBuildWrites) {
  make_random_people(3000, 7, false);
  current().unlock();
  struct Case {
    const char* what;
    std::function<void(IndexSpec&)> set;
  };
  const Case cases[] = {
      {"key", [](IndexSpec&) {}},
      {"long key", [](IndexSpec& s) { s.key_text = "FIELD->NAME+DTOS(FIELD->DAY)+STR(FIELD->NUM,10)"; }},
      {"for", [](IndexSpec& s) { s.for_text = "FIELD->NUM > 20"; }},
      {"unique", [](IndexSpec& s) { s.unique = true; }},
      {"descend", [](IndexSpec& s) { s.descend = true; }},
  };
  // The change counter (bytes 2 and 3) left out.
  auto tree = [](std::string bytes) { return bytes.replace(2, 2, 2, '\0'); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexSpec s = spec("FIELD->NAME");
    c.set(s);
    current().build_order(path("m.ntx"), s);
    const std::string fresh = read_file(host("m.ntx"));
    const std::vector<uint32_t> fresh_walk = walk();
    {
      // The mark as a writer leaves it, the change counter moved with it.
      std::string marked = fresh;
      marked.replace(size_t(ntx::kChangeMarkAt), 4, std::string("\1\0\0\0", 4));
      marked[2] = char(uint8_t(marked[2]) + 1);
      const int fd = ::open(host("m.ntx").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, marked.data(), 1024, 0), 1024);
      ::close(fd);
    }
    const uint64_t mends = indexes_mended(), runs = ntx::SortedKeys::runs_written();
    const size_t was = ntx::SortedKeys::set_budget(4096);
    current().go_top();
    ntx::SortedKeys::set_budget(was);
    EXPECT_EQ(indexes_mended() - mends, 1u);
    EXPECT_GE(ntx::SortedKeys::runs_written() - runs, 2u) << "the keys went out in runs";
    const std::string mended = read_file(host("m.ntx"));
    EXPECT_NE(mended.substr(2, 2), fresh.substr(2, 2));
    EXPECT_EQ(tree(mended), tree(fresh));
    EXPECT_EQ(walk(), fresh_walk);
  }
}

// Several orders kept right through appends, replaces and deletes, checked
// against a model after every change: held exclusively, shared, and shared
// on the network path (moves under read leases, records read ahead).
TEST_F(Orders, KeysFollowRandomChangesOnSeveralOrders) {
  struct Use {
    bool exclusive, network;
  };
  for (const Use use_as : {Use{true, false}, Use{false, false}, Use{false, true}}) {
    const bool exclusive = use_as.exclusive;
    SCOPED_TRACE(exclusive ? "exclusive" : use_as.network ? "shared, network path" : "shared");
    close_all();
    ntx::force_descriptor_path(use_as.network);
    struct Back {
      ~Back() { ntx::force_descriptor_path(false); }
    } back;
    create(path("r.dbf"), {{"NAME", 'C', 6, 0}, {"NUM", 'N', 6, 1}, {"DAY", 'D', 8, 0}});
    ASSERT_TRUE(use(path("r.dbf"), "R", exclusive));
    Area& a = current();
    a.build_order(path("r1.ntx"), spec("NAME"));
    a.build_order(path("r2.ntx"), spec("FIELD->NUM"));
    IndexSpec desc = spec("DAY");
    desc.descend = true;
    desc.for_text = "NUM >= 0";
    a.build_order(path("r3.ntx"), desc);
    a.clear_orders();
    ASSERT_TRUE(a.add_order(path("r1.ntx")));
    ASSERT_TRUE(a.add_order(path("r2.ntx")));
    ASSERT_TRUE(a.add_order(path("r3.ntx")));
    struct Row {
      std::string name;
      double num;
      int day;
      bool del;
    };
    std::vector<Row> rows;
    std::mt19937 rng(exclusive ? 7 : use_as.network ? 9 : 8);
    auto rand_name = [&] { return std::string(1, char('A' + rng() % 5)) + std::to_string(rng() % 20); };
    auto check = [&](int step) {
      for (int ord = 1; ord <= 3; ++ord) {
        a.set_order(ord);
        std::vector<std::tuple<std::string, double, uint32_t>> model;
        for (uint32_t r = 1; r <= rows.size(); ++r) {
          const Row& w = rows[r - 1];
          if (w.del) continue;
          char k[64] = "";
          double n = 0;
          if (ord == 1) snprintf(k, sizeof k, "%-6s", w.name.c_str());
          if (ord == 2) n = w.num;
          if (ord == 3) {
            if (w.num < 0) continue;
            n = -w.day;  // descending dates
          }
          model.push_back({k, n, r});
        }
        std::sort(model.begin(), model.end());
        std::vector<uint32_t> want;
        for (auto& m : model) want.push_back(std::get<2>(m));
        ASSERT_EQ(walk(), want) << "order " << ord << " step " << step;
      }
    };
    for (int step = 0; step < 600; ++step) {
      int op = int(rng() % 10);
      if (rows.empty() || op < 4) {
        ASSERT_TRUE(a.append_blank());
        Row w{rand_name(), double(int(rng() % 200) - 50) / 2, int(rng() % 28) + 101, false};
        a.put("NAME", Value(w.name));
        a.put("NUM", Value(w.num));
        a.put("DAY", Value(make_date(2024, w.day / 100, w.day % 100)));
        rows.push_back(w);
      } else {
        uint32_t r = uint32_t(rng() % rows.size()) + 1;
        a.go_to(r);
        ASSERT_TRUE(a.lock_record());
        Row& w = rows[r - 1];
        if (op < 8) {
          w.name = rand_name();
          a.put("NAME", Value(w.name));
          if (op == 7) {
            w.num = -w.num - 1;
            a.put("NUM", Value(w.num));
          }
        } else if (op == 8) {
          w.del = true;
          a.delete_record();
        } else {
          w.del = false;
          a.recall();
        }
      }
      if (step % 50 == 49) check(step);
      a.unlock();
    }
    check(600);
  }
}

// Held exclusively, a long run of changes made while walking an order
// whose key stays (a month's lines numbered in date order) leaves every
// other order right when it is next read: keys that keep their place and
// keys that move, lines leaving and joining an order by its condition, a
// record changed twice, and nothing lost by a close. A short run goes into
// the files one after another, a long one side by side; 6144 fills the
// batches of a thread exactly.
class OrdersRun : public Orders, public ::testing::WithParamInterface<int> {};

TEST_P(OrdersRun, ARunOfChangesWalkingAnotherOrderKeepsEveryOrderRight) {
  create(path("n.dbf"), {{"CODE", 'C', 8, 0}, {"DAY", 'D', 8, 0}, {"NO", 'C', 6, 0}});
  ASSERT_TRUE(use(path("n.dbf"), "N", true));
  Area& a = current();
  const int lines = GetParam();
  for (int i = 0; i < lines; ++i) {
    ASSERT_TRUE(a.append_blank());
    // Codes enough for the condition's answers to be remembered, outgrown
    // and forgotten.
    a.put("CODE", Value(std::string(i % 3 ? "07" : "09") + std::to_string(100000 + i % 4999)));
    a.put("DAY", Value(make_date(2024, 3, 1 + i * 28 / lines)));
  }
  a.build_order(path("n1.ntx"), spec("FIELD->DAY"));
  a.build_order(path("n2.ntx"), spec("FIELD->CODE+DTOS(FIELD->DAY)+FIELD->NO"));
  IndexSpec printed = spec("DTOS(FIELD->DAY)+FIELD->NO");
  printed.for_text = "left(FIELD->CODE,2) $ \"07;10\"";
  a.build_order(path("n3.ntx"), printed);
  IndexSpec back = spec("NO");
  back.descend = true;
  a.build_order(path("n4.ntx"), back);
  a.clear_orders();
  for (const char* n : {"n1.ntx", "n2.ntx", "n3.ntx", "n4.ntx"}) ASSERT_TRUE(a.add_order(path(n)));

  auto number_all = [&](int first) {
    a.set_order(1);
    int n = first;
    for (a.go_top(); !a.eof(); a.skip()) {
      const bool shown = a.get("CODE").text().substr(0, 2) == "07";
      a.put("NO", Value(shown ? padded(++n) : std::string("NIEKPR")));
      // Every tenth line changes its code too, in or out of order 3.
      if (a.recno() % 10 == 0) a.put("CODE", Value(std::string(shown ? "09" : "07") + "999"));
    }
  };
  auto check = [&] {
    for (int ord = 2; ord <= 4; ++ord) {
      a.set_order(ord);
      std::vector<std::pair<std::string, uint32_t>> model;
      for (uint32_t r = 1; r <= uint32_t(lines); ++r) {
        a.go_to(r);
        const std::string code = a.get("CODE").text(), day = dtos(a.get("DAY").date()), no = a.get("NO").text();
        if (ord == 2) model.push_back({code + day + no, r});
        if (ord == 3 && (code.substr(0, 2) == "07" || code.substr(0, 2) == "10")) model.push_back({day + no, r});
        if (ord == 4) model.push_back({no, r});
      }
      std::sort(model.begin(), model.end(), [&](const auto& x, const auto& y) {
        if (x.first != y.first) return ord == 4 ? x.first > y.first : x.first < y.first;
        return x.second < y.second;
      });
      std::vector<uint32_t> want;
      for (const auto& m : model) want.push_back(m.second);
      ASSERT_EQ(walk(), want) << "order " << ord;
      std::reverse(want.begin(), want.end());
      ASSERT_EQ(walk_back(), want) << "order " << ord;
    }
  };
  number_all(0);
  // Read at once: an order whose changes all went to its thread (a run
  // that fills its batches exactly) is read only when they are in.
  check();
  // A record changed again while its first change waits.
  a.set_order(1);
  a.go_top();
  a.put("NO", Value(std::string("    A1")));
  a.skip();
  a.go_top();
  a.put("NO", Value(std::string("    A2")));
  a.skip();
  check();
  // Numbered again from another start, then closed and opened shared.
  number_all(500);
  a.close();
  ASSERT_TRUE(use(path("n.dbf"), "N", false));
  for (const char* n : {"n1.ntx", "n2.ntx", "n3.ntx", "n4.ntx"}) ASSERT_TRUE(current().add_order(path(n)));
  check();
  // And shared on the network path: the walks run under read leases, with
  // the records and index pages read ahead together either way.
  a.close();
  ntx::force_descriptor_path(true);
  struct Local {
    ~Local() { ntx::force_descriptor_path(false); }
  } local_again;
  ASSERT_TRUE(use(path("n.dbf"), "N", false));
  for (const char* n : {"n1.ntx", "n2.ntx", "n3.ntx", "n4.ntx"}) ASSERT_TRUE(current().add_order(path(n)));
  check();
}

// An index that a shared folder's writer made hostile, read on the network
// path where the moves run under read leases and read ahead: a FIFO, a
// link leading out, a sparse file of 64 GB whose root lies far out in the
// holes, and a root that names itself as its own child. Each is refused
// with an error or walks to an end, within bounds; nothing hangs.
TEST_F(Orders, HostileIndexesOnTheNetworkPathAreRefusedOrEndWithinBounds) {
  make_people(300, false);
  current().build_order(path("p.ntx"), spec("NAME"));
  close_all();
  const std::string good = read_file(host("p.ntx"));
  ASSERT_GE(good.size(), 2048u);
  struct Case {
    const char* name;
    std::function<void()> lay_out;
  };
  const std::string outside = dir_ + "_outside.ntx";
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(host("p.ntx").c_str(), 0644), 0); }},
      {"a link out", [&] {
         write_file(outside, good);
         std::filesystem::create_symlink(outside, host("p.ntx"));
       }},
      {"a sparse 64 GB file with its root far out", [&] {
         std::string bytes = good;
         const uint64_t far = (uint64_t(64) << 30) - 1024;
         for (int i = 0; i < 4; ++i) bytes[4 + i] = char((uint32_t(far) >> (8 * i)) & 0xFF);
         write_file(host("p.ntx"), bytes);
         ASSERT_EQ(::truncate(host("p.ntx").c_str(), off_t(64) << 30), 0);
       }},
      {"a root that is its own child", [&] {
         std::string bytes = good;
         uint32_t root = 0;
         for (int i = 0; i < 4; ++i) root |= uint32_t(uint8_t(bytes[4 + i])) << (8 * i);
         const uint16_t first = uint16_t(uint8_t(bytes[root + 2]) | uint8_t(bytes[root + 3]) << 8);
         for (int i = 0; i < 4; ++i) bytes[root + first + i] = char((root >> (8 * i)) & 0xFF);
         write_file(host("p.ntx"), bytes);
       }},
  };
  ntx::force_descriptor_path(true);
  struct Back {
    ~Back() { ntx::force_descriptor_path(false); }
  } back;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close_all();
    std::filesystem::remove(host("p.ntx"));
    std::filesystem::remove(outside);
    c.lay_out();
    const int code = in_child([&] {
      ::alarm(20);
      DefaultingHandler quiet;
      if (!use(path("p.dbf"), "P", false)) return 1;
      bool added = false;
      ErrorRef e = trapped([&] { added = current().add_order(path("p.ntx")); });
      if (e || !added) return 2;
      size_t steps = 0;
      e = trapped([&] {
        for (current().go_top(); !current().eof() && steps < 100000; current().skip()) ++steps;
        for (current().go_bottom(); !current().bof() && steps < 200000; current().skip(-1)) ++steps;
      });
      if (e || quiet.last) return 3;
      return 4;
    });
    // 2: refused when the order is added; 3: an error raised by a move.
    EXPECT_TRUE(code == 2 || code == 3) << code;
  }
  std::filesystem::remove(outside);
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, OrdersRun, ::testing::Values(300, 6000, 6144, 20000));

}  // namespace
}  // namespace kpr::table::testing
