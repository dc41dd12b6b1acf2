// Reads expression text into the closure tree of nodes.h: a tokenizer and a
// recursive-descent parser with the notation's operator precedence, lowest
// first: := ; .OR. ; .AND. ; .NOT. ; relations (= == != <> # < <= > >= $) ;
// + - ; * / % ; ** ^ ; unary - + ; calls, names, literals, parentheses.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/stack_room.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/expr/nodes.h"
#include "platform/expr/operators.h"

namespace kpr::expr {

namespace {

using namespace detail;

// Deeper texts are refused rather than risk the stack when parsing or
// evaluating them.
constexpr int kMaxNesting = 200;
// Bounds the depth a node records, checked in make. The operator loops below build left-leaning
// trees without recursing, so Nest never sees them; this bound stops a long chain such as
// 1+2-3-4... before evaluation recurses that deep.
constexpr int kMaxDepth = 1000;
// Every syntax failure carries kSubSyntax unless fail is given another code; undefined or
// forbidden functions carry kSubNoFunc.
constexpr int kSubSyntax = 1449;
constexpr int kSubNoFunc = 1001;

// Thrown from any depth of the tokenizer or the parser. Only compile_text and compile_block catch
// it, and they turn it into an ErrorObject, so no exception leaves the public functions.
struct CompileError {
  int gen_code;
  int sub_code;
  std::string description;
};

// Texts that are too complex pass gen::CompTooComplex with sub-code 0 instead of the syntax
// defaults.
[[noreturn]] void fail(std::string description, int gen_code = gen::Syntax, int sub_code = kSubSyntax) {
  throw CompileError{gen_code, sub_code, std::move(description)};
}

enum class Tok { End, Number, Text, Name, Logical, Op };

// pos is a zero-based byte offset into the compiled text. Messages show it one-based through
// at_position, so the first character is position 1.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // operator (normalised), name (upper case) or text literal
  std::string shown; // as written, for messages
  double number = 0;
  int decimals = 0;
  int width = 0;  // of a number as STR shows it
  bool logical = false;
  size_t pos = 0;
};

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string at_position(size_t pos) { return " at position " + std::to_string(pos + 1); }

// The result always ends with an End token placed at s.size(), which lets peek clamp every
// look-ahead to it. Fails on an unterminated text, a stray '.' or a character no rule takes.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  // The token keeps the normalised spelling the parser compares: "<>" and "#" both become "!=",
  // "^" becomes "**" and "!" becomes ".NOT.". shown keeps what was written, for messages.
  auto op = [&](std::string norm, size_t len) {
    Token t;
    t.kind = Tok::Op;
    t.text = std::move(norm);
    t.shown = std::string(s.substr(i, len));
    t.pos = i;
    out.push_back(std::move(t));
    i += len;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    // A leading '.' starts a number only when a digit follows it, so ".5" is a number while
    // ".AND." goes to the dot branch.
    if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
      size_t b = i;
      while (i < s.size() && digit(s[i])) ++i;
      int whole = int(i - b);
      int dec = 0;
      // A dot with no digit after it is left for the next token: "5." reads 5, then the lone '.'
      // fails as unexpected.
      if (i + 1 < s.size() && s[i] == '.' && digit(s[i + 1])) {
        ++i;
        while (i < s.size() && digit(s[i])) ++i, ++dec;
      }
      t.kind = Tok::Number;
      t.shown = std::string(s.substr(b, i - b));
      t.number = std::strtod(t.shown.c_str(), nullptr);
      t.decimals = dec;
      // Ten positions for the whole part; a longer one gets a position for
      // a sign besides its digits.
      t.width = std::min((whole < 10 ? 10 : whole + 1) + (dec > 0 ? dec + 1 : 0), 255);
      out.push_back(std::move(t));
      continue;
    }
    if (name_start(c)) {
      size_t b = i;
      while (i < s.size() && name_char(s[i])) ++i;
      t.kind = Tok::Name;
      t.shown = std::string(s.substr(b, i - b));
      t.text = upper_name(t.shown);
      out.push_back(std::move(t));
      continue;
    }
    // "[" opens a text unless it follows a value (where it would index).
    bool after_value = !out.empty() && (out.back().kind == Tok::Name || out.back().kind == Tok::Number ||
                                        out.back().kind == Tok::Text || out.back().kind == Tok::Logical ||
                                        (out.back().kind == Tok::Op && (out.back().text == ")" || out.back().text == "}")));
    if (c == '"' || c == '\'' || (c == '[' && !after_value)) {
      char close = c == '[' ? ']' : c;
      // A text runs to the first closing character, with no escapes, so a text cannot hold its own
      // closing character.
      size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos) fail("Syntax error: unterminated text" + at_position(i));
      t.kind = Tok::Text;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      t.shown = std::string(s.substr(i, end - i + 1));
      out.push_back(std::move(t));
      i = end + 1;
      continue;
    }
    if (c == '.') {
      // Compares the upper-cased source with the upper-case word, and answers false rather than
      // read past the end of the text.
      auto word = [&](std::string_view w) {
        if (i + w.size() > s.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
          if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
        return true;
      };
      // .Y. and .N. are accepted as true and false, alongside .T. and .F.
      if (word(".T.") || word(".Y.") || word(".F.") || word(".N.")) {
        t.kind = Tok::Logical;
        char l = char(std::toupper(static_cast<unsigned char>(s[i + 1])));
        t.logical = l == 'T' || l == 'Y';
        t.shown = std::string(s.substr(i, 3));
        out.push_back(std::move(t));
        i += 3;
        continue;
      }
      if (word(".AND.")) { op(".AND.", 5); continue; }
      if (word(".OR.")) { op(".OR.", 4); continue; }
      if (word(".NOT.")) { op(".NOT.", 5); continue; }
      fail("Syntax error: unexpected '.'" + at_position(i));
    }
    // Pairs are tried before single characters, so "<=" is not read as "<" then "=". At the last
    // character substr yields one character, which matches no pair.
    std::string_view two = s.substr(i, 2);
    if (two == "**") { op("**", 2); continue; }
    if (two == "==") { op("==", 2); continue; }
    if (two == "!=" || two == "<>") { op("!=", 2); continue; }
    if (two == "<=") { op("<=", 2); continue; }
    if (two == ">=") { op(">=", 2); continue; }
    if (two == "->") { op("->", 2); continue; }
    if (two == ":=") { op(":=", 2); continue; }
    // Characters such as '|', '@', ':', ';' and ']' become tokens even where no rule uses them;
    // the parser reports them as unexpected wherever they do not fit.
    switch (c) {
      case '^': op("**", 1); continue;
      case '#': op("!=", 1); continue;
      case '!': op(".NOT.", 1); continue;
      case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>': case '$':
      case '(': case ')': case '{': case '}': case '|': case ',': case '&': case '@': case ':':
      case '[': case ']': case ';':
        op(std::string(1, c), 1);
        continue;
      default: break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    // Printable ASCII is quoted as written; any other byte is named by its code.
    std::string shown = u >= 32 && u < 127 ? std::string("'") + c + "'" : "character " + std::to_string(u);
    fail("Syntax error: unexpected " + shown + at_position(i));
  }
  Token end;
  end.kind = Tok::End;
  end.pos = s.size();
  out.push_back(std::move(end));
  return out;
}

