// The sender and the settings box driven by keys: what the user is told on
// each way out, a mail sent through the loopback sink, Alt+S bound after.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "framework/settings/parameter_store.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

#include "print/mail/mail_dialogs.h"
#include "print/mail/mail_settings.h"
#include "print_fixture.h"
#include "smtp_sink.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

using print_testing::SmtpSink;
namespace fs = std::filesystem;

struct MailDialogs : print_testing::PrintFixture {
  MailDialogs() {
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    colour_roles() = default_colour_roles();
    build_colour_strings();
    INITDEFPRMS();
    INITVALPRMS(Value(std::string()));
    mail_settings() = Value();
    fs::create_directories(work / "OUT");
    std::ofstream(work / "OUT" / "A.PRN", std::ios::binary) << "strona 1\x0c\r";
  }
  ~MailDialogs() override {
    SAVESETKEY({kMailKey}, Value());
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KPR_MAIL_CA_FILE");
    reset_parameter_store();
  }
  void settings(bool active, int port = 25) {
    MailForm f;
    f.active = active;
    f.server = "127.0.0.1";
    f.sender = "nadawca@firma.pl";
    f.folder = "OUT";
    f.port = port;
    ASSERT_TRUE(apply_mail_form(f));
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& a : alerts) out.push_back(a.text);
    return out;
  }
  bool sender_key_bound() {
    Value saved = SAVESETKEY({kMailKey}, Value());
    RESTSETKEY(saved);
    return at(at(saved, 1), 2).is_block();
  }
};

TEST_F(MailDialogs, EachEarlyWayOutSaysWhy) {
  EXPECT_FALSE(VANTSENDMAIL(Value("a@x.pl"), {}));
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Brak parametrów poczty."_cp)});

  alerts.clear();
  settings(false);
  EXPECT_FALSE(VANTSENDMAIL(Value("a@x.pl"), {}));
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Obsługa poczty nieaktywna."_cp)});
  EXPECT_TRUE(sender_key_bound());

  // Esc in the attachment choice: no message box follows.
  alerts.clear();
  settings(true);
  console_->push_key(key::Esc);
  EXPECT_FALSE(VANTSENDMAIL(Value("a@x.pl"), {}));
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Nie wybrano plików do wysłania."_cp)});

  // A file chosen, the box given up.
  alerts.clear();
  console_->script_keys({key::Space, key::Enter, key::Esc});
  EXPECT_FALSE(VANTSENDMAIL(Value("a@x.pl"), {}));
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Rezygnacja z wysłania poczty."_cp)});
  EXPECT_TRUE(fs::exists(work / "OUT" / "A.PRN"));
}

TEST_F(MailDialogs, AltSStartsNoSecondSenderInsideOne) {
  settings(true);
  console_->script_keys({key::Esc});
  VANTSENDMAIL(Value("a@x.pl"), {});  // Esc in the attachment choice: bound from now on
  ASSERT_TRUE(sender_key_bound());
  alerts.clear();
  // Alt+S inside the message box, which runs the key bindings.
  console_->script({Event::key(key::Enter), Event::alt_key('S'), Event::key(key::Esc)});
  EXPECT_FALSE(VANTSENDMAIL(Value("a@x.pl"), {}));
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Rezygnacja z wysłania poczty."_cp)});
  EXPECT_EQ(console_->script_left(), 0u);
}

TEST_F(MailDialogs, BodyEditorKeepsOrDropsTheEditAndPadsAShortBody) {
  std::string body = "Dzien dobry";
  console_->script({Event::key('X'), Event::key(key::Esc)});
  MOREBODY(body);
  EXPECT_EQ(body, padr("Dzien dobry", 255));
  console_->script({Event::key('X'), Event::ctrl_key('W')});
  MOREBODY(body);
  EXPECT_EQ(body, padr("Xzien dobry", 255));  // typed over: insert mode is off
  std::string long_body(70, 'a');
  console_->script({Event::ctrl_key('W')});
  MOREBODY(long_body);
  EXPECT_EQ(long_body, std::string(70, 'a'));  // 60 or more: trimmed only
}

