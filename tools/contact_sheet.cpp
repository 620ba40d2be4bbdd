// contact_sheet: makes and checks the pictures of the function reference (scripts/gallery).
//   contact_sheet crop IN OUT.png X Y WIDTH HEIGHT
//       writes that part of the picture IN (PNG, BMP, ...) as a PNG of the same channels
//   contact_sheet sheet OUT.png COLUMNS TILE LABEL [TILE LABEL]...
//       lays the tiles out in rows of COLUMNS cells on a grey ground, each cell as wide as
//       the widest tile or label and as high as the highest tile, the tile centred in its
//       cell and its label centred below it; transparent pixels show the ground
//   contact_sheet same A.png B.png
//       exit 0 when both pictures hold the same pixels, 1 (the first difference on stderr)
//       when their sizes or any pixel differ or one cannot be read
// The output depends only on the inputs: the same tiles give the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include "stb_image.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#include "stb_easy_font.h"

namespace {

const int kMargin = 8;       // around the sheet and between cells
const int kLabelGap = 4;     // between a tile and its label
const int kLabelHeight = 9;  // the font's glyphs, descenders included
const unsigned char kGround[3] = {192, 192, 192};
const unsigned char kInk[3] = {0, 0, 0};

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;  // rows top to bottom, `channels` bytes per pixel
};

// channels 0: as the file has them; otherwise that many.
bool Load(const char* path, int channels, Picture* picture) {
  int n = 0;
  unsigned char* data = stbi_load(path, &picture->width, &picture->height, &n, channels);
  if (!data) {
    fprintf(stderr, "contact_sheet: cannot read %s (%s)\n", path, stbi_failure_reason());
    return false;
  }
  picture->channels = channels ? channels : n;
  picture->pixels.assign(data, data + size_t(picture->width) * picture->height * picture->channels);
  stbi_image_free(data);
  return true;
}

bool Save(const char* path, const Picture& picture) {
  if (!stbi_write_png(path, picture.width, picture.height, picture.channels, picture.pixels.data(),
                      picture.width * picture.channels)) {
    fprintf(stderr, "contact_sheet: cannot write %s\n", path);
    return false;
  }
  return true;
}

bool Number(const char* text, int* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 100000) return false;
  *value = int(v);
  return true;
}

int Crop(char** argv) {
  Picture in;
  int x, y, w, h;
  if (!Number(argv[2], &x) || !Number(argv[3], &y) || !Number(argv[4], &w) || !Number(argv[5], &h) || w == 0 ||
      h == 0) {
    fprintf(stderr, "contact_sheet: crop wants X Y WIDTH HEIGHT as numbers\n");
    return 2;
  }
  if (!Load(argv[0], 0, &in)) return 1;
  if (x + w > in.width || y + h > in.height) {
    fprintf(stderr, "contact_sheet: %s is %d x %d, too small for that part\n", argv[0], in.width, in.height);
    return 1;
  }
  Picture out;
  out.width = w;
  out.height = h;
  out.channels = in.channels;
  const size_t rowBytes = size_t(w) * in.channels;
  out.pixels.resize(rowBytes * h);
  for (int row = 0; row < h; ++row)
    memcpy(&out.pixels[row * rowBytes], &in.pixels[(size_t(y + row) * in.width + x) * in.channels], rowBytes);
  return Save(argv[1], out) ? 0 : 1;
}

// Text width in pixels as the font draws it (its own measure counts a trailing gap).
int LabelWidth(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back(0);
  return text.empty() ? 0 : stb_easy_font_width(copy.data()) - 1;
}

// The font's quads are whole pixels: each fills [x0, x1) x [y0, y1).
void DrawLabel(Picture* sheet, const std::string& text, int left, int top) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back(0);
  std::vector<char> vertices(64 * 1024);
  const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, vertices.data(), int(vertices.size()));
  for (int q = 0; q < quads; ++q) {
    float corner[2][2];  // the first and the third vertex: opposite corners
    for (int v = 0; v < 2; ++v) memcpy(corner[v], &vertices[size_t(q * 4 + v * 2) * 16], 2 * sizeof(float));
    const int x0 = left + int(corner[0][0]), y0 = top + int(corner[0][1]);
    const int x1 = left + int(corner[1][0]), y1 = top + int(corner[1][1]);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (x >= 0 && y >= 0 && x < sheet->width && y < sheet->height)
          memcpy(&sheet->pixels[(size_t(y) * sheet->width + x) * 3], kInk, 3);
  }
}

