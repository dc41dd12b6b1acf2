/*
 * Tests the helpers behind ledger column codes: typed codes padded or cut to the length in MEMDLK
 * and checked, codes shown through a picture taken from the definitions table, column numbers and
 * month texts, the zero-amount switch, year folders and the parameter file, the list of years,
 * index rebuilds and the book lookup. Each test sets the parameters it needs with vars::set, calls
 * the helper and checks its result and the message boxes gathered in `boxes`. Where a box is
 * expected, an Enter is scripted first so that the box is answered instead of waiting.
 */
#include "ledger/ledger_codes.h"

#include <gtest/gtest.h>

#include <memory>

#include "ledger/archive_years.h"
#include "platform/core/cp852.h"
#include "tests/ledger/ledger_fixture.h"
#include "platform/text/codepage.h"
#include "ui/forms/get.h"

using namespace kpr;

namespace {

struct LedgerCodes : kpr::testing_support::LedgerFixture {};

TEST_F(LedgerCodes, ColumnEntryIsPaddedAndChecked) {
  vars::set("MEMDLK", Value(5));
  vars::set("MEMKSO", Value(false));
  struct Case {
    std::string typed, stored;
    bool accepted;
    std::string message;
  };
  // With MEMDLK 5: "7" is padded with zeros to 70000 and accepted, and "0700100" is cut to 07001
  // and accepted. "07-1" is padded to "07-10" and "1.5" to "1.500" but both are refused, and an
  // empty entry is refused with its own message.
  const std::vector<Case> cases = {
      {"7", "70000", true, ""},
      {"07-1", "07-10", false, "Nieprawidłowa kolumna"},
      {"0700100", "07001", true, ""},
      {"", "", false, "Kolumna nie może być pusta"},
      {"1.5", "1.500", false, "Nieprawidłowa kolumna"},
  };
  for (const Case& c : cases) {
    boxes.clear();
    auto cell = std::make_shared<Value>(Value(padr(c.typed, 13)));
    Value field = new_get(0, 0, cell_block(cell), "KONTO");
    answers.clear();
    con->script({Event::key(key::Enter)});
    EXPECT_EQ(F_KONTO(*as_get(field)), c.accepted) << c.typed;
    EXPECT_EQ(std::string(rtrim(cell->text())), c.stored) << c.typed;
    EXPECT_EQ(cell->text().size(), 13u) << "the field keeps its width";
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.typed;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.typed;
      EXPECT_EQ(boxes[0], std::string(cp::from_utf8(c.message))) << c.typed;
    }
  }
}

TEST_F(LedgerCodes, DisplayTextAndPicture) {
  vars::set("MEMDLK", Value(5));
  // With no definitions table, the picture falls back to "@R ##-###". K2S trims trailing blanks
  // and leaves a two-character code unsplit; at length 7 the dash still comes after the second
  // character.
  EXPECT_EQ(PIS_PICT(), "@R ##-###");
  EXPECT_EQ(K2S("07001"), "07-001");
  EXPECT_EQ(K2S("07"), "07");
  EXPECT_EQ(K2S("07           "), "07");
  vars::set("MEMDLK", Value(7));
  EXPECT_EQ(K2S("0700123"), "07-00123");
  EXPECT_TRUE(boxes.empty()) << "a missing definitions table is no error";
}

TEST_F(LedgerCodes, ColumnDefinitionsGiveThePictureAndTheName) {
  vars::set("MEMDLK", Value(5));
  ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "APE"));
  table::Area& d = table::area(kpr_table::ColumnDefinitions);
  auto add = [&](const char* code, const char* name, const char* mask) {
    ASSERT_TRUE(d.append_blank());
    d.put("KONTO", Value(code));
    d.put("NAZWA", Value(name));
    d.put("STRUKT", Value(mask));
    d.commit();
  };
  add("07", "Sprzedaz", "##-###");
  add("071", "Sprzedaz towarow", "##-#-##");
  add("10", "Zakup", "##-###");
  // "07123" matches both "07" and "071", and the later "071" mask ##-#-## gives 07-1-23. "07200"
  // matches only "07" and keeps ##-###.
  EXPECT_EQ(PIS_PICT(Value("07123")), "@R ##-#-##") << "the last matching definition of the chain wins";
  EXPECT_EQ(K2S("07123"), "07-1-23");
  EXPECT_EQ(K2S("07200"), "07-200");
  EXPECT_EQ(SKOK_NAZ("071", Value("?")), "Sprzedaz towarow");
  // No definition matches "09", so SKOK_NAZ returns the default it was given.
  EXPECT_EQ(SKOK_NAZ("09", Value("brak")), "brak");
}

