// Recursive-descent parser for tbxhost formulas.
#include "host/formula.h"

#include <errno.h>
#include <stdlib.h>

namespace {

// Deeper nesting than this is refused rather than risking the stack.
const int kMaxDepth = 200;

// Each parsing method starts with pos on the first character of its construct and leaves it just
// after the last. On failure it returns false with failure filled in, and callers pass that
// straight up. The text is held by reference and must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::string& text) : text(text) {}

  bool Parse(FormulaNode* out, FormulaError* error) {
    // The comma operator skips trailing blanks only after a whole expression was read. "F(1) x"
    // fails here with column 6.
    bool ok = Expression(out, 0) && (SkipBlanks(), AtEnd() || Fail("unexpected text after the formula"));
    if (!ok) *error = failure;
    return ok;
  }

 private:
  const std::string& text;
  size_t pos = 0;
  FormulaError failure;

  bool AtEnd() const { return pos >= text.size(); }
  // The '\0' at the end matches none of the character tests, so the scanning loops stop there
  // without a check of their own.
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  char PeekAt(size_t ahead) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
  int Column() const { return static_cast<int>(pos) + 1; }

  void SkipBlanks() {
    while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n')) ++pos;
  }

  // The column comes from pos, so a caller that wants to point at an earlier place moves pos back
  // first.
  bool Fail(const std::string& message) {
    failure.column = Column();
    failure.message = message;
    return false;
  }

  static bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Expression(FormulaNode* node, int depth) {
    SkipBlanks();
    // Set before anything is consumed: StringLiteral and Placeholder return to this column when
    // they fail.
    node->column = Column();
    char c = Peek();
    if (c == '"') return StringLiteral(node);
    // There are no operators, so a sign can only begin a number.
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') return Number(node);
    if (IsNameStart(c)) return Call(node, depth);
    if (c == '%') return Placeholder(node);
    if (AtEnd()) return Fail("formula ends where a value is expected");
    return Fail(std::string("unexpected character '") + c + "'");
  }

  bool StringLiteral(FormulaNode* node) {
    node->kind = FormulaNode::kString;
    ++pos;
    for (;;) {
      if (AtEnd()) {
        pos = static_cast<size_t>(node->column - 1);
        return Fail("string literal is not closed");
      }
      char c = text[pos++];
      // A doubled quotation mark stands for one: the second is skipped and the first falls through
      // to be appended, so "a""b" gives a"b.
      if (c == '"') {
        if (Peek() != '"') return true;
        ++pos;
      }
      node->text += c;
    }
  }

  bool Number(FormulaNode* node) {
    node->kind = FormulaNode::kNumber;
    size_t start = pos;
    if (Peek() == '+' || Peek() == '-') ++pos;
    size_t digits = 0;
    while (IsDigit(Peek())) ++pos, ++digits;
    if (Peek() == '.') {
      ++pos;
      while (IsDigit(Peek())) ++pos, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (digits == 0) {
      pos = start;
      return Fail("malformed number");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      size_t mark = pos++;
      if (Peek() == '+' || Peek() == '-') ++pos;
      if (!IsDigit(Peek())) {
        pos = mark;
        return Fail("malformed exponent");
      }
      while (IsDigit(Peek())) ++pos;
    }
    // Only the characters checked above reach strtod, which would otherwise also take forms such
    // as hexadecimal: "0x10" ends after the 0, and the x is left as unexpected text.
    std::string literal = text.substr(start, pos - start);
    errno = 0;
    node->number = strtod(literal.c_str(), nullptr);  // overflow gives ±HUGE_VAL, as the host would
    return true;
  }

  bool Placeholder(FormulaNode* node) {
    ++pos;
    // The character after the 1 is checked too, so "%10" and "%1a" are refused rather than read as
    // %1 with something behind it.
    if (Peek() != '1' || IsNameChar(PeekAt(1))) {
      pos = static_cast<size_t>(node->column - 1);
      return Fail("the only placeholder is %1");
    }
    ++pos;
    node->kind = FormulaNode::kPlaceholder;
    return true;
  }

  bool Call(FormulaNode* node, int depth) {
    node->kind = FormulaNode::kCall;
    while (IsNameChar(Peek())) node->text += text[pos++];
    SkipBlanks();
    if (Peek() != '(') return Fail("'(' expected after the function name '" + node->text + "'");
    // Calls are the only recursion, so the limit is tested here. The outermost call has depth 0,
    // which allows 200 calls inside one another and refuses the next.
    if (depth >= kMaxDepth) return Fail("calls nested too deeply");
    ++pos;
    SkipBlanks();
    // Empty parentheses are handled before the loop, which demands a value each time round;
    // "F(1,)" therefore fails at column 5.
    if (Peek() == ')') {
      ++pos;
      return true;
    }
    for (;;) {
      // The argument is parsed in place; the reference from back() holds because args does not
      // grow again until Expression returns.
      node->args.emplace_back();
      if (!Expression(&node->args.back(), depth + 1)) return false;
      SkipBlanks();
      if (Peek() == ',') {
        ++pos;
        continue;
      }
      if (Peek() == ')') {
        ++pos;
        return true;
      }
      return AtEnd() ? Fail("')' expected before the end of the formula") : Fail("',' or ')' expected");
    }
  }
};

}  // namespace

// The tree is reset first because parsing appends to text and args. After a failure it holds
// whatever was read so far.
bool ParseFormula(const std::string& text, FormulaNode* out, FormulaError* error) {
  *out = FormulaNode();
  return Parser(text).Parse(out, error);
}

bool HasPlaceholder(const FormulaNode& node) {
  if (node.kind == FormulaNode::kPlaceholder) return true;
  for (const FormulaNode& arg : node.args)
    if (HasPlaceholder(arg)) return true;
  return false;
}

// Copies the tree and leaves the original unchanged, so one parsed formula can be filled in
// repeatedly. The text goes in as a finished string value, so quotation marks in it need no
// doubling; its column is 0 because it has no place in the formula.
FormulaNode WithPlaceholder(const FormulaNode& node, const std::string& text) {
  FormulaNode out;
  out.kind = node.kind == FormulaNode::kPlaceholder ? FormulaNode::kString : node.kind;
  out.column = node.kind == FormulaNode::kPlaceholder ? 0 : node.column;
  out.text = node.kind == FormulaNode::kPlaceholder ? text : node.text;
  out.number = node.number;
  for (const FormulaNode& arg : node.args) out.args.push_back(WithPlaceholder(arg, text));
  return out;
}
