// The dynamic value every part of the program passes around: the types of
// the family's runtime (nil, text, number, date, logical, array, code block,
// object) with the behaviour the program relies on: arrays are shared by
// reference, numbers remember the width and decimals they were read or
// computed with, text is raw code-page-852 bytes.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kpr {

// The whole part of a number as an int, held to the int's range (NaN is 0):
// a number read from a file or typed in may be anything, and converting one
// out of range is undefined.
constexpr int to_int(double d) {
  if (!(d == d)) return 0;
  if (d >= double(INT_MAX)) return INT_MAX;
  if (d <= double(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

// Type letters as the program's type tests and TYPE() answer them.
enum class Type : char {
  Nil = 'U',
  Text = 'C',
  Number = 'N',
  Date = 'D',
  Logical = 'L',
  Array = 'A',
  Block = 'B',
  Object = 'O',
};

// A calendar day as a Julian day number; 0 is the empty date.
struct Date {
  int32_t jd = 0;
  bool empty() const { return jd == 0; }
  friend bool operator==(Date, Date) = default;
  friend auto operator<=>(Date, Date) = default;
};

class Value;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;

// A code block: a callable with its parameters passed by reference (the
// callee may write back into them) and, when it was compiled from text, that
// text.
struct Block {
  std::function<Value(std::span<Value>)> fn;
  std::string source;
};
using BlockRef = std::shared_ptr<const Block>;

// Objects are the few classes the program has (form fields, dialogs, printer
// objects...). Each knows its class name for ISGET and the error report.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string class_name() const = 0;
};
using ObjectRef = std::shared_ptr<Object>;

// Width and decimals of a number: -1 means "not known", in which case the
// formatter falls back to the defaults (width 10, decimals from the value).
struct Number {
  double v = 0;
  int16_t width = -1;
  int16_t dec = -1;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Number n) : v_(n) {}
  Value(double d) : v_(Number{d, -1, -1}) {}
  Value(int i) : v_(Number{double(i), -1, 0}) {}
  Value(long i) : v_(Number{double(i), -1, 0}) {}
  Value(long long i) : v_(Number{double(i), -1, 0}) {}
  Value(bool b) : v_(b) {}
  Value(Date d) : v_(d) {}
  Value(ArrayRef a) : v_(std::move(a)) {}
  Value(BlockRef b) : v_(std::move(b)) {}
  Value(ObjectRef o) : v_(std::move(o)) {}

  // Number with explicit decimals (and width, when the source had one).
  static Value num(double d, int dec, int width = -1) {
    return Value(Number{d, int16_t(width), int16_t(dec)});
  }
  static Value array(Array a = {}) { return Value(std::make_shared<Array>(std::move(a))); }
  static Value array(size_t n) { return Value(std::make_shared<Array>(n)); }
  static Value block(std::function<Value(std::span<Value>)> fn, std::string source = {}) {
    return Value(BlockRef(std::make_shared<Block>(Block{std::move(fn), std::move(source)})));
  }

  Type type() const;
  char type_letter() const { return static_cast<char>(type()); }

  bool is_nil() const { return v_.index() == 0; }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_number() const { return std::holds_alternative<Number>(v_); }
  bool is_date() const { return std::holds_alternative<Date>(v_); }
  bool is_logical() const { return std::holds_alternative<bool>(v_); }
  bool is_array() const { return std::holds_alternative<ArrayRef>(v_); }
  bool is_block() const { return std::holds_alternative<BlockRef>(v_); }
  bool is_object() const { return std::holds_alternative<ObjectRef>(v_); }

  // Checked access: the wrong type gives the type's empty value, which is
  // what the program's "accept an argument of the right type or use the
  // default" idiom wants.
  const std::string& text() const;
  std::string& text_ref() { return std::get<std::string>(v_); }
  double number() const { return is_number() ? std::get<Number>(v_).v : 0.0; }
  const Number& num_info() const;
  Date date() const { return is_date() ? std::get<Date>(v_) : Date{}; }
  bool logical() const { return is_logical() && std::get<bool>(v_); }
  const ArrayRef& array_ref() const;
  Array& arr() const { return *array_ref(); }
  const BlockRef& block_ref() const;
  const ObjectRef& object() const;

  // Calls a code block; any other value gives nil.
  Value call(std::span<Value> args = {}) const;
  template <class... A>
  Value operator()(A&&... a) const {
    Value args[] = {Value(std::forward<A>(a))..., Value()};
    return call(std::span<Value>(args, sizeof...(A)));
  }

  // Identity for arrays, blocks and objects; value for the rest (as "==").
  bool same(const Value& o) const;

  // EMPTY(): blank text, zero, empty date, false, no elements, nil.
  bool empty() const;

 private:
  std::variant<std::monostate, std::string, Number, Date, bool, ArrayRef, BlockRef, ObjectRef> v_;
};

// Array element access with the family's 1-based numbering; out of range
// reads give nil.
const Value& at(const Value& array, size_t index1);
Value& at_ref(Value& array, size_t index1);

Value make_array(std::initializer_list<Value> items);

// A copy of a value with its arrays copied too, nested ones included
// (ACLONE): later changes of either side do not reach the other.
Value deep_copy(const Value& v);

// The text of a value; "" for a value of any other type.
inline std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

}  // namespace kpr
