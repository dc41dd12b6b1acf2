/*
 * Checks the texts used to build error messages. ERRDOSDESC gives the Polish description of a DOS
 * code: empty for 0 and a generic text for unknown codes such as 99. ERRDESC, ERRTYPE and ERRDOS
 * each build one part of the message from an ErrorObject.
 */
#include <gtest/gtest.h>

#include "framework/errors/error_texts.h"
#include "platform/core/cp852.h"

using namespace kpr;

TEST(ErrorTexts, DosCodes) {
  EXPECT_EQ(ERRDOSDESC(0), "");
  EXPECT_EQ(ERRDOSDESC(45), std::string("; Zarezerwowane."_cp));
  EXPECT_EQ(ERRDOSDESC(99), std::string("Nierozpoznany błąd."_cp));
  EXPECT_EQ(ERRDOSDESC(32), std::string("Zbiór w użyciu z innego stanowiska (sharing)."_cp));
  EXPECT_EQ(ERRDOSDESC(88), std::string("Błędne dane sieci."_cp));
}

TEST(ErrorTexts, DescriptionTypeAndDos) {
  ErrorObject e;
  e.severity = 2;
  e.subsystem = "DBFNTX";
  e.sub_code = 1001;
  e.description = "Open error";
  e.filename = "KPRROCZ.DBF";
  e.os_code = 32;
  EXPECT_EQ(ERRDESC(e), "Open error KPRROCZ.DBF");
  EXPECT_EQ(ERRTYPE(e), std::string("Błąd DBFNTX/1001"_cp));
  // The DOS part starts with ';' and ends with the code in brackets.
  EXPECT_EQ(ERRDOS(e), std::string(";Zbiór w użyciu z innego stanowiska (sharing). (DOS 32)"_cp));
}
