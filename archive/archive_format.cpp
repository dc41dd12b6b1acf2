/*
 * Builds and reads the archive's records and volumes. A catalogue is a nested Value list started
 * by ARCCREATE, given its branch/set/class tree by the ARCADD_* calls and its data groups and
 * files by ARCADDGROUP and ARCADDFILE, each file going into the group added last; it is written as
 * typed value text followed by its id and checked on reading by catalogue_well_formed. Data is cut
 * into chunks, each framed by make_block with a 17-byte little-endian header, optionally
 * run-length packed, and checked back by block_chunk. Name helpers keep restored names plain or in
 * year subdirectories, and the registrations expose the builders to scripts by name.
 */
#include "archive/archive_format.h"

#include <algorithm>
#include <cmath>

#include "data/table_catalogue.h"
#include "framework/module_identity.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

// Writes v low byte first: 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The inverse of put32, reading four bytes from `at` low byte first; the caller must ensure those
// four bytes exist.
uint32_t get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
  return v;
}

int num(const Value& v) { return to_int(v.number()); }

}  // namespace

// Repairs in place: a nil, text or number element n is replaced by an empty list, so walking or
// pushing into it always works, and the catalogue changes as it is walked.
Value& list_at(Value& v, size_t n) {
  Value& e = at_ref(v, n);
  if (!e.is_array()) e = Value::array();
  return e;
}

// The description starts padded to 100 characters, the width the catalogue keeps for it.
ArchiveControl::ArchiveControl() : description(padr("Nowe archiwum", 100)) {}

// This order is what scripts see as the control list: ARCHIVENAME's registration reads the part
// from element 2 and the name from element 4.
Value ArchiveControl::to_value() const {
  return make_array({Value(handle), Value(part), Value(double(offset)), Value(name), Value(abort), Value(drive),
                     Value(description), Value(overwrite), Value(compression)});
}

ArchiveControl ARCCONTROL(std::string_view name, std::string_view description, std::string_view drive) {
  ArchiveControl c;
  // Trimmed, cut to 8 and trimmed again: "  LONGNAME12 " becomes "LONGNAME", and an empty name
  // keeps "ARCHIWUM".
  if (!alltrim(name).empty()) c.name = std::string(alltrim(name).substr(0, 8));
  c.name = std::string(alltrim(c.name));
  if (!description.empty()) c.description = padr(description, 100);
  if (!drive.empty()) c.drive = std::string(drive.substr(0, 1));
  return c;
}

Value ARCCREATE(const Value& module, const Value& user, const Value& cargo) {
  // Ten elements so that arc::Tree (10) exists; element 9 stays nil.
  Value c = Value::array(size_t(10));
  // The id is whole seconds since midnight at creation, e.g. 09:00:05 gives 32405; blocks carry
  // this id.
  at_ref(c, arc::Id) = Value::num(std::floor(seconds_since_midnight()), 0);
  at_ref(c, arc::Date) = Value(today());
  // A nil module or user falls back to the running module's USER_SYSTEM and USER_STR.
  at_ref(c, arc::Module) = module.is_nil() ? Value(USER_SYSTEM()) : module;
  at_ref(c, arc::User) = user.is_nil() ? Value(USER_STR()) : user;
  at_ref(c, arc::Description) = Value("");
  at_ref(c, arc::Volumes) = Value(0);
  at_ref(c, arc::Cargo) = cargo;
  at_ref(c, arc::Groups) = Value::array();
  at_ref(c, arc::Tree) = Value::array();
  return c;
}

// Branches are unique by number (element 2): adding branch 3 a second time keeps the first code.
void ARCADD_GROUP(Value& catalogue, const Value& branch_code, int branch) {
  Value& tree = list_at(catalogue, arc::Tree);
  for (const Value& b : tree.arr())
    if (num(at(b, 2)) == branch) return;
  tree.arr().push_back(make_array({branch_code, Value(branch), Value::array()}));
}

// A set goes only under an existing branch of that number, once per set number; with no such
// branch nothing is added, so ARCADD_GROUP comes first.
void ARCADD_SET(Value& catalogue, int branch, const Value& name, int set) {
  Value& tree = list_at(catalogue, arc::Tree);
  for (Value& b : tree.arr()) {
    if (num(at(b, 2)) != branch) continue;
    Value& sets = list_at(b, 3);
    for (const Value& s : sets.arr())
      if (num(at(s, 2)) == set) return;
    sets.arr().push_back(make_array({name, Value(set), Value::array()}));
    return;
  }
}

