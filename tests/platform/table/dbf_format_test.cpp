// Table and memo files byte for byte, field values, and files written and
// read by independent implementations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/table/dbt_file.h"
#include "platform/core/text_functions.h"
#include "table_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::table::testing {
namespace {

class DbfFormat : public TableTest {};

std::string descriptor(const std::string& name, char type, int len, int dec) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = char(len & 0xFF);
  d[17] = char(dec);
  return d;
}

TEST_F(DbfFormat, FileIsByteForByteTheDbaseLayout) {
  create(path("t.dbf"), {{"name", 'C', 5, 0}, {"Qty", 'N', 6, 2}, {"BORN", 'D', 8, 0}, {"ok", 'L', 1, 0}});
  ASSERT_TRUE(use(path("t.dbf"), "T", true));
  ASSERT_TRUE(current().append_blank());
  current().put("NAME", Value("ABC"));
  current().put("QTY", Value(1.5));
  current().put("BORN", Value(make_date(2024, 2, 29)));
  current().put("OK", Value(true));
  current().close();

  std::string f = read_file(host("t.dbf"));
  std::string head(32, '\0');
  head[0] = 0x03;
  head.replace(1, 3, f.substr(1, 3));  // date of the last update
  head[4] = 1;
  head[8] = char(161);
  head[10] = 21;
  std::string expected = head + descriptor("NAME", 'C', 5, 0) + descriptor("QTY", 'N', 6, 2) +
                         descriptor("BORN", 'D', 8, 0) + descriptor("OK", 'L', 1, 0) + "\x0D" +
                         " ABC    1.5020240229T" + "\x1A";
  EXPECT_EQ(f, expected);
  Ymd today = split_date(kpr::today());
  EXPECT_EQ(int(uint8_t(f[1])), today.y - 1900);
  EXPECT_EQ(int(f[2]), today.m);
  EXPECT_EQ(int(f[3]), today.d);
}

