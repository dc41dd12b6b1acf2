// A month of the year 2024 ready for posting: the register holds 07001,
// 10001 and 11001 with every turnover 0 (and no 09001), the batch kinds
// "Zakupy" and "Sprzedaż" have their directories, and two batches wait:
// ZAK03 (purchases, 3 lines) and SPR03 (sales, 4 lines), booking month 03.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ledger/batches/batch_directories.h"
#include "ledger/posting/posting.h"
#include "ledger/posting/posting_journal.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "tests/ledger/sums_fixture.h"

namespace kpr::testing_support {

struct PostingFixture : SumsFixture {
  std::filesystem::path purchases, sales;
  const std::string purchases_dir = "C:\\KPR\\ZAKUPY\\", sales_dir = "C:\\KPR\\SPRZED\\";
  std::string saved_format;

  struct Line {
    const char* number;
    const char* code;
    double amount;
    int day;
    const char* side = "W";
    const char* column_name = "";
  };

  void SetUp() override {
    SumsFixture::SetUp();
    register_batch_directory_functions();
    register_posting_functions();
    reset_batch_directory();
    saved_format = settings().date_format;
    settings().date_format = "yyyy.mm.dd";
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("03"));
    vars::set("MEMRENAM", Value(true));
    vars::set("PRNTF", Value(1));
    purchases = ledger_dir / "ZAKUPY";
    sales = ledger_dir / "SPRZED";
    std::filesystem::create_directories(purchases);
    std::filesystem::create_directories(sales);
  }
  void TearDown() override {
    settings().date_format = saved_format;
    reset_batch_directory();
    SumsFixture::TearDown();
  }

  // The register of the month and the two batch kinds.
  void month() {
    for (const char* code : {"07001", "10001", "11001"}) register_row(code, {});
    close(kpr_table::ColumnRegister);
    table::Area& b = open(kpr_table::Book);
    (void)b;
    close(kpr_table::Book);
    ASSERT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "APE"));
    table::Area& k = table::area(kpr_table::BatchDirectories);
    for (auto [name, path] : {std::pair{std::string("Zakupy"), purchases_dir},
                              std::pair{std::string("Sprzedaż"_cp), sales_dir}}) {
      ASSERT_TRUE(k.append_blank());
      k.put("TYPE", Value("PACZ "));
      k.put("NAME", Value(name));
      k.put("PATH", Value(path));
      k.put("MUST", Value("*"));
    }
    k.commit();
    k.close();
  }

  // A batch in `dir`: its lines and, unless the identifier is nil, its
  // batch file.
  void batch(const std::string& dir, const std::vector<Line>& lines, const Value& identifier,
             const Value& booking_month = Value("03"), int month_of_dates = 3, int year = 2024) {
    ASSERT_TRUE(ARCHOPEN(kpr_table::BatchLines, {}, "APE", {}, Value(dir)));
    table::Area& p = table::area(kpr_table::BatchLines);
    int position = 0;
    for (const Line& l : lines) {
      ASSERT_TRUE(p.append_blank());
      p.put("NRDOW", Value(l.number));
      p.put("KONTO", Value(l.code));
      p.put("STR", Value(l.side));
      p.put("WARTOSC", Value::num(l.amount, 2));
      const Date d = make_date(year, month_of_dates, l.day);
      p.put("DATA_K", Value(d));
      p.put("DATA_DOW", Value(d));
      p.put("DATA_OP", Value(d));
      p.put("NR_POZ", Value(++position));
      p.put("TRESC", Value(std::string("Pozycja ") + l.number));
      p.put("NAZWAKOL", Value(l.column_name));
    }
    p.commit();
    p.close();
    if (identifier.is_nil()) return;
    PrivateScope names;
    names.declare("PACZ_NR", identifier);
    names.declare("PACZ_MCKS", booking_month);
    ASSERT_TRUE(bool(mem::save(dir + "PACZKA.MEM", "PACZ_*")));
  }

  void purchases_batch() {
    batch(purchases_dir,
          {{"Z/1", "10001", 1000.00, 4}, {"Z/1", "11001", 45.50, 4}, {"Z/2", "10001", 230.25, 11}},
          Value("ZAK03"));
  }
  // The journal a posting of purchases_batch() leaves once the book and
  // the register took it, its workstation gone before the batch went.
  PostingJournal finished_purchases_journal() const {
    PostingJournal j;
    j.book_dir = "C:\\KPR\\";
    j.batch_dir = purchases_dir;
    j.identifier = "ZAK03";
    j.month = "03";
    j.done = true;
    return j;
  }
  void sales_batch() {
    batch(sales_dir,
          {{"S/1", "07001", 5000.00, 5},
           {"S/1", "09001", 120.00, 5, "W", "Odsetki bankowe"},
           {"S/2", "07001", 0.10, 20, "W"},
           {"S/2", "07001", 0.20, 20, "M"}},
          Value("SPR03"));
  }

  // The register's debit of a month for a code; -1 when the code is missing.
  double debit(const std::string& code, int month = 3) {
    table::Area& k = open(kpr_table::ColumnRegister);
    k.set_order(1);
    double v = k.seek(Value(code), false) ? k.get(field_name("WN", month)).number() : -1;
    close(kpr_table::ColumnRegister);
    return v;
  }

  struct BookLine {
    std::string code, month, number, trans, lp;
    double amount;
  };
  std::vector<BookLine> book() {
    std::vector<BookLine> out;
    table::Area& b = open(kpr_table::Book);
    b.set_order(0);
    for (b.go_top(); !b.eof(); b.skip(1))
      out.push_back({std::string(rtrim(b.get("KONTO").text())), b.get("MM").text(),
                     std::string(rtrim(b.get("NRDOW").text())), b.get("TRANS").text(), b.get("LP").text(),
                     b.get("WARTOSC").number()});
    close(kpr_table::Book);
    return out;
  }

  // Names of the files in a directory, as on disk.
  static std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A journal as a workstation that died left it: written as its writer
// writes it (in place of one planted before), and let go.
inline bool plant_journal(const PostingJournal& j) {
  std::error_code ec;
  std::filesystem::remove(paths::to_host(journal_file()), ec);
  if (!write_journal(j)) return false;
  let_go_of_journal();
  return true;
}

}  // namespace kpr::testing_support
