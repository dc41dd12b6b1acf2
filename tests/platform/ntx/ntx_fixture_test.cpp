// An index laid out by hand from the public NTX layout, not by our writer:
// a root of two keys over three leaves, items stored out of slot order as a
// writer that moves only the offsets leaves them, and a small page maximum
// taken from the header. Then the same file damaged in the ways a crashed
// writer or a bad copy leaves it.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/error.h"
#include "platform/ntx/ntx_file.h"
#include "tests/platform/ntx/ntx_test_util.h"

using namespace ntx_test;
using kpr::ntx::NtxFile;

namespace {

constexpr uint16_t kKey = 4, kItem = 12, kMax = 4, kHalf = 2;
constexpr uint32_t kL1 = 1024, kL2 = 2048, kL3 = 3072, kRoot = 4096;

struct FixItem {
  uint32_t child;
  uint32_t recno;
  const char* key;
};

// One page: count, max + 1 offsets, items placed from the end of the item
// area backwards so slot order and byte order differ; the slot after the
// last key holds only the right-most child. Unused bytes are filled with
// 0xEE as left-over garbage.
void lay_page(std::vector<uint8_t>& b, uint32_t at, std::vector<FixItem> items, uint32_t right) {
  std::fill(b.begin() + at, b.begin() + at + 1024, 0xEE);
  set16(b, at, uint16_t(items.size()));
  size_t base = 2 + 2 * (kMax + 1);
  items.push_back({right, 0, "\0\0\0\0"});
  for (size_t slot = 0; slot <= kMax; ++slot) {
    size_t off = base + (kMax - slot) * kItem;
    set16(b, at + 2 + 2 * slot, uint16_t(off));
    if (slot < items.size()) {
      set32(b, at + off, items[slot].child);
      set32(b, at + off + 4, items[slot].recno);
      for (size_t i = 0; i < kKey; ++i) b[at + off + 8 + i] = uint8_t(items[slot].key[i]);
    }
  }
}

std::vector<uint8_t> fixture_bytes() {
  std::vector<uint8_t> b(5 * 1024, 0);
  set16(b, 0, 6);
  set16(b, 2, 17);
  set32(b, 4, kRoot);
  set32(b, 8, 0);
  set16(b, 12, kItem);
  set16(b, 14, kKey);
  set16(b, 16, 0);
  set16(b, 18, kMax);
  set16(b, 20, kHalf);
  const char key[] = "KOD+NAZWA";
  std::copy(key, key + sizeof key - 1, b.begin() + 22);
  lay_page(b, kL1, {{0, 1, "AAAA"}, {0, 2, "BBBB"}}, 0);
  lay_page(b, kL2, {{0, 4, "DDDD"}, {0, 5, "EEEE"}, {0, 6, "EEEE"}}, 0);
  lay_page(b, kL3, {{0, 7, "GGGG"}, {0, 8, "HHHH"}}, 0);
  lay_page(b, kRoot, {{kL1, 3, "CCCC"}, {kL2, 9, "FFFF"}}, kL3);
  return b;
}

const std::vector<Entry> kFixtureOrder = {{"AAAA", 1}, {"BBBB", 2}, {"CCCC", 3}, {"DDDD", 4}, {"EEEE", 5},
                                          {"EEEE", 6}, {"FFFF", 9}, {"GGGG", 7}, {"HHHH", 8}};

std::vector<Entry> forward(NtxFile& f) {
  std::vector<Entry> out;
  for (bool ok = f.first(); ok; ok = f.next()) out.push_back({std::string(f.key()), f.recno()});
  return out;
}
std::vector<Entry> backward(NtxFile& f) {
  std::vector<Entry> out;
  for (bool ok = f.last(); ok; ok = f.prev()) out.insert(out.begin(), {std::string(f.key()), f.recno()});
  return out;
}

}  // namespace

TEST(NtxFixture, HandLaidTreeIsNavigated) {
  std::string p = scratch("fixture.ntx");
  write_bytes(p, fixture_bytes());
  ASSERT_EQ(raw_walk(p).items, kFixtureOrder);  // the fixture itself is what we mean

  auto f = NtxFile::open(p);
  EXPECT_EQ(f->header().key_text, "KOD+NAZWA");
  EXPECT_EQ(f->header().max_items, kMax);
  EXPECT_EQ(f->header().version, 17);
  EXPECT_EQ(forward(*f), kFixtureOrder);
  EXPECT_EQ(backward(*f), kFixtureOrder);

  struct Case {
    const char* key;
    bool soft, found;
    uint32_t recno;
  } cases[] = {
      {"E", false, true, 5},    // leaf, first of two equal keys
      {"CC", false, true, 3},   // a key of the root
      {"EF", true, false, 9},   // soft: the next key sits in the root
      {"BC", true, false, 3},
      {"HHHH", false, true, 8},
      {"I", true, false, 0},    // nothing after
  };
  for (auto& c : cases) {
    auto r = f->seek(c.key, c.soft);
    EXPECT_EQ(r.found, c.found) << c.key;
    EXPECT_EQ(f->recno(), c.recno) << c.key;
  }
  ASSERT_TRUE(f->seek("CCCC", false).found);
  ASSERT_TRUE(f->next());
  EXPECT_EQ(f->recno(), 4u);  // from a root key down into the next leaf
  ASSERT_TRUE(f->seek("DDDD", false).found);
  ASSERT_TRUE(f->prev());
  EXPECT_EQ(f->recno(), 3u);  // and up again

  // Our changes to a file laid out by another writer keep it a valid tree
  // of the header's page size.
  ASSERT_TRUE(f->insert("CCCD", 10));
  ASSERT_TRUE(f->insert("EEEE", 11));
  ASSERT_TRUE(f->insert("EEEE", 0));
  ASSERT_TRUE(f->remove("FFFF", 9));
  ASSERT_TRUE(f->remove("AAAA", 1));
  std::vector<Entry> want = {{"BBBB", 2}, {"CCCC", 3}, {"CCCD", 10}, {"DDDD", 4}, {"EEEE", 0},
                             {"EEEE", 5}, {"EEEE", 6}, {"EEEE", 11}, {"GGGG", 7}, {"HHHH", 8}};
  auto w = raw_walk(p);
  EXPECT_EQ(w.items, want);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_TRUE(w.half_full);
  EXPECT_EQ(forward(*f), want);
  EXPECT_EQ(u16(read_bytes(p), 2), 17 + 5);  // the change counter moved once per change
}

