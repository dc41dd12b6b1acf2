// The customers table: an older file brought up to the definition, the
// account found in a bank text, the digits key, the customer parameters
// and the look-up over the demo installation's customers.
#include "registers/customers_table.h"

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "demo/demo_installation.h"
#include "ledger/module_entry.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "registers/bank_account.h"
#include "registers/customer_lookups.h"
#include "tests/registers/registers_fixture.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

// The cases show how SEEKACCOUNT picks one account out of a free bank text: the 26 digits laid out
// as two then six groups of four are taken whole, with blanks or dashes between the groups, while
// elsewhere a dash joins digits and a blank ends a run. The longest run wins, and the first wins
// among equal ones. In the remainder the account is replaced by one blank: "Bank 11-2222-3333"
// gives "Bank " plus one more blank. A text without digits gives an empty account and an empty
// remainder, not the text itself.
TEST(BankAccount, FoundInABankText) {
  struct Case {
    // The text handed in, the account expected out of it, and the text expected back with the
    // account taken out.
    std::string text, account, remainder;
  };
  // The _cp literals give the text in code page 852, so these cases compare bytes in the same code
  // page the table holds.
  const Case cases[] = {
      {std::string("Bank Przykładowy 12 1020 1026 0000 1234 5678 9012"_cp), "12 1020 1026 0000 1234 5678 9012",
       std::string("Bank Przykładowy  "_cp)},
      {"Bank 11-2222-3333", "11-2222-3333", "Bank  "},
      {"12-34 PKO BP 12345678", "12345678", "12-34 PKO BP  "},
      {"1234 bank 5678", "1234", "  bank 5678"},
      {"Bank  12  34", "12", "Bank     34"},  // two blanks end a run
      {"bez numeru", "", ""},
      {"Bank X 12 1020 1026 0000 0402 0001 2345", "12 1020 1026 0000 0402 0001 2345", "Bank X  "},
      {"Bank X 12-1020 1026-0000 0402 0001 2345", "12-1020 1026-0000 0402 0001 2345", "Bank X  "},
      {"PKO 1234-5678", "1234-5678", "PKO  "},       // the account ends the text
      {"111 bank 222", "111", "  bank 222"},         // the first of equal runs
      {"tel. 22 123 45 67 konto 123-456", "123-456", "tel. 22 123 45 67 konto  "},  // no groups: longest run
      {"12 1020 1026 0000 0402 0001 234", "1020", "12   1026 0000 0402 0001 234"},  // one digit short
  };
  // Streaming c.text into each expectation names the case that failed.
  for (const Case& c : cases) {
    // One call yields both parts, so the account and the remainder are checked from the same
    // search.
    AccountInText r = SEEKACCOUNT(c.text);
    EXPECT_EQ(r.account, c.account) << c.text;
    EXPECT_EQ(r.remainder, c.remainder) << c.text;
  }
}

// CYFRY keeps only the digits and pads them on the right to 80 characters. "11-2222 3333 x" loses
// its dash, blanks and letter, giving "1122223333" followed by 70 blanks. Empty input still yields
// the full 80 blanks, so the key keeps its width.
TEST(CustomersTable, DigitsKey) {
  EXPECT_EQ(CYFRY("11-2222 3333 x"), padr("1122223333", 80));
  EXPECT_EQ(CYFRY(""), std::string(80, ' '));
}

// VANT_KLIENCI answers a definition array only for the ids it owns and nil for any other, so
// callers can ask it about any id.
TEST(CustomersTable, DictionaryAnswersItsIdsOnly) {
  for (int id : {33, 63, 34, 35, 50, 51, 216, 28, 238, 239, 240, 214, 29, 55, 17, 19, 225, 244})
    EXPECT_TRUE(VANT_KLIENCI(id).is_array()) << id;
  for (int id : {1, 15, 114, 245}) EXPECT_TRUE(VANT_KLIENCI(id).is_nil()) << id;
}

// Adds to the registers fixture a way to lay down a memory file before the code under test reads
// it.
class CustomerFiles : public RegistersFixture {
 protected:
  // A failed ASSERT here only returns from this helper; gtest still marks the test failed.
  void write_memory_file(const fs::path& file, const std::vector<mem::Variable>& vars) {
    std::string image;
    ASSERT_TRUE(mem::serialize(vars, image));
    // The temporary stream is closed at the end of the statement, so the whole image is on disk
    // before the next call reads it.
    std::ofstream(file, std::ios::binary) << image;
  }
};

