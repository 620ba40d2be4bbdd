// Golden pictures recorded from the real GDI (under Wine) and compared on both platforms.
//
// A test program lists named cases; each case renders a picture. The program runs in three modes:
//   (no option)          GoogleTest: every case is rendered and compared with its recorded hash;
//   --record DIR         every case is rendered in a fresh child process and DIR/<file> is rewritten;
//   --render NAME FILE   renders one case and writes its picture to FILE (used by the other two modes).
// A case without a recorded entry fails and prints the line to record; it never passes silently.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace golden {

// A rendered picture in canonical form: rows top-down, each row ceil(width * bits / 8) bytes,
// padding bits zero. bits is 1 for monochrome pictures.
struct Picture {
  std::string format;  // "mono", "dib1", "dib4", ... "dib32"
  int width = 0;
  int height = 0;
  int bits = 1;
  std::vector<uint8_t> bytes;

  int RowBytes() const { return (width * bits + 7) / 8; }
  bool Pixel1(int x, int y) const { return (bytes[size_t(y) * RowBytes() + x / 8] >> (7 - x % 8)) & 1; }
};

// 64-bit FNV-1a over format, size and bytes, as 16 hexadecimal digits.
std::string Hash(const Picture& picture);
// '#' for set pixels and '.' for clear ones, one line per row (1-bit pictures only).
std::string Ascii(const Picture& picture);

struct Case {
  std::string name;
  std::function<Picture()> render;
  // Optional check in record mode: returns a reason when the real GDI's output is not a clean
  // picture of the shape (pixels outside its bounds, a broken symmetry), empty when it is.
  std::function<std::string(const Picture&)> check;
  // Keep the full picture in the pictures file, so that a mismatch can be shown against it.
  bool keepPicture = false;
};

// Runs the program in the mode its arguments select; file is the golden file's name inside
// tests/gdi/golden (for example "shapes.txt"). Returns the process exit code.
int Main(int argc, char** argv, const std::vector<Case>& cases, const std::string& file);

}  // namespace golden