TEST(NtxFixture, DamagedFilesGiveAnErrorObject) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"root beyond the end", [](auto& b) { set32(b, 4, 40 * 1024); }},
      {"root on the header", [](auto& b) { set32(b, 4, 0); }},
      {"child beyond the end", [](auto& b) { set32(b, kRoot + u16(b, kRoot + 2), 77 * 1024); }},
      {"child past a 32-bit end", [](auto& b) { set32(b, kRoot + u16(b, kRoot + 4), 0xFFFFFF00u); }},
      {"child inside another page", [](auto& b) { set32(b, kRoot + u16(b, kRoot + 2), kL2 + 12); }},
      {"root inside a page", [](auto& b) { set32(b, 4, kL1 + 512); }},
      {"loop back to the root", [](auto& b) { set32(b, kL2 + u16(b, kL2 + 4), kRoot); }},
      {"page pointing at itself", [](auto& b) { set32(b, kL3 + u16(b, kL3 + 2), kL3); }},
      {"count beyond the maximum", [](auto& b) { set16(b, kL1, 300); }},
      {"item offset beyond the page", [](auto& b) { set16(b, kL3 + 4, 1020); }},
      {"not an index", [](auto& b) { set16(b, 0, 0x4B50); }},
      {"item size not key size + 8", [](auto& b) { set16(b, 12, 40); }},
      {"key size zero", [](auto& b) { set16(b, 14, 0); }},
      {"maximum too large for a page", [](auto& b) { set16(b, 18, 90); }},
      {"file cut inside a leaf", [](auto& b) { b.resize(kL3 + 500); }},
      {"file shorter than a page", [](auto& b) { b.resize(700); }},
  };
  for (auto& c : cases) {
    auto b = fixture_bytes();
    c.damage(b);
    std::string p = scratch("damaged.ntx");
    write_bytes(p, b);
    int code = error_code_of([&] {
      auto f = NtxFile::open(p);
      forward(*f);
      backward(*f);
      f->seek("EEEE", false);
      f->seek("HHHH", false);
      f->insert("ZZZZ", 99);
    });
    EXPECT_EQ(code, kpr::gen::Corruption) << c.what;
  }
  EXPECT_EQ(error_code_of([] { NtxFile::open(scratch("no-such-file.ntx")); }), kpr::gen::Open);
}

TEST(NtxFixture, AFreeListPointingAtALivePageIsNotFollowed) {
  auto b = fixture_bytes();
  set32(b, 8, kL1);  // the free list claims a leaf of the tree
  std::string p = scratch("badfree.ntx");
  write_bytes(p, b);
  auto f = NtxFile::open(p);
  std::vector<Entry> want = kFixtureOrder;
  for (uint32_t r = 20; r < 30; ++r) {
    std::string k = "D00" + std::to_string(r - 20);
    ASSERT_TRUE(f->insert(k, r));
    want.push_back({k, r});
  }
  std::sort(want.begin(), want.end(), [](const Entry& x, const Entry& y) {
    return x.key != y.key ? x.key < y.key : x.recno < y.recno;
  });
  auto w = raw_walk(p);
  EXPECT_EQ(w.items, want);
  EXPECT_TRUE(w.level_leaves);
  EXPECT_EQ(forward(*f), want);
}

// A page whose unused item place is named by an offset that an item in use
// has too: an insert there must not write over that item.
TEST(NtxFixture, InsertDoesNotTrustAnUnusedPlaceThatOverlapsAnItem) {
  std::string p = scratch("overlap.ntx");
  std::vector<uint8_t> b = fixture_bytes();
  // L1 holds two keys and the right-most slot: offsets 0..2 in use, 3 free.
  set16(b, kL1 + 2 + 2 * 3, u16(b, kL1 + 2));
  write_bytes(p, b);
  auto f = NtxFile::open(p);
  ASSERT_TRUE(f->insert("ABBB", 12));
  std::vector<Entry> want = kFixtureOrder;
  want.insert(want.begin() + 1, {"ABBB", 12});
  EXPECT_EQ(raw_walk(p).items, want);
  EXPECT_EQ(forward(*f), want);
}
