// The closure tree a compiled expression becomes. Internal to the compiler:
// the rest of the program sees only code blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/field_source.h"
#include "platform/core/functions.h"
#include "platform/core/stack_room.h"
#include "platform/core/value.h"
#include "platform/expr/expr.h"

namespace kpr::expr::detail {

// The parameters of the code block being run, and those of the blocks it is
// nested in (a nested block literal sees its enclosing blocks' parameters).
struct Frame {
  Value* params = nullptr;
  size_t count = 0;
  const Frame* up = nullptr;
};

class Node {
 public:
  virtual ~Node() = default;
  virtual Value eval(const Frame& f) = 0;
  // Only names and block parameters can be assigned.
  virtual bool assignable() const { return false; }
  virtual void assign(const Frame&, const Value&) {}
  virtual bool is_constant() const { return false; }
  // A text value is appended to out (true); any other value is handed back
  // in other, out untouched (false). A chain of "+" builds its text in one
  // buffer this way instead of one text per operand.
  virtual bool append_to(const Frame& f, std::string& out, Value& other);
  // The value into a slot that is reused from evaluation to evaluation.
  virtual void eval_into(const Frame& f, Value& slot) { slot = eval(f); }
  int depth = 1;  // height of the subtree, kept small so evaluation cannot exhaust the stack
};
using NodePtr = std::unique_ptr<Node>;

class Constant : public Node {
 public:
  explicit Constant(Value v) : v_(std::move(v)) {}
  Value eval(const Frame&) override;
  bool is_constant() const override { return true; }
  bool append_to(const Frame& f, std::string& out, Value& other) override;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// A constant operand ("x $ 'list'", "x = 'A'", STR(x, 17, 2)) is used
// where it is, not copied for every evaluation.
inline const Value* constant_of(const NodePtr& n) {
  return n->is_constant() ? &static_cast<const Constant*>(n.get())->value() : nullptr;
}

// A parameter of this block (depth 0) or of an enclosing one.
class ParamRef : public Node {
 public:
  ParamRef(int level, size_t index) : level_(level), index_(index) {}
  Value eval(const Frame& f) override;
  bool assignable() const override { return true; }
  void assign(const Frame& f, const Value& v) override;

 private:
  Value* slot(const Frame& f) const;
  int level_;
  size_t index_;
};

// A name: a field of the current area or else a named variable (Auto),
// FIELD->X, ALIAS->X, M->X. Field positions are cached per area and table
// generation, so a key evaluated over a whole file looks each name up once.
class NameRef : public Node {
 public:
  enum Kind { Auto, Field, AliasField, Memvar };
  NameRef(Kind kind, std::string name, std::string alias = {})
      : kind_(kind), name_(std::move(name)), alias_(std::move(alias)) {}
  Value eval(const Frame& f) override;
  // A character field is copied into the text the slot holds already.
  void eval_into(const Frame& f, Value& slot) override;
  bool assignable() const override { return true; }
  void assign(const Frame& f, const Value& v) override;

 private:
  // The field's position while the cache holds for the current area, else 0.
  int cached_position(FieldSource* fs, int& area) {
    if ((kind_ != Auto && kind_ != Field) || !fs || fs != cache_fs_ || cache_pos_ <= 0) return 0;
    area = fs->current_area();
    return area == cache_area_ && fs->generation(area) == cache_gen_ ? cache_pos_ : 0;
  }
  // The field's area and position, or pos 0 when the name is no field there.
  struct Where {
    FieldSource* fs = nullptr;
    int area = 0;
    int pos = 0;
  };
  Where locate();
  int position(FieldSource* fs, int area);
  void missing(int tries);
  void no_alias(int tries);

  Kind kind_;
  std::string name_;   // upper case
  std::string alias_;  // upper case, AliasField only
  FieldSource* cache_fs_ = nullptr;
  int cache_area_ = -1;
  uint64_t cache_gen_ = 0;
  int cache_pos_ = 0;
};

// A registered function. The argument buffer is reused from call to call,
// its constant arguments staying in place; a call that re-enters itself
// (through a block) uses its own.
class Call : public Node {
 public:
  Call(const FunctionEntry* fn, std::vector<NodePtr> args);
  Value eval(const Frame& f) override;
  // A function that can append its text does so.
  bool append_to(const Frame& f, std::string& out, Value& other) override;

