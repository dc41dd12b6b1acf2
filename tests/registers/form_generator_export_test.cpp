// Payment orders for the form generator: the ".DTA" file byte for byte
// where it matters, the date format around it, and where its directory
// comes from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/data_sets/data_sets.h"
#include "framework/settings/ini_file.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/form_generator_export.h"
#include "registers/payments/payment_orders.h"
#include "tests/registers/registers_fixture.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using testing_support::RegistersFixture;

// One order row of twelve values in which only the payee and the amount vary. The payer's account
// is fixed and is expected back as P8. The street is expected back as P99, and the title keeps its
// trailing blank.
Value order(const std::string& payee, double amount) {
  return make_array({Value("PKO BP"), Value("Firma"), Value("Warszawa"), Value("10201026 0000 1111"),
                     Value("Bank Odbiorcy"), Value(payee), Value("ul. Polna 1"), Value("12 1140 2004 0000 3502"),
                     Value(amount), Value("Faktura 7 "), Value(make_date(2024, 3, 5)), Value("")});
}

// Counts the calls to WYDRUK, so a test can see whether the attachment list was offered. It also
// starts each test with no transfer form format chosen and with the C:\EXP folder in place.
struct FormGeneratorExport : RegistersFixture {
  int menus = 0;
  void SetUp() override {
    RegistersFixture::SetUp();
    reset_transfer_form_format();
    // The counter replaces the menu, so offering the attachment list waits for no key.
    functions::add("WYDRUK", [this](std::span<Value>) -> Value { ++menus; return {}; });
    fs::create_directories(root / "C" / "EXP");
  }
  // The descriptor and the bank registry are set back, so the next test sees neither the branch
  // settings nor the banks registered here.
  void TearDown() override {
    SETDRVRNEW(empty_data_set_descriptor());
    reset_bank_registry();
    RegistersFixture::TearDown();
  }
};

TEST_F(FormGeneratorExport, CollectiveOrderWritesItsSummaryAsOneForm) {
  // The date format is checked before and after the export, which writes P23 as dd-mm-yyyy and
  // must put the setting back.
  ASSERT_EQ(settings().date_format, "yyyy.mm.dd");
  // SETFPRZ4 answers the format chosen before the call and takes a new one only if it is a known
  // format. The first call returns "" and sets BPW4_1. "XYZ" is refused, and BPW4_1 is returned
  // and kept.
  EXPECT_EQ(SETFPRZ4("BPW4_1"), "");  // none chosen yet
  EXPECT_EQ(SETFPRZ4("XYZ"), "BPW4_1");  // not a format: kept
  // The first payee carries CR LF, which the collective form must not let into its single summary
  // form.
  Value rows = make_array({order("Jan\r\nKowalski", 100), order("Anna Nowak", 200.75)});
  // The fourth value is the collective title and is written as P11.
  const Value info = make_array({Value(), Value(), Value(), Value("Zbiorczy")});
  // QEVWRITETO answers the number of forms written. A collective order gives one summary form.
  EXPECT_EQ(QEVWRITETO(rows, "C:\\EXP\\BP010203.DTA", true, info), 1);
  EXPECT_EQ(settings().date_format, "yyyy.mm.dd");
  EXPECT_EQ(menus, 1);  // the attachment list is offered
  // The summary row is built without being added to the caller's rows.
  EXPECT_EQ(rows.arr().size(), 2u);

  const std::string bytes = test_files::file_bytes(root / "C" / "EXP" / "BP010203.DTA");
  // The exact start of the file is a blank line, the [formularze] section with its count, then
  // form_1 with qev_ident first, all in CR LF with tab-indented keys.
  EXPECT_TRUE(bytes.starts_with("\r\n[formularze]\r\n\tcount = 1\r\n\r\n[form_1]\r\n\tqev_ident = Liczba")) << bytes;
  INI_FILE ini = INI_FILE::INIFILE("C:\\EXP\\BP010203.DTA");
  EXPECT_EQ(ini.SECTIONS(), 2);
  EXPECT_EQ(ini.GETVALUE("form_1", "symbol"), "BPW4_1");
  EXPECT_EQ(ini.GETVALUE("form_1", "edit"), "1");
  EXPECT_EQ(ini.GETVALUE("form_1", "calc"), "1");
  EXPECT_EQ(ini.GETVALUE("form_1", "CodePage"), "CP852");
  // P1 counts the orders in the collective form.
  EXPECT_EQ(ini.GETVALUE("form_1", "P1"), std::string("Liczba przelewów:    2"_cp));
  EXPECT_EQ(ini.GETVALUE("form_1", "P4"), std::string("12 1140     Według listy w załączniku"_cp));
  EXPECT_EQ(ini.GETVALUE("form_1", "P11"), "Zbiorczy");
  // The order date of 2024-03-05 is written as "05-03-2024", whatever the program's date format.
  EXPECT_EQ(ini.GETVALUE("form_1", "P23"), "05-03-2024");
  // A key the form does not have reads as an empty text.
  EXPECT_EQ(ini.GETVALUE("form_1", "P99"), "");
  EXPECT_EQ(ini.GETVALUE("form_1", "P8"), "10201026 0000 1111");
  // Leading blanks of the amount stay in the file (the reader drops them).
  EXPECT_NE(bytes.find("\tP7 =        300.75\r\n"), std::string::npos) << bytes;
}

