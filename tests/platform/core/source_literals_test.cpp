// Every text the program shows, prints or stores is code page 852, and a
// Polish literal reaches it only through the `_cp` conversion: a literal
// holding UTF-8 bytes without it puts "├│" where "ó" belongs. The scan
// reads every source of the program as the compiler would split it into
// literals and comments; a literal meant for the host (a message on the
// terminal's standard error before the screen is taken, where UTF-8 is
// right) carries the comment "host text" on its line. A converted literal
// must not reach the UTF-8 converter again: its Polish letters would come
// out as "?".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One piece of a source the compiler does not read as code: a comment, a
// character literal, or a string literal (adjacent ones joined, with the
// suffix after the last one).
struct Piece {
  enum Kind { Comment, Character, String } kind;
  size_t start, end;
  bool high = false;       // a byte beyond ASCII inside
  bool converted = false;  // a string ending in the conversion suffix
};

std::vector<Piece> pieces(const std::string& s) {
  std::vector<Piece> found;
  const size_t n = s.size();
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
      found.push_back({Piece::Comment, i, e == std::string::npos ? n : e});
      i = found.back().end;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      found.push_back({Piece::Comment, i, e == std::string::npos ? n : e + 2});
      i = found.back().end;
    } else if (s[i] == '\'') {
      if (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) {
        ++i;  // a digit separator
        continue;
      }
      size_t j = i + 1;
      while (j < n && s[j] != '\'' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      found.push_back({Piece::Character, i, std::min(n, j + 1)});
      i = found.back().end;
    } else if (s[i] == '"') {
      Piece p{Piece::String, i, i};
      i = literal_end(i, p.high);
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
        i = literal_end(q, p.high);
      }
      p.converted = s.compare(i, 3, "_cp") == 0;
      if (p.converted) i += 3;
      p.end = i;
      found.push_back(p);
    } else {
      ++i;
    }
  }
  return found;
}

size_t line_of(const std::string& s, size_t at) { return 1 + size_t(std::count(s.begin(), s.begin() + long(at), '\n')); }

std::string line_text(const std::string& s, size_t at) {
  size_t b = s.rfind('\n', at);
  b = b == std::string::npos ? 0 : b + 1;
  size_t e = s.find('\n', at);
  return s.substr(b, (e == std::string::npos ? s.size() : e) - b);
}

// The literals holding bytes beyond ASCII that do not end in the
// conversion suffix, as "line: text".
std::vector<std::string> unconverted(const std::string& s) {
  std::vector<std::string> found;
  for (const Piece& p : pieces(s))
    if (p.kind == Piece::String && p.high && !p.converted && line_text(s, p.start).find("host text") == std::string::npos)
      found.push_back(std::to_string(line_of(s, p.start)) + ": " + s.substr(p.start, std::min<size_t>(p.end - p.start, 60)));
  return found;
}

// The source as code only: comments become blanks, a converted string
// literal becomes `C` and any other literal `S` (line breaks kept, so
// positions still tell the line).
std::string code_only(const std::string& s) {
  std::string out;
  size_t at = 0;
  for (const Piece& p : pieces(s)) {
    out.append(s, at, p.start - at);
    const std::string text = s.substr(p.start, p.end - p.start);
    if (p.kind == Piece::Comment) {
      for (char c : text) out += c == '\n' ? '\n' : ' ';
    } else {
      out += p.converted ? "`C`" : "`S`";
      out.append(size_t(std::count(text.begin(), text.end(), '\n')), '\n');
    }
    at = p.end;
  }
  out.append(s, at, std::string::npos);
  return out;
}

// Past the bracket matching the one at `open` (or the end).
size_t matching(const std::string& s, size_t open) {
  const char o = s[open], c = o == '(' ? ')' : o == '{' ? '}' : ']';
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == o) ++depth;
    if (s[i] == c && --depth == 0) return i + 1;
  }
  return s.size();
}

