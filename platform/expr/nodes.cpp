#include "platform/expr/nodes.h"

#include <algorithm>
#include <chrono>

#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/core/work_meter.h"
#include "platform/expr/operators.h"

namespace kpr::expr::detail {

namespace {

constexpr int kSubConditional = 1066;
constexpr int kSubNot = 1077;
constexpr int kSubNoAlias = 1002;
constexpr int kSubNoVar = 1003;

// A name that is not there may be retried (the handler may open the table
// or create the variable meanwhile); the error says how often it was tried.
void raise_name_error(int gen_code, int sub_code, const char* description, const std::string& name,
                      int tries) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->sub_code = sub_code;
  e->description = description;
  e->operation = name;
  e->can_retry = true;
  e->tries = tries;
  raise_error(e);  // answers only to retry
}

// An evaluation can nest values without a bound on their depth: an array
// in an array in an array, a block holding the parameters of one that
// holds another's. Letting go of the outermost would free them all in one
// recursion as deep as the nesting; the arrays and the parameters the
// evaluator makes are let go one at a time instead, each one's own being
// put on this thread's list while the first is still let go.
thread_local std::vector<std::pair<void*, void (*)(void*)>> t_let_go;
thread_local bool t_letting_go = false;

void let_go(void* p, void (*destroy)(void*)) noexcept {
  if (t_letting_go) {
    try {
      t_let_go.emplace_back(p, destroy);
      return;
    } catch (...) {
      // No room for the list: freed here and now, however deep.
      destroy(p);
      return;
    }
  }
  t_letting_go = true;
  destroy(p);
  while (!t_let_go.empty()) {
    const auto [q, d] = t_let_go.back();
    t_let_go.pop_back();
    d(q);
  }
  t_letting_go = false;
}

template <class T>
struct LetGo {
  void operator()(T* p) const noexcept {
    let_go(p, [](void* q) { delete static_cast<T*>(q); });
  }
};

template <class T>
std::shared_ptr<T> let_go_one_at_a_time(T value) {
  return std::shared_ptr<T>(new T(std::move(value)), LetGo<T>{});
}

}  // namespace

bool Node::append_to(const Frame& f, std::string& out, Value& other) {
  Value v = eval(f);
  if (!v.is_text()) {
    other = std::move(v);
    return false;
  }
  budget::made(v.text().size());
  out += v.text();
  return true;
}

Value Constant::eval(const Frame&) {
  budget::copied(v_);
  return v_;
}

bool Constant::append_to(const Frame&, std::string& out, Value& other) {
  if (!v_.is_text()) {
    other = v_;
    return false;
  }
  budget::made(v_.text().size());
  out += v_.text();
  return true;
}

// ---- block parameters

Value* ParamRef::slot(const Frame& f) const {
  const Frame* p = &f;
  for (int i = 0; i < level_ && p; ++i) p = p->up;
  if (!p || index_ >= p->count) return nullptr;
  return &p->params[index_];
}

Value ParamRef::eval(const Frame& f) {
  Value* v = slot(f);
  if (!v) return Value();
  budget::copied(*v);
  return *v;
}

void ParamRef::assign(const Frame& f, const Value& v) {
  if (Value* s = slot(f)) {
    budget::copied(v);
    *s = v;
  }
}

// ---- names

int NameRef::position(FieldSource* fs, int area) {
  uint64_t gen = fs->generation(area);
  if (fs != cache_fs_ || area != cache_area_ || gen != cache_gen_) {
    cache_fs_ = fs;
    cache_area_ = area;
    cache_gen_ = gen;
    cache_pos_ = fs->field_pos(area, name_);
  }
  return cache_pos_;
}

NameRef::Where NameRef::locate() {
  Where w;
  w.fs = field_source();
  if (!w.fs) return w;
  w.area = kind_ == AliasField ? w.fs->area_of_alias(alias_) : w.fs->current_area();
  if (w.area > 0) w.pos = position(w.fs, w.area);
  return w;
}

void NameRef::missing(int tries) {
  std::string what = kind_ == AliasField ? alias_ + "->" + name_ : name_;
  raise_name_error(gen::NoVar, kSubNoVar, "Variable does not exist", what, tries);
}

