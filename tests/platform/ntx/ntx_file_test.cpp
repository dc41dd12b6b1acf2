#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <random>
#include <set>

#include "platform/ntx/ntx_file.h"
#include "platform/ntx/read_mapping.h"
#include "tests/platform/ntx/ntx_test_util.h"

using namespace ntx_test;
using kpr::ntx::Item;
using kpr::ntx::NtxFile;

namespace {

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::vector<Entry> walk_forward(NtxFile& f) {
  std::vector<Entry> out;
  for (bool ok = f.first(); ok; ok = f.next()) out.push_back({std::string(f.key()), f.recno()});
  return out;
}

std::vector<Entry> walk_backward(NtxFile& f) {
  std::vector<Entry> out;
  for (bool ok = f.last(); ok; ok = f.prev()) out.push_back({std::string(f.key()), f.recno()});
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(NtxFile, CreateWritesThePublicHeaderLayout) {
  std::string p = scratch("hdr.ntx");
  auto f = create_ntx(p, "NAZWA+DTOS(DATA)", "", 10, 0, false, false);
  auto b = read_bytes(p);
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(u16(b, 0), 6);       // signature
  EXPECT_EQ(u32(b, 4), 1024u);   // root
  EXPECT_EQ(u32(b, 8), 0u);      // no free page
  EXPECT_EQ(u16(b, 12), 18);     // item size
  EXPECT_EQ(u16(b, 14), 10);     // key size
  EXPECT_EQ(u16(b, 16), 0);      // decimals
  EXPECT_EQ(u16(b, 18), 50);     // (1022 / 20) - 1, even
  EXPECT_EQ(u16(b, 20), 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[22])), "NAZWA+DTOS(DATA)");
  EXPECT_EQ(b[22 + 16], 0);
  EXPECT_EQ(b[278], 0);
  EXPECT_EQ(b[280], 0);
  EXPECT_EQ(b[282], 0);
  EXPECT_EQ(u16(b, 1024), 0);    // empty root leaf
  EXPECT_EQ(u32(b, 1024 + u16(b, 1026)), 0u);

  auto g = create_ntx(scratch("hdr2.ntx"), "KOD", "!DELETED()", 7, 2, true, true);
  auto c = read_bytes(scratch("hdr2.ntx"));
  EXPECT_EQ(u16(c, 0), 7);  // a FOR condition is stored
  EXPECT_EQ(u16(c, 14), 7);
  EXPECT_EQ(u16(c, 16), 2);
  EXPECT_EQ(u16(c, 18), 58);  // 1022 / 17 - 1 = 59, made even
  EXPECT_EQ(u16(c, 20), 29);
  EXPECT_EQ(c[278], 1);
  EXPECT_EQ(c[280], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[282])), "!DELETED()");

  auto h = NtxFile::open(scratch("hdr2.ntx"));
  EXPECT_EQ(h->header().key_text, "KOD");
  EXPECT_EQ(h->header().for_text, "!DELETED()");
  EXPECT_TRUE(h->header().unique);
  EXPECT_TRUE(h->header().descend);
  EXPECT_FALSE(h->first());
  EXPECT_TRUE(h->eof());
}

