#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include "framework/settings/typed_value_text.h"

namespace kpr {
namespace {

std::string hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

TEST(ArchiveFormat, PackingCases) {
  struct Case {
    std::string chunk;
    size_t packed_size;
  } cases[] = {
      {std::string(4096, 'A'), 2 + 17 * 3},  // 16 runs of 255 and one of 16
      {std::string(255, 'A'), 5},
      {std::string(256, 'A'), 8},
      {"ABCDEFGH", 8},  // not shorter: kept as it is
      {"", 0},
  };
  for (const auto& c : cases) {
    const std::string p = pack_chunk(c.chunk);
    EXPECT_EQ(p.size(), c.packed_size) << c.chunk.size();
    EXPECT_EQ(unpack_chunk(p), c.chunk);
  }
  EXPECT_EQ(hex(pack_chunk(std::string(10, 'A'))), "9E 9E 00 0A 41");
}

TEST(ArchiveFormat, UnpackingTakesOddDataAsItIs) {
  // Not starting with the marks, a triple not starting with 0, a tail of
  // fewer than three bytes.
  EXPECT_EQ(unpack_chunk("abc"), "abc");
  const std::string bad("\x9E\x9E\x01\x03\x41", 5);
  EXPECT_EQ(unpack_chunk(bad), bad);
  EXPECT_EQ(unpack_chunk(std::string("\x9E\x9E\x00\x03\x41\x00", 6)), "AAA");
}

TEST(ArchiveFormat, Checksum) {
  EXPECT_EQ(chunk_checksum(std::string(4096, '\0')), 0u);
  // 10 x 65 + 9 x 256 x 65 = 0x24B8A, and 10 in the high byte.
  EXPECT_EQ(chunk_checksum(std::string(10, 'A')), 0x0A024B8Au);
  EXPECT_EQ(chunk_checksum("\x01"), 0x01000001u);
  // Only the low 24 bits of the sum are kept.
  EXPECT_EQ(chunk_checksum(std::string(4096, '\xFF')) >> 24, 0u);
  EXPECT_EQ(chunk_checksum(std::string(4096, '\xFF')), (4096u * 255 + 4095u * 256 * 255) & 0xFFFFFF);
}

TEST(ArchiveFormat, BlocksByteForByte) {
  // Packed under method 2, an id above 65535.
  EXPECT_EQ(hex(make_block(std::string(10, 'A'), 70000, kMethodPacked)),
            "05 00 00 00 70 11 01 00 02 0A 00 00 00 8A 4B 02 0A 9E 9E 00 0A 41");
  // Method 2 with a chunk packing does not shorten: stored unchanged.
  EXPECT_EQ(hex(make_block("AB", 1, kMethodPacked)), "02 00 00 00 01 00 00 00 02 02 00 00 00 83 42 00 02 41 42");
  EXPECT_EQ(hex(make_block("AB", 1, kMethodStored)), "02 00 00 00 01 00 00 00 00 02 00 00 00 83 42 00 02 41 42");
  const BlockHeader h = read_block_header(make_block(std::string(10, 'A'), 70000, kMethodPacked));
  EXPECT_EQ(h.length, 5u);
  EXPECT_EQ(h.id, 70000u);
  EXPECT_EQ(h.method, 2);
  EXPECT_EQ(h.raw_length, 10u);
  EXPECT_EQ(h.checksum, 0x0A024B8Au);
}

// A chunk that itself begins with the two packing marks is stored packed,
// however long that makes it: a reader unpacks data beginning with the
// marks, so stored as it is such a chunk would not come back.
TEST(ArchiveFormat, AChunkBeginningWithTheMarksIsStoredPacked) {
  std::string long_one("\x9E\x9E", 2);
  for (int i = 0; long_one.size() < kChunkSize; ++i) long_one += char(i % 2 ? 0x9E : i % 251);
  const std::string cases[] = {
      std::string("\x9E\x9E\x00\x01\x41", 5),  // triples starting with 0 after the marks
      std::string("\x9E\x9E", 2),
      std::string("\x9E\x9E\x41\x42\x43", 5),
      long_one,  // no run longer than the marks' own
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(hex(c.substr(0, 8)));
    const std::string block = make_block(c, 70000, kMethodPacked);
    const BlockHeader h = read_block_header(block);
    EXPECT_TRUE(block_lengths_possible(h));
    EXPECT_GT(h.length, c.size());
    const auto chunk = block_chunk(h, std::string_view(block).substr(kBlockHeader));
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, c);
  }
  EXPECT_EQ(hex(pack_chunk(std::string("\x9E\x9E\x00\x01\x41", 5))), "9E 9E 00 02 9E 00 01 00 00 01 01 00 01 41");
  // Without packing a chunk is taken as it is stored.
  const std::string block = make_block(cases[0], 1, kMethodStored);
  EXPECT_EQ(block_chunk(read_block_header(block), std::string_view(block).substr(kBlockHeader)), cases[0]);
}

TEST(ArchiveFormat, VolumeNames) {
  ArchiveControl c;
  c.part = 7;
  EXPECT_EQ(ARCHIVENAME("C", c), "C:\\ARCHIWUM.007");
  c.part = 0;
  c.name = "ARC_KSI ";
  EXPECT_EQ(ARCHIVENAME(" E ", c), "E:\\ARC_KSI.000");
}

TEST(ArchiveFormat, ControlDefaults) {
  ArchiveControl c = ARCCONTROL();
  EXPECT_EQ(c.name, "ARCHIWUM");
  EXPECT_EQ(c.drive, "A");
  EXPECT_EQ(c.description, "Nowe archiwum" + std::string(87, ' '));
  c = ARCCONTROL("  LONGNAME123 ", "Opis", "EFG");
  EXPECT_EQ(c.name, "LONGNAME");
  EXPECT_EQ(c.description.size(), 100u);
  EXPECT_EQ(c.drive, "E");
  EXPECT_EQ(c.handle, -1);
  EXPECT_EQ(c.compression, 0);
}

TEST(ArchiveFormat, CatalogueTreeAndEntries) {
  Value cat = ARCCREATE(Value(15), Value("001"), Value("x"));
  ARCADD_GROUP(cat, Value("CENTRALA"), 1);
  ARCADD_GROUP(cat, Value("INNY"), 1);  // same number: not added
  ARCADD_SET(cat, 1, Value("Firma"), 3);
  ARCADD_SET(cat, 1, Value("Druga"), 3);
  ARCADD_CLASS(cat, 3, Value("15_KPR"), 900);
  ARCADD_CLASS(cat, 3, Value("15_KPR"), 900);
  EXPECT_EQ(A2S(at(cat, arc::Tree)), A2S(make_array({make_array(
                                         {Value("CENTRALA"), Value(1),
                                          make_array({make_array({Value("Firma"), Value(3),
                                                                  make_array({make_array({Value("15_KPR"),
                                                                                          Value(900)})})})})})})));
  ARCADDGROUP(cat, Value("Ksiega"), Value("C:\\DANE\\"), 900, Value("15_KPR"));
  ARCADDFILE(cat, Value(""), 2);
  ARCADDXFILE(cat, make_array({Value(114), Value(4), Value(1)}));
  ARCADDXFILE(cat, make_array({Value(31), Value(4), Value(0)}));  // mode 0: left out
  const Value& files = at(at(at(cat, arc::Groups), 1), agr::Files);
  ASSERT_EQ(files.arr().size(), 2u);
  EXPECT_EQ(at(files.arr()[0], afe::Name).text(), "UNKNOWN.");
  EXPECT_EQ(at(files.arr()[0], afe::Kind).number(), 2);
  EXPECT_EQ(at(files.arr()[1], afe::Name).text(), "KPRKSO.DBF");
  EXPECT_EQ(at(files.arr()[1], afe::Status).number(), -1);
  EXPECT_EQ(A2S(at(files.arr()[1], afe::Indexes)), A2S(make_array({Value("KPRKSO.NTX"), Value("KPRKSON.NTX")})));
}

TEST(ArchiveFormat, CatalogueVolumeReadsBackAndRefusesDamage) {
  Value cat = ARCCREATE(Value(15), Value("001"));
  at_ref(cat, arc::Id) = Value::num(66000, 0);
  const std::string bytes = catalogue_volume(cat);
  EXPECT_TRUE(bytes.ends_with("66000"));
  auto back = read_catalogue_volume(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(A2S(*back), A2S(cat));
  EXPECT_FALSE(read_catalogue_volume(bytes.substr(0, bytes.size() / 2)));
  EXPECT_FALSE(read_catalogue_volume("garbage"));
  EXPECT_FALSE(read_catalogue_volume(""));
}

TEST(ArchiveFormat, PlainFileNames) {
  for (const char* ok : {"KPRKSO.DBF", "A", "$123.$$$"}) EXPECT_TRUE(plain_file_name(ok)) << ok;
  for (const char* bad : {"", "..", "..\\X.DBF", "A\\B.DBF", "A/B", "C:X.DBF", "X..DBF", "\\ETC"})
    EXPECT_FALSE(plain_file_name(bad)) << bad;
}

// A closed year's file: six digits, one backslash, one plain file name;
// anything else is no year's file (and, not plain, never restored).
TEST(ArchiveFormat, YearMemberNames) {
  EXPECT_EQ(year_member_name("202401", "KPRROCZ.DBF"), "202401\\KPRROCZ.DBF");
  struct Case {
    const char* name;
    const char* year;  // nullptr: no year's file
    const char* file;
  } cases[] = {
      {"202401\\KPRROCZ.DBF", "202401", "KPRROCZ.DBF"},
      {"000000\\QevKPRme.mem", "000000", "QevKPRme.mem"},
      {" 202401\\KPRSP.DBF ", "202401", "KPRSP.DBF"},
      {"KPRROCZ.DBF", nullptr, nullptr},
      {"20240\\KPRROCZ.DBF", nullptr, nullptr},
      {"2024011\\KPRROCZ.DBF", nullptr, nullptr},
      {"2024AB\\KPRROCZ.DBF", nullptr, nullptr},
      {"202401/KPRROCZ.DBF", nullptr, nullptr},
      {"202401\\", nullptr, nullptr},
      {"202401\\..", nullptr, nullptr},
      {"202401\\..\\KPRROCZ.DBF", nullptr, nullptr},
      {"202401\\SUB\\KPRROCZ.DBF", nullptr, nullptr},
      {"202401\\C:X.DBF", nullptr, nullptr},
      {"\\202401\\KPRROCZ.DBF", nullptr, nullptr},
      {"..\\202401\\KPRROCZ.DBF", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto m = year_member(c.name);
    ASSERT_EQ(m.has_value(), c.year != nullptr) << c.name;
    if (m) {
      EXPECT_EQ(m->year, c.year);
      EXPECT_EQ(m->file, c.file);
    }
    EXPECT_FALSE(plain_file_name(c.name) && m) << c.name;
  }
}

}  // namespace
}  // namespace kpr