void NameRef::no_alias(int tries) {
  raise_name_error(gen::NoAlias, kSubNoAlias, "Alias does not exist", alias_, tries);
}

void NameRef::eval_into(const Frame& f, Value& slot) {
  FieldSource* fs = field_source();
  int area = 0;
  std::string_view text;
  if (slot.is_text()) {
    if (int pos = cached_position(fs, area); pos > 0 && fs->text_in_place(area, pos, text)) {
      budget::made(text.size());
      slot.text_ref().assign(text.data(), text.size());
      return;
    }
  }
  slot = eval(f);
}

Value NameRef::eval(const Frame&) {
  // A key reads the same field of the same table record after record.
  // A field's text is a record's share; a variable's is charged before it
  // is copied.
  FieldSource* fs = field_source();
  int area = 0;
  auto field = [](Value v) {
    budget::copied(v);
    return v;
  };
  auto variable = [](const Value& v) {
    budget::copied(v);
    return v;
  };
  if (int pos = cached_position(fs, area); pos > 0) return field(fs->get_field(area, pos));
  for (int tries = 1;; ++tries) {
    if (kind_ == Memvar) {
      if (Value* v = vars::find(name_)) return variable(*v);
      missing(tries);
      continue;
    }
    Where w = locate();
    if (w.pos > 0) return field(w.fs->get_field(w.area, w.pos));
    if (kind_ == AliasField && w.area <= 0) {
      no_alias(tries);
      continue;
    }
    if (kind_ == Auto) {
      if (Value* v = vars::find(name_)) return variable(*v);
    }
    missing(tries);
  }
}

void NameRef::assign(const Frame&, const Value& v) {
  budget::copied(v);
  if (kind_ == Memvar) {
    vars::set(name_, v);
    return;
  }
  for (int tries = 1;; ++tries) {
    Where w = locate();
    if (w.pos > 0) {
      w.fs->put_field(w.area, w.pos, v);
      return;
    }
    if (kind_ == Auto) {
      vars::set(name_, v);
      return;
    }
    if (kind_ == AliasField && w.area <= 0) no_alias(tries);
    else missing(tries);
  }
}

// ---- calls

Call::Call(const FunctionEntry* fn, std::vector<NodePtr> args)
    : fn_(fn), args_(std::move(args)), buffer_(args_.size()) {
  for (size_t i = 0; i < args_.size(); ++i) {
    constants_.push_back(constant_of(args_[i]));
    if (constants_.back()) buffer_[i] = *constants_.back();
    names_.push_back(dynamic_cast<const NameRef*>(args_[i].get()) != nullptr);
  }
}

// Marks the call busy while it runs. After it the arguments are let go: a
// block passed to itself through EVAL would otherwise keep itself alive.
// The constant ones stay, put back when the function may have written them;
// so do numbers, dates and logicals, which hold nothing, and a name's text,
// whose room the next record's text reuses.
class Call::Running {
 public:
  explicit Running(Call& c) : c_(c) { c_.busy_ = true; }
  ~Running() {
    for (size_t i = 0; i < c_.buffer_.size(); ++i) {
      if (c_.constants_[i]) {
        if (function_ran) c_.buffer_[i] = *c_.constants_[i];
      } else if (const Value& v = c_.buffer_[i]; !(v.is_number() || v.is_date() || v.is_logical() || v.is_nil() ||
                                                     (c_.names_[i] && v.is_text()))) {
        c_.buffer_[i] = Value();
      }
    }
    c_.busy_ = false;
  }
  bool function_ran = true;  // false while only the appender saw the arguments

 private:
  Call& c_;
};

void Call::eval_args(const Frame& f) {
  for (size_t i = 0; i < args_.size(); ++i)
    if (!constants_[i]) args_[i]->eval_into(f, buffer_[i]);
}

namespace {
// A function reads the texts it is given (a search, a comparison, a copy)
// and weighs the text it makes.
void count_arguments(std::span<const Value> args) {
  if (!budget::g_state.active) return;
  size_t bytes = 0;
  for (const Value& a : args) bytes += a.text().size();
  budget::read(bytes);
}
void count_text(const Value& v) { budget::copied(v); }
}  // namespace

