/*
 * Sends one message over SMTP with libcurl. send_mail checks the sender, the recipients, the
 * server and the port, builds the envelope, the headers and a MIME body (ISO-8859-2 text as
 * quoted-printable, attachments as base64), runs the transfer, and appends a record to the log
 * file on every outcome. While the transfer runs, keep_answer, the debug callback, copies server
 * reply lines into the result. Address checking, recipient splitting and subject encoding are also
 * offered to other code.
 */
#include "print/mail/mail_sender.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/core/cp852.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

// Standard base64 with padding; the buffer's terminating NUL is cut off.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// Trims blanks and tabs only; an all-blank string gives "".
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The empty name is never plain.
bool plain_file_name(std::string_view name) {
  for (unsigned char c : name)
    if (!(isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return !name.empty();
}

// Content-Disposition with the name plain or encoded by RFC 2231.
std::string disposition(std::string_view name) {
  // "faktura 1.pdf" is not plain because of its blank, so it becomes
  // filename*=ISO-8859-2''faktura%201.pdf.
  if (plain_file_name(name)) return "Content-Disposition: attachment; filename=\"" + std::string(name) + "\"";
  std::string v = "Content-Disposition: attachment; filename*=ISO-8859-2''";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : name) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') {
      v += char(c);
    } else {
      v += '%';
      v += hex[c >> 4];
      v += hex[c & 15];
    }
  }
  return v;
}

// Day and month names are fixed in English, independent of the locale. The zone offset comes from
// tm_gmtoff in minutes: 7200 seconds give "+0200" and -5400 seconds give "-0130".
std::string mail_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long off = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+',
                std::labs(off) / 60, std::labs(off) % 60);
  return buf;
}

// 12 random bytes give 24 hex digits, followed by the domain after the sender's last '@', or
// "localhost" when there is none.
std::string message_id(std::string_view sender) {
  unsigned char r[12];
  randombytes_buf(r, sizeof r);
  std::string id = "<";
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : r) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  size_t at = sender.rfind('@');
  return id + "@" + std::string(at == std::string_view::npos ? "localhost" : sender.substr(at + 1)) + ">";
}

// Keeps the server's last reply line and its last refusal (the farewell
// after a refusal is no reason); outgoing data (the AUTH exchange
// included) is never looked at.
int keep_answer(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Only incoming header lines, which are the server's replies, are kept. "250 OK" sets
  // last_answer; "550 …" sets refusal as well. The callback always answers 0.
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return 0;
  MailResult& res = *static_cast<MailResult*>(user);
  res.last_answer = line;
  if (line[0] == '4' || line[0] == '5') res.refusal = line;
  return 0;
}

