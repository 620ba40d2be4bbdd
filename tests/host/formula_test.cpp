// The tbxhost formula parser: accepted forms and the column of each syntax error.
#include <gtest/gtest.h>

#include "host/formula.h"

namespace {

// Columns count from 1 and blanks count too: the leading space is column 1, BMPEmboss fills 2 to
// 10 and its parenthesis is at 12, so the inner call starts at 14.
TEST(Formula, ParsesNestedCallsStringsAndNumbers) {
  FormulaNode node;
  FormulaError error;
  ASSERT_TRUE(ParseFormula(" BMPEmboss ( BMPMapToGray(\"a \"\"b\"\".png\") , -4.5e1 ) ", &node, &error)) << error.message;
  ASSERT_EQ(node.kind, FormulaNode::kCall);
  EXPECT_EQ(node.text, "BMPEmboss");
  // ASSERT rather than EXPECT, because the lines below index args and must not run when the count
  // is wrong.
  ASSERT_EQ(node.args.size(), 2u);
  const FormulaNode& inner = node.args[0];
  EXPECT_EQ(inner.kind, FormulaNode::kCall);
  EXPECT_EQ(inner.text, "BMPMapToGray");
  EXPECT_EQ(inner.column, 14);
  ASSERT_EQ(inner.args.size(), 1u);
  EXPECT_EQ(inner.args[0].kind, FormulaNode::kString);
  // A doubled quote inside a string stands for one quote character and does not end the string.
  EXPECT_EQ(inner.args[0].text, "a \"b\".png");
  EXPECT_EQ(node.args[1].kind, FormulaNode::kNumber);
  EXPECT_DOUBLE_EQ(node.args[1].number, -45.0);
}

TEST(Formula, AcceptsDottedNamesEmptyArgumentListsAndNumberForms) {
  struct Case {
    const char* text;
    double number;
  } numbers[] = {{"0", 0}, {"+3", 3}, {"-0.5", -0.5}, {".25", 0.25}, {"7.", 7}, {"1E3", 1000}, {"2e-2", 0.02}};
  for (const Case& c : numbers) {
    FormulaNode node;
    FormulaError error;
    // Each number is the sole argument of a call, so the parsed value is args[0]; a failed parse
    // ends the test before that is read.
    ASSERT_TRUE(ParseFormula(std::string("f(") + c.text + ")", &node, &error)) << c.text << ": " << error.message;
    EXPECT_DOUBLE_EQ(node.args[0].number, c.number) << c.text;
  }
  FormulaNode node;
  FormulaError error;
  ASSERT_TRUE(ParseFormula("BMP.Rotate()", &node, &error));
  // The dot belongs to the function name and does not split it.
  EXPECT_EQ(node.text, "BMP.Rotate");
  EXPECT_TRUE(node.args.empty());
}

TEST(Formula, ReportsSyntaxErrorsWithTheirColumn) {
  // An error at the end of the text is reported one past the last character: the unclosed call is
  // 17 characters long and gives 18. A sign without digits is reported at the sign, but a bare
  // exponent at its e, so f(1e) gives 4 and not 3.
  struct Case {
    const char* text;
    int column;
  } cases[] = {
      {"", 1},                    // nothing at all
      {"BMPRotate(\"a\", 30", 18},  // unclosed call
      {"BMPRotate \"a\"", 11},    // no parenthesis
      {"f(\"abc", 3},             // unclosed string, reported where it starts
      {"f(1 2)", 5},              // missing comma
      {"f(1,)", 5},               // missing value
      {"f(1) x", 6},              // trailing text
      {"f(-)", 3},                // sign without digits
      {"f(1e)", 4},               // exponent without digits
      {"f(#)", 3},                // stray character
      {"f(%2)", 3},               // the only placeholder is %1
      {"f(%1x)", 3},
      {"f(%)", 3},
  };
  for (const Case& c : cases) {
    FormulaNode node;
    FormulaError error;
    EXPECT_FALSE(ParseFormula(c.text, &node, &error)) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text << ": " << error.message;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(Formula, PlaceholderStandsForAFileNameWhereverItIs) {
  FormulaNode node;
  FormulaError error;
  ASSERT_TRUE(ParseFormula("BMPMask(BMPRotate(%1, 30), \"%1\", 5)", &node, &error)) << error.message;
  EXPECT_TRUE(HasPlaceholder(node));
  // This refers into node's tree, so it must not be used after node is parsed into again below.
  const FormulaNode& inner = node.args[0].args[0];
  EXPECT_EQ(inner.kind, FormulaNode::kPlaceholder);
  EXPECT_EQ(inner.column, 19);
  // A quoted %1 is a string like any other.
  EXPECT_EQ(node.args[1].kind, FormulaNode::kString);

  // The file name is inserted as literal text, so its quotes are not doubled as they would be in a
  // formula.
  const FormulaNode bound = WithPlaceholder(node, "a \"b\".png");
  EXPECT_FALSE(HasPlaceholder(bound));
  EXPECT_EQ(bound.args[0].args[0].kind, FormulaNode::kString);
  EXPECT_EQ(bound.args[0].args[0].text, "a \"b\".png");
  // Real columns start at 1, which leaves 0 free to mark a node that has no position in the text.
  EXPECT_EQ(bound.args[0].args[0].column, 0) << "a file from no place in the formula";
  EXPECT_EQ(bound.args[1].text, "%1");
  EXPECT_DOUBLE_EQ(bound.args[0].args[1].number, 30);
  EXPECT_DOUBLE_EQ(bound.args[2].number, 5);

  // Reusing node also shows that a new parse leaves no placeholder behind from the previous tree.
  ASSERT_TRUE(ParseFormula("BMPMapToGray(\"x.png\")", &node, &error));
  EXPECT_FALSE(HasPlaceholder(node));
}

TEST(Formula, RefusesExcessiveNestingWithoutExhaustingTheStack) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "f(";
  FormulaNode node;
  FormulaError error;
  EXPECT_FALSE(ParseFormula(deep, &node, &error));
  // The text is also an unclosed call, so failure alone would prove little; the message shows that
  // the nesting limit stopped the parse.
  EXPECT_NE(error.message.find("nested"), std::string::npos);
}

}  // namespace
