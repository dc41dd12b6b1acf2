// The home-banking export writers: every standard's file byte for byte for a
// prepared order, amounts in grosze, texts that hold separators, quotes or
// line breaks, a file cut short or killed half-way, orders of no money, and
// the Minibank control number.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "framework/module_identity.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"
#include "tests/file_bytes.h"
#include "tests/file_size_limit.h"
#include "tests/registers/registers_fixture.h"
#include "tests/write_counter.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using testing_support::FileSizeLimit;
using testing_support::RegistersFixture;
using Writer = std::function<bool(const Value&, int&)>;

// Reads the file in binary mode, so CR LF pairs and any byte after the last line are compared
// exactly as written.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
std::string sp(size_t n) { return std::string(n, ' '); }
std::string z(size_t n) { return std::string(n, '0'); }
// The n given must be at least the length of s. For example, r("MBANK", 30) is MBANK followed by
// 25 blanks.
std::string r(std::string_view s, size_t n) { return std::string(s) + sp(n - s.size()); }
// Pads on the left with the fill character. For example, l("123450", 13, '0') gives
// "0000000123450", an amount in grosze inside a field of 13 digits.
std::string l(std::string_view s, size_t n, char fill = ' ') { return std::string(n - s.size(), fill) + std::string(s); }

// One order; the defaults are the accounts typed in groups of four.
struct Prepared {
  std::string payer_bank = "PKO BP", payer_name = "FIRMA SP Z O O", payer_address = "ul. Polna 5 00-001 Warszawa",
              payer_account = "12 1020 1026 0000 0402 0001 2345";
  std::string payee_bank = "MBANK", payee_name = "JAN KOWALSKI", payee_address = "ul. Dluga 1 30-001 Krakow",
              payee_account = "98 1140 2004 0000 3502 1234 5678";
  // 1234.50 appears as 123450 in the writers that put amounts in grosze, and as 1234.50 or 1234,50
  // in the others.
  double amount = 1234.50;
  std::string title = "FV 12/2024";
  // 2024-05-06 is written by the different standards as 20240506, 05/06/2024, 06052024, 24.05.06
  // or 2024/05/06.
  Date date = make_date(2024, 5, 6);
};
// The same order with accounts in the older form split at "-".
Prepared dashed() {
  // The standards marked old_accounts in the cases are given this form. Their expected bytes are
  // built from its groups, split at the dashes.
  Prepared s;
  s.payer_account = "10201026-00000402-0012345";
  s.payee_account = "11402004-00003502-12345-6789";
  return s;
}

Value row(const Prepared& s) {
  // The twelve values are in the order every writer reads a row: payer bank, name, address,
  // account, then the same four for the payee, then amount, title and date, with an empty text
  // last. Value::num(…, 2) keeps two decimals.
  return make_array({Value(s.payer_bank), Value(s.payer_name), Value(s.payer_address), Value(s.payer_account),
                     Value(s.payee_bank), Value(s.payee_name), Value(s.payee_address), Value(s.payee_account),
                     Value::num(s.amount, 2), Value(s.title), Value(s.date), Value("")});
}
Value rows(std::initializer_list<Prepared> prepared) {
  Value a = Value::array();
  for (const Prepared& s : prepared) a.arr().push_back(row(s));
  return a;
}

// tm_year counts from 1900 and tm_mon from 0, so this is 2024-05-06 at 14:07. Standard 27 writes
// it as "20240506:1407" in its header and names its file "A0506INT.001".
const std::tm kNow = [] {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 4, t.tm_mday = 6, t.tm_hour = 14, t.tm_min = 7;
  return t;
}();

struct BankExportWriters : RegistersFixture {
  fs::path out;
  std::vector<std::string> labels;
  // The number the replaced MYALERT returns, used as the button pressed in the question about an
  // existing file. 1 is Kasowanie (replace), 2 is Rezygnacja (give up) and 3 is Dopisanie
  // (append).
  int button = 1;

  void SetUp() override {
    RegistersFixture::SetUp();
    // The bank registry is cleared both here and in TearDown, so the standard one test registers
    // is never the one another test finds.
    reset_bank_registry();
    fs::create_directories(root / "C" / "TQ" / "INSTAL");
    out = root / "C" / "EXP";
    fs::create_directories(out);
    // The alert never waits for a key. It records the text in boxes and the button labels in
    // labels, and answers with `button`, so a test can both choose the answer and count the
    // choices offered.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(text_of(arg(a, 1)));
      labels.clear();
      if (arg(a, 2).is_array())
        for (const Value& v : arg(a, 2).arr()) labels.push_back(text_of(v));
      return Value(button);
    });
  }
  void TearDown() override {
    reset_bank_registry();
    RegistersFixture::TearDown();
  }

  // The registered writer of a standard, for the banks of both kinds of
  // accounts, exporting into C:\EXP\.
  Writer standard(int n) {
    for (const char* bank : {"12 102", "102010"}) ABANKPUT(bank, APODPCNV()[size_t(n) - 1], "C:\\EXP\\");
    auto w = ABANKBLSCAN("102010");
    EXPECT_TRUE(w) << n;
    if (!w) return {};
    // Adapts the registered writer to Writer by passing two empty values as its last arguments.
    return [w](const Value& rows, int& count) { return (*w)(rows, count, {}, {}); };
  }
  Writer standard27() {
    ABANKPUT("12 102", APODPCNV()[26], "C:\\EXP\\");
    // Standard 27 is not called through the registry but directly, with the fixed time, so its
    // header and file name never depend on the clock.
    return [](const Value& rows, int& count) { return PKOBPPLACE(rows, count, kNow); };
  }

  struct Run {
    bool ok = false;
    // Starts at -1, so a writer that never sets the count is told apart from one that sets it to
    // 0.
    int count = -1;
    std::string bytes, name;
  };
  // Runs a writer into an empty export directory (the dialog confirmed as
  // proposed); the file size limited to `limit` bytes when given.
  Run run(const Writer& w, const Value& orders, long limit = 0) {
    // Empties the export directory first, so the one file read back afterwards is the one this run
    // wrote. The PgDn key accepts the proposed name in the file dialog.
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    con->script({Event::key(key::PgDn)});
    Run result;
    {
      // The size limit lives only inside this block. It is lifted before the directory is read and
      // before the next run writes anything.
      std::optional<FileSizeLimit> cut;
      if (limit > 0) cut.emplace(rlim_t(limit));
      result.ok = w(orders, result.count);
    }
    // If a writer left more than one file, the last one listed is the one kept.
    for (auto& e : fs::directory_iterator(out)) {
      result.name = e.path().filename().string();
      result.bytes = slurp(e.path());
    }
    return result;
  }
};

