// The writer that makes the PNG and JPEG fixtures of the picture tests. It is
// third-party code and shifts negative values in its JPEG encoder, so it is built
// without the undefined-behaviour sanitizer (see CMakeLists.txt).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image_write.h"
#pragma GCC diagnostic pop
