// Fuzz entry: a tbxhost formula, as a user types it. The input is the formula text. A
// formula the parser accepts is printed back in canonical form and must parse to the
// same tree; a refused one must name a column inside the text (or just behind it).
#include <math.h>
#include <stdio.h>

#include "host/formula.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {
namespace {

// False when the tree holds a number that has no literal (infinity from an overflowing
// exponent): such a tree cannot be printed back.
bool Print(const FormulaNode& node, std::string* out) {
  switch (node.kind) {
    case FormulaNode::kNumber: {
      if (!isfinite(node.number)) return false;
      char text[64];
      snprintf(text, sizeof text, "%.17g", node.number);
      *out += text;
      return true;
    }
    case FormulaNode::kString:
      *out += '"';
      for (char c : node.text) {
        if (c == '"') *out += '"';
        *out += c;
      }
      *out += '"';
      return true;
    case FormulaNode::kPlaceholder:
      *out += "%1";
      return true;
    case FormulaNode::kCall:
      *out += node.text;
      *out += '(';
      for (size_t i = 0; i < node.args.size(); ++i) {
        if (i > 0) *out += ", ";
        if (!Print(node.args[i], out)) return false;
      }
      *out += ')';
      return true;
  }
  return false;
}

bool Same(const FormulaNode& a, const FormulaNode& b) {
  if (a.kind != b.kind || a.text != b.text || a.args.size() != b.args.size()) return false;
  if (a.kind == FormulaNode::kNumber && !(a.number == b.number && signbit(a.number) == signbit(b.number))) return false;
  for (size_t i = 0; i < a.args.size(); ++i) {
    if (!Same(a.args[i], b.args[i])) return false;
  }
  return true;
}

bool ColumnsInside(const FormulaNode& node, int length) {
  if (node.column < 1 || node.column > length) return false;
  for (const FormulaNode& arg : node.args) {
    if (!ColumnsInside(arg, length)) return false;
  }
  return true;
}

}  // namespace

std::string Formula(const uint8_t* data, size_t size) {
  Checks checks;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FormulaNode tree;
  FormulaError error;
  if (!ParseFormula(text, &tree, &error)) {
    if (error.column < 1 || error.column > (int)size + 1) checks.Fail("error column %d in a text of %lu bytes", error.column, (unsigned long)size);
    if (error.message.empty()) checks.Fail("a refusal without a message");
    return checks.Result();
  }
  if (!ColumnsInside(tree, (int)size)) checks.Fail("a node's column lies outside the text");
  std::string printed;
  if (Print(tree, &printed)) {
    FormulaNode again;
    if (!ParseFormula(printed, &again, &error)) {
      checks.Fail("the printed formula is refused at column %d: %s", error.column, error.message.c_str());
    } else if (!Same(tree, again)) {
      checks.Fail("the printed formula parses to another tree");
    }
  }
  return checks.Result();
}

}  // namespace fuzz