// Every node is built through make, so each passes the depth check. The depth it stores is what
// parents use to compute their own depth.
template <class T, class... A>
NodePtr make(int depth, A&&... a) {
  if (depth > kMaxDepth) fail("Expression too complex", gen::CompTooComplex, 0);
  NodePtr n = std::make_unique<T>(std::forward<A>(a)...);
  n->depth = depth;
  return n;
}

// Gives 0 for no nodes, so a call with no arguments, such as "F()", gets depth 1.
int deepest(const std::vector<NodePtr>& v) {
  int d = 0;
  for (auto& n : v) d = std::max(d, n->depth);
  return d;
}

// One Parser serves one compilation and walks toks_ through pos_. scopes_ is a stack of parameter
// lists whose bottom entry holds compile_block's parameters, or none. block_literals_ counts the
// block literals open around the current point, which is what allows ":=".
class Parser {
 public:
  Parser(std::string_view text, std::vector<std::string> params, bool assign_at_top, bool values_only,
         std::shared_ptr<const std::string> budgeted)
      : text_(text),
        toks_(tokenize(text)),
        assign_at_top_(assign_at_top),
        values_only_(values_only),
        budgeted_(std::move(budgeted)) {
    scopes_.push_back(Scope{std::move(params), false});
  }

  // The whole text must be one list: in "a b", the b is reported as unexpected.
  NodePtr parse_all() {
    if (peek().kind == Tok::End) fail("Syntax error: empty expression");
    NodePtr n = list();
    if (peek().kind != Tok::End) unexpected();
    return n;
  }

