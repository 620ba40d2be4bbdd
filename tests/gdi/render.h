// Drawing into fresh bitmaps for the golden tests: a monochrome device bitmap or a DIB section
// of 1 to 32 bits, selected into a memory device context compatible with the screen.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"
#include "tests/gdi/golden.h"

namespace golden {

enum class Surface { Mono, Dib1, Dib4, Dib8, Dib16, Dib24, Dib32 };
const char* SurfaceName(Surface s);

// Creates a width x height bitmap whose every byte of pixel data is fill, selects it into a
// memory DC with the stock white brush and the null pen, calls draw and returns the picture.
Picture Draw(Surface surface, int width, int height, const std::function<void(HDC)>& draw, BYTE fill = 0);

// Record-mode checks: the reason why a 1-bit picture is not a clean drawing of a shape inside
// the rectangle, or empty when it is one.
std::string SetPixelsOutside(const Picture& p, const RECT& box);
std::string NotSymmetric(const Picture& p, const RECT& box);

}  // namespace golden
