// The mail settings in the parameter store, sending a prepared message with
// the current settings (through the loopback sink), deleting what was sent
// only where safe, and the addresses OPENWWW hands on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "framework/settings/ini_file.h"
#include "framework/settings/parameter_store.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "print/mail/mail_password.h"
#include "print/mail/mail_settings.h"
#include "print_fixture.h"
#include "smtp_sink.h"

namespace kpr {
namespace {

using print_testing::SmtpSink;
namespace fs = std::filesystem;

// Each test gets its own configuration folder, and the mail key file follows XDG_CONFIG_HOME.
// Fresh default and value parameters are set up, and the in-memory mail settings are emptied so
// nothing from an earlier test is read. The destructor removes both environment variables and
// resets the store.
struct MailSettingsTest : print_testing::PrintFixture {
  MailSettingsTest() {
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    INITDEFPRMS();
    INITVALPRMS(Value(std::string()));
    // mail_settings() returns an assignable reference. Emptying it leaves READMAILPARAMS to fill
    // it from the store or from the defaults.
    mail_settings() = Value();
  }
  ~MailSettingsTest() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KPR_MAIL_CA_FILE");
    reset_parameter_store();
  }
  // The raw value file shows whether any password text was written to the store in clear.
  std::string value_file() { return test_files::file_bytes(install / "WPARVAL.INI"); }
  // Active settings for the sink on the port, with the sink's password.
  static MailForm sink_form(int port, const std::string& folder) {
    MailForm f;
    f.active = true;
    f.server = "127.0.0.1";
    f.sender = "nadawca@firma.pl";
    f.port = port;
    f.folder = folder;
    // A form carries a new password only when password_typed is set. Where a form read back from
    // the settings is applied without it, the stored password is kept.
    f.password_typed = true;
    f.password = "Tajne#Haslo1";
    return f;
  }
  // Reading back from the store shows what was actually written, not what is only in memory.
  Value stored_mail() {
    READMAILPARAMS();
    return mail_settings();
  }
};

TEST_F(MailSettingsTest, DefaultsWithoutAStoredList) {
  READMAILPARAMS();
  Value s = mail_settings();
  // With no MAIL value stored, the defaults form a list of nine entries indexed by the mail::
  // names.
  ASSERT_EQ(s.arr().size(), 9u);
  EXPECT_FALSE(at(s, mail::Active).logical());
  EXPECT_EQ(at(s, mail::Port).number(), 25);
  EXPECT_TRUE(at(s, mail::DeleteSent).logical());
  EXPECT_TRUE(at(s, mail::CopyToSender).logical());
  EXPECT_EQ(at(s, mail::Password).text(), "");
}

// An active configuration with port 0 fails the form check and is not applied. An inactive one is
// accepted, stored with port 25, and has spaces trimmed from the server name.
TEST_F(MailSettingsTest, PortZeroCannotBeConfirmedWhileActiveAndIsWrittenAs25) {
  MailForm f;
  f.active = true;
  f.server = " smtp.firma.pl ";
  f.sender = "biuro@firma.pl";
  f.folder = "WYSYLKA";
  f.port = 0;
  EXPECT_FALSE(mail_form_error(f).empty());
  EXPECT_FALSE(apply_mail_form(f));
  f.active = false;  // inactive settings may keep an empty port
  EXPECT_TRUE(apply_mail_form(f));
  EXPECT_EQ(at(stored_mail(), mail::Port).number(), 25);
  EXPECT_EQ(at(stored_mail(), mail::Server).text(), "smtp.firma.pl");

  // Settings somebody stored with 0 go back as 25.
  Value s = default_mail_settings();
  // Storing the list directly with UPDATEVALPRM bypasses the form check, as settings written some
  // other way would.
  at_ref(s, mail::Port) = Value(0);
  ASSERT_TRUE(UPDATEVALPRM("MAIL", Value(std::string()), s));
  READMAILPARAMS();
  // Reading keeps the stored 0 as it is; only WRITEMAILPARAMS turns it into 25.
  EXPECT_EQ(at(mail_settings(), mail::Port).number(), 0);
  ASSERT_TRUE(WRITEMAILPARAMS());
  EXPECT_EQ(at(stored_mail(), mail::Port).number(), 25);
}

TEST_F(MailSettingsTest, PasswordIsStoredSealedAndOlderScrambleIsResealedOnSave) {
  READMAILPARAMS();
  MailForm f = mail_form_from_settings();
  f.password_typed = true;
  // The surrounding spaces are dropped, so the sealed value opens as "Tajne#Haslo1".
  f.password = " Tajne#Haslo1 ";
  ASSERT_TRUE(apply_mail_form(f));
  EXPECT_EQ(value_file().find("Tajne"), std::string::npos);
  std::string stored = at(stored_mail(), mail::Password).text();
  EXPECT_TRUE(stored.starts_with(kSealedPasswordMark));
  EXPECT_EQ(CODEPASSWD(stored), "Tajne#Haslo1");

  // An older installation's value: read as it is, sealed after "OK".
  Value s = default_mail_settings();
  // The older scrambled form is stored directly, without going through the form.
  at_ref(s, mail::Password) = Value(scramble_password("stare"));
  ASSERT_TRUE(UPDATEVALPRM("MAIL", Value(std::string()), s));
  READMAILPARAMS();
  // CODEPASSWD opens both the older scramble and the sealed form, so the old value reads back as
  // typed.
  EXPECT_EQ(CODEPASSWD(at(mail_settings(), mail::Password).text()), "stare");
  // A form taken from the settings, without password_typed, keeps the stored password. Applying it
  // writes the password again, now in the sealed form.
  ASSERT_TRUE(apply_mail_form(mail_form_from_settings()));
  stored = at(stored_mail(), mail::Password).text();
  EXPECT_TRUE(stored.starts_with(kSealedPasswordMark));
  EXPECT_EQ(CODEPASSWD(stored), "stare");
}

// The configured folder is WYSYLKA, so after a successful send ROK.PRN inside it is deleted.
// KPRROCZ.DBF lies outside the folder and is not a print file, so it is kept (see
// DeletionIsLimitedToTheFolderOrPrintFiles).
TEST_F(MailSettingsTest, SendsWithTheSettingsAndDeletesOnlyWhatIsSafe) {
  SmtpSink sink(root, true);
  ASSERT_TRUE(sink.ready());
  ::setenv("KPR_MAIL_CA_FILE", sink.cert().c_str(), 1);
  fs::create_directories(work / "WYSYLKA");
  std::ofstream(work / "WYSYLKA" / "ROK.PRN", std::ios::binary) << "wydruk\x0c\r";
  std::ofstream(work / "KPRROCZ.DBF", std::ios::binary) << "tabela";
  MailForm f = sink_form(sink.port(), "WYSYLKA");
  // Setting log on makes the send write the log that is read back from work/kMailLogFile.
  f.log = true;
  ASSERT_TRUE(apply_mail_form(f));

  MailDraft d;
  d.recipients = "a@x.pl;b@y.pl;";
  // The _cp literals are in the program's code page; the sink reports the subject decoded to
  // UTF-8.
  d.subject = std::string("Zażółć"_cp);
  d.body = std::string("Treść"_cp);
  d.attachments = {"WYSYLKA/ROK.PRN", "KPRROCZ.DBF"};
  ASSERT_TRUE(send_prepared_mail(d));
  EXPECT_EQ(last_alert(), std::string("Poczta została wysłana."_cp));
  auto msgs = sink.items("message");
  ASSERT_EQ(msgs.size(), 1u);
  // The sender follows the two recipients in the envelope, as with send_mail directly.
  EXPECT_EQ(SmtpSink::part(msgs[0], "rcpt"), "a@x.pl\nb@y.pl\nnadawca@firma.pl");
  EXPECT_EQ(SmtpSink::part(msgs[0], "auth"), "True");
  EXPECT_EQ(SmtpSink::part(msgs[0], "subject"), "Zażółć");
  EXPECT_EQ(SmtpSink::part(msgs[0], "attachment1"), "wydruk\x0c\r");
  EXPECT_FALSE(fs::exists(work / "WYSYLKA" / "ROK.PRN"));
  EXPECT_TRUE(fs::exists(work / "KPRROCZ.DBF"));
  // The log keeps the recipients and the server's 250 answer, but not the password or the AUTH
  // exchange.
  std::string log = test_files::file_bytes(work / kMailLogFile);
  EXPECT_NE(log.find("a@x.pl b@y.pl"), std::string::npos);
  EXPECT_NE(log.find("250"), std::string::npos);
  EXPECT_EQ(log.find("Tajne"), std::string::npos);
  EXPECT_EQ(log.find("AUTH"), std::string::npos);
}

TEST_F(MailSettingsTest, FailedSendKeepsAttachmentsAndShowsTheFailure) {
  // Because the sink is plain, the password cannot be sent. The failure comes from the transfer
  // after connecting, and the attachment must survive it.
  SmtpSink sink(root, false);  // no STARTTLS while a password is set
  ASSERT_TRUE(sink.ready());
  std::ofstream(work / "A.PRN", std::ios::binary) << "x";
  MailForm f = sink_form(sink.port(), ".");
  ASSERT_TRUE(apply_mail_form(f));
  MailDraft d;
  d.recipients = "a@x.pl";
  d.attachments = {"A.PRN"};
  EXPECT_FALSE(send_prepared_mail(d));
  const std::string failed = std::string("Wystąpił błąd podczas wysyłania poczty.;"_cp);
  // The reason follows: the library's, as the link could not be encrypted.
  EXPECT_TRUE(last_alert().starts_with(failed)) << last_alert();
  // At least a few characters of reason must follow the heading and its separating semicolon.
  EXPECT_GT(last_alert().size(), failed.size() + 5) << last_alert();
  EXPECT_TRUE(sink.items("auth").empty());
  EXPECT_TRUE(fs::exists(work / "A.PRN"));

  // A CRLF in the address is refused by the check, which gives its own reason. The connect count
  // stays at one, from the first attempt only.
  d.recipients = "a@x.pl\r\nRCPT TO:<c@z.pl>";
  EXPECT_FALSE(send_prepared_mail(d));
  EXPECT_EQ(last_alert(), failed + std::string("Niepoprawny adres adresata."_cp));
  EXPECT_EQ(sink.items("connect").size(), 1u);  // only the first attempt connected
}

// The failure box says why: the check's reason before any connection, or
// the server's answer.
TEST_F(MailSettingsTest, TheFailureBoxGivesTheReason) {
  SmtpSink sink(root, false);
  ASSERT_TRUE(sink.ready());
  const std::string failed = std::string("Wystąpił błąd podczas wysyłania poczty.;"_cp);
  struct Case {
    std::string sender, password, recipients, reason;
  } cases[] = {
      // Settings stored before the dialog checked the sender.
      {std::string("księgowa@firma.pl"_cp), "", "a@x.pl",
       std::string("Niepoprawny adres nadawcy.;Adres nie może zawierać polskich liter ani innych znaków;"
                   "spoza ASCII: serwer poczty go nie przyjmie."_cp)},
      {"nadawca@firma.pl", "", " ; ", "Brak adresata."},
      {"nadawca@firma.pl", "", "odrzuc@x.pl", std::string("Odpowiedź serwera: 550 5.1.1 Brak skrzynki odrzuc"_cp)},
  };
  // Every case uses an empty password over the plain sink, so only the stated reason can stop the
  // send. The sender is written straight into the in-memory settings after applying the form,
  // which bypasses the form's check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender + " " + c.recipients);
    MailForm f = sink_form(sink.port(), ".");
    f.password = c.password;
    f.password_typed = true;
    ASSERT_TRUE(apply_mail_form(f));
    at_ref(mail_settings(), mail::Sender) = Value(c.sender);
    MailDraft d;
    d.recipients = c.recipients;
    EXPECT_FALSE(send_prepared_mail(d));
    EXPECT_TRUE(last_alert().starts_with(failed)) << last_alert();
    EXPECT_NE(last_alert().find(c.reason), std::string::npos) << last_alert();
  }
  // The non-ASCII sender and the empty recipient list are refused before connecting. Only the 550
  // case reaches the sink, and no message is accepted.
  EXPECT_EQ(sink.items("connect").size(), 1u) << "the checks fail before connecting";
  EXPECT_TRUE(sink.items("message").empty());
}

