/*
 * Implements INI_FILE, which keeps the file's descriptor open between OPENFILE and CLOSE and holds
 * its contents as a list of section and comment entries. OPENFILE opens or creates the file and
 * builds the entries through split_lines and parse. GETVALUE and SETVALUE then work on the
 * entries, matching names with exact case. CLOSE in a writing mode writes Image() over the file
 * through replace_inside and always clears the entries. SECNAME, PARAMS, PARNAM and PVALUE give
 * 1-based access by position and answer empty or zero outside the range.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/settings/ini_file.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {
namespace {

constexpr size_t kLongestLine = 254;

// Splits at CR LF only. An empty line still yields one empty piece, and a final CR LF adds no
// empty line after it. A 600-byte line becomes pieces of 254, 254 and 92 bytes.
std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A line too long for the family's reader goes on as further lines.
    do {
      lines.push_back(line.substr(0, kLongestLine));
      line.remove_prefix(std::min(line.size(), kLongestLine));
    } while (!line.empty());
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace

INI_FILE::~INI_FILE() {
  if (handle_ >= 0) ::close(handle_);
}

INI_FILE::INI_FILE(INI_FILE&& o) noexcept { *this = std::move(o); }

// The moved-from object gives up its descriptor, so only one destructor closes it. Any descriptor
// this object held is closed first.
INI_FILE& INI_FILE::operator=(INI_FILE&& o) noexcept {
  if (this != &o) {
    if (handle_ >= 0) ::close(handle_);
    entries = std::move(o.entries);
    name_ = std::move(o.name_);
    host_ = std::move(o.host_);
    handle_ = o.handle_;
    write_ = o.write_;
    error_ = o.error_;
    o.handle_ = -1;
  }
  return *this;
}

INI_FILE INI_FILE::INIFILE(std::string_view name, int mode) {
  INI_FILE f;
  // The result of OPENFILE is dropped; callers check ISOPEN() or ERROR().
  f.OPENFILE(name, mode);
  return f;
}

std::vector<INI_FILE::Entry> INI_FILE::parse(std::string_view bytes) {
  std::vector<Entry> out;
  const auto lines = split_lines(bytes);
  const double total = double(lines.size());
  Entry* section = nullptr;
  size_t done = 0;
  for (std::string_view raw : lines) {
    // Progress is shown every 2000 lines, against the total line count.
    if (++done % 2000 == 0) ui_bridge::progress("Odczyt pliku", "", total, double(done));
    const std::string_view line = alltrim(raw);
    // A section header must be the whole trimmed line inside brackets. "[a] x" is neither a
    // section nor, having no "=", a key, so it is dropped like any other unmatched line.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      out.push_back({Entry::Section, std::string(line.substr(1, line.size() - 2)), {}});
      section = &out.back();
    } else if (size_t eq = line.find('='); eq != std::string_view::npos) {
      // Keys before the first section belong nowhere and are dropped.
      if (section)
        section->keys.emplace_back(std::string(rtrim(line.substr(0, eq))), std::string(ltrim(line.substr(eq + 1))));
    } else if (!line.empty() && line.front() == ';') {
      // The comment keeps its untrimmed text.
      out.push_back({Entry::Comment, std::string(raw), {}});
      // The comment moved the vector; the last section stays the owner of
      // the keys that follow.
      section = nullptr;
      for (auto it = out.rbegin(); it != out.rend(); ++it)
        if (it->kind == Entry::Section) {
          section = &*it;
          break;
        }
    }
  }
  return out;
}

bool INI_FILE::OPENFILE(std::string_view name, int mode) {
  // Reopening closes any earlier descriptor and drops its entries without saving them.
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  entries.clear();
  name_ = std::string(name);
  write_ = mode;
  error_ = 0;
  auto existing = paths::find_existing(name);
  // An existing file found for the name is opened under the path found; otherwise the name's host
  // form is used.
  host_ = existing ? *existing : paths::to_host(name);
  // Mode 0 opens read only; any other mode opens for reading and writing and creates the file.
  const int flags = mode == 0 ? O_RDONLY : O_RDWR | O_CREAT;
  handle_ = paths::open_inside(host_, flags, 0644);
  if (handle_ < 0) {
    // errno is turned into a DOS-style code kept in error_.
    error_ = files::dos_error_code(errno, host_);
    return false;
  }
  // A new file is written whole at CLOSE: the old contents stay until then.
  if (mode == 2) return true;
  // Read through the descriptor the inside check opened: reading again by
  // name would follow a link put there in between.
  std::string bytes;
  // A failed read leaves the file open with no entries and error_ set, and OPENFILE still answers
  // true.
  if (int err = files::read_fd(handle_, bytes, kMaxTextLength)) {
    error_ = files::dos_error_code(err, host_);
    return true;
  }
  entries = parse(bytes);
  return true;
}

const INI_FILE::Entry* INI_FILE::find(std::string_view section) const {
  for (const auto& e : entries)
    if (e.kind == Entry::Section && e.text == section) return &e;
  return nullptr;
}

std::string INI_FILE::GETVALUE(std::string_view section, std::string_view key, std::string_view deflt) const {
  if (const Entry* e = find(section))
    for (const auto& [k, v] : e->keys)
      if (k == key) return v;
  return std::string(deflt);
}

std::optional<std::string> INI_FILE::SETVALUE(std::string_view section, std::string_view key, std::string_view value) {
  // Nothing changes when the file is closed or was opened read only.
  if (handle_ < 0 || write_ == 0) return std::nullopt;
  std::string clean(value);
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  Entry* e = const_cast<Entry*>(find(section));
  if (!e) {
    entries.push_back({Entry::Section, std::string(section), {}});
    e = &entries.back();
  }
  for (auto& [k, v] : e->keys)
    if (k == key) return v = clean;
  e->keys.emplace_back(std::string(key), clean);
  return clean;
}

std::string INI_FILE::Image() const {
  std::string out;
  for (const auto& e : entries) {
    if (e.kind == Entry::Section) {
      // Each section starts with CR LF, so the image begins with an empty line and sections are
      // separated by one. Keys are written as TAB key " = " value, which parse trims back to key
      // and value.
      out += "\r\n[" + e.text + "]\r\n";
      for (const auto& [k, v] : e.keys) out += "\t" + k + " = " + v + "\r\n";
    } else {
      out += e.text + "\r\n";
    }
  }
  return out;
}

bool INI_FILE::CLOSE() {
  bool ok = true;
  // When the file is not open, nothing is written and the result is true. The descriptor is closed
  // only after the replace.
  if (handle_ >= 0 && write_ != 0) ok = paths::replace_inside(host_, Image()) == 0;
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  // name_ and write_ stay as they were; the entries are cleared in every case.
  entries.clear();
  return ok;
}

std::string INI_FILE::SECNAME(int n) const {
  return n >= 1 && n <= SECTIONS() ? entries[size_t(n - 1)].text : std::string();
}

int INI_FILE::PARAMS(int n) const { return n >= 1 && n <= SECTIONS() ? int(entries[size_t(n - 1)].keys.size()) : 0; }

std::string INI_FILE::PARNAM(int n, int k) const {
  // PARAMS gives 0 for a bad n, so the check on k also rejects a section out of range.
  return k >= 1 && k <= PARAMS(n) ? entries[size_t(n - 1)].keys[size_t(k - 1)].first : std::string();
}

std::string INI_FILE::PVALUE(int n, int k) const {
  return k >= 1 && k <= PARAMS(n) ? entries[size_t(n - 1)].keys[size_t(k - 1)].second : std::string();
}

}  // namespace kpr
