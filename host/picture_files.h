// Writing result pictures: BMP as the packed DIB returned, PNG converted from it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// The packed DIB with a file header in front; nothing converted.
bool WriteBmpFile(const std::string& path, const uint8_t* dib, size_t size, std::string* error);
// The DIB converted to RGB, or RGBA when keepAlpha and the DIB has a fourth byte.
bool WritePngFile(const std::string& path, const uint8_t* dib, size_t size, bool keepAlpha, std::string* error);