TEST(NtxFile, BuildSortsFillsBottomUpAndReportsProgress) {
  std::string p = scratch("build.ntx");
  auto f = create_ntx(p, "KOD", "", 8, 0, false, false);
  std::mt19937 rng(7);
  std::vector<Item> items;
  std::vector<Entry> model;
  for (uint32_t r = 1; r <= 20000; ++r) {
    std::string k = std::to_string(rng() % 5000);
    items.push_back({k, r});
    model.push_back({pad(k, 8), r});
  }
  std::sort(model.begin(), model.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  f->build(std::move(items), [&](uint64_t done, uint64_t total) { calls.push_back({done, total}); });
  ASSERT_GE(calls.size(), 10u);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
  EXPECT_EQ(calls.back(), std::make_pair(uint64_t(20000), uint64_t(20000)));

  EXPECT_EQ(walk_forward(*f), model);
  auto w = raw_walk(p);
  EXPECT_EQ(w.items, model);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_TRUE(w.half_full);

  auto g = NtxFile::open(p);
  EXPECT_EQ(walk_backward(*g), model);

  // A rebuild replaces the tree and leaves no stale pages behind.
  f->build({{"B", 2}, {"A", 1}}, {});
  EXPECT_EQ(read_bytes(p).size(), 2048u);
  EXPECT_EQ(walk_forward(*f), (std::vector<Entry>{{pad("A", 8), 1}, {pad("B", 8), 2}}));
  f->build({}, {});
  EXPECT_FALSE(f->first());
}

TEST(NtxFile, UniqueKeepsOneItemPerKey) {
  auto f = create_ntx(scratch("uniq.ntx"), "KOD", "", 3, 0, true, false);
  f->build({{"BBB", 4}, {"AAA", 9}, {"BBB", 2}, {"AAA", 3}, {"CCC", 1}}, {});
  EXPECT_EQ(walk_forward(*f), (std::vector<Entry>{{"AAA", 3}, {"BBB", 2}, {"CCC", 1}}));
  EXPECT_FALSE(f->insert("BBB", 1));
  EXPECT_TRUE(f->insert("BBA", 7));
  EXPECT_EQ(walk_forward(*f), (std::vector<Entry>{{"AAA", 3}, {"BBA", 7}, {"BBB", 2}, {"CCC", 1}}));
}

TEST(NtxFile, SeekExactIsAPrefixMatchAndSoftFindsTheNextKey) {
  auto f = create_ntx(scratch("seek.ntx"), "NAZWA", "", 6, 0, false, false);
  f->build({{"KOWAL", 3}, {"KOWAL", 1}, {"KOZA", 2}, {"NOWAK", 5}, {"ADAM", 4}}, {});
  struct Case {
    std::string key;
    bool soft;
    bool found, eof;
    uint32_t recno;
  } cases[] = {
      {"KOWAL", false, true, false, 1},  // equal keys: the lowest record first
      {"KOW", false, true, false, 1},    // a shorter key matches the start
      {"KOZ", false, true, false, 2},
      {"KOX", false, false, true, 0},    // exact miss: nothing current
      {"KOX", true, false, false, 2},    // soft miss: the next key
      {"ZZZ", true, false, true, 0},     // soft miss with nothing after
      {"", false, true, false, 4},       // the empty key matches the first
      {"ADAM  ", false, true, false, 4}, // the full padded key
      {"ADAMS", false, false, true, 0},
      {"A", true, true, false, 4},
  };
  for (auto& c : cases) {
    auto r = f->seek(c.key, c.soft);
    EXPECT_EQ(r.found, c.found) << c.key;
    EXPECT_EQ(r.eof, c.eof) << c.key;
    EXPECT_EQ(f->eof(), c.eof) << c.key;
    EXPECT_EQ(f->recno(), c.recno) << c.key;
  }
  f->seek("KOWAL", false);
  EXPECT_TRUE(f->next());
  EXPECT_EQ(f->recno(), 3u);
  EXPECT_TRUE(f->go_to("KOZA", 2));
  EXPECT_TRUE(f->prev());
  EXPECT_EQ(f->recno(), 3u);
  EXPECT_FALSE(f->go_to("KOZA", 9));
  EXPECT_TRUE(f->eof());
}

TEST(NtxFile, MovesStopAtBothEnds) {
  auto f = create_ntx(scratch("moves.ntx"), "K", "", 2, 0, false, false);
  f->build({{"B", 2}, {"A", 1}, {"C", 3}}, {});
  ASSERT_TRUE(f->first());
  EXPECT_EQ(f->recno(), 1u);
  EXPECT_FALSE(f->prev());
  EXPECT_TRUE(f->bof());
  EXPECT_EQ(f->recno(), 0u);
  EXPECT_TRUE(f->next());  // from before the first: the first
  EXPECT_EQ(f->recno(), 1u);
  ASSERT_TRUE(f->last());
  EXPECT_EQ(f->recno(), 3u);
  EXPECT_FALSE(f->next());
  EXPECT_TRUE(f->eof());
  EXPECT_TRUE(f->prev());  // from past the last: the last
  EXPECT_EQ(f->recno(), 3u);
}

TEST(NtxFile, InsertAndRemoveKeepTheOrderAndTheTreeShape) {
  std::string p = scratch("ins.ntx");
  auto f = create_ntx(p, "K", "", 4, 0, false, false);
  std::vector<Entry> model;
  // Descending inserts split pages at the left edge, then removals from the
  // middle merge them again.
  for (uint32_t r = 1; r <= 3000; ++r) {
    char k[8];
    snprintf(k, sizeof k, "%04u", 3001 - r);
    ASSERT_TRUE(f->insert(k, r));
    model.push_back({k, r});
  }
  ASSERT_FALSE(f->insert("0001", 3000));  // the same item twice
  std::sort(model.begin(), model.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  EXPECT_EQ(walk_forward(*f), model);
  auto w = raw_walk(p);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_TRUE(w.half_full);
  EXPECT_GE(w.height, 2);

  for (size_t i = 0; i < model.size(); i += 2) ASSERT_TRUE(f->remove(model[i].key, model[i].recno));
  EXPECT_FALSE(f->remove("0001", 1));  // not there
  std::vector<Entry> rest;
  for (size_t i = 1; i < model.size(); i += 2) rest.push_back(model[i]);
  EXPECT_EQ(walk_forward(*f), rest);
  EXPECT_EQ(walk_backward(*f), rest);
  w = raw_walk(p);
  EXPECT_EQ(w.items, rest);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_TRUE(w.half_full);

  // Freed pages are used again before the file grows.
  size_t size = read_bytes(p).size();
  EXPECT_NE(u32(read_bytes(p), 8), 0u);
  for (size_t i = 0; i < model.size(); i += 2) ASSERT_TRUE(f->insert(model[i].key, model[i].recno));
  EXPECT_EQ(read_bytes(p).size(), size);
  EXPECT_EQ(walk_forward(*f), model);

  for (auto& e : model) ASSERT_TRUE(f->remove(e.key, e.recno));
  EXPECT_FALSE(f->first());
  EXPECT_EQ(raw_walk(p).height, 0);
}

TEST(NtxFile, DescendingIndexKeepsGreatestKeyFirst) {
  std::string p = scratch("desc.ntx");
  auto f = create_ntx(p, "K", "", 3, 0, false, true);
  std::vector<Item> items;
  for (uint32_t r = 1; r <= 2000; ++r) items.push_back({std::to_string(r % 700), r});
  f->build(std::move(items), {});
  for (uint32_t r = 2001; r <= 2600; ++r) ASSERT_TRUE(f->insert(std::to_string(r % 700), r));
  auto all = walk_forward(*f);
  ASSERT_EQ(all.size(), 2600u);
  for (size_t i = 1; i < all.size(); ++i) {
    ASSERT_TRUE(all[i - 1].key > all[i].key || (all[i - 1].key == all[i].key && all[i - 1].recno < all[i].recno));
  }
  EXPECT_EQ(all.front().key, "99 ");
  auto r = f->seek("5", false);  // the greatest key starting with "5"
  EXPECT_TRUE(r.found);
  EXPECT_EQ(f->key(), "599");
  r = f->seek("800", true);  // absent: soft lands on the next smaller key
  EXPECT_FALSE(r.found);
  EXPECT_EQ(f->key(), "80 ");
  EXPECT_TRUE(f->seek("800", false).eof);
  EXPECT_TRUE(raw_walk(p).level_leaves);
}

namespace {

// 100,000 random operations against a sorted model of the same items.
void random_run(bool write_behind) {
  std::string p = scratch("random.ntx");
  auto f = create_ntx(p, "K", "", 5, 0, false, false);
  f->set_write_behind(write_behind);
  std::mt19937 rng(20240229);
  using Key = std::pair<std::string, uint32_t>;
  std::set<Key> model;
  std::vector<Key> present;  // for picking removals
  uint32_t next_rec = 1;
  auto random_key = [&] {
    std::string k(5, ' ');
    int len = 1 + int(rng() % 5);
    for (int i = 0; i < len; ++i) k[size_t(i)] = char('a' + rng() % 6);
    return k;
  };
  std::set<Key>::iterator cur = model.end();
  bool positioned = false;
  for (int op = 0; op < 100000; ++op) {
    unsigned what = rng() % 10;
    if (what < 4) {  // insert
      Key k{random_key(), next_rec++};
      ASSERT_TRUE(f->insert(k.first, k.second));
      model.insert(k);
      present.push_back(k);
    } else if (what < 6 && !present.empty()) {  // remove
      size_t i = rng() % present.size();
      Key k = present[i];
      present[i] = present.back();
      present.pop_back();
      ASSERT_TRUE(f->remove(k.first, k.second));
      if (positioned && *cur == k) positioned = false;
      model.erase(k);
    } else if (what < 8) {  // seek, exact or soft, with a prefix
      std::string s = random_key().substr(0, 1 + rng() % 5);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      bool soft = rng() % 2;
      auto r = f->seek(s, soft);
      auto it = std::find_if(model.lower_bound({s, 0}), model.end(), [&](const Key& k) {
        return k.first.compare(0, s.size(), s) >= 0;
      });
      bool found = it != model.end() && it->first.compare(0, s.size(), s) == 0;
      ASSERT_EQ(r.found, found) << op;
      if (!found && !soft) it = model.end();
      ASSERT_EQ(r.eof, it == model.end()) << op;
      if (it != model.end()) {
        ASSERT_EQ(f->key(), it->first) << op;
        ASSERT_EQ(f->recno(), it->second) << op;
      }
      cur = it;
      positioned = it != model.end();
    } else if (positioned) {  // skip a few forward or back
      bool fwd = rng() % 2;
      int n = 1 + int(rng() % 4);
      for (int i = 0; i < n && positioned; ++i) {
        bool ok = fwd ? f->next() : f->prev();
        if (fwd) {
          ++cur;
          ASSERT_EQ(ok, cur != model.end()) << op;
        } else if (cur == model.begin()) {
          ASSERT_FALSE(ok) << op;
          positioned = false;
          break;
        } else {
          --cur;
          ASSERT_TRUE(ok) << op;
        }
        if (cur == model.end()) {
          positioned = false;
          break;
        }
        ASSERT_EQ(f->key(), cur->first) << op;
        ASSERT_EQ(f->recno(), cur->second) << op;
      }
    }
    if (op % 25000 == 24999) {
      f->flush();
      std::vector<Entry> want;
      for (auto& k : model) want.push_back({k.first, k.second});
      auto w = raw_walk(p);
      ASSERT_EQ(w.items, want);
      ASSERT_TRUE(w.level_leaves);
      ASSERT_TRUE(w.half_full);
    }
  }
  f.reset();  // closing writes what waits
  auto g = NtxFile::open(p);
  std::vector<Entry> want;
  for (auto& k : model) want.push_back({k.first, k.second});
  EXPECT_EQ(walk_forward(*g), want);
}

}  // namespace

TEST(NtxFile, RandomOperationsMatchASortedModel) { random_run(false); }
TEST(NtxFile, RandomOperationsUnderWriteBehindMatchASortedModel) { random_run(true); }

TEST(NtxFile, WriteBehindShowsChangesToOthersAtFlush) {
  std::string p = scratch("behind.ntx");
  auto a = create_ntx(p, "K", "", 6, 0, false, false);
  auto b = NtxFile::open(p);
  a->set_write_behind(true);
  for (uint32_t r = 1; r <= 5000; ++r) ASSERT_TRUE(a->insert(std::to_string(900000 - r * 7), r));
  for (uint32_t r = 1; r <= 5000; r += 3) ASSERT_TRUE(a->remove(std::to_string(900000 - r * 7), r));
  EXPECT_EQ(read_bytes(p).size(), 2048u);  // nothing written yet
  EXPECT_FALSE(b->refresh());
  a->flush();
  EXPECT_TRUE(b->refresh());
  auto w = raw_walk(p);
  EXPECT_EQ(w.items.size(), 5000u - 1667u);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_TRUE(w.half_full);
  EXPECT_EQ(walk_forward(*b), w.items);
}

TEST(NtxFile, SecondHandleSeesChangesAfterRefresh) {
  std::string p = scratch("refresh.ntx");
  auto a = create_ntx(p, "K", "", 4, 0, false, false);
  std::vector<Item> items;
  for (uint32_t r = 1; r <= 500; ++r) items.push_back({std::to_string(1000 + r * 2), r});
  a->build(std::move(items), {});
  auto b = NtxFile::open(p);
  ASSERT_TRUE(b->seek("1100", false).found);  // record 50
  EXPECT_FALSE(b->refresh());

  ASSERT_TRUE(a->insert("1101", 900));
  ASSERT_TRUE(a->remove("1100", 50));
  EXPECT_TRUE(b->refresh());
  // The current item went away: the next move lands on what followed it.
  EXPECT_TRUE(b->next());
  EXPECT_EQ(b->key(), "1101");
  EXPECT_TRUE(b->prev());
  EXPECT_EQ(b->key(), "1098");
  EXPECT_TRUE(b->seek("1101", false).found);
  EXPECT_EQ(b->recno(), 900u);

  // Rebuilt elsewhere with another key: the header is read again.
  auto c = create_ntx(p, "NAZWA", "", 9, 0, false, false);
  c->build({{"NOWY", 1}}, {});
  EXPECT_TRUE(b->refresh());
  EXPECT_EQ(b->header().key_size, 9);
  EXPECT_EQ(b->header().key_text, "NAZWA");
  EXPECT_TRUE(b->seek("NOWY", false).found);
}

TEST(NtxFile, AnotherProcessSeesAnInsertedKey) {
  std::string p = scratch("twoproc.ntx");
  {
    auto f = create_ntx(p, "K", "", 6, 0, false, false);
    std::vector<Item> items;
    for (uint32_t r = 1; r <= 3000; ++r) items.push_back({std::to_string(100000 + r), r});
    f->build(std::move(items), {});
  }
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 0;
    kpr::ErrorRef e = kpr::try_execute([&] {
      auto f = NtxFile::open(p);
      if (f->seek("999999", false).found) rc = 1;
      char c = 'r';
      if (write(to_parent[1], &c, 1) != 1) rc = 2;
      if (read(to_child[0], &c, 1) != 1) rc = 3;
      if (!f->refresh()) rc = 4;
      if (!f->seek("999999", false).found || f->recno() != 4242) rc = 5;
      std::vector<Entry> all;
      for (bool ok = f->first(); ok; ok = f->next()) all.push_back({std::string(f->key()), f->recno()});
      if (all.size() != 3001) rc = 6;
    });
    _exit(e ? 9 : rc);
  }
  char c;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);  // the child has read the old tree
  {
    auto f = NtxFile::open(p);
    ASSERT_TRUE(f->insert("999999", 4242));
  }
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a read, a second handle learns from the mapped header whether
// anybody changed the tree; forced onto the network path it never claims
// so and leaves the decision to refresh() under the lock.
TEST(NtxFile, UnchangedLooksAtTheMappedHeaderOnLocalDisksOnly) {
  std::string p = scratch("unchanged.ntx");
  auto a = create_ntx(p, "K", "", 4, 0, false, false);
  std::vector<Item> items;
  for (uint32_t r = 1; r <= 300; ++r) items.push_back({std::to_string(1000 + r), r});
  a->build(std::move(items), {});
  bool local = kpr::ntx::read_path_for(a->fd()) == kpr::ntx::ReadPath::Mapped;
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "network path" : "local path");
    kpr::ntx::force_descriptor_path(forced);
    auto b = NtxFile::open(p);
    kpr::ntx::force_descriptor_path(false);
    bool mapped = local && !forced;
    EXPECT_EQ(b->mapped(), mapped);
    EXPECT_EQ(b->unchanged(), mapped);
    ASSERT_TRUE(b->seek("1150", false).found);
    ASSERT_TRUE(a->insert("1150", 999));
    EXPECT_FALSE(b->unchanged());
    EXPECT_TRUE(b->refresh());
    EXPECT_EQ(b->unchanged(), mapped);
    EXPECT_TRUE(b->next());
    EXPECT_EQ(b->recno(), 999u);  // read from the file as it is now
    ASSERT_TRUE(a->remove("1150", 999));
    EXPECT_FALSE(b->unchanged());
    EXPECT_TRUE(b->refresh());
  }
}