 private:
  struct Scope {
    std::vector<std::string> params;
    bool captures;  // the block uses parameters of blocks around it
  };

  // Clamping to the End token makes looking past the end harmless.
  const Token& peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  // next never moves past End. The reference it returns stays valid, because toks_ is not changed
  // after construction.
  const Token& next() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool is_op(std::string_view op, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == Tok::Op && t.text == op;
  }
  bool accept(std::string_view op) {
    if (!is_op(op)) return false;
    next();
    return true;
  }
  void expect(std::string_view op) {
    if (!accept(op)) unexpected("'" + std::string(op) + "' expected");
  }
  [[noreturn]] void unexpected(const std::string& wanted = {}) const {
    const Token& t = peek();
    std::string what = t.kind == Tok::End ? "end of expression" : "'" + t.shown + "'";
    fail("Syntax error: unexpected " + what + at_position(t.pos) + (wanted.empty() ? "" : " (" + wanted + ")"));
  }

  // Each level of nesting is a dozen calls deep; the text is refused before
  // the stack runs short, however deep the parser was called.
  struct Nest {
    // Nest is placed in assignment and unary, and on the .NOT. recursion in negation. Every
    // recursive path goes through one of these, so "((x))" counts two levels, one for each list
    // entered. stack_room::low() refuses the text below kMaxNesting when the caller has already
    // used most of the stack.
    Parser& p;
    explicit Nest(Parser& p) : p(p) {
      if (++p.nesting_ > kMaxNesting || stack_room::low()) fail("Expression too complex", gen::CompTooComplex, 0);
    }
    ~Nest() { --p.nesting_; }
  };

  // "a, b, c": the last value counts.
  NodePtr list() {
    std::vector<NodePtr> items;
    items.push_back(assignment());
    while (accept(",")) items.push_back(assignment());
    if (items.size() == 1) return std::move(items[0]);
    int d = deepest(items) + 1;
    return make<List>(d, std::move(items));
  }

  // The right side recurses into assignment, so "a := b := 1" assigns 1 to b and then to a. The
  // checks run in a fixed order: a value-only text refuses ":=" first, then code outside a block
  // literal (unless compiled by compile_block), then a target that cannot be assigned.
  NodePtr assignment() {
    Nest nest(*this);
    NodePtr target = disjunction();
    if (!is_op(":=")) return target;
    const Token& t = peek();
    if (values_only_)
      fail("Syntax error: assignment ':='" + at_position(t.pos) + " is not allowed in this expression");
    if (block_literals_ == 0 && !assign_at_top_)
      fail("Syntax error: assignment ':='" + at_position(t.pos) + " is allowed only inside a code block");
    if (!target->assignable())
      fail("Syntax error: ':='" + at_position(t.pos) + " must follow a variable, field or block parameter");
    next();
    NodePtr value = assignment();
    int d = std::max(target->depth, value->depth) + 1;
    return make<Assign>(d, std::move(target), std::move(value));
  }

