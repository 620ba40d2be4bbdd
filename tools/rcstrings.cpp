// rcstrings: compiles the string tables of a resource script into a C++ source that a
// module links on Linux (the data behind FindResourceExA; see win32shim/resource_table.h).
//   rcstrings INPUT.rc OUTPUT.cpp
// The subset understood: UTF-8 text; // and /* */ comments; preprocessor lines (skipped);
// LANGUAGE primary, sub (numbers); STRINGTABLE [options] BEGIN id "text" ... END; and
// VERSIONINFO blocks (skipped: version information is not needed on Linux).
// The blocks are laid out as the platform's resource compiler lays them out: block
// id / 16 + 1 holds ids 16 * (block - 1) to 16 * block - 1, each entry a 16-bit length
// in UTF-16 units followed by the units without terminator; ids without text have length 0.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Kind { End, Identifier, Number, String, Punct };

struct Token {
  Kind kind;
  std::string text;        // identifier, punctuation, or the decoded UTF-8 string
  unsigned long number;    // for numbers
  int line;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& message) {
  fprintf(stderr, "%s:%d: error: %s\n", file.c_str(), line, message.c_str());
  exit(1);
}

class Lexer {
 public:
  Lexer(std::string file, std::string text) : file_(std::move(file)), text_(std::move(text)) {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  }

  Token Next() {
    SkipBlanks();
    Token t{Kind::End, std::string(), 0, line_};
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    if (c == '"' || (c == 'L' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"')) {
      if (c == 'L') ++pos_;
      t.kind = Kind::String;
      t.text = QuotedText();
    } else if (c >= '0' && c <= '9') {
      t.kind = Kind::Number;
      size_t start = pos_;
      bool hex = c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X');
      if (hex) pos_ += 2;
      while (pos_ < text_.size() && (hex ? isxdigit(Byte()) : isdigit(Byte()))) ++pos_;
      std::string digits = text_.substr(start, pos_ - start);
      if (hex && digits.size() == 2) Fail(file_, line_, "hexadecimal number without digits");
      t.number = strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
      while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
        ++pos_;
      if (pos_ < text_.size() && (isalnum(Byte()) || text_[pos_] == '_'))
        Fail(file_, line_, "malformed number '" + digits + "'");
    } else if (isalpha(Byte()) || c == '_') {
      t.kind = Kind::Identifier;
      size_t start = pos_;
      while (pos_ < text_.size() && (isalnum(Byte()) || text_[pos_] == '_')) ++pos_;
      t.text = text_.substr(start, pos_ - start);
    } else {
      t.kind = Kind::Punct;
      t.text = std::string(1, c);
      ++pos_;
    }
    return t;
  }

 private:
  int Byte() const { return static_cast<unsigned char>(text_[pos_]); }

  void SkipBlanks() {
    bool lineStart = pos_ == 0 || text_[pos_ - 1] == '\n';
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        lineStart = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#' && lineStart) {
        // A preprocessor line, with its continuations.
        while (pos_ < text_.size() && text_[pos_] != '\n') {
          if (text_[pos_] == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            ++line_;
            ++pos_;
          }
          ++pos_;
        }
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string::npos) Fail(file_, line_, "unterminated comment");
        for (size_t i = pos_; i < end; ++i) line_ += text_[i] == '\n';
        pos_ = end + 2;
        lineStart = false;
      } else {
        return;
      }
    }
  }

  // A quoted text starting at the opening quote; "" and \" stand for a quote.
  std::string QuotedText() {
    std::string out;
    int startLine = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(file_, startLine, "unterminated string");
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          out += '"';
          ++pos_;
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) Fail(file_, line_, "unterminated string");
      char e = text_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: Fail(file_, line_, std::string("unsupported escape \\") + e);
      }
    }
  }

  std::string file_;
  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// UTF-8 to UTF-16; malformed input is an error.
std::vector<unsigned> Utf16(const std::string& file, int line, const std::string& s) {
  std::vector<unsigned> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned code;
    int extra;
    if (c < 0x80) { code = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { code = c & 0x07; extra = 3; }
    else Fail(file, line, "text is not valid UTF-8");
    if (extra > 0 && i + extra >= s.size()) Fail(file, line, "text is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) Fail(file, line, "text is not valid UTF-8");
      code = (code << 6) | (d & 0x3F);
    }
    static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
      Fail(file, line, "text is not valid UTF-8");
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(0xD800 + (code >> 10));
      out.push_back(0xDC00 + (code & 0x3FF));
    } else {
      out.push_back(code);
    }
  }
  return out;
}

class Compiler {
 public:
  Compiler(const std::string& file, std::string text) : file_(file), lexer_(file, std::move(text)) { Advance(); }

  // (language, block) -> the 16 texts of the block in UTF-16.
  typedef std::map<std::pair<unsigned, unsigned>, std::vector<std::vector<unsigned>>> Blocks;

  Blocks Run() {
    while (token_.kind != Kind::End) {
      if (IsWord("LANGUAGE")) {
        Advance();
        language_ = LanguagePair();
      } else if (IsWord("STRINGTABLE")) {
        Advance();
        StringTable();
      } else if ((token_.kind == Kind::Identifier || token_.kind == Kind::Number)) {
        Token name = token_;
        Advance();
        if (!IsWord("VERSIONINFO"))
          Fail(file_, name.line, "unsupported statement '" + (name.kind == Kind::Number ? std::to_string(name.number) : name.text) + "'");
        Advance();
        SkipBlock();
      } else {
        Fail(file_, token_.line, "unexpected '" + token_.text + "'");
      }
    }
    return blocks_;
  }

