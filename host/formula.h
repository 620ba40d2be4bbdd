// The formula language of tbxhost: calls NAME(arg, ...) nested to any depth, string
// literals in double quotes (a doubled quote stands for one), numbers with sign,
// decimals and exponent, blanks anywhere between tokens.
#pragma once
#include <string>
#include <vector>

struct FormulaNode {
  enum Kind { kCall, kString, kNumber };
  Kind kind = kNumber;
  int column = 1;     // 1-based column where the node starts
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