// The log goes into a plain file of the installation (or of the current
// folder) only: a link put in its place, leading to a file the shell reads
// at start, is never appended to.
void write_log(const MailRequest& r, const MailResult& res) {
  // With no log file named, nothing is written.
  if (r.log_file.empty()) return;
  const int fd = paths::open_inside(r.log_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  // Lines end in CRLF and each record ends with an empty line.
  std::string line = "Czas: " + std::string(when) + "\r\nSerwer: " + r.server + ":" + std::to_string(r.port) +
                     "\r\nNadawca: " + r.sender + "\r\nAdresaci:";
  for (auto& a : r.recipients) line += " " + a;
  for (auto& a : r.extra_envelope) line += " " + a;
  line += "\r\nZalaczniki:";
  for (auto& a : r.attachments) line += " " + a.name;
  line += "\r\nOdpowiedz serwera: " + res.last_answer + "\r\nWynik: " + (res.sent ? "wyslano" : "blad") +
          (res.error.empty() ? "" : " - ") + res.error + "\r\n\r\n";
  // Writes until the whole record is out; EINTR is retried and any other failure drops the rest.
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

// The common failures of the transfer in the user's words; "" for the
// others, which are shown as the library words them.
std::string polish_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Nie znaleziono serwera poczty o tej nazwie.";
    case CURLE_COULDNT_CONNECT: return std::string("Nie można połączyć się z serwerem poczty."_cp);
    case CURLE_OPERATION_TIMEDOUT: return std::string("Serwer poczty nie odpowiedział w wyznaczonym czasie."_cp);
    case CURLE_SEND_ERROR: return std::string("Błąd wysyłania danych do serwera poczty."_cp);
    case CURLE_RECV_ERROR: return std::string("Błąd odbioru danych z serwera poczty."_cp);
    case CURLE_GOT_NOTHING: return std::string("Serwer poczty zakończył połączenie bez odpowiedzi."_cp);
    case CURLE_WEIRD_SERVER_REPLY: return std::string("Niezrozumiała odpowiedź serwera poczty."_cp);
    case CURLE_LOGIN_DENIED: return std::string("Serwer poczty nie przyjął nazwy użytkownika lub hasła."_cp);
    case CURLE_AUTH_ERROR: return std::string("Logowanie do serwera poczty nie powiodło się."_cp);
    case CURLE_USE_SSL_FAILED: return std::string("Serwer poczty nie oferuje szyfrowanego połączenia."_cp);
    case CURLE_SSL_CONNECT_ERROR: return std::string("Nie udało się nawiązać szyfrowanego połączenia z serwerem poczty."_cp);
    case CURLE_PEER_FAILED_VERIFICATION: return std::string("Certyfikat serwera poczty nie został potwierdzony."_cp);
    case CURLE_SSL_CACERT_BADFILE: return std::string("Nie można odczytać certyfikatów zaufanych urzędów."_cp);
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE: return std::string("Nie można odczytać załącznika."_cp);
    case CURLE_SEND_FAIL_REWIND: return std::string("Nie można ponowić wysyłania wiadomości."_cp);
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_ACCESS_DENIED: return std::string("Serwer poczty odmówił przyjęcia wiadomości."_cp);
    default: return {};
  }
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// The list's ownership passes through curl_slist_append and back into l.
void append(List& l, const std::string& s) { l.reset(curl_slist_append(l.release(), s.c_str())); }

}  // namespace

namespace {

// RFC 5322's atext: letters, digits and the printable signs that need no
// quoting. A shell, an SMTP line or a log reader finds nothing in it.
bool atext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::string_view("!#$%&'*+-/=?^_`{|}~").find(char(c)) != std::string_view::npos;
}

// A dot-atom: runs of atext joined by single dots.
bool dot_atom(std::string_view s) {
  // "a.b" passes; ".a", "a." and "a..b" fail.
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  for (unsigned char c : s)
    if (c != '.' && !atext(c)) return false;
  return true;
}

}  // namespace

// The address is split at its last '@', so "a@b@c" fails because its local part "a@b" holds an
// '@'. Quoted local parts and bracketed domains are refused.
bool valid_mail_address(std::string_view a) {
  const size_t at = a.rfind('@');
  if (at == std::string_view::npos) return false;
  return dot_atom(a.substr(0, at)) && dot_atom(a.substr(at + 1));
}

// "a@x; ;b@y;" gives "a@x" and "b@y": each part is trimmed and empty parts are dropped. The loop
// ends once start passes the end of the text.
std::vector<std::string> split_recipients(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string part = trim(text.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
    start = end + 1;
  }
  return out;
}

// An empty subject gives "". A 70-byte subject gives three encoded words of 30, 30 and 10 bytes,
// joined by CRLF and a blank.
std::string encode_subject(std::string_view s) {
  std::string out;
  // 30 bytes per word make a word of 57 characters: within the 75 a word
  // may have, and with "Subject: " before the first within a line's 76.
  for (size_t i = 0; i < s.size(); i += 30) {
    if (!out.empty()) out += "\r\n ";
    out += "=?ISO-8859-2?B?" + base64(s.substr(i, 30)) + "?=";
  }
  return out;
}