  // Left-associative: each ".OR." wraps what has been built so far, and the depth grows by one per
  // operator.
  NodePtr disjunction() {
    NodePtr l = conjunction();
    while (accept(".OR.")) {
      NodePtr r = conjunction();
      int d = std::max(l->depth, r->depth) + 1;
      l = make<Logical>(d, Logical::Or, std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr conjunction() {
    NodePtr l = negation();
    while (accept(".AND.")) {
      NodePtr r = negation();
      int d = std::max(l->depth, r->depth) + 1;
      l = make<Logical>(d, Logical::And, std::move(l), std::move(r));
    }
    return l;
  }

  // ".NOT." here binds lower than the relations, so ".NOT. a = b" negates the comparison. unary
  // handles it inside arithmetic operands instead.
  NodePtr negation() {
    if (accept(".NOT.")) {
      Nest nest(*this);
      NodePtr a = negation();
      int d = a->depth + 1;
      return make<Logical>(d, Logical::Not, std::move(a));
    }
    return relation();
  }

  // Left-associative: "a < b < c" compares the result of a < b with c. The chosen function only
  // selects which Binary instantiation is built, because the template argument must be a constant.
  NodePtr relation() {
    NodePtr l = additive();
    for (;;) {
      BinaryFn fn = nullptr;
      if (is_op("=")) fn = op_equal;
      else if (is_op("==")) fn = op_exact_equal;
      else if (is_op("!=")) fn = op_not_equal;
      else if (is_op("<")) fn = op_less;
      else if (is_op("<=")) fn = op_less_equal;
      else if (is_op(">")) fn = op_greater;
      else if (is_op(">=")) fn = op_greater_equal;
      else if (is_op("$")) fn = op_contains;
      else return l;
      next();
      NodePtr r = additive();
      int d = std::max(l->depth, r->depth) + 1;
      if (fn == op_equal) l = make<Binary<op_equal>>(d, std::move(l), std::move(r));
      else if (fn == op_exact_equal) l = make<Binary<op_exact_equal>>(d, std::move(l), std::move(r));
      else if (fn == op_not_equal) l = make<Binary<op_not_equal>>(d, std::move(l), std::move(r));
      else if (fn == op_less) l = make<Binary<op_less>>(d, std::move(l), std::move(r));
      else if (fn == op_less_equal) l = make<Binary<op_less_equal>>(d, std::move(l), std::move(r));
      else if (fn == op_greater) l = make<Binary<op_greater>>(d, std::move(l), std::move(r));
      else if (fn == op_greater_equal) l = make<Binary<op_greater_equal>>(d, std::move(l), std::move(r));
      else l = make<Binary<op_contains>>(d, std::move(l), std::move(r));
    }
  }

  // Consecutive "+" operands gather into one Plus node through chain. A "-" wraps what has been
  // built so far and ends the chain, so "a + b - c + d" becomes Plus(Sub(Plus(a, b), c), d).
  NodePtr additive() {
    NodePtr l = multiplicative();
    Plus* chain = nullptr;  // the "+" that l is, to take the next "+" operand
    for (;;) {
      bool plus = is_op("+");
      if (!plus && !is_op("-")) return l;
      next();
      NodePtr r = multiplicative();
      int d = std::max(l->depth, r->depth) + 1;
      if (!plus) {
        l = make<Additive<op_sub>>(d, std::move(l), std::move(r));
        chain = nullptr;
      } else if (chain) {
        // Appending to the chain bypasses make, so the depth check is repeated here. The depth
        // rises by one per operand, so a flat sum of 1001 operands is refused just like a deep
        // tree.
        if (d > kMaxDepth) fail("Expression too complex", gen::CompTooComplex, 0);
        chain->add(std::move(r));
        l->depth = d;
      } else {
        l = make<Plus>(d, std::move(l), std::move(r));
        chain = static_cast<Plus*>(l.get());
      }
    }
  }

  // The three operators share one level and associate to the left: "8 / 4 * 2" is (8 / 4) * 2 = 4.
  NodePtr multiplicative() {
    NodePtr l = power();
    for (;;) {
      char op = is_op("*") ? '*' : is_op("/") ? '/' : is_op("%") ? '%' : 0;
      if (!op) return l;
      next();
      NodePtr r = power();
      int d = std::max(l->depth, r->depth) + 1;
      if (op == '*') l = make<Binary<op_mul>>(d, std::move(l), std::move(r));
      else if (op == '/') l = make<Binary<op_div>>(d, std::move(l), std::move(r));
      else l = make<Binary<op_mod>>(d, std::move(l), std::move(r));
    }
  }

  // Left-associative: "2 ** 3 ** 2" builds (2 ** 3) ** 2, which is 64.
  NodePtr power() {
    NodePtr l = unary();
    while (accept("**")) {
      NodePtr r = unary();
      int d = std::max(l->depth, r->depth) + 1;
      l = make<Binary<op_pow>>(d, std::move(l), std::move(r));
    }
    return l;
  }

  // Nest bounds the recursion of repeated signs such as "- - - x". A leading "+" produces no node.
  NodePtr unary() {
    Nest nest(*this);
    if (accept("-")) {
      NodePtr a = unary();
      // Only a numeric constant is folded: "-5" becomes the constant -5 with depth 1. "-'a'" stays
      // a Negate node, so its error comes at evaluation.
      if (a->is_constant() && static_cast<Constant*>(a.get())->value().is_number())
        return make<Constant>(1, op_negate(static_cast<Constant*>(a.get())->value()));
      int d = a->depth + 1;
      return make<Negate>(d, std::move(a));
    }
    if (accept("+")) return unary();
    if (accept(".NOT.")) {
      NodePtr a = unary();
      int d = a->depth + 1;
      return make<Logical>(d, Logical::Not, std::move(a));
    }
    return primary();
  }

  NodePtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number:
        next();
        return make<Constant>(1, Value::num(t.number, t.decimals, t.width));
      case Tok::Text:
        next();
        return make<Constant>(1, Value(t.text));
      case Tok::Logical:
        next();
        return make<Constant>(1, Value(t.logical));
      case Tok::Name:
        return name();
      // unexpected never returns, so this case cannot fall into the operator branch.
      case Tok::End:
        unexpected();
      case Tok::Op:
        break;
    }
    // Parentheses produce no node of their own; the inner list is returned as it is.
    if (accept("(")) {
      NodePtr n = list();
      expect(")");
      return n;
    }
    // "{" followed by "|" opens a code block, as in "{||}". Anything else opens an array.
    if (is_op("{")) return is_op("|", 1) ? block_literal() : array_literal();
    if (is_op("&")) fail("Syntax error: the macro operator '&'" + at_position(t.pos) + " is not supported");
    unexpected();
  }

  // The order matters: "->" is tried first, then a call, so "NIL()" is looked up as a function,
  // and a parameter name followed by "(" is a call too. Parameters are searched from the innermost
  // scope outward; a name found in none is resolved at run time.
  NodePtr name() {
    Token t = next();
    if (accept("->")) return aliased(t);
    if (is_op("(")) return call(t);
    if (t.text == "NIL") return make<Constant>(1, Value());
    // Block parameters hide fields and variables of the same name.
    for (size_t s = scopes_.size(); s-- > 0;) {
      const auto& ps = scopes_[s].params;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i] != t.text) continue;
        // Every block between the defining scope and the current one is marked as capturing. Each
        // of those literals then copies its environment when evaluated, so the outer parameter
        // stays reachable.
        for (size_t k = s + 1; k < scopes_.size(); ++k) scopes_[k].captures = true;
        // The level counts the frames to go up: with three scopes, a name found in scope 1 gets
        // level 1, and one in the innermost scope gets level 0.
        return make<ParamRef>(1, int(scopes_.size() - 1 - s), i);
      }
    }
    return make<NameRef>(1, NameRef::Auto, t.text);
  }

  // FIELD and _FIELD force a field, M and MEMVAR force a variable, and any other name is taken as
  // an alias. Only a plain name may follow "->".
  NodePtr aliased(const Token& alias) {
    const Token& t = peek();
    if (t.kind != Tok::Name) {
      if (is_op("(")) fail("Syntax error: an expression after '->'" + at_position(t.pos) + " is not supported");
      unexpected("a field name expected after '->'");
    }
    std::string field = next().text;
    if (alias.text == "FIELD" || alias.text == "_FIELD") return make<NameRef>(1, NameRef::Field, field);
    if (alias.text == "M" || alias.text == "MEMVAR") return make<NameRef>(1, NameRef::Memvar, field);
    return make<NameRef>(1, NameRef::AliasField, field, alias.text);
  }

  // Arguments may be left out: "STR(x,,2)".
  std::vector<NodePtr> arguments() {
    expect("(");
    std::vector<NodePtr> args;
    if (accept(")")) return args;
    for (;;) {
      if (is_op(",") || is_op(")")) args.push_back(make<Constant>(1, Value()));
      else args.push_back(assignment());
      if (accept(")")) return args;
      expect(",");
    }
  }

  NodePtr call(const Token& t) {
    // The omitted arguments count, so "IIF(c,,x)" has three. Conditional evaluates only the chosen
    // branch.
    if (t.text == "IIF" || t.text == "IF") {
      size_t at = t.pos;
      std::vector<NodePtr> a = arguments();
      if (a.size() != 3) fail("Syntax error: " + t.text + "()" + at_position(at) + " needs three arguments");
      int d = deepest(a) + 1;
      return make<Conditional>(d, std::move(a[0]), std::move(a[1]), std::move(a[2]));
    }
    // The function is looked up before its arguments are parsed. A name the registry knows but
    // expressions may not call gets its own message.
    const FunctionEntry* fn = functions::find_for_expression(t.text);
    if (!fn) {
      if (functions::find(t.text))
        fail("Function " + t.text + " may not be called from expression text", gen::NoFunc, kSubNoFunc);
      fail("Undefined function: " + t.text, gen::NoFunc, kSubNoFunc);
    }
    std::vector<NodePtr> a = arguments();
    int d = deepest(a) + 1;
    return make<Call>(d, fn, std::move(a));
  }

  // "{}" is empty, "{,}" holds two nils, and "{1,}" holds 1 and a nil.
  NodePtr array_literal() {
    expect("{");
    std::vector<NodePtr> items;
    if (!accept("}")) {
      for (;;) {
        if (is_op(",") || is_op("}")) items.push_back(make<Constant>(1, Value()));
        else items.push_back(assignment());
        if (accept("}")) break;
        expect(",");
      }
    }
    int d = deepest(items) + 1;
    return make<ArrayLiteral>(d, std::move(items));
  }

  // The parameter names must differ. The block's scope is pushed before its body is parsed, and
  // block_literals_ is raised so that ":=" is allowed inside. An empty body, as in "{||}",
  // evaluates to NIL.
  NodePtr block_literal() {
    size_t begin = peek().pos;
    expect("{");
    expect("|");
    Scope scope{{}, false};
    if (!is_op("|")) {
      for (;;) {
        const Token& p = peek();
        if (p.kind != Tok::Name) unexpected("a parameter name expected");
        for (auto& q : scope.params)
          if (q == p.text) fail("Syntax error: parameter " + p.text + " named twice" + at_position(p.pos));
        scope.params.push_back(next().text);
        if (!accept(",")) break;
      }
    }
    expect("|");
    scopes_.push_back(std::move(scope));
    ++block_literals_;
    NodePtr body = is_op("}") ? make<Constant>(1, Value()) : list();
    --block_literals_;
    size_t end = peek().pos;
    expect("}");
    // captures is read before the scope is popped, because inner names may have set it while the
    // body was parsed.
    bool captures = scopes_.back().captures;
    auto shared = std::make_shared<BlockBody>();
    shared->params = scopes_.back().params.size();
    // Each block inherits the whole compilation's value-only rule and its budgeted text, so a
    // literal runs under the same limits as the text around it.
    shared->values_only = values_only_;
    shared->budgeted = budgeted_;
    scopes_.pop_back();
    int d = body->depth + 1;
    shared->body = std::move(body);
    // The block's shown source is the slice of text from its "{" through its "}".
    return make<BlockLiteral>(d, std::move(shared), captures, std::string(text_.substr(begin, end + 1 - begin)));
  }

  // text_ views the caller's text; the Parser lives only inside compile_text, while that text is
  // still there.
  std::string_view text_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  std::vector<Scope> scopes_;
  int block_literals_ = 0;
  int nesting_ = 0;
  bool assign_at_top_;
  bool values_only_;
  std::shared_ptr<const std::string> budgeted_;
};

