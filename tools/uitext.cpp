// uitext: finds UI text in a screenshot, or reads it back.
//
//   uitext --find SHOT.png TEXT [--kit] [--ink RRGGBB] [--region X Y W H] [--tol N]
//   uitext SHOT.png [X Y W H]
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
//
// Without --find it reads the UI font's glyphs (fixed advance, as labels
// are drawn) back from rows 11 pixels apart, the list rows of the browser
// and the menus: the rows start at Y (default 26) and fill the region
// (default: X 0, the picture's width, down to its bottom). One line per row:
// the glyphs in reading order, a space for each empty 7-pixel cell between
// them, glyphs below 32 as \xNN, and before a glyph whose ink differs from
// the one before it {n} for the ink of colour byte n (1 blue .. 7 white) or
// {0} for any other ink (the labels' pale yellow). A glyph counts when all
// its pixels share one bright ink (a channel of 200 or more), its shadow
// below right is dark and none of the other pixels of its cell has that ink.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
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
    fprintf(stderr, "usage: uitext --find SHOT.png TEXT [--kit] [--ink RRGGBB] [--region X Y W H] [--tol N]\n"
                    "       uitext SHOT.png [X Y W H]\n");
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

// --- reading rows back ---------------------------------------------------------------

const int READ_TOL = 8;

struct picture_view {
    const uint8_t *rgba;
    int w, h;
    const uint8_t *at(int x, int y) const { return rgba + ((size_t)y * w + x) * 4; }
};

int same_ink(const uint8_t *p, const uint8_t *c)
{
    return abs(p[0] - c[0]) <= READ_TOL && abs(p[1] - c[1]) <= READ_TOL && abs(p[2] - c[2]) <= READ_TOL;
}
int dark(const uint8_t *p) { return p[0] < 64 && p[1] < 64 && p[2] < 64; }

// The number of ink pixels when the glyph's bitmap is drawn at (x, y) in one
// ink, else 0; the ink in *ink.
int glyph_match(const picture_view &pic, int x, int y, uint64_t bits, uint8_t ink[3])
{
    if (x < 0 || y < 0 || x + 8 > pic.w || y + 8 > pic.h) return 0;
    const uint8_t *c = NULL;
    int count = 0;
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            if (!((bits >> (8 * (7 - r))) & (0x80u >> col))) continue;
            const uint8_t *p = pic.at(x + col, y + r);
            if (!c) {
                // UI inks are bright: one channel at least near full.
                if (p[0] < 200 && p[1] < 200 && p[2] < 200) return 0;
                c = p;
            } else if (!same_ink(p, c)) {
                return 0;
            }
            count++;
        }
    if (!c) return 0;
    // The shadow of the bottom row lies below the cell, where nothing else draws.
    unsigned bottom = (unsigned)(bits & 0xFF);
    for (int col = 0; col < 8 && y + 8 < pic.h; col++)
        if ((bottom & (0x80u >> col)) && x + col + 1 < pic.w && !dark(pic.at(x + col + 1, y + 8))) return 0;
    // The rest of the cell (the last column belongs to the next glyph too).
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 7; col++) {
            int set = (bits >> (8 * (7 - r))) & (0x80u >> col) ? 1 : 0;
            if (set) continue;
            int shadow = r > 0 && col > 0 && ((bits >> (8 * (8 - r))) & (0x80u >> (col - 1)));
            const uint8_t *p = pic.at(x + col, y + r);
            if (shadow ? !dark(p) : same_ink(p, c)) return 0;
        }
    memcpy(ink, c, 3);
    return count;
}

// {n} for the colour bytes' inks, {0} for any other.
int ink_code(const uint8_t ink[3])
{
    for (int n = 1; n <= 7; n++) {
        uint8_t want[3] = {(uint8_t)((n & 2) ? 255 : 0), (uint8_t)(n >= 4 ? 255 : 0), (uint8_t)((n & 1) ? 255 : 0)};
        if (same_ink(ink, want)) return n;
    }
    return 0;
}