// The parts of a bracketed list split at its own commas (not at those of
// nested brackets).
std::vector<std::string> top_level_items(const std::string& list) {
  std::vector<std::string> items(1);
  int depth = 0;
  for (char c : list) {
    if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
    if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
    if (c == ',' && depth == 0)
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

std::string last_identifier(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && !ident_char(text[e - 1])) --e;
  size_t b = e;
  while (b > 0 && ident_char(text[b - 1])) --b;
  return text.substr(b, e - b);
}

// The items of the braced list opening at `open`; for a row that is
// itself braced, its cells.
std::vector<std::vector<std::string>> braced_rows(const std::string& code, size_t open) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& item : top_level_items(code.substr(open + 1, matching(code, open) - open - 2))) {
    const size_t b = item.find('{');
    rows.push_back(b == std::string::npos ? std::vector<std::string>{item}
                                          : top_level_items(item.substr(b + 1, matching(item, b) - b - 2)));
  }
  return rows;
}

// The names of a file that hold a converted literal: variables and
// members set from one, arrays holding one, members whose place in the
// rows of a table of their structure holds one, and the loop variables
// (or structured bindings) of a loop over a braced list that holds one.
std::vector<std::string> converted_names(const std::string& code) {
  std::vector<std::string> names;
  auto each = [&code](const std::regex& re, auto&& f) {
    for (auto it = std::sregex_iterator(code.begin(), code.end(), re); it != std::sregex_iterator(); ++it) f(*it);
  };
  static const std::regex set_from(R"(\b([A-Za-z_]\w*)\s*(=|\{)\s*`C`)");
  each(set_from, [&](const std::smatch& m) { names.push_back(m[1]); });
  // Each structure's data members in order; a pointer to a function is one.
  std::vector<std::pair<std::string, std::vector<std::string>>> structures;
  static const std::regex structure(R"(\bstruct\s+([A-Za-z_]\w*)\s*\{([^{}]*)\})");
  each(structure, [&](const std::smatch& m) {
    std::vector<std::string> members;
    const std::string body = m[2];
    size_t from = 0;
    for (size_t semi; (semi = body.find(';', from)) != std::string::npos; from = semi + 1) {
      std::string decl = body.substr(from, semi - from);
      if (size_t star = decl.find("(*"); star != std::string::npos) {
        members.push_back(last_identifier(decl.substr(0, decl.find(')', star))));
        continue;
      }
      if (decl.find('(') != std::string::npos) continue;  // a member function
      members.push_back(last_identifier(decl.substr(0, std::min(decl.find('='), decl.find('[')))));
    }
    structures.emplace_back(m[1], std::move(members));
  });
  // Arrays: `Type name[] = {...}`.
  static const std::regex array(R"(\b([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*\[\s*\w*\s*\]\s*=?\s*\{)");
  each(array, [&](const std::smatch& m) {
    const size_t open = size_t(m.position(0) + m.length(0)) - 1;
    const std::vector<std::vector<std::string>> rows = braced_rows(code, open);
    for (const auto& row : rows)
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i].find("`C`") == std::string::npos) continue;
        names.push_back(m[2]);
        for (const auto& [type, members] : structures)
          if (type == m[1] && i < members.size()) names.push_back(members[i]);
      }
  });
  // Loops over a braced list: `for (auto& [a, b] : ...{{...}, ...})` or
  // `for (auto x : {...})`.
  static const std::regex loop(R"(\bfor\s*\(([^:;()]*):)");
  each(loop, [&](const std::smatch& m) {
    const std::string decl = m[1];
    const size_t open = code.find('{', size_t(m.position(0) + m.length(0)));
    const size_t close = matching(code, size_t(m.position(0) + m.str(0).find('(')));
    if (open == std::string::npos || open > close) return;
    const size_t bind = decl.find('[');
    const std::vector<std::string> bound =
        bind == std::string::npos ? std::vector<std::string>{last_identifier(decl)}
                                  : top_level_items(decl.substr(bind + 1, decl.find(']') - bind - 1));
    for (const auto& row : braced_rows(code, open))
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i].find("`C`") != std::string::npos)
          names.push_back(last_identifier(bound.size() == 1 ? bound[0] : i < bound.size() ? bound[i] : ""));
  });
  return names;
}