Value Call::eval(const Frame& f) {
  budget::enter(1 + args_.size());
  if (busy_) {
    std::vector<Value> own(args_.size());
    for (size_t i = 0; i < args_.size(); ++i) own[i] = args_[i]->eval(f);
    count_arguments(own);
    Value v = fn_->fn(std::span<Value>(own));
    count_text(v);
    return v;
  }
  Running running(*this);
  eval_args(f);
  count_arguments(buffer_);
  Value v = fn_->fn(std::span<Value>(buffer_));
  count_text(v);
  return v;
}

bool Call::append_to(const Frame& f, std::string& out, Value& other) {
  if (busy_ || !fn_->append) return Node::append_to(f, out, other);
  budget::enter(1 + args_.size());
  Running running(*this);
  running.function_ran = false;
  eval_args(f);
  count_arguments(buffer_);
  // Read after the arguments ran: one of them may have replaced the function.
  const size_t before = out.size();
  if (TextAppender append = fn_->append; append && append(buffer_, out)) {
    budget::made(out.size() - before);
    return true;
  }
  running.function_ran = true;
  Value v = fn_->fn(std::span<Value>(buffer_));
  count_text(v);
  if (!v.is_text()) {
    other = std::move(v);
    return false;
  }
  budget::made(v.text().size());
  out += v.text();
  return true;
}

Value Plus::eval(const Frame& f) {
  std::string out;
  if (last_length_) out.reserve(last_length_);
  Value other;
  if (!append_to(f, out, other)) return other;
  last_length_ = out.size();
  return Value(std::move(out));
}

bool Plus::append_to(const Frame& f, std::string& out, Value& other) {
  budget::enter(items_.size() - 1);
  const size_t start = out.size();
  // The sum so far is out[start..] while it is a text, else in sum.
  Value sum;
  bool text = items_[0]->append_to(f, out, sum);
  for (size_t i = 1; i < items_.size(); ++i) {
    Value right;
    if (text) {
      const size_t mid = out.size();
      if (items_[i]->append_to(f, out, right)) {
        if (out.size() - start <= kMaxTextLength) continue;
        right = Value(std::string_view(out).substr(mid));  // too long: "+" raises its error
      }
      sum = Value(std::string_view(out).substr(start, mid - start));
      out.resize(start);
    } else {
      right = items_[i]->eval(f);
    }
    if (sum.is_text() && right.is_text()) budget::made(sum.text().size() + right.text().size());
    sum = op_add(std::move(sum), right);
    text = sum.is_text();
    if (text) {
      out += sum.text();
      sum = Value();
    }
  }
  if (!text) other = std::move(sum);
  return text;
}

Value Conditional::eval(const Frame& f) {
  budget::enter();
  Value c = c_->eval(f);
  if (!c.is_logical()) c = argument_error(kSubConditional, "conditional", c);
  return c.logical() ? a_->eval(f) : b_->eval(f);
}

Value Negate::eval(const Frame& f) {
  budget::enter();
  return op_negate(a_->eval(f));
}

Value Logical::eval(const Frame& f) {
  budget::enter();
  Value a = a_->eval(f);
  switch (op_) {
    case Not:
      if (!a.is_logical()) return argument_error(kSubNot, ".NOT.", a);
      return Value(!a.logical());
    case And:
    case Or: {
      // The operand that is logical decides: a false one ends .AND., a true
      // one ends .OR., and otherwise the other operand is the result as it
      // stands, unchecked. The left one is looked at first; only when it is
      // no logical is the right one run to decide instead.
      const bool ends = op_ == Or;
      if (a.is_logical()) return a.logical() == ends ? a : b_->eval(f);
      Value b = b_->eval(f);
      if (b.is_logical()) return b.logical() == ends ? b : a;
      const Value both[] = {a, b};
      return raise_argument_error(kSubConditional, "conditional", both);
    }
  }
  return {};
}

Value List::eval(const Frame& f) {
  budget::enter(items_.size());
  for (size_t i = 0; i + 1 < items_.size(); ++i) items_[i]->eval(f);
  return items_.back()->eval(f);
}