// values_only refuses ":=" everywhere. budgeted attaches a copy of the text, so evaluation runs
// under the step budget and Stopped can name the text.
struct Options {
  bool values_only = false;
  bool budgeted = false;
};

// Any CompileError ends here as an error object that carries the text as both operation and
// argument; the block is then nil.
Compiled compile_text(std::string_view text, std::vector<std::string> params, bool assign_at_top,
                      std::string source, Options o = {}) {
  Compiled out;
  try {
    // Text compiled while a value-only text runs (TYPE's argument, a
    // search's expression) may assign nothing either.
    const bool values_only = o.values_only || in_values_only_run();
    // This one shared copy is held by the top body and by every block literal's body.
    auto budgeted = o.budgeted ? std::make_shared<const std::string>(text) : nullptr;
    Parser parser(text, params, assign_at_top && !values_only, values_only, budgeted);
    auto body = std::make_shared<BlockBody>();
    body->params = params.size();
    body->values_only = values_only;
    body->budgeted = std::move(budgeted);
    body->body = parser.parse_all();
    std::shared_ptr<const BlockBody> run = std::move(body);
    // The top level has no enclosing frames, so the runner's environment is null.
    out.block = Value::block(BodyRunner{run, nullptr}, std::move(source));
  } catch (const CompileError& ce) {
    auto e = std::make_shared<ErrorObject>();
    e->gen_code = ce.gen_code;
    e->sub_code = ce.sub_code;
    e->description = ce.description;
    e->operation = std::string(text);  // the report shows which text failed
    e->args = make_array({Value(std::string(text))});
    out.error = std::move(e);
  }
  return out;
}

}  // namespace

