// Locks and shared use between two processes on one table, on both read
// paths: the shared mapping local file systems take and the reads under the
// lock network file systems take (forced here on the local disk).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/core/before_waiting.h"
#include "platform/core/text_functions.h"
#include "platform/ntx/read_mapping.h"
#include "table_fixture.h"

namespace kpr::table::testing {
namespace {

class Locks : public TableTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ntx::force_descriptor_path(GetParam());
    create(path("t.dbf"), {{"NAME", 'C', 10, 0}, {"N", 'N', 8, 0}});
    ASSERT_TRUE(use(path("t.dbf"), "T", true));
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(current().append_blank());
      current().put("N", Value(i));
    }
    current().close();
  }
  void TearDown() override {
    TableTest::TearDown();
    ntx::force_descriptor_path(false);
  }
};

TEST_P(Locks, RecordLockBlocksThatRecordOnly) {
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().lock_record(2));
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              if (current().lock_record(2)) return 2;
              if (!current().lock_record(1, true) || !current().lock_record(3, true)) return 3;
              if (current().lock_file()) return 4;  // our record lock blocks the file lock
              return 0;
            }),
            0);
  // Keeping or releasing the others.
  ASSERT_TRUE(current().lock_record(3, true));
  EXPECT_EQ(current().locked_records(), (std::vector<uint32_t>{2, 3}));
  ASSERT_TRUE(current().lock_record(1));
  EXPECT_EQ(current().locked_records(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              return current().lock_record(2) && current().lock_record(3, true) && !current().lock_record(1, true) ? 0 : 2;
            }),
            0);
  current().unlock();
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              return current().lock_record(1) ? 0 : 2;
            }),
            0);
}

TEST_P(Locks, FileLockBlocksRecordLocksAndAppends) {
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().lock_file());
  EXPECT_TRUE(current().lock_record(2));  // our own file lock covers it
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              if (current().lock_record(1) || current().lock_record(3)) return 2;
              if (current().lock_file()) return 3;
              set_net_err(false);
              if (current().append_blank()) return 4;
              if (!net_err()) return 5;
              if (current().reccount() != 3) return 6;
              return 0;
            }),
            0);
  // The holder of the file lock may append.
  ASSERT_TRUE(current().append_blank());
  EXPECT_EQ(current().recno(), 4u);
  current().unlock();
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              if (!current().lock_record(1)) return 2;
              if (!current().append_blank() || net_err()) return 3;
              return current().recno() == 5 ? 0 : 4;
            }),
            0);
  current().go_bottom();  // the other workstation's record is seen at the next move
  EXPECT_EQ(current().recno(), 5u);
}

TEST_P(Locks, ExclusiveOpenFailsWhileOthersHaveTheTable) {
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  auto try_open = [&](bool exclusive) {
    return in_child([&] {
      ErrorRef e = trapped([&] { use(path("t.dbf"), "T2", exclusive); });
      if (!e) return current().used() ? 0 : 1;
      if (e->gen_code != gen::Open || e->os_code != 32 || !e->can_default) return 2;
      DefaultingHandler h;
      if (use(path("t.dbf"), "T2", exclusive)) return 3;
      return 10;  // refused, as an error of the expected kind
    });
  };
  EXPECT_EQ(try_open(true), 10);
  EXPECT_EQ(try_open(false), 0);  // shared beside shared
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  EXPECT_EQ(try_open(false), 10);
  EXPECT_EQ(try_open(true), 10);
  current().close();
  EXPECT_EQ(try_open(true), 0);
}

// Making a table or index anew is refused while another workstation has
// it open, and the old contents stay.
TEST_P(Locks, FilesInUseAreNotMadeAnew) {
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  IndexSpec s;
  s.key_text = "NAME";
  current().build_order(path("t.ntx"), s);
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().add_order(path("t.ntx")));
  EXPECT_EQ(in_child([&] {
              ErrorRef e = trapped([&] { create(path("t.dbf"), {{"X", 'C', 1, 0}}); });
              if (!e || e->gen_code != gen::Create || e->os_code != 32) return 1;
              select(201);
              ErrorRef busy = nullptr;
              if (!use(path("t.dbf"), "T3", false)) return 2;
              busy = trapped([&] {
                IndexSpec s2;
                s2.key_text = "N";
                current().build_order(path("t.ntx"), s2);
              });
              if (!busy || busy->gen_code != gen::Create || busy->os_code != 32) return 3;
              return 0;
            }),
            0);
  EXPECT_EQ(current().reccount(), 3u);
  EXPECT_EQ(current().order_key(), "NAME");
  current().go_top();
  EXPECT_EQ(current().get("N").number(), 1);
}