int Sheet(int argc, char** argv) {
  int columns = 0;
  if (!Number(argv[1], &columns) || columns == 0 || argc < 4 || (argc - 2) % 2 != 0) {
    fprintf(stderr, "contact_sheet: sheet wants COLUMNS and pairs of TILE LABEL\n");
    return 2;
  }
  const int count = (argc - 2) / 2;
  std::vector<Picture> tiles(static_cast<size_t>(count));
  std::vector<std::string> labels;
  int cellWidth = 0, tileHeight = 0;
  for (int i = 0; i < count; ++i) {
    if (!Load(argv[2 + 2 * i], 4, &tiles[size_t(i)])) return 1;
    labels.push_back(argv[3 + 2 * i]);
    for (char c : labels.back()) {
      if (c < 32 || c > 126) {
        fprintf(stderr, "contact_sheet: the font has printable ASCII only: '%s'\n", labels.back().c_str());
        return 2;
      }
    }
    if (tiles[size_t(i)].width > cellWidth) cellWidth = tiles[size_t(i)].width;
    if (LabelWidth(labels.back()) > cellWidth) cellWidth = LabelWidth(labels.back());
    if (tiles[size_t(i)].height > tileHeight) tileHeight = tiles[size_t(i)].height;
  }
  const int cellHeight = tileHeight + kLabelGap + kLabelHeight;
  const int rows = (count + columns - 1) / columns;
  const int used = count < columns ? count : columns;
  Picture sheet;
  sheet.width = kMargin + used * (cellWidth + kMargin);
  sheet.height = kMargin + rows * (cellHeight + kMargin);
  sheet.channels = 3;
  sheet.pixels.resize(size_t(sheet.width) * sheet.height * 3);
  for (size_t i = 0; i < sheet.pixels.size(); i += 3) memcpy(&sheet.pixels[i], kGround, 3);

  for (int i = 0; i < count; ++i) {
    const Picture& tile = tiles[size_t(i)];
    const int cellLeft = kMargin + (i % columns) * (cellWidth + kMargin);
    const int cellTop = kMargin + (i / columns) * (cellHeight + kMargin);
    const int left = cellLeft + (cellWidth - tile.width) / 2;
    const int top = cellTop + (tileHeight - tile.height) / 2;
    for (int y = 0; y < tile.height; ++y) {
      for (int x = 0; x < tile.width; ++x) {
        const unsigned char* p = &tile.pixels[(size_t(y) * tile.width + x) * 4];
        unsigned char* q = &sheet.pixels[(size_t(top + y) * sheet.width + left + x) * 3];
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) q[c] = (unsigned char)((p[c] * a + kGround[c] * (255 - a) + 127) / 255);
      }
    }
    DrawLabel(&sheet, labels[size_t(i)], cellLeft + (cellWidth - LabelWidth(labels[size_t(i)])) / 2,
              cellTop + tileHeight + kLabelGap);
  }
  return Save(argv[0], sheet) ? 0 : 1;
}

int Same(char** argv) {
  Picture a, b;
  if (!Load(argv[0], 4, &a) || !Load(argv[1], 4, &b)) return 1;
  if (a.width != b.width || a.height != b.height) {
    fprintf(stderr, "contact_sheet: %s is %d x %d, %s is %d x %d\n", argv[0], a.width, a.height, argv[1], b.width,
            b.height);
    return 1;
  }
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    if (memcmp(&a.pixels[i], &b.pixels[i], 4) != 0) {
      const size_t pixel = i / 4;
      fprintf(stderr, "contact_sheet: %s and %s differ first at pixel (%zu, %zu)\n", argv[0], argv[1],
              pixel % size_t(a.width), pixel / size_t(a.width));
      return 1;
    }
  }
  return 0;
}

int Usage() {
  fputs("usage: contact_sheet crop IN OUT.png X Y WIDTH HEIGHT\n"
        "       contact_sheet sheet OUT.png COLUMNS TILE LABEL [TILE LABEL]...\n"
        "       contact_sheet same A.png B.png\n",
        stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "crop" && argc == 8) return Crop(argv + 2);
  if (command == "sheet" && argc >= 4) return Sheet(argc - 2, argv + 2);
  if (command == "same" && argc == 4) return Same(argv + 2);
  return Usage();
}
