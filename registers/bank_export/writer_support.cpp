/*
 * Helpers shared by the bank export writers: transfer rows become Order records with their control
 * bytes gone, amounts become whole grosze, and texts and account numbers are split into words,
 * wrapped lines or dash pieces. ExportFile writes to a held temporary beside the chosen file and
 * renames it onto that name in finish(). Its calls go open, then line or raw, then finish; a file
 * destroyed before a successful finish removes its temporary and leaves the target alone.
 * write_layout drives that sequence for one writer's Layout and reports the order count only on
 * full success.
 */
#include "registers/bank_export/writer_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "data/money.h"
#include "platform/core/dates.h"
#include "platform/core/cp852.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/payments/payment_orders.h"

namespace kpr::bank_export {

namespace {
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

// A run of control bytes is skipped as one, and a blank goes in only between two non-blank
// characters: "A\r\nB" gives "A B", "A \r\nB" gives "A B", and control bytes at the start or end
// add nothing.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!is_control(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    while (i < text.size() && is_control(static_cast<unsigned char>(text[i]))) ++i;
    // Two words that stood on two lines stay two words.
    if (!out.empty() && out.back() != ' ' && i < text.size() && text[i] != ' ') out += ' ';
  }
  return out;
}

// Reads fixed positions 1 to 10 of the row as the order's fields and position 11 as its date;
// texts are cleaned, while the amount and date are taken as they are.
Order order_of(const Value& row) {
  auto t = [&](size_t i) { return without_controls(text_of(at(row, i))); };
  Order o;
  o.payer_bank = t(1);
  o.payer_name = t(2);
  o.payer_address = t(3);
  o.payer_account = t(4);
  o.payee_bank = t(5);
  o.payee_name = t(6);
  o.payee_address = t(7);
  o.payee_account = t(8);
  o.amount = at(row, 9).number();
  o.title = t(10);
  o.date = at(row, 11).date();
  return o;
}

// A value that is not an array yields no orders, which write_layout treats as nothing to export.
std::vector<Order> orders_of(const Value& rows) {
  std::vector<Order> out;
  if (!rows.is_array()) return out;
  for (const Value& row : rows.arr()) out.push_back(order_of(row));
  return out;
}

// Scaling by 100 and rounding before the cast matters: 0.29 * 100 is 28.999… in a double, which
// truncation alone would make 28.
int64_t grosze(double amount) { return static_cast<int64_t>(XROUND(amount * 100, 0)); }

std::string grosze_text(double amount) { return std::to_string(grosze(amount)); }

// Only the space character separates words: "  a  b " gives {"a", "b"}.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Width 0 or n below 1 returns "" without wrapping; otherwise it takes element n-1 of LONG2SHORT's
// wrapped lines.
std::string text_line(std::string_view text, size_t width, int n) {
  if (width == 0 || n < 1) return {};
  return std::string(rtrim(LONG2SHORT(text, int(width), n)[size_t(n) - 1]));
}

std::string without(std::string_view text, std::string_view characters) {
  std::string out;
  for (char c : text)
    if (characters.find(c) == std::string_view::npos) out += c;
  return out;
}

// Counts pieces while walking the dashes: for "12-345-6", n=2 gives "345", n=3 gives "6", and n=4
// or n=0 gives "".
std::string dash_part(std::string_view account, int n) {
  int part = 1;
  size_t start = 0;
  for (;;) {
    size_t dash = account.find('-', start);
    if (part == n) return std::string(account.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) return {};
    start = dash + 1;
    ++part;
  }
}

std::string before_dash(std::string_view account) { return dash_part(account, 1); }

std::string date_text(Date d, std::string_view format) { return dtoc(d, format); }

std::string picture_text(double amount, std::string_view picture, bool trimmed) {
  std::string s = transform(Value::num(amount, 2), picture);
  return trimmed ? std::string(alltrim(s)) : s;
}

ExportFile::~ExportFile() { discard(); }

// Resets fd_ and temporary_, so a second call, such as the destructor's after a failed finish,
// does nothing more.
void ExportFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

