#include "platform/text/mem.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "tests/outside_witness.h"
#include "tests/platform/text/test_dir.h"

using namespace kpr;
using kpr::testing::TempDir;

namespace {

// One variable as the public layout has it, written out by hand.
std::string entry(const char* name, uint8_t type, uint8_t len, uint8_t dec, std::string data) {
  std::string h(32, '\0');
  std::memcpy(&h[0], name, std::strlen(name));
  h[11] = static_cast<char>(type);
  h[16] = static_cast<char>(len);
  h[17] = static_cast<char>(dec);
  return h + data;
}

std::string le_double(double d) {
  std::string s(8, '\0');
  std::memcpy(&s[0], &d, 8);  // the test machine is little-endian, as the layout
  return s;
}

struct MemTest : ::testing::Test {
  TempDir dir;
  std::string saved_root = paths::root();
  MemTest() {
    paths::set_root(dir.str());
    std::filesystem::create_directories(dir / "C");
    vars::reset();
  }
  ~MemTest() override {
    vars::reset();
    paths::set_root(saved_root);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    EXPECT_EQ(files::atomic_write(dir / ("C/" + name), bytes), 0);
    return "C:\\" + name;
  }
};

const std::string kFixture =
    entry("MEMNAZWA", 0xC3, 7, 0, std::string("Księga"_cp) + '\0') +
    entry("MEMKWOTA", 0xCE, 12, 2, le_double(1234.57)) +
    entry("MEMDATA", 0xC4, 8, 0, le_double(2460311)) +  // 2024-01-01
    entry("MEMPUSTA", 0xC4, 8, 0, le_double(0)) +
    entry("MEMTAK", 0xCC, 1, 0, "\1") +
    entry("MEMNIE", 0xCC, 1, 0, std::string(1, '\0')) + "\x1a";

}  // namespace

