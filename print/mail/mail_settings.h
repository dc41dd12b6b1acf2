// print/mail/: the mail settings, their dialogs, the sealed password and the SMTP sender.
//
// The mail settings of each program user (the "MAIL" parameter, a list of 9
// elements), the preset recipient and subject of the next send, and the
// sending itself once the message is prepared: recipients split and
// checked, the copy to the sender, the attachments deleted afterwards only
// where that is safe.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

namespace mail {
inline constexpr int Active = 1, Server = 2, Sender = 3, Password = 4, Log = 5, Port = 6, Folder = 7,
                     DeleteSent = 8, CopyToSender = 9, Elements = 9;
}
// The sending log of the current directory.
inline constexpr const char* kMailLogFile = "POCZTA.LOG";

// The defaults: inactive, no server, sender or password, no log, port 25,
// no folder, delete after sending, copy to the sender.
Value default_mail_settings();
// The current settings; nil before READMAILPARAMS.
Value& mail_settings();

// Loads the logged user's values and takes "MAIL" over the defaults.
void READMAILPARAMS();
// Writes the current settings for the logged user: a port of 0 goes as 25
// and a password still in the older scramble is sealed.
bool WRITEMAILPARAMS();

// What the settings dialog confirms; the password only when typed.
struct MailForm {
  bool active = false;
  std::string server, sender, folder;
  bool password_typed = false;
  std::string password;
  bool log = false;
  int port = 25;
  bool delete_sent = true;
  bool copy_to_sender = true;
};
MailForm mail_form_from_settings();
// The check of the dialog's confirmation: while mail is active no text or
// number field may be empty (a port of 0 is empty), and the sender must be
// one the sending can use. "" when it may close.
std::string mail_form_error(const MailForm& f);
// Why a sender address cannot be used for sending (the message shown where
// it is typed); "" for a usable or an empty one.
std::string sender_address_error(const std::string& sender);
// Confirmation: trims, seals the password, writes the settings.
bool apply_mail_form(const MailForm& f);

// A prepared message: texts in the program's code page.
struct MailDraft {
  std::string recipients;  // "a@x.pl;b@y.pl;"
  std::string subject;
  std::string body;
  int priority = 3;
  std::vector<std::string> attachments;  // file names as the program names them
};
// Sends with the current settings and shows the outcome; deletes the
// attachments after success when the settings ask for it (only files of
// the outgoing folder, or print files when no folder is set).
bool send_prepared_mail(const MailDraft& d);
// Whether a sent attachment may be deleted.
bool deletable_after_sending(const std::string& file, const std::string& folder);

// OPENWWW: the address checked (http, https, mailto; none gets "http://")
// and handed to xdg-open as its one argument; answers the argument, "" when
// refused.
std::string web_address_to_open(const std::string& address);
bool OPENWWW(const std::string& address);

// Registers the mail functions by name.
void register_mail_functions();

}  // namespace kpr
