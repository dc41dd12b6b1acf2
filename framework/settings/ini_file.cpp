/*
 * Keeps an INI file as a tree of items in memory. parse_ini turns the bytes into top-level keys
 * and comments, followed by sections that own their keys and comments, and every read or write
 * after that works on Contents alone. Lookups go through find_section, items_of and find_key,
 * which match names with same(), ignoring case through upper852. Typed reads and writes turn
 * numbers, dates, booleans and arrays into text and pass it through ReadString and WriteString.
 * Nothing reaches the disk until UpdateFile writes Image() over the named file.
 */
#include "framework/settings/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/settings/typed_value_text.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

// Compares byte by byte through upper852 once the lengths match, so "Abc" equals "ABC" but not
// "ABC ".
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper852(static_cast<unsigned char>(a[i])) != upper852(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Files one left-trimmed line. A "[" line opens a new top-level section; any other line goes into
// the last item when that is a section, else to the top level. Blank lines are dropped, so they do
// not survive a save.
void add_line(std::vector<TIniFile::Item>& out, std::string_view line) {
  line = ltrim(line);
  if (line.empty()) return;
  using Item = TIniFile::Item;
  if (line[0] == '[') {
    size_t close = line.find(']', 1);
    // The name runs to the first "]", or to the line's end when there is none: "[a]b" and "[a"
    // both give section "a", and text after "]" is lost.
    Item s{Item::Section, std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)),
           {}, {}};
    out.push_back(std::move(s));
    return;
  }
  // Sections are only ever pushed at the end of out, so a section as the last item means this line
  // follows its header.
  std::vector<Item>& target = !out.empty() && out.back().kind == Item::Section ? out.back().items : out;
  if (line[0] == ';') {
    // A comment keeps its whole text, ";" included, in value, and Image writes it back unchanged.
    target.push_back(Item{Item::Comment, {}, std::string(line), {}});
    return;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    // A line without "=" becomes a key with an empty value, so a save writes it back as "name=".
    target.push_back(Item{Item::Key, std::string(rtrim(line)), {}, {}});
  } else {
    // Only the first "=" splits: "a = b=c" gives key "a" and value "b=c".
    target.push_back(Item{Item::Key, std::string(rtrim(line.substr(0, eq))), std::string(ltrim(line.substr(eq + 1))), {}});
  }
}

void write_line(std::string& out, std::string_view line) {
  out += line;
  // Every line ends with CR LF, which is what parse_ini splits on.
  out += "\r\n";
}

}  // namespace