// The look at an index held alone reads what the file holds: one another
// workstation grew and closed after this one's first move fits, while one
// a writer left counted when it died does not, and stays held alone until
// it is built again.
TEST_P(Locks, TheLookAtAnIndexSeesWhatAnotherWorkstationWroteAndClosed) {
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  IndexSpec s;
  s.key_text = "NAME";
  current().build_order(path("t.ntx"), s);
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().add_order(path("t.ntx")));
  current().go_top();  // the header and the pages read
  auto append_elsewhere = [&](bool closes) {
    return in_child([&] {
      if (!use(path("t.dbf"), "T2", false) || !current().add_order(path("t.ntx"))) return 1;
      if (!current().append_blank()) return 2;
      current().put("NAME", Value("D"));
      if (!closes) {
        current().commit();
        return 0;
      }
      current().close();
      return 0;
    });
  };
  ASSERT_EQ(append_elsewhere(true), 0);
  EXPECT_TRUE(current().order_fits(1));
  EXPECT_FALSE(IndexHold::busy(host("t.ntx")));
  current().go_bottom();
  EXPECT_EQ(current().get("NAME").text(), "D         ");

  ASSERT_EQ(append_elsewhere(false), 0);
  EXPECT_FALSE(current().order_fits(1));
  EXPECT_TRUE(IndexHold::busy(host("t.ntx")));
  IndexHold hold = current().hold_order(1);
  EXPECT_EQ(hold.state(), IndexHold::State::Held);
  current().clear_orders();
  EXPECT_TRUE(IndexHold::busy(host("t.ntx"))) << "the hold outlives the order";
  hold.release();
  EXPECT_FALSE(IndexHold::busy(host("t.ntx")));
}

// A workstation opening an index that another one is building again waits,
// then opens the new file under the name; the old one is never erased
// under it.
TEST_P(Locks, AnOpenWaitsForARebuildAndOpensTheNewIndex) {
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  IndexSpec s;
  s.key_text = "NAME";
  current().build_order(path("t.ntx"), s);
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // The hold is taken after the fork: a child shares its parent's open
  // files, and with them their locks.
  const pid_t child = start_child([&] {
    char c;
    if (!use(path("t.dbf"), "T2", false) || ::write(ready[1], "r", 1) != 1 || ::read(go[0], &c, 1) != 1) return 1;
    // A wait longer than the engine's own is answered as the question's
    // "Retry".
    set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Retry, {}}; });
    if (!current().add_order(path("t.ntx"))) return 2;
    uint32_t walked = 0;
    for (current().go_top(); !current().eof(); current().skip(1)) ++walked;
    return walked == 4 ? 0 : 10 + int(walked);
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  IndexHold hold = IndexHold::take(host("t.ntx"));
  ASSERT_EQ(hold.state(), IndexHold::State::Held);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::usleep(200000);  // the child waits on the hold by now
  ASSERT_TRUE(current().append_blank());
  current().put("NAME", Value("D"));
  current().commit();
  current().unlock();
  IndexSpec again;
  again.key_text = "NAME";
  again.hold = &hold;
  current().build_order(path("t.ntx"), again);
  hold.release();
  EXPECT_EQ(finish_child(child), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// Memo blocks are handed out under the memo file's lock: two processes
// writing long memos at once never share a block.
TEST_P(Locks, ConcurrentMemoWritesKeepEveryText) {
  constexpr int kEach = 400;
  create(path("m.dbf"), {{"WHO", 'C', 4, 0}, {"TEXT", 'M', 10, 0}});
  auto text_of = [](int who, int i) { return std::string(1000 + (i * 37) % 900, char('a' + who)) + std::to_string(i); };
  std::vector<pid_t> pids;
  for (int who = 0; who < 2; ++who) {
    pids.push_back(start_child([&, who] {
      if (!use(path("m.dbf"), "M", false)) return 1;
      for (int i = 0; i < kEach; ++i) {
        if (!current().append_blank()) {
          --i;
          usleep(100);
          continue;
        }
        current().put("WHO", Value(std::to_string(who) + "/" + std::to_string(i % 100)));
        current().put("TEXT", Value(text_of(who, i)));
        current().put("TEXT", Value(text_of(who, i) + "!"));  // grows into new blocks
        current().unlock();
      }
      return 0;
    }));
  }
  for (pid_t pid : pids) EXPECT_EQ(finish_child(pid), 0);
  ASSERT_TRUE(use(path("m.dbf"), "M", false));
  std::vector<int> next(2, 0);
  int n = 0;
  for (current().go_top(); !current().eof(); current().skip(), ++n) {
    int who = current().get("WHO").text()[0] - '0';
    ASSERT_TRUE(who == 0 || who == 1);
    int i = next[size_t(who)]++;
    ASSERT_EQ(current().get("TEXT").text(), text_of(who, i) + "!") << "record " << current().recno();
  }
  EXPECT_EQ(n, 2 * kEach);
}

TEST_P(Locks, ClosingAnotherDescriptorKeepsOurLocks) {
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().lock_record(1));
  select(2);
  ASSERT_TRUE(use(path("t.dbf"), "T_AGAIN", false));
  current().close();  // closes a second descriptor of the same file
  select(1);
  EXPECT_EQ(in_child([&] {
              if (!use(path("t.dbf"), "T2", false)) return 1;
              return current().lock_record(1) ? 2 : 0;
            }),
            0);
}

