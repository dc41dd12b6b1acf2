/*
 * Turns variables into a flat image and back: a 32-byte header per variable, followed by its
 * value, and one end byte after the last. serialize writes text, numbers, dates and logicals and
 * skips every other kind. parse rebuilds the list and answers Damaged, with an empty list, on any
 * malformed entry. save gathers the variables matching a pattern and writes their image through
 * replace_inside. restore reads an image within kMostMemFileBytes, charges work in proportion to
 * its size, parses it, and sets only the names a Names admits, either as privates or through
 * vars::set.
 */
#include "platform/text/mem.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/number_format.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/core/work_meter.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::mem {

namespace {

// Header layout: name at bytes 0 to 10, zero padded; type letter at 11 with its high bit set;
// length at 16 and decimals at 17; every other byte is zero.
constexpr size_t kHeader = 32;
// At most ten name bytes are written, so a zero always ends the name; parse treats eleven non-zero
// bytes as damage.
constexpr size_t kNameBytes = 11;
constexpr char kEnd = 0x1A;
constexpr uint8_t kHigh = 0x80;
// Reading the smallest variables, a header and a logical each, and making
// their names and values takes about a microsecond for two of them.
constexpr size_t kBytesPerStep = 2 * (kHeader + 1);

// Least significant byte first whatever the host order; get_double reads the bytes back in reverse
// to match.
void put_double(std::string& out, double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

double get_double(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  return std::bit_cast<double>(bits);
}

void put_header(std::string& out, std::string_view name, char type, unsigned len, unsigned dec) {
  size_t at = out.size();
  out.append(kHeader, '\0');
  std::memcpy(&out[at], name.data(), std::min(name.size(), kNameBytes - 1));
  out[at + 11] = static_cast<char>(static_cast<uint8_t>(type) | kHigh);
  out[at + 16] = static_cast<char>(len & 0xFF);
  out[at + 17] = static_cast<char>(dec & 0xFF);
}

// The width a number without its own is stored with: ten positions for
// the whole part, or its digits and one more past nine digits. Files
// written so far carry it, so it stays although the screen now shows such
// numbers in twenty.
unsigned stored_width(const Number& n) {
  // A width of its own is capped at 255 to fit its single byte.
  if (n.width > 0) return unsigned(std::min<int>(n.width, 255));
  int dec = default_decimals(n);
  int whole = 10;
  double a = std::fabs(n.v);
  // The whole part widens past ten only when the value, after round_half_away at the stored
  // decimals, is at least 1e9. Example: 12345678901 with 2 decimals counts 11 digits, so whole is
  // 12 and the width is 12 + 2 + 1 = 15; the number 5 with 2 decimals gets 10 + 3 = 13.
  if (std::isfinite(a) && a >= 999999999.0 && std::fabs(round_half_away(a, dec)) >= 1e9) {
    int digits = 10;
    for (double p = 1e10; a >= p && digits < 255; p *= 10) ++digits;
    whole = digits + 1;
  }
  return unsigned(std::min(whole + (dec > 0 ? dec + 1 : 0), 255));
}

}  // namespace

Result serialize(const std::vector<Variable>& vars, std::string& out) {
  out.clear();
  Result r;
  for (auto& v : vars) {
    // Two names alike in their first ten letters are written as two entries bearing one name.
    std::string name = upper_name(v.name).substr(0, kNameBytes - 1);
    const Value& x = v.value;
    if (x.is_text()) {
      // The length counts the terminating zero and is split across two header bytes: 300
      // characters give 301, stored as length 45 and decimals 1. Above 0xFFFF it cannot fit, and
      // the whole image is dropped.
      size_t len = x.text().size() + 1;
      if (len > 0xFFFF) {
        out.clear();
        return Result{Result::TooLong, 0, 0};
      }
      put_header(out, name, 'C', len & 0xFF, len >> 8);
      out += x.text();
      out += '\0';
    } else if (x.is_number()) {
      const Number& n = x.num_info();
      put_header(out, name, 'N', stored_width(n),
               static_cast<unsigned>(std::clamp(default_decimals(n), 0, 255)));
      put_double(out, n.v);
    } else if (x.is_date()) {
      put_header(out, name, 'D', 8, 0);
      put_double(out, x.date().jd);
    } else if (x.is_logical()) {
      put_header(out, name, 'L', 1, 0);
      out += x.logical() ? '\1' : '\0';
    } else {
      continue;  // arrays, blocks, objects and nil have no place in the layout
    }
    ++r.count;
  }
  // Written even when no variable was, so an empty list still gives a one-byte image.
  out += kEnd;
  return r;
}

Result parse(std::string_view image, std::vector<Variable>& out) {
  out.clear();
  std::vector<Variable> vars;
  auto p = reinterpret_cast<const unsigned char*>(image.data());
  size_t n = image.size(), at = 0;
  auto damaged = [&] {
    out.clear();
    return Result{Result::Damaged, 0, 0};
  };
  // Stops at the end byte or at the end of the data.
  while (at < n && image[at] != kEnd) {
    if (n - at < kHeader) return damaged();
    const unsigned char* h = p + at;
    size_t name_len = 0;
    while (name_len < kNameBytes && h[name_len]) ++name_len;
    if (name_len == 0 || name_len == kNameBytes) return damaged();
    Variable v;
    v.name = upper_name(std::string_view(reinterpret_cast<const char*>(h), name_len));
    unsigned len = h[16], dec = h[17];
    at += kHeader;
    switch (h[11]) {
      case 'C' | kHigh: {
        // The reverse of the split in serialize: length 45 and decimals 1 give 301 bytes.
        size_t size = len | dec << 8;
        if (size == 0 || n - at < size) return damaged();
        // the terminating zero is not part of the text
        v.value = std::string(image.substr(at, size - (p[at + size - 1] == 0 ? 1 : 0)));
        at += size;
        break;
      }
      case 'N' | kHigh:
        if (n - at < 8) return damaged();
        // A stored width of 0 becomes -1, no width of its own, so stored_width computes one again
        // on the next save.
        v.value = Value(Number{get_double(p + at), static_cast<int16_t>(len ? int(len) : -1),
                               static_cast<int16_t>(dec)});
        at += 8;
        break;
      case 'D' | kHigh: {
        if (n - at < 8) return damaged();
        double jd = get_double(p + at);
        // Also rejects NaN, for which the comparison is false; the day number is truncated to a
        // whole int32.
        if (!(jd >= 0 && jd < 1e8)) return damaged();
        v.value = Date{static_cast<int32_t>(jd)};
        at += 8;
        break;
      }
      case 'L' | kHigh:
        if (n - at < 1) return damaged();
        v.value = p[at] != 0;
        at += 1;
        break;
      default:
        return damaged();
    }
    vars.push_back(std::move(v));
  }
  // out is replaced only after the whole image parsed; on damage it stays empty.
  out = std::move(vars);
  return Result{Result::Ok, 0, out.size()};
}

Result image_of(std::string_view pattern, std::string& out) {
  std::vector<Variable> list;
  for (auto& name : vars::matching(pattern.empty() ? "*" : pattern)) list.push_back({name, vars::get(name)});
  return serialize(list, out);
}

Result save(std::string_view family_path, std::string_view pattern) {
  std::string image;
  Result r = image_of(pattern, image);
  if (!r) return r;
  std::string host = paths::to_host(family_path);
  // The errno is turned into a DOS error code for the path.
  if (int err = paths::replace_inside(host, image)) return Result{Result::WriteFailed, files::dos_error_code(err, host), 0};
  return r;
}

Names Names::list(std::initializer_list<std::string_view> names) {
  Names n;
  for (auto name : names) n.exact.push_back(upper_name(name));
  return n;
}

// Case plays no part: an exact entry "TOTAL" admits "total", and a prefix "TMP" admits "Tmp_a".
bool Names::admits(std::string_view name) const {
  const std::string up = upper_name(name);
  for (auto& e : exact)
    if (upper_name(e) == up) return true;
  for (auto& p : prefixes)
    if (up.starts_with(upper_name(p))) return true;
  return false;
}

Result restore(std::string_view family_path, const Names& only, PrivateScope* into_privates,
               std::vector<Variable>* taken) {
  std::string host = paths::to_host(family_path);
  std::string image;
  // A file linked in from elsewhere is not the installation's.
  if (int err = paths::read_inside(host, image, kMostMemFileBytes)) {
    if (err == EFBIG) {
      ui_bridge::alert(paths::too_long_text(family_path, kMostMemFileBytes));
      return Result{Result::TooLong, files::dos_error_code(err, host), 0};
    }
    return Result{Result::OpenFailed, files::dos_error_code(err, host), 0};
  }
  // Called from an expression (a parameter read per record), a file of
  // many small variables costs a step for every few of them.
  work::charge(1 + image.size() / kBytesPerStep);
  std::vector<Variable> list;
  Result r = parse(image, list);
  if (!r) return r;
  // Counts only the variables admitted, not all that were parsed.
  r.count = 0;
  for (auto& v : list) {
    if (!only.admits(v.name)) continue;
    // The copy is taken before the value is moved out below; otherwise taken would receive
    // moved-from values.
    if (taken) taken->push_back(v);
    if (into_privates)
      into_privates->declare(v.name, std::move(v.value));
    else
      vars::set(v.name, std::move(v.value));
    ++r.count;
  }
  return r;
}

}  // namespace kpr::mem