// Lines end only at CR. LF and tab bytes are dropped anywhere, even inside values, so "a<TAB>b"
// reads as "ab" and text with LF-only endings reads as one line.
std::vector<TIniFile::Item> parse_ini(std::string_view bytes) {
  std::vector<TIniFile::Item> out;
  std::string line;
  for (char c : bytes) {
    if (c == '\n' || c == '\t') continue;
    if (c == '\r') {
      add_line(out, line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without its CR is a line all the same.
  add_line(out, line);
  return out;
}

// A read error other than EFBIG is taken as a missing file: the bytes are emptied and the file is
// created with O_EXCL, which leaves an existing file untouched, and the descriptor is closed at
// once.
std::optional<TIniFile> TIniFile::New(std::string_view file) {
  if (file.empty()) {
    std::fputs("No filename passed to TIniFile():New()\n", stderr);
    return std::nullopt;
  }
  std::string host = paths::to_host(file);
  std::string bytes;
  if (const int err = paths::read_inside(host, bytes, paths::kMostTextSettings)) {
    // A file made huge is refused, never taken as empty: a save would
    // replace it.
    if (err == EFBIG) {
      ui_bridge::alert(paths::too_long_text(file, paths::kMostTextSettings));
      return std::nullopt;
    }
    bytes.clear();
    int fd = paths::open_inside(host, O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
  }
  // The name is kept as given, not as the host path; UpdateFile converts it again.
  return FromBytes(std::string(file), bytes);
}

TIniFile TIniFile::FromBytes(std::string file, std::string_view bytes) {
  TIniFile f;
  f.FileName = std::move(file);
  f.Contents = parse_ini(bytes);
  return f;
}

// When names repeat, the first section wins. Later sections of the same name stay in Contents but
// are reached only by ReadSections and Image.
const TIniFile::Item* TIniFile::find_section(std::string_view name) const {
  for (const Item& i : Contents)
    if (i.kind == Item::Section && same(i.name, name)) return &i;
  return nullptr;
}

TIniFile::Item* TIniFile::find_section(std::string_view name) {
  // The non-const form reuses the const search and casts away const. This is sound because the
  // object is not const here.
  return const_cast<Item*>(static_cast<const TIniFile*>(this)->find_section(name));
}

const std::vector<TIniFile::Item>* TIniFile::items_of(std::string_view section) const {
  // An empty section name means the top level, the keys before any section.
  if (section.empty()) return &Contents;
  const Item* s = find_section(section);
  return s ? &s->items : nullptr;
}

const TIniFile::Item* TIniFile::find_key(std::string_view section, std::string_view key) const {
  const std::vector<Item>* list = items_of(section);
  if (!list) return nullptr;
  for (const Item& i : *list)
    if (i.kind == Item::Key && same(i.name, key)) return &i;
  return nullptr;
}

// A missing section or key yields deflt, but a key that is present with an empty value yields the
// empty string.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view deflt) const {
  const Item* k = find_key(section, key);
  return k ? k->value : std::string(deflt);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (key.empty()) {
    std::fputs("Must specify an identifier\n", stderr);
    return;
  }
  // An existing top-level key is updated in place. A new one goes to the very front of Contents,
  // so it is written before every section and reads back as top level.
  if (section.empty()) {
    for (Item& i : Contents)
      if (i.kind == Item::Key && same(i.name, key)) {
        i.value = std::string(value);
        return;
      }
    Contents.insert(Contents.begin(), Item{Item::Key, std::string(key), std::string(value), {}});
    return;
  }
  Item* s = find_section(section);
  if (!s) {
    // A missing section is appended at the end and then gets the key.
    Contents.push_back(Item{Item::Section, std::string(section), {}, {}});
    s = &Contents.back();
  }
  for (Item& i : s->items)
    if (i.kind == Item::Key && same(i.name, key)) {
      i.value = std::string(value);
      return;
    }
  s->items.push_back(Item{Item::Key, std::string(key), std::string(value), {}});
}

Value TIniFile::ReadNumber(std::string_view section, std::string_view key, const Value& deflt) const {
  // A default that is not a number becomes the text of an empty Number; the result is whatever
  // val_number makes of the stored or default text.
  Number d = deflt.is_number() ? deflt.num_info() : Number{};
  return Value(val_number(ReadString(section, key, number_text(d))));
}

void TIniFile::WriteNumber(std::string_view section, std::string_view key, const Value& value) {
  WriteString(section, key, number_text(value.is_number() ? value.num_info() : Number{}));
}

Date TIniFile::ReadDate(std::string_view section, std::string_view key, Date deflt) const {
  return kpr::stod(ReadString(section, key, dtos(deflt)));
}

void TIniFile::WriteDate(std::string_view section, std::string_view key, Date value) {
  WriteString(section, key, dtos(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool deflt) const {
  // Only the exact text ".t." is true, so ".T." or "yes" read as false whatever deflt is.
  return ReadString(section, key, deflt ? ".t." : ".f.") == ".t.";
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? ".t." : ".f.");
}

// An unknown section gives an empty list; comments are skipped.
std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const std::vector<Item>* list = items_of(section);
  if (!list) return keys;
  for (const Item& i : *list)
    if (i.kind == Item::Key) keys.push_back(i.name);
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Item& i : Contents)
    if (i.kind == Item::Section) names.push_back(i.name);
  return names;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  // items_of has only a const form, and the cast is sound because this object is not const. Only
  // the first matching key is removed.
  auto* list = const_cast<std::vector<Item>*>(items_of(section));
  if (!list) return;
  for (auto it = list->begin(); it != list->end(); ++it)
    if (it->kind == Item::Key && same(it->name, key)) {
      list->erase(it);
      return;
    }
}

void TIniFile::EraseSection(std::string_view section) {
  for (auto it = Contents.begin(); it != Contents.end();) {
    // With an empty name, every top-level key is removed and the loop goes on, while comments and
    // sections stay. With a name, the first matching section is removed with all its items and the
    // loop stops.
    bool drop = section.empty() ? it->kind == Item::Key : it->kind == Item::Section && same(it->name, section);
    if (drop) {
      it = Contents.erase(it);
      if (!section.empty()) return;
    } else {
      ++it;
    }
  }
}

std::string TIniFile::Image() const {
  std::string out;
  for (const Item& i : Contents) {
    switch (i.kind) {
      case Item::Comment: write_line(out, i.value); break;
      case Item::Key: write_line(out, i.name + "=" + i.value); break;
      // Each section is followed by an empty line, which parse_ini drops again on reading.
      case Item::Section:
        write_line(out, "[" + i.name + "]");
        for (const Item& k : i.items) write_line(out, k.kind == Item::Comment ? k.value : k.name + "=" + k.value);
        write_line(out, "");
        break;
    }
  }
  return out;
}

bool TIniFile::UpdateFile() const {
  if (FileName.empty()) return false;
  // A result of 0 from replace_inside means the new image is in place. An object without a file
  // name never writes.
  return paths::replace_inside(paths::to_host(FileName), Image()) == 0;
}

std::optional<TExtIniFile> TExtIniFile::New(std::string_view file) {
  // The result wraps the TIniFile one, so it shares the refusals of an empty name and an oversized
  // file.
  auto base = TIniFile::New(file);
  if (!base) return std::nullopt;
  return TExtIniFile(std::move(*base));
}

TExtIniFile TExtIniFile::FromBytes(std::string file, std::string_view bytes) {
  return TExtIniFile(TIniFile::FromBytes(std::move(file), bytes));
}

Value TExtIniFile::ReadArray(std::string_view section, std::string_view key, const Value& deflt) const {
  // When the key is missing, the default goes through A2S and back through S2A.
  return S2A(ReadString(section, key, A2S(deflt)));
}

void TExtIniFile::WriteArray(std::string_view section, std::string_view key, const Value& value) {
  WriteString(section, key, A2S(value));
}

}  // namespace kpr
