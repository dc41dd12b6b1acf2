// The registry of bank export standards, the writers' file dialog and line
// output, account parts and the quoting helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/dictionary.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/text/paths.h"
#include "registers/bank_export/bank_standards.h"
#include "tests/registers/registers_fixture.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using testing_support::RegistersFixture;

struct BankStandards : RegistersFixture {
  fs::path cfg;
  void SetUp() override {
    RegistersFixture::SetUp();
    // Clears the registry before each test, so the first lookup in a test builds it from cfg or
    // from nothing rather than from a previous test's entries.
    reset_bank_registry();
    // Creates C/TQ/INSTAL under the fixture root; cfg is the host path of the standards file,
    // which some tests write or corrupt directly.
    fs::create_directories(root / "C" / "TQ" / "INSTAL");
    cfg = paths::to_host(kBankStandardsFile);
  }
  void TearDown() override {
    reset_bank_registry();
    // Unregisters the writers of all 29 standards, the count APODPCNV returns, so lambdas
    // registered in one test, such as those for 23 and 24, cannot run in the next.
    for (int i = 1; i <= 29; ++i) register_bank_writer(i, {});
    RegistersFixture::TearDown();
  }
  // Answers the button boxes by a script of choices, recording text and labels.
  std::vector<std::string> labels;
  void answer_buttons(std::vector<int> choices) {
    auto queue = std::make_shared<std::vector<int>>(std::move(choices));
    // Replaces MYALERT. It records the message (argument 1) in boxes and the button labels
    // (argument 2) in labels, then returns the scripted choices in order, and 0 once the script is
    // used up.
    functions::add("MYALERT", [this, queue](std::span<Value> a) -> Value {
      boxes.push_back(text_of(arg(a, 1)));
      labels.clear();
      if (arg(a, 2).is_array())
        for (const Value& l : arg(a, 2).arr()) labels.push_back(text_of(l));
      if (queue->empty()) return Value(0);
      int c = queue->front();
      queue->erase(queue->begin());
      return Value(c);
    });
  }
};

TEST_F(BankStandards, UnreadableFileGivesTheNoConversionPairUntilABankIsPut) {
  std::ofstream(cfg) << "not a dictionary";
  ABANKINIT();
  // With no readable file, the registry holds exactly one entry, the "Bez   " pair mapping to
  // "konwersji".
  ASSERT_EQ(bank_registry().arr().size(), 1u);
  EXPECT_EQ(ABANKSCAN("Bez   ").value_or("?"), "konwersji");
  EXPECT_EQ(ABANKPATHSCAN("Bez   ").value_or("?"), "");

  ABANKPUT("102010", "INTEGRUM", "C:\\EXP\\");
  // The size stays 1 after the put, so the first real bank replaces the placeholder rather than
  // joining it; removing that bank brings the placeholder back.
  ASSERT_EQ(bank_registry().arr().size(), 1u);
  EXPECT_FALSE(ABANKSCAN("Bez   "));
  EXPECT_EQ(ABANKPATHSCAN("102010").value_or("?"), "C:\\EXP\\");

  ABANKREMOVE("102010");
  ASSERT_EQ(bank_registry().arr().size(), 1u);
  EXPECT_EQ(ABANKSCAN("Bez   ").value_or("?"), "konwersji");
}

TEST_F(BankStandards, StoredRegistryReadsBackAndOlderPlainValuesGetAnEmptyDirectory) {
  ABANKPUT("102010", "Multicash", "C:\\EXP\\");
  ABANKPUT("105000", "KB24", "");
  ASSERT_TRUE(ABANKWRITE());
  // Resetting drops the in-memory registry, so the following scans must read back what ABANKWRITE
  // stored.
  reset_bank_registry();
  EXPECT_EQ(ABANKSCAN("102010").value_or("?"), "Multicash");
  EXPECT_EQ(ABANKPATHSCAN("102010").value_or("?"), "C:\\EXP\\");
  EXPECT_EQ(ABANKSCAN("105000").value_or("?"), "KB24");
  EXPECT_FALSE(ABANKSCAN("Bez   "));

  // Writes a plain name as the value instead of the name-and-directory form that ABANKPUT stores;
  // reading it still yields the name, with an empty directory.
  Value old = DICTNEW();
  DICTPUT(old, Value("124000"), Value("Zorba"));
  ASSERT_TRUE(DICTWRITE(cfg.string(), old));
  reset_bank_registry();
  EXPECT_EQ(ABANKSCAN("124000").value_or("?"), "Zorba");
  EXPECT_EQ(ABANKPATHSCAN("124000").value_or("?"), "");
}

