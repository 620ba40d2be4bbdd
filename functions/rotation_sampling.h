// Sampling of the nearest source pixel for each output pixel of a rotation, on three
// paths: per pixel, single-precision runs, and 16.16 fixed-point runs of 24-bit pixels.
#pragma once
#include "functions/rotation_geometry.h"
#include "platform/win32.h"

class KDIB;
class RotationBackground;

// The sampling paths. Output pixels inside the mapped source get the source pixel under
// them. With a background (of the output's header, functions/rotation_background.h) the
// fast paths also paint every other byte of the output, padding included, from it, each
// row only around its run, so that every byte is written once; without one (null) they
// touch nothing else. The per-pixel path touches nothing else.
// Per-pixel path: single-precision mapping of each output pixel, for pictures with pixel
// access (raw copies when both have the same format, else PixelAt and SetPixelAt).
void SamplePerPixel(const KDIB& source, KDIB& output, const ParallelogramMap& map);
// Single-precision runs for pictures of one format with pixels of 1, 2 or 4 bytes: the
// bytes of the per-pixel path, with each row's pixels inside the source solved as one run
// and copied without tests, quarter turns as transposes. False, nothing written, for other
// pictures or a mapping whose entries are too large to prove that (the caller then takes
// the per-pixel path).
bool SampleMapped(const KDIB& source, KDIB& output, const ParallelogramMap& map,
                  const RotationBackground* background = nullptr);
// 16.16 fixed-point path for 24-bit pictures. False, nothing written, when the fixed-
// point entries would not fit (the caller then takes the per-pixel path).
bool SampleFixed24(const KDIB& source, KDIB& output, const ParallelogramMap& map,
                   const RotationBackground* background = nullptr);
