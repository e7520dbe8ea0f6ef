// A PNG of random colours made with the bitmap kit, for the tests of
// pictures the program decodes.
#pragma once
#include <stdlib.h>

#include <random>
#include <string>

#include "host/bitmap.h"

static inline std::string random_png(int w, int h, unsigned seed)
{
    Tigr *b = tigrBitmap(w, h);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; i++) b->pix[i] = tigr_from_u32(rng() | 0xFF000000u);
    size_t n = 0;
    uint8_t *png = bitmap_png_encode(b, &n);
    std::string s(png ? (const char *)png : "", png ? n : 0);
    free(png);
    bitmap_free(b);
    return s;
}