// A table written by an outside dBase library with only some of the fields must come out of
// VANTOPEN with every field of the definition. It must also have its eleven index files, defaults
// in the new fields and the bank account copied out of KONTO.
TEST_F(CustomerFiles, OlderFileGainsTheListedFieldsAndIndexes) {
  // The script writes a dBase III table in code page 852 with a memo field and two rows, the
  // second of them without a memo.
  const std::string script = R"(
import dbf
t = dbf.Table('KLIENCI', 'KLIENT C(15); BRANZA C(2); KOD_POCZ C(10); MIASTO C(20); ULICA C(50); WOJEW C(20); '
              'TFAX C(30); ILREKL N(4,0); NAZWISKO C(30); OPIS M; KONTO C(80); NAZWA1 C(45)',
              dbf_type='db3', codepage='cp852')
t.open(dbf.READ_WRITE)
t.append({'klient': 'ALFA', 'miasto': 'Kraków', 'konto': 'Bank Przykładowy 12 1020 1026 0000 1234 5678 9012',
          'opis': 'stały klient'})
t.append({'klient': 'BETA', 'miasto': 'Gdańsk', 'konto': 'Bank 11-2222-3333'})
t.close()
print('ok')
)";
  // The script prints "ok" only when it reaches its end, so any Python error fails here rather
  // than later.
  ASSERT_EQ(python(root / "C" / "KL", script), "ok\n");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::Area& kl = table::area(customer_table::Customers);
  // Each field named in the definition must now have a position in the opened file.
  const Value def = VANT_KLIENCI(customer_table::Customers);
  for (const Value& f : at(def, td::Fields).arr())
    EXPECT_GT(kl.field_pos(at(f, fld::Name).text()), 0) << at(f, fld::Name).text();
  // Eleven orders, one for each index file checked after the table is closed.
  EXPECT_EQ(kl.order_count(), 11);
  // In order 1 the first row's account is expected to be the first customer's, so this order sorts
  // the two customers by symbol.
  kl.set_order(1);
  struct Row {
    std::string symbol, account;
  };
  std::vector<Row> rows;
  for (kl.go_top(); !kl.eof(); kl.skip(1)) {
    // The fields the older file lacked are filled in on each row: KRAJ "POLSKA", DOROZRACH true,
    // WALUTA "ZLN" and CENAPOD "T".
    EXPECT_EQ(std::string(rtrim(kl.get("KRAJ").text())), "POLSKA");
    EXPECT_TRUE(kl.get("DOROZRACH").logical());
    EXPECT_EQ(std::string(rtrim(kl.get("WALUTA").text())), "ZLN");
    EXPECT_EQ(std::string(rtrim(kl.get("CENAPOD").text())), "T");
    // NRRACHBANK holds only the account found in KONTO, as in the first case of FoundInABankText.
    rows.push_back({std::string(rtrim(kl.get("KLIENT").text())), std::string(rtrim(kl.get("NRRACHBANK").text()))});
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].account, "12 1020 1026 0000 1234 5678 9012");
  EXPECT_EQ(rows[1].account, "11-2222-3333");

  // Order 11 is keyed on CYFRY of the account. "11 2222 3333" and the stored "11-2222-3333" both
  // come to "1122223333" padded to 80, so the seek finds the second customer whatever separators
  // were typed.
  kl.set_order(11);
  ASSERT_TRUE(kl.seek(Value(CYFRY("11 2222 3333")), false));
  EXPECT_EQ(std::string(rtrim(kl.get("KLIENT").text())), "BETA");
  // Order 2 sorts by town, so the Gdańsk customer comes first.
  kl.set_order(2);
  kl.go_top();
  EXPECT_EQ(std::string(rtrim(kl.get("KLIENT").text())), "BETA");  // Gdańsk before Kraków
  // The area is closed before its index files are looked for and before an outside reader opens
  // the table.
  VANTCLOSE(Value(customer_table::Customers));

  // Each of the eleven index files must exist under the folder the table lives in.
  for (const char* index : {"KLIENCIK.NTX", "KLIENCIM.NTX", "KLDOSTAW.NTX", "KLODBIOR.NTX", "KLRODZAJ.NTX",
                            "KLNIP.NTX", "KLNRKONT.NTX", "KLIROZR.NTX", "KLFILIE.NTX", "KLOPIEKUN.NTX", "KLNRRB1.NTX"})
    EXPECT_TRUE(paths::find_existing(std::string("C:\\KL\\") + index)) << index;

  // An independent reader opens the converted file and prints the old and the new fields, so the
  // conversion must keep the memo text as well.
  const std::string read_back = python(root / "C" / "KL", R"(
import dbfread
t = dbfread.DBF('KLIENCI.DBF', encoding='cp852')
for r in t:
    print(r['KLIENT'], '|', r['NRRACHBANK'], '|', r['KRAJ'], '|', r['DOROZRACH'], '|', r['OPIS'])
)");
  // The first row's memo reads back unchanged, and the second row, which had no memo, reads back
  // as None.
  EXPECT_EQ(read_back,
            "ALFA | 12 1020 1026 0000 1234 5678 9012 | POLSKA | True | stały klient\n"
            "BETA | 11-2222-3333 | POLSKA | True | None\n");
}

