// Mail through a loopback SMTP sink: STARTTLS before AUTH, recipients, the
// encoded subject, attachments byte for byte, the refusals that must come
// before the password or any command leaves, and the sending log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "print/mail/mail_password.h"
#include "print/mail/mail_sender.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "smtp_sink.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using print_testing::SmtpSink;

// Each test gets a fresh folder from mkdtemp that serves as the installation root. TearDown
// restores the previous root before deleting the folder. request() builds a complete MailRequest
// aimed at one sink, so each test changes only the fields it is about.
class MailSender : public ::testing::Test {
 protected:
  // The scratch folder is the installation: the sending log is written
  // inside one only.
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/kpr_mail_XXXXXX";
    dir = ::mkdtemp(tmpl);
    // The root in force before the test is kept so TearDown can put it back; otherwise later tests
    // in the process would see a deleted folder as the installation.
    saved_root = paths::root();
    paths::set_root(dir.string());
  }
  void TearDown() override {
    ::unsetenv("KPR_MAIL_CA_FILE");
    paths::set_root(saved_root);
    fs::remove_all(dir);
  }
  // Pointing KPR_MAIL_CA_FILE at the sink's own certificate lets the TLS handshake with the
  // loopback sink verify. Tests that want verification to fail overwrite the variable after
  // calling this.
  MailRequest request(const SmtpSink& sink) {
    ::setenv("KPR_MAIL_CA_FILE", sink.cert().c_str(), 1);
    MailRequest r;
    r.server = "127.0.0.1";
    r.port = sink.port();
    r.sender = "nadawca@firma.pl";
    // The trailing semicolon leaves an empty piece, which split_recipients drops, so exactly two
    // recipients remain (see SplitAndCheck).
    r.recipients = split_recipients("a@x.pl;b@y.pl;");
    // The sender is added to the envelope, so the sink records three RCPT addresses in this order:
    // the two recipients, then the sender (checked where the rcpt part is compared).
    r.extra_envelope = {r.sender};
    r.subject = "Za\xBF\xF3\xB3\xE6";  // "Zażółć" in ISO-8859-2
    r.body = "Tre\xB6\xE6 wiadomo\xB6" "ci\r\n";
    // A non-empty password makes the send authenticate. Tests that must not need TLS or AUTH clear
    // it.
    r.password = "Tajne#Haslo1";
    return r;
  }
  fs::path dir;
  std::string saved_root;
};