TEST_P(Locks, TwoProcessesAppendingKeepCountAndIndexesComplete) {
  constexpr int kEach = 10000;
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  current().zap();
  IndexSpec by_name;
  by_name.key_text = "NAME";
  current().build_order(path("name.ntx"), by_name);
  IndexSpec by_n;
  by_n.key_text = "N";
  by_n.descend = true;
  current().build_order(path("n.ntx"), by_n);
  current().close();
  // We keep the table open shared while the others write.
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().add_order(path("name.ntx")));
  ASSERT_TRUE(current().add_order(path("n.ntx")));
  current().go_top();
  ASSERT_TRUE(current().eof());

  auto writer = [&](int who) {
    return [&, who] {
      if (!use(path("t.dbf"), "W", false)) return 1;
      if (!current().add_order(path("name.ntx")) || !current().add_order(path("n.ntx"))) return 2;
      for (int i = 0; i < kEach; ++i) {
        int tries = 0;
        while (!current().append_blank()) {
          if (++tries > 1000) return 3;
          usleep(100);
        }
        char name[16];
        snprintf(name, sizeof name, "P%d-%05d", who, i);
        current().put("NAME", Value(name));
        current().put("N", Value(who * 100000 + i));
        current().unlock();
      }
      return 0;
    };
  };
  std::vector<pid_t> pids;
  for (int who = 1; who <= 2; ++who) pids.push_back(start_child(writer(who)));
  for (pid_t pid : pids) EXPECT_EQ(finish_child(pid), 0);
  Area& a = current();
  EXPECT_EQ(a.reccount(), uint32_t(2 * kEach));
  // Both indexes complete and in order, seen without opening again.
  a.set_order(1);
  std::vector<bool> seen(2 * kEach + 1, false);
  std::string last;
  int n = 0;
  for (a.go_top(); !a.eof(); a.skip()) {
    std::string name = a.get("NAME").text();
    EXPECT_LE(last, name);
    last = name;
    EXPECT_FALSE(seen[a.recno()]);
    seen[a.recno()] = true;
    ++n;
  }
  EXPECT_EQ(n, 2 * kEach);
  a.set_order(2);
  double prev = 1e12;
  n = 0;
  for (a.go_top(); !a.eof(); a.skip()) {
    double v = a.get("N").number();
    EXPECT_GT(prev, v);
    prev = v;
    ++n;
  }
  EXPECT_EQ(n, 2 * kEach);
  EXPECT_TRUE(a.seek(Value(200000 + 1234)));
  EXPECT_EQ(a.get("NAME").text(), "P2-01234  ");
}