// INIKLMEM takes from KLMEM.MEM only the names of customer parameters. DIRINST and MKCSC1 are
// stored in the same file but are left out.
TEST_F(CustomerFiles, CustomerParametersTakeOnlyTheirOwnNamesFromTheFile) {
  // DIRINST is given a value first so the test can see that the file's own DIRINST does not
  // replace it.
  vars::declare_public("DIRINST") = Value("C:\\TQ\\INSTAL\\");
  // Two customer parameters and two names that belong elsewhere.
  write_memory_file(host("KL", "KLMEM.MEM"), {{"MKLWAL", Value("EUR")},
                                              {"MKLPOLA", Value("NIP NAZWA1")},
                                              {"DIRINST", Value("C:\\ELSEWHERE\\")},
                                              {"MKCSC1", Value("Q")}});
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLWAL").text(), "EUR");
  EXPECT_EQ(customer_parameter_text("MKLPOLA"), "NIP NAZWA1");
  // MKLPICBR is not in the file and keeps its default.
  EXPECT_EQ(vars::get("MKLPICBR").text(), "@X");
  EXPECT_EQ(vars::get("DIRINST").text(), "C:\\TQ\\INSTAL\\");
  EXPECT_FALSE(vars::exists("MKCSC1"));
  // WALKL answers the currency loaded into MKLWAL.
  EXPECT_EQ(WALKL(), "EUR");
}

// With no KLMEM.MEM every customer parameter still gets a value, and the text parameters without
// one come back empty.
TEST_F(CustomerFiles, WithoutTheFileTheDefaultsHold) {
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLPICBR").text(), "@X");
  EXPECT_EQ(vars::get("MKLKBR").text(), "N");
  // MKLNRKLI is a number and not a text.
  EXPECT_EQ(vars::get("MKLNRKLI").number(), 5);
  EXPECT_EQ(vars::get("MKLKONTRAH").text(), "KLIENCI");
  EXPECT_EQ(vars::get("MKLKODP").text(), "##-###");
  EXPECT_EQ(vars::get("MKLWAL").text(), "ZLN");
  EXPECT_EQ(customer_parameter_text("MKLPOLA"), "");
  EXPECT_EQ(customer_parameter_text("MKLLIMF"), "");
  EXPECT_EQ(WALKL(), "ZLN");
}