 private:
  void Advance() { token_ = lexer_.Next(); }
  bool IsWord(const char* w) const { return token_.kind == Kind::Identifier && token_.text == w; }
  bool IsPunct(const char* p) const { return token_.kind == Kind::Punct && token_.text == p; }
  bool IsBegin() const { return IsWord("BEGIN") || IsPunct("{"); }
  bool IsEnd() const { return IsWord("END") || IsPunct("}"); }

  unsigned long Number(const char* what) {
    if (token_.kind == Kind::Identifier)
      Fail(file_, token_.line, std::string(what) + ": '" + token_.text + "' must be written as a number");
    if (token_.kind != Kind::Number) Fail(file_, token_.line, std::string("expected ") + what);
    unsigned long n = token_.number;
    Advance();
    return n;
  }

  unsigned LanguagePair() {
    int line = token_.line;
    unsigned long primary = Number("primary language");
    if (!IsPunct(",")) Fail(file_, token_.line, "expected ',' in LANGUAGE");
    Advance();
    unsigned long sub = Number("sublanguage");
    if (primary > 0x3FF || sub > 0x3F) Fail(file_, line, "language out of range");
    return unsigned(sub << 10 | primary);
  }

  void StringTable() {
    unsigned language = language_;
    while (!IsBegin()) {
      if (IsWord("LANGUAGE")) {
        Advance();
        language = LanguagePair();
      } else if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
        Advance();
        Number("value");
      } else if (IsWord("DISCARDABLE") || IsWord("MOVEABLE") || IsWord("FIXED") || IsWord("PURE") ||
                 IsWord("IMPURE") || IsWord("PRELOAD") || IsWord("LOADONCALL") || IsWord("NONDISCARDABLE")) {
        Advance();
      } else {
        Fail(file_, token_.line, "expected BEGIN after STRINGTABLE");
      }
    }
    Advance();
    while (!IsEnd()) {
      int line = token_.line;
      unsigned long id = Number("string id");
      if (id > 0xFFFF) Fail(file_, line, "string id out of range");
      if (IsPunct(",")) Advance();
      if (token_.kind != Kind::String) Fail(file_, token_.line, "expected a string");
      std::vector<unsigned> units = Utf16(file_, token_.line, token_.text);
      Advance();
      if (units.size() > 0xFFFF) Fail(file_, line, "string too long");
      std::vector<std::vector<unsigned>>& block = blocks_[{language, unsigned(id / 16 + 1)}];
      block.resize(16);
      if (defined_.count({language, unsigned(id)}))
        Fail(file_, line, "string id " + std::to_string(id) + " defined twice for one language");
      defined_[{language, unsigned(id)}] = true;
      block[id % 16] = units;
    }
    Advance();
  }

  // Skips the fixed part up to BEGIN and the block with its nested blocks.
  void SkipBlock() {
    while (!IsBegin()) {
      if (token_.kind == Kind::End) Fail(file_, token_.line, "missing BEGIN");
      Advance();
    }
    int depth = 0;
    do {
      if (token_.kind == Kind::End) Fail(file_, token_.line, "missing END");
      if (IsBegin()) ++depth;
      else if (IsEnd()) --depth;
      Advance();
    } while (depth > 0);
  }

  std::string file_;
  Lexer lexer_;
  Token token_;
  unsigned language_ = 0;
  Blocks blocks_;
  std::map<std::pair<unsigned, unsigned>, bool> defined_;
};

std::string ReadAll(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "rcstrings: cannot read %s\n", path);
    exit(1);
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

std::string Source(const std::string& input, const Compiler::Blocks& blocks) {
  std::string out;
  out += "// Generated by rcstrings from " + input + ". Do not edit.\n";
  out += "#include \"win32shim/resource_table.h\"\n\nnamespace {\n\n";
  char line[128];
  int index = 0;
  for (const auto& b : blocks) {
    snprintf(line, sizeof line, "// language 0x%04x, block %u\nalignas(4) const unsigned char block%d[] = {", b.first.first,
             b.first.second, index++);
    out += line;
    int column = 0;
    for (const std::vector<unsigned>& entry : b.second) {
      std::vector<unsigned> words;
      words.push_back(unsigned(entry.size()));
      words.insert(words.end(), entry.begin(), entry.end());
      for (unsigned w : words) {
        snprintf(line, sizeof line, "%s0x%02x,0x%02x,", column % 8 == 0 ? "\n   " : "", w & 0xFF, w >> 8);
        out += line;
        ++column;
      }
    }
    out += "\n};\n\n";
  }
  out += "const Win32ShimResource entries[] = {\n";
  index = 0;
  for (const auto& b : blocks) {
    snprintf(line, sizeof line, "    {6, %u, 0x%04x, 0, sizeof block%d, block%d},\n", b.first.second, b.first.first, index,
             index);
    out += line;
    ++index;
  }
  if (blocks.empty()) out += "    {0, 0, 0, 0, 0, nullptr},\n";
  out += "};\n\n}  // namespace\n\n";
  snprintf(line, sizeof line, "%u", unsigned(blocks.size()));
  out += "extern \"C\" __attribute__((visibility(\"default\"))) const Win32ShimResourceTable win32shim_resource_table = {\n";
  out += "    " + std::string(line) + ", entries};\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: rcstrings INPUT.rc OUTPUT.cpp\n");
    return 2;
  }
  Compiler compiler(argv[1], ReadAll(argv[1]));
  std::string source = Source(argv[1], compiler.Run());
  std::string temporary = std::string(argv[2]) + ".tmp";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f || fwrite(source.data(), 1, source.size(), f) != source.size() || fclose(f) != 0 ||
      rename(temporary.c_str(), argv[2]) != 0) {
    fprintf(stderr, "rcstrings: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
