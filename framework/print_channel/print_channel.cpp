#include "framework/print_channel/print_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/text_functions.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

// A print file may lie in a shared folder, where every write is a round
// trip: what is printed gathers in memory and goes to the file in pieces of
// this size, and before anything else reads, closes or hands on the file.
constexpr size_t kGatheredPiece = 64 * 1024;

struct Channel {
  OutputDevice device = OutputDevice::Screen;
  int row = 0, col = 0;
  // What is open now and for which destination.
  bool open = false;
  PrintDestination for_destination;
  int fd = -1;                            // a print file
  pid_t fd_owner = 0;                     // the process that opened it
  off_t fd_length = 0;                    // its length when opened
  std::string gathered;                   // printed, not yet in the print file
  bool failing = false;                   // the printer error is being asked about them
  long file_writes = 0;
  bool discard = false;                   // the null device
  std::unique_ptr<PrinterQueueJob> job;   // a printer queue
  PrinterQueueJobFactory factory;
  int redirections = 0;
  std::string redirection_file;

  // A program that ends without closing the channel still leaves what it
  // printed in the file (a process forked meanwhile leaves it to its parent).
  ~Channel() {
    if (fd < 0 || fd_owner != ::getpid()) return;
    for (size_t done = 0; done < gathered.size();) {
      ssize_t n = ::write(fd, gathered.data() + done, gathered.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
  }
};

Channel& channel() {
  static Channel c;
  return c;
}

// Closes what is open; the gathered bytes stay for the destination that
// takes them (a failed write's "Do zbioru").
void close_open() {
  Channel& c = channel();
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  if (c.job) c.job->finish();
  c.job.reset();
  c.discard = false;
  c.open = false;
}

// Opens the destination in force; errno-like code on failure (0 on success).
int open_destination() {
  Channel& c = channel();
  const PrintDestination& d = print_destination();
  if (c.open && c.for_destination.to_file == d.to_file && c.for_destination.name == d.name) return 0;
  close_open();
  c.for_destination = d;
  if (d.name.empty()) return ENOENT;
  if (d.to_file) {
    if (is_null_print_device(d.name)) {
      c.discard = true;
    } else {
      std::string host = paths::to_host(d.name);
      c.fd = paths::open_inside(host, O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (c.fd < 0) return errno;
      c.fd_owner = ::getpid();
      struct stat st {};
      c.fd_length = ::fstat(c.fd, &st) == 0 ? st.st_size : 0;
      c.gathered.reserve(kGatheredPiece);
    }
  } else {
    if (c.factory) c.job = c.factory(d.name);
    if (!c.job) return EIO;
  }
  c.open = true;
  return 0;
}

// Writes the gathered bytes to the print file. What was written leaves
// them, so that a retry writes only the rest.
int write_gathered() {
  Channel& c = channel();
  size_t done = 0;
  int err = 0;
  while (done < c.gathered.size()) {
    ++c.file_writes;
    ssize_t n = ::write(c.fd, c.gathered.data() + done, c.gathered.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  c.gathered.erase(0, done);
  return err;
}

int job_refused() {
  Channel& c = channel();
  c.job.reset();  // a refused job is dropped; a retry starts a new one
  c.open = false;
  return EIO;
}

// Hands the bytes to the open destination; they are taken once (emptied),
// so that a retry does not print them twice. A print file gathers them and
// is written when a piece is full, or at once with `flush`.
int deliver(std::string_view& bytes, bool flush) {
  Channel& c = channel();
  if (c.discard) {
    c.gathered.clear();
    bytes = {};
    return 0;
  }
  if (c.job) {
    // A job is not gathered here: its connection to the spooler gathers
    // small writes itself and sends them without waiting for an answer,
    // and a refused job is known at the line that found it.
    if (!c.gathered.empty()) {
      if (!c.job->write(c.gathered)) return job_refused();
      c.gathered.clear();
    }
    if (!bytes.empty() && !c.job->write(bytes)) return job_refused();
    bytes = {};
    return 0;
  }
  c.gathered.append(bytes);
  bytes = {};
  return flush || c.gathered.size() >= kGatheredPiece ? write_gathered() : 0;
}

// Writes to the destination; a failure asks the printer-error handler,
// whose retry may find another destination. Bytes a failed write left are
// dropped when the handler does not retry.
void write_channel(std::string_view bytes, bool flush = false) {
  if (bytes.empty() && !flush) return;
  Channel& c = channel();
  for (;;) {
    int err = open_destination();
    if (!err) err = deliver(bytes, flush);
    if (!err) return;
    auto e = std::make_shared<ErrorObject>();
    e->gen_code = gen::Print;
    e->subsystem = "TERM";
    e->description = "Printer error";
    e->operation = print_destination().name;
    e->filename = print_destination().to_file ? print_destination().name : std::string();
    e->os_code = files::dos_error_code(err);
    e->can_retry = true;
    e->can_default = true;
    struct Asking {
      Channel& c;
      bool retry = false;
      ~Asking() {
        c.failing = false;
        if (!retry) c.gathered.clear();
      }
    } asking{c};
    c.failing = true;
    asking.retry = raise_error(e).kind == ErrorAnswer::Retry;
    if (!asking.retry) return;
  }
}

// Writes what the print file gathered. Not while its failed write is being
// asked about: the answer decides where the bytes go.
void flush_gathered() {
  Channel& c = channel();
  if (!c.gathered.empty() && !c.failing) write_channel({}, true);
}

void new_lines(int n) {
  Channel& c = channel();
  for (int i = 0; i < n; ++i) write_channel(kChannelNewLine);
  if (n > 0) c.col = 0;
}

}  // namespace

OutputDevice output_device() { return channel().device; }

OutputDevice set_output_device(OutputDevice d) {
  OutputDevice old = channel().device;
  channel().device = d;
  return old;
}

int printer_row() { return channel().row; }
int printer_col() { return channel().col; }

void set_printer_position(int row, int col) {
  channel().row = row;
  channel().col = col;
}

void printer_write(std::string_view bytes) {
  write_channel(bytes);
  channel().col += int(bytes.size());
}

void printer_move(int row, int col) {
  Channel& c = channel();
  if (row < c.row) {
    printer_eject();
  } else if (row == c.row && col < c.col) {
    write_channel(kChannelNewLine);
    c.col = 0;
  }
  new_lines(row - c.row);
  c.row = row;
  if (col > c.col) write_channel(std::string(size_t(col - c.col), ' '));
  c.col = col;
}

void printer_eject() {
  write_channel(kChannelNewPage);
  channel().row = 0;
  channel().col = 0;
}

void set_printer_queue_job_factory(PrinterQueueJobFactory f) { channel().factory = std::move(f); }

void flush_print_channel() { flush_gathered(); }

void close_print_channel() {
  flush_gathered();
  close_open();
}

void abandon_print_channel() {
  Channel& c = channel();
  // What the run gathered would be cut away with the rest of it.
  if (c.fd >= 0) c.gathered.clear();
  if (c.fd >= 0 && ::ftruncate(c.fd, c.fd_length) != 0) {
    // the run's lines stay; the message says the run was stopped
  }
  close_open();
  c.row = c.col = 0;
}

void redirect_print_output(const std::string& file) {
  Channel& c = channel();
  // What was printed before stays where it went; the bytes of the write
  // that failed go to the file named.
  close_print_channel();
  if (!is_null_print_device(file)) {
    // The file named takes the rest of the output from its start.
    std::string host = paths::to_host(file);
    int fd = paths::open_inside(host, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  }
  restore_print_destination(PrintDestination{true, file});
  ++c.redirections;
  c.redirection_file = file;
}

bool is_null_print_device(std::string_view name) {
  std::string n = upper852(std::string(alltrim(name)));
  return n.substr(0, n.find('.')) == "NUL";
}

long print_file_writes() { return channel().file_writes; }

int print_redirections() { return channel().redirections; }
const std::string& print_redirection_file() { return channel().redirection_file; }

}  // namespace kpr
