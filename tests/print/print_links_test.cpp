// The print layer's files put in place by someone who can write the shared
// folders: a spreadsheet, a print file, a redirected printout, a binary
// file or the mail log that is a link to a file outside the installation,
// or named in a folder that is such a link. Each is refused with the
// program's message and nothing outside is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "print/files/print_files.h"
#include "print/mail/mail_sender.h"
#include "print/reports/binary_file.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "tests/outside_witness.h"
#include "tests/print/report_fixture.h"

namespace kpr::print_testing {
namespace {

using kpr::testing::OutsideWitness;

struct PrintLinks : ReportFixture {
  OutsideWitness outside;
  PrintLinks() {
    // A file and a folder of the current directory that lead outside.
    fs::create_symlink(outside.sentinel(), work / "RAPORT.XML");
    fs::create_symlink(outside.sentinel(), work / "WYDRUK.PRN");
    fs::create_symlink(outside.sentinel(), work / "POCZTA.LOG");
    fs::create_symlink(outside.dir(), work / "ZEWN");
  }
  void type_file_name(const std::string& name) {
    console_->push_key(key::CtrlY);
    console_->push_text(name);
    console_->push_key(key::Enter);
  }
  bool told(std::string_view start) const {
    for (const auto& a : alerts)
      if (a.text.starts_with(start)) return true;
    return false;
  }
};

TEST_F(PrintLinks, NothingIsWrittenThroughALinkLeadingOut) {
  const struct {
    const char* what;
    std::function<bool()> refused;  // true when refused as it should be
    std::string message;            // the start of the box shown, "" for none
  } cases[] = {
      {"the spreadsheet file a link",
       [] { return !TXMLDrvr::New()->Create(Value("RAPORT.XML")); },
       std::string("Brak dostępu do zbioru: RAPORT.XML"_cp)},
      {"the spreadsheet in a linked folder",
       [] { return !TXMLDrvr::New()->Create(Value("ZEWN\\NOWY.XML")); },
       std::string("Brak dostępu do zbioru: ZEWN\\NOWY.XML"_cp)},
      {"the spreadsheet chosen to be replaced",
       [this] {
         answers = {1};  // "Tak" to replacing it
         type_file_name("RAPORT");
         console_->push_key(key::Esc);
         return GETFILETOSAVE(Value("Raport")).is_nil();
       },
       std::string("Brak dostępu do zbioru: RAPORT.XML"_cp)},
      {"a print file named for output a link",
       [] { return !valid_print_file_name("WYDRUK.PRN", nullptr); },
       std::string("Brak dostępu do zbioru: WYDRUK.PRN"_cp)},
      {"a new print file in a linked folder",
       [] { return !valid_print_file_name("ZEWN\\NOWY.PRN", nullptr); },
       std::string("Brak dostępu do zbioru: ZEWN\\NOWY.PRN"_cp)},
      {"the printout redirected into a link",
       [] {
         redirect_print_output("WYDRUK.PRN");
         fresh_print_channel();
         return true;
       },
       ""},
      {"a binary file created over a link",
       [] {
         BinaryFile f;
         return !f.CREATE("WYDRUK.PRN", 0) && !f.APPEND("ZEWN\\NOWY.BIN");
       },
       ""},
      {"the mail log a link",
       [] {
         MailRequest r;
         r.server = "localhost";
         r.port = 1;
         r.sender = "biuro@firma.pl";
         r.recipients = {"a@b.pl"};
         r.log_file = "POCZTA.LOG";
         r.recipients.push_back("$(touch${IFS}/tmp/x)@x.pl");
         return !send_mail(r).sent;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    EXPECT_TRUE(c.refused());
    if (!c.message.empty()) {
      EXPECT_TRUE(told(c.message)) << (alerts.empty() ? "no box" : alerts.back().text);
    }
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

TEST_F(PrintLinks, TheMailLogInsideIsWrittenAndHostileAddressesRefused) {
  fs::remove(work / "POCZTA.LOG");
  MailRequest r;
  r.server = "localhost";
  r.port = 1;
  r.sender = "biuro@firma.pl";
  r.recipients = {"a@b.pl", "$(touch${IFS}/tmp/x)@x.pl"};
  r.log_file = "POCZTA.LOG";
  EXPECT_FALSE(send_mail(r).sent);
  const std::string log = file_bytes(work / "POCZTA.LOG");
  EXPECT_NE(log.find("Adresaci: a@b.pl"), std::string::npos);
  EXPECT_NE(log.find("niepoprawny adres"), std::string::npos);
  const std::pair<std::string, bool> addresses[] = {
      {"jan.kowalski@firma.pl", true},
      {"o'brien+faktury@firma.com.pl", true},
      {"!#$%&'*+-/=?^_`{|}~@x.pl", true},
      {"$(touch${IFS}/tmp/x)@x.pl", false},
      {"`id`.a@x.pl", true},  // atext all through: nothing runs it
      {"a;b@x.pl", false},
      {"a b@x.pl", false},
      {"\"a\"@x.pl", false},
      {"a..b@x.pl", false},
      {".a@x.pl", false},
      {"a.@x.pl", false},
      {"a@x..pl", false},
      {"a@(x).pl", false},
      {"a\\b@x.pl", false},
      {"a,b@x.pl", false},
      {std::string("zażółć@x.pl"_cp), false},
      {"a@", false},
      {"@x.pl", false},
      {"ax.pl", false},
  };
  for (const auto& [a, ok] : addresses) EXPECT_EQ(valid_mail_address(a), ok) << a;
}

}  // namespace
}  // namespace kpr::print_testing
