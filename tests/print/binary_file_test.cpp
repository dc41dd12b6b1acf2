// The binary file object: create, write, reopen, read, seek, append, erase,
// and a write on a full device reported as failed.
#include "print/reports/binary_file.h"

#include "print_fixture.h"

namespace kpr::print_testing {
namespace {

struct BinaryFiles : PrintFixture {};

TEST_F(BinaryFiles, WritesReadsAppendsAndErases) {
  BinaryFile f;
  ASSERT_TRUE(f.CREATE(" part.001 "));
  EXPECT_EQ(f.FILENAME(), "PART.001");
  EXPECT_FALSE(f.CREATE("OTHER")) << "an open object keeps its file";
  EXPECT_TRUE(f.WRITE("abcdef"));
  EXPECT_EQ(f.POSITION(), 6);
  f.CLOSE();
  EXPECT_EQ(f.HANDLE(), -1);
  ASSERT_TRUE(f.OPEN("PART.001"));
  EXPECT_FALSE(f.READ(10)) << "fewer bytes than asked";
  EXPECT_EQ(f.BUFFER(), "abcdef");
  EXPECT_EQ(f.COUNT(), 6);
  f.SEEK(2);
  EXPECT_TRUE(f.READ(3));
  EXPECT_EQ(f.BUFFER(), "cde");
  f.CLOSE();
  ASSERT_TRUE(f.APPEND("PART.001"));
  EXPECT_EQ(f.POSITION(), 6);
  EXPECT_TRUE(f.WRITE("gh"));
  f.CLOSE();
  EXPECT_EQ(file_bytes(work / "PART.001"), "abcdefgh");
  EXPECT_TRUE(f.ERASE());
  EXPECT_FALSE(fs::exists(work / "PART.001"));
  EXPECT_TRUE(f.ERASE()) << "a file that is not there counts as erased";
}

TEST_F(BinaryFiles, AWriteOnAFullDeviceFails) {
  std::ofstream(work / "FULL.BIN") << "";
  BinaryFile f;
  ASSERT_TRUE(f.OPEN("FULL.BIN", 1));
  FileSizeLimit full(0);
  EXPECT_FALSE(f.WRITE("x"));
  EXPECT_NE(f.ERROR(), 0);
  full.lift();
  f.CLOSE();
  fs::remove(work / "FULL.BIN");
  // A link to the device itself is no file of the installation.
  fs::create_symlink("/dev/full", work / "FULL.BIN");
  EXPECT_FALSE(f.OPEN("FULL.BIN", 1));
}

}  // namespace
}  // namespace kpr::print_testing