// The records the next moves would reach, told from the cached pages
// alone: the cursor stays, the file is not read, the walk stops at the
// first page not held and names it (handed over as read, the walk goes past
// it), and what it tells is what the moves reach, either way, across leaves
// and the items of inner pages. After another process's change it tells
// nothing until the cursor has found its place in the tree as it is.
TEST(NtxFile, LookAheadTellsTheNextRecordsFromCachedPagesOnly) {
  std::string p = scratch("ahead.ntx");
  auto a = create_ntx(p, "K", "", 4, 0, false, false);
  std::vector<Item> items;
  for (uint32_t r = 1; r <= 2000; ++r) items.push_back({std::to_string(2000 + r), r});
  a->build(std::move(items), {});
  kpr::ntx::force_descriptor_path(true);
  auto b = NtxFile::open(p);
  kpr::ntx::force_descriptor_path(false);
  std::vector<uint32_t> out;
  std::array<uint32_t, 1> one{};
  EXPECT_EQ(b->look_ahead(true, 5, out, one), 0u);  // nothing current yet
  EXPECT_TRUE(out.empty());

  ASSERT_TRUE(b->first());
  uint64_t calls = kpr::ntx::file_system_calls();
  // Three items are told; the rest of the first leaf is walked without
  // telling them, to the leaf after it, which is not held.
  EXPECT_EQ(b->look_ahead(true, 3, out, one), 1u);
  EXPECT_EQ(out, (std::vector<uint32_t>{2, 3, 4}));
  out.clear();
  EXPECT_EQ(b->look_ahead(false, 3, out, one), 0u);  // nothing before the first
  EXPECT_TRUE(out.empty());
  // Past the first leaf and the inner item after it, the next leaf is not
  // held; the leaves after it under the same inner page are named too, in
  // the order the moves reach them.
  std::array<uint32_t, 3> missing{};
  ASSERT_EQ(b->look_ahead(true, 5000, out, missing), 3u);
  ASSERT_GT(out.size(), 3u);
  ASSERT_LT(out.size(), 2000u);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i + 2);
  for (uint32_t m : missing) {
    ASSERT_NE(m, 0u);
    EXPECT_EQ(m % kpr::ntx::kPageSize, 0u);
  }
  EXPECT_EQ(b->recno(), 1u);
  EXPECT_EQ(b->key(), "2001");
  EXPECT_EQ(kpr::ntx::file_system_calls(), calls);
  // Handed over as read, the three pages let the walk go on through them
  // and the inner items between them, to the leaf after the third.
  const std::vector<uint8_t> bytes = read_bytes(p);
  for (uint32_t m : missing) {
    ASSERT_GE(bytes.size(), m + kpr::ntx::kPageSize);
    b->take_page(m, bytes.data() + m);
  }
  const size_t before = out.size();
  std::array<uint32_t, 3> then_missing{};
  out.clear();
  ASSERT_GE(b->look_ahead(true, 5000, out, then_missing), 1u);
  EXPECT_GT(out.size(), 3 * before);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i + 2);
  for (uint32_t m : missing) EXPECT_NE(then_missing[0], m);
  EXPECT_EQ(kpr::ntx::file_system_calls(), calls);

  // The same backwards from the last item: the leaves named are those
  // before it, in the order the moves reach them.
  {
    kpr::ntx::force_descriptor_path(true);
    auto c = NtxFile::open(p);
    kpr::ntx::force_descriptor_path(false);
    ASSERT_TRUE(c->last());
    std::vector<uint32_t> back;
    std::array<uint32_t, 3> before_last{};
    ASSERT_EQ(c->look_ahead(false, 5000, back, before_last), 3u);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], 1999 - i);
    const size_t told = back.size();
    for (uint32_t m : before_last) c->take_page(m, bytes.data() + m);
    back.clear();
    c->look_ahead(false, 5000, back, before_last);
    EXPECT_GT(back.size(), 3 * told);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], 1999 - i);
  }

  // Everything held: from many places, either way, the guess is what the
  // moves reach.
  std::vector<uint32_t> walked;
  for (bool ok = b->first(); ok; ok = b->next()) walked.push_back(b->recno());
  ASSERT_EQ(walked.size(), 2000u);
  for (size_t at = 0; at < walked.size(); at += 37) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(at) + (forward ? " forward" : " back"));
      ASSERT_TRUE(b->seek(std::to_string(2000 + walked[at]), false).found);
      out.clear();
      EXPECT_EQ(b->look_ahead(forward, 150, out, missing), 0u);
      std::vector<uint32_t> want;
      for (size_t k = 1; k <= 150; ++k) {
        if (forward ? at + k >= walked.size() : k > at) break;
        want.push_back(walked[forward ? at + k : at - k]);
      }
      ASSERT_EQ(out, want);
      EXPECT_EQ(b->recno(), walked[at]);
    }
  }

  // Another process's change: after refresh() the cursor's place is not
  // known until it moves, and the moves go by the file.
  ASSERT_TRUE(b->seek("2600", false).found);
  ASSERT_TRUE(a->insert("2600", 4000));
  EXPECT_TRUE(b->refresh());
  out.clear();
  b->look_ahead(true, 3, out, missing);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(b->next());
  EXPECT_EQ(b->recno(), 4000u);
  b->look_ahead(true, 2, out, missing);
  EXPECT_EQ(out, (std::vector<uint32_t>{601, 602}));
}

