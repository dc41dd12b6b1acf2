/*
 * Seals the mail password with libsodium's secretbox under a 32-byte key of the operating-system
 * user, kept in a file, and still reads values made by the older exclusive-or scramble.
 * seal_password creates the key file when it is missing, while open_password only reads it, so a
 * missing key opens nothing. A sealed value is the mark followed by the unpadded URL-safe base64
 * of the nonce and then the MAC and ciphertext.
 */
#include "print/mail/mail_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kpr {
namespace {

constexpr std::string_view kDefaultScrambleKey = "Kq7#zW2!pL9@vN4$mR8x";
constexpr unsigned char kSecondStep = 0x1B;

// Used when KPR_MAIL_SCRAMBLE_KEY is unset or empty.
std::string scramble_key() {
  const char* k = std::getenv("KPR_MAIL_SCRAMBLE_KEY");
  std::string key = k && *k ? k : std::string(kDefaultScrambleKey);
  // A longer key is cut and a shorter one padded with blanks, so every index taken modulo 20 is
  // valid; a 5-character variable gets 15 trailing blanks.
  key.resize(20, ' ');
  return key;
}

// Retries after EINTR and continues after short reads. It answers false on end of file before n
// bytes or on an error, so a truncated key file of 16 bytes is refused.
bool read_all(int fd, unsigned char* p, size_t n) {
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= size_t(r);
  }
  return true;
}

// The user's key; made (32 random bytes, mode 0600) when `make` and missing.
bool user_key(unsigned char key[crypto_secretbox_KEYBYTES], bool make) {
  // A new key is written to a per-process temporary file created exclusively, synced, and linked
  // into place. The key in memory is then wiped and read back from the file itself, so all
  // processes use the key that is on disk.
  if (sodium_init() < 0) return false;
  std::string path = mail_key_file();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && make && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string tmp = path + ".new" + std::to_string(::getpid());
    int w = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (w < 0) return false;
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    bool ok = ::write(w, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES) && ::fsync(w) == 0;
    ::close(w);
    // link() keeps a key another process made first: both then use that one.
    if (ok) ::link(tmp.c_str(), path.c_str());
    ::unlink(tmp.c_str());
    sodium_memzero(key, crypto_secretbox_KEYBYTES);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  // Without `make`, a missing file ends here, which is why open_password answers "" when no key
  // file exists.
  if (fd < 0) return false;
  bool ok = read_all(fd, key, crypto_secretbox_KEYBYTES);
  ::close(fd);
  return ok;
}

}  // namespace

// With HOME=/home/x and no XDG_CONFIG_HOME the answer is /home/x/.config/kpr/mail.key; with
// neither variable set it is ./.config/kpr/mail.key.
std::string mail_key_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/kpr/mail.key";
}

std::string seal_password(std::string_view plain) {
  if (plain.empty()) return {};
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!user_key(key, true)) return {};
  // An 8-character password gives a box of 24 nonce bytes, 16 MAC bytes and 8 ciphertext bytes: 48
  // bytes in all.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key);
  sodium_memzero(key, sizeof key);
  // The encoded length counts a terminating NUL, which is cut at the next line; 48 bytes become 64
  // base64 characters.
  std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  b64.resize(b64.find('\0'));
  return std::string(kSealedPasswordMark) + b64;
}

bool is_stored_password(std::string_view text) {
  return text.starts_with(kSealedPasswordMark) || (!text.empty() && text[0] == kScrambleMark);
}

std::string open_password(std::string_view stored) {
  // Text without the sealed mark is unscrambled when it starts with the scramble mark and returned
  // unchanged otherwise.
  if (!stored.starts_with(kSealedPasswordMark)) {
    if (!stored.empty() && stored[0] == kScrambleMark) {
      std::string key = scramble_key(), plain;
      // The index is shifted by one because stored[0] is the mark, which matches i % 20 in
      // scramble_password.
      for (size_t i = 1; i < stored.size(); ++i) plain += char(stored[i] ^ key[(i - 1) % 20]);
      return plain;
    }
    return std::string(stored);
  }
  std::string_view b64 = stored.substr(kSealedPasswordMark.size());
  std::vector<unsigned char> box(b64.size());
  size_t len = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return {};
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!user_key(key, false)) return {};
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int r = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                     box.data() + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                     box.data(), key);
  sodium_memzero(key, sizeof key);
  // Authentication fails on another user's key or an altered text, and the answer is then empty.
  if (r != 0) return {};
  return plain;
}

std::string scramble_password(std::string_view plain) {
  std::string key = scramble_key(), out(1, kScrambleMark);
  for (size_t i = 0; i < plain.size(); ++i) out += char(plain[i] ^ key[i % 20]);
  return out;
}

std::string second_scramble_step(std::string_view text) {
  std::string out(text);
  // Starting at 1 leaves the mark character untouched.
  for (size_t i = 1; i < out.size(); ++i) out[i] = char(out[i] ^ kSecondStep);
  return out;
}

// Applied to its own answer it gives back the plain password while the key file exists: "abc"
// becomes "#KPRS1:…" and then "abc" again.
std::string CODEPASSWD(std::string_view text) {
  if (is_stored_password(text)) return open_password(text);
  return seal_password(text);
}

std::string DBLCODEPASSWD(std::string_view text) { return second_scramble_step(text); }

}  // namespace kpr