// Single orders give one form per row. Line breaks inside a value are turned into blanks, so no
// value can start a new key line.
TEST_F(FormGeneratorExport, SingleOrdersOneFormEachAndNoLineBreaksFromData) {
  SETFPRZ4("BPW_1");
  Value rows = make_array({order("Jan\r\nKowalski", 100), order("Anna Nowak", 200.75)});
  // Two rows give two forms, and as no collective list exists no menu is offered.
  EXPECT_EQ(QEVWRITETO(rows, "C:\\EXP\\JEDEN.DTA", false, Value()), 2);
  EXPECT_EQ(menus, 0);
  const std::string bytes = test_files::file_bytes(root / "C" / "EXP" / "JEDEN.DTA");
  // CR and LF each become one blank, so "Jan\r\nKowalski" is written as "Jan  Kowalski" with two
  // blanks.
  EXPECT_NE(bytes.find("\tqev_ident = Jan  Kowalski\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\tP1 = Jan  Kowalski\r\n"), std::string::npos) << bytes;
  INI_FILE ini = INI_FILE::INIFILE("C:\\EXP\\JEDEN.DTA");
  EXPECT_EQ(ini.GETVALUE("formularze", "count"), "2");
  EXPECT_EQ(ini.GETVALUE("form_2", "qev_ident"), "Anna Nowak");
  EXPECT_EQ(ini.GETVALUE("form_2", "symbol"), "BPW_1");
  EXPECT_EQ(ini.GETVALUE("form_2", "P99"), "ul. Polna 1");
}

TEST_F(FormGeneratorExport, FormatIsAskedOnceAndEscKeepsItUnset) {
  // With no format chosen yet, the export asks for one first, and Enter takes the preselected
  // four-copy format.
  con->script({Event::key(key::Enter)});  // the preselected four copies
  EXPECT_EQ(QEVWRITETO(make_array({order("A", 1)}), "C:\\EXP\\A.DTA", false, Value()), 1);
  EXPECT_EQ(transfer_form_format(), "BPW4_1");
  EXPECT_EQ(con->script_left(), 0u);

  // The format is reset, so READFORMPRZ must ask again.
  reset_transfer_form_format();
  // Esc leaves the format choice, and Enter closes the message that follows.
  con->script({Event::key(key::Esc), Event::key(key::Enter)});
  EXPECT_FALSE(READFORMPRZ());
  EXPECT_TRUE(shown("Zrezygnowano z ustawienia formatu przelewów."_cp));
  EXPECT_EQ(transfer_form_format(), "");
}

// GETDTAPATH reads DirVant from QVPARAM.INI in the branch folder, in the section named after the
// data set number. It gives no value while that file is missing, and an empty text for a set with
// no section.
TEST_F(FormGeneratorExport, GeneratorDirectoryComesFromTheBranchParameters) {
  EXPECT_FALSE(GETDTAPATH());
  Value d = empty_data_set_descriptor();
  at_ref(d, dsd::Set) = Value(3);
  at_ref(d, dsd::BranchDir) = Value("C:\\ODDZ\\");
  SETDRVRNEW(d);
  EXPECT_FALSE(GETDTAPATH());
  fs::create_directories(root / "C" / "ODDZ");
  std::ofstream(root / "C" / "ODDZ" / "QVPARAM.INI", std::ios::binary)
      << "[PARAMS_3_Generator formularzy]\r\nDirVant = C:\\QEV\\\r\n[PARAMS_4_Generator formularzy]\r\nDirVant=X\r\n";
  EXPECT_EQ(GETDTAPATH().value_or("?"), "C:\\QEV\\");
  // Set 5 has no section, so the answer is an empty path rather than none.
  at_ref(d, dsd::Set) = Value(5);
  SETDRVRNEW(d);
  EXPECT_EQ(GETDTAPATH().value_or("?"), "");
}