// Keys added to several indexes at once make the same files, byte for
// byte, as the same keys added one by one: plain, unique and descending
// indexes, keys repeating, pages splitting, under write-behind and not.
TEST(NtxFile, InsertAllWritesWhatSingleInsertsWrite) {
  struct Kind {
    const char* name;
    int key_size;
    bool unique, descend;
  };
  const Kind kinds[] = {{"plain", 12, false, false}, {"unique", 5, true, false}, {"descend", 30, false, true}};
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "write-behind" : "write-through");
    std::vector<std::unique_ptr<NtxFile>> one, all;
    for (const Kind& k : kinds) {
      one.push_back(create_ntx(scratch(std::string("one_") + k.name), "K", "", k.key_size, 0, k.unique, k.descend));
      all.push_back(create_ntx(scratch(std::string("all_") + k.name), "K", "", k.key_size, 0, k.unique, k.descend));
    }
    for (auto& f : one) f->set_write_behind(behind);
    for (auto& f : all) f->set_write_behind(behind);
    std::mt19937 rng(5);
    for (uint32_t r = 1; r <= 6000; ++r) {
      std::vector<std::string> keys;
      for (size_t i = 0; i < one.size(); ++i) keys.push_back(std::to_string(rng() % 3000) + "-" + std::to_string(i));
      std::vector<kpr::ntx::Insertion> batch;
      std::vector<bool> added;
      for (size_t i = 0; i < one.size(); ++i) {
        added.push_back(one[i]->insert(keys[i], r));
        batch.push_back({all[i].get(), keys[i], r, !added.back()});  // the answer must replace it
      }
      kpr::ntx::insert_all(batch);
      for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(batch[i].added, added[i]) << kinds[i].name << " " << r;
    }
    for (size_t i = 0; i < one.size(); ++i) {
      one[i]->flush();
      all[i]->flush();
      EXPECT_EQ(read_bytes(scratch(std::string("one_") + kinds[i].name)),
                read_bytes(scratch(std::string("all_") + kinds[i].name)))
          << kinds[i].name;
    }
  }
}

