// The sender's two lists on the in-memory console, in the registers'
// installation where the customers live in their data group's folder
// ("C:\KL\"), apart from the ledger's year: the customers marked for the
// recipients, and the attachment chooser with its whole title.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "data/table_access.h"
#include "platform/core/cp852.h"
#include "platform/table/work_area.h"
#include "framework/data_sets/data_sets.h"
#include "print/mail/mail_dialogs.h"
#include "print/mail/mail_settings.h"
#include "registers/customers_table.h"
#include "tests/registers/customer_register_tables.h"
#include "tests/registers/registers_fixture.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

struct MailChoices : RegistersFixture {
  void SetUp() override {
    RegistersFixture::SetUp();
    testing_support::make_customer_register_tables();
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "AP"));
    table::Area& k = table::area(customer_table::Customers);
    for (auto [symbol, name, mail] :
         {std::tuple{"K1", "Firma A", "a@x.pl"}, {"K2", "Firma B", ""}, {"K3", "Firma C", "c@z.pl"}}) {
      ASSERT_TRUE(k.append_blank());
      k.put("KLIENT", Value(symbol));
      k.put("NAZWA1", Value(name));
      k.put("TELEX", Value(mail));
    }
    k.commit();
    VANTCLOSE(Value(customer_table::Customers));
  }
};

TEST_F(MailChoices, TheCustomerChoiceReachesTheCustomersOfTheDataSet) {
  ASSERT_TRUE(fs::exists(host("KL", "KLIENCI.DBF")));
  ASSERT_FALSE(fs::exists(ledger_dir / "KLIENCI.DBF"));
  // Every customer marked: the addresses of those that have one; the
  // table was opened for the choice only.
  con->script_keys({'+', key::Enter});
  EXPECT_EQ(customer_mail_addresses(), "a@x.pl;c@z.pl;");
  EXPECT_EQ(table::area_of("KL"), 0);
  EXPECT_FALSE(fs::exists(ledger_dir / "KLIENCI.DBF")) << "nothing made in the ledger's folder";

  // Open already: it stays open, on the record it was on.
  ASSERT_TRUE(VANTOPEN(customer_table::Customers));
  table::Area& k = table::area(customer_table::Customers);
  k.go_to(2);
  con->script_keys({'+', key::Enter});
  EXPECT_EQ(customer_mail_addresses(), "a@x.pl;c@z.pl;");
  EXPECT_NE(table::area_of("KL"), 0);
  EXPECT_EQ(k.recno(), 2u);
  VANTCLOSE(Value(customer_table::Customers));
}

TEST_F(MailChoices, TheAttachmentChooserShowsItsWholeTitleAndFooter) {
  const fs::path folder = root / "WYSYLKA";
  fs::create_directories(folder);
  std::ofstream(folder / "A.PRN") << "x";
  con->script_keys({key::Esc});
  EXPECT_TRUE(choose_attachments(folder.string()).empty());
  EXPECT_NE(con->shown_with("Wybór załączników do wysyłki"), "") << (con->shown.empty() ? "" : con->shown.back());
  EXPECT_NE(con->shown_with("Wszystkie pliki (*.*)  F2-filtr  Spacja-zaznaczenie"), "");
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// The addresses chosen with "Wybór" show in "Adresat" while the cursor
// still stands on "Wybór".
TEST_F(MailChoices, TheChosenAddressesShowInTheRecipientFieldAtOnce) {
  const Value saved = SETDRVRTAKE();
  Value set = empty_data_set_descriptor();
  at_ref(set, 1) = Value(1);
  at_ref(set, 4) = Value(1);
  SETDRVRNEW(set);
  const fs::path folder = root / "WYSYLKA";
  fs::create_directories(folder);
  std::ofstream(folder / "A.PRN") << "x";
  mail_settings() = Value::array({Value(true), Value("127.0.0.1"), Value("nadawca@firma.pl"), Value(""), Value(false),
                                  Value(25), Value(folder.string()), Value(false), Value(false)});
  // The one file under the bar; "Wybór"; every customer marked; then the
  // message is left, and its end told.
  con->script_keys({key::Enter, key::Down, key::Enter, '+', key::Enter, key::Esc, key::Enter});
  EXPECT_FALSE(VANTSENDMAIL(Value(), Value("Faktury")));
  SETDRVRNEW(saved);
  mail_settings() = Value();
  ASSERT_EQ(con->script_left(), 0u);
  // The screen the Esc met: the message box, "Adresat" filled.
  std::string at_esc;
  for (const std::string& dump : con->shown)
    if (dump.find("Przygotowanie wiadomości") != std::string::npos) at_esc = dump;
  EXPECT_NE(at_esc.find("Adresat: a@x.pl;c@z.pl;"), std::string::npos) << at_esc;
}

}  // namespace
}  // namespace kpr