// RABKL answers whether the price letter in the current discount row stands for the given price
// kind. A letter the fixed cases do not cover, such as "A", is matched through the stock
// parameters in kcmem.mem.
TEST_F(CustomerFiles, PriceKindLettersComeFromTheStockParameters) {
  // Area 28 is opened, selected and closed before the two-field table below is made and used.
  ASSERT_TRUE(VANTOPEN(28, {}, "AP"));
  table::Area& rab = table::area(28);
  table::select(28);
  rab.close();
  // A discount row of an older layout with its price kind letter.
  table::create("C:\\KL\\KL_RAB.DBF", table::fields_from_value(make_array(
                                          {make_array({"KLIENT", "C", 15, 0}), make_array({"CENA", "C", 1, 0})})));
  ASSERT_TRUE(table::use("C:\\KL\\KL_RAB.DBF", "KL_RAB"));
  table::Area& a = table::current();
  // One blank record to carry the CENA letter that each case writes.
  ASSERT_TRUE(a.append_blank());
  struct Case {
    const char* price;
    int kind;
    bool holds;
  };
  a.put("CENA", Value("H"));
  // "H" matches kind 2 and not kind 1. "U" and "D" both match kind 4, "M" matches 6, and "Z"
  // matches 1.
  for (const Case& c : {Case{"H", 2, true}, Case{"H", 1, false}, Case{"U", 4, true}, Case{"D", 4, true},
                        Case{"M", 6, true}, Case{"Z", 1, true}}) {
    a.put("CENA", Value(c.price));
    EXPECT_EQ(RABKL(c.kind), c.holds) << c.price << c.kind;
  }
  // The stock parameters tie the letter "A" to kind 1 through MKCSC1.
  write_memory_file(host("MAG", "kcmem.mem"), {{"MKCSC1", Value("A")}, {"DIRINST", Value("X")}});
  a.put("CENA", Value("A"));
  EXPECT_TRUE(RABKL(1));
  // RABKL reads the stock memory file without leaving MKCSC1 or DIRINST behind as variables.
  EXPECT_FALSE(vars::exists("MKCSC1"));
  EXPECT_FALSE(vars::exists("DIRINST"));
}

// Lays out the demo installation under the test root and points two data groups at the demo's
// folders.
class DemoCustomers : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    demo::DemoSettings s;
    s.root = root.string();
    std::string error;
    // The error text is shown only when laying out does not report Created.
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    group_dirs["04_BA0"] = std::string(demo::kDataSetDirectory) + "KLIENCI\\";
    group_dirs["05_WAL"] = std::string(demo::kDataSetDirectory) + "GM\\";
    // Laying out may register the demo's own functions over the program's.
    register_program_functions();
    install_hooks();
  }
};

// DEFAULTKL puts a customer symbol into a 15-character field. With false it offers the customer
// list and takes the chosen row. With true it takes the current record and reads no key.
TEST_F(DemoCustomers, PickListPutsTheChosenSymbolIntoTheField) {
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  EXPECT_EQ(table::area(customer_table::Customers).order_count(), 11);
  // Fifteen blanks, the width the chosen symbol is padded to.
  Value field(std::string(15, ' '));
  FieldAccess f = field_access(field);
  // The list opens on its first row, so Down and Enter pick the second customer in symbol order.
  con->script({Event::key(key::Down), Event::key(key::Enter)});
  EXPECT_TRUE(DEFAULTKL(f, false));
  EXPECT_EQ(field.text(), padr("ORLEN", 15));
  // shown_with returns the screen dump that contains the given text, here the list as it was
  // drawn.
  const std::string list = con->shown_with("ORANGE");
  // The heading's trailing blanks do not show.
  EXPECT_NE(list.find(padr("Klient", 15) + " Miasto"), std::string::npos) << list;
  EXPECT_NE(list.find(padr("ORANGE", 15) + " Warszawa"), std::string::npos) << list;
  EXPECT_NE(list.find(padr("ORLEN", 15) + " Płock"), std::string::npos) << list;
  EXPECT_NE(list.find(padr("ZUS", 15) + " Warszawa"), std::string::npos) << list;

  // The current customer without a list.
  table::area(customer_table::Customers).set_order(1);
  table::area(customer_table::Customers).go_top();
  EXPECT_TRUE(DEFAULTKL(f, true));
  EXPECT_EQ(field.text(), padr("ORANGE", 15));
  // Both scripted keys were used by the list, and the call with true used none.
  EXPECT_EQ(con->script_left(), 0u);
}


// Names that only read are reachable from expressions. Those that ask the user, write a rate or
// change a field are registered but hidden from expressions.
TEST(RegistersFunctions, ExpressionsReachTheReadersOnly) {
  register_program_functions();
  for (const char* name : {"CYFRY", "WALKL", "RABKL", "SEEKACCOUNT", "SLOWNIE", "FORM_SLOWNIE", "FRMKURS",
                           "FRMNRTBL", "FRMDATETBL"})
    EXPECT_NE(functions::find_for_expression(name), nullptr) << name;
  // These ask, write a rate or change a field.
  for (const char* name : {"ADDKURS", "KURSPOBIERZ", "READKURS", "DEFAULTKL", "PODAJWOJEW", "WALWYDRUKU"}) {
    EXPECT_NE(functions::find(name), nullptr) << name;
    EXPECT_EQ(functions::find_for_expression(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace kpr
