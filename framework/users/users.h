// framework/users/: the users table, login and the password check value.
//
// Users, login and rights: the current-user record, the rights string, the
// password check value kept in the users table (table 3, alias UZ,
// "UZYTK.DBF" in the installation directory), the login dialog with its
// five attempts, the screen lock, the password change and the registry
// marks of logged users.
//
// A user who works holds a record lock on his own row of the users table for
// the whole session; that lock, not any mark, is how other workstations see
// that he works.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// --- The users table -------------------------------------------------------

inline constexpr int kUsersTable = 3;
inline constexpr std::string_view kUsersAlias = "UZ";
// Width of HASLO: the check value has at most this many digits.
inline constexpr int kPasswordCheckDigits = 9;
// The password is padded with blanks to this length before it is checked.
inline constexpr size_t kPasswordLength = 11;
inline constexpr size_t kIdentWidth = 8;

// Password check value: a slow, salted key derivation (Argon2id) of the
// password padded with blanks to 11 characters, reduced to a whole number of
// at most 9 digits. The salt is the user number keyed with the
// installation's secret (below), so that one table of precomputed values
// serves against no two installations. The same inputs always give the
// same value; the user number may be given in any alignment ("5" and " 5"
// agree). The password itself is never stored.
int64_t H_CHKSUM(std::string_view password, std::string_view user_number);

// The slow, salted derivation every stored password form is made with:
// Argon2id of the password as given, salted by `salt_source` keyed with the
// installation's secret; fills `out` (at least 16 bytes).
void derive_password_bytes(std::string_view password, std::string_view salt_source, std::span<unsigned char> out);

// The installation's secret: random bytes created with the installation in
// a file beside the users table, readable only by the installation's users
// (owner and the directory's group). An installation made before the secret
// existed has no file; its check values are then salted by the user number
// alone, as they were written.
inline constexpr std::string_view kInstallationSecretFile = "UZYTK.SOL";
inline constexpr size_t kInstallationSecretBytes = 32;
// Whether the installation has its secret: none (an older installation),
// a good one (exactly 32 bytes of a plain file inside the installation) or
// a damaged one (anything else there: another length, a link leading out,
// a FIFO or a device), with which no password can be checked.
enum class SecretState { None, Good, Damaged };
SecretState installation_secret_state();
// Its contents; empty when the installation has none or it is damaged.
std::string installation_secret();
// Creates a fresh secret for a new installation (never over an existing
// file); false with the reason in `error` when it cannot be written.
bool create_installation_secret(std::string& error);

// The user number as the table keeps it: trimmed and right-aligned to two
// characters ("5" -> " 5").
std::string user_number_key(std::string_view number);

// A user row as an installation tool writes it.
struct UserRow {
  std::string number;      // any alignment
  std::string ident;       // code page 852
  std::string name;
  std::string directory;
  std::string password;    // stored only as its check value
  std::string rights;      // one digit per module, "6" no access
  std::string sets;        // chooser strings of data sets and branches
  std::string groups;
  bool active = true;
};

// Appends the row to the users table open in the current work area (fields
// of the UZ definition) and commits it. False when the append is refused.
bool append_user_row(const UserRow& row);

// --- The current user ------------------------------------------------------

// Element numbers of a UserRecord (a 10-element array).
namespace ur {
inline constexpr size_t Number = 1, Ident = 2, Name = 3, Check = 4, Rights = 5, Directory = 6, Constant = 7,
                        Recno = 8, PrintFlags = 9, Active = 10;
}

// The record current before any login: user " 0", rights 25 x "6".
Value default_user_record();

// The current user record; an array given replaces it (the array itself
// becomes current, so later changes to it are seen).
Value H_SETGET(const Value& record = {});
// The launcher's copy; an array given replaces it; answers the previous.
Value SETUSERH(const Value& record = {});

std::string USER_STR();
std::string USER_USER();
std::string USER_IDENT();
std::string USER_NAME();
// The level of a rights string in module n: the digit at position n, 6
// beyond the end or for anything but a digit.
int rights_level(std::string_view rights, int module);
// The current user's level in the current module (6 when none).
int USER_LEVEL();
// True when the level in the current module is below 6 and not above n.
bool USER_RIGHT(int n);
// Print and mail flags of the current module.
bool USER_WYDR();
bool USER_EMI();
// The level in module n from the launcher's copy.
int POZIOM_UPR(int module);

// --- Login -----------------------------------------------------------------

