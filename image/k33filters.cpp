// The filter objects.
#include "image/k33filters.h"

#include "image/k33filter.h"

namespace {

K33Filter<1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 0, 0> smooth;                  // "Smooth"
K33Filter<0, 1, 0, 1, 4, 1, 0, 1, 0, 8, 0, 0> gaussian;                // "Guasian Smooth"
K33Filter<0, -1, 0, -1, 9, -1, 0, -1, 0, 5, 0, 1> sharpening;          // "Sharpening"
K33Filter<-1, -1, -1, -1, 8, -1, -1, -1, -1, 1, 128, 1> laplacian;     // "Laplasian"

// The +1 weight walks clockwise around the centre (on screen, bottom-up storage),
// the -1 weight sits opposite it.
K33Filter<0, 1, 0, 0, 0, 0, 0, -1, 0, 2, 128, 1> emboss0;
K33Filter<1, 0, 0, 0, 0, 0, 0, 0, -1, 2, 128, 1> emboss1;
K33Filter<0, 0, 0, 1, 0, -1, 0, 0, 0, 2, 128, 1> emboss2;
K33Filter<0, 0, -1, 0, 0, 0, 1, 0, 0, 2, 128, 1> emboss3;
K33Filter<0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 128, 1> emboss4;
K33Filter<-1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 128, 1> emboss5;
K33Filter<0, 0, 0, -1, 0, 1, 0, 0, 0, 2, 128, 1> emboss6;
K33Filter<0, 0, 1, 0, 0, 0, -1, 0, 0, 2, 128, 1> emboss7;

}  // namespace

const KNeighbourhoodFilter* const SmoothingFilters[4] = {&smooth, &gaussian, &sharpening, &laplacian};
const KNeighbourhoodFilter* const EmbossDirections[8] = {&emboss0, &emboss1, &emboss2, &emboss3,
                                                         &emboss4, &emboss5, &emboss6, &emboss7};
