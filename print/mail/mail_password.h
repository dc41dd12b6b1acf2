// The stored form of the mail password. A password is kept sealed with a
// random key of the operating-system user (a key file in the user's own
// configuration directory, made on first use with mode 0600), written as a
// marked text that survives the typed value text and the INI file. Values
// written by older installations are in a reversible scramble; they are
// still read and are sealed at the next save.
#pragma once

#include <string>
#include <string_view>

namespace kpr {

// The mark that opens a sealed value.
inline constexpr std::string_view kSealedPasswordMark = "#KPRS1:";
// The first character of the older scramble's output.
inline constexpr char kScrambleMark = '~';

// The key file: $XDG_CONFIG_HOME (else $HOME/.config) + "/kpr/mail.key".
std::string mail_key_file();

// The sealed form of a plain password; the empty password stays empty.
// Empty as well when no key file can be made.
std::string seal_password(std::string_view plain);
// The plain password of a stored value (sealed or older scramble); a value
// that cannot be opened (another user's key, a damaged text) reads as the
// empty password. Any other text is taken as plain already.
std::string open_password(std::string_view stored);
bool is_stored_password(std::string_view text);

// The older scramble: the mark, then each character combined by
// exclusive-or with the 20-character key (KPR_MAIL_SCRAMBLE_KEY, our
// default when unset); its second step combines every character after the
// mark with one more value.
std::string scramble_password(std::string_view plain);
std::string second_scramble_step(std::string_view text);

// CODEPASSWD: a stored value gives the plain password, a plain one its
// sealed form.
std::string CODEPASSWD(std::string_view text);
// DBLCODEPASSWD: the older scramble's second step alone.
std::string DBLCODEPASSWD(std::string_view text);

}  // namespace kpr
