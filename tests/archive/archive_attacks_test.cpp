// An archive laid out by someone who can write the shared folders: a
// catalogue that is a link leading out, a link to a device, a FIFO or a file
// made huge, and blocks that claim more than a chunk or add up to another
// size than the catalogue's. Each gives the program's message, keeps the
// memory bounded, never hangs, writes nothing outside the installation and
// leaves the data set's files as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/settings/typed_value_text.h"
#include "platform/core/dates.h"
#include "tests/archive/archive_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;
using kpr::testing::in_bounded_child;
using kpr::testing::OutsideWitness;

class ArchiveAttacks : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    write_files(ledger_files());
    ASSERT_TRUE(store());
    for (const auto& [name, bytes] : ledger_files()) old[name] = "old " + name;
    write_files(old);
  }
  fs::path vol(int part) const { return drive_e / (std::string("ARC_KSIE.00") + std::to_string(part)); }
  bool old_files_kept() const {
    for (const auto& [name, bytes] : old)
      if (file_bytes(data / name) != bytes) return false;
    return true;
  }

  std::map<std::string, std::string> old;
  OutsideWitness outside;
};

TEST_F(ArchiveAttacks, ACatalogueThatIsNoPlainFileOfTheInstallationIsRefused) {
  const std::string good = file_bytes(vol(0));
  put_file(outside.dir() / "catalogue", good);
  outside.settle();
  const struct {
    const char* what;
    std::function<void(const fs::path&)> lay;
  } cases[] = {
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a catalogue outside", [this](const fs::path& p) { fs::create_symlink(outside.dir() / "catalogue", p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a catalogue made 300 MB long",
       [&good](const fs::path& p) {
         put_file(p, good);
         fs::resize_file(p, uintmax_t(300) << 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(vol(0));
    c.lay(vol(0));
    const std::string ended = in_bounded_child([this, &c] {
      // The drive, the archive, the message; then Esc on the drive choice.
      con->script_keys({Down, Down, Down, Enter, Enter, Enter, Esc});
      const bool restored = MODULERESTORE(make_array({Value("15_KPR")}));
      return !restored && !box("Błąd odczytu katalogu archiwum!").empty() && old_files_kept();
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(old_files_kept());
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

// A block of 4096 bytes or of `raw` bytes claimed before packing: the
// packed runs of one byte, with the checksum of what they unpack to.
std::string packed_block(uint32_t id, size_t raw, char byte) {
  std::string chunk(raw, byte), data("\x9E\x9E", 2);
  for (size_t left = raw; left > 0;) {
    const size_t run = std::min<size_t>(left, 255);
    data += '\0';
    data += char(run);
    data += byte;
    left -= run;
  }
  std::string b;
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  put32(uint32_t(data.size()));
  put32(id);
  b.push_back(char(kMethodPacked));
  put32(uint32_t(raw));
  put32(chunk_checksum(chunk));
  return b + data;
}

TEST_F(ArchiveAttacks, BlocksThatDoNotAddUpToTheCatalogueChangeNothing) {
  const Value good = *read_catalogue_volume(file_bytes(vol(0)));
  const uint32_t id = uint32_t(at(good, arc::Id).number());
  const std::string volume = file_bytes(vol(1));
  const struct {
    const char* what;
    int blocks;
    size_t raw;         // claimed per block before packing
    double stored;      // what the catalogue says was stored
    const char* told = "Archiwum uszkodzone!";
    bool ends = false;  // the run ends as one that kept a group
  } cases[] = {
      // 40 blocks of 492 KB in all, each claiming 1,044,480 bytes: 40 MB.
      {"blocks claiming more than a chunk", 40, 4096 * 255, 40.0 * 4096 * 255},
      {"blocks giving more than the catalogue says", 3, 4096, 5000},
      // A part of the file: the operator is asked, and "Nie" keeps it out.
      {"blocks giving less than the catalogue says", 2, 4096, 3 * 4096, "nie został odtworzony w całości", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // KPRKSO.DBF's entry points at the made blocks, after the real ones.
    std::string attack = volume;
    for (int b = 0; b < c.blocks; ++b) attack += packed_block(id, c.raw, 'A');
    put_file(vol(1), attack);
    Value cat = deep_copy(good);
    for (Value& f : at_ref(at_ref(at_ref(cat, arc::Groups), 1), agr::Files).arr())
      if (at(f, afe::Name).text() == "KPRKSO.DBF") {
        at_ref(f, afe::Size) = Value(c.stored);
        at_ref(f, afe::Stored) = Value(c.stored);
        at_ref(f, afe::Blocks) = Value(c.blocks);
        at_ref(f, afe::Part) = Value(1);
        at_ref(f, afe::Offset) = Value(double(volume.size()));
      }
    put_file(vol(0), catalogue_volume(cat));
    write_files(old);
    const std::string ended = in_bounded_child([this, &c] {
      // The damaged-archive box, then the closing box left: nothing of
      // the set is replaced.
      const bool done = restore({Enter, Esc}) == c.ends;
      bool files_right = true;
      for (const auto& [name, bytes] : old) files_right = files_right && file_bytes(data / name) == bytes;
      return done && files_right && !box(c.told).empty() &&
             !box("Zbiór: C:\\DANE\\KPR\\KPRKSO.DBF").empty();
    });
    EXPECT_EQ(ended, "");
    // Compared whole, never printed: a restored file would be 40 MB.
    EXPECT_TRUE(file_bytes(data / "KPRKSO.DBF") == old["KPRKSO.DBF"]);
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

// The catalogue's bound holds what the store can write: the largest entry
// of each kind fits its fixed size, and a catalogue of as many groups and
// files as a catalogue holds is within the bound, and reads back.
TEST(CatalogueBound, TheLargestEntriesFitTheirFixedSizes) {
  const double most = 1e15;  // counts, sizes and offsets far beyond any disk
  Value indexes = Value::array();
  for (int i = 0; i < 16; ++i) indexes.arr().push_back(Value("KPRROCZ" + std::to_string(i) + ".NTX"));
  Value file = Value::array(size_t(14));
  at_ref(file, afe::Name) = Value(std::string(255, 'N'));
  for (size_t e : {afe::Size, afe::Stored, afe::Part, afe::Offset, afe::Blocks, afe::Status})
    at_ref(file, e) = Value(most);
  at_ref(file, afe::Date) = Value(make_date(9999, 12, 31));
  at_ref(file, afe::Time) = Value("23:59:59");
  at_ref(file, afe::Kind) = Value(most);
  at_ref(file, afe::Restore) = make_array({Value(most), Value(most)});
  at_ref(file, afe::Indexes) = indexes;
  EXPECT_LE(A2S(file).size(), kCatalogueFileText);

  Value cat = ARCCREATE(Value(99), Value("99"));
  at_ref(cat, arc::Id) = Value(86399);
  at_ref(cat, arc::Description) = Value(std::string(100, 'D'));
  at_ref(cat, arc::Volumes) = Value(999);
  ARCADD_GROUP(cat, Value(std::string(10, 'B')), 99999);
  ARCADD_SET(cat, 99999, Value(std::string(30, 'S')), 99999);
  EXPECT_LE(catalogue_volume(cat).size(), kCatalogueHeadText);
  const size_t head = A2S(cat).size();
  for (size_t g = 0; g < kMostCatalogueGroups; ++g) {
    ARCADDGROUP(cat, Value(std::string(100, 'G')), Value(std::string(254, 'K')), int(g) + 10000,
                Value("15_KPR"));
    at_ref(at_ref(cat, arc::Groups).arr().back(), agr::Total) = Value(most);
    ARCADD_CLASS(cat, 99999, Value("15_KPR"), int(g) + 10000);
    if (g == 0) {
      EXPECT_LE(A2S(cat).size() - head, kCatalogueGroupText);
    }
    for (size_t f = 0; f < kMostCatalogueFiles / kMostCatalogueGroups; ++f)
      at_ref(at_ref(cat, arc::Groups).arr().back(), agr::Files).arr().push_back(deep_copy(file));
  }
  const std::string volume = catalogue_volume(cat);
  EXPECT_LE(volume.size(), kMostCatalogueBytes);
  auto back = read_catalogue_volume(volume);
  ASSERT_TRUE(back);
  EXPECT_TRUE(catalogue_well_formed(*back));
  EXPECT_EQ(A2S(*back), A2S(cat));
}

TEST_F(ArchiveAttacks, ARestoreTargetLinkedOutIsNamedForWhatItIs) {
  put_file(outside.dir() / "target", "outside");
  outside.settle();
  fs::remove(data / "KPRSP.DBF");
  fs::create_symlink(outside.dir() / "target", data / "KPRSP.DBF");
  // "Pomiń zbiór" for the link: its group keeps what it had.
  EXPECT_TRUE(restore({Right, Enter, Esc}));
  EXPECT_FALSE(box("Zbiór jest dowiązaniem prowadzącym poza katalog instalacji.").empty());
  EXPECT_TRUE(box("innego stanowiska").empty());
  EXPECT_TRUE(fs::is_symlink(data / "KPRSP.DBF"));
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

}  // namespace
}  // namespace kpr::testing_support