std::string crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& x : lines) s += x + "\r\n";
  return s;
}

// The Multicash line of the prepared order with its account fields given.
std::string multicash(std::string_view payer, std::string_view payee) {
  // Everything except the two account fields is fixed for the prepared order: the date, 123450
  // grosze, the payer's bank number, the names and addresses split by "|", and the title followed
  // by three bars.
  return "110,20240506,123450,10201026,0,\"" + std::string(payer) + "\",\"" + std::string(payee) +
         "\",\"FIRMA SP Z O O||ul. Polna 5|00-001 Warszawa\",\"JAN KOWALSKI||ul. Dluga 1|30-001 Krakow\",0,11402004,"
         "\"FV 12/2024|||\",\"\",\"\",\"51\"";
}

// For all 28 standards, one prepared order is compared byte for byte with the whole expected file,
// and the ending of the file's name is checked too. Standard 27's full name comes from kNow.
TEST_F(BankExportWriters, EveryStandardWritesThePreparedOrderByteForByte) {
  const std::string A_payer = "12 1020 1026 0000 0402 0001 2345", A_payee = "98 1140 2004 0000 3502 1234 5678";
  const std::string D_payer = "10201026-00000402-0012345", D_payee = "11402004-00003502-12345-6789";
  // The grouped accounts with the blanks removed: 26 digits each. Several standards write them
  // like this, some with "PL" in front.
  const std::string payer26 = "12102010260000040200012345", payee26 = "98114020040000350212345678";
  // The account as standard 1 writes it: the dashed account's groups, zero-padded to fixed widths,
  // then 13 zeros.
  const std::string zorba_payer = "10201026" "00000402" "000000" "0012345" + z(13);
  const std::string zorba_payee = "11402004" "00003502" "000000" "0012345" + z(13);
  const std::string payee_text = "JAN KOWALSKI ul. Dluga 1 30-001 Krakow";
  // The module version goes twice into standard 27's header line.
  const std::string version = GETMODV();
  struct Case {
    int standard;
    bool old_accounts;
    std::string file_ending;
    std::string bytes;
  } cases[] = {
      {1, true, ".001",
       crlf({zorba_payer + "000" + sp(210) + z(52) + sp(140) + z(23) + l("123450", 13, '0') + z(25) +
                 l("10337223", 15, '0'),
             zorba_payer + "000" + r("FIRMA SP Z O O", 70) + r("ul. Polna 5 00-001 Warszawa", 70) +
                 r("FV 12/2024", 70) + zorba_payee + z(10) + r("JAN KOWALSKI", 70) +
                 r("ul. Dluga 1 30-001 Krakow", 70) + z(23) + l("123450", 13, '0') + z(9) + "20240506" + z(8) +
                 l("10337223", 15, '0')})},
      {2, false, ".PLI", crlf({multicash(payer26, payee26)})},
      {3, false, ".PLI", crlf({multicash("PL" + payer26, "PL" + payee26)})},
      {4, false, ".TXT",
       crlf({"Zlecenia|IBM_LATIN2", "05/06/2024|1234.50|" + A_payer + "|" + A_payee + "|FV 12/2024| |KRA|PLN|E| | "})},
      {5, true, ".IMP",
       crlf({l("1234.50", 19) + r(D_payer, 34) + r(D_payee, 34) + r("FIRMA SP Z O O", 70) +
             r("ul. Polna 5 00-001 Warszawa", 70) + r("JAN KOWALSKI", 70) + r("ul. Dluga 1 30-001 Krakow", 70) +
             r("FV 12/2024", 140) + "001234" + sp(15) + "000004" + sp(5) + sp(13) + "11402004" + sp(8) + "PLN" +
             sp(67) + r("MBANK", 30) + sp(18) + "FF9 0"}) +
           "\x1A"},
      {6, true, ".TXT",
       crlf({"10201026,00003502,\"12345-6789\",\"1\",111,\"2024/05/06\",123450",
             "10201026,1,\"00000402-0012345\",\"1\",111,\"2024/05/06\",-123450"})},
      {7, false, ".IMP",
       crlf({"\"MBANK\" \"JAN KOWALSKI???ul. Dluga 1 30-001 Krakow\" \"" + A_payee + "\" 75 1234.50 \"PKO BP\" "
             "\"FIRMA SP Z O O\" \"" + A_payer + "\" \"FV 12/2024\" \"PLN\" \"JAN KOWALSKI\" "
             "\"JAN KOWALSKI???ul. Dluga 1 30-001 Krakow\" \"N\" \"TQ-VANT\""})},
      {8, false, ".IMP",
       crlf({"\"MBANK\" \"JAN KOWALSKI???ul. Dluga 1 30-001 Krakow\" \"" + A_payee + "\" 1 1234.50 \"PKO BP\" "
             "\"FIRMA SP Z O O\" \"" + A_payer + "\" \"FV 12/2024\" \"PLN\" \"JAN KOWALSKI\" "
             "\"JAN KOWALSKI???ul. Dluga 1 30-001 Krakow\" \"N\" \"TQ-VANT\""})},
      {9, true, ".IMP",
       crlf({std::string("GRYFBANK PAKIET ZLECE") + '\xD1', "NB=PKO BP", "NRB=" + D_payer, "NF=FIRMA SP Z O O",
             "AF=ul. Polna 5 00-001 Warszawa", "NKF=" + D_payer, "LT=         1", "ST=         1234.50",
             "1;\"JAN KOWALSKI|ul. Dluga 1 30-001 Krakow|\";" + D_payer + ";" + D_payee +
                 ";1234.50;;\"FV 12/2024|||\";;ZLP;;\"MBANK\";10201026;\"\";06052024"})},
      {10, true, ".TXT",
       crlf({"GRYFBANK PAKIET TRANSAKCJI", "NB=PKO BP", "NRB=10201026", "NF=FIRMA SP Z O O",
             "AF=ul. Polna 5 00-001 Warszawa", "NKF=" + D_payer, "TP=POBORY", "DATA=06/05/2024", "LT=         1",
             "ST=         1234,50", "TEKST=FV 12/2024", "1;KOWALSKI;JAN; ;" + D_payee + ";1234,50;POBORY;"})},
      {11, false, ".IMP",
       crlf({"0", "11", "1", "REF-1", "2", "0200012345", "3", "11402004", "4", payee26, "6",
             "JAN KOWALSKI UL. DLUGA 1 30-001", "KRAKOW", "", "7", "1234.50", "8", "06/05/24", "9", "FV 12/2024", "",
             "", "", "-1"})},
      {12, true, ".UNL",
       crlf({"1,1,|10201026|,|00000402|,|0012345|,||,||,|11402004|,|00003502|,|12345|,|6789|,||,|FV 12/2024|," +
             l("1234.50", 20) + ",|PLN|,|" + payee_text + "|,196435398"})},
      {13, false, ".UNL",
       crlf({"1,1,|10201026|,|PL12|,|000004020001|,|2345|,||,|11402004|,|PL98|,|000035021234|,|5678|,||,"
             "|FV 12/2024|," + l("1234.50", 20) + ",|PLN|,|" + payee_text + "|,196730838"})},
      {14, false, ".UNI",
       // The first value is 1 in the picture "999"; the control number
       // counts it as "1" (49 * 2).
       crlf({"  1,1,|10201026|,|PL" + payer26 + "|,|11402004|,|PL" + payee26 + "|,|JAN KOWALSKI|,|FV 12/2024|," +
             l("1234.50", 19) + ",|PLN|,|" + payee_text + "|,,,,|2|,|2024/05/06|,,40560070"})},
      {15, false, ".TXT",
       crlf({",,\"" + payer26 + "\",\"" + payee26 + "\"," + l("1234.50", 14) + ",111,20240506,1,1,,,\"FV 12/2024\"" +
             std::string(11, ',') + "\"30-001\",\"Krakow\"" + std::string(17, ',') +
             "11402004,,,,111,,0,1,0,\"\",\"JAN KOWALSKI\",,\"30-001 Krakow\",\"ul. Dluga 1\",,,1"})},
      {16, false, ".TXT",
       crlf({sp(21) + r("JAN KOWALSKI", 70) + r("ul. Dluga 1 30-001 Krakow", 70) + r("MBANK", 140) + r(A_payee, 34) +
             l("1234.50", 15) + "PLN" + "24.05.06" + r("FV 12/2024", 140) + sp(3) + sp(195) + r(A_payer, 34) + "PZ" +
             sp(325)})},
      {17, false, ".TXT",
       crlf({"Zlecenia|IBM_LATIN2", "05/06/2024|1234.50|" + A_payer + "|" + A_payee + "|" + r("FV 12/2024", 35) + "|" +
                                        sp(35)})},
      {18, true, ".TXT",
       crlf({"10201026" "000000003502" "12345" "000000006789" + l("123450", 19, '0'),
             "10201026" + z(17) + l("1", 12, '0') + l("123450", 19, '0')})},
      {19, false, ".PLI", crlf({multicash(payer26.substr(2), payee26)})},
      {20, false, ".BRE", crlf({multicash(payer26, payee26)})},
      {21, false, ".BRE",
       crlf({"110,20240506,123450,10201026,0,\"" + payer26 + "\",\"" + payee26 +
             "\",\"FIRMA SP Z O O|ul. Polna 5|00-001 Warszawa\",\"JAN KOWALSKI|ul. Dluga 1|30-001 Krakow|\",0,"
             "11402004,\"FV 12/2024|||\",\"\",\"\",\"51\""})},
      {22, false, ".TXT",
       crlf({"10201026" + r(payer26, 34) + "11402004" + r(A_payee, 34) + r("JAN KOWALSKI", 54) +
             r("ul. Dluga 1 30-001 Krakow", 54) + r("FV 12/2024", 108) + "000" + l("1234,50", 16) + "E" + sp(16)})},
      {23, false, ".CSV",
       crlf({"\"JAN KOWALSKI\";\"" + A_payee + "\";\"JAN KOWALSKI\";\"ul. Dluga 1 30-001 Krakow\";\"\";\"\";"
             "\"FV 12/2024\";1234.50"})},
      {24, false, ".CSV",
       crlf({"JAN KOWALSKI;" + A_payee + ";JAN KOWALSKI;ul. Dluga 1 30-001 Krakow;;;FV 12/2024;1234.50"})},
      {25, false, ".CSV", crlf({"FV 12/2024;" + l("1234.50", 17) + ";PLN;JAN KOWALSKI;" + A_payee})},
      {26, false, ".PLI", crlf({multicash(payer26, payee26)})},
      {27, false, "A0506INT.001",
       crlf({":ITZB:" + version + ":10201026:20240506:1407:Zatrudnienie:" + version + ":",
             "ID" + payer26 + ":SO593:KO123450:NAFIRMA SP Z O O:ULul. Polna 5:PT 00-001 Warszawa:TOFV 12/2024:",
             "ID" + payee26 + ":SO60:KO123450:NAJAN KOWALSKI:ULul. Dluga 1:PT 30-001 Krakow:TOFV 12/2024-",
             ":2:246900:"})},
      {28, false, ".XML",
       crlf({"<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>", "<PRZELEWY>", "<PRZELEW>", "<REFERENCJE></REFERENCJE>",
             "<RACH_OBC>" + A_payer + "</RACH_OBC>", "<BANK>11402004</BANK>", "<RACHUNEK>" + A_payee + "</RACHUNEK>",
             "<DATA>2024-05-06</DATA>", "<NAZWA>JAN KOWALSKI</NAZWA>", "<KWOTA>1234.50</KWOTA>",
             "<TRESC>FV 12/2024</TRESC>", "</PRZELEW>", "</PRZELEWY>"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    const Writer w = c.standard == 27 ? standard27() : standard(c.standard);
    // Each standard is given the account form it reads: dashed where old_accounts is set, grouped
    // otherwise.
    const Run got = run(w, rows({c.old_accounts ? dashed() : Prepared()}));
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 1);
    EXPECT_TRUE(got.name.ends_with(c.file_ending)) << got.name;
    EXPECT_EQ(got.bytes, c.bytes);
  }
}

// PRZELHC joins each name and address with blanks. The payer's text is cut at 35 characters
// ("FIRMA SP Z O O" 14 + 1 + "ul. Polna 5" 11 + 1 + "00-001 W" 8). The payee's text goes on after
// a "|". The payer account is written as 8 digits, a dash and the rest.
TEST_F(BankExportWriters, FurtherMulticashWriterJoinsNamesAndAddresses) {
  standard(2);  // the registered export directory
  Prepared s;
  const Run got = run(PRZELHC, rows({s}));
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.name.ends_with(".PLI"));
  EXPECT_EQ(got.bytes, crlf({"110,20240506,123450,10201026,0,\"12102010-260000040200012345\","
                             "\"98114020040000350212345678\",\"FIRMA SP Z O O ul. Polna 5 00-001 W\","
                             "\"JAN KOWALSKI ul. Dluga 1 30-001|Krakow\",0,11402004,\"FV 12/2024||\",\"\",\"\",\"51\""}));
  // An account typed with dots, for a bank registered under "121020", comes out in the same dashed
  // form as the grouped one.
  s.payer_account = "12102010.26.00000402.00012345";
  ABANKPUT("121020", "Multicash", "C:\\EXP\\");
  EXPECT_NE(run(PRZELHC, rows({s})).bytes.find(",0,\"12102010-260000040200012345\","), std::string::npos);
}

// When the proposed file already exists, the question offers three buttons if the standard can
// append to its files, and two if it can only replace or give up. Standards 22 and 27 are not in
// this table.
TEST_F(BankExportWriters, ExistingFileOffersAppendOnlyWhereTheFormatAllowsIt) {
  struct Case { int standard; const char* extension; bool append; } cases[] = {
      {1, "001", false}, {2, "PLI", true},  {3, "PLI", true},  {4, "TXT", false}, {5, "IMP", false},
      {6, "TXT", false}, {7, "IMP", true},  {8, "IMP", true},  {9, "IMP", false}, {10, "TXT", false},
      {11, "IMP", false}, {12, "UNL", false}, {13, "UNL", false}, {14, "UNI", false}, {15, "TXT", true},
      {16, "TXT", false}, {17, "TXT", false}, {18, "TXT", false}, {19, "PLI", true}, {20, "BRE", true},
      {21, "BRE", false}, {23, "CSV", false}, {24, "CSV", false}, {25, "CSV", false}, {26, "PLI", true},
      {28, "XML", false}};
  // Choosing Rezygnacja makes every writer give up, so each case must answer false with 0 orders
  // counted.
  button = 2;  // Rezygnacja
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    const Writer w = standard(c.standard);
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    // The proposed name is made of the time: the names of the next seconds exist.
    for (int ahead : {0, 10}) {
      std::time_t t = std::time(nullptr) + ahead;
      std::tm tm{};
      localtime_r(&t, &tm);
      // The files hold "old", so the dialog finds an existing file under the name it proposes.
      std::ofstream(out / (export_default_name(tm) + "." + c.extension)) << "old";
    }
    con->script({Event::key(key::PgDn)});
    labels.clear();
    int count = -1;
    EXPECT_FALSE(w(rows({Prepared()}), count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(labels.size(), c.append ? 3u : 2u);
  }
}

// The same order is written twice, once with "AB" in the field and once with text holding the
// standard's separators or quotes. Each separator listed in `counted` must occur the same number
// of times in both files, so the text added none of them.
TEST_F(BankExportWriters, EachWriterKeepsItsSeparatorsAndQuotesOutOfTexts) {
  enum Field { PayeeName, Title };
  struct Case { int standard; Field field; std::string text; std::string counted; } cases[] = {
      {2, PayeeName, "A\"B|C", "\"|"},   {21, PayeeName, "A\"B|C", "\"|"}, {4, Title, "A|B", "|"},
      {17, Title, "A|B", "|"},           {9, PayeeName, "A;B\"C|D", ";\"|"}, {10, PayeeName, "A;B", ";"},
      {12, Title, "A|B", "|"},           {13, Title, "A|B", "|"},          {14, PayeeName, "A|B", "|"},
      {15, Title, "A,B\"C", ",\""},      {15, PayeeName, "A,B\"C", ",\""}, {23, PayeeName, "A;B\"C", ";\""},
      {24, Title, "A;B", ";"},           {25, Title, "A;B", ";"},          {27, PayeeName, "A:B", ":"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    // Standards 9, 10 and 12 read the dashed accounts. The others here read the grouped ones.
    const bool old_accounts = c.standard == 9 || c.standard == 10 || c.standard == 12;
    const Writer w = c.standard == 27 ? standard27() : standard(c.standard);
    Prepared clean = old_accounts ? dashed() : Prepared();
    Prepared tricky = clean;
    (c.field == PayeeName ? tricky.payee_name : tricky.title) = c.text;
    (c.field == PayeeName ? clean.payee_name : clean.title) = "AB";
    const std::string a = run(w, rows({clean})).bytes, b = run(w, rows({tricky})).bytes;
    for (char sep : c.counted) EXPECT_EQ(std::count(b.begin(), b.end(), sep), std::count(a.begin(), a.end(), sep)) << sep;
  }
  // VideoTEL doubles the quote inside its quoted texts.
  Prepared s;
  s.payee_name = "A\"B";
  // For standard 7, A"B inside a quoted text becomes A""B.
  EXPECT_NE(run(standard(7), rows({s})).bytes.find(" \"A\"\"B???ul. Dluga 1 30-001 Krakow\" "), std::string::npos);
}

// With no address, the payer's field is the name followed by three bars, where the full order has
// "||ul. Polna 5|00-001 Warszawa". A one-word payee address goes after two bars and ends with one
// more bar.
TEST_F(BankExportWriters, MulticashPayerWithoutAddressWritesTwoNameLinesAndOneMoreBar) {
  Prepared s;
  s.payer_address = "";
  s.payee_address = "Krakow";
  const Run got = run(standard(2), rows({s}));
  EXPECT_NE(got.bytes.find(",\"FIRMA SP Z O O|||\","), std::string::npos) << got.bytes;
  EXPECT_NE(got.bytes.find(",\"JAN KOWALSKI||Krakow|\","), std::string::npos) << got.bytes;
}

TEST_F(BankExportWriters, AmountsInGroszeAreRoundedNotCut) {
  // 0.29 * 100 is 28.999... in binary floating point.
  struct Case {
    int standard;
    bool old_accounts;
    // The expected substrings for 0.29 and for 19.99. Cutting instead of rounding would give 28
    // where 29 is expected. Standard 10 writes the amount in złoty with a comma, so it appears as
    // 0,29 and 19,99.
    std::string want_029, want_1999;
  } cases[] = {
      {1, true, l("29", 13, '0'), l("1999", 13, '0')},
      {2, false, ",20240506,29,", ",20240506,1999,"},
      {6, true, "\",29\r\n", "\",1999\r\n"},
      {10, true, ";0,29;POBORY;", ";19,99;POBORY;"},
      {18, true, l("29", 19, '0'), l("1999", 19, '0')},
      {21, false, ",20240506,29,", ",20240506,1999,"},
      {27, false, ":KO29:", ":KO1999:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    Prepared s = c.old_accounts ? dashed() : Prepared();
    const Writer w = c.standard == 27 ? standard27() : standard(c.standard);
    s.amount = 0.29;
    EXPECT_NE(run(w, rows({s})).bytes.find(c.want_029), std::string::npos);
    s.amount = 19.99;
    EXPECT_NE(run(w, rows({s})).bytes.find(c.want_1999), std::string::npos);
  }
}

// Standard 25 writes one line per order, with the amount right-aligned in 17 characters. A
// semicolon is removed from the texts and a blank after it is kept: "A;B" becomes "AB" and
// "Czynsz; maj" becomes "Czynsz maj".
TEST_F(BankExportWriters, KB24WritesEachOrderOnItsOwnLineWithoutSemicolonsInTexts) {
  Prepared a, b, c;
  b.payee_name = "A;B";
  b.amount = 2;
  c.title = "Czynsz; maj";
  c.amount = 3;
  const Run got = run(standard(25), rows({a, b, c}));
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.count, 3);
  const std::string acc = ";98 1140 2004 0000 3502 1234 5678";
  EXPECT_EQ(got.bytes, crlf({"FV 12/2024;" + l("1234.50", 17) + ";PLN;JAN KOWALSKI" + acc,
                             "FV 12/2024;" + l("2.00", 17) + ";PLN;AB" + acc,
                             "Czynsz maj;" + l("3.00", 17) + ";PLN;JAN KOWALSKI" + acc}));
}

// Standard 15 with a one-word payee address: the postcode and city fields after the title are left
// empty and unquoted. That gives 11 + 1 + 17 = 29 commas before the bank number, and the address
// fields at the end become an empty field and "".
TEST_F(BankExportWriters, NetBankPayeeAddressOfOneWordEndsWithAnEmptyFieldAndAnEmptyQuotedOne) {
  Prepared s;
  s.payee_address = "Krakow";
  const Run got = run(standard(15), rows({s}));
  EXPECT_TRUE(got.bytes.ends_with(",\"JAN KOWALSKI\",,,\"\",,,1\r\n")) << got.bytes;
  EXPECT_NE(got.bytes.find(",\"FV 12/2024\"" + std::string(29, ',') + "11402004,"),
            std::string::npos);
}

// A title beginning with "płace" changes standard 15's line. The fields ",1,1,559,60," are
// written, and the payee's first word "JAN" goes into two more fields.
TEST_F(BankExportWriters, NetBankRemembersThePayeeFirstWordForSalaries) {
  Prepared s;
  s.title = std::string("płace za m-c 05/2024"_cp);
  const Run got = run(standard(15), rows({s}));
  EXPECT_NE(got.bytes.find(",1,1,559,60,"), std::string::npos);
  EXPECT_NE(got.bytes.find(",,JAN,,,,11402004,"), std::string::npos);
  EXPECT_NE(got.bytes.find(",111,,0,1,0,\"JAN\",\"JAN KOWALSKI\","), std::string::npos);
}

// Standard 27 with two orders writes one payer line whose amount is the sum, 123450 + 10001 =
// 133451. Its closing line holds 3 (the payer line and the two payee lines) and 266902, which is
// twice that sum.
TEST_F(BankExportWriters, PayrollFileOfTwoOrdersEndsWithThreeLinesAndTwiceTheTotal) {
  Prepared a, b;
  b.amount = 100.01;
  b.payee_address = "Krakow";
  const Run got = run(standard27(), rows({a, b}));
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.count, 2);
  EXPECT_TRUE(got.bytes.starts_with(":ITZB:"));
  EXPECT_NE(got.bytes.find(":SO593:KO133451:"), std::string::npos);
  // A one-word payee address goes into the PT field, and the UL field stays empty.
  EXPECT_NE(got.bytes.find(":KO10001:NAJAN KOWALSKI:UL:PTKrakow:TO"), std::string::npos);
  EXPECT_TRUE(got.bytes.ends_with("\r\n:3:266902:\r\n")) << got.bytes;
}

// The payee name holds a quote, a comma and another quote, and the address holds quotes and a bar.
// Python's csv reader must still find 15 fields. Field 8 shows that the quotes and the bar are
// removed and the comma is kept inside the quoted field.
TEST_F(BankExportWriters, SeparatorsAndQuotesInTextsDoNotAddFields) {
  Prepared s;
  s.payee_name = "KOWALSKI\",\"X";
  s.payee_address = "ul. \"Nowa\" 1|2 30-001 Krakow";
  const Run got = run(standard(2), rows({s}));
  const std::string fields = python(out, "import csv\nfor r in csv.reader(open('" + got.name +
                                             "', newline='', encoding='cp852')):\n print(len(r), r[8])\n");
  EXPECT_EQ(fields, "15 KOWALSKI,X||ul. Nowa 12|30-001 Krakow\n");
}

TEST_F(BankExportWriters, LineBreaksInTextsStayOnTheOrdersLineInEveryWriter) {
  // The number of line ends each writer writes for one order with clean texts.
  for (int n = 1; n <= 28; ++n) {
    SCOPED_TRACE(n);
    // The standards that read the dashed account form.
    const bool old_accounts = n == 1 || n == 5 || n == 6 || n == 9 || n == 10 || n == 12 || n == 18;
    const Writer w = n == 27 ? standard27() : standard(n);
    Prepared clean = old_accounts ? dashed() : Prepared();
    Prepared broken = clean;
    // CR LF, a lone LF, a lone CR and CR LF again, each in a different text of the order.
    broken.title = "FV 12/2024\r\nzaliczka";
    broken.payee_name = "JAN\nKOWALSKI";
    broken.payee_address = "ul. Dluga 1\r30-001 Krakow";
    broken.payer_name = "FIRMA\r\nSP Z O O";
    auto line_ends = [](const std::string& b) {
      size_t k = 0;
      for (size_t i = 0; i < b.size(); ++i) k += b[i] == '\n';
      return k;
    };
    const Run a = run(w, rows({clean})), b = run(w, rows({broken}));
    EXPECT_TRUE(b.ok);
    // The line breaks in the texts must add no line end. The number of LF bytes is compared with
    // the file written from the clean texts.
    EXPECT_EQ(line_ends(b.bytes), line_ends(a.bytes));
    // The first CR in the file is the one that starts the first CR LF, so no lone CR comes before
    // it.
    EXPECT_EQ(b.bytes.find('\r'), b.bytes.find("\r\n"));
    if (n != 6 && n != 18) {  // these write no title
      // upper852 makes the search work even where a writer changes the case of the title's second
      // line: that line must still be in the file.
      EXPECT_NE(upper852(b.bytes).find("ZALICZKA"), std::string::npos);
    }
  }
}

// A file cut short anywhere, in the second order's lines or in its closing
// part (the trailer of BGŻ-lista and PKOBP-lista, the count line of
// PKOBP-płace, the end byte of NOVUM-Bank, "</PRZELEWY>" of DeutscheBank,
// the last line of the others), is no file the bank can take: the writer
// answers false with no order written and leaves no file, not even its
// temporary. A limit the whole file fits in changes nothing.
TEST_F(BankExportWriters, AFileCutShortAnywhereIsNoFileAndNoOrderWritten) {
  // Lines before the first order and per order, to find where the second begins.
  struct Case { int standard; int header, per_order; } cases[] = {
      {1, 1, 1},  {2, 0, 1},  {3, 0, 1},  {4, 1, 1},   {5, 0, 1},  {6, 0, 1},  {7, 0, 1},
      {8, 0, 1},  {9, 8, 1},  {10, 11, 1}, {11, 0, 24}, {12, 0, 1}, {13, 0, 1}, {14, 0, 1},
      {15, 0, 1}, {16, 0, 1}, {17, 1, 1},  {18, 0, 1},  {19, 0, 1}, {20, 0, 1}, {21, 0, 1},
      {22, 0, 1}, {23, 0, 1}, {24, 0, 1},  {25, 0, 1},  {26, 0, 1}, {27, 2, 1}, {28, 2, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    const bool old_accounts = c.standard == 1 || c.standard == 5 || c.standard == 6 || c.standard == 9 ||
                              c.standard == 10 || c.standard == 12 || c.standard == 18;
    const Writer w = c.standard == 27 ? standard27() : standard(c.standard);
    const Prepared s = old_accounts ? dashed() : Prepared();
    const Run whole = run(w, rows({s, s}));
    ASSERT_TRUE(whole.ok);
    size_t second = 0;
    // Moves past each CR LF in turn, so second ends as the byte offset where the second order's
    // lines begin.
    for (int i = 0; i < c.header + c.per_order; ++i) second = whole.bytes.find("\r\n", second) + 2;
    // Two limits: 3 bytes into the second order, and one byte short of the whole file. For
    // standard 5, the second limit cuts off only its end byte after the last CR LF.
    for (const size_t limit : {second + 3, whole.bytes.size() - 1}) {
      SCOPED_TRACE(limit);
      const Run cut = run(w, rows({s, s}), long(limit));
      EXPECT_FALSE(cut.ok);
      EXPECT_EQ(cut.count, 0);
      EXPECT_TRUE(fs::is_empty(out)) << cut.name;
    }
    // A limit exactly equal to the file's size still lets the writer finish, with both orders
    // counted and the same bytes.
    const Run fits = run(w, rows({s, s}), long(whole.bytes.size()));
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.count, 2);
    EXPECT_EQ(fits.bytes, whole.bytes);
  }
}

// The bank's file of that name, there before, stays as it was when the
// export that was to replace it or append to it fails; appended to whole,
// it keeps its lines before the new ones.
TEST_F(BankExportWriters, AFailedExportLeavesTheExistingFileAsItWas) {
  // Standard 2 can replace a file or append to it. Button 1 is Kasowanie and button 3 is
  // Dopisanie.
  const Writer w = standard(2);
  const std::string old_lines = crlf({"110,OLD"});
  const std::string line = crlf({multicash("12102010260000040200012345", "98114020040000350212345678")});
  struct Case { const char* name; int button; long limit; std::string after; } cases[] = {
      {"Kasowanie, cut", 1, long(line.size()) - 1, old_lines},
      {"Dopisanie, cut", 3, long(old_lines.size() + line.size()) - 1, old_lines},
      {"Kasowanie", 1, 0, line},
      {"Dopisanie", 3, 0, old_lines + line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    // The proposed name is made of the time: the names of the next seconds exist.
    std::vector<fs::path> files;
    for (int ahead : {0, 10}) {
      std::time_t t = std::time(nullptr) + ahead;
      std::tm tm{};
      localtime_r(&t, &tm);
      files.push_back(out / (export_default_name(tm) + ".PLI"));
      std::ofstream(files.back(), std::ios::binary) << old_lines;
    }
    button = c.button;
    con->script({Event::key(key::PgDn)});
    int count = -1;
    bool ok;
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit > 0) limit.emplace(rlim_t(c.limit));
      ok = w(rows({Prepared()}), count);
    }
    EXPECT_EQ(ok, c.limit == 0);
    EXPECT_EQ(count, c.limit == 0 ? 1 : 0);
    size_t changed = 0;
    // Only one of the two time-named files is the one proposed, so exactly one may change on
    // success and none when the write is cut.
    for (const fs::path& f : files) changed += slurp(f) != old_lines;
    EXPECT_EQ(changed, c.limit == 0 ? 1u : 0u);
    for (const fs::path& f : files)
      if (slurp(f) != old_lines) {
        EXPECT_EQ(slurp(f), c.after);
      }
    // Still exactly the two files after each case, so no temporary is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  }
}

// An order of no money or of less than none (0.00, -15.75, an amount that
// rounds to no grosz) is refused by every writer before the file is asked
// for: nothing is written, no order counted.
TEST_F(BankExportWriters, OrdersOfNoMoneyAreRefusedBeforeAnyFileIsAsked) {
  // 0.004 rounds to no grosz. The bad order comes second, after a good one, so the whole batch
  // must be refused and not just the rest of it.
  for (const double amount : {0.0, -15.75, 0.004}) {
    for (const int n : {1, 2, 5, 6, 18, 27, 28}) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(amount));
      const bool old_accounts = n == 1 || n == 5 || n == 6 || n == 18;
      const Writer w = n == 27 ? standard27() : standard(n);
      Prepared good = old_accounts ? dashed() : Prepared();
      Prepared bad = good;
      bad.amount = amount;
      for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
      con->script({Event::key(key::PgDn)});
      int count = -1;
      EXPECT_FALSE(w(rows({good, bad}), count));
      EXPECT_EQ(count, 0);
      // The PgDn key is still unread, which shows the file dialog was never opened.
      EXPECT_EQ(con->script_left(), 1u);
      EXPECT_TRUE(fs::is_empty(out));
      // Takes the unread key away, so the next case's script starts empty.
      con->inkey(0);  // the key the dialog would have taken
    }
  }
}

