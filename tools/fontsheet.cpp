// fontsheet OUT.png: draws every glyph of the UI font beside its code point,
// for review, and checks that every glyph meant to be seen left pixels.
// Exit status 1 when a visible glyph drew nothing or the PNG cannot be written.
#include <stdio.h>
#include <stdlib.h>

#include "host/bitmap.h"
#include "host/file.h"
#include "host/font.h"

enum { COLUMNS = 16, CELL_W = 56, CELL_H = 12, GLYPH_X = 41 };

// Glyphs that are blank on purpose: the colour byte, the backspace, the
// space and the no-break space.
static int meant_blank(uint32_t cp) { return cp == 7 || cp == 8 || cp == 0x20 || cp == 0xA0; }

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fontsheet OUT.png\n");
        return 2;
    }
    int rows = (FONT_GLYPH_COUNT + COLUMNS - 1) / COLUMNS;
    Tigr *sheet = tigrBitmap(COLUMNS * CELL_W, rows * CELL_H + 2);
    if (!sheet) return 1;
    tigrClear(sheet, tigrRGB(24, 24, 64));
    TPixel label[2] = {tigrRGB(24, 24, 64), tigrRGB(120, 140, 170)};
    TPixel glyph[2] = {tigrRGB(0, 0, 0), tigrRGB(255, 255, 255)};
    int blank = 0;
    for (int i = 0; i < FONT_GLYPH_COUNT; i++) {
        uint32_t cp = (uint32_t)font_glyphs[i][0];
        int x = (i % COLUMNS) * CELL_W + 2, y = (i / COLUMNS) * CELL_H + 2;
        char hex[16];
        snprintf(hex, sizeof hex, "%05X", (unsigned)cp);
        font_mono = 0;
        font_print(sheet, x, y, label, hex);
        font_draw_glyph(sheet, x + GLYPH_X, y, glyph, 0, i);
        int lit = 0;
        for (int gy = 0; gy < 8; gy++)
            for (int gx = 0; gx < 8; gx++) {
                TPixel p = tigrGet(sheet, x + GLYPH_X + gx, y + gy);
                lit += p.r == 255 && p.g == 255 && p.b == 255;
            }
        if (!lit && !meant_blank(cp)) {
            fprintf(stderr, "fontsheet: U+%04X draws nothing\n", (unsigned)cp);
            blank++;
        }
    }
    size_t size = 0;
    uint8_t *png = bitmap_png_encode(sheet, &size);
    int ok = png && file_write(argv[1], png, size);
    free(png);
    bitmap_free(sheet);
    if (!ok) {
        fprintf(stderr, "fontsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    printf("fontsheet: %d glyphs, %d blank that should show\n", FONT_GLYPH_COUNT, blank);
    return blank ? 1 : 0;
}
