#include "platform/table/key_reads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/core/dates.h"

namespace kpr::table {

namespace {

// Functions whose answer depends on their arguments alone.
constexpr std::array<std::string_view, 26> kPure = {
    "ALLTRIM", "DAY",  "DESCEND", "DTOS", "EMPTY", "IF",   "IIF",   "LEFT",  "LEN",
    "LOWER",   "LTRIM", "MONTH",  "PADC", "PADL",  "PADR", "RIGHT", "RTRIM", "STR",
    "STRZERO", "SUBSTR", "TRIM",  "UPPER", "VAL",  "YEAR", "ABS",   "INT"};

struct Token {
  enum Kind { Name, Arrow, Open, Close, Plus, Other, End, Bad } kind = End;
  std::string text;  // names upper case
};

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The tokens that matter here; anything this reader does not know ends the
// list with Bad.
std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  auto add = [&](Token::Kind k, std::string text = {}) { out.push_back({k, std::move(text)}); };
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (name_start(c)) {
      std::string name;
      while (i < s.size() && name_char(s[i])) name += upper(s[i++]);
      add(Token::Name, std::move(name));
    } else if (c >= '0' && c <= '9') {
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
      add(Token::Other);
    } else if (c == '"' || c == '\'') {
      const size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end + 1;
      add(Token::Other);
    } else if (c == '.') {
      // .AND. .OR. .NOT. .T. .F. .Y. .N.
      const size_t end = s.find('.', i + 1);
      if (end == std::string_view::npos) break;
      std::string word;
      for (size_t k = i + 1; k < end; ++k) word += upper(s[k]);
      if (word != "AND" && word != "OR" && word != "NOT" && word != "T" && word != "F" && word != "Y" && word != "N")
        break;
      i = end + 1;
      add(Token::Other);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {
      i += 2;
      add(Token::Arrow);
    } else if (c == '(') {
      ++i;
      add(Token::Open);
    } else if (c == ')') {
      ++i;
      add(Token::Close);
    } else if (c == '+') {
      ++i;
      add(Token::Plus);
    } else if (std::strchr("-*/%^$=<>!#,", c) && c != '\0') {
      ++i;
      add(Token::Other);
    } else {
      break;
    }
  }
  add(i < s.size() ? Token::Bad : Token::End);
  return out;
}

const FieldInfo* field_named(const std::string& name, const std::vector<FieldInfo>& fields) {
  for (const FieldInfo& f : fields) {
    if (f.name.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = upper(f.name[k]) == name[k];
    if (same) return &f;
  }
  return nullptr;
}

// A field the text names, when it is one of the table's and its bytes are
// its value (a memo field's value lies elsewhere).
const FieldInfo* plain_field(const std::string& name, const std::vector<FieldInfo>& fields) {
  const FieldInfo* f = field_named(name, fields);
  return f && f->type != 'M' ? f : nullptr;
}

ByteRange bytes_of(const FieldInfo& f) { return {f.offset, uint32_t(f.width)}; }

}  // namespace

std::optional<std::vector<ByteRange>> bytes_read_by(std::string_view text, const std::vector<FieldInfo>& fields) {
  const std::vector<Token> t = tokens(text);
  std::vector<ByteRange> read;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Token::Bad) return std::nullopt;
    if (t[i].kind != Token::Name) continue;
    const FieldInfo* f = nullptr;
    if (t[i + 1].kind == Token::Arrow) {
      if ((t[i].text != "FIELD" && t[i].text != "_FIELD") || t[i + 2].kind != Token::Name) return std::nullopt;
      f = plain_field(t[i + 2].text, fields);
      i += 2;
    } else if (t[i + 1].kind == Token::Open) {
      if (std::find(kPure.begin(), kPure.end(), t[i].text) == kPure.end()) return std::nullopt;
      continue;
    } else {
      f = plain_field(t[i].text, fields);
    }
    if (!f) return std::nullopt;
    const ByteRange b = bytes_of(*f);
    if (std::none_of(read.begin(), read.end(), [&](const ByteRange& r) { return r.at == b.at; })) read.push_back(b);
  }
  return read;
}

std::optional<std::vector<KeyPart>> key_from_bytes(std::string_view text, const std::vector<FieldInfo>& fields) {
  const std::vector<Token> t = tokens(text);
  std::vector<KeyPart> plan;
  size_t i = 0;
  // One field: FIELD->X or X.
  auto field = [&]() -> const FieldInfo* {
    if (t[i].kind != Token::Name) return nullptr;
    if (t[i + 1].kind == Token::Arrow) {
      if ((t[i].text != "FIELD" && t[i].text != "_FIELD") || t[i + 2].kind != Token::Name) return nullptr;
      i += 3;
      return plain_field(t[i - 1].text, fields);
    }
    ++i;
    return plain_field(t[i - 1].text, fields);
  };
  for (;;) {
    if (t[i].kind == Token::Name && t[i].text == "DTOS" && t[i + 1].kind == Token::Open) {
      i += 2;
      const FieldInfo* f = field();
      if (!f || f->type != 'D' || f->width != 8 || t[i].kind != Token::Close) return std::nullopt;
      ++i;
      plan.push_back({bytes_of(*f), true});
    } else {
      const FieldInfo* f = field();
      if (!f) return std::nullopt;
      // A date joined to texts would be an error, not its DTOS().
      if (f->type == 'D' && f->width == 8 && plan.empty() && t[i].kind == Token::End) {
        plan.push_back({bytes_of(*f), true});
        return plan;
      }
      if (f->type != 'C') return std::nullopt;
      plan.push_back({bytes_of(*f), false});
    }
    if (t[i].kind == Token::End) return plan;
    if (t[i].kind != Token::Plus) return std::nullopt;
    ++i;
  }
}

void key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, std::string& out) {
  out.clear();
  append_key_of_record(plan, record, key_size, out);
}

namespace {

// One part laid into the key: as the field reads and DTOS() writes it, a
// date that is no date comes out blank.
void lay_part(const KeyPart& p, const char* record, char* to, size_t n) {
  const char* b = record + p.bytes.at;
  if (p.date && !is_ymd(b))
    std::memset(to, ' ', n);
  else
    std::memcpy(to, b, n);
}

size_t part_size(const KeyPart& p) { return p.date ? 8 : p.bytes.width; }

}  // namespace

void append_key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, std::string& out) {
  // Laid out in place: the room taken once, the parts copied in, what is
  // left blank.
  const size_t start = out.size();
  out.resize(start + key_size);
  char* k = out.data() + start;
  size_t at = 0;
  for (const KeyPart& p : plan) {
    if (at >= key_size) break;
    const size_t n = std::min<size_t>(part_size(p), key_size - at);
    lay_part(p, record, k + at, n);
    at += n;
  }
  if (at < key_size) std::memset(k + at, ' ', key_size - at);
}

void patch_key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, char* key,
                         ByteRange changed) {
  size_t at = 0;
  for (const KeyPart& p : plan) {
    if (at >= key_size) break;
    const size_t n = std::min<size_t>(part_size(p), key_size - at);
    if (p.bytes.at < changed.at + changed.width && changed.at < p.bytes.at + p.bytes.width) lay_part(p, record, key + at, n);
    at += n;
  }
}

}  // namespace kpr::table
