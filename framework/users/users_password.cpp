// The password check value and the users-table rows of installation tools.
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string user_number_key(std::string_view number) {
  std::string t = trimmed(number);
  if (t.size() < 2) t.insert(0, 2 - t.size(), ' ');
  return t;
}

void derive_password_bytes(std::string_view password, std::string_view salt_source, std::span<unsigned char> out) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start");
  // The salt ties the value to the user and to the installation: the same
  // password gives different values for different users and installations.
  unsigned char salt[crypto_pwhash_SALTBYTES];
  const std::string secret = installation_secret();
  unsigned char key[crypto_generichash_KEYBYTES];
  if (!secret.empty())
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                       nullptr, 0);
  crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char*>(salt_source.data()),
                     salt_source.size(), secret.empty() ? nullptr : key, secret.empty() ? 0 : sizeof key);
  if (crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt,
                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    raise_error(gen::Mem, std::string("Brak pamięci do sprawdzenia hasła"_cp), "H_CHKSUM");
    throw std::runtime_error("password derivation: out of memory");
  }
}

int64_t H_CHKSUM(std::string_view password, std::string_view user_number) {
  // Every character of the password counts, blanks up to 11 included; a
  // longer entry keeps its extra characters.
  std::string pw(password);
  if (pw.size() < kPasswordLength) pw.append(kPasswordLength - pw.size(), ' ');
  unsigned char out[crypto_pwhash_BYTES_MIN];
  derive_password_bytes(pw, "kpr.uzytk:" + trimmed(user_number), out);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | out[i];
  return int64_t(v % 1000000000ULL);
}

namespace {

// Never more than the secret's own length is read: a file made huge, or a
// link to a device, must not fill the memory of every login.
SecretState read_secret(std::string& out) {
  out.clear();
  const std::string host = paths::to_host(installation_directory() + std::string(kInstallationSecretFile));
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0 && errno == ENOENT) return SecretState::None;
  if (paths::read_inside(host, out, kInstallationSecretBytes) != 0 || out.size() != kInstallationSecretBytes) {
    sodium_memzero(out.data(), out.size());
    out.clear();
    return SecretState::Damaged;
  }
  return SecretState::Good;
}

}  // namespace

SecretState installation_secret_state() {
  std::string bytes;
  const SecretState s = read_secret(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return s;
}

std::string installation_secret() {
  std::string out;
  read_secret(out);
  return out;
}

bool create_installation_secret(std::string& error) {
  static const bool ready = sodium_init() >= 0;
  const std::string host = paths::to_host(installation_directory() + std::string(kInstallationSecretFile));
  const std::string dir = host.substr(0, host.rfind('/') + 1);
  // Made, named and cleared away in the directory held open.
  const paths::InsideDir held(dir);
  const std::string name = files::file_name_of(host);
  std::string temp;
  const int fd = held.ok() ? files::held_temporary_at(held.fd(), name, temp) : -1;
  const int made_err = held.ok() ? errno : held.error();
  if (!ready || fd < 0) {
    error = "cannot create the installation secret in " + dir + ": " + std::strerror(fd < 0 ? made_err : EIO);
    if (fd >= 0) held.remove(temp), ::close(fd);
    return false;
  }
  // Readable by the installation's users only: the owner and the group of
  // the installation directory.
  struct stat st;
  if (::fstat(held.fd(), &st) == 0 && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
    // not a member of that group: the owner's own group stays
  }
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  int err = 0;
  if (::fchmod(fd, 0640) != 0 || ::write(fd, bytes, sizeof bytes) != ssize_t(sizeof bytes) || ::fsync(fd) != 0)
    err = errno;
  sodium_memzero(bytes, sizeof bytes);
  // Held until it has its name.
  if (!err) err = held.rename_noreplace(temp, name);
  if (err) held.remove(temp);
  ::close(fd);
  if (err) {
    error = "cannot create " + host + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool append_user_row(const UserRow& row) {
  table::Area& a = table::current();
  if (!a.append_blank()) return false;
  a.put("NR_UZYTK", Value(user_number_key(row.number)));
  a.put("IDENT", Value(row.ident));
  a.put("NAZWISKO", Value(row.name));
  a.put("KATALOG", Value(row.directory));
  a.put("HASLO", Value::num(double(H_CHKSUM(row.password, row.number)), 0, kPasswordCheckDigits));
  a.put("UPR", Value(row.rights));
  a.put("SETS", Value(row.sets));
  a.put("GROUPS", Value(row.groups));
  a.put("WYDRUK", Value(std::string(26, '1')));
  a.put("AKTYWNY", Value(row.active));
  a.commit();
  a.unlock_record(a.recno());
  return true;
}

}  // namespace kpr