// The sink made with true is the one whose messages report tls True. With a password set, this
// covers the whole path: STARTTLS, AUTH, envelope, encoded subject, attachment and log.
TEST_F(MailSender, SendsOverStartTlsWithAuthSubjectAndAttachment) {
  SmtpSink sink(dir, true);
  ASSERT_TRUE(sink.ready());
  // The explicit length keeps the NUL and the bytes after it; without it the string would stop at
  // \x00. The 20 bytes are 9 for "linia 1\r\n", 4 for \x0c \r \xff \x00, and 7 for " koniec".
  std::string bytes("linia 1\r\n\x0c\r\xff\x00 koniec", 20);
  // Binary mode writes the CR, form feed, 0xFF and NUL unchanged, so the byte-for-byte comparison
  // of attachment1 is meaningful.
  std::ofstream(dir / "RAPORT.PRN", std::ios::binary) << bytes;
  MailRequest r = request(sink);
  // Each attachment pairs the path read from disk with the name the message carries.
  r.attachments = {{(dir / "RAPORT.PRN").string(), "RAPORT.PRN"}};
  r.log_file = (dir / "POCZTA.LOG").string();
  MailResult res = send_mail(r);
  ASSERT_TRUE(res.sent) << res.error;

  auto msgs = sink.items("message");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(SmtpSink::part(msgs[0], "rcpt"), "a@x.pl\nb@y.pl\nnadawca@firma.pl");
  EXPECT_EQ(SmtpSink::part(msgs[0], "tls"), "True");
  EXPECT_EQ(SmtpSink::part(msgs[0], "auth"), "True");
  EXPECT_EQ(SmtpSink::part(msgs[0], "subject"), "Zażółć");
  // subject is the decoded text, while subject_raw is the header as sent, which must be a base64
  // encoded word tagged with the ISO-8859-2 charset.
  EXPECT_TRUE(SmtpSink::part(msgs[0], "subject_raw").starts_with("=?ISO-8859-2?B?"));
  EXPECT_EQ(SmtpSink::part(msgs[0], "attachment1"), bytes);
  EXPECT_EQ(SmtpSink::part(msgs[0], "attachment1.name"), "RAPORT.PRN");
  EXPECT_EQ(SmtpSink::part(msgs[0], "body_charset"), "iso-8859-2");
  EXPECT_EQ(SmtpSink::part(msgs[0], "priority"), "3");
  // Every AUTH the sink saw must have happened after TLS was up, so the password never crossed the
  // link in clear.
  for (auto& a : sink.items("auth")) EXPECT_EQ(SmtpSink::part(a, "tls"), "True");

  // The log names the recipients space-separated on one line and keeps the server's 250 answer. It
  // must not contain the password or any trace of the AUTH exchange.
  std::string log = test_files::file_bytes(dir / "POCZTA.LOG");
  EXPECT_NE(log.find("a@x.pl b@y.pl nadawca@firma.pl"), std::string::npos) << log;
  EXPECT_NE(log.find("250 Przyjeto wiadomosc"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tajne#Haslo1"), std::string::npos);
  EXPECT_EQ(log.find("AUTH"), std::string::npos);
}

TEST_F(MailSender, NonAsciiAttachmentNameAndHighPriorityArrive) {
  SmtpSink sink(dir, true);
  ASSERT_TRUE(sink.ready());
  std::ofstream(dir / "a.txt", std::ios::binary) << "x";
  MailRequest r = request(sink);
  r.password.clear();
  r.priority = 1;
  // The display name uses the same ISO-8859-2 bytes as the subject; the sink must report it
  // decoded.
  r.attachments = {{(dir / "a.txt").string(), "Za\xBF\xF3\xB3\xE6 1.txt"}};
  ASSERT_TRUE(send_mail(r).sent);
  auto msgs = sink.items("message");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(SmtpSink::part(msgs[0], "attachment1.name"), "Zażółć 1.txt");
  EXPECT_EQ(SmtpSink::part(msgs[0], "priority"), "1");
  EXPECT_EQ(SmtpSink::part(msgs[0], "tls"), "True");  // offered, so used even without a password
  EXPECT_EQ(SmtpSink::part(msgs[0], "auth"), "False");
}

// The sink made with false offers no STARTTLS. With a password set, the send must fail before any
// AUTH, and no message may be accepted.
TEST_F(MailSender, PasswordNeverGoesOverAPlainLink) {
  SmtpSink sink(dir, false);
  ASSERT_TRUE(sink.ready());
  MailRequest r = request(sink);
  MailResult res = send_mail(r);
  EXPECT_FALSE(res.sent);
  EXPECT_TRUE(sink.items("auth").empty());
  EXPECT_TRUE(sink.items("message").empty());
}

TEST_F(MailSender, UntrustedCertificateFailsTheSend) {
  SmtpSink sink(dir, true);
  ASSERT_TRUE(sink.ready());
  MailRequest r = request(sink);
  ::setenv("KPR_MAIL_CA_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  EXPECT_FALSE(send_mail(r).sent);
  EXPECT_TRUE(sink.items("auth").empty());
}

// The common failures of the transfer reach the user in Polish; the log
// keeps the library's own words.
TEST_F(MailSender, CommonFailuresAreToldInPolishAndLoggedAsTheLibrarySaidThem) {
  // Each sink gets its own subfolder, so the plain and the TLS sink do not share a working folder.
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "tls");
  SmtpSink plain(dir / "plain", false), tls(dir / "tls", true);
  ASSERT_TRUE(plain.ready());
  ASSERT_TRUE(tls.ready());
  struct Case {
    const char* what;
    const SmtpSink& sink;
    int port;  // 0: the sink's
    const char* ca;
    const char* shown;
  } cases[] = {
      {"nobody listens", plain, print_testing::free_loopback_port(), nullptr, "Nie można połączyć się z serwerem poczty."},
      {"no encryption for the password", plain, 0, nullptr, "Serwer poczty nie oferuje szyfrowanego połączenia."},
      {"an untrusted certificate", tls, 0, "/etc/ssl/certs/ca-certificates.crt",
       "Certyfikat serwera poczty nie został potwierdzony."},
  };
  // Each case removes the log first, so the search reads only this attempt. The user text is
  // compared after conversion to UTF-8, and the log must hold "Wynik: blad - " followed by the
  // library's error text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "POCZTA.LOG");
    MailRequest r = request(c.sink);
    // Only the first case replaces the port, with a loopback port where nothing listens, so the
    // connection itself fails.
    if (c.port) r.port = c.port;
    // request() resets the CA file to the sink's certificate on every pass, so this override
    // affects only its own case.
    if (c.ca) ::setenv("KPR_MAIL_CA_FILE", c.ca, 1);
    r.log_file = (dir / "POCZTA.LOG").string();
    const MailResult res = send_mail(r);
    EXPECT_FALSE(res.sent);
    // res.shown is in the program's code page; to_utf8 makes it comparable with the UTF-8 literals
    // in the table.
    EXPECT_EQ(cp::to_utf8(res.shown), c.shown) << res.error;
    ASSERT_FALSE(res.error.empty());
    const std::string log = test_files::file_bytes(dir / "POCZTA.LOG");
    EXPECT_NE(log.find("Wynik: blad - " + res.error), std::string::npos) << log;
    EXPECT_EQ(log.find(c.shown), std::string::npos) << log;
  }
}

// Each address must be refused by the check before any connection is made. The cases are an
// injected CRLF with a second RCPT, a space, angle brackets, no @, an empty local part and an
// empty domain. The sink must end with no connect record at all.
TEST_F(MailSender, BadAddressFailsBeforeAnyConnection) {
  SmtpSink sink(dir, false);
  ASSERT_TRUE(sink.ready());
  for (std::string bad : {"a@x.pl\r\nRCPT TO:<c@z.pl>", "a b@x.pl", "<a@x.pl>", "ax.pl", "@x.pl", "a@"}) {
    MailRequest r = request(sink);
    // Without a password, the plain sink would accept the mail if the address got through. So a
    // refusal here can come only from the address check.
    r.password.clear();
    r.recipients = {bad};
    EXPECT_FALSE(send_mail(r).sent) << bad;
  }
  EXPECT_TRUE(sink.items("connect").empty());
}

// A long subject arrives as encoded words folded onto lines of at most 76
// characters, and a standard mail parser reads it back exactly.
TEST_F(MailSender, ALongSubjectIsFoldedIntoLinesOfAtMost76) {
  // This uses a plain sink with the password cleared, so the send succeeds without TLS and only
  // the header folding is under test.
  SmtpSink sink(dir, false);
  ASSERT_TRUE(sink.ready());
  MailRequest r = request(sink);
  r.password.clear();
  // 130 characters, Polish letters among them, in ISO-8859-2.
  std::string subject;
  while (subject.size() < 130) subject += "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1 ";
  subject.resize(130);
  r.subject = subject;
  ASSERT_TRUE(send_mail(r).sent);
  auto msgs = sink.items("message");
  ASSERT_EQ(msgs.size(), 1u);
  // The expected subject is written raw, and the script decodes it as ISO-8859-2 before comparing.
  std::ofstream(dir / "expected", std::ios::binary) << subject;
  // The script splits off the header at the first blank line and collects the Subject line with
  // its continuation lines, those starting with a space or tab. It prints any line over 76 bytes,
  // then parses the message with Python's email package and compares the decoded subject.
  // "same\n5\n" means no long line, an exact match, and a subject spread over five lines.
  EXPECT_EQ(test_files::python(R"(import sys, os, email, email.policy
raw = open(os.path.join(sys.argv[1], 'data'), 'rb').read()
head = raw.split(b'\r\n\r\n', 1)[0]
subject, inside = [], False
for line in head.split(b'\r\n'):
    if line[:1] not in (b' ', b'\t'):
        inside = line.startswith(b'Subject:')
    if inside: subject.append(line)
for line in subject:
    if len(line) > 76: print('long:', len(line), line[:30])
msg = email.message_from_bytes(raw, policy=email.policy.default)
want = open(os.path.join(os.path.dirname(sys.argv[1]), '..', 'expected'), 'rb').read().decode('iso-8859-2')
print('same' if str(msg['Subject']) == want else 'differs: %r' % str(msg['Subject']))
print(len(subject))
)",
                                 msgs[0]),
            "same\n5\n");
}

TEST(MailAddresses, SplitAndCheck) {
  EXPECT_EQ(split_recipients("a@x.pl;b@y.pl;"), (std::vector<std::string>{"a@x.pl", "b@y.pl"}));
  // Spaces around each address are trimmed, and pieces that end up empty are dropped.
  EXPECT_EQ(split_recipients(" ; a@x.pl ;;"), (std::vector<std::string>{"a@x.pl"}));
  EXPECT_TRUE(valid_mail_address("jan.kowalski@firma.pl"));
  // A control character anywhere makes the address invalid.
  EXPECT_FALSE(valid_mail_address("a@x.pl\x01"));
}

}  // namespace
}  // namespace kpr
