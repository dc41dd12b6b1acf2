/*
 * Tests the typed value text: A2S writes a value as a type letter and its content, with a length
 * before numbers, texts and arrays, and S2A or S2A_front read it back. A2F and F2A move one item
 * at a time through a file descriptor, and WRITEARRAY and READARRAY keep one item in a named file.
 * Damaged input reads as nil, not as part of a value. The file functions answer a DOS code or
 * false. Every test shares the date format setting, which the fixture resets, and most tests use a
 * TempDrive directory.
 */
#include "framework/settings/typed_value_text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/console/memory_console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "tests/framework/test_support.h"

using namespace kpr;
using kpr::testing::deep_equal;
using kpr::testing::TempDrive;

namespace {

// Reads the whole file in binary, so its bytes can be compared exactly with A2S text.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Truncates the file and writes raw bytes, so damaged contents can be planted.
void spill(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The date format stays "yy.mm.dd" around every test, as the program runs.
class TypedValueText : public ::testing::Test {
 protected:
  // Both reset the global format, so a test that changes it cannot leak into the next one. The
  // round-trip tests also check that reading and writing leave it at this value.
  void SetUp() override { settings().date_format = "yy.mm.dd"; }
  void TearDown() override { settings().date_format = "yy.mm.dd"; }
};

// A code block that answers nil. It is written as "B" and reads back as nil, so blocks do not
// survive a round trip.
const Value kBlock = Value::block([](std::span<Value>) { return Value(); });

}  // namespace

TEST_F(TypedValueText, WritesEveryTypeByTheTable) {
  struct Case {
    Value v;
    std::string text;
  } cases[] = {
      {15, "N2 15"},
      {-3, "N2 -3"},
      {Value::num(1.5, 2), "N4 1.50"},
      {Value::num(-0.25, 2), "N5 -0.25"},
      {"ab", "C2 ab"},
      {"", "C0 "},
      {make_date(2014, 4, 1), "D2014.04.01"},
      {Date{}, "D    .  .  "},
      {true, "LT"},
      {false, "LF"},
      {Value::array(), "A0 "},
      {make_array({15, "ab"}), "A2 N2 15C2 ab"},
      {make_array({make_array({1, 2}), "x"}), "A2 A2 N1 1N1 2C1 x"},
      {Value(), "U"},
      {kBlock, "B"},
  };
  // The length counts the content's characters. For example, 1.5 with 2 decimals becomes "1.50",
  // four characters, so "N4 1.50". Dates always have a four-digit year, and an empty date is
  // blanks. An array is its count, a blank, then its items with no separator between them.
  for (const auto& c : cases) EXPECT_EQ(A2S(c.v), c.text) << c.text;
}

TEST_F(TypedValueText, ReadsBackByTheTable) {
  // Any letter after L other than T reads as a false logical, not as nil.
  EXPECT_FALSE(S2A("LX").logical());
  EXPECT_TRUE(S2A("LX").is_logical());
  EXPECT_TRUE(S2A("LT").logical());
  // An unknown type letter reads as nil, as do U and B.
  EXPECT_TRUE(S2A("Q1 x").is_nil());
  EXPECT_TRUE(S2A("U").is_nil());
  EXPECT_TRUE(S2A("B").is_nil());
  Value empty = S2A("A0 ");
  ASSERT_TRUE(empty.is_array());
  EXPECT_TRUE(empty.arr().empty());
  EXPECT_TRUE(S2A("C0 ").is_text());
  EXPECT_EQ(S2A("C0 ").text(), "");
  // The decimals come from the digits after the point in the text.
  EXPECT_EQ(S2A("N4 1.50").num_info().dec, 2);
  EXPECT_EQ(S2A("N4 1.50").number(), 1.5);
  EXPECT_EQ(S2A("D2014.04.01").date(), make_date(2014, 4, 1));
  EXPECT_TRUE(S2A("D    .  .  ").is_date());
  EXPECT_TRUE(S2A("D    .  .  ").date().empty());
  EXPECT_TRUE(deep_equal(S2A("A2 A2 N1 1N1 2C1 x"), make_array({make_array({1, 2}), "x"})));
  // A text is as long as its length says, whatever it holds.
  EXPECT_EQ(S2A("C7 A1 N1 5").text(), "A1 N1 5");
}

TEST_F(TypedValueText, NestedArraysRoundTripWhateverTheDateFormat) {
  Value v = make_array({
      make_array({make_date(2024, 2, 29), "a b;c; 12 ", Value()}),
      Value::num(1234.57, 2),
      -0.5,
      true,
      Value::array(),
      Date{},
      "  ",
      make_array({make_array({make_array({"x;y"})})}),
      make_date(1931, 1, 2),
  });
  std::string text = A2S(v);
  // The date format has a two-digit year, yet both centuries are written in full, so 1931 and 2024
  // survive the round trip.
  EXPECT_NE(text.find("D2024.02.29"), std::string::npos);
  EXPECT_NE(text.find("D1931.01.02"), std::string::npos);
  EXPECT_EQ(settings().date_format, "yy.mm.dd");
  Value back = S2A(text);
  EXPECT_EQ(settings().date_format, "yy.mm.dd");
  EXPECT_TRUE(deep_equal(back, v)) << text;
  EXPECT_EQ(A2S(back), text);
}

TEST_F(TypedValueText, ProgressIsCalledBeforeEveryItem) {
  int calls = 0;
  Value progress = Value::block([&](std::span<Value>) {
    ++calls;
    return Value();
  });
  Value v = make_array({make_array({1, 2}), "x"});
  std::string text = A2S(v, progress);
  // The progress block runs once per item, nested ones included: the outer array, the inner array,
  // 1, 2 and "x" make 5, both writing and reading.
  EXPECT_EQ(calls, 5);
  calls = 0;
  S2A(text, progress);
  EXPECT_EQ(calls, 5);
}

TEST_F(TypedValueText, FrontReaderConsumesExactlyOneItem) {
  std::string_view text = "LTA1 C2 abN1 5";
  Value v;
  // On success the view moves past exactly one item. "LT" is taken first, then "A1 C2 ab", which
  // leaves "N1 5".
  ASSERT_TRUE(S2A_front(text, v));
  EXPECT_TRUE(v.logical());
  ASSERT_TRUE(S2A_front(text, v));
  EXPECT_TRUE(deep_equal(v, make_array({"ab"})));
  EXPECT_EQ(text, "N1 5");
  std::string_view bad = "C9 ab";
  // "C9 ab" claims 9 characters but only 2 follow, so the read fails.
  EXPECT_FALSE(S2A_front(bad, v));
  EXPECT_EQ(bad, "C9 ab");  // nothing consumed
}

TEST_F(TypedValueText, DamagedTextReadsAsNoValue) {
  const char* damaged[] = {
      "",
      "C2000000000 x",          // length far beyond the text
      "A2000000000 ",           // element count far beyond the text
      "N99999999999999999999 1",
      "C-1 x",
      "C x",                    // no length
      "C2x ab",                 // length not ended by a blank
      "A2 N1 1Q1 x",            // a wrong letter inside
      "A3 N1 1",                // the array ends early
      "D2014.04",               // short date
      "L",                      // short logical
      "Z",
  };
  for (const char* t : damaged) EXPECT_TRUE(S2A(t).is_nil()) << t;

  // Every cut of a good text is damaged.
  std::string good = A2S(make_array({make_array({1, "a b"}), make_date(2020, 1, 1), true}));
  // Every prefix, the empty one included, must read as nil; no partial value comes back.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_TRUE(S2A(good.substr(0, n)).is_nil()) << n;

  // Nesting beyond any real file does not exhaust the stack.
  std::string deep;
  // 200000 one-item arrays nested inside each other. The whole text is expected to read as nil.
  for (int i = 0; i < 200000; ++i) deep += "A1 ";
  deep += "U";
  EXPECT_TRUE(S2A(deep).is_nil());
}

TEST_F(TypedValueText, DescriptorReadsOneItemAtATime) {
  TempDrive dir;
  std::string path = dir / "items.mem";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  Value first = make_array({"a;b", make_date(2014, 4, 1), Value::num(2.5, 1)});
  EXPECT_EQ(A2F(fd, first), 0);
  EXPECT_EQ(A2F(fd, "tail"), 0);
  // Each A2F write goes at the descriptor's current position, so the file holds the two texts back
  // to back.
  EXPECT_EQ(slurp(path), A2S(first) + "C4 tail");
  ::lseek(fd, 0, SEEK_SET);
  Value v;
  EXPECT_EQ(F2A(fd, v), 0);
  EXPECT_TRUE(deep_equal(v, first));
  EXPECT_EQ(F2A(fd, v), 0);
  EXPECT_EQ(v.text(), "tail");
  // At the end of the file F2A answers 0 and leaves the variable nil.
  EXPECT_EQ(F2A(fd, v), 0);  // the end of the file: no value, no error
  EXPECT_TRUE(v.is_nil());
  ::close(fd);

  // A write or a read on a handle that is not open gives its DOS code.
  EXPECT_EQ(A2F(fd, "x"), 6);
  v = 1;
  // On an error F2A also clears the variable, which held 1.
  EXPECT_EQ(F2A(fd, v), 6);
  EXPECT_TRUE(v.is_nil());
}

TEST_F(TypedValueText, DescriptorReaderChecksLengthsAgainstTheFile) {
  TempDrive dir;
  std::string path = dir / "bad.mem";
  for (const char* bytes : {"C2000000000 abc", "A2000000000 N1 1", "N5 12", "A2 LT"}) {
    spill(path, bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Value v = 1;
    // Lengths beyond the file, a short number and an array that ends early all read as nil with
    // code 0: damage is not an error code.
    EXPECT_EQ(F2A(fd, v), 0) << bytes;
    EXPECT_TRUE(v.is_nil()) << bytes;
    ::close(fd);
  }
}

TEST_F(TypedValueText, WriteArrayAndReadArrayRoundTrip) {
  TempDrive dir;
  std::string path = dir / "QevKPRDI.MEM";
  Value v = make_array({"Księga"_cp, make_date(2023, 12, 31), make_array({1, 2}), false});
  ASSERT_TRUE(WRITEARRAY(path, v));
  // The file holds exactly the A2S text. A single entry in the directory shows no temporary file
  // was left beside it.
  EXPECT_EQ(slurp(path), A2S(v));
  EXPECT_EQ(dir.entries(), 1u);  // no temporary left behind
  Value back;
  ASSERT_TRUE(READARRAY(path, back));
  EXPECT_TRUE(deep_equal(back, v));
  EXPECT_EQ(settings().date_format, "yy.mm.dd");

  // Rewriting replaces the whole contents.
  ASSERT_TRUE(WRITEARRAY(path, "x"));
  EXPECT_EQ(slurp(path), "C1 x");
}

TEST_F(TypedValueText, ReadArrayFailures) {
  TempDrive dir;
  // A file that cannot be opened leaves the variable as it was.
  Value v = "keep";
  // A file that cannot be opened leaves the variable untouched; a damaged file, below, sets it to
  // nil.
  EXPECT_FALSE(READARRAY(dir / "missing.mem", v));
  EXPECT_EQ(v.text(), "keep");
  // A damaged or cut file answers false and no value.
  std::string path = dir / "cut.mem";
  std::string good = A2S(make_array({"abc", 12}));
  // The good text cut by one byte, a huge element count, and an unknown letter.
  for (std::string bytes : {good.substr(0, good.size() - 1), std::string("A2000000000 U"), std::string("X")}) {
    spill(path, bytes);
    v = "keep";
    EXPECT_FALSE(READARRAY(path, v)) << bytes;
    EXPECT_TRUE(v.is_nil()) << bytes;
  }
  // Bytes after the item are not read.
  spill(path, good + "garbage");
  // READARRAY reads one item and ignores the bytes after it.
  EXPECT_TRUE(READARRAY(path, v));
  EXPECT_TRUE(deep_equal(v, make_array({"abc", 12})));
}

TEST_F(TypedValueText, FailedWriteLeavesTheOldFileIntact) {
  TempDrive dir;
  std::string path = dir / "keep.mem";
  ASSERT_TRUE(WRITEARRAY(path, make_array({"old"})));
  std::string old = slurp(path);

  // A process whose files may not grow beyond 64 bytes cannot write the new
  // contents: the write fails part way, as on a full disk.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child ignores SIGXFSZ, so a write past the 64-byte limit fails with an error instead of
  // killing the process. The exit code is inverted: 0 means WRITEARRAY failed.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {64, 64};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = WRITEARRAY(path, make_array({std::string(1000, 'n')}));
    ::_exit(ok ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
  // The old contents survive, and no partial file is left beside them.
  EXPECT_EQ(slurp(path), old);
  EXPECT_EQ(dir.entries(), 1u);

  // A directory that does not exist: nothing to replace, false.
  EXPECT_FALSE(WRITEARRAY(dir / "no/such/dir.mem", 1));
}

TEST_F(TypedValueText, RegisteredFunctionsWriteBackIntoTheirArguments) {
  register_typed_value_text_functions();
  TempDrive dir;
  std::string path = dir / "r.mem";
  std::vector<Value> w = {path, make_array({1, "a"})};
  // functions::call takes the arguments by reference; READARRAY stores what it reads into r[1].
  EXPECT_TRUE(functions::call("WRITEARRAY", w).logical());
  std::vector<Value> r = {path, Value()};
  EXPECT_TRUE(functions::call("READARRAY", r).logical());
  EXPECT_TRUE(deep_equal(r[1], make_array({1, "a"})));
  std::vector<Value> s = {"A0 "};
  EXPECT_TRUE(functions::call("S2A", s).is_array());
  std::vector<Value> a = {false};
  EXPECT_EQ(functions::call("A2S", a).text(), "LF");
}

TEST_F(TypedValueText, WhatProgressDrawsDisappearsAfterTheFileIsDone) {
  // The previous console is installed again at the end of the test.
  auto previous = install_console(std::make_unique<MemoryConsole>());
  console().write(3, 0, "przed");
  Value progress = Value::block([](std::span<Value>) {
    console().write(3, 0, "postęp"_cp);
    return Value();
  });
  TempDrive dir;
  ASSERT_TRUE(WRITEARRAY(dir / "p.mem", make_array({1, 2}), progress));
  // Index 4 is 'd' in "przed" but 'ę' in "postęp". A 'd' there means the progress drawing was
  // cleared after the file was written.
  EXPECT_EQ(console().cell(3, 4).ch, 'd');  // "przed", not "postęp"
  Value v;
  ASSERT_TRUE(READARRAY(dir / "p.mem", v, progress));
  EXPECT_EQ(console().cell(3, 4).ch, 'd');
  install_console(std::move(previous));
}

TEST_F(TypedValueText, FileNamesAreTheProgramsOwn) {
  TempDrive dir;
  // The test expects the "T:\" drive path to land in the TempDrive directory.
  ASSERT_TRUE(WRITEARRAY("T:\\QevKPRDI.MEM", make_array({"x"})));
  EXPECT_EQ(slurp(dir / "QevKPRDI.MEM"), "A1 C1 x");
  Value v;
  ASSERT_TRUE(READARRAY("t:\\qevkprdi.mem", v));  // found without regard to case
  EXPECT_TRUE(deep_equal(v, make_array({"x"})));
  // A lowercase name finds and rewrites the existing file under its old spelling; no second file
  // appears.
  ASSERT_TRUE(WRITEARRAY("T:\\qevkprdi.mem", 1));  // the same file, rewritten
  EXPECT_EQ(dir.entries(), 1u);
  EXPECT_EQ(slurp(dir / "QevKPRDI.MEM"), "N1 1");
  EXPECT_FALSE(WRITEARRAY("", 1));
  EXPECT_FALSE(READARRAY("", v));
}