TEST_F(LedgerCodes, ColumnNumberAndMonthTexts) {
  EXPECT_EQ(KOLUMNA("07001"), 7);
  EXPECT_EQ(KOLUMNA("     "), 0);
  EXPECT_EQ(KOLUMNA("12"), 12);
  vars::set("MEMMC", Value("200907"));
  // With MEMMC 200907, the number 13 gives 2009/07/13 and 11 gives 2009/11. With the second
  // argument true, 13 gives 2009/13, and the text "3" is padded to 2009/03.
  EXPECT_EQ(MCNUMPRAWD(Value(13)), "2009/07/13");
  EXPECT_EQ(MCNUMPRAWD(Value(13), true), "2009/13");
  EXPECT_EQ(MCNUMPRAWD(Value("3")), "2009/03");
  EXPECT_EQ(MCNUMPRAWD(Value(11)), "2009/11");
  EXPECT_EQ(MCFIN("200907"), 7);
  EXPECT_EQ(STRMCFIN(3), "03");
  EXPECT_EQ(STRMCFIN(12), "12");
}

TEST_F(LedgerCodes, ZeroAmountsFollowTheSwitch) {
  vars::set("MEMDEKR0", Value(true));
  EXPECT_TRUE(OK_WART(Value(0)));
  vars::set("MEMDEKR0", Value(false));
  con->script({Event::key(key::Enter)});
  EXPECT_FALSE(OK_WART(Value(0)));
  EXPECT_TRUE(shown(std::string("Wartość musi być różna od zera."_cp)));
  EXPECT_TRUE(OK_WART(Value(0.01)));
}

TEST_F(LedgerCodes, YearDirectoriesAndTheParameterFile) {
  EXPECT_EQ(SETARCH("15_KPR"), "C:\\KPR\\");
  EXPECT_EQ(GETMEMFILE(), "C:\\KPR\\QevKPRme.mem");
  // The stub sends the AR_KPR alias to the archive root and every other alias to the ledger root.
  // With the archive on, both the year folder and the parameter file move under ARCH\200901.
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).text() == "AR_KPR" ? "C:\\KPR\\ARCH\\" : "C:\\KPR\\");
  });
  vars::set("MEMMC", Value("200901"));
  SETARCHIWUM(Value(true));
  EXPECT_EQ(SETARCH("01_BA1"), "C:\\KPR\\ARCH\\200901\\");
  EXPECT_EQ(GETMEMFILE(), "C:\\KPR\\ARCH\\200901\\QevKPRme.mem");
  SETARCHIWUM(Value(false));
}

TEST_F(LedgerCodes, YearListStartsWithTheCurrentYear) {
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).text() == "AR_KPR" ? "C:\\KPR\\ARCH\\" : "C:\\KPR\\");
  });
  SETCURRMC(Value("201001"));
  std::filesystem::create_directories(ledger_dir / "ARCH" / "200901");
  std::filesystem::create_directories(ledger_dir / "ARCH" / "200801");
  // The current month comes first, followed by the archive folders. Once ARCH is removed, only the
  // current month is left and one box names the missing folder.
  EXPECT_EQ(GETARCHDIR(), (std::vector<std::string>{"201001", "200801", "200901"}));
  EXPECT_TRUE(boxes.empty());
  std::filesystem::remove_all(ledger_dir / "ARCH");
  con->script({Event::key(key::Enter)});
  EXPECT_EQ(GETARCHDIR(), (std::vector<std::string>{"201001"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Brak folderu dla danych archiwalnych C:\\KPR\\ARCH\\"), std::string::npos);
}

TEST_F(LedgerCodes, IndexRebuildNeedsAKnownMode) {
  con->script({Event::key(key::Enter)});
  // An unknown mode is refused with a message. Mode "I" on the open register succeeds and leaves
  // its area closed.
  EXPECT_FALSE(INDREORG("X", kpr_table::ColumnRegister));
  EXPECT_TRUE(shown(std::string("Błędny parametr funkcji,"_cp)));
  ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "APEC"));
  EXPECT_TRUE(INDREORG("I", kpr_table::ColumnRegister));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

TEST_F(LedgerCodes, BookLookupOpensAndClosesTheBook) {
  ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "APE"));
  table::Area& b = table::area(kpr_table::Book);
  ASSERT_TRUE(b.append_blank());
  b.put("KONTO", Value("07001"));
  b.commit();
  VANTCLOSE(Value(kpr_table::Book));
  EXPECT_FALSE(KONTONOTEXIST("07001"));
  EXPECT_TRUE(KONTONOTEXIST("10000"));
  EXPECT_FALSE(table::area(kpr_table::Book).used());
}

}  // namespace