std::string utf8(uint32_t cp)
{
    char b[8];
    if (cp < 32) snprintf(b, sizeof b, "\\x%02X", cp);
    else if (cp < 0x80) b[0] = (char)cp, b[1] = 0;
    else if (cp < 0x800) b[0] = (char)(0xC0 | cp >> 6), b[1] = (char)(0x80 | (cp & 0x3F)), b[2] = 0;
    else if (cp < 0x10000)
        b[0] = (char)(0xE0 | cp >> 12), b[1] = (char)(0x80 | ((cp >> 6) & 0x3F)), b[2] = (char)(0x80 | (cp & 0x3F)), b[3] = 0;
    else
        b[0] = (char)(0xF0 | cp >> 18), b[1] = (char)(0x80 | ((cp >> 12) & 0x3F)), b[2] = (char)(0x80 | ((cp >> 6) & 0x3F)),
        b[3] = (char)(0x80 | (cp & 0x3F)), b[4] = 0;
    return b;
}

// The glyph that matches at (x, y) with the most ink pixels (the first of
// equal ones, so ASCII before look-alikes); -1 when none.
int best_glyph(const picture_view &pic, int x, int y, int *count, uint8_t best_ink[3])
{
    int best = 0, best_index = -1;
    for (int i = 0; i < FONT_GLYPH_COUNT; i++) {
        uint64_t bits = font_glyphs[i][1];
        // A glyph with ink in its last column only would match the start of the next one.
        if (!(bits & 0xFEFEFEFEFEFEFEFEull)) continue;
        uint8_t ink[3];
        int n = glyph_match(pic, x, y, bits, ink);
        if (n > best) best = n, best_index = i, memcpy(best_ink, ink, 3);
    }
    *count = best;
    return best_index;
}

std::string read_row(const picture_view &pic, int x0, int x1, int y)
{
    std::string line;
    int expected = x0, last_code = -1;
    for (int x = x0; x + 8 <= x1;) {
        uint8_t best_ink[3] = {0, 0, 0};
        int best = 0, best_index = best_glyph(pic, x, y, &best, best_ink);
        if (best_index < 0) {
            x++;
            continue;
        }
        // A few pixels of a glyph can look like a smaller glyph a little to
        // its left: the glyph that explains the most ink nearby wins.
        for (int dx = 1; dx < 7 && x + dx + 8 <= x1; dx++) {
            uint8_t ink[3];
            int n = 0, i = best_glyph(pic, x + dx, y, &n, ink);
            if (i >= 0 && n > best) {
                x += dx, dx = 0;
                best = n, best_index = i, memcpy(best_ink, ink, 3);
            }
        }
        for (int gap = (x - expected + 3) / 7; gap > 0; gap--) line += ' ';
        int code = ink_code(best_ink);
        if (code != last_code) line += "{" + std::to_string(code) + "}";
        last_code = code;
        line += utf8((uint32_t)font_glyphs[best_index][0]);
        expected = x + 7;
        x += 6;   // the next glyph is 7 further on, give or take a nudge
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

int read_rows(int argc, char **argv)
{
    int x = 0, y = 26, w = -1, h = -1;
    if (argc != 2 && argc != 6) {
        usage();
        return 2;
    }
    if (argc == 6 && (!parse_int(argv[2], &x) || !parse_int(argv[3], &y) || !parse_int(argv[4], &w) ||
                      !parse_int(argv[5], &h) || w < 0 || h < 0)) {
        usage();
        return 2;
    }
    int pw = 0, ph = 0, channels = 0;
    uint8_t *rgba = stbi_load(argv[1], &pw, &ph, &channels, 4);
    if (!rgba) {
        fprintf(stderr, "uitext: cannot read %s\n", argv[1]);
        return 2;
    }
    if (w < 0) w = pw - x, h = ph - y;
    picture_view pic = {rgba, pw, ph};
    int x0 = x < 0 ? 0 : x, x1 = x + w > pw ? pw : x + w;
    for (int row = y; row + 11 <= y + h; row += 11) printf("%s\n", read_row(pic, x0, x1, row).c_str());
    stbi_image_free(rgba);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "--find")) return find(argc, argv);
    if (argc >= 2 && argv[1][0] != '-') return read_rows(argc, argv);
    usage();
    return 2;
}