// A reader moving back and forth in index order while another workstation
// appends a record and changes keys and a field: the first move after the
// writer is done shows all of it (on a network share, the first move after
// the read lease open meanwhile ends: here as at a wait for a key).
TEST_P(Locks, AReaderInATightLoopSeesTheWritersChangesAtTheNextMove) {
  constexpr int kRounds = 20;
  auto name = [](const char* prefix, int n) {
    char b[16];
    snprintf(b, sizeof b, "%s%04d", prefix, n);
    return std::string(b) + "     ";  // the field's width
  };
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  current().zap();
  for (int n = 0; n <= 500; n += 10) {
    ASSERT_TRUE(current().append_blank());
    current().put("NAME", Value(name("K", n)));
  }
  IndexSpec by_name;
  by_name.key_text = "NAME";
  current().build_order(path("name.ntx"), by_name);
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().add_order(path("name.ntx")));
  Area& a = current();
  for (a.go_top(); !a.eof(); a.skip()) {
  }
  a.go_top();

  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = start_child([&] {
    close(go[1]);
    close(done[0]);
    if (!use(path("t.dbf"), "W", false) || !current().add_order(path("name.ntx"))) return 1;
    Area& w = current();
    for (int i = 0; i < kRounds; ++i) {
      char c;
      if (read(go[0], &c, 1) != 1) return 2;
      if (!w.append_blank()) return 3;
      w.put("NAME", Value(name("K", 20 * i + 5)));
      w.unlock();
      if (!w.seek(Value(name("K", 20 * i + 10))) || !w.lock_record()) return 4;
      w.put("NAME", Value(name("Z", i)));
      w.unlock();
      if (!w.seek(Value(name("K", 20 * i + 20))) || !w.lock_record()) return 5;
      w.put("N", Value(1000 + i));
      w.unlock();
      if (write(done[1], "d", 1) != 1) return 6;
    }
    return 0;
  });
  close(go[0]);
  close(done[1]);
  auto writer_done = [&] {
    pollfd p{done[0], POLLIN, 0};
    char c;
    return poll(&p, 1, 0) == 1 && read(done[0], &c, 1) == 1;
  };
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(a.get("NAME").text(), name("K", 20 * i));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // While the writer works the pair of moves ends on the round's record
    // or on the one appended after it.
    long moves = 0;
    while (!writer_done()) {
      a.skip(1);
      a.skip(-1);
      std::string at = a.get("NAME").text();
      ASSERT_TRUE(at == name("K", 20 * i) || at == name("K", 20 * i + 5)) << "round " << i << ": " << at;
      ASSERT_LT(++moves, 100000000L);
    }
    before_waiting();
    if (a.get("NAME").text() == name("K", 20 * i)) {
      a.skip(1);
      EXPECT_EQ(a.get("NAME").text(), name("K", 20 * i + 5)) << "round " << i;
    }
    EXPECT_EQ(a.recno(), uint32_t(52 + i)) << "round " << i;
    a.skip(1);  // the renamed record is no longer here
    ASSERT_EQ(a.get("NAME").text(), name("K", 20 * i + 20)) << "round " << i;
    EXPECT_EQ(a.get("N").number(), 1000 + i) << "round " << i;
  }
  close(go[1]);
  EXPECT_EQ(finish_child(pid), 0);
  // The renamed records went to the end.
  a.go_bottom();
  EXPECT_EQ(a.get("NAME").text(), name("Z", kRounds - 1));
  close(done[0]);
}