// The checks run in a fixed order (sender, missing recipients, bad recipient, server and port) and
// the first to fail sets the fault. An invalid sender with no recipients is reported as
// MailFault::Sender.
MailResult send_mail(const MailRequest& r) {
  MailResult res;
  auto fail = [&](MailFault fault, const char* why) {
    res.fault = fault;
    res.error = why;
    write_log(r, res);
    return res;
  };
  bool recipients_ok = true;
  // extra_envelope addresses are checked and receive RCPT, but the To header below lists only
  // `recipients`.
  for (auto& a : r.recipients) recipients_ok = recipients_ok && valid_mail_address(a);
  for (auto& a : r.extra_envelope) recipients_ok = recipients_ok && valid_mail_address(a);
  if (!valid_mail_address(r.sender)) return fail(MailFault::Sender, "niepoprawny adres nadawcy");
  if (r.recipients.empty()) return fail(MailFault::NoRecipient, "brak adresata");
  if (!recipients_ok) return fail(MailFault::Recipient, "niepoprawny adres adresata");
  if (r.server.empty() || r.server.find_first_of(" /@\r\n\t") != std::string::npos || r.port <= 0 || r.port > 65535)
    return fail(MailFault::Server, "niepoprawny serwer lub port");
  // The global init runs once per process; if it failed, every later send ends with
  // MailFault::Library.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  // sodium_init is needed before message_id draws its random bytes.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_ready && sodium_init() >= 0 ? curl_easy_init() : nullptr);
  if (!curl) return fail(MailFault::Library, "brak biblioteki");
  CURL* c = curl.get();
  std::string url = "smtp://" + r.server + ":" + std::to_string(r.port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // With a password the link must be encrypted before AUTH; without one
  // the mail still goes over STARTTLS whenever the server offers it.
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(r.password.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  // Both the certificate chain and the host name must verify.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // KPR_MAIL_CA_FILE, when set, names the file of trusted authorities.
  if (const char* ca = std::getenv("KPR_MAIL_CA_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  if (!r.password.empty()) {
    // The sender address is also the login name.
    curl_easy_setopt(c, CURLOPT_USERNAME, r.sender.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The debug callback is called only while VERBOSE is on.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, keep_answer);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &res);

  std::string from = "<" + r.sender + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  List rcpt;
  for (auto& a : r.recipients) append(rcpt, "<" + a + ">");
  for (auto& a : r.extra_envelope) append(rcpt, "<" + a + ">");
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  List headers;
  append(headers, "Date: " + mail_date());
  append(headers, "From: <" + r.sender + ">");
  std::string to = "To: ";
  for (size_t i = 0; i < r.recipients.size(); ++i) to += (i ? ", <" : "<") + r.recipients[i] + ">";
  append(headers, to);
  append(headers, "Subject: " + encode_subject(r.subject));
  append(headers, "Message-ID: " + message_id(r.sender));
  // Priority 1 sends X-Priority 1; any other value sends 3.
  append(headers, "X-Priority: " + std::to_string(r.priority == 1 ? 1 : 3));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, r.body.data(), r.body.size());
  curl_mime_type(text, "text/plain; charset=ISO-8859-2");
  curl_mime_encoder(text, "quoted-printable");
  for (auto& a : r.attachments) {
    curl_mimepart* p = curl_mime_addpart(mime.get());
    // An attachment libcurl cannot take ends the send with MailFault::File, which is logged; the
    // MIME tree is freed by its owner.
    if (curl_mime_filedata(p, a.path.c_str()) != CURLE_OK) return fail(MailFault::File, "brak pliku");
    // Clearing the name curl_mime_filedata took from the path leaves the disposition header below
    // as the only filename.
    curl_mime_filename(p, nullptr);
    curl_mime_type(p, "application/octet-stream");
    curl_mime_encoder(p, "base64");
    curl_slist* h = curl_slist_append(nullptr, disposition(a.name).c_str());
    // The last argument hands the list to the part, which frees it.
    curl_mime_headers(p, h, 1);
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  CURLcode rc = curl_easy_perform(c);
  // The farewell at the handle's end is no answer to this message.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  res.sent = rc == CURLE_OK;
  // error keeps libcurl's own wording for the log, while shown holds the user's wording for common
  // codes and "" for the rest.
  if (!res.sent) res.fault = MailFault::Transfer, res.error = curl_easy_strerror(rc), res.shown = polish_failure(rc);
  write_log(r, res);
  return res;
}

}  // namespace kpr
