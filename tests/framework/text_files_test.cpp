#include "framework/files/text_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/text/paths.h"

using namespace kpr;

namespace {

struct TextFiles : ::testing::Test {
  std::filesystem::path dir;
  std::string saved_root = paths::root();
  TextFiles() {
    char tmpl[] = "/tmp/kpr_txt_XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "C");
    paths::set_root(dir.string());
  }
  ~TextFiles() override {
    paths::set_root(saved_root);
    std::filesystem::remove_all(dir);
  }
  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / "C" / name, std::ios::binary) << bytes;
    return (dir / "C" / name).string();
  }
};

// What the block saw: each call as "n:field|field|" or "comment:text".
struct Seen {
  std::vector<std::string> calls;
  Value block(int stop_after = -1) {
    return Value::block([this, stop_after](std::span<Value> a) {
      std::string s;
      if (arg(a, 1).is_text()) {
        s = "comment:" + arg(a, 1).text() + ":" + std::to_string(int(arg(a, 2).number()));
      } else {
        s = std::to_string(int(arg(a, 2).number())) + ":";
        for (auto& f : arg(a, 1).arr()) s += f.text() + "|";
      }
      calls.push_back(s);
      return int(calls.size()) == stop_after ? Value(true) : Value();
    });
  }
};

std::vector<std::string> read_lines(int fd, int max, const Value& end = {}) {
  std::vector<std::string> out;
  for (;;) {
    Value line;
    EXPECT_EQ(FREADLINE(fd, line, Value(max), end), 0);
    if (line.is_nil()) break;
    out.push_back(line.text());
  }
  return out;
}

}  // namespace

TEST_F(TextFiles, FieldsCommentsAndEmptyLines) {
  put("BANKI.TXT", "; lista bank\xa2w\r\n a, b,,c \r\n\r\npojedyncze\r\n  ;nie komentarz?\r\nx,\r\n");
  Seen seen;
  EXPECT_TRUE(READTEXTFILE("C:\\banki.txt", seen.block(), false));
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"comment:; lista bank\xa2w:0", "1:a|b||c|", "2:", "3:pojedyncze|",
                                                  "comment:;nie komentarz?:0", "4:x||"}));
}

TEST_F(TextFiles, BlockStopsTheReadingAndCtrlZEndsTheFile) {
  put("A.TXT", "a\nb\nc\n");
  Seen seen;
  EXPECT_TRUE(READTEXTFILE("C:\\A.TXT", seen.block(2), false));
  EXPECT_EQ(seen.calls.size(), 2u);
  put("Z.TXT", "a\r\nb\x1a\r\nc\r\n");
  Seen z;
  EXPECT_TRUE(READTEXTFILE("C:\\Z.TXT", z.block(), false));
  EXPECT_EQ(z.calls, (std::vector<std::string>{"1:a|", "2:b|"}));
}

TEST_F(TextFiles, LongLinesComeInPieces) {
  put("L.TXT", std::string(3072 + 10, 'x') + "\r\nkoniec\r\n");
  Seen seen;
  READTEXTFILE("C:\\L.TXT", seen.block(), false);
  ASSERT_EQ(seen.calls.size(), 3u);
  EXPECT_EQ(seen.calls[0].size(), 2 + 3072 + 1);
  EXPECT_EQ(seen.calls[1], "2:" + std::string(10, 'x') + "|");
  EXPECT_EQ(seen.calls[2], "3:koniec|");
}

TEST_F(TextFiles, MissingFileShowsTheReasonWhenAsked) {
  std::vector<std::string> shown;
  functions::add("MYALERT", [&](std::span<Value> a) {
    shown.push_back(arg(a, 1).text());
    return Value(1);
  });
  Seen seen;
  EXPECT_FALSE(READTEXTFILE("C:\\BRAK.TXT", seen.block(), false));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(READTEXTFILE("C:\\BRAK.TXT", seen.block(), true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::string("Brak dostępu do zbioru C:\\BRAK.TXT;Nie znaleziono zbioru."_cp));
  functions::add("MYALERT", [](std::span<Value>) { return Value(0); });
}

TEST_F(TextFiles, FreadlineLinesAndPieces) {
  int fd = ::open(put("F.TXT", "abc\r\n\r\n1234567890\r\n12345\r\nostatnia\x1a").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_lines(fd, 5), (std::vector<std::string>{"abc", "", "12345", "67890", "12345", "ostat", "nia"}));
  ::close(fd);
  // the default maximum, and another line end
  fd = ::open(put("G.TXT", "a;b;" + std::string(1030, 'y')).c_str(), O_RDONLY);
  EXPECT_EQ(read_lines(fd, 1024, Value(";")),
            (std::vector<std::string>{"a", "b", std::string(1024, 'y'), std::string(6, 'y')}));
  ::lseek(fd, 0, SEEK_SET);
  Value line;
  FREADLINE(fd, line);
  EXPECT_EQ(line.text().size(), 1024u);
  ::close(fd);
  // a closed handle is an error, and the line is nil
  line = "x";
  EXPECT_EQ(FREADLINE(fd, line), 6);
  EXPECT_TRUE(line.is_nil());
}
