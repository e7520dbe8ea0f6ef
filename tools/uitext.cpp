// uitext: finds UI text in a screenshot.
//
//   uitext --find SHOT.png TEXT [--kit] [--ink RRGGBB] [--region X Y W H] [--tol N]
//
// Renders TEXT as the program draws it, with font_print (the UI font, a
// black shadow one pixel down and right, fixed advance), or with --kit in
// the bitmap kit's own font as tigrPrint draws it (no shadow), in the ink
// (default FFFFFF), and looks for the place in the picture where every drawn
// pixel matches within N per channel (default 8); with --region, only where
// all of them lie inside that rectangle. Prints "found X Y" (the point the
// text was printed at; the first match from the top, then from the left),
// or "not found" and exits with 1. Exit 2 for a bad command line or a
// picture that cannot be read.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "host/bitmap.h"
#include "host/font.h"
#include "stb_image.h"

namespace {

// Room around the rendered text: nudges (backspaces) may draw left of the origin.
const int MARGIN = 16;

struct drawn_pixel {
    int dx, dy;      // from the print origin
    uint8_t r, g, b;
};

void usage(void)
{
    fprintf(stderr, "usage: uitext --find SHOT.png TEXT [--kit] [--ink RRGGBB] [--region X Y W H] [--tol N]\n");
}

int parse_int(const char *s, int *out)
{
    char *end = NULL;
    long v = strtol(s, &end, 10);
    if (!*s || *end || v < -1000000 || v > 1000000) return 0;
    *out = (int)v;
    return 1;
}

int parse_ink(const char *s, TPixel *out)
{
    if (strlen(s) != 6) return 0;
    char *end = NULL;
    unsigned long v = strtoul(s, &end, 16);
    if (*end) return 0;
    *out = tigrRGB((uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v);
    return 1;
}

// The text's drawn pixels, from a render into a transparent bitmap.
std::vector<drawn_pixel> render(const char *text, int kit, TPixel ink)
{
    std::vector<drawn_pixel> out;
    int w, h;
    if (kit) {
        w = tigrTextWidth(NULL, text);
        h = tigrTextHeight(NULL, text);
    } else {
        uint32_t size = font_print(NULL, 0, 0, NULL, text);
        w = font_size_width(size) + 9;   // a glyph and its shadow reach 9 pixels
        h = font_size_height(size) + 9;
    }
    Tigr *bmp = tigrBitmap(w + 2 * MARGIN, h + 2 * MARGIN);
    if (!bmp) return out;
    if (kit) {
        tigrPrint(bmp, NULL, MARGIN, MARGIN, ink, "%s", text);
    } else {
        TPixel colours[2] = {tigrRGB(0, 0, 0), ink};
        font_print(bmp, MARGIN, MARGIN, colours, text);
    }
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            TPixel p = bmp->pix[(size_t)y * bmp->w + x];
            if (p.a) out.push_back({x - MARGIN, y - MARGIN, p.r, p.g, p.b});
        }
    bitmap_free(bmp);
    return out;
}

int close_to(const uint8_t *px, const drawn_pixel &d, int tol)
{
    return abs(px[0] - d.r) <= tol && abs(px[1] - d.g) <= tol && abs(px[2] - d.b) <= tol;
}

int find(int argc, char **argv)
{
    if (argc < 4) {
        usage();
        return 2;
    }
    const char *shot = argv[2], *text = argv[3];
    int kit = 0, tol = 8;
    TPixel ink = tigrRGB(255, 255, 255);
    int rx = 0, ry = 0, rw = -1, rh = -1;
    for (int i = 4; i < argc; i++) {
        if (!strcmp(argv[i], "--kit")) {
            kit = 1;
        } else if (!strcmp(argv[i], "--ink") && i + 1 < argc && parse_ink(argv[i + 1], &ink)) {
            i++;
        } else if (!strcmp(argv[i], "--tol") && i + 1 < argc && parse_int(argv[i + 1], &tol) && tol >= 0) {
            i++;
        } else if (!strcmp(argv[i], "--region") && i + 4 < argc && parse_int(argv[i + 1], &rx) &&
                   parse_int(argv[i + 2], &ry) && parse_int(argv[i + 3], &rw) && parse_int(argv[i + 4], &rh) &&
                   rw >= 0 && rh >= 0) {
            i += 4;
        } else {
            usage();
            return 2;
        }
    }
    int w = 0, h = 0, channels = 0;
    uint8_t *picture = stbi_load(shot, &w, &h, &channels, 4);
    if (!picture) {
        fprintf(stderr, "uitext: cannot read %s\n", shot);
        return 2;
    }
    if (rw < 0) rw = w, rh = h;
    // The region within the picture.
    int x0 = rx < 0 ? 0 : rx, y0 = ry < 0 ? 0 : ry;
    int x1 = rx + rw > w ? w : rx + rw, y1 = ry + rh > h ? h : ry + rh;

    std::vector<drawn_pixel> pixels = render(text, kit, ink);
    if (pixels.empty()) {
        fprintf(stderr, "uitext: the text draws nothing\n");
        stbi_image_free(picture);
        return 2;
    }
    int left = pixels[0].dx, right = left, top = pixels[0].dy, bottom = top;
    for (const drawn_pixel &d : pixels) {
        if (d.dx < left) left = d.dx;
        if (d.dx > right) right = d.dx;
        if (d.dy < top) top = d.dy;
        if (d.dy > bottom) bottom = d.dy;
    }
    for (int y = y0 - top; y + bottom < y1; y++)
        for (int x = x0 - left; x + right < x1; x++) {
            size_t i = 0;
            for (; i < pixels.size(); i++) {
                const drawn_pixel &d = pixels[i];
                if (!close_to(picture + ((size_t)(y + d.dy) * w + (x + d.dx)) * 4, d, tol)) break;
            }
            if (i == pixels.size()) {
                printf("found %d %d\n", x, y);
                stbi_image_free(picture);
                return 0;
            }
        }
    printf("not found\n");
    stbi_image_free(picture);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "--find")) return find(argc, argv);
    usage();
    return 2;
}