TEST_F(BankStandards, StoredNameFindsTheFirstStandardThatBeginsWithIt) {
  ASSERT_EQ(APODPCNV().size(), 29u);
  EXPECT_EQ(APODPCNV()[2], "MultiCash+\"PL\"");
  EXPECT_EQ(APODPCNV()[28], "Qev Druk");
  struct Case { const char* stored; int standard; } cases[] = {
      {"INTEG", 23}, {"INTEGRUM", 23}, {"INTEGRUM-b", 24}, {"Multi", 2}, {"MultiC", 3},
      {"DefCOM2000", 17}, {"Qev Druk", 29}, {"", 0}, {"Nieznany", 0}, {"zorba", 0}};
  // Matching is by prefix, case-sensitive and 1-based, and the first match wins. "INTEG" hits 23
  // before 24, and "MultiC" gives 3, the standard at APODPCNV()[2]. Empty, unknown and lower-case
  // "zorba" give 0.
  for (const auto& c : cases) EXPECT_EQ(standard_number(c.stored), c.standard) << c.stored;

  int called = 0;
  register_bank_writer(23, [&](const Value&, int& count, const Value&, const Value&) { ++called; count = 7; return true; });
  // Writer 24 adds 100 rather than 1, so a lookup that reached 24 instead of 23 would show up in
  // called.
  register_bank_writer(24, [&](const Value&, int&, const Value&, const Value&) { called += 100; return true; });
  ABANKPUT("102010", "INTEG", "");
  auto writer = ABANKBLSCAN("102010");
  ASSERT_TRUE(writer);
  int count = 0;
  EXPECT_TRUE((*writer)(Value::array(), count, {}, {}));
  EXPECT_EQ(called, 1);
  EXPECT_EQ(count, 7);
  // A bank that is not registered yields no writer.
  EXPECT_FALSE(ABANKBLSCAN("999999"));
}

TEST_F(BankStandards, ConversionIsOfferedWhenSomePayerAccountBeginsWithARegisteredBank) {
  auto row = [](const char* payer_account) {
    Value r = Value::array(12);
    at_ref(r, 4) = Value(payer_account);
    return r;
  };
  // Only field 4 of each 12-field row is read as the payer account. "12 1020 1026 0000" does not
  // begin with "102010" as written, so only the second row matches.
  Value rows = make_array({row("12 1020 1026 0000"), row("102010 0000")});
  EXPECT_FALSE(ISCONVER(rows));
  ABANKPUT("102010", "KB24", "");
  EXPECT_TRUE(ISCONVER(rows));
  EXPECT_FALSE(ISCONVER(make_array({row("12 1020 1026 0000")})));
}

TEST_F(BankStandards, DefaultFileNameIsMonthLetterDayHourMinuteAndTensOfSeconds) {
  std::tm december{};
  december.tm_mon = 11, december.tm_mday = 13, december.tm_hour = 22, december.tm_min = 29, december.tm_sec = 8;
  // The month index selects a letter, 0 giving A and 11 giving L, followed by two-digit day, hour
  // and minute and then seconds divided by ten. Here December 13 22:29:08 gives L 13 22 29 0.
  EXPECT_EQ(export_default_name(december), "L1322290");
  std::tm january{};
  january.tm_mon = 0, january.tm_mday = 2, january.tm_hour = 7, january.tm_min = 5, january.tm_sec = 59;
  // January 2 07:05:59 gives A 02 07 05 5, where 59/10 = 5.
  EXPECT_EQ(export_default_name(january), "A0207055");
}

TEST_F(BankStandards, AccountPartsDoNotDependOnTheBlanksBetweenGroups) {
  std::string prefix_a, prefix_b;
  auto grouped = DZIELKONTO("12 1020 1026 0000 0402 0001 2345", prefix_a);
  auto plain = DZIELKONTO("12102010260000040200012345", prefix_b);
  // Both forms split the same way once blanks are ignored. The 26 digits give the 8-digit bank
  // number "10201026" first, the leading check digits "12" second, the next 12 digits, then the
  // last 4, and an empty fifth part.
  EXPECT_EQ(grouped, plain);
  EXPECT_EQ(prefix_a, "PL");
  EXPECT_EQ(grouped[0], "10201026");
  EXPECT_EQ(grouped[1], "12");
  EXPECT_EQ(grouped[2], "000004020001");
  EXPECT_EQ(grouped[3], "2345");
  EXPECT_EQ(grouped[4], "");
}