TEST_F(MemTest, HandBuiltFileRestoresTheRightValues) {
  auto r = mem::restore(write("QEVKPRME.MEM", kFixture), mem::Names::prefix("MEM"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.count, 6u);
  EXPECT_EQ(vars::get("memnazwa").text(), "Księga"_cp);
  EXPECT_DOUBLE_EQ(vars::get("MEMKWOTA").number(), 1234.57);
  EXPECT_EQ(vars::get("MEMKWOTA").num_info().dec, 2);
  EXPECT_EQ(str(vars::get("MEMKWOTA").num_info()), "     1234.57");
  EXPECT_EQ(vars::get("MEMDATA").date(), make_date(2024, 1, 1));
  EXPECT_TRUE(vars::get("MEMPUSTA").is_date());
  EXPECT_TRUE(vars::get("MEMPUSTA").date().empty());
  EXPECT_EQ(vars::get("MEMTAK").logical(), true);
  EXPECT_TRUE(vars::get("MEMNIE").is_logical());
  EXPECT_EQ(vars::get("MEMNIE").logical(), false);
}

TEST_F(MemTest, SaveWritesThePublicLayoutByteForByte) {
  vars::set("MEMNAZWA", Value(std::string("Księga"_cp)));
  vars::set("MEMKWOTA", Value::num(1234.57, 2, 12));
  vars::set("MEMDATA", make_date(2024, 1, 1));
  vars::set("MEMPUSTA", Date{});
  vars::set("MEMTAK", true);
  vars::set("MEMNIE", false);
  vars::set("INNA", "nie zapisywać");
  vars::set("MEMTABL", Value::array({1, 2}));  // arrays have no place in the layout
  ASSERT_TRUE(mem::save("C:\\PARAM.MEM", "MEM*"));
  std::string image;
  ASSERT_EQ(files::read_all(paths::to_host("C:\\PARAM.MEM"), image, mem::kMostMemFileBytes), 0);
  std::vector<mem::Variable> got;
  ASSERT_TRUE(mem::parse(image, got));
  // the same set as the hand-built file, in whatever order the names come
  ASSERT_EQ(got.size(), 6u);
  std::vector<mem::Variable> want;
  ASSERT_TRUE(mem::parse(kFixture, want));
  for (auto& w : want) {
    std::string one, expected;
    mem::serialize({w}, expected);
    auto it = std::find_if(got.begin(), got.end(), [&](auto& g) { return g.name == w.name; });
    ASSERT_NE(it, got.end()) << w.name;
    mem::serialize({*it}, one);
    EXPECT_EQ(one, expected) << w.name;
  }
  // and each entry is byte for byte what the hand-built file holds
  std::vector<mem::Variable> ordered;
  for (auto& w : want) ordered.push_back(*std::find_if(got.begin(), got.end(), [&](auto& g) { return g.name == w.name; }));
  std::string again;
  mem::serialize(ordered, again);
  EXPECT_EQ(again, kFixture);
}

TEST_F(MemTest, RoundTripIsAdditive) {
  vars::set("DODBELL", true);
  vars::set("DODTR", Value::num(0.5, 1));
  vars::set("DODOPIS", Value(std::string("Żółć, \"cudzysłów\""_cp)));
  vars::set("DODDZIEN", make_date(1999, 12, 31));
  ASSERT_EQ(mem::save("C:\\DODPAR.MEM", "DOD*").count, 4u);
  vars::reset();
  vars::set("INNA", 5);
  vars::set("DODBELL", false);
  ASSERT_TRUE(mem::restore("c:\\dodpar.mem", mem::Names::prefix("DOD")));
  EXPECT_EQ(vars::get("DODBELL").logical(), true);
  EXPECT_EQ(str(vars::get("DODTR").num_info()), str(Value::num(0.5, 1).num_info()));
  EXPECT_EQ(vars::get("DODOPIS").text(), "Żółć, \"cudzysłów\""_cp);
  EXPECT_EQ(vars::get("DODDZIEN").date(), make_date(1999, 12, 31));
  EXPECT_EQ(vars::get("INNA").number(), 5);
}

TEST_F(MemTest, LongTextsUseBothLengthBytes) {
  std::string text(1000, 'x');
  text[500] = '\0';  // a zero inside the text survives too
  std::string image;
  ASSERT_TRUE(mem::serialize({{"DLUGI", Value(text)}}, image));
  EXPECT_EQ(static_cast<uint8_t>(image[16]), 1001 & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(image[17]), 1001 >> 8);
  std::vector<mem::Variable> back;
  ASSERT_TRUE(mem::parse(image, back));
  EXPECT_EQ(back.at(0).value.text(), text);
  std::string out;
  EXPECT_EQ(mem::serialize({{"ZADLUGI", Value(std::string(70000, 'x'))}}, out).status, mem::Result::TooLong);
}

TEST_F(MemTest, DamagedFilesRestoreNothing) {
  std::string wrong_type = kFixture;
  wrong_type[32 + 7 + 11] = static_cast<char>(0xC1);  // second entry's type byte
  std::string no_name = kFixture;
  no_name[0] = '\0';
  std::vector<std::string> bad = {wrong_type, no_name};
  for (size_t cut : {10, 32, 38, 39 + 31, 39 + 32 + 4, 39 + 40 + 32 + 7})
    bad.push_back(kFixture.substr(0, cut));
  for (auto& image : bad) {
    vars::reset();
    auto r = mem::restore(write("ZLY.MEM", image), mem::Names::prefix("MEM"));
    EXPECT_EQ(r.status, mem::Result::Damaged) << image.size();
    EXPECT_TRUE(vars::matching("*").empty()) << image.size();
  }
  // a file that simply ends without 0x1A after a whole entry is still read
  EXPECT_TRUE(mem::restore(write("BEZKONCA.MEM", kFixture.substr(0, kFixture.size() - 1)), mem::Names::prefix("MEM")));
}

TEST_F(MemTest, MissingFileReportsTheDosCode) {
  auto r = mem::restore("C:\\BRAK.MEM", mem::Names::prefix("MEM"));
  EXPECT_EQ(r.status, mem::Result::OpenFailed);
  EXPECT_EQ(r.dos_code, 2);
  EXPECT_EQ(mem::restore("C:\\BRAK\\BRAK.MEM", mem::Names::prefix("MEM")).dos_code, 3);  // no such directory either
  EXPECT_EQ(mem::save("C:\\BRAK\\BRAK.MEM").status, mem::Result::WriteFailed);
}

TEST_F(MemTest, RestoreIntoPrivatesEndsWithTheScope) {
  vars::set("MKLA", 1);
  vars::set("MKLB", 2);
  vars::set("DIRINST", "X:\\OBCY\\");
  ASSERT_TRUE(mem::save("C:\\KLMEM.MEM"));
  vars::reset();
  vars::set("MKLA", 10);
  {
    PrivateScope scope;
    EXPECT_EQ(mem::restore("C:\\KLMEM.MEM", mem::Names::prefix("MKL"), &scope).count, 2u);
    EXPECT_EQ(vars::get("MKLA").number(), 1);
    EXPECT_EQ(vars::get("MKLB").number(), 2);
    EXPECT_FALSE(vars::exists("DIRINST"));
  }
  EXPECT_EQ(vars::get("MKLA").number(), 10);
  EXPECT_FALSE(vars::exists("MKLB"));
}

// Each file takes only its own names; a name outside the filter, however
// close, is skipped and the variable of that name keeps its value.
TEST_F(MemTest, FiltersTakeOnlyTheirNames) {
  vars::set("DIRINST", "X:\\OBCY\\");
  vars::set("DODBELL", true);
  vars::set("DEFMEM2", "a");
  vars::set("DEFMEM13", "b");
  vars::set("MKCSC1", "Q");
  vars::set("MEMMM", "05");
  ASSERT_TRUE(mem::save("C:\\WSZYSTKO.MEM"));
  struct Case {
    mem::Names only;
    std::vector<std::string> taken;
  } cases[] = {
      {mem::Names::prefix("DOD"), {"DODBELL"}},
      {mem::Names::prefix("dod"), {"DODBELL"}},
      {mem::Names::list({"DEFMEM2", "DEFMEM12"}), {"DEFMEM2"}},
      {mem::Names{{"mkcsc1"}, {"MEM"}}, {"MEMMM", "MKCSC1"}},
      {mem::Names{}, {}},
  };
  for (auto& c : cases) {
    vars::reset();
    vars::set("DIRINST", "\\TQ\\INSTAL\\");
    ASSERT_TRUE(mem::restore("C:\\WSZYSTKO.MEM", c.only));
    std::vector<std::string> names = vars::matching("*");
    std::erase(names, "DIRINST");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.taken);
    EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  }
}

