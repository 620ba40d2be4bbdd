// The formula language of tbxhost: calls NAME(arg, ...) nested 200 deep at most, string
// literals in double quotes (a doubled quote stands for one), numbers with sign,
// decimals and exponent, the placeholder %1 (a file name that "tbxhost apply" fills in),
// blanks anywhere between tokens.
#pragma once
#include <string>
#include <vector>

struct FormulaNode {
  enum Kind { kCall, kString, kNumber, kPlaceholder };
  Kind kind = kNumber;
  int column = 1;     // 1-based column where the node starts; 0: from no place in the text
  std::string text;   // the function name of a call, the value of a string
  double number = 0;  // the value of a number
  std::vector<FormulaNode> args;
};

struct FormulaError {
  int column = 0;
  std::string message;
};

// Parses a whole formula. False with *error set on a syntax error.
bool ParseFormula(const std::string& text, FormulaNode* out, FormulaError* error);

// Whether the tree holds the placeholder anywhere.
bool HasPlaceholder(const FormulaNode& node);
// The tree with every placeholder replaced by the string literal text (column 0).
FormulaNode WithPlaceholder(const FormulaNode& node, const std::string& text);
