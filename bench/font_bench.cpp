// Throughput of font_print: drawing and measuring a menu-like line of text.
#include <stdio.h>

#include "host/bitmap.h"
#include "host/font.h"
#include "host/timing.h"

// Times one text line drawn into an off-screen layer, then the same line with a NULL layer and no
// colours, which only measures. Both totals are divided by rounds times the code count, so the
// figures compare directly.
int main(void)
{
    Tigr *layer = tigrBitmap(640, 480);
    if (!layer) return 1;
    TPixel pair[2] = {tigrRGB(0, 0, 0), tigrRGB(255, 255, 255)};
    const char *line = "\x06<Load tape \xE2\x96\xB6 Game Browser \xEF\x80\xB4 \xE3\x81\x82\xE3\x82\xA2 \xCE\xA9 \xD0\x96";
    int glyphs = 0;
    for (const char *p = line; font_next_code(&p) >= 0;) glyphs++;
    const int rounds = 200000;
    int64_t t0 = time_ns();
    for (int i = 0; i < rounds; i++) {
        font_mono = i & 1;
        // x runs from -20 to 579 and y from 0 to 469, so some passes start left of the layer.
        font_print(layer, (i * 7) % 600 - 20, (i * 13) % 470, pair, line);
    }
    int64_t t1 = time_ns();
    for (int i = 0; i < rounds; i++) font_print(NULL, 0, 0, NULL, line);
    int64_t t2 = time_ns();
    printf("font_print draw:    %.1f ns per glyph\n", (double)(t1 - t0) / ((double)rounds * glyphs));
    printf("font_print measure: %.1f ns per glyph\n", (double)(t2 - t1) / ((double)rounds * glyphs));
    bitmap_free(layer);
    return 0;
}