namespace {

TEST_F(MemTest, FilesLinkedFromOutsideAreNeitherReadNorWritten) {
  TempDir elsewhere;
  std::string image;
  ASSERT_TRUE(mem::serialize({{"DODBELL", Value(7)}}, image));
  ASSERT_EQ(files::atomic_write(elsewhere / "OBCY.MEM", image), 0);
  std::filesystem::create_symlink(elsewhere / "OBCY.MEM", dir / "C/DODPAR.MEM");
  std::filesystem::create_symlink(elsewhere.path, dir / "C/OBCY");
  auto r = mem::restore("C:\\DODPAR.MEM", mem::Names::prefix("DOD"));
  EXPECT_EQ(r.status, mem::Result::OpenFailed);
  EXPECT_EQ(r.dos_code, 5);
  EXPECT_FALSE(vars::exists("DODBELL"));
  vars::set("DODBELL", 1);
  EXPECT_EQ(mem::save("C:\\OBCY\\NOWY.MEM", "DOD*").status, mem::Result::WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "NOWY.MEM"));
}

// What a hostile shared folder can put under a memory-variable file's
// name: each restores nothing and says why, in a child held to 512 MB with
// an alarm, never waiting on a FIFO and never reading past the bound; a
// save over a directory fails and leaves it.
TEST_F(MemTest, HostileFilesUnderTheNameRestoreNothingWithinBounds) {
  struct Row {
    const char* what;
    std::function<void()> lay_out;
    mem::Result::Status status;
  } rows[] = {
      {"a sparse file of 8 GB",
       [&] {
         write("DODPAR.MEM", kFixture);
         ASSERT_EQ(::truncate((dir / "C/DODPAR.MEM").c_str(), off_t(8) << 30), 0);
       },
       mem::Result::TooLong},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / "C/DODPAR.MEM").c_str(), 0644), 0); }, mem::Result::OpenFailed},
      {"a directory", [&] { std::filesystem::create_directory(dir / "C/DODPAR.MEM"); }, mem::Result::OpenFailed},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", dir / "C/DODPAR.MEM"); },
       mem::Result::OpenFailed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir / "C/DODPAR.MEM");
    kpr::testing::OutsideWitness outside;
    r.lay_out();
    const std::string ended = kpr::testing::in_bounded_child([&] {
      const mem::Result got = mem::restore("C:\\DODPAR.MEM", mem::Names::prefix("MEM"));
      return got.status == r.status && got.count == 0 && !vars::exists("MEMNAZWA");
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
  std::filesystem::remove_all(dir / "C/DODPAR.MEM");
  std::filesystem::create_directory(dir / "C/DODPAR.MEM");
  vars::set("DODBELL", 1);
  EXPECT_EQ(mem::save("C:\\DODPAR.MEM", "DOD*").status, mem::Result::WriteFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "C/DODPAR.MEM"));
}

}  // namespace

namespace {

// A number without a width of its own is stored with the width the files
// written so far carry: ten for the whole part, its digits and one more past
// nine digits, plus the point and the decimals.
TEST(MemWidths, ComputedNumbersKeepTheirStoredWidth) {
  const struct {
    Value value;
    uint8_t len, dec;
  } cases[] = {
      {Value::num(15, 0), 10, 0},
      {Value::num(-1234.5, 2), 13, 2},
      {Value::num(-1000000000, 0), 11, 0},
      {Value::num(12345678901.0, 0), 12, 0},
      {Value::num(5000000000.5, 1), 13, 1},
      {Value::num(7, 0, 3), 3, 0},  // a width of its own is kept
  };
  for (const auto& c : cases) {
    std::string image;
    mem::serialize({{"X", c.value}}, image);
    ASSERT_GE(image.size(), 32u);
    EXPECT_EQ(uint8_t(image[16]), c.len) << c.value.number();
    EXPECT_EQ(uint8_t(image[17]), c.dec) << c.value.number();
  }
}

}  // namespace