// Logs a user in; true when one is logged in. The hand-over login (no
// dialog, launcher session) accepts the user only when the hand-over flag
// was read at start, its session key is present and the launcher's proof
// came with it (below) and checks: the user it names is an active user of
// the users table whose password is the one handed over, checked as the
// login dialog checks it. The row, not anything stored, gives the record.
// A hand-over that does not prove the login is ignored: the dialog asks.
bool UZYTKOWNIK(bool dialog, const Value& module, std::string_view mode = {}, const Value& ident = {},
                const Value& password = {});
// The login dialog; true on success.
bool H_CHECK(bool skip_rights, const Value& count, const Value& module, const Value& ident = {},
             const Value& password = {});
// The login dialog with the rights test; ends the module when it fails.
bool HASLO(const Value& module);
bool OPENUSER();
// The screen lock. A wrong password answered "Tak" ends the module.
bool HASLO0();
bool SPRHASLO();
bool CHKPASSWD(std::string_view password);
void USTHASLO();
bool H_SETPASSWD(std::string_view password);
// Masked entry; the typed text trimmed, or nil on Esc.
Value H_GETBOXED(std::string_view prompt, std::string_view help_topic = {}, const Value& width = {});

std::string WEZ_UZYT(std::string_view number);
std::string WEZ_UZYTN(std::string_view number);
// Identifier of a user from a cached list; 8 x "?" when unknown, "" when
// the users table cannot be read.
std::string USERID(std::string_view number);

// The identifiers of all users as the users table holds them at one
// moment, read in one pass (the table opened for the read when it is not
// open, its work area, order and record kept): a print names the users of
// its lines from the reading taken at its start, not from the table line
// by line, and shows each user as he stood then. Made anew for each print,
// so that another workstation's change is seen by the next.
class UserIdentifiers {
 public:
  UserIdentifiers();
  // False when the table could not be read.
  bool read() const { return read_; }
  // Whether a row holds the number (in any alignment).
  bool holds(std::string_view number) const;
  // USERID's answer: the identifier as stored; 8 x "?" for a number no row
  // holds, "" when the table could not be read.
  std::string stored(std::string_view number) const;
  // WEZ_UZYT's answer: the identifier trimmed; "" for a number no row
  // holds or when the table could not be read.
  std::string trimmed(std::string_view number) const;

 private:
  bool read_ = false;
  // By the number as stored; the first row of a number held twice, as a
  // seek finds it.
  std::map<std::string, std::string, std::less<>> by_number_;
};

// Users now working: {number, identifier, name} for each row that cannot be
// locked.
Value AKTUZ(bool quiet = false);

// --- Registry marks of logged users ----------------------------------------

bool REGADDUSER(std::string_view typed_record);
std::string REGREADUSER();
bool REGADDLOGGEDUSER(std::string_view ident, const Value& module);
bool ISUSERLOGGED(std::string_view ident);
bool REGCLEARLOGGEDUSER(std::string_view ident, const Value& module);
void CHNGUSER(std::string_view previous_ident);
// Ends the session's login: removes the logged-user mark and the session's
// user record, releases the row lock. Called by the module's exit.
void end_user_session();

// --- The launcher's proof of the login --------------------------------------
//
// The launcher hands over, beside the 27 bytes, the number and identifier
// of its user and a secret good for one login of one module, on the
// private pipe of a module of the family it starts. The password typed at
// its login never leaves the login.

// Marks that this process, the launcher, logged its user in (its own login
// checked the password); the session's end takes it back.
void launcher_login_proved();
void forget_launcher_login();
// Writes the current user's proof for `module` after the hand-over, and
// leaves the file the module takes it with; the DOS error code of the
// writes, 0 when none failed. Nothing is written while the launcher has no
// login of its own.
int write_login_proof(int fd, int module);
inline constexpr size_t kLoginProofSecret = 64;     // hex digits
inline constexpr int64_t kLoginProofSeconds = 120;  // how long a proof waits for its module
struct HandedOverLogin {
  std::string number, ident, secret;
  void clear();  // wipes the secret
  ~HandedOverLogin();
};
// Reads a proof that follows the hand-over on `fd`; false (and `out`
// empty) for anything but a whole proof.
bool read_login_proof(int fd, HandedOverLogin& out);
// Takes the proof for `module`: true only when the launcher's file for
// this secret, user and module was there, unexpired, and this call removed
// it (a proof logs in once).
bool consume_login_proof(const HandedOverLogin& proof, int module);

// "LAST_ID.CFG" in the current directory.
inline constexpr std::string_view kLastIdFile = "LAST_ID.CFG";

// Registers every function above under its name.
void register_user_functions();

// Back to the state before any login; for tests.
void reset_users();

}  // namespace kpr