// No parameters, and ":=" is accepted only inside block literals.
Compiled compile(std::string_view text) { return compile_text(text, {}, false, std::string(text)); }

// Value-only and budgeted, for texts that must only compute.
Compiled compile_value(std::string_view text) {
  return compile_text(text, {}, false, std::string(text), Options{true, true});
}

// Budgeted, but may assign inside block literals.
Compiled compile_shared(std::string_view text) {
  return compile_text(text, {}, false, std::string(text), Options{false, true});
}

// The parameters go through the same tokenizer and must read "name, name, ...". An empty list
// gives no names. "a," fails on the trailing comma, and "a b" fails because the second token is
// not ",". A parameter error reports the parameters, not the text, as the operation.
Compiled compile_block(std::string_view text, std::string_view params) {
  std::vector<std::string> names;
  std::string source = "{|" + std::string(params) + "| " + std::string(text) + " }";
  try {
    std::vector<Token> toks = tokenize(params);
    for (size_t i = 0; toks[i].kind != Tok::End;) {
      if (toks[i].kind != Tok::Name) fail("Syntax error: a parameter name expected in '" + std::string(params) + "'");
      for (auto& n : names)
        if (n == toks[i].text) fail("Syntax error: parameter " + n + " named twice");
      names.push_back(toks[i].text);
      ++i;
      if (toks[i].kind == Tok::End) break;
      // toks[i + 1] exists here, because toks[i] is a comma and the list always ends with End.
      if (toks[i].kind != Tok::Op || toks[i].text != "," || toks[i + 1].kind == Tok::End)
        fail("Syntax error: a parameter name expected in '" + std::string(params) + "'");
      ++i;
    }
  } catch (const CompileError& ce) {
    Compiled out;
    auto e = std::make_shared<ErrorObject>();
    e->gen_code = ce.gen_code;
    e->sub_code = ce.sub_code;
    e->description = ce.description;
    e->operation = std::string(params);
    e->args = make_array({Value(std::string(params))});
    out.error = std::move(e);
    return out;
  }
  // The body may assign at its top level, unlike the other entry points, unless it is compiled
  // while a value-only text runs.
  return compile_text(text, std::move(names), true, std::move(source));
}

}  // namespace kpr::expr
