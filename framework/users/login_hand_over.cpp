// The proof of the launcher's login that goes to a module beside the
// 27-byte hand-over: who logged in and the password typed at the launcher's
// login. Anything an operating-system user can write (a registry key, a
// flag piped into a module) proves nothing; the password does, checked by
// the module against the users table as its own login checks it.
//
// The launcher keeps the password in memory of its own (locked against
// swapping, wiped when replaced or when the session ends) and writes it
// only into the private pipe of a module it starts. Nothing stores or logs
// it.
#include <poll.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "framework/users/users_internal.h"
#include "platform/core/text_functions.h"
#include "platform/text/files.h"

namespace kpr {

namespace {

// "KPRUZ1", the user number (2), the identifier (8, blank-padded), the
// password's length in three digits, the password.
constexpr std::string_view kProofTag = "KPRUZ1";
constexpr size_t kNumberWidth = 2;
constexpr size_t kLengthDigits = 3;
constexpr size_t kHeadSize = kProofTag.size() + kNumberWidth + kIdentWidth + kLengthDigits;

// Bytes in memory that never reach swap and are wiped when freed.
class LockedText {
 public:
  LockedText() = default;
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  ~LockedText() { clear(); }

  void assign(std::string_view s) {
    clear();
    known_ = true;
    if (s.empty()) return;
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    data_ = static_cast<char*>(sodium_malloc(s.size()));
    if (!data_) throw std::bad_alloc();
    std::memcpy(data_, s.data(), s.size());
    size_ = s.size();
  }
  void clear() {
    if (data_) sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
    known_ = false;
  }
  bool known() const { return known_; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  bool known_ = false;
};

LockedText& launcher_password() {
  static LockedText p;
  return p;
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

}  // namespace

void keep_launcher_password(std::string_view password) {
  if (IAMSHELL()) launcher_password().assign(password);
}

void forget_launcher_password() { launcher_password().clear(); }

int write_login_proof(int fd) {
  const std::string_view password = launcher_password().view();
  if (password.size() > kMostHandedOverPassword) return 0;
  std::string head(kProofTag);
  head += padl(users_detail::trim(USER_STR()), long(kNumberWidth));
  head += padr(USER_IDENT(), long(kIdentWidth));
  head += padl(std::to_string(password.size()), long(kLengthDigits), '0');
  if (head.size() != kHeadSize) return 0;
  // One write of the whole proof: a pipe takes it at once.
  std::string proof = head;
  proof.append(password);
  size_t done = 0;
  int error = 0;
  while (done < proof.size()) {
    const ssize_t n = ::write(fd, proof.data() + done, proof.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = files::dos_error_code(errno);
      break;
    }
    done += size_t(n);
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
  if (n > kMostHandedOverPassword) return false;
  out.password.assign(n, '\0');
  if (!read_some(fd, out.password.data(), n, got) || got != n) {
    out.clear();
    return false;
  }
  out.number = std::string(h.substr(kProofTag.size(), kNumberWidth));
  out.ident = users_detail::trim(h.substr(kProofTag.size() + kNumberWidth, kIdentWidth));
  return true;
}

void HandedOverLogin::clear() {
  sodium_memzero(password.data(), password.size());
  password.clear();
  number.clear();
  ident.clear();
}

HandedOverLogin::~HandedOverLogin() { clear(); }

}  // namespace kpr