// A field no index holds, changed by another workstation while the reader
// stands on the record: the reader's next move shows the change (on a
// network share, the next move after the read lease open during the change
// ends: here as at a wait for a key), whether it moved in index order, by a
// seek, to a record number or by skip(0), and whether it looked at the
// record before the change or not. What the reader read stays as read until
// it moves. Every round's first seek, too, comes after the lease of the
// round before has ended: a fast writer finishes inside the lease's bound,
// and the seek would still read under it.
TEST_P(Locks, AFieldChangedElsewhereIsSeenAtTheNextMoveAndNotBefore) {
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  IndexSpec by_n;
  by_n.key_text = "N";
  current().build_order(path("n.ntx"), by_n);
  current().close();
  ASSERT_TRUE(use(path("t.dbf"), "T", false));
  ASSERT_TRUE(current().add_order(path("n.ntx")));
  Area& a = current();
  auto rename = [&](uint32_t recno, const char* to) {
    return in_child([&] {
      if (!use(path("t.dbf"), "W", false) || !current().lock_record(recno)) return 1;
      current().go_to(recno);
      current().put("NAME", Value(to));
      current().unlock();
      return 0;
    });
  };
  const struct {
    const char* how;
    std::function<void()> move;
    bool looked_before;
  } cases[] = {
      {"skip in index order", [&] { a.skip(-1), a.skip(1); }, false},
      {"skip in index order, looked at before", [&] { a.skip(-1), a.skip(1); }, true},
      {"seek", [&] { a.seek(Value(2)); }, false},
      {"seek, looked at before", [&] { a.seek(Value(2)); }, true},
      {"go to", [&] { a.go_to(2); }, true},
      {"skip(0)", [&] { a.skip(0); }, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string before = "B" + std::to_string(round), after = "A" + std::to_string(round++);
    ASSERT_EQ(rename(2, before.c_str()), 0);
    before_waiting();
    a.seek(Value(2));
    ASSERT_TRUE(a.found());
    if (c.looked_before) {
      EXPECT_EQ(rtrim(a.get("NAME").text()), before);
    }
    ASSERT_EQ(rename(2, after.c_str()), 0);
    if (c.looked_before) {
      EXPECT_EQ(rtrim(a.get("NAME").text()), before) << "changed without a move";
    }
    before_waiting();
    c.move();
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_EQ(rtrim(a.get("NAME").text()), after);
    ASSERT_EQ(rename(2, "later"), 0);
    EXPECT_EQ(rtrim(a.get("NAME").text()), after) << "changed without a move";
  }
}

// On the mapped path a move runs on the cached pages without the lock while
// nobody wrote. Here another work area (a second workstation in all but the
// process) inserts a key behind the reader's cached pages in the middle of
// the reader's move, from the filter the move evaluates; the move then
// needs a page it has not read, finds the tree changed under the lock, and
// starts again: it lands on the new record, not past it.
class MappedReads : public TableTest {};

TEST_F(MappedReads, AMoveStartsAgainWhenTheTreeChangesUnderIt) {
  create(path("t.dbf"), {{"NAME", 'C', 10, 0}});
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  for (int n = 0; n < 400; n += 2) {
    ASSERT_TRUE(current().append_blank());
    current().put("NAME", Value("K" + std::to_string(1000 + n)));
  }
  IndexSpec by_name;
  by_name.key_text = "NAME";
  current().build_order(path("t.ntx"), by_name);  // four leaves
  current().close();
  int fd = ::open(host("t.ntx").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  bool mapped = ntx::read_path_for(fd) == ntx::ReadPath::Mapped;
  ::close(fd);
  if (!mapped) GTEST_SKIP() << "the scratch folder is not on a local file system";

  select(2);
  ASSERT_TRUE(use(path("t.dbf"), "W", false));
  ASSERT_TRUE(current().add_order(path("t.ntx")));
  select(1);
  ASSERT_TRUE(use(path("t.dbf"), "R", false));
  ASSERT_TRUE(current().add_order(path("t.ntx")));
  Area& r = current();
  r.go_top();  // reads the root and the first leaf only
  ASSERT_EQ(r.get("NAME").text(), "K1000     ");
  bool inserted = false;
  r.set_filter(Value::block([&](std::span<Value>) {
                 if (!inserted) {
                   inserted = true;
                   Area& w = area(2);
                   if (!w.append_blank()) return Value(false);
                   w.put("NAME", Value("K1001"));
                   w.unlock();
                 }
                 std::string n = area(1).get("NAME").text();
                 return Value(n == "K1001     " || n >= "K1300");
               }),
               "");
  r.skip();
  EXPECT_TRUE(inserted);
  EXPECT_EQ(r.get("NAME").text(), "K1001     ");
  EXPECT_EQ(r.recno(), 201u);
  r.skip();
  EXPECT_EQ(r.get("NAME").text(), "K1300     ");
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, Locks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Network" : "Local"; });

}  // namespace
}  // namespace kpr::table::testing