 private:
  class Running;
  void eval_args(const Frame& f);

  const FunctionEntry* fn_;
  std::vector<NodePtr> args_;
  std::vector<const Value*> constants_;  // each argument's constant value, or null
  std::vector<char> names_;  // each argument that is a name, whose text may stay for the next call
  std::vector<Value> buffer_;
  bool busy_ = false;
};

// IIF()/IF(): only the chosen branch runs.
class Conditional : public Node {
 public:
  Conditional(NodePtr c, NodePtr a, NodePtr b) : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {}
  Value eval(const Frame& f) override;

 private:
  NodePtr c_, a_, b_;
};

using BinaryFn = Value (*)(const Value&, const Value&);

template <BinaryFn F>
class Binary : public Node {
 public:
  Binary(NodePtr a, NodePtr b) : a_(std::move(a)), b_(std::move(b)), bc_(constant_of(b_)) {}
  Value eval(const Frame& f) override;

 private:
  NodePtr a_, b_;
  const Value* bc_;
};

// "+" and the "+"s that follow it (a + b + c): a chain of texts is joined
// in one buffer, reserved as large as the last text it built, each operand
// appending its own text. Operands of any other type, and a text past the
// limit, take op_add as they are, left to right.
class Plus : public Node {
 public:
  Plus(NodePtr a, NodePtr b) {
    items_.push_back(std::move(a));
    items_.push_back(std::move(b));
  }
  void add(NodePtr n) { items_.push_back(std::move(n)); }
  Value eval(const Frame& f) override;
  bool append_to(const Frame& f, std::string& out, Value& other) override;

 private:
  std::vector<NodePtr> items_;
  size_t last_length_ = 0;
};

// "-": the left value is handed over so that texts grow in place.
template <Value (*F)(Value, const Value&)>
class Additive : public Node {
 public:
  Additive(NodePtr a, NodePtr b) : a_(std::move(a)), b_(std::move(b)), bc_(constant_of(b_)) {}
  Value eval(const Frame& f) override;

 private:
  NodePtr a_, b_;
  const Value* bc_;
};

class Negate : public Node {
 public:
  explicit Negate(NodePtr a) : a_(std::move(a)) {}
  Value eval(const Frame& f) override;

 private:
  NodePtr a_;
};

// .AND., .OR. (the right side runs only when it decides), .NOT.
class Logical : public Node {
 public:
  enum Op { And, Or, Not };
  Logical(Op op, NodePtr a, NodePtr b = nullptr) : op_(op), a_(std::move(a)), b_(std::move(b)) {}
  Value eval(const Frame& f) override;

 private:
  Op op_;
  NodePtr a_, b_;
};

// "a, b, c": every item runs, the last gives the value.
class List : public Node {
 public:
  explicit List(std::vector<NodePtr> items) : items_(std::move(items)) {}
  Value eval(const Frame& f) override;

 private:
  std::vector<NodePtr> items_;
};

class ArrayLiteral : public Node {
 public:
  explicit ArrayLiteral(std::vector<NodePtr> items) : items_(std::move(items)) {}
  Value eval(const Frame& f) override;

 private:
  std::vector<NodePtr> items_;
};

class Assign : public Node {
 public:
  Assign(NodePtr target, NodePtr value) : target_(std::move(target)), value_(std::move(value)) {}
  Value eval(const Frame& f) override;

