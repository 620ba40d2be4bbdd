// The PE reader of the module check on a small image built here: one section holding an
// export table (Alpha, Beta) and an import table (LIB.dll: Gamma by name, ordinal 7).
// Every truncation and every field set to a huge value must be read without passing the
// end of the bytes (the sanitizers watch the Linux build).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "host/pe_file.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) { memcpy(&b[at], text, strlen(text) + 1); }

// Section: RVA 0x1000 at file offset 0x200, 0x400 bytes.
const size_t kRaw = 0x200;
size_t At(uint32_t rva) { return kRaw + (rva - 0x1000); }

std::vector<uint8_t> SmallImage() {
  std::vector<uint8_t> b(0x600, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  memcpy(&b[0x40], "PE\0\0", 4);
  Put16(b, 0x44, pe::kMachineI386);
  Put16(b, 0x46, 1);     // sections
  Put16(b, 0x54, 0xE0);  // optional header size
  const size_t opt = 0x58;
  Put16(b, opt, 0x10B);
  Put32(b, opt + 60, 0x200);  // size of headers
  Put32(b, opt + 92, 16);     // data directories
  Put32(b, opt + 96, 0x1000);  // exports
  Put32(b, opt + 100, 0x100);
  Put32(b, opt + 104, 0x1100);  // imports
  Put32(b, opt + 108, 0x100);
  const size_t section = opt + 0xE0;
  Put32(b, section + 8, 0x1000);
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, 0x400);
  Put32(b, section + 20, kRaw);

  Put32(b, At(0x1000) + 16, 1);  // ordinal base
  Put32(b, At(0x1000) + 20, 2);  // functions
  Put32(b, At(0x1000) + 24, 2);  // names
  Put32(b, At(0x1000) + 28, 0x1040);
  Put32(b, At(0x1000) + 32, 0x1050);
  Put32(b, At(0x1000) + 36, 0x1060);
  Put32(b, At(0x1050), 0x1070);
  Put32(b, At(0x1054), 0x1078);
  PutText(b, At(0x1070), "Alpha");
  PutText(b, At(0x1078), "Beta");

  Put32(b, At(0x1100), 0x1140);       // lookup table
  Put32(b, At(0x1100) + 12, 0x1130);  // name
  Put32(b, At(0x1100) + 16, 0x1140);  // thunks
  PutText(b, At(0x1130), "LIB.dll");
  Put32(b, At(0x1140), 0x1160);
  Put32(b, At(0x1144), 0x80000007);
  PutText(b, At(0x1162), "Gamma");
  return b;
}

TEST(PeFile, ReadsImportsAndExports) {
  const std::vector<uint8_t> image = SmallImage();
  pe::File file;
  ASSERT_TRUE(pe::Read(image.data(), image.size(), &file));
  EXPECT_EQ(file.kind, pe::Kind::kPe32);
  EXPECT_EQ(file.machine, pe::kMachineI386);
  EXPECT_EQ(file.exports, (std::vector<std::string>{"Alpha", "Beta"}));
  ASSERT_EQ(file.imports.size(), 1u);
  EXPECT_EQ(file.imports[0].name, "LIB.dll");
  ASSERT_EQ(file.imports[0].entries.size(), 2u);
  EXPECT_EQ(file.imports[0].entries[0].name, "Gamma");
  EXPECT_EQ(file.imports[0].entries[1].name, "");
  EXPECT_EQ(file.imports[0].entries[1].ordinal, 7);

  const struct {
    pe::Import entry;
    bool exported;
  } cases[] = {{{"Alpha", 0}, true}, {{"Beta", 0}, true}, {{"alpha", 0}, false}, {{"Gamma", 0}, false},
               {{"", 1}, true},      {{"", 2}, true},     {{"", 0}, false},      {{"", 3}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(pe::Exports(file, c.entry), c.exported) << c.entry.name << " #" << c.entry.ordinal;
  }
}

TEST(PeFile, NeverReadsPastTheBytes) {
  const std::vector<uint8_t> image = SmallImage();
  const size_t end = At(0x1162) + 6;  // the last byte read: the zero after "Gamma"
  for (size_t size = 0; size <= image.size(); ++size) {
    const std::vector<uint8_t> cut(image.begin(), image.begin() + long(size));  // exactly size bytes
    pe::File file;
    EXPECT_EQ(pe::Read(cut.data(), cut.size(), &file), size >= end) << size;
  }
  // Each field of the headers and tables in turn made huge: read or refused, never
  // followed past the bytes (the sanitizers of the Linux build watch every read).
  for (size_t at = 0; at + 4 <= 0x400; at += 2) {
    for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00001FFFu}) {
      std::vector<uint8_t> bad = SmallImage();
      Put32(bad, at, value);
      pe::File file;
      pe::Read(bad.data(), bad.size(), &file);
    }
  }
  pe::File file;
  EXPECT_FALSE(pe::Read(nullptr, 100, &file));
  EXPECT_EQ(file.kind, pe::Kind::kNotPe);
}

}  // namespace
