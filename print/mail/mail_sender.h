// Sending one message with attachments over SMTP. STARTTLS is used whenever
// the server offers it and the server's certificate and name are checked
// (the system's trust store, or the CA file KPR_MAIL_CA_FILE names); with a
// password the send fails unless the link is encrypted, before any AUTH.
// The texts are ISO-8859-2 bytes; the subject is RFC 2047 encoded, so
// nothing typed reaches a header raw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kpr {

struct MailAttachment {
  std::string path;  // as on disk
  std::string name;  // the name the recipient sees, ISO-8859-2
};

struct MailRequest {
  std::string server;
  int port = 25;
  std::string sender;                   // also the login user
  std::vector<std::string> recipients;  // the To addresses
  std::vector<std::string> extra_envelope;  // the copy to the sender
  std::string subject;                  // ISO-8859-2
  std::string body;                     // ISO-8859-2
  std::vector<MailAttachment> attachments;
  std::string password;                 // plain; empty = no AUTH
  int priority = 3;                     // X-Priority: 1 high, 3 normal
  std::string log_file;                 // empty = no sending log
};

// Why a send failed, for the message the user sees.
enum class MailFault { None, Sender, Recipient, NoRecipient, Server, Library, File, Transfer };

struct MailResult {
  bool sent = false;
  MailFault fault = MailFault::None;
  std::string last_answer;  // the server's last reply line
  std::string refusal;      // its last refusal (a 4xx or 5xx reply line)
  std::string error;        // why it failed, for the log (the library's own words)
  std::string shown;        // the same for the user: a common failure in Polish (code page 852)
};

// A single address as the envelope takes it: a local part and a domain on
// either side of the last "@", each a dot-atom of RFC 5322 (runs of letters,
// digits and !#$%&'*+-/=?^_`{|}~ joined by single dots), so that no blank,
// bracket, parenthesis, quote, control or non-ASCII character gets through.
bool valid_mail_address(std::string_view address);
// The recipient text split at ";", blanks trimmed and empty parts dropped.
std::vector<std::string> split_recipients(std::string_view text);
// The subject as RFC 2047 encoded words in ISO-8859-2, each after the
// first on a line of its own (folded with CRLF and a blank), so that no
// line of the header, "Subject: " included, is longer than 76 characters.
std::string encode_subject(std::string_view iso_subject);

// Sends; every address is checked first and a bad one fails the send
// before any connection is made.
MailResult send_mail(const MailRequest& r);

}  // namespace kpr