Value ArrayLiteral::eval(const Frame& f) {
  budget::enter(1 + items_.size());
  budget::made(items_.size() * sizeof(Value));
  Array a;
  a.reserve(items_.size());
  for (auto& n : items_) a.push_back(n->eval(f));
  return Value(let_go_one_at_a_time(std::move(a)));
}

Value Assign::eval(const Frame& f) {
  budget::enter();
  Value v = value_->eval(f);
  target_->assign(f, v);
  return v;
}

// ---- the step budget

namespace {
// Outside a budget the stack's end is the error of too deep a nesting. The
// handler it asks runs in the stack's reserve; should it evaluate anything
// that finds the stack short again, that error unwinds without asking.
thread_local bool t_raising_too_deep = false;

[[noreturn]] void too_deep() {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen::Limit;
  e->description = "Code blocks nested too deeply";
  e->operation = "EVAL";
  if (!t_raising_too_deep) {
    t_raising_too_deep = true;
    struct Reset {
      ~Reset() { t_raising_too_deep = false; }
    } reset;
    raise_error(e);
  }
  throw ErrorException(e);
}

constexpr int64_t kStepsBetweenChecks = 256;
// Evaluations shorter than this never look at the keyboard.
constexpr double kPollEvery = 0.25;

double budget_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

bool (*g_stop_check)() = nullptr;
uint64_t g_step_budget = kStepBudget;
// The steps of the shared budget in force on this thread, if any.
thread_local uint64_t* t_shared_steps = nullptr;

namespace budget {
thread_local State g_state;
uint64_t g_made_budget = kMadeBytes;

// The text is copied only for the error that names it.
static std::string source_text() { return g_state.source ? *g_state.source : std::string(); }

void over_budget() { throw Stopped(Stopped::Budget, source_text()); }

void out_of_stack() {
  if (g_state.active) over_budget();
  too_deep();
}

void checkpoint() {
  State& g = g_state;
  g.used += uint64_t(kStepsBetweenChecks - g.until_check);
  g.until_check = kStepsBetweenChecks;
  if (g.used >= g_step_budget) over_budget();
  const double now = budget_clock();
  if (g.polled < 0) g.polled = now;
  if (g_stop_check && now - g.polled >= kPollEvery) {
    g.polled = now;
    if (g_stop_check()) {
      // Whatever shares the budget with it stops too.
      g.used = std::max(g.used, g_step_budget);
      g.until_check = kStepsBetweenChecks;
      throw Stopped(Stopped::Operator, source_text());
    }
  }
}
}  // namespace budget

// ---- code blocks

namespace {
// A block that calls itself without end (through EVAL) ends in an error
// object; real expressions nest a few calls. What bounds a hostile text is
// the stack (each level may take a body a thousand operators deep), so
// this is only the bound of a program's own text that goes astray.
constexpr int kMaxBlockNesting = 400;
thread_local int g_block_nesting = 0;
// Runs of value-only bodies under way.
thread_local int g_values_only = 0;

// What the natives an evaluation calls charge their own work to.
void made_by_native(uint64_t bytes) { budget::made(size_t(bytes)); }
thread_local const work::Meter t_native_meter{&budget::g_state.until_check, &budget::checkpoint, &made_by_native};

// The budget starts with the outermost run of a budgeted body and ends
// with it; runs inside it share it.
class BudgetScope {
 public:
  explicit BudgetScope(const std::shared_ptr<const std::string>& source) {
    budget::State& g = budget::g_state;
    if (!source || g.active) return;
    mine_ = true;
    g.active = true;
    g.until_check = kStepsBetweenChecks;
    g.used = t_shared_steps ? *t_shared_steps : 0;
    g.made = 0;
    // The clock is read from the first checkpoint on: a short evaluation
    // (an index key, a filter on one record) never reads it.
    g.polled = -1;
    g.source = source.get();
    work::t_meter = &t_native_meter;
  }
  ~BudgetScope() {
    if (!mine_) return;
    const budget::State& g = budget::g_state;
    if (t_shared_steps) *t_shared_steps = g.used + uint64_t(std::max<int64_t>(0, kStepsBetweenChecks - g.until_check));
    budget::g_state = budget::State{};
    work::t_meter = nullptr;
  }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  bool mine_ = false;
};
}  // namespace

bool in_values_only_run() { return g_values_only > 0; }

Value BlockBody::run(std::span<Value> args, const Frame* up) const {
  if (g_block_nesting >= kMaxBlockNesting) too_deep();
  BudgetScope scope(budgeted);
  budget::enter();
  struct Nesting {
    bool values_only;
    explicit Nesting(bool v) : values_only(v) {
      ++g_block_nesting;
      if (values_only) ++g_values_only;
    }
    ~Nesting() {
      --g_block_nesting;
      if (values_only) --g_values_only;
    }
  } nesting(values_only);
  if (args.size() >= params) {
    Frame frame{args.data(), args.size(), up};
    return body->eval(frame);
  }
  // Fewer arguments than parameters: the rest start as nil; what the block
  // assigns to the given ones still reaches the caller.
  budget::made(params * sizeof(Value));
  std::vector<Value> local(params);
  for (size_t i = 0; i < args.size(); ++i) {
    budget::copied(args[i]);
    local[i] = args[i];
  }
  Frame frame{local.data(), local.size(), up};
  Value r = body->eval(frame);
  for (size_t i = 0; i < args.size(); ++i) args[i] = std::move(local[i]);
  return r;
}

Value BodyRunner::operator()(std::span<Value> a) const {
  if (!env) return body->run(a, nullptr);
  std::vector<Frame> chain(env->size());
  for (size_t i = env->size(); i-- > 0;)
    chain[i] = Frame{(*env)[i].data(), (*env)[i].size(), i + 1 < chain.size() ? &chain[i + 1] : nullptr};
  return body->run(a, chain.empty() ? nullptr : &chain[0]);
}

Value BlockLiteral::eval(const Frame& f) {
  budget::step();
  if (!captures_) return Value::block(BodyRunner{body_, nullptr}, source_);
  // The enclosing parameters as they are now, innermost first; the block
  // keeps its own copy (it may outlive the call that made it).
  auto env = let_go_one_at_a_time(std::vector<std::vector<Value>>());
  for (const Frame* p = &f; p; p = p->up) {
    budget::made(p->count * sizeof(Value));
    for (size_t i = 0; i < p->count; ++i) budget::copied(p->params[i]);
    env->emplace_back(p->params, p->params + p->count);
  }
  return Value::block(BodyRunner{body_, std::move(env)}, source_);
}

}  // namespace kpr::expr::detail