 private:
  NodePtr target_, value_;
};

// The body of a code block: shared by every block value made from it.
struct BlockBody {
  NodePtr body;
  size_t params = 0;
  // Compiled so that it can only compute a value: while it runs, whatever
  // text a function compiles is compiled so too.
  bool values_only = false;
  // Text from a shared file: its outermost run is held to the step budget,
  // and a stop names this text.
  std::shared_ptr<const std::string> budgeted;
  Value run(std::span<Value> args, const Frame* up) const;
};

// What every code block value the compiler makes holds: the body, and for
// a block literal that uses its enclosing blocks' parameters, a copy of
// them (innermost first). EVAL tells the compiler's blocks by this type.
struct BodyRunner {
  std::shared_ptr<const BlockBody> body;
  std::shared_ptr<std::vector<std::vector<Value>>> env;
  Value operator()(std::span<Value> a) const;
};

// Steps of an evaluation under a budget: every operator, every item of a
// list or an array, every function call and each of its arguments, and
// every block run counts one, and every kilobyte of text an operator or
// function reads, or the evaluation makes (a copy included), one more, so
// that no step is more than a kilobyte's work, or one addition. Apart from the steps, the bytes of
// texts and arrays the evaluation makes are added up: past kMadeBytes it
// ends as past its steps, whatever it let go meanwhile (it never holds
// more than it made).
namespace budget {
inline constexpr unsigned kBytesPerStep = 1024;
inline constexpr uint64_t kMadeBytes = uint64_t(256) << 20;
// kMadeBytes, or less with a smaller step budget (256 bytes a step).
extern uint64_t g_made_budget;
struct State {
  bool active = false;
  int64_t until_check = 0;  // steps to the next checkpoint
  uint64_t used = 0;        // steps before the last checkpoint
  uint64_t made = 0;        // bytes made
  double polled = 0;        // when Esc was last looked for; below zero until the first checkpoint
  const std::string* source = nullptr;
};
extern thread_local State g_state;
void checkpoint();
[[noreturn]] void over_budget();
inline void step(size_t n = 1) {
  if (g_state.active && (g_state.until_check -= int64_t(n)) <= 0) checkpoint();
}
// The stack is measured, not the levels: a node that runs others first
// asks for room. Past the thread's stack, but for its reserve, the
// evaluation ends as past its steps (outside a budget, with the error of
// blocks nested too deeply).
[[noreturn]] void out_of_stack();
inline void deeper() {
  if (stack_room::low()) [[unlikely]]
    out_of_stack();
}
// A node's own steps, and the stack it goes deeper on.
inline void enter(size_t n = 1) {
  deeper();
  step(n);
}
// Charged before the work where the size is known, so that an evaluation
// past its budget stops before the work is done.
inline void read(size_t bytes) { step(bytes / kBytesPerStep); }
inline void made(size_t bytes) {
  if (!g_state.active) return;
  if ((g_state.made += bytes) > g_made_budget) over_budget();
  step(bytes / kBytesPerStep);
}
// What making a copy of the value costs: a text's bytes (arrays, blocks and
// objects are shared).
inline void copied(const Value& v) {
  if (g_state.active && v.is_text()) made(v.text().size());
}
// What an operator reads of its two operands.
inline void compared(const Value& a, const Value& b) {
  if (g_state.active) read(a.text().size() + b.text().size());
}
}  // namespace budget

template <BinaryFn F>
Value Binary<F>::eval(const Frame& f) {
  budget::enter();
  Value l = a_->eval(f);
  if (bc_) {
    budget::compared(l, *bc_);
    return F(l, *bc_);
  }
  Value r = b_->eval(f);
  budget::compared(l, r);
  return F(l, r);
}

// The left text grows by the right one's bytes (and op_sub moves blanks).
template <Value (*F)(Value, const Value&)>
Value Additive<F>::eval(const Frame& f) {
  budget::enter();
  Value l = a_->eval(f);
  Value own;
  const Value* r = bc_;
  if (!r) {
    own = b_->eval(f);
    r = &own;
  }
  if (l.is_text() && r->is_text()) budget::made(l.text().size() + r->text().size());
  return F(std::move(l), *r);
}

// True while a value-only body runs.
bool in_values_only_run();

// "{|a,b| ...}" inside an expression: each evaluation makes a block value.
// A block that uses its enclosing blocks' parameters keeps a copy of them.
class BlockLiteral : public Node {
 public:
  BlockLiteral(std::shared_ptr<const BlockBody> body, bool captures, std::string source)
      : body_(std::move(body)), captures_(captures), source_(std::move(source)) {}
  Value eval(const Frame& f) override;

 private:
  std::shared_ptr<const BlockBody> body_;
  bool captures_;
  std::string source_;
};

}  // namespace kpr::expr::detail
