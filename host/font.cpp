// The UI font renderer and the ui state.
#include "host/font.h"

#include <string.h>

// The glyph data is made by scripts/fontgen/gen.py (Debian's console-setup
// VGA8 fonts, fonts-misaki for kana, generated box, block and legacy symbols,
// hand-drawn icons).
uint64_t font_glyphs[FONT_GLYPH_COUNT + 1][3] = {
#include "data/font_glyphs.inc"
    {0, 0, 0},
};

int font_mono = 1;
int font_mirror = 0;
int app_text_mirror = 0;

ui_state ui = {{{tigr_from_u32(0xFF000000u), tigr_from_u32(0xFFFFFFFFu)}}, NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
int ui_prev_buttons = 0;

static void ui_no_mouse(ui_pointer *out) { memset(out, 0, sizeof *out); }
static int ui_no_key(void) { return 0; }
static void ui_no_cursor(int) {}
static int ui_no_width(void) { return 0; }
static int ui_arrow(void) { return 1; }

// Working defaults let ui_mouse_update call its hook without a NULL test; ui_no_key serves both
// the Escape and the pad entry.
ui_host_hooks ui_host = {ui_no_mouse, ui_no_key, ui_no_key, ui_no_cursor, ui_no_width, ui_arrow};

// The lead byte tells how many bytes follow, and each of those adds six bits: E2 94 80 gives 2,
// 0x14 and 0, which is 0x2500. At the terminator the cursor stays put, so further calls keep
// returning -1.
int font_next_code(const char **cursor)
{
    const unsigned char *p = (const unsigned char *)*cursor;
    unsigned b = p[0];
    if (b == 0) return -1;
    int more;
    uint32_t cp;
    if (b < 0x80) {
        *cursor = (const char *)p + 1;
        return (int)b;
    } else if ((b & 0xE0) == 0xC0) {
        more = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3, cp = b & 0x07;
    } else {
        *cursor = (const char *)p + 1;   // a stray byte stands for nothing
        return 0;
    }
    int i = 1;
    for (; i <= more; i++) {
        if (p[i] == 0) {                 // cut by the terminator: stop on it
            *cursor = (const char *)p + i;
            return 0;
        }
        cp = cp << 6 | (p[i] & 0x3F);
    }
    *cursor = (const char *)p + i;
    return (int)cp;
}

int font_glyph_index(uint32_t code_point)
{
    if (code_point == 0) return -1;
    int lo = 0, hi = FONT_GLYPH_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint64_t c = font_glyphs[mid][0];
        if (c == code_point) return mid;
        if (c < code_point) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// Left and right are the blank columns that all rows share. With every inked row 0x3C both are 2,
// sides is 4, the width 4 and the word 0x04020402.
static uint32_t font_compute_metrics(uint64_t bits)
{
    int left = 8, right = 8;
    for (int row = 0; row < 8; row++) {
        unsigned b = (unsigned)(bits >> (8 * row)) & 0xFF;
        int l = 8, r = 8;
        if (b) {
            // b is counted as a 32-bit value, so 24 leading zeros are taken off. Both builtins are
            // undefined for 0, hence the test.
            l = __builtin_clz(b) - 24;
            r = __builtin_ctz(b);
        }
        if (l < left) left = l;
        if (r < right) right = r;
    }
    // Keeps sides at 8 and the width at 0; with 8 on both sides, 8 - sides would be negative.
    if (left == 8) right = 0;   // an empty bitmap: L = 8, R = 0
    int sides = left + right;
    return (uint32_t)right | (uint32_t)sides << 8 | (uint32_t)left << 16 | (uint32_t)(8 - sides) << 24;
}

uint32_t font_glyph_metrics(int index)
{
    if (index < 0 || index >= FONT_GLYPH_COUNT) return 0;
    // 0 can mark a word not yet computed because sides and width add up to 8, so a computed word
    // is not 0.
    if (!font_glyphs[index][2]) font_glyphs[index][2] = font_compute_metrics(font_glyphs[index][1]);
    return (uint32_t)font_glyphs[index][2];
}

void font_blit_glyph(Tigr *bmp, int x, int y, const TPixel *colours, uint64_t bits)
{
    if (!bmp || !bits) return;
    int w = bmp->w, h = bmp->h;
    if (y < -8 || y >= h || x < -8 || x >= w) return;
    TPixel shadow = colours[0], ink = colours[1];
    bitmap_dirty_rect(bmp, x, y, 9, 9);
    for (int row = 0; row < 8; row++) {
        int py = y + row;
        // a pixel is kept only when its shadow, one down and one right, fits too
        if (py < 0 || py + 1 >= h) continue;
        unsigned b = (unsigned)(bits >> (8 * (7 - row))) & 0xFF;
        if (!b) continue;
        TPixel *line = bmp->pix + (size_t)py * w;
        for (int col = 0; col < 8; col++) {
            if (!(b & (0x80u >> col))) continue;
            int px = x + col;
            if (px < 0 || px + 1 >= w) continue;
            // Rows go from top to bottom, so a shadow lands on a row not drawn yet and ink written
            // later covers it. Drawn upwards, shadows would overwrite ink.
            line[w + px + 1] = shadow;
            line[px] = ink;
        }
    }
}

// Bit i of a row moves to bit 7 - i, so 0x03 becomes 0xC0; the rows keep their order.
static uint64_t font_mirror_bits(uint64_t bits)
{
    uint64_t out = 0;
    for (int row = 0; row < 8; row++) {
        unsigned b = (unsigned)(bits >> (8 * row)) & 0xFF;
        unsigned r = 0;
        for (int i = 0; i < 8; i++)
            if (b & (1u << i)) r |= 0x80u >> i;
        out |= (uint64_t)r << (8 * row);
    }
    return out;
}

uint32_t font_draw_glyph(Tigr *bmp, int x, int y, const TPixel *colours, uint64_t inverse, int index)
{
    if (index < 0 || index >= FONT_GLYPH_COUNT) return 0;
    uint32_t metrics = font_glyph_metrics(index);
    uint64_t bits = font_glyphs[index][1] ^ inverse;
    if (font_mirror) bits = font_mirror_bits(bits);
    // In proportional mode the blank left columns, measured on the plain bitmap, are taken off the
    // pen position.
    if (!font_mono) x -= font_metrics_left(metrics);
    font_blit_glyph(bmp, x, y, colours, bits);
    return font_mono ? 0 : metrics;
}

// Line feeds only add to pending, and the next glyph moves the pen down. In fixed mode "A\nB"
// measures 16 high and 7 wide, while "A\n" stays 8 high.
uint32_t font_print(Tigr *bmp, int x, int y, TPixel *colours, const char *text)
{
    static TPixel fallback[2];
    if (bmp && !colours) {
        // drawing needs a colour pair; without one use the initial UI colours
        fallback[0] = tigr_from_u32(0xFF000000u);
        fallback[1] = tigr_from_u32(0xFFFFFFFFu);
        colours = fallback;
    }
    int pen_x = x, pen_y = y, pending = 0, widest = x;
    uint64_t inverse = 0;
    const char *p = text ? text : "";
    for (;;) {
        int c = font_next_code(&p);
        if (c < 0) break;
        if (c == '~') {
            inverse = ~inverse;
        } else if (c >= 1 && c <= 7) {
            if (colours) {
                colours[1].a = (uint8_t)ui.alpha;
                // For example 3 sets blue and red, 5 blue and green.
                colours[1].b = (c & 1) ? 255 : 0;
                colours[1].r = (c & 2) ? 255 : 0;
                colours[1].g = c >= 4 ? 255 : 0;
            }
        } else if (c == 12) {
            pen_x += 1;
        } else if (c == 10) {
            pen_x = x;
            pending += 8;
        } else if (c == 13) {
            pen_x = x;
        } else if (c == 8) {
            pen_x -= 1;
        } else if (c != 0) {
            pen_y += pending;
            pending = 0;
            if (bmp) {
                // A code point without a glyph has index -1: nothing is drawn, m is 0 and the pen
                // still moves, by 7 or 9. Otherwise 9 - sides is the glyph's width plus one blank
                // column, so sides 4 gives 5.
                uint32_t m = font_draw_glyph(bmp, pen_x, pen_y, colours, inverse, font_glyph_index((uint32_t)c));
                pen_x += font_mono ? 7 : 9 - font_metrics_sides(m);
            } else {
                // Measuring counts 9 for each glyph in proportional mode, so that width is an
                // upper bound on the drawn one.
                pen_x += font_mono ? 7 : 9;
            }
        }
        if (pen_x > widest) widest = pen_x;
    }
    font_mirror = app_text_mirror;
    font_mono = 1;
    int width = widest - x;
    int height = pen_y - y + 8;
    return (uint32_t)height << 16 | ((uint32_t)width & 0xFFFF);
}

void ui_save(ui_state *out)
{
    if (out) *out = ui;
}

void ui_restore(const ui_state *saved)
{
    if (saved) ui = *saved;
}

int ui_mouse_update(void)
{
    ui_pointer p;
    memset(&p, 0, sizeof p);
    ui_host.mouse(&p);
    int previous = ui.buttons;
    ui_prev_buttons = previous;
    ui.mouse_x = p.x;
    ui.mouse_y = p.y;
    ui.left = p.left ? 1 : 0;
    ui.right = p.right ? 1 : 0;
    ui.buttons = ui.left + 2 * ui.right;
    // A release shows as a bit set in previous and clear now: from 3 to the right button alone,
    // click is 1. A second call in the same pass would replace previous and lose the release.
    ui.click = ((previous & 1) && !ui.left) || ((previous & 2) && !ui.right);
    ui.alpha = 255;
    return ui.click;
}

void ui_at(Tigr *target, int x, int y)
{
    ui.target = target;
    ui.x = ui.line_start = x;
    ui.y = y;
}

void ui_print(const char *text)
{
    uint32_t size = font_print(ui.target, ui.x, ui.y, ui.colours, text);
    ui.x += font_size_width(size);
    if (font_size_height(size) >= 9) ui.y += font_size_height(size);
}
