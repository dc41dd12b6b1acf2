// The proof of the launcher's login that goes to a module beside the
// 27-byte hand-over: who logged in, and a secret good for one login of one
// module. Anything an operating-system user can write (a registry key, a
// flag piped into a module) proves nothing; the secret does, once: the
// launcher leaves a file in the installation directory, readable by its
// own operating-system user only, named after a hash of the secret and
// naming the module, the user and the moment it expires; the module that
// is handed the secret removes that file, and only a module that removed
// it takes the user. The password never leaves the launcher's login: a
// program the launcher starts that reads its input learns nothing that
// logs anybody in again.
#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "framework/users/users_internal.h"
#include "platform/core/text_functions.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

// "KPRUZ1", the user number (2), the identifier (8, blank-padded), the
// secret's length in three digits, the secret.
constexpr std::string_view kProofTag = "KPRUZ1";
constexpr size_t kNumberWidth = 2;
constexpr size_t kLengthDigits = 3;
constexpr size_t kHeadSize = kProofTag.size() + kNumberWidth + kIdentWidth + kLengthDigits;
// The file's name: a prefix, the first hex digits of the secret's hash, an
// extension; its first line says what it is.
constexpr std::string_view kFilePrefix = "LOGIN";
constexpr size_t kNameHashDigits = 32;
constexpr std::string_view kFileExtension = ".PRF";
constexpr std::string_view kFileTag = "KPRPROOF1";
constexpr size_t kMostFileBytes = 512;

// Set while this process is the launcher and its own login checked the user.
bool g_login_proved = false;