TEST_F(MailDialogs, SendsTheChosenPrintFileAndDeletesIt) {
  SmtpSink sink(root, true);
  ASSERT_TRUE(sink.ready());
  ::setenv("KPR_MAIL_CA_FILE", sink.cert().c_str(), 1);
  settings(true, sink.port());
  // The one file under the bar; the box confirmed as it stands.
  console_->script_keys({key::Enter, key::PgDn});
  EXPECT_TRUE(VANTSENDMAIL(Value("a@x.pl;b@y.pl;"), Value(std::string("Zażółć"_cp))));
  EXPECT_EQ(last_alert(), std::string("Poczta została wysłana."_cp));
  auto msgs = sink.items("message");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(SmtpSink::part(msgs[0], "rcpt"), "a@x.pl\nb@y.pl\nnadawca@firma.pl");
  EXPECT_EQ(SmtpSink::part(msgs[0], "subject"), "Zażółć");
  EXPECT_EQ(SmtpSink::part(msgs[0], "attachment1"), "strona 1\x0c\r");
  EXPECT_FALSE(fs::exists(work / "OUT" / "A.PRN"));
}

TEST_F(MailDialogs, SettingsWithPortZeroCannotBeConfirmedWhileActive) {
  settings(false);
  Value s = mail_settings();
  at_ref(s, mail::Active) = Value(true);
  at_ref(s, mail::Port) = Value(0);
  mail_settings() = s;
  console_->push_key(key::PgDn);  // confirm: refused
  console_->push_key(key::Esc);   // the box again, given up
  VANTPARSMAIL();
  EXPECT_EQ(texts(), std::vector<std::string>{std::string("Pole nie może być puste."_cp)});
  READMAILPARAMS();
  EXPECT_FALSE(at(mail_settings(), mail::Active).logical());  // nothing written
  EXPECT_TRUE(sender_key_bound());
}

// A sender the sending cannot use is refused in its field, saying why;
// the settings stay as they were.
TEST_F(MailDialogs, ASenderTheSendingCannotUseIsRefusedWhereTyped) {
  struct Case {
    const char* typed;  // UTF-8
    const char* why;
  } cases[] = {
      {"księgowa@firma.pl", "Adres nie może zawierać polskich liter ani innych znaków;spoza ASCII"},
      {"ksiegowa.firma.pl", "Adres musi mieć postać nazwa@domena."},
      {"biuro @firma.pl", "W adresie nie może być odstępów"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    settings(true);
    alerts.clear();
    // Down to the sender (past the server and the password button), the
    // address typed over, Enter: refused, the cursor stays; Esc leaves.
    for (int k : {key::Down, key::Down, key::Down, key::CtrlY}) console_->push_key(k);
    for (char ch : cp::from_utf8(c.typed)) console_->push_key(static_cast<unsigned char>(ch));
    console_->push_key(key::Enter);
    console_->push_key(key::Esc);
    VANTPARSMAIL();
    ASSERT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
    EXPECT_TRUE(texts()[0].starts_with(std::string("Niepoprawny adres nadawcy.;"_cp))) << cp::to_utf8(texts()[0]);
    EXPECT_NE(texts()[0].find(cp::from_utf8(c.why)), std::string::npos) << cp::to_utf8(texts()[0]);
    READMAILPARAMS();
    EXPECT_EQ(at(mail_settings(), mail::Sender).text(), "nadawca@firma.pl");
  }
  // A usable address goes through the field and is written on confirmation.
  settings(true);
  alerts.clear();
  for (int k : {key::Down, key::Down, key::Down, key::CtrlY}) console_->push_key(k);
  for (char ch : std::string("ksiegowa@firma.pl")) console_->push_key(ch);
  console_->push_key(key::Enter);
  console_->push_key(key::PgDn);
  VANTPARSMAIL();
  EXPECT_EQ(texts(), std::vector<std::string>{});
  READMAILPARAMS();
  EXPECT_EQ(at(mail_settings(), mail::Sender).text(), "ksiegowa@firma.pl");
}

}  // namespace
}  // namespace kpr