TEST(NtxFile, LongKeysAreOrderedPastTheirSixteenthByte) {
  for (bool descend : {false, true}) {
    auto f = create_ntx(scratch("long.ntx"), "NAZWA", "", 24, 0, true, descend);
    std::string common(17, 'X');  // equal through the 17th byte
    std::vector<Item> items;
    std::vector<Entry> want;
    for (uint32_t r = 1; r <= 300; ++r) {
      std::string k = common + std::to_string(1000 + r % 100);
      items.push_back({k, r});
      if (r <= 100) want.push_back({pad(k, 24), r});  // unique: the first record of each key
    }
    std::sort(want.begin(), want.end(), [&](const Entry& a, const Entry& b) {
      return descend ? a.key > b.key : a.key < b.key;
    });
    f->build(std::move(items), {});
    EXPECT_EQ(walk_forward(*f), want) << descend;
    EXPECT_TRUE(f->seek(common + "1042", false).found);
    EXPECT_EQ(f->recno(), 42u);
  }
}

// Keys of 200 bytes leave two items a page, so a few ten thousand keys make
// more pages than the cache keeps, changed ones among them.
TEST(NtxFile, TwoItemPagesOutgrowTheCache) {
  for (bool write_behind : {true, false}) {
    std::string p = scratch("tiny.ntx");
    auto f = create_ntx(p, "K", "", 200, 0, false, false);
    ASSERT_EQ(f->header().max_items, 2);
    ASSERT_EQ(f->header().half_page, 1);
    f->set_write_behind(write_behind);
    std::mt19937 rng(5);
    std::multiset<std::string> model;
    for (uint32_t r = 1; r <= 36000; ++r) {
      std::string k = pad(std::to_string(rng() % 1000000), 200);
      ASSERT_TRUE(f->insert(k, r));
      model.insert(k);
      if (r % 3 == 0) {
        ASSERT_TRUE(f->seek(k, false).found);
        uint32_t rec = f->recno();
        ASSERT_TRUE(f->remove(k, rec));
        model.erase(model.find(k));
      }
    }
    f->flush();
    auto w = raw_walk(p);
    ASSERT_EQ(w.items.size(), model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.end(), w.items.begin(),
                           [](const std::string& k, const Entry& e) { return k == e.key; }));
    EXPECT_TRUE(w.level_leaves);
    EXPECT_TRUE(w.half_full);
    EXPECT_GT(w.pages, 16384u);
  }
}