// With a folder set, a file directly inside it may be deleted whatever its extension. A file
// outside the folder, or a path leaving it through "..", may not. With no folder, a .PRN file in
// either case is deletable and a .DBF file is not.
TEST_F(MailSettingsTest, DeletionIsLimitedToTheFolderOrPrintFiles) {
  fs::create_directories(work / "OUT");
  struct Case {
    std::string file, folder;
    bool deletable;
  } cases[] = {
      {"OUT/A.PRN", "OUT", true},   {"OUT/KPRROCZ.DBF", "OUT", true}, {"KPRROCZ.DBF", "OUT", false},
      {"OUT/../A.PRN", "OUT", false}, {"A.PRN", "", true},             {"a.prn", "", true},
      {"KPRROCZ.DBF", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(deletable_after_sending(c.file, c.folder), c.deletable) << c.file;
}

TEST_F(MailSettingsTest, WebAddresses) {
  struct Case {
    std::string address, opened;
  } cases[] = {
      {"www.firma.pl", "http://www.firma.pl"}, {"https://firma.pl/a", "https://firma.pl/a"},
      {"mailto:a@x.pl", "mailto:a@x.pl"},      {"file:///x", ""},
      {"-x", ""},                              {"javascript:alert(1)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(web_address_to_open(c.address), c.opened) << c.address;

  // The opener gets the one argument; a refused address starts nothing.
  fs::path script = root / "opener.sh";
  // Each run appends the argument count and the first argument. The single expected line proves
  // one call with exactly one argument, and shows that the refused addresses started nothing.
  std::ofstream(script) << "#!/bin/sh\necho \"$#:$1\" >> " << (root / "opened.txt").string() << "\n";
  // owner_all includes execute permission, so the script can be run as the opener.
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("KPR_OPEN_PROGRAM", script.c_str(), 1);
  EXPECT_TRUE(OPENWWW("www.firma.pl"));
  EXPECT_FALSE(OPENWWW("file:///x"));
  EXPECT_FALSE(OPENWWW("-x"));
  ::unsetenv("KPR_OPEN_PROGRAM");
  EXPECT_EQ(test_files::file_bytes(root / "opened.txt"), "1:http://www.firma.pl\n");
}

}  // namespace
}  // namespace kpr