TEST_F(BankStandards, QuotingHelpers) {
  struct Case { std::string got, want; } cases[] = {
      {USZYKAS("a\"b\"c"), "abc"},
      {USZYKAS("a\"b", "'"), "a'b"},
      {USZY2("a\"b"), "a\"\"b"},
      {BEZ("1-2-3", '-'), "123"},
      {USZYPRZEC("a,b"), "a\",\"b"},
      {KASPRZEC("1,2,3"), "123"},
      {TYTNETB("\"x\",y"), "\"\"x\"\"\",\"y"},
      {TYTNETA("\"x\",y", "'"), "'x'y"},
  };
  // USZYKAS drops quotes or replaces them with its second argument. USZY2 doubles them, and BEZ
  // removes one character. USZYPRZEC quotes each comma, while KASPRZEC deletes commas. TYTNETB
  // doubles quotes and quotes commas, and TYTNETA replaces quotes and drops commas.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(BankStandards, LineOutputConvertsTheCodePageAndEndsWithCrLf) {
  const std::string line = std::string("Zażółć ą"_cp);
  struct Case { int code_page; std::string want; } cases[] = {
      {0, line + "\r\n"},
      {1, "Za\xbf\xf3\xb3\xe6 \xb9\r\n"},
      {4, "Zazolc a\r\n"},
      {5, "Za\xbf\xf3\xb3\xe6 \xb1\r\n"},
  };
  for (const auto& c : cases) {
    const fs::path p = root / ("line" + std::to_string(c.code_page) + ".txt");
    int fd = paths::open_inside(p.string(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ZAPLIN(fd, line, c.code_page));
    ::close(fd);
    EXPECT_EQ(test_files::file_bytes(p), c.want) << c.code_page;
  }
  // An invalid descriptor makes ZAPLIN report failure.
  EXPECT_FALSE(ZAPLIN(-1, "x", 0));
}

TEST_F(BankStandards, ExistingFileOffersAppendOnlyToWritersThatAllowIt) {
  fs::create_directories(root / "C" / "EXP");
  const fs::path existing = root / "C" / "EXP" / "ZLEC.TXT";
  std::ofstream(existing) << "old\r\n";

  struct Case { bool allow_append; int choice; bool opened; std::string after; size_t buttons; } cases[] = {
      {false, 2, false, "old\r\n", 2},      // Rezygnacja
      {false, 1, true, "new\r\n", 2},       // Kasowanie
      {true, 3, true, "new\r\nnew\r\n", 3}, // Dopisanie
  };
  for (const auto& c : cases) {
    answer_buttons({c.choice});
    // PgDn accepts the file-name form with its prefilled values before the existence question
    // appears.
    con->script({Event::key(key::PgDn)});
    int fd = -1;
    std::string file = "ZLEC";
    EXPECT_EQ(OTWZBEL(fd, file, "TXT", "C:\\EXP\\", true, c.allow_append), c.opened);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), std::string("Zbiór "_cp) + "C:\\EXP\\ZLEC.TXT istnieje");
    EXPECT_EQ(labels.size(), c.buttons);
    if (c.opened) {
      // On success the name argument is rewritten to the full path that was opened.
      EXPECT_EQ(file, "C:\\EXP\\ZLEC.TXT");
      EXPECT_TRUE(ZAPLIN(fd, "new", 0));
      ::close(fd);
    }
    EXPECT_EQ(test_files::file_bytes(existing), c.after);
  }
  // labels holds the last case's box, which shows the fixed order of the three buttons.
  EXPECT_EQ(labels, (std::vector<std::string>{"Kasowanie", "Rezygnacja", "Dopisanie"}));
}

TEST_F(BankStandards, NewFileIsCreatedAndEscWritesNothing) {
  fs::create_directories(root / "C" / "EXP");
  con->script({Event::key(key::PgDn)});
  int fd = -1;
  std::string file = "przelewy1";
  ASSERT_TRUE(OTWZBEL(fd, file, "imp", "c:\\exp\\"));
  // The name is cut to eight characters and, like the extension and directory, upper-cased, so
  // "przelewy1" becomes "PRZELEWY.IMP".
  EXPECT_EQ(file, "C:\\EXP\\PRZELEWY.IMP");
  ::close(fd);
  EXPECT_TRUE(fs::exists(root / "C" / "EXP" / "PRZELEWY.IMP"));

  con->script({Event::key(key::Esc)});
  file.clear();
  EXPECT_FALSE(OTWZBEL(fd, file, "imp", "C:\\EXP\\"));
  // After Esc, the call returns false and fd is left at -1.
  EXPECT_EQ(fd, -1);
}

TEST_F(BankStandards, EditorAddsReplacesAndStoresOnEnterOnly) {
  // Ins, bank number, the form written with the preselected standard, then
  // Enter leaves with the file stored.
  con->script({Event::key(key::Ins)});
  con->script_text("102010");
  con->script({Event::key(key::PgDn), Event::key(key::Enter)});
  ABANKEWID();
  // Zero keys left shows that the editor consumed the whole script and returned without waiting
  // for more input.
  EXPECT_EQ(con->script_left(), 0u);
  reset_bank_registry();
  // After a reload the new bank carries the preselected standard, and the placeholder pair is
  // gone.
  EXPECT_EQ(ABANKSCAN("102010").value_or("?"), "Zorba");
  EXPECT_FALSE(ABANKSCAN("Bez   "));

  // The same bank again asks before replacing.
  con->script({Event::key(key::Ins)});
  con->script_text("102010");
  // The extra Enter answers the box that warns the bank already has a standard.
  con->script({Event::key(key::PgDn), Event::key(key::Enter), Event::key(key::Enter)});
  ABANKEWID();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(std::string("Bank o numerze: 102010 ma już przypisany standard;standard konwersji: Zorba.;"_cp)));

  // Del, then Esc: nothing stored, the registry as in the file.
  con->script({Event::key(key::Del), Event::key(key::Esc)});
  ABANKEWID();
  EXPECT_EQ(ABANKSCAN("102010").value_or("?"), "Zorba");
  reset_bank_registry();
  // Reloading from the file gives the same standard, so Esc wrote nothing.
  EXPECT_EQ(ABANKSCAN("102010").value_or("?"), "Zorba");
}

}  // namespace
}  // namespace kpr