TEST(NtxFile, ReadOnlyOpenReadsButRefusesChanges) {
  std::string p = scratch("ro.ntx");
  create_ntx(p, "K", "", 3, 0, false, false)->build({{"ABC", 1}}, {});
  auto f = NtxFile::open(p, true);
  EXPECT_TRUE(f->seek("AB", false).found);
  EXPECT_EQ(error_code_of([&] { f->insert("XYZ", 2); }), kpr::gen::ReadOnly);
  EXPECT_EQ(walk_forward(*f), (std::vector<Entry>{{"ABC", 1}}));
}

// A full disk: the insert that needs a new page fails with a write error,
// and the index keeps every key it had.
TEST(NtxFile, AFailedWriteLeavesTheIndexAsItWas) {
  std::string p = scratch("full.ntx");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 0;
    kpr::ErrorRef e = kpr::try_execute([&] {
      auto f = create_ntx(p, "K", "", 10, 0, false, false);
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{2048, 2048};  // no page past the empty root
      setrlimit(RLIMIT_FSIZE, &lim);
      uint32_t r = 0;
      while (r < 100) {
        char k[16];
        snprintf(k, sizeof k, "K%05u", r + 1);
        int code = error_code_of([&] { f->insert(k, r + 1); });
        if (code == kpr::gen::Write) break;
        if (code != 0) rc = 1;
        ++r;
      }
      if (r != 50) rc = 2;  // a full root leaf, then no room to split
      std::vector<Entry> all = walk_forward(*f);
      if (all.size() != 50 || all.back().recno != 50) rc = 3;
      if (!f->seek("K00049", false).found) rc = 4;
      auto g = NtxFile::open(p);
      if (walk_forward(*g) != all) rc = 5;
    });
    _exit(e ? 9 : rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Many records' keys changed at once give the tree that removing and adding
// them one by one gives: keys that keep their place (numbers given to
// lines in order), keys that move (pages emptied and filled), items that
// leave or join the index, on short and long pages, ascending and
// descending.
TEST(NtxFile, ChangedKeysAppliedTogetherMatchOneByOneChanges) {
  struct Kind {
    const char* name;
    int key_size;
    bool descend;
  };
  const Kind kinds[] = {{"short", 10, false}, {"long", 120, false}, {"descend", 10, true}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    auto one = create_ntx(scratch(std::string("chg_one_") + k.name), "K", "", k.key_size, 0, false, k.descend);
    auto all = create_ntx(scratch(std::string("chg_all_") + k.name), "K", "", k.key_size, 0, false, k.descend);
    one->set_write_behind(true);
    all->set_write_behind(true);
    std::mt19937 rng(11);
    // Groups of equal keys, as a month's lines share their date before
    // they are numbered.
    const uint32_t records = 3000;
    std::vector<std::string> key(records + 1);
    std::vector<bool> in(records + 1, true);
    std::vector<Item> items;
    for (uint32_t r = 1; r <= records; ++r) {
      key[r] = pad("G" + std::to_string(1000 + r / 40), size_t(k.key_size));
      items.push_back({key[r], r});
    }
    one->build(std::vector<Item>(items), {});
    all->build(std::move(items), {});
    for (int round = 0; round < 6; ++round) {
      std::vector<std::string> keep;  // the list looks into these
      keep.reserve(2 * records);
      std::vector<kpr::ntx::KeyChange> list;
      uint32_t next = 0;
      for (uint32_t r = 1; r <= records; ++r) {
        const int what = int(rng() % 10);
        if (round % 2 == 0 && what < 7) {
          // Numbered in record order: each key grows past the group's
          // blank ones, some lines go to the end ("X").
          std::string to = key[r].substr(0, 5) + (what == 0 ? std::string("X") : std::to_string(100000 + ++next));
          to = pad(to, size_t(k.key_size));
          keep.push_back(key[r]);
          keep.push_back(to);
          list.push_back({r, in[r], true, keep[keep.size() - 2], keep.back()});
          key[r] = to;
          in[r] = true;
        } else if (round % 2 == 1 && what < 4) {
          // Anywhere else, or out of the index and back.
          std::string to = pad("G" + std::to_string(1000 + rng() % 90) + "R", size_t(k.key_size));
          const bool now_in = what != 0;
          keep.push_back(key[r]);
          keep.push_back(to);
          list.push_back({r, in[r], now_in, keep[keep.size() - 2], keep.back()});
          key[r] = to;
          in[r] = now_in;
        }
      }
      for (const auto& c : list) {
        if (c.old_in) {
          ASSERT_TRUE(one->remove(c.old_key, c.recno));
        }
        if (c.new_in) {
          ASSERT_TRUE(one->insert(c.new_key, c.recno));
        }
      }
      kpr::ntx::change_keys(*all, list);
      ASSERT_EQ(walk_forward(*all), walk_forward(*one)) << round;
      ASSERT_EQ(walk_backward(*all), walk_forward(*one)) << round;
      all->flush();
      auto w = raw_walk(scratch(std::string("chg_all_") + k.name));
      ASSERT_TRUE(w.level_leaves) << round;
      ASSERT_TRUE(w.half_full) << round;
      for (uint32_t r = 1; r <= records; r += 97) ASSERT_EQ(all->go_to(key[r], r), bool(in[r])) << r;
    }
  }
}