// The class goes under the first set of that number in any branch, once per group number; with no
// such set nothing is added.
void ARCADD_CLASS(Value& catalogue, int set, const Value& type, int group) {
  Value& tree = list_at(catalogue, arc::Tree);
  for (Value& b : tree.arr())
    for (Value& s : list_at(b, 3).arr()) {
      if (num(at(s, 2)) != set) continue;
      Value& groups = list_at(s, 3);
      for (const Value& g : groups.arr())
        if (num(at(g, 2)) == group) return;
      groups.arr().push_back(make_array({type, Value(group)}));
      return;
    }
}

void ARCADDGROUP(Value& catalogue, const Value& name, const Value& directory, int number, const Value& type,
                 const Value& cargo) {
  // Nine elements so that agr::Type (8) is in range; the total starts at 0 and the newest date
  // empty.
  Value g = Value::array(size_t(9));
  at_ref(g, agr::Name) = name;
  at_ref(g, agr::Dir) = directory;
  at_ref(g, agr::Total) = Value(0);
  at_ref(g, agr::Newest) = Value(Date{});
  at_ref(g, agr::Cargo) = cargo;
  at_ref(g, agr::Files) = Value::array();
  at_ref(g, agr::Number) = Value(number);
  at_ref(g, agr::Type) = type;
  list_at(catalogue, arc::Groups).arr().push_back(g);
}

void ARCADDFILE(Value& catalogue, const Value& name, int kind, const Value& indexes, const Value& cargo) {
  // Files always join the group added last; with no group yet the file is dropped without a word,
  // so ARCADDGROUP must come first.
  Value& groups = list_at(catalogue, arc::Groups);
  if (groups.arr().empty()) return;
  // Fourteen elements so that afe::Indexes (13) exists; Restore (11) stays nil, the status starts
  // at -1 and the part at 1.
  Value f = Value::array(size_t(14));
  // A blank or non-text name is recorded as "UNKNOWN.", so catalogue_well_formed still finds a
  // text name.
  at_ref(f, afe::Name) = name.is_text() && !name.text().empty() ? name : Value("UNKNOWN.");
  at_ref(f, afe::Size) = Value(0);
  at_ref(f, afe::Stored) = Value(0);
  at_ref(f, afe::Part) = Value(1);
  at_ref(f, afe::Offset) = Value(0);
  at_ref(f, afe::Blocks) = Value(0);
  at_ref(f, afe::Status) = Value(-1);
  at_ref(f, afe::Date) = Value(Date{});
  at_ref(f, afe::Time) = Value("");
  at_ref(f, afe::Kind) = Value(kind);
  at_ref(f, afe::Cargo) = cargo;
  at_ref(f, afe::Indexes) = indexes;
  list_at(groups.arr().back(), agr::Files).arr().push_back(f);
}

void ARCADDXFILE(Value& catalogue, const Value& member, const Value& cargo) {
  const int mode = num(at(member, 3));
  // A member of archive mode 0 is not archived at all.
  if (mode == 0) return;
  const Value& what = at(member, 1);
  // A text member is a file name or mask added as it stands; a number is a table id, expanded into
  // its data file with its index files and, when non-blank, its memo file, all under the member's
  // mode.
  if (!what.is_number()) {
    ARCADDFILE(catalogue, what, mode, {}, cargo);
    return;
  }
  // The archive needs the table's files only: the family's list names them
  // even while no module answers the id with its full definition.
  Value def = VANTFILE(num(what));
  if (!def.is_array()) def = family_table_definition(num(what));
  if (!def.is_array()) return;
  Value indexes = Value::array();
  if (at(def, td::Indexes).is_array())
    for (const Value& i : at(def, td::Indexes).arr())
      if (at(i, idx::File).is_text()) indexes.arr().push_back(at(i, idx::File));
  ARCADDFILE(catalogue, at(def, td::File), mode, indexes, cargo);
  const Value& memo = at(def, td::Memo);
  if (memo.is_text() && !alltrim(memo.text()).empty()) ARCADDFILE(catalogue, memo, mode, {}, cargo);
}

// "%*.0f" rounds to whole digits and pads on the left: whole_number(1234.6, 8) gives "    1235".
std::string whole_number(double v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%*.0f", width, v);
  return b;
}

std::string ARCHIVENAME(std::string_view drive, const ArchiveControl& control) {
  char part[8];
  // Three digits with leading zeros: drive "A", name "ARCHIWUM", part 1 gives "A:\ARCHIWUM.001".
  std::snprintf(part, sizeof part, "%03d", control.part);
  return std::string(alltrim(drive)) + ":\\" + std::string(alltrim(control.name)) + "." + part;
}