// An export killed at any write leaves the bank's file as it was or whole
// with the new orders, never a part of them; the temporary a killed export
// left goes at the next export of that name, which writes the whole file.
TEST_F(BankExportWriters, AnExportKilledAtAnyWriteLeavesTheOldFileOrTheWholeNewOne) {
  const Writer w = standard(2);  // Multicash: replaced or appended to
  const fs::path file = out / "BANK.PLI";
  const std::string old_lines = crlf({"110,OLD"});
  const Value orders = rows({Prepared(), Prepared(), Prepared()});
  // Down and CtrlY go to the name field and clear it, then "BANK" is typed and PgDn accepts it.
  // The export counts as a success only if all three orders were written.
  auto export_to_bank_file = [&] {
    // The name typed over the proposed one; the existing file replaced or
    // appended to by the button.
    con->script_keys({key::Down, key::CtrlY});
    con->script_text("BANK");
    con->script_keys({key::PgDn});
    int count = 0;
    return w(orders, count) && count == 3;
  };
  for (const int choice : {1, 3}) {
    SCOPED_TRACE(choice == 1 ? "Kasowanie" : "Dopisanie");
    button = choice;
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    std::ofstream(file, std::ios::binary) << old_lines;
    ASSERT_TRUE(export_to_bank_file());
    const std::string whole = slurp(file);
    // When appending, the whole new file must begin with the old lines. When replacing, the prefix
    // compared is empty.
    ASSERT_EQ(whole.substr(0, choice == 3 ? old_lines.size() : 0), choice == 3 ? old_lines : "");
    bool ended = false;
    long killed = 0;
    for (long n = 0; n < 200 && !ended; ++n) {
      SCOPED_TRACE(n);
      // The old file is put back before each child, so every n starts from the same state.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << old_lines;
      pid_t pid = ::fork();
      if (pid == 0) {
        // The child's export runs with the write counter set to n. A child that ends by a signal
        // is counted as killed. The loop stops at the first n at which the export ran to its end.
        testing_support::writes_left = n;
        bool ok = false;
        try {
          ok = export_to_bank_file();
        } catch (...) {
        }
        // _exit ends the child without running the test framework's or the parent's exit handlers.
        testing_support::writes_left = -1;
        ::_exit(ok ? 0 : 1);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ended = !WIFSIGNALED(status);
      killed += !ended;
      if (ended) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
      const std::string now = slurp(file);
      // Whether killed or not, the file is either the old one or the whole new one, never a part
      // of it.
      EXPECT_TRUE(now == old_lines || now == whole) << now;
      if (ended) {
        EXPECT_EQ(now, whole);
      }
      // The next export there: no temporary stays, the file is whole.
      ASSERT_TRUE(export_to_bank_file());
      EXPECT_EQ(test_files::temporaries(out), "");
      // When appending, the next export adds the new part (whole minus the old lines) to whatever
      // the file held. When replacing, the result is the whole file again.
      EXPECT_EQ(slurp(file).size(), choice == 3 ? now.size() + whole.size() - old_lines.size() : whole.size());
    }
    EXPECT_TRUE(ended);
    // Each line of the file, the copied old one included, was a write to
    // be killed at.
    EXPECT_GE(killed, choice == 3 ? 4 : 3);
  }
}

// Workstations exporting into one bank file at once: at every moment the
// file is one export whole, and when all are done no temporary is left.
TEST_F(BankExportWriters, WorkstationsExportingIntoOneFileLeaveOneWholeExport) {
  const Writer w = standard(2);
  const fs::path file = out / "BANK.PLI";
  button = 1;  // an existing file is replaced
  // Each workstation writes a different payee name, so the file shows which export it holds.
  auto orders_of = [](int n) {
    Prepared p;
    p.payee_name = "ODBIORCA " + std::to_string(n);
    return rows({p, p, p});
  };
  for (const int processes : {2, 4, 8}) {
    SCOPED_TRACE(processes);
    for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    // The whole file each workstation writes.
    std::vector<std::string> wholes;
    // Writes each workstation's file once in turn, to record the bytes it must look like when that
    // export is whole.
    for (int n = 0; n < processes; ++n) {
      con->script_keys({key::Down, key::CtrlY});
      con->script_text("BANK");
      con->script_keys({key::PgDn});
      int count = 0;
      ASSERT_TRUE(w(orders_of(n), count));
      wholes.push_back(slurp(file));
    }
    std::vector<pid_t> children;
    // Each child exports 20 times. After every export the file must equal one of the recorded
    // wholes. An export that failed must have counted 0 orders.
    for (int n = 0; n < processes; ++n) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        bool all = true;
        for (int round = 0; round < 20; ++round) {
          con->script_keys({key::Down, key::CtrlY});
          con->script_text("BANK");
          con->script_keys({key::PgDn});
          int count = 0;
          const bool ok = w(orders_of(n), count);
          // Another workstation may make the file between the question and
          // the rename of a new one: that export says it failed.
          all = all && (ok ? count == 3 : count == 0);
          const std::string now = slurp(file);
          all = all && std::find(wholes.begin(), wholes.end(), now) != wholes.end();
        }
        ::_exit(all ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // A child exits with 0 only if all its rounds kept those rules, so any broken round fails
      // here.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_NE(std::find(wholes.begin(), wholes.end(), slurp(file)), wholes.end());
    EXPECT_EQ(test_files::temporaries(out), "");
  }
}

// Standard 28 writes ISO-8859-2 with &, < and > escaped. Python's XML parser reads the name back
// and compares it with the Unicode text.
TEST_F(BankExportWriters, DeutscheBankWritesEscapedIso88592XmlAndNeverAppends) {
  Prepared s;
  s.payee_name = std::string("Żak & Syn <Sp. J.>"_cp);
  const Run got = run(standard(28), rows({s}));
  EXPECT_NE(got.bytes.find("<NAZWA>\xAF" "ak &amp; Syn &lt;Sp. J.&gt;</NAZWA>"), std::string::npos);
  const std::string parsed = python(out, "import xml.etree.ElementTree as E\nt = E.parse('" + got.name +
                                             "')\nprint(t.getroot().find('PRZELEW/NAZWA').text == '\\u017bak & Syn <Sp. J.>')\n");
  EXPECT_EQ(parsed, "True\n");

  // An existing file: replace it or give up, never a second document after it.
  // The file dialog proposes a name made of the time: both names of the
  // next few seconds exist.
  button = 2;
  for (int ahead : {0, 10}) {
    std::time_t t = std::time(nullptr) + ahead;
    std::tm tm{};
    localtime_r(&t, &tm);
    std::ofstream(out / (export_default_name(tm) + ".XML")) << "<PRZELEWY/>";
  }
  con->script({Event::key(key::PgDn)});
  int count = -1;
  // With an existing file, the question offers only Kasowanie and Rezygnacja. With button 2,
  // nothing is written and no order is counted.
  EXPECT_FALSE(DEUTSCHEB(rows({s}), count));
  EXPECT_EQ(labels, (std::vector<std::string>{"Kasowanie", "Rezygnacja"}));
  EXPECT_EQ(count, 0);
}

// Standards 4 and 17 always put the month first ("05/06/…"). Only the length of the year follows
// the program's date format: four digits for dd-mm-yyyy and two for yy.mm.dd. That format must be
// the same after the export.
TEST_F(BankExportWriters, SoloCorporateFormatsItsDatesAndLeavesTheProgramsDateFormat) {
  struct Case { std::string format, want; } cases[] = {
      {"dd-mm-yyyy", "05/06/2024|"}, {"yy.mm.dd", "05/06/24|"}};
  for (const auto& c : cases) {
    for (int n : {4, 17}) {
      settings().date_format = c.format;
      const Run got = run(standard(n), rows({Prepared()}));
      EXPECT_NE(got.bytes.find("\r\n" + c.want), std::string::npos) << n << got.bytes;
      EXPECT_EQ(settings().date_format, c.format);
    }
  }
}

TEST_F(BankExportWriters, MinibankIbanTextsAreInWindows1250AndSalariesAreMarked) {
  Prepared s;
  s.title = std::string("Opłata za m-c"_cp);
  // Standard 13 writes the title in Windows-1250, with one byte where the source text has "ł".
  EXPECT_NE(run(standard(13), rows({s})).bytes.find(",|Op\xB3" "ata za m-c|,"), std::string::npos);
  struct Case { std::string title, mark; } cases[] = {
      {std::string("płace za m-c 05/2024"_cp), ",|1|,|2024/05/06|,,"}, {"FV 12/2024", ",|2|,|2024/05/06|,,"}};
  // Standard 14 marks a title beginning with "płace" with |1| and any other title with |2|.
  for (const auto& c : cases) {
    s.title = c.title;
    EXPECT_NE(run(standard(14), rows({s})).bytes.find(c.mark), std::string::npos) << c.title;
  }
}

TEST_F(BankExportWriters, MinibankControlNumber) {
  auto many = [] {
    Value a = Value::array();
    for (int i = 0; i < 20; ++i) a.arr().push_back(Value(std::string(140, 'Z')));
    return a;
  };
  // Each value's character codes are summed and weighted by its place: ×2 for the first, ×4 for
  // the second and so on, doubling. An empty value adds nothing, and an empty list gives 0. For
  // example, 49×2 + (65+66)×4 = 622.
  struct Case { Value values; double want; } cases[] = {
      {make_array({Value("A")}), 130},                           // 65 * 2
      {make_array({Value(1), Value("AB")}), 622},                 // 49 * 2 + 131 * 4
      {make_array({Value(1234.5), Value(true), Value()}), 49 * 2 + 50 * 2 + 51 * 2 + 53 * 2 + 49 * 4},
      {make_array({Value(make_date(2024, 5, 6))}), 2.0 * (50 + 48 + 50 + 52 + 46 + 48 + 53 + 46 + 48 + 54)},
      {many(), 2642409000},  // 12600 * (2^21 - 2) = 26424090000, once divided by 10
      {Value::array(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CKONTMI(c.values), c.want);
}

TEST_F(BankExportWriters, EscOrNoOrdersWriteNothing) {
  // Esc in the file dialog: the writer answers false, counts 0 orders and writes no file. An empty
  // list of orders gives false and 0 as well.
  con->script({Event::key(key::Esc)});
  int count = -1;
  standard(2);
  EXPECT_FALSE(PRZELMTC(rows({Prepared()}), count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(fs::is_empty(out));
  count = -1;
  EXPECT_FALSE(PRZELMTC(Value::array(), count));
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace kpr
