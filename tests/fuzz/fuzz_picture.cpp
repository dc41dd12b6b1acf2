// Pictures from mutated bytes applied to values of every type (any number,
// any day number a date may hold): TRANSFORM, and the edit template a GET
// makes of the picture, with every key at every position and the buffer read
// back. A crash or undefined behaviour is a fault.
#include <cstring>

#include "platform/core/error.h"
#include "platform/core/picture.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

Value value_of(std::string_view v) {
  uint8_t kind = v.empty() ? 0 : uint8_t(v[0]);
  if (!v.empty()) v.remove_prefix(1);
  switch (kind % 4) {
    case 0: {
      double d = 0;
      std::memcpy(&d, v.data(), std::min(v.size(), sizeof d));
      int dec = v.size() > 8 ? int8_t(v[8]) : -1;
      int width = v.size() > 9 ? int8_t(v[9]) : 0;
      return Value::num(d, dec, width);
    }
    case 1: {
      int32_t jd = 0;
      std::memcpy(&jd, v.data(), std::min(v.size(), sizeof jd));
      return Value(Date{jd});
    }
    case 2: return Value(!v.empty() && (v[0] & 1));
    default: return Value(std::string(v));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split(data, size, "--PIC--", 2);
  Value v = value_of(parts[0]);
  std::string_view picture = parts[1];
  try_execute([&] {
    (void)transform(v, picture);
    EditTemplate t(picture, v);
    std::string buffer = t.buffer(v);
    for (size_t pos = 0; pos < t.width() && pos < 64; ++pos) {
      (void)t.editable(pos);
      (void)t.next_editable(pos);
      (void)t.prev_editable(pos);
      for (unsigned char key : {'0', '5', '-', '.', ',', 'a', 'Z', 'T', 'n', ' ', '\xA5'}) {
        char c = t.accept(pos, key);
        if (c && pos < buffer.size()) buffer[pos] = c;
      }
    }
    (void)t.first_editable();
    (void)t.decimal_pos();
    (void)t.display_width();
    (void)t.value(buffer);
  });
  return 0;
}