// The calls of the UTF-8 converter that get a text already converted at
// compile time (its Polish letters would come out as "?"), as "line: call".
std::vector<std::string> converted_again(const std::string& s) {
  std::vector<std::string> found;
  const std::string code = code_only(s);
  const std::vector<std::string> names = converted_names(code);
  const std::string call = "from_utf8(";
  for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
    const size_t open = at + call.size() - 1;
    std::string argument = code.substr(open + 1, matching(code, open) - open - 2);
    // A name, a member or an element of an array; a call's result is not
    // followed.
    while (!argument.empty() && std::isspace(static_cast<unsigned char>(argument.back()))) argument.pop_back();
    while (!argument.empty() && argument.back() == ']') argument.erase(argument.rfind('['));
    const std::string name =
        argument.empty() || argument.back() == ')' || !ident_char(argument.back()) ? "" : last_identifier(argument);
    if (argument.find("`C`") != std::string::npos ||
        (!name.empty() && std::find(names.begin(), names.end(), name) != names.end())) {
      std::string line = line_text(code, at);
      line.erase(0, line.find_first_not_of(' '));
      found.push_back(std::to_string(line_of(code, at)) + ": " + line);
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

// A converted literal that reaches the converter: directly, through a
// variable, an array, a member of a table's rows, or a loop over a list.
TEST(SourceLiterals, TheScanFindsAConvertedLiteralConvertedAgain) {
  struct Case {
    const char* what;
    std::string source;
    size_t found;
  } cases[] = {
      {"direct", R"(Value v(cp::from_utf8("Dowód"_cp));)", 1},
      {"a text from outside", R"(Value v(cp::from_utf8(name)); Value w("Dowód"_cp);)", 0},
      {"a variable", "constexpr std::string_view kTitle = \"Dowód\"_cp;\nf(cp::from_utf8(kTitle));", 1},
      {"an array", R"(const std::string_view labels[] = {"a", "górny"_cp}; f(cp::from_utf8(labels[i]));)", 1},
      {"a member of a table's rows",
       "struct HotKey {\n  int key;\n  void (*action)();\n  std::string_view label;\n};\n"
       "const HotKey kKeys[] = {{1, f, \"Parametry dotyczące paczki\"_cp}, {2, g, \"Kontrola\"}};\n"
       "for (const HotKey& k : kKeys) add(cp::from_utf8(k.label));",
       1},
      {"another member of the rows",
       "struct Row {\n  std::string_view label;\n  const char* report;\n};\n"
       "const Row rows[] = {{\"Rozmowy-skrót\"_cp, \"SKROT\"}};\nfor (const Row& r : rows) f(cp::from_utf8(r.report));",
       0},
      {"a loop's binding",
       "for (auto& [label, c] : std::initializer_list<P>{{\"a\", x}, {\" Górny wiersz: \"_cp, y}}) g(cp::from_utf8(label));",
       1},
      {"a call's result", R"(std::string s("ó"_cp); f(cp::from_utf8(entry.path().string()));)", 0},
      {"in a comment", "// cp::from_utf8(\"ó\"_cp)\nf(x);", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(converted_again(c.source).size(), c.found) << c.what;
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
    const std::string source = read(p);
    for (const std::string& f : unconverted(source)) faults.push_back(fs::relative(p, root).string() + ":" + f);
    for (const std::string& f : converted_again(source))
      faults.push_back(fs::relative(p, root).string() + ":" + f + "  (converted twice)");
  }
  EXPECT_GT(files, 100u);
  std::string list;
  for (const auto& f : faults) list += f + "\n";
  EXPECT_TRUE(faults.empty()) << list;
}