namespace {

// Copies the whole file at `from` (a plain file of the installation) to
// the end of `to`; false when it cannot be read or written.
bool copy_into(const std::string& from, int to) {
  // Reads and writes retry on EINTR, and a short write continues from where it stopped; a write of
  // zero bytes counts as a failure.
  const int in = paths::open_inside(from, O_RDONLY);
  if (in < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  return ok;
}

}  // namespace

// The proposed directory comes from the first six characters of the first order's payer account.
// The dialog may change the name and reports whether an existing file is to be replaced or
// appended to.
bool ExportFile::open(const std::vector<Order>& orders, std::string_view extension, bool allow_append,
                      std::string name) {
  const std::string bank(left(orders.empty() ? std::string_view() : orders.front().payer_account, 6));
  const std::string directory = ABANKPATHSCAN(bank).value_or("");
  ExistingFile existing;
  if (!ask_export_file(name, extension, directory, true, allow_append, existing)) return false;
  const auto found = paths::find_existing(name);
  target_ = found ? *found : paths::to_host(name);
  const std::string dir = files::directory_of(target_);
  const std::string base = files::file_name_of(target_);
  // Discards any temporary already made, so a refused open leaves nothing behind.
  auto refuse = [&] {
    discard();
    ui_bridge::alert(std::string("Nie można utworzyć zbioru "_cp) + name);
    return false;
  };
  if (!paths::inside_installation(dir)) return refuse();
  const std::string prefix = files::temporary_prefix(base);
  // Leftover temporaries of the same prefix are swept before this export creates its own.
  files::stray_temporaries(dir, prefix, ".tmp", true, files::temporary_left);
  // Held before it has its name: another export's sweep never takes it
  // for a dead writer's.
  files::TempFile t = files::create_held_temp(dir, prefix, ".tmp");
  if (t.fd < 0) return refuse();
  fd_ = t.fd;
  temporary_ = t.path;
  // Both Append and replacing an existing file set replace_, so finish then renames over the
  // target.
  replace_ = existing != ExistingFile::None;
  // When appending, the old contents are copied first, so the renamed file holds the old lines
  // followed by the new ones.
  if (existing == ExistingFile::Append && !copy_into(target_, fd_)) return refuse();
  struct stat st;
  // The temporary takes the target's permission bits so the replacement keeps them; if stat fails,
  // the temporary keeps its own mode.
  if (replace_ && ::stat(target_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
  return true;
}

bool ExportFile::line(std::string_view text) { return line(text, code_page_); }

// Once a write has failed, ok_ stays false and every later line returns false without writing.
bool ExportFile::line(std::string_view text, int code_page) {
  if (!ok()) return false;
  ok_ = ZAPLIN(fd_, text, code_page);
  return ok_;
}

// Loops over partial writes; a failure here also sets ok_, so later line() calls fail too.
bool ExportFile::raw(std::string_view bytes) {
  if (!ok()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ok_ = false;
    done += size_t(n);
  }
  return true;
}

// Any earlier failure removes the temporary and leaves the target untouched.
bool ExportFile::finish() {
  if (!ok()) {
    discard();
    return false;
  }
  bool done = ::fsync(fd_) == 0;
  // Both fsync and close must succeed; a close failure after a good fsync still fails the export.
  done = ::close(fd_) == 0 && done;
  fd_ = -1;
  // A file of that name made meanwhile by someone else is not replaced
  // unless the dialog was told to replace one.
  done = done && (replace_ ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                           : files::rename_noreplace(temporary_, target_) == 0);
  if (!done) {
    discard();
    return false;
  }
  // Cleared after the rename so the destructor's discard has no path left to unlink.
  temporary_.clear();
  // Syncs the directory so that the rename itself reaches the disk.
  files::sync_dir(files::directory_of(target_));
  return true;
}

bool no_money(const Order& o) { return grosze(o.amount) <= 0; }

// count is zeroed first, so every false return below leaves it at 0.
bool write_layout(const Value& rows, int& count, const Layout& layout) {
  count = 0;
  const std::vector<Order> orders = orders_of(rows);
  // Checked before open, so an empty batch or an order of 0 grosze or less never reaches the file
  // dialog.
  if (orders.empty() || std::any_of(orders.begin(), orders.end(), no_money)) return false;
  ExportFile file(layout.code_page);
  if (!file.open(orders, layout.extension, layout.append, layout.name)) return false;
  // Stops at the first line that fails to write.
  auto all = [&](const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
      if (!file.line(l)) return false;
    return true;
  };
  if (layout.header && !all(layout.header(orders))) return false;
  // Orders are numbered from 1 in row order.
  int number = 0;
  for (const Order& o : orders)
    if (!all(layout.lines(o, ++number))) return false;
  if (layout.trailer && !all(layout.trailer(orders))) return false;
  if (!layout.end_bytes.empty() && !file.raw(layout.end_bytes)) return false;
  if (!file.finish()) return false;
  // Set only after finish has put the file in place.
  count = int(orders.size());
  return true;
}

}  // namespace kpr::bank_export
