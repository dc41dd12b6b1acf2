// Every file the program opens by a name from shared data, or keeps in the
// installation, goes through the file layer (platform/text), whose opener
// refuses links leading out, FIFOs and devices. This test reads the
// program's sources and fails on an open call anywhere else that is not one
// of the few below, each opening a fixed file of the system or of the
// operating-system user, or checked by its caller in the table engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// File -> how many open calls it may hold, and why they need no check.
const std::map<std::string, std::pair<int, const char*>> kKnown = {
    {"app/main.cpp", {1, "the controlling terminal, /dev/tty"}},
    {"data/table_helpers.cpp", {2, "/dev/null as a stand-in handle"}},
    {"framework/errors/error_report.cpp", {1, "the process's own /proc/self/statm"}},
    {"demo/demo_installation.cpp", {1, "the installation tool laying out a new installation"}},
    {"platform/table/dbt_file.cpp", {2, "memo files, checked inside the installation by the table opener"}},
    {"platform/ntx/ntx_file.cpp", {1, "index files read by name in the tests and benchmarks; the work area opens its own in the directory it holds"}},
    {"platform/ntx/sorted_keys.cpp", {1, "an unnamed file in an index's folder, checked inside the installation by the work area"}},
    {"print/mail/mail_password.cpp", {3, "the operating-system user's own key in ~/.config/kpr"}},
    {"print/printers/cups_spooler.cpp", {2, "the operating-system user's own ~/.cups/lpoptions"}},
};

const char* const kProgramFolders[] = {"app",    "archive", "data",     "demo", "framework", "generator",
                                       "ledger", "platform", "print", "registers", "ui"};

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The open calls of one line of code (comments cut off): "::open(" not
// preceded by a name (NtxFile::open( is a method), fopen(, and the
// standard file streams.
int open_calls(std::string line) {
  if (size_t c = line.find("//"); c != std::string::npos) line.erase(c);
  int n = 0;
  for (size_t at = line.find("::open("); at != std::string::npos; at = line.find("::open(", at + 1))
    if (at == 0 || !identifier_char(line[at - 1])) ++n;
  // A plain open( called in an expression (after "=", "(", "," or
  // "return"), not a method named open.
  for (size_t at = line.find("open("); at != std::string::npos; at = line.find("open(", at + 1)) {
    if (at > 0 && (identifier_char(line[at - 1]) || line[at - 1] == ':' || line[at - 1] == '.' || line[at - 1] == '>'))
      continue;
    size_t before = line.find_last_not_of(' ', at == 0 ? 0 : at - 1);
    if (at == 0 || before == std::string::npos) continue;
    const char c = line[before];
    if (c == '=' || c == '(' || c == ',' || (before >= 5 && line.compare(before - 5, 6, "return") == 0)) ++n;
  }
  for (const char* word : {"fopen(", "std::ofstream", "std::ifstream", "std::fstream", "openat(", "creat("})
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1))
      if (at == 0 || !identifier_char(line[at - 1])) ++n;
  return n;
}

TEST(OpenCalls, NoFileIsOpenedOutsideTheFileLayer) {
  const fs::path source = KPR_SOURCE_DIR;
  std::map<std::string, std::vector<std::string>> found;  // file -> lines
  for (const char* folder : kProgramFolders) {
    if (!fs::exists(source / folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(source / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string rel = fs::relative(e.path(), source).generic_string();
      if (rel.starts_with("platform/text/")) continue;  // the file layer itself
      std::ifstream in(e.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number)
        for (int k = open_calls(line); k > 0; --k) found[rel].push_back(std::to_string(number) + ": " + line);
    }
  }
  ASSERT_FALSE(found.empty()) << "no source found under " << source;
  for (const auto& [file, lines] : found) {
    auto known = kKnown.find(file);
    const int allowed = known == kKnown.end() ? 0 : known->second.first;
    std::ostringstream all;
    for (const auto& l : lines) all << "\n  " << file << ":" << l;
    EXPECT_LE(int(lines.size()), allowed)
        << "open calls outside the file layer; use paths::open_inside or paths::read_inside:" << all.str();
  }
}

// The scan itself: what it counts and what it leaves alone.
TEST(OpenCalls, TheScanTellsCallsFromLookAlikes) {
  const std::pair<const char*, int> cases[] = {
      {"int fd = ::open(p.c_str(), O_RDONLY);", 1},
      {"std::FILE* f = std::fopen(name, \"ab\");", 1},
      {"std::ofstream out(file); std::ifstream in(file);", 2},
      {"std::unique_ptr<NtxFile> NtxFile::open(const std::string& path) {", 0},
      {"int fd = paths::open_inside(host, O_RDONLY);", 0},
      {"if (!dst.open(new_dbf, \"S_DBFOPEN\", true)) return;", 0},
      {"// ::open( in a comment", 0},
      {"bool reopen(int x);", 0},
      {"int tty = open(\"/dev/tty\", O_RDONLY | O_CLOEXEC);", 1},
      {"  return open(path, flags);", 1},
      {"  bool open(const PageSetup& setup, PageGeometry& g) override {", 0},
      {"  if (!device_->open(s, geometry_)) {", 0},
  };
  for (const auto& [line, calls] : cases) EXPECT_EQ(open_calls(line), calls) << line;
}

}  // namespace