std::string hex(const unsigned char* bytes, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::string secret_hash(std::string_view secret) {
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  return hex(h, sizeof h);
}

std::string proof_directory() {
  std::string dir = paths::to_host(installation_directory());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string proof_path(const std::string& hash) {
  return proof_directory() + std::string(kFilePrefix) + upper852(hash.substr(0, kNameHashDigits)) +
         std::string(kFileExtension);
}

// Proofs of this operating-system user that no module took (the program
// ended first, or was no module): gone once they cannot be used.
void remove_expired_proofs(const std::string& dir) {
  const paths::InsideDir folder(dir);
  if (!folder.ok()) return;
  const time_t now = ::time(nullptr);
  for (const std::string& name : folder.names()) {
    if (name.size() != kFilePrefix.size() + kNameHashDigits + kFileExtension.size() || name.rfind(kFilePrefix, 0) != 0 ||
        name.substr(name.size() - kFileExtension.size()) != kFileExtension)
      continue;
    struct stat st {};
    if (!folder.look(name, st) || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime <= kLoginProofSeconds)
      continue;
    folder.remove(name);
  }
}

bool write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Reads up to `want` bytes; stops early at the end of the input or when
// nothing comes for a second (a pipe nobody writes to must not hang the
// start). False on a read error.
bool read_some(int fd, char* out, size_t want, size_t& got) {
  got = 0;
  while (got < want) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    const ssize_t n = ::read(fd, out + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    got += size_t(n);
  }
  return true;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool all_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return !s.empty();
}

// The lines of a proof file: tag, module, user number, identifier, expiry
// (seconds since the epoch), the secret's hash.
std::string file_text(int module, std::string_view number, std::string_view ident, time_t expires,
                      const std::string& hash) {
  return std::string(kFileTag) + "\n" + std::to_string(module) + "\n" + users_detail::trim(number) + "\n" +
         users_detail::trim(ident) + "\n" + std::to_string(int64_t(expires)) + "\n" + hash + "\n";
}

}  // namespace

void launcher_login_proved() {
  if (IAMSHELL()) g_login_proved = true;
}

void forget_launcher_login() { g_login_proved = false; }

int write_login_proof(int fd, int module) {
  if (!g_login_proved || module <= 0 || USER_IDENT().empty()) return 0;
  static const bool ready = sodium_init() >= 0;
  if (!ready) return 0;
  std::string head(kProofTag);
  head += padl(users_detail::trim(USER_STR()), long(kNumberWidth));
  head += padr(USER_IDENT(), long(kIdentWidth));
  head += padl(std::to_string(kLoginProofSecret), long(kLengthDigits), '0');
  if (head.size() != kHeadSize) return 0;
  unsigned char random[kLoginProofSecret / 2];
  randombytes_buf(random, sizeof random);
  std::string secret = hex(random, sizeof random);
  sodium_memzero(random, sizeof random);
  const std::string hash = secret_hash(secret);
  const std::string dir = proof_directory();
  remove_expired_proofs(dir);
  // Made anew (never through a name that is there), readable by this
  // operating-system user only, and whole before the secret is sent.
  const std::string path = proof_path(hash);
  const int file = paths::open_inside(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (file < 0) {
    sodium_memzero(secret.data(), secret.size());
    return files::dos_error_code(errno);
  }
  const std::string text = file_text(module, USER_STR(), USER_IDENT(), ::time(nullptr) + kLoginProofSeconds, hash);
  int error = 0;
  if (::fchmod(file, 0600) != 0 || !write_all(file, text)) error = files::dos_error_code(errno);
  if (::close(file) != 0 && !error) error = files::dos_error_code(errno);
  if (error) {
    paths::remove_inside(path);
    sodium_memzero(secret.data(), secret.size());
    return error;
  }
  std::string proof = head + secret;
  sodium_memzero(secret.data(), secret.size());
  if (!write_all(fd, proof)) {
    error = files::dos_error_code(errno);
    paths::remove_inside(path);
  }
  sodium_memzero(proof.data(), proof.size());
  return error;
}

bool read_login_proof(int fd, HandedOverLogin& out) {
  out.clear();
  char head[kHeadSize];
  size_t got = 0;
  if (!read_some(fd, head, kHeadSize, got) || got != kHeadSize) return false;
  const std::string_view h(head, kHeadSize);
  if (h.substr(0, kProofTag.size()) != kProofTag) return false;
  const std::string_view length = h.substr(kHeadSize - kLengthDigits);
  if (!all_digits(length)) return false;
  const size_t n = size_t(std::stoul(std::string(length)));
  if (n != kLoginProofSecret) return false;
  out.secret.assign(n, '\0');
  if (!read_some(fd, out.secret.data(), n, got) || got != n || !all_hex(out.secret)) {
    out.clear();
    return false;
  }
  out.number = std::string(h.substr(kProofTag.size(), kNumberWidth));
  out.ident = users_detail::trim(h.substr(kProofTag.size() + kNumberWidth, kIdentWidth));
  return true;
}

bool consume_login_proof(const HandedOverLogin& proof, int module) {
  if (proof.secret.size() != kLoginProofSecret || !all_hex(proof.secret) || sodium_init() < 0) return false;
  const std::string hash = secret_hash(proof.secret);
  const std::string path = proof_path(hash);
  // Only a plain file of this operating-system user that nobody else can
  // read or has linked elsewhere: another user of the installation can
  // write its folder, and must not be able to lay a proof out for us.
  const int file = paths::open_inside(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) return false;
  struct stat st {};
  std::string text;
  const bool own = ::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                   (st.st_mode & 077) == 0 && st.st_nlink == 1 && size_t(st.st_size) <= kMostFileBytes &&
                   files::read_fd(file, text, kMostFileBytes) == 0;
  ::close(file);
  // Taken once: of two modules handed the same secret, one removes it.
  if (!own || paths::remove_inside(path) != 0) return false;
  const time_t now = ::time(nullptr);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() != 6 || lines[0] != kFileTag || lines[1] != std::to_string(module) ||
      lines[2] != users_detail::trim(proof.number) || lines[3] != proof.ident || !all_digits(lines[4]) ||
      lines[4].size() > 18 || lines[5].size() != hash.size() ||
      sodium_memcmp(lines[5].data(), hash.data(), hash.size()) != 0)
    return false;
  const int64_t expires = std::stoll(lines[4]);
  return expires >= int64_t(now) && expires - int64_t(now) <= kLoginProofSeconds;
}

void HandedOverLogin::clear() {
  sodium_memzero(secret.data(), secret.size());
  secret.clear();
  number.clear();
  ident.clear();
}

HandedOverLogin::~HandedOverLogin() { clear(); }

}  // namespace kpr
