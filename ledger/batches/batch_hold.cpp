#include "ledger/batches/batch_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/data_sets/locking.h"
#include "framework/errors/error_texts.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/posting/posting_journal.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/byte_locks.h"
#include "platform/table/read_lease.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

// The files of a batch in the order an erase takes them: the lines first,
// so that an erase cut off never leaves what looks like a batch waiting to
// be posted, then what only serves the lines, and the batch file last.
constexpr std::array<std::string_view, 10> kBatchFiles = {"PACZKA.DBF",  "PACZKA.DBT",  "PACZKA.NTX", "PACZKA1.NTX",
                                                          "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX", "DOW_PK.DBF",
                                                          "DOW_PK.NTX",  "PACZKA.MEM"};

// The list of an erase under way, as the lock file holds it.
constexpr std::string_view kListHead = "KPR PACZKA ERASE 1\n";
constexpr std::string_view kListEnd = "END\n";
// A list names at most every file of a batch in each spelling a directory
// can hold; anything longer is no list of ours.
constexpr size_t kMostList = 8192;

struct Listed {
  std::string name;  // on disk
  uint64_t ino = 0, size = 0;
  int64_t sec = 0, nsec = 0;
};

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

Listed listed_of(const std::string& name, const struct stat& st) {
  return {name, uint64_t(st.st_ino), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

bool still_listed(const Listed& l, const struct stat& st) {
  return S_ISREG(st.st_mode) && uint64_t(st.st_ino) == l.ino && uint64_t(st.st_size) == l.size &&
         int64_t(st.st_mtim.tv_sec) == l.sec && int64_t(st.st_mtim.tv_nsec) == l.nsec;
}

// The place of a name among the batch's files, -1 for any other name.
int batch_file_rank(const std::string& name_on_disk) {
  const std::string folded = paths::fold_name(paths::from_host_name(name_on_disk));
  for (size_t i = 0; i < kBatchFiles.size(); ++i)
    if (folded == paths::fold_name(kBatchFiles[i])) return int(i);
  return -1;
}

// Every plain file of the directory that is one of the batch's, whatever
// the case of its name, in the erase's order.
std::vector<Listed> batch_files_in(const paths::InsideDir& dir) {
  std::vector<std::pair<int, Listed>> found;
  for (const std::string& n : dir.names()) {
    const int rank = batch_file_rank(n);
    struct stat st {};
    if (rank < 0 || !dir.look(n, st) || !S_ISREG(st.st_mode)) continue;
    found.emplace_back(rank, listed_of(n, st));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Listed> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::string list_text(const std::vector<Listed>& list) {
  std::string t(kListHead);
  for (const Listed& l : list) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\t%llu\t%llu\t%lld\t%lld\n", static_cast<unsigned long long>(l.ino),
                  static_cast<unsigned long long>(l.size), static_cast<long long>(l.sec),
                  static_cast<long long>(l.nsec));
    t += l.name + numbers;
  }
  t += kListEnd;
  return t;
}

bool parse_number(std::string_view s, long long low, long long& out) {
  if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::strtoll(std::string(s).c_str(), nullptr, 10);
  return out >= low;
}

// The list a holder wrote, read as a journal is read: whole (its end line
// last), every name one of the batch's files, or it is no list at all (a
// holder cut off while writing it had erased nothing yet).
std::optional<std::vector<Listed>> list_of_text(std::string_view t) {
  if (t.substr(0, kListHead.size()) != kListHead || t.size() < kListHead.size() + kListEnd.size() ||
      t.substr(t.size() - kListEnd.size()) != kListEnd)
    return std::nullopt;
  std::vector<Listed> out;
  std::string_view body = t.substr(kListHead.size(), t.size() - kListHead.size() - kListEnd.size());
  while (!body.empty()) {
    const size_t eol = body.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = body.substr(0, eol);
    body.remove_prefix(eol + 1);
    std::array<std::string_view, 5> parts;
    for (size_t i = 0; i < parts.size(); ++i) {
      const size_t tab = line.find('\t');
      if ((tab == std::string_view::npos) != (i == parts.size() - 1)) return std::nullopt;
      parts[i] = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    Listed l;
    l.name = std::string(parts[0]);
    long long ino = 0, size = 0, sec = 0, nsec = 0;
    if (l.name.find('/') != std::string::npos || batch_file_rank(l.name) < 0 || !parse_number(parts[1], 0, ino) ||
        !parse_number(parts[2], 0, size) || !parse_number(parts[3], 0, sec) || !parse_number(parts[4], 0, nsec) ||
        nsec >= 1000000000LL || out.size() >= kBatchFiles.size() * 4)
      return std::nullopt;
    l.ino = uint64_t(ino), l.size = uint64_t(size), l.sec = sec, l.nsec = nsec;
    out.push_back(std::move(l));
  }
  return out;
}

int write_list(int fd, std::string_view text) {
  if (::ftruncate(fd, 0) != 0) return errno;
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::pwrite(fd, text.data() + at, text.size() - at, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += size_t(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

int clear_list(int fd) { return ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0 ? 0 : errno; }

std::optional<std::vector<Listed>> read_list(int fd, bool& empty) {
  std::string text;
  text.resize(kMostList + 1);
  ssize_t n;
  do n = ::pread(fd, text.data(), text.size(), 0);
  while (n < 0 && errno == EINTR);
  empty = n == 0;
  if (n <= 0 || size_t(n) > kMostList) return std::nullopt;
  text.resize(size_t(n));
  return list_of_text(text);
}

// The workstation's holds, one per batch directory: a second hold of a
// batch this workstation holds shares the first's lock (two locks of one
// process on one file would refuse each other).
std::vector<std::weak_ptr<BatchHold::State>>& holds() {
  static std::vector<std::weak_ptr<BatchHold::State>> list;
  return list;
}

std::string shown_directory(const std::string& directory) { return std::string(rtrim(directory)); }

void tell_finished(const std::string& directory, bool finished) {
  ui_bridge::alert(finished ? std::string("Przerwane kasowanie paczki z katalogu "_cp) + shown_directory(directory) +
                                  std::string(";zostało dokończone."_cp)
                            : std::string("Nie udało się dokończyć kasowania paczki z katalogu "_cp) +
                                  shown_directory(directory) +
                                  std::string(".;Zostanie dokończone przy następnym uruchomieniu."_cp));
}

// The seconds a wait on another workstation takes before it asks, as the
// table opener takes them.
double wait_budget() {
  const Value& v = vars::get("PRNTF");
  const double seconds = v.is_number() ? v.number() : 5;
  if (!std::isfinite(seconds)) return 5;
  return std::clamp(seconds, 0.0, 99.0);
}

}  // namespace

struct BatchHold::State {
  paths::InsideDir dir;
  std::string directory;
  std::string lock_name;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd < 0) return;
    // The list of an erase that did not end stays for the next holder;
    // otherwise the name goes first, then the lock: a taker that finds
    // the file free and nameless takes the name anew.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && held.st_size == 0 && dir.look(lock_name, named) && same_inode(held, named))
      dir.remove(lock_name);
    ::close(fd);
  }

  // An erase a dead holder began, finished: the files still the ones it
  // listed go. Answers false when one of them could not.
  bool finish_left_erase() {
    bool empty = false;
    const std::optional<std::vector<Listed>> list = read_list(fd, empty);
    if (empty) return true;
    if (!list) {
      // A list cut off while it was written: nothing was erased yet.
      clear_list(fd);
      return true;
    }
    bool all = true;
    for (const Listed& l : *list) {
      struct stat st {};
      if (!dir.look(l.name, st) || !still_listed(l, st)) continue;
      const int err = dir.remove(l.name);
      if (err && err != ENOENT) all = false;
    }
    if (all) clear_list(fd);
    tell_finished(directory, all);
    return all;
  }
};

namespace {

struct Attempt {
  std::shared_ptr<BatchHold::State> state;
  bool busy = false;
  int error = 0;
};

// One try at the lock without waiting.
Attempt lock_once(const paths::InsideDir& dir, const std::string& directory) {
  Attempt a;
  if (!dir.ok()) {
    a.error = dir.error();
    return a;
  }
  struct stat self {};
  if (::fstat(dir.fd(), &self) != 0) {
    a.error = errno;
    return a;
  }
  auto& list = holds();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  for (const auto& w : list)
    if (auto s = w.lock(); s && s->dev == self.st_dev && s->ino == self.st_ino) {
      a.state = s;
      return a;
    }
  // A holder letting go removes the name before the lock: a file found
  // free but no longer under the name is that one, and the name is looked
  // at again. One that keeps changing is being taken and let go elsewhere.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = dir.name_on_disk(std::string(kBatchLockFile));
    const int fd = dir.open(name, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
      a.error = errno;
      return a;
    }
    if (!table::try_lock_range(fd, 0, 1, true)) {
      const int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) a.busy = true;
      else a.error = err;
      return a;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || !dir.look(name, named) || !same_inode(held, named)) {
      ::close(fd);
      continue;
    }
    if (held.st_nlink != 1) {
      // Another name of some other file put in the lock file's place: the
      // holder writes its list into the lock file and empties it, so only
      // this name goes (held, as a holder lets go), never that file.
      dir.remove(name);
      ::close(fd);
      continue;
    }
    auto s = std::make_shared<BatchHold::State>();
    s->dir = dir.copy();
    s->directory = directory;
    s->lock_name = name;
    s->fd = fd;
    s->dev = self.st_dev;
    s->ino = self.st_ino;
    list.push_back(s);
    s->finish_left_erase();
    a.state = std::move(s);
    return a;
  }
  a.busy = true;
  return a;
}

void say_unlockable(const std::string& directory, int err) {
  const std::string lock = shown_directory(directory) + std::string(kBatchLockFile);
  ui_bridge::alert(std::string("Brak dostępu do zbioru "_cp) + lock + ";" +
                   ERRDOSDESC(files::dos_error_code(err, paths::to_host(lock))));
}

}  // namespace

BatchHold BatchHold::try_take(const paths::InsideDir& dir, const std::string& directory) {
  Attempt a = lock_once(dir, directory);
  BatchHold h;
  h.state_ = std::move(a.state);
  h.busy_ = a.busy;
  h.error_ = a.error;
  return h;
}

BatchHold BatchHold::try_take(const std::string& directory) {
  const paths::InsideDir dir(paths::to_host(directory));
  return try_take(dir, directory);
}

BatchHold BatchHold::take(const std::string& directory) {
  const paths::InsideDir dir(paths::to_host(directory));
  BatchHold h = try_take(dir, directory);
  if (h.busy()) {
    // What the operator knows the batch as, read as it stands now.
    const std::string id = upper852(batch_identifier(dir));
    const std::string batch = id.empty() ? std::string("Paczka") : "Paczka " + id;
    const std::string question = batch + std::string(" chwilowo niedostępna;(katalog "_cp) +
                                 shown_directory(directory) +
                                 std::string(");jest w użyciu na innym stanowisku.;Można zaczekać, aż zostanie tam "
                                             "zwolniona,;i ponowić dostęp albo zrezygnować."_cp);
    const std::string status = std::string("Proszę czekać na dostęp do paczki"_cp) +
                               (id.empty() ? " " + shown_directory(directory) : " " + id);
    // Nobody waits while holding what another workstation may wait for.
    table::end_read_leases();
    auto settled = [&] {
      h = try_take(dir, directory);
      return !h.busy();
    };
    const double budget = wait_budget();
    bool done = LOOPTIMEOUTED(settled, status, budget, true, question);
    // With no time to wait the question comes at once.
    if (std::round(budget * 10) <= 0)
      while (!done && ui_bridge::alert(std::string("UWAGA!;") + question,
                                       {std::string("Ponowić dostęp"_cp), std::string("Rezygnacja")}) == 1)
        done = settled();
    if (!done) {
      // Given up at the question, which said why.
      h = BatchHold();
      return h;
    }
  }
  if (!h.held() && h.error()) say_unlockable(directory, h.error());
  // A batch posted by a workstation that died before it disposed of it is
  // disposed of first; never edited or posted again.
  if (h.held() && posted_batch_left_in(h.dir())) {
    recover_postings();
    if (posted_batch_left_in(h.dir())) {
      ui_bridge::alert(std::string("Paczka z katalogu "_cp) + shown_directory(directory) +
                       std::string(" została zaksięgowana,;lecz jej zapis do księgi nie został dokończony.;"
                                   "Zostanie dokończony przy następnym uruchomieniu."_cp));
      return BatchHold();
    }
  }
  return h;
}

const paths::InsideDir& BatchHold::dir() const {
  static const paths::InsideDir none;
  return state_ ? state_->dir : none;
}

const std::string& BatchHold::directory() const {
  static const std::string none;
  return state_ ? state_->directory : none;
}

bool BatchHold::has_lines() const {
  if (!state_) return false;
  return state_->dir.exists(state_->dir.name_on_disk(kBatchLinesFile));
}

BatchErase BatchHold::erase() {
  BatchErase r;
  if (!state_) {
    r.error = EBADF;
    r.left = std::string(kBatchLinesFile);
    return r;
  }
  State& s = *state_;
  const std::vector<Listed> files = batch_files_in(s.dir);
  if (files.empty()) {
    r.lines_gone = true;
    return r;
  }
  // Listed and on disk before the first file goes.
  if (const int err = write_list(s.fd, list_text(files)); err != 0) {
    clear_list(s.fd);
    r.error = err;
    r.left = paths::from_host_name(files.front().name);
    r.lines_gone = !has_lines();
    return r;
  }
  size_t gone = 0;
  for (const Listed& l : files) {
    const int err = s.dir.remove(l.name);
    if (err && err != ENOENT) {
      r.error = err;
      r.left = paths::from_host_name(l.name);
      break;
    }
    ++gone;
  }
  // All gone, or none: nothing is left for another to finish. Otherwise
  // the list stays, and the next holder goes on with it.
  if (gone == files.size() || gone == 0) clear_list(s.fd);
  r.lines_gone = !has_lines();
  return r;
}

std::string batch_identifier(const paths::InsideDir& dir) {
  const int fd = dir.open(dir.name_on_disk("PACZKA.MEM"), O_RDONLY);
  if (fd < 0) return {};
  std::string image;
  const int err = files::read_fd(fd, image, mem::kMostMemFileBytes);
  ::close(fd);
  std::vector<mem::Variable> vars;
  if (err || !mem::parse(image, vars)) return {};
  for (const mem::Variable& v : vars)
    if (v.name == "PACZ_NR" && v.value.is_text()) return std::string(alltrim(v.value.text()));
  return {};
}

uint32_t batch_line_count(const paths::InsideDir& dir) {
  const int fd = dir.open(dir.name_on_disk(kBatchLinesFile), O_RDONLY);
  if (fd < 0) return 0;
  unsigned char head[8] = {};
  const bool read = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
  ::close(fd);
  if (!read) return 0;
  return uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
}

void recover_batch_holds() {
  for (const BatchKind& k : MAKEPPK()) {
    const std::string directory = shown_directory(k.path);
    if (directory.empty() || floppy_path(directory)) continue;
    const paths::InsideDir dir(paths::to_host(directory));
    if (!dir.ok() || !dir.exists(dir.name_on_disk(std::string(kBatchLockFile)))) continue;
    // Taken, whatever a dead holder left is finished; let go at once.
    BatchHold::try_take(dir, directory);
  }
}

void register_batch_hold_functions() {
  functions::add("PACZRECOVER", [](std::span<Value>) -> Value {
    recover_batch_holds();
    return {};
  });
}

}  // namespace kpr
