// Finding UI text in a bitmap, as the program's font draws it: the text is
// rendered with font_print (glyphs, their shadow, colour bytes and nudges)
// into a bitmap of its own, and the place is looked for where every pixel
// it draws matches the picture within a tolerance per channel.
#pragma once
#include <stdlib.h>

#include <vector>

#include "host/bitmap.h"
#include "host/font.h"

struct ui_find_area {
    int x0, y0, x1, y1;   // origins tried, inclusive
};

// The print origin of the first match, top to bottom then left to right,
// among the origins of the area (the whole picture when NULL); false when
// the text is drawn nowhere there. mirror: as font_mirror draws it. clip:
// text cut by the picture's edges counts when at least half of what it
// draws lies inside; the outermost rows and columns are not compared then
// (the font leaves out a pixel whose shadow would fall outside).
static inline bool ui_find(const Tigr *shot, const char *text, TPixel ink, int *at_x, int *at_y,
                           const ui_find_area *area = nullptr, int mirror = 0, int tol = 8, bool clip = false)
{
    const int margin = 16;
    uint32_t size = font_print(NULL, 0, 0, NULL, text);
    Tigr *r = tigrBitmap(font_size_width(size) + 9 + 2 * margin, font_size_height(size) + 9 + 2 * margin);
    if (!r) return false;
    TPixel colours[2] = {tigrRGBA(0, 0, 0, 255), ink};
    font_mirror = mirror;
    font_print(r, margin, margin, colours, text);
    struct px {
        int dx, dy;
        TPixel c;
    };
    std::vector<px> drawn;
    for (int y = 0; y < r->h; y++)
        for (int x = 0; x < r->w; x++) {
            TPixel c = r->pix[(size_t)y * r->w + x];
            if (c.a) drawn.push_back({x - margin, y - margin, c});
        }
    bitmap_free(r);
    if (drawn.empty()) return false;
    ui_find_area all = {-margin, -margin, shot->w, shot->h};
    const ui_find_area &a = area ? *area : all;
    for (int oy = a.y0; oy <= a.y1; oy++)
        for (int ox = a.x0; ox <= a.x1; ox++) {
            bool ok = true;
            size_t inside = 0;
            for (const px &p : drawn) {
                int x = ox + p.dx, y = oy + p.dy;
                if (clip && (x < 1 || y < 1 || x >= shot->w - 1 || y >= shot->h - 1)) continue;
                if (x < 0 || y < 0 || x >= shot->w || y >= shot->h) {
                    ok = false;
                    break;
                }
                inside++;
                TPixel s = shot->pix[(size_t)y * shot->w + x];
                if (abs(s.r - p.c.r) > tol || abs(s.g - p.c.g) > tol || abs(s.b - p.c.b) > tol) {
                    ok = false;
                    break;
                }
            }
            if (ok && 2 * inside >= drawn.size()) {
                *at_x = ox;
                *at_y = oy;
                return true;
            }
        }
    return false;
}