TEST_F(DbfFormat, EveryFieldTypeRoundTrips) {
  std::string long_text(300, 'x');
  long_text[299] = 'y';
  create(path("all.dbf"), {{"C1", 'C', 10, 0},
                           {"CLONG", 'C', 300, 0},
                           {"N0", 'N', 5, 0},
                           {"N2", 'N', 12, 2},
                           {"D1", 'D', 8, 0},
                           {"L1", 'L', 1, 0},
                           {"M1", 'M', 10, 0}});
  ASSERT_TRUE(use(path("all.dbf"), "ALL", false));
  Area& a = current();
  struct Case {
    Value c1, n0, n2, d1, l1, m1;
  };
  std::string memo(5000, 'm');
  for (size_t i = 0; i < memo.size(); i += 100) memo[i] = char('A' + i % 26);
  std::vector<Case> cases = {
      {Value("Zażółć"_cp), Value(-9999), Value(-12345678.91), Value(make_date(1999, 12, 31)), Value(true), Value(memo)},
      {Value(""), Value(0), Value(0.005), Value(Date{}), Value(false), Value("")},
      {Value("1234567890"), Value(99999), Value(123456789.99), Value(make_date(2000, 1, 1)), Value(true),
       Value("krótki"_cp)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(a.append_blank());
    a.put("C1", c.c1);
    a.put("CLONG", Value(long_text));
    a.put("N0", c.n0);
    a.put("N2", c.n2);
    a.put("D1", c.d1);
    a.put("L1", c.l1);
    a.put("M1", c.m1);
  }
  a.close();
  ASSERT_TRUE(use(path("ALL.DBF"), "ALL", false));
  ASSERT_EQ(a.reccount(), 3u);
  for (uint32_t r = 1; r <= 3; ++r) {
    const Case& c = cases[r - 1];
    a.go_to(r);
    std::string padded = c.c1.text() + std::string(10 - c.c1.text().size(), ' ');
    EXPECT_EQ(a.get("C1").text(), padded);
    EXPECT_EQ(a.get("CLONG").text(), long_text);
    EXPECT_EQ(a.get("N0").number(), c.n0.number());
    EXPECT_EQ(a.get("N0").num_info().width, 5);
    EXPECT_DOUBLE_EQ(a.get("N2").number(), r == 2 ? 0.01 : c.n2.number());
    EXPECT_EQ(a.get("N2").num_info().dec, 2);
    EXPECT_EQ(a.get("D1").date(), c.d1.date());
    EXPECT_EQ(a.get("L1").logical(), c.l1.logical());
    EXPECT_EQ(a.get("M1").text(), c.m1.text());
  }
  // A memo rewritten longer moves to new blocks, shorter stays in place.
  a.go_to(3);
  a.lock_record();
  a.put("M1", Value(std::string(2000, 'z')));
  a.go_to(1);
  a.lock_record();
  a.put("M1", Value("short"));
  a.commit();
  a.go_to(3);
  EXPECT_EQ(a.get("M1").text(), std::string(2000, 'z'));
  a.go_to(1);
  EXPECT_EQ(a.get("M1").text(), "short");
  EXPECT_EQ(a.get(1).text().substr(0, 6), "Zażółć"_cp);
}

TEST_F(DbfFormat, StructureReadsBackUpperCaseWithWideTextFields) {
  std::vector<FieldDef> in = {{"konto", 'C', 13, 0}, {"Wartosc", 'N', 17, 2}, {"data_k", 'd', 8, 0},
                              {"opis", 'C', 1000, 0}, {"jest", 'L', 1, 0}, {"uwagi", 'M', 10, 0}};
  create(path("s.dbf"), in);
  ASSERT_TRUE(use(path("s.dbf"), "S"));
  std::vector<FieldDef> want = {{"KONTO", 'C', 13, 0}, {"WARTOSC", 'N', 17, 2}, {"DATA_K", 'D', 8, 0},
                                {"OPIS", 'C', 1000, 0}, {"JEST", 'L', 1, 0}, {"UWAGI", 'M', 10, 0}};
  EXPECT_EQ(current().structure(), want);
  Value v = structure_value(current().structure());
  EXPECT_EQ(at(at(v, 4), 3).number(), 1000);
  EXPECT_EQ(fields_from_value(v), want);
  std::string f = read_file(host("s.dbf"));
  EXPECT_EQ(uint8_t(f[0]), 0x83);  // memo file present
  EXPECT_EQ(uint8_t(f[32 + 3 * 32 + 16]), 1000 & 0xFF);
  EXPECT_EQ(uint8_t(f[32 + 3 * 32 + 17]), 1000 >> 8);
  EXPECT_EQ(current().field_count(), 6);
  EXPECT_EQ(current().field_name(2), "WARTOSC");
  EXPECT_EQ(current().field_pos("wartosc"), 2);
  EXPECT_EQ(current().field_pos("NONE"), 0);
}

TEST_F(DbfFormat, AnyExtensionAndNamesInAnyCase) {
  create(path("PAR.WZO"), {{"X", 'C', 3, 0}, {"T", 'M', 10, 0}});
  EXPECT_EQ(access(host("PAR.DBT").c_str(), F_OK), 0);
  ASSERT_TRUE(use(path("par.wzo"), ""));
  EXPECT_EQ(current().alias(), "PAR");
  ASSERT_TRUE(current().append_blank());
  current().put("T", Value(std::string(1500, 'q')));
  current().close();
  ASSERT_TRUE(use(path("Par.Wzo"), "p"));
  current().go_top();
  EXPECT_EQ(current().get("T").text(), std::string(1500, 'q'));
  EXPECT_EQ(alias_of(1), "P");
  EXPECT_EQ(area_of("p"), 1);
}

TEST_F(DbfFormat, NumberTooWideRaisesDataWidthInsteadOfAsterisks) {
  create(path("n.dbf"), {{"N", 'N', 6, 2}, {"C", 'C', 2, 0}});
  ASSERT_TRUE(use(path("n.dbf"), "N", true));
  ASSERT_TRUE(current().append_blank());
  current().put("N", Value(999.99));
  ErrorRef e = trapped([] { current().put("N", Value(1000.0)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::DataWidth);
  EXPECT_EQ(e->sub_code, 1021);
  e = trapped([] { current().put("N", Value(-100.0)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(current().get("N").number(), 999.99);
  current().put("N", Value(-99.99));
  EXPECT_EQ(current().get("N").number(), -99.99);
  {
    // Under a handler that answers Default the field keeps its value.
    DefaultingHandler h;
    current().put("N", Value(123456.0));
    ASSERT_TRUE(h.last);
    EXPECT_EQ(h.last->sub_code, 1021);
    EXPECT_EQ(current().get("N").number(), -99.99);
  }
  e = trapped([] { current().put("C", Value(5)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::DataType);
  current().close();
  EXPECT_EQ(read_file(host("n.dbf")).find('*'), std::string::npos);
}

TEST_F(DbfFormat, TableWrittenByPythonDbfIsRead) {
  std::string out = python(R"(
import dbf, datetime
t = dbf.Table('pyfix.dbf', 'NAME C(20); QTY N(8,2); BORN D; OK L; NOTE M', dbf_type='db3', codepage='cp852')
t.open(dbf.READ_WRITE)
t.append(('Zażółć', 12.5, datetime.date(2024, 2, 29), True, 'memo ' * 400))
t.append(('Bob', -3, None, False, ''))
t.append(('Gone', 1, None, False, 'x'))
dbf.delete(t[2])
t.close()
print('done')
)");
  ASSERT_NE(out.find("done"), std::string::npos) << out;
  ASSERT_TRUE(use(path("pyfix.dbf"), "PY"));
  Area& a = current();
  EXPECT_EQ(a.reccount(), 3u);
  EXPECT_EQ(a.structure(), (std::vector<FieldDef>{{"NAME", 'C', 20, 0}, {"QTY", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                                                   {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}}));
  a.go_top();
  EXPECT_EQ(a.get("NAME").text(), std::string("Zażółć"_cp) + std::string(14, ' '));
  EXPECT_EQ(a.get("QTY").number(), 12.5);
  EXPECT_EQ(a.get("BORN").date(), make_date(2024, 2, 29));
  EXPECT_TRUE(a.get("OK").logical());
  std::string memo;
  for (int i = 0; i < 400; ++i) memo += "memo ";
  EXPECT_EQ(a.get("NOTE").text(), memo);
  a.skip();
  EXPECT_EQ(a.get("QTY").number(), -3);
  EXPECT_TRUE(a.get("BORN").date().empty());
  EXPECT_FALSE(a.get("OK").logical());
  EXPECT_EQ(a.get("NOTE").text(), "");
  a.skip();
  EXPECT_TRUE(a.eof());  // the deleted third record stays hidden
  a.go_to(3);
  EXPECT_TRUE(a.deleted());
}

TEST_F(DbfFormat, OurTableIsReadByPythonDbfread) {
  create(path("ours.dbf"), {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 17, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0},
                            {"NOTE", 'M', 10, 0}});
  ASSERT_TRUE(use(path("ours.dbf"), "O"));
  Area& a = current();
  std::string memo;
  for (int i = 0; i < 300; ++i) memo += "line " + std::to_string(i) + ";";
  ASSERT_TRUE(a.append_blank());
  a.put("NAME", Value("Księga"_cp));
  a.put("AMOUNT", Value(-1234.56));
  a.put("DAY", Value(make_date(2023, 7, 1)));
  a.put("OK", Value(true));
  a.put("NOTE", Value(memo));
  ASSERT_TRUE(a.append_blank());
  a.put("NAME", Value("drugi"));
  a.delete_record();
  a.close();
  std::string out = python(R"(
import dbfread
t = dbfread.DBF('ours.dbf', encoding='cp852', load=True)
print([f.name for f in t.fields])
for r in t.records:
    print(r['NAME'], r['AMOUNT'], r['DAY'], r['OK'], len(r['NOTE'] or ''), (r['NOTE'] or '')[:12])
print('deleted', len(t.deleted))
)");
  EXPECT_NE(out.find("['NAME', 'AMOUNT', 'DAY', 'OK', 'NOTE']"), std::string::npos) << out;
  EXPECT_NE(out.find("Księga -1234.56 2023-07-01 True " + std::to_string(memo.size()) + " line 0;line "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("deleted 1"), std::string::npos) << out;
}

TEST_F(DbfFormat, DamagedFilesGiveCorruptionErrors) {
  create(path("good.dbf"), {{"A", 'C', 4, 0}, {"B", 'N', 3, 0}});
  ASSERT_TRUE(use(path("good.dbf"), "G", true));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(current().append_blank());
  current().close();
  std::string good = read_file(host("good.dbf"));

  struct Damage {
    const char* what;
    std::function<void(std::string&)> edit;
  };
  std::vector<Damage> damages = {
      {"header longer than the file", [](std::string& f) { f[8] = char(0xFF); f[9] = char(0x7F); }},
      {"record count beyond the end", [](std::string& f) { f[4] = 100; }},
      {"zero-length field", [](std::string& f) { f[32 + 16] = 0; }},
      {"truncated to a few bytes", [](std::string& f) { f.resize(10); }},
      {"empty file", [](std::string& f) { f.clear(); }},
      {"no field descriptors", [](std::string& f) { f[32] = 0x0D; }},
  };
  for (const Damage& d : damages) {
    std::string f = good;
    d.edit(f);
    write_file(host("bad.dbf"), f);
    ErrorRef e = trapped([&] { use(path("bad.dbf"), "BAD"); });
    ASSERT_TRUE(e) << d.what;
    EXPECT_EQ(e->gen_code, gen::Corruption) << d.what;
    EXPECT_FALSE(current().used()) << d.what;
  }
}

// A damaged memo file is refused, never grown: a next free block or a
// record's block past the file's end, a text without its end mark.
TEST_F(DbfFormat, DamagedMemoFileIsRefusedAndNeverGrown) {
  auto make = [&] {
    std::remove(host("m.dbf").c_str());
    std::remove(host("m.DBT").c_str());
    create(path("m.dbf"), {{"ID", 'N', 1, 0}, {"M", 'M', 10, 0}});
    ASSERT_TRUE(use(path("m.dbf"), "M", true));
    for (int i = 1; i <= 2; ++i) {
      ASSERT_TRUE(current().append_blank());
      current().put("ID", Value(i));
    }
    current().go_to(1);
    current().put("M", Value("first"));
    current().close();
  };
  auto set_u32 = [](std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  // The second record's memo field, blank or a block number.
  auto point_second_at = [&](const char* ten) {
    std::string f = read_file(host("m.dbf"));
    f.replace(f.size() - 11, 10, ten);
    write_file(host("m.dbf"), f);
  };
  auto memo_of = [&](uint32_t recno, std::string* text) {
    return trapped([&] {
      current().go_to(recno);
      *text = current().get("M").text();
    });
  };
  auto write_memo = [&](uint32_t recno, const std::string& text) {
    return trapped([&] {
      current().go_to(recno);
      current().put("M", Value(text));
      current().commit();
    });
  };

  // The next free block far past the end: the texts still read, a write is
  // refused and leaves both files as they were.
  make();
  std::string dbt = read_file(host("m.DBT"));
  set_u32(dbt, 0, 4000000);
  write_file(host("m.DBT"), dbt);
  std::string dbf = read_file(host("m.dbf"));
  ASSERT_TRUE(use(path("m.dbf"), "M", true));
  std::string text;
  EXPECT_FALSE(memo_of(1, &text));
  EXPECT_EQ(text, "first");
  ErrorRef e = write_memo(2, "new text");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Corruption);
  EXPECT_EQ(e->filename, host("m.DBT"));
  current().close();
  EXPECT_EQ(read_file(host("m.DBT")), dbt);
  EXPECT_EQ(read_file(host("m.dbf")), dbf);

  // A record's block past the end reads as damaged; a new text for it goes
  // to the next free block, not out to the block it named.
  for (const char* ten : {"    999999", "9999999999", "4294967295"}) {
    make();
    point_second_at(ten);
    ASSERT_TRUE(use(path("m.dbf"), "M", true));
    e = memo_of(2, &text);
    ASSERT_TRUE(e) << ten;
    EXPECT_EQ(e->gen_code, gen::Corruption) << ten;
    size_t size = read_file(host("m.DBT")).size();
    EXPECT_FALSE(write_memo(2, "replaced")) << ten;
    EXPECT_FALSE(memo_of(2, &text)) << ten;
    EXPECT_EQ(text, "replaced");
    EXPECT_EQ(read_file(host("m.DBT")).size(), size + DbtFile::kBlock) << ten;
    current().close();
  }

  // A text without its end mark reads to the file's end, and at most to the
  // longest memo: a run of 17 MB without a mark is damage, not 17 MB read.
  make();
  dbt = read_file(host("m.DBT"));
  dbt.replace(DbtFile::kBlock + 5, 2, "..");
  write_file(host("m.DBT"), dbt);
  ASSERT_TRUE(use(path("m.dbf"), "M", true));
  EXPECT_FALSE(memo_of(1, &text));
  EXPECT_EQ(text, "first.." + std::string(DbtFile::kBlock - 7, '\0'));
  current().close();
  ASSERT_EQ(truncate(host("m.DBT").c_str(), off_t(DbtFile::kMaxText + 2 * DbtFile::kBlock)), 0);
  ASSERT_TRUE(use(path("m.dbf"), "M", true));
  e = memo_of(1, &text);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Corruption);
  current().close();
}

// What a hostile shared folder can put under a table's memo name: each is
// refused at the open, in a child held to 512 MB with an alarm, and
// nothing outside the installation is read.
TEST_F(DbfFormat, AMemoFileThatIsNoPlainFileOfOursIsRefusedAtTheOpen) {
  create(path("m.dbf"), {{"ID", 'N', 1, 0}, {"M", 'M', 10, 0}});
  ASSERT_TRUE(use(path("m.dbf"), "M", true));
  ASSERT_TRUE(current().append_blank());
  current().put("M", Value("first"));
  current().close();
  const std::string ours = read_file(host("m.DBT"));
  struct Row {
    const char* what;
    std::function<void(const std::string& outside)> lay_out;
  } rows[] = {
      {"a FIFO", [&](const std::string&) { ASSERT_EQ(::mkfifo(host("m.DBT").c_str(), 0644), 0); }},
      {"a directory", [&](const std::string&) { std::filesystem::create_directory(host("m.DBT")); }},
      {"a link to /dev/zero", [&](const std::string&) { std::filesystem::create_symlink("/dev/zero", host("m.DBT")); }},
      {"a link to a memo file outside",
       [&](const std::string& outside) {
         std::string theirs = ours;
         theirs.replace(DbtFile::kBlock, 5, "obcy!");
         write_file(outside + "/OBCY.DBT", theirs);
         std::filesystem::create_symlink(outside + "/OBCY.DBT", host("m.DBT"));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(host("m.DBT"));
    kpr::testing::OutsideWitness outside;
    r.lay_out(outside.dir().string());
    outside.settle();
    const std::string ended = kpr::testing::in_bounded_child([&] {
      bool opened = false;
      const ErrorRef e = trapped([&] { opened = use(path("m.dbf"), "M", true); });
      return !opened && e && e->gen_code == gen::Open && e->filename == host("m.DBT");
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    std::filesystem::remove_all(host("m.DBT"));
  }

  // The memo name swapped between our file and a link out, round after
  // round, while the table is opened again and again: what is opened is
  // what was checked, never the file outside.
  kpr::testing::OutsideWitness outside;
  std::string theirs = ours;
  theirs.replace(DbtFile::kBlock, 5, "obcy!");
  write_file(outside.dir().string() + "/OBCY.DBT", theirs);
  write_file(host("m.DBT"), ours);
  ASSERT_EQ(::link(host("m.DBT").c_str(), host("OURS.DBT").c_str()), 0);
  outside.settle();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string link = host("link.tmp"), file = host("file.tmp"), name = host("m.DBT");
    while (!stop.load()) {
      if (::symlink((outside.dir() / "OBCY.DBT").c_str(), link.c_str()) == 0) ::rename(link.c_str(), name.c_str());
      if (::link(host("OURS.DBT").c_str(), file.c_str()) == 0) ::rename(file.c_str(), name.c_str());
    }
  });
  int opened = 0, foreign = 0;
  for (int round = 0; round < 3000; ++round) {
    bool ok = false;
    std::string text;
    const ErrorRef e = trapped([&] {
      ok = use(path("m.dbf"), "M", true);
      if (ok) text = current().get("M").text();
    });
    if (ok && !e) {
      ++opened;
      if (text != "first") ++foreign;
    }
    current().close();
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(foreign, 0) << "of " << opened << " opened";
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

// A damaged header may make a date or a memo field narrower than what it
// holds: writing is refused as too wide, never spills into the next field.
TEST_F(DbfFormat, FieldsTooNarrowForTheirTypeRefuseTheValue) {
  create(path("n.dbf"), {{"C", 'C', 3, 0}, {"M", 'M', 10, 0}, {"D", 'D', 8, 0}});
  ASSERT_TRUE(use(path("n.dbf"), "N", true));
  ASSERT_TRUE(current().append_blank());
  current().close();
  std::string dbf = read_file(host("n.dbf"));
  dbf[32 * 2 + 16] = 1;  // M one byte wide
  dbf[32 * 3 + 16] = 3;  // D three bytes wide
  write_file(host("n.dbf"), dbf);
  std::string dbt = read_file(host("n.DBT"));
  dbt[0] = 10;  // the next text goes to block 10: two digits
  dbt.resize(10 * DbtFile::kBlock, '\0');
  write_file(host("n.DBT"), dbt);

  ASSERT_TRUE(use(path("n.dbf"), "N", true));
  current().go_top();
  current().put("C", Value("abc"));
  EXPECT_TRUE(current().get("D").date().empty());
  for (const char* field : {"M", "D"}) {
    SCOPED_TRACE(field);
    ErrorRef e = trapped([&] {
      current().put(field, *field == 'M' ? Value("text") : Value(make_date(2024, 2, 29)));
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->gen_code, gen::DataWidth);
    EXPECT_EQ(current().get("C").text(), "abc");
    EXPECT_TRUE(current().get("D").date().empty());
  }
}

// The longest memo is written and read back whole; one byte more is refused
// before anything is written.
TEST_F(DbfFormat, MemoLongerThanTheLimitIsRefused) {
  create(path("m.dbf"), {{"M", 'M', 10, 0}});
  ASSERT_TRUE(use(path("m.dbf"), "M", true));
  ASSERT_TRUE(current().append_blank());
  std::string longest(DbtFile::kMaxText, 'x');
  ASSERT_FALSE(trapped([&] { current().put("M", Value(longest)); }));
  EXPECT_EQ(current().get("M").text().size(), longest.size());
  size_t size = read_file(host("m.DBT")).size();
  ErrorRef e = trapped([&] { current().put("M", Value(longest + "x")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Limit);
  EXPECT_EQ(read_file(host("m.DBT")).size(), size);
  EXPECT_EQ(current().get("M").text().size(), longest.size());
}

// A long run of appends in exclusive use is written in pieces while the
// next piece fills; records on their way are read and changed as any other.
TEST_F(DbfFormat, LongExclusiveAppendKeepsEveryRecord) {
  create(path("big.dbf"), {{"N", 'N', 8, 0}, {"PAD", 'C', 1000, 0}});
  ASSERT_TRUE(use(path("big.dbf"), "BIG", true));
  Area& a = current();
  constexpr uint32_t kCount = 20000;
  for (uint32_t i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put("N", Value(int(i)));
    if (i % 4999 == 0) {
      // Back to a record that may still be on its way to the file.
      a.go_to(i - 4000);
      ASSERT_EQ(a.get("N").number(), double(i - 4000));
      a.put("PAD", Value("changed"));
      a.go_bottom();
    }
  }
  a.close();
  std::string f = read_file(host("big.dbf"));
  ASSERT_EQ(f.size(), size_t(32 + 2 * 32 + 1) + size_t(kCount) * 1009 + 1);
  EXPECT_EQ(f.back(), '\x1A');
  ASSERT_TRUE(use(path("big.dbf"), "BIG"));
  uint32_t n = 0;
  for (a.go_top(); !a.eof(); a.skip()) {
    ++n;
    ASSERT_EQ(a.get("N").number(), double(n));
    bool changed = n % 4999 == 999 && n < 20000;
    ASSERT_EQ(a.get("PAD").text().substr(0, 7), changed ? "changed" : "       ") << n;
  }
  EXPECT_EQ(n, kCount);
}

// Held exclusively, a long run of changes to records already in the file
// goes out in buffers written in the background: a record read back while
// its buffer may still be on its way, or changed again, comes out as last
// written, and every change is in the file after the close, as another
// program reads it, whatever order the records were changed in.
TEST_F(DbfFormat, LongRunOfChangesKeepsEveryChange) {
  create(path("run.dbf"), {{"N", 'N', 8, 0}, {"TAG", 'C', 10, 0}, {"PAD", 'C', 400, 0}});
  ASSERT_TRUE(use(path("run.dbf"), "RUN", true));
  Area& a = current();
  constexpr int kCount = 6000;
  for (int i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put("N", Value(i));
  }
  a.close();
  ASSERT_TRUE(use(path("run.dbf"), "RUN", true));
  auto tag = [](int i, int round) { return "T" + std::to_string(round) + "-" + std::to_string(i); };
  for (a.go_top(); !a.eof(); a.skip()) {
    const int n = int(a.get("N").number());
    a.put("TAG", Value(tag(n, 1)));
    if (n % 1500 == 0) {
      // Back over records whose buffer may be on its way: read, and one
      // changed again.
      a.skip();
      a.go_to(uint32_t(n - 1200));
      ASSERT_EQ(a.get("TAG").text(), padr(tag(n - 1200, 1), 10)) << n;
      a.put("TAG", Value(tag(n - 1200, 2)));
      a.go_to(uint32_t(n));
    }
  }
  // Backwards, two of every three: neighbours in the file lie the other
  // way round in the buffer.
  for (a.go_bottom(); !a.bof(); a.skip(-1))
    if (const int n = int(a.get("N").number()); n % 3 != 1) a.put("TAG", Value(tag(n, 3)));
  a.close();
  std::string out = python(R"(
import dbfread
t = dbfread.DBF('run.dbf', load=True)
def want(n):
    return ('T3-' if n % 3 != 1 else 'T2-' if n % 1500 == 300 else 'T1-') + str(n)
bad = [r['N'] for r in t.records if r['TAG'] != want(r['N'])]
print(len(t.records), bad[:5])
)");
  EXPECT_EQ(out, std::to_string(kCount) + " []\n");
}

TEST_F(DbfFormat, MissingTableIsAnOpenErrorThatMayDefault) {
  ErrorRef e = trapped([&] { use(path("none.dbf"), "N"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::Open);
  EXPECT_EQ(e->os_code, 2);
  EXPECT_TRUE(e->can_default);
  DefaultingHandler h;
  EXPECT_FALSE(use(path("none.dbf"), "N"));
}

}  // namespace
}  // namespace kpr::table::testing
