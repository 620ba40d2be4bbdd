// The grey relief of BMPEmboss on a picture: grey, one of the eight emboss directions,
// a white frame.
#pragma once
#include "image/dib.h"

// A picture of 8, 24 or 32 bits per pixel is turned grey (ConvertToGray), filtered with
// the emboss direction of the light angle (0..359 degrees, direction angle / 45;
// ApplyFilter) and framed with SetPixelAt(0xFFFFFFFF) on its outermost pixels, in that
// order; a picture of any other depth stays as it is.
void EmbossPicture(KImage& picture, LONG angle);

// CopyIntoResultBlock, then EmbossPicture, with the same bytes: the one pass reads the
// pixels where they are and writes the result block. False, image unchanged, when global
// memory has no result block.
bool EmbossIntoResultBlock(KImage& picture, LONG angle);