// Sums each byte plus 256 times the byte after it (0 after the last), keeps the low 24 bits and
// puts the length modulo 256 in the top byte: "AB" gives 65+256*66 plus 66 = 17027 = 0x4283, so
// 0x02004283.
uint32_t chunk_checksum(std::string_view chunk) {
  const size_t n = chunk.size();
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t next = i + 1 < n ? uint8_t(chunk[i + 1]) : 0;
    sum += uint8_t(chunk[i]) + 256 * next;
  }
  return (sum & 0xFFFFFF) | (uint32_t(n % 256) << 24);
}

std::string pack_chunk(std::string_view chunk) {
  // A chunk that itself begins with the two marks would be unpacked by
  // every reader as if packed: it is always stored packed, however long
  // that makes it.
  const bool marked = chunk.size() >= 2 && uint8_t(chunk[0]) == 0x9E && uint8_t(chunk[1]) == 0x9E;
  // The packed form is the two marks followed by triples (0, run length 1 to 255, byte).
  std::string out("\x9E\x9E", 2);
  for (size_t i = 0; i < chunk.size();) {
    size_t run = 1;
    while (i + run < chunk.size() && run < 255 && chunk[i + run] == chunk[i]) ++run;
    out.push_back(0);
    out.push_back(char(run));
    out.push_back(chunk[i]);
    i += run;
    // Stops as soon as packing is no shorter than the chunk: for "abcd" the first triple already
    // makes 5 bytes, so the four bytes are kept as they are.
    if (!marked && out.size() >= chunk.size()) return std::string(chunk);
  }
  // A chunk of 4096 equal bytes becomes 16 runs of 255 and one of 16: 2 + 17*3 = 53 bytes.
  return marked || out.size() < chunk.size() ? out : std::string(chunk);
}

std::string unpack_chunk(std::string_view data) {
  // Data without the two marks is taken as stored bytes, unchanged.
  if (data.size() < 2 || uint8_t(data[0]) != 0x9E || uint8_t(data[1]) != 0x9E) return std::string(data);
  std::string out;
  // Trailing bytes short of a full triple are ignored.
  for (size_t i = 2; i + 3 <= data.size(); i += 3) {
    // A triple not starting with 0 means the data is not in packed form; it is returned as it
    // came, and block_chunk's length and checksum test decides.
    if (data[i] != 0) return std::string(data);
    out.append(uint8_t(data[i + 1]), data[i + 2]);
    // The last run appended can pass kChunkSize by at most 255 bytes before the loop stops.
    if (out.size() > kChunkSize) break;
  }
  return out;
}

// The checksum and raw length are of the unpacked chunk; any method other than 2 stores the chunk
// unchanged while its method byte is still written.
std::string make_block(std::string_view chunk, uint32_t id, int method) {
  const std::string data = method == kMethodPacked ? pack_chunk(chunk) : std::string(chunk);
  std::string b;
  b.reserve(kBlockHeader + data.size());
  put32(b, uint32_t(data.size()));
  put32(b, id);
  b.push_back(char(method));
  put32(b, uint32_t(chunk.size()));
  put32(b, chunk_checksum(chunk));
  b += data;
  return b;
}

BlockHeader read_block_header(std::string_view h) {
  BlockHeader r;
  // A header shorter than 17 bytes reads as all zeros.
  if (h.size() < kBlockHeader) return r;
  r.length = get32(h, 0);
  r.id = get32(h, 4);
  r.method = uint8_t(h[8]);
  r.raw_length = get32(h, 9);
  r.checksum = get32(h, 13);
  return r;
}

bool block_lengths_possible(const BlockHeader& h) {
  // For example, a raw length of 4097 or a stored length above 12290 fails.
  return h.length <= kMostStoredLength && h.raw_length <= kChunkSize;
}

std::optional<std::string> block_chunk(const BlockHeader& h, std::string_view stored) {
  // Impossible lengths, a stored slice other than the header's length or an unknown method give
  // nothing; then the result's length and checksum must both match.
  if (!block_lengths_possible(h) || stored.size() != h.length) return std::nullopt;
  std::string chunk;
  if (h.method == kMethodPacked)
    chunk = unpack_chunk(stored);
  else if (h.method == kMethodStored)
    chunk = std::string(stored);
  else
    return std::nullopt;
  if (chunk.size() != h.raw_length || chunk_checksum(chunk) != h.checksum) return std::nullopt;
  return chunk;
}

std::string catalogue_volume(const Value& catalogue) {
  // The id follows the value text in whole digits with no separator between them.
  return A2S(catalogue) + whole_number(at(catalogue, arc::Id).number());
}

std::optional<Value> read_catalogue_volume(std::string_view bytes) {
  Value v;
  // Only bytes that parse into a list are taken as a catalogue.
  if (!S2A_front(bytes, v) || !v.is_array()) return std::nullopt;
  return v;
}

