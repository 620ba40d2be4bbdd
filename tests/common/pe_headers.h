// A block of 32-bit PE headers for tests of what the module reads from its image: DOS
// header with its offset to the NT headers, the signature, an empty file header, and the
// optional header's magic and DllCharacteristics.
#pragma once
#include <string.h>

#include <vector>

#include "platform/win32.h"

namespace tbxtest {

inline std::vector<BYTE> PeHeaders(WORD dllCharacteristics) {
  std::vector<BYTE> image(0x200, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x80;
  memcpy(&image[0x80], "PE\0\0", 4);
  image[0x80 + 24] = 0x0B;
  image[0x80 + 25] = 0x01;
  image[0x80 + 24 + 70] = BYTE(dllCharacteristics);
  image[0x80 + 24 + 71] = BYTE(dllCharacteristics >> 8);
  return image;
}

}  // namespace tbxtest