namespace kpr::expr {

void set_stop_check(bool (*check)()) { detail::g_stop_check = check; }

SharedBudget::SharedBudget() {
  if (detail::t_shared_steps) return;
  mine_ = true;
  detail::t_shared_steps = &used_;
}

SharedBudget::~SharedBudget() {
  if (mine_) detail::t_shared_steps = nullptr;
}

uint64_t set_step_budget(uint64_t steps) {
  const uint64_t previous = detail::g_step_budget;
  detail::g_step_budget = steps;
  constexpr uint64_t kMadeBytesPerStep = detail::budget::kMadeBytes / kStepBudget;
  detail::budget::g_made_budget =
      steps >= kStepBudget ? detail::budget::kMadeBytes : std::max<uint64_t>(steps * kMadeBytesPerStep, 1);
  return previous;
}

Stopped::Stopped(Reason reason, std::string expression)
    : std::runtime_error(reason == Budget ? "expression over its step budget: " + expression
                                          : "expression stopped by the operator: " + expression),
      reason_(reason),
      expression_(std::move(expression)) {}

std::string Stopped::message() const {
  std::string text(alltrim(expression_));
  if (text.size() > kShownExpression) text = text.substr(0, kShownExpression) + "...";
  return std::string(reason_ == Budget ? "Obliczanie wyrażenia trwa zbyt długo:;"_cp : "Przerwano obliczanie wyrażenia:;"_cp) +
         text + std::string(";;Nic nie zostało zapisane."_cp);
}

}  // namespace kpr::expr