bool catalogue_well_formed(Value& cat) {
  // At least ten elements so that arc::Tree can be read; each group needs eight (agr::Type), each
  // file thirteen (afe::Indexes) and a text name.
  if (!cat.is_array() || cat.arr().size() < arc::Tree) return false;
  if (!at(cat, arc::Groups).is_array()) return false;
  // list_at turns a missing Files list into an empty one, so checking can change the catalogue.
  for (Value& g : list_at(cat, arc::Groups).arr()) {
    if (!g.is_array() || g.arr().size() < agr::Type) return false;
    for (Value& f : list_at(g, agr::Files).arr())
      if (!f.is_array() || f.arr().size() < afe::Indexes || !at(f, afe::Name).is_text()) return false;
  }
  // A branch and a data set of the tree are {code or name, number, list}.
  for (Value& b : list_at(cat, arc::Tree).arr()) {
    if (!b.is_array() || b.arr().size() < 3) return false;
    for (Value& s : list_at(b, 3).arr()) {
      if (!s.is_array() || s.arr().size() < 3) return false;
      // Classes need only be lists; what they hold is not checked here.
      for (Value& t : list_at(s, 3).arr())
        if (!t.is_array()) return false;
    }
  }
  return true;
}

bool plain_file_name(std::string_view name) {
  const std::string_view n = alltrim(name);
  // Any ".." is refused, even inside a name such as "A..B".
  return paths::plain_name(n) && n.find("..") == std::string_view::npos;
}

std::string year_member_name(std::string_view year, std::string_view file) {
  // Year "123456" and file " X.DBF " give "123456\X.DBF".
  return std::string(year) + "\\" + std::string(alltrim(file));
}

bool year_subdirectory_name(std::string_view name) {
  return name.size() == 6 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<YearMember> year_member(std::string_view name) {
  const std::string_view n = alltrim(name);
  // Needs six digits, a backslash at position 6 and a plain name after it: "123456\X.DBF" gives
  // year "123456" and file "X.DBF".
  if (n.size() < 8 || n[6] != '\\' || !year_subdirectory_name(n.substr(0, 6))) return std::nullopt;
  if (!plain_file_name(n.substr(7))) return std::nullopt;
  return YearMember{std::string(n.substr(0, 6)), std::string(n.substr(7))};
}

bool plain_volume_name(std::string_view name) {
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return !name.empty();
}

void register_archive_format_functions() {
  using functions::add;
  using Args = std::span<Value>;
  // Script arguments count from 1; the control comes back as its value list.
  add("ARCCONTROL", [](Args a) {
    return ARCCONTROL(text_of(arg(a, 1)), text_of(arg(a, 2)), text_of(arg(a, 3))).to_value();
  });
  add("ARCCREATE", [](Args a) { return ARCCREATE(arg(a, 1), arg(a, 2), arg(a, 3)); });
  // The builders change their first argument in place and return nil; with no arguments they do
  // nothing.
  add("ARCADD_GROUP", [](Args a) -> Value {
    if (!a.empty()) ARCADD_GROUP(a[0], arg(a, 2), num(arg(a, 3)));
    return {};
  });
  add("ARCADD_SET", [](Args a) -> Value {
    if (!a.empty()) ARCADD_SET(a[0], num(arg(a, 2)), arg(a, 3), num(arg(a, 4)));
    return {};
  });
  add("ARCADD_CLASS", [](Args a) -> Value {
    if (!a.empty()) ARCADD_CLASS(a[0], num(arg(a, 2)), arg(a, 3), num(arg(a, 4)));
    return {};
  });
  add("ARCADDGROUP", [](Args a) -> Value {
    if (!a.empty()) ARCADDGROUP(a[0], arg(a, 2), arg(a, 3), num(arg(a, 4)), arg(a, 5), arg(a, 6));
    return {};
  });
  add("ARCADDFILE", [](Args a) -> Value {
    if (!a.empty()) ARCADDFILE(a[0], arg(a, 2), num(arg(a, 3)), arg(a, 4), arg(a, 5));
    return {};
  });
  add("ARCADDXFILE", [](Args a) -> Value {
    if (!a.empty()) ARCADDXFILE(a[0], arg(a, 2), arg(a, 3));
    return {};
  });
  add("ARCHIVENAME", [](Args a) {
    // A control built from a script's control list takes only its part and a text name; without a
    // list it is part 0, the catalogue of "ARCHIWUM".
    ArchiveControl c;
    const Value& v = arg(a, 2);
    if (v.is_array()) {
      c.part = num(at(v, 2));
      if (at(v, 4).is_text()) c.name = at(v, 4).text();
    }
    return Value(ARCHIVENAME(text_of(arg(a, 1)), c));
  });
}

}  // namespace kpr
