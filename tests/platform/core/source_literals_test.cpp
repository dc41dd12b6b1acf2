// Every text the program shows, prints or stores is code page 852, and a
// Polish literal reaches it only through the `_cp` conversion: a literal
// holding UTF-8 bytes without it puts "├│" where "ó" belongs. The scan
// reads every source of the program as the compiler would split it into
// literals and comments; a literal meant for the host (a message on the
// terminal's standard error before the screen is taken, where UTF-8 is
// right) carries the comment "host text" on its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The literals (adjacent ones joined) holding bytes beyond ASCII that do
// not end in the conversion suffix, as "line: text".
std::vector<std::string> unconverted(const std::string& s) {
  std::vector<std::string> found;
  const size_t n = s.size();
  auto line_of = [&](size_t at) { return 1 + std::count(s.begin(), s.begin() + long(at), '\n'); };
  auto line_text = [&](size_t at) {
    size_t b = s.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = s.find('\n', at);
    return s.substr(b, (e == std::string::npos ? n : e) - b);
  };
  // Past one literal starting at the quote at i; high tells whether it
  // held a byte beyond ASCII.
  auto literal_end = [&](size_t i, bool& high) {
    size_t end;
    // R, alone or after an encoding prefix, makes a raw literal.
    auto starts_word = [&](size_t at) { return at == 0 || !ident_char(s[at - 1]); };
    const bool raw = i > 0 && s[i - 1] == 'R' &&
                     (starts_word(i - 1) ||
                      (i >= 2 && (s[i - 2] == 'u' || s[i - 2] == 'U' || s[i - 2] == 'L') && starts_word(i - 2)) ||
                      (i >= 3 && s.compare(i - 3, 2, "u8") == 0 && starts_word(i - 3)));
    if (raw) {
      size_t open = s.find('(', i);
      if (open == std::string::npos) return n;
      const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
      size_t c = s.find(close, open);
      end = c == std::string::npos ? n : c + close.size();
    } else {
      size_t j = i + 1;
      while (j < n && s[j] != '"' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      end = std::min(n, j + 1);
    }
    for (size_t k = i; k < end; ++k)
      if (static_cast<unsigned char>(s[k]) >= 0x80) high = true;
    return end;
  };
  for (size_t i = 0; i < n;) {
    if (s.compare(i, 2, "//") == 0) {
      size_t e = s.find('\n', i);
      i = e == std::string::npos ? n : e;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else if (s[i] == '\'') {
      if (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) {
        ++i;  // a digit separator
        continue;
      }
      size_t j = i + 1;
      while (j < n && s[j] != '\'' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else if (s[i] == '"') {
      const size_t start = i;
      bool high = false;
      i = literal_end(i, high);
      // Adjacent literals are one, and the suffix after the last one
      // converts them all.
      for (;;) {
        size_t k = i;
        while (k < n && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
        size_t q = k;
        if (s.compare(q, 2, "u8") == 0)
          q += 2;
        else if (q < n && (s[q] == 'u' || s[q] == 'U' || s[q] == 'L'))
          ++q;
        if (q < n && s[q] == 'R') ++q;
        if (q >= n || s[q] != '"') break;
        i = literal_end(q, high);
      }
      if (high && s.compare(i, 3, "_cp") != 0 && line_text(start).find("host text") == std::string::npos)
        found.push_back(std::to_string(line_of(start)) + ": " + s.substr(start, std::min<size_t>(i - start, 60)));
    } else {
      ++i;
    }
  }
  return found;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// The scanner itself, on the kinds of literal the sources hold.
TEST(SourceLiterals, TheScanTellsConvertedFromUnconverted) {
  struct Case {
    const char* what;
    std::string source;
    size_t found;
  } cases[] = {
      {"converted", R"(f("Dowód PK"_cp);)", 0},
      {"unconverted", R"(f("Dowód PK");)", 1},
      {"adjacent, suffix at the end", "f(\"Dow\" \"ód\"_cp);", 0},
      {"adjacent, no suffix", "f(\"Dow\"\n  \"ód\");", 1},
      {"in a comment", "// \"Dowód\"\n/* \"ód\" */ f(\"x\");", 0},
      {"raw literal", "f(R\"x(\"ó\")x\");", 1},
      {"character with a quote", "f('\"'); g(\"ó\");", 1},
      {"digit separator", "long k = 1'000; g(\"ó\"_cp);", 0},
      {"host text", "fprintf(stderr, \"błąd\");  // host text\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unconverted(c.source).size(), c.found) << c.what;
}

TEST(SourceLiterals, EveryPolishLiteralOfTheProgramIsConverted) {
  const fs::path root = KPR_SOURCE_DIR;
  std::vector<std::string> faults;
  size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory()) {
      // Tests compare with UTF-8 on purpose; build trees hold no sources of ours.
      if (name == "tests" || name == ".git" || name.rfind("build", 0) == 0) it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    ++files;
    for (const std::string& f : unconverted(read(p))) faults.push_back(fs::relative(p, root).string() + ":" + f);
  }
  EXPECT_GT(files, 100u);
  std::string list;
  for (const auto& f : faults) list += f + "\n";
  EXPECT_TRUE(faults.empty()) << list;
}
