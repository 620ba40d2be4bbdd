// Rotation engine: shows a source picture under an affine transform on a new bitmap
// as large as the transformed picture's bounding box, on a background of one colour.
// All geometry is single precision (rotation_geometry.h); the output bitmap's header is
// made by rotation_bitmap.h, its background painted by rotation_background.h, its pixels
// sampled by rotation_sampling.h.
#pragma once
#include "functions/rotation_geometry.h"
#include "platform/win32.h"

class KImage;

// Renders source under transform onto a new picture of the source's format, filled with
// background as GDI paints it, built in its result block (KDIB::AttachResultBlock), which
// goes with the output or is handed over as its packed DIB. Output stays as it was
// (empty, as callers pass it) when there is no source picture or no output can be made
// (zero or huge size, a format GDI does not draw such as run-length pixels, corners
// outside the integer range, no memory).
void RotateImage(const KImage& source, const AffineMatrix& transform, COLORREF background, KImage& output);