// The writer ABANKBLSCAN finds for a registered bank asks for the file name, writes the forms and
// reports how many it wrote. When the question is left with Esc it reports 0.
TEST_F(FormGeneratorExport, StandardWriterAsksTheFileAndCountsTheForms) {
  SETFPRZ4("BPW2_1");
  ABANKPUT("102010", "Qev Druk", "C:\\EXP\\");
  auto writer = ABANKBLSCAN("102010");
  ASSERT_TRUE(writer);
  // The name is typed without an extension, and the file appears as ZLECENIA.DTA.
  con->script_text("C:\\EXP\\ZLECENIA");
  con->script({Event::key(key::PgDn)});
  int count = -1;
  EXPECT_TRUE((*writer)(make_array({order("A", 1), order("B", 2)}), count, Value(0), Value()));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(fs::exists(root / "C" / "EXP" / "ZLECENIA.DTA"));

  // Esc then Enter gives up the export. The writer still answers true but reports no form written.
  con->script({Event::key(key::Esc), Event::key(key::Enter)});
  EXPECT_TRUE((*writer)(make_array({order("A", 1)}), count, Value(0), Value()));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(shown("Rezygnacja z eksportu"));
}

TEST_F(FormGeneratorExport, FileNameCanBePickedAmongTheExportFiles) {
  SETFPRZ4("BPW4_1");
  ABANKPUT("102010", "Qev Druk", "C:\\EXP\\");
  std::ofstream(root / "C" / "EXP" / "STARY.DTA", std::ios::binary) << "stary";
  std::ofstream(root / "C" / "EXP" / "INNY.TXT", std::ios::binary) << "inny";
  // Tab opens the picker in the proposed name's directory: "..", STARY.DTA.
  // The existing file is erased ("Kasowanie") and written anew.
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn, key::Enter});
  std::string name;
  ASSERT_TRUE(READFILENAME(name, "102010"));
  EXPECT_EQ(name, "C:\\EXP\\STARY.DTA");
  EXPECT_EQ(con->script_left(), 0u);
  const std::string picker = con->shown_with("Katalog : C:\\EXP\\");
  EXPECT_NE(picker.find("STARY.DTA"), std::string::npos) << picker;
  EXPECT_EQ(picker.find("INNY.TXT"), std::string::npos) << picker;
  // The picked file is already erased when READFILENAME returns, before anything is written into
  // it.
  EXPECT_FALSE(fs::exists(root / "C" / "EXP" / "STARY.DTA"));

  // Esc in the picker keeps the proposed name.
  con->script_keys({key::Tab, key::Esc, key::PgDn});
  ASSERT_TRUE(READFILENAME(name, "102010"));
  // The proposed name starts with BP in the bank's folder and ends in .DTA.
  EXPECT_TRUE(name.starts_with("C:\\EXP\\BP")) << name;
  EXPECT_TRUE(name.ends_with(".DTA")) << name;
}

// A .DTA entry that is a link to a file outside the installation can be picked. The export
// replaces the link with an ordinary file and leaves the file behind the link as it was.
TEST_F(FormGeneratorExport, PickedLinkLeadingOutIsNeverWrittenThrough) {
  SETFPRZ4("BPW4_1");
  ABANKPUT("102010", "Qev Druk", "C:\\EXP\\");
  // The outside file sits beside the test root and is named after it, so parallel roots do not
  // share it.
  const fs::path outside = fs::path(root).parent_path() / (root.filename().string() + "_outside.DTA");
  // The guard removes the outside file even when an ASSERT leaves the test early.
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove(p); }
  } remove_outside{outside};
  std::ofstream(outside, std::ios::binary) << "poza";
  fs::create_symlink(outside, root / "C" / "EXP" / "LINK.DTA");
  auto writer = ABANKBLSCAN("102010");
  ASSERT_TRUE(writer);
  // ".." is the first entry and LINK.DTA the second. The last Enter confirms erasing.
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn, key::Enter});
  int count = -1;
  EXPECT_TRUE((*writer)(make_array({order("A", 1)}), count, Value(0), Value()));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(test_files::file_bytes(outside), "poza");
  EXPECT_FALSE(fs::is_symlink(root / "C" / "EXP" / "LINK.DTA"));
}

}  // namespace
}  // namespace kpr
