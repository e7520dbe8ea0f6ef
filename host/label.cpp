// Tooltips, labels, the rectangle outline and the image helpers.
#include "host/label.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host/font.h"
#include "host/text.h"
#include "host/timing.h"
#include "stb_image.h"
#include "stb_image_resize.h"

// Draws the fading notice bar and the hoverable text labels, outlines rectangles, and turns
// encoded pictures into RGBA buffers of a requested size. While the pointer is over a label,
// ui_label hands its tooltip to ui_tooltip, which stores a wrapped copy with a time stamp;
// ui_tooltip_draw later fades that copy in or out from static state. Labels and outlines share the
// global ui: a label takes its position and colours there and writes back the cursor, the ink and
// the hover result. Pictures go through decoding, an optional snap to 16 colours and then the
// resize, with the palette fetched through a replaceable hook.
static const uint32_t LABEL_PALE_YELLOW = 0xFFE0FFFFu;

// --- tooltip --------------------------------------------------------------

enum { TOOLTIP_SIZE = 512 };
static char tooltip_text[TOOLTIP_SIZE];
// Old enough to count as expired at start-up. INT64_MIN itself could overflow when ui_tooltip_draw
// subtracts it from the current time.
static int64_t tooltip_stamp = INT64_MIN / 2;
static float tooltip_level = 0;
static uint32_t tooltip_hash = 0;

// Length of the text cut to at most limit bytes without splitting a UTF-8 sequence.
static size_t utf8_cut(const char *text, size_t limit)
{
    size_t n = strlen(text);
    if (n <= limit) return n;
    // text[n] is the first byte to be dropped. While it is a continuation byte the cut moves back
    // to the lead byte, so the whole character goes: "abc" plus a two-byte character, cut at 4,
    // gives 3.
    n = limit;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    return n;
}

void ui_tooltip(const char *text)
{
    tooltip_stamp = time_ns();
    if (!text) text = "";
    size_t n = utf8_cut(text, TOOLTIP_SIZE - 1);
    memcpy(tooltip_text, text, n);
    tooltip_text[n] = 0;
    for (char *p = tooltip_text; *p; p++)
        if (*p == '#') *p = '\n';
    int limit = ui_host.window_width();
    // Without a usable window width the text is stored unwrapped.
    if (limit <= 0) return;
    static const char *const breaks[][2] = {
        {"()", "\n"}, {" (", "\n("}, {" + ", "\n"}, {" - ", "\n"}, {": ", "\n"}, {", ", "\n"},
    };
    // Breaks the text in stages, measuring before each one and stopping as soon as it fits, so
    // brackets are split before commas. No replacement is longer than its pattern, which keeps the
    // text within the buffer. After the last pair the width is not measured again.
    for (size_t i = 0; i < sizeof breaks / sizeof breaks[0]; i++) {
        if (font_size_width(font_print(NULL, 0, 0, NULL, tooltip_text)) <= limit) break;
        text_replace(tooltip_text, breaks[i][0], breaks[i][1]);
    }
}

const char *ui_tooltip_text(void) { return tooltip_text; }

void ui_tooltip_draw(void)
{
    Tigr *bmp = ui.target;
    if (!bmp) return;
    const char *text = tooltip_text;
    while (*text == '\n') text++;
    // Empty text returns before the fade is updated, so a cleared notice disappears at once
    // instead of sliding out.
    if (!*text) return;
    int W = bmp->w, H = bmp->h;
    uint32_t size = font_print(NULL, 0, 0, NULL, text);
    int w = font_size_width(size), h = font_size_height(size);

    const unsigned char *hashed = (const unsigned char *)text;
    size_t hashed_len = strlen(text);
    // A leading byte outside printable ASCII is left out of the hash, so a change in that byte
    // alone does not restart the fade. The text is not empty here, so hashed[0] exists.
    if (hashed[0] < 32 || hashed[0] >= 128) hashed++, hashed_len--;
    uint32_t hash = (uint32_t)hash_fnv1a64(hashed, hashed_len);
    // New text restarts at 0. While the stamp is younger than 200 ms the level runs 0.25, 0.4375,
    // 0.578 and on towards 1; afterwards each frame keeps three quarters of it. It cannot pass 1,
    // so the alpha products below fit a byte.
    tooltip_level = hash != tooltip_hash ? 0.0f : tooltip_level * 0.75f;
    tooltip_hash = hash;
    if (time_ns() - tooltip_stamp < 200000000) tooltip_level += 0.25f;

    // The bar slides up from the bottom edge: with h = 7 the text ends up 16 pixels above it at
    // level 1, and at level 0 it starts at H, out of view.
    int y = H - (int)((float)((h / 7) * 8 + 8) * tooltip_level);
    if (tooltip_level > 0.1f) {
        tigrFillRect(bmp, -1, y - 8, W + 2, H, tigrRGBA(0, 0, 0, (uint8_t)(tooltip_level * 192)));
        tigrFillRect(bmp, -1, y - 8, W + 3, 1, tigrRGBA(255, 255, 255, (uint8_t)(tooltip_level * 240)));
    }
    TPixel colours[2] = {tigr_from_u32(0xFF000000u), tigr_from_u32(LABEL_PALE_YELLOW)};
    // As large as tooltip_text, so any single line of it fits with its terminator.
    char line[TOOLTIP_SIZE];
    while (*text) {
        size_t n = strcspn(text, "\n");
        memcpy(line, text, n);
        line[n] = 0;
        int lw = font_size_width(font_print(NULL, 0, 0, NULL, line));
        // Centres the line inside the block and the block inside the bitmap: W = 320, w = 100 and
        // lw = 60 give 110 + 20 = 130.
        font_print(bmp, (W - w) / 2 + (w - lw) / 2, y, colours, line);
        y += 9;
        text += n;
        if (*text == '\n') text++;
    }
}

// --- label ----------------------------------------------------------------

int label_highlight = 1;

static int label_space_advance(int mono)
{
    if (mono) return 7;
    static int advance = 0;
    // Measured once and kept, with 0 meaning not measured yet; a later change of the font's space
    // metrics would not be noticed.
    if (!advance) advance = 9 - font_metrics_sides(font_glyph_metrics(font_glyph_index(' ')));
    return advance;
}

// Prints first, then works out the hover area from the printed size less the outer spaces, and
// last walks the characters to place the cursor. Pale yellow stays in ui.ink afterwards, so a
// caller that wants another ink must set it again.
int ui_label(const char *tooltip, const char *text)
{
    if (!text) text = "";
    int mono = font_mono;
    uint32_t size = font_print(ui.target, ui.x, ui.y, ui.colours, text);
    int w = font_size_width(size), h = font_size_height(size);
    ui.ink = tigr_from_u32(LABEL_PALE_YELLOW);

    int a = label_space_advance(mono);
    // The trailing count stops at the leading one, so a text of spaces alone is not counted twice.
    size_t len = strlen(text), lead = 0, trail = 0;
    while (text[lead] == ' ') lead++;
    while (trail < len - lead && text[len - 1 - trail] == ' ') trail++;
    int left = ui.x + (int)lead * a;
    int right = ui.x + w - (int)trail * a;
    int top = ui.y;
    ui.x = left;

    Tigr *bmp = ui.target;
    int mx = ui.mouse_x, my = ui.mouse_y;
    int inside = bmp && mx >= 0 && my >= 0 && mx < bmp->w && my < bmp->h;
    // The right and bottom edges are exclusive. A hover implies a bitmap, so the underline below
    // needs no test of its own.
    ui.hovered = inside && mx >= left && mx < right && my >= top && my < top + h;
    if (ui.hovered && label_highlight) {
        // Keeps the underline at least half opaque: ui.alpha 0 gives 127, 128 gives 191 and 255
        // gives 255.
        int alpha = (int)(ui.alpha / 2.0 + 127.5);
        if (alpha > 255) alpha = 255;
        TPixel pale = tigr_from_u32(LABEL_PALE_YELLOW);
        pale.a = (uint8_t)alpha;
        tigrFillRect(bmp, left - 1, top + h + 1, right - left + 3, 1, pale);
        tigrFillRect(bmp, left, top + h + 2, right - left + 3, 1, tigrRGBA(0, 0, 0, 255));
        ui_host.cursor(2);
        if (tooltip) ui_tooltip(tooltip);
    }
    label_highlight = 1;

    // walk the text again to move the cursor past it
    int x = left, y = ui.y, had_line_feed = 0;
    const char *p = text;
    for (;;) {
        int c = font_next_code(&p);
        if (c < 0) break;
        if (c == 0 || c == '~' || (c >= 1 && c <= 7)) continue;
        // Form feed and backspace are one-pixel nudges, not whole characters; menu check boxes use
        // them to print a tick over the box.
        if (c == 12) x += 1;
        else if (c == 8) x -= 1;
        else if (c == 10) y += 8, x = ui.line_start, had_line_feed = 1;
        else if (c == 13) x = ui.line_start;
        else if (mono) x += 7;
        else {
            int index = font_glyph_index((uint32_t)c);
            x += index < 0 ? 9 : 9 - font_metrics_sides(font_glyph_metrics(index));
        }
    }
    // The extra 4 pixels are added once, however many line feeds there were: two of them move y by
    // 8 + 8 + 4 = 20.
    if (had_line_feed) y += 4;
    ui.x = x;
    ui.y = y;
    return ui.hovered;
}

// --- rectangle ------------------------------------------------------------

void ui_rect(Tigr *bmp, int x0, int y0, int x1, int y1)
{
    if (!bmp) return;
    if (x0 > x1) { int t = x0; x0 = x1; x1 = t; }
    if (y0 > y1) { int t = y0; y0 = y1; y1 = t; }
    TPixel c = ui.ink;
    c.a = (uint8_t)ui.alpha;
    // Each side leaves out its final corner, which the next side starts with, so no corner is
    // blended twice. From (0,0) to (2,1) that makes 1 + 2 + 1 + 2 = 6 pixels.
    for (int y = y0; y < y1; y++) tigrPlot(bmp, x0, y, c);        // left, downwards
    for (int x = x0; x < x1; x++) tigrPlot(bmp, x, y1, c);        // bottom, rightwards
    for (int y = y1; y > y0; y--) tigrPlot(bmp, x1, y, c);        // right, upwards
    for (int x = x1; x > x0; x--) tigrPlot(bmp, x, y0, c);        // top, leftwards
}

// --- images ---------------------------------------------------------------

// The Spectrum's colours: black, blue, red, magenta, green, cyan, yellow,
// white, then the same bright. A constant, so worker threads may read it.
static const TPixel image_spectrum_palette[16] = {
    {0, 0, 0, 255},       {0, 0, 215, 255},     {215, 0, 0, 255},   {215, 0, 215, 255},
    {0, 215, 0, 255},     {0, 215, 215, 255},   {215, 215, 0, 255}, {215, 215, 215, 255},
    {0, 0, 0, 255},       {0, 0, 255, 255},     {255, 0, 0, 255},   {255, 0, 255, 255},
    {0, 255, 0, 255},     {0, 255, 255, 255},   {255, 255, 0, 255}, {255, 255, 255, 255},
};

static const TPixel *image_default_palette(void) { return image_spectrum_palette; }

const TPixel *(*image_palette_hook)(void) = image_default_palette;

void image_snap(uint32_t *pixels, size_t count)
{
    if (!pixels) return;
    // Fetched once per call, so one picture is matched against a single table. The hook must
    // return at least 16 entries; a null hook or a null result selects the default.
    const TPixel *pal = image_palette_hook ? image_palette_hook() : NULL;
    if (!pal) pal = image_default_palette();
    uint32_t words[16];
    for (int i = 0; i < 16; i++) words[i] = tigr_to_u32(pal[i]);
    for (size_t n = 0; n < count; n++) {
        uint32_t p = pixels[n];
        int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        int best = 0;
        long best_d = LONG_MAX;
        for (int i = 0; i < 16; i++) {
            long dr = r - pal[i].r, dg = g - pal[i].g, db = b - pal[i].b;
            // Squared distance weighted by the eye's sensitivity to each channel; the largest sum,
            // 1000 * 255 * 255, fits a 32-bit long. Red 230 is 67275 from 215 and 186875 from 255,
            // so it becomes 215.
            long d = 299 * dr * dr + 587 * dg * dg + 114 * db * db;
            // Strictly less, so on a tie the lower index wins, as with the two blacks of the
            // default palette.
            if (d < best_d) best_d = d, best = i;
        }
        pixels[n] = words[best];
    }
}

// Largest side accepted for an output picture; keeps the byte count far from overflow.
enum { IMAGE_MAX_SIDE = 16384 };

static uint32_t *image_point_sample(const uint32_t *src, int w, int h, int nw, int nh)
{
    uint32_t *out = (uint32_t *)malloc((size_t)nw * nh * 4);
    if (!out) return NULL;
    for (int y = 0; y < nh; y++) {
        // Samples at the centre of each output pixel: going from 4 rows to 2 picks rows 1 and 3,
        // and from 2 to 4 picks 0, 0, 1, 1. At equal size it picks every row once. The 64-bit
        // product avoids overflow.
        int sy = (int)(((int64_t)y * 2 + 1) * h / (2 * (int64_t)nh));
        if (sy >= h) sy = h - 1;
        const uint32_t *row = src + (size_t)sy * w;
        for (int x = 0; x < nw; x++) {
            int sx = (int)(((int64_t)x * 2 + 1) * w / (2 * (int64_t)nw));
            if (sx >= w) sx = w - 1;
            out[(size_t)y * nw + x] = row[sx];
        }
    }
    return out;
}

uint32_t *image_fit_pixels(uint32_t *pixels, int width, int height, int new_width, int new_height,
                           int snap, int smooth)
{
    if (!pixels || width <= 0 || height <= 0) return NULL;
    // Tested before the snap, so a rejected size leaves the caller's pixels unchanged. At the
    // limit the output takes 16384 * 16384 * 4 bytes, or 1 GiB.
    if (new_width <= 0 || new_height <= 0 || new_width > IMAGE_MAX_SIDE || new_height > IMAGE_MAX_SIDE) return NULL;
    if (snap) image_snap(pixels, (size_t)width * height);
    // At its own size a picture is copied: a filter would only blur it.
    if (new_width == width && new_height == height) smooth = 0;
    if (!smooth) return image_point_sample(pixels, width, height, new_width, new_height);
    uint32_t *out = (uint32_t *)malloc((size_t)new_width * new_height * 4);
    if (!out) return NULL;
    // Strides of 0 mean tightly packed rows. Alpha is filtered as a plain fourth channel, without
    // weighting the colours by it.
    int ok = stbir_resize_uint8_generic((const unsigned char *)pixels, width, height, 0,
                                        (unsigned char *)out, new_width, new_height, 0, 4,
                                        STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                        STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, NULL);
    if (!ok) {
        free(out);
        return NULL;
    }
    return out;
}

uint32_t *image_load_fit(const void *data, size_t length, int width, int height, int snap)
{
    // stb_image takes the length as an int.
    if (!data || length > INT_MAX) return NULL;
    int w = 0, h = 0, channels = 0;
    unsigned char *decoded = length
        ? stbi_load_from_memory((const unsigned char *)data, (int)length, &w, &h, &channels, 4)
        : stbi_load((const char *)data, &w, &h, &channels, 4);
    if (!decoded) return NULL;
    // Smoothing is off whenever snapping is on, because the filter would mix palette colours into
    // new ones. The result is a separate buffer even at the same size, so the decoded one can be
    // freed either way.
    uint32_t *out = image_fit_pixels((uint32_t *)decoded, w, h, width, height, snap, !snap);
    stbi_image_free(decoded);
    return out;
}

int image_probe_size(const void *data, size_t length, int *width, int *height)
{
    // Length 0 is refused here, unlike in image_load_fit, where it makes data a file name. On
    // failure the outputs are not written, and either pointer may be null.
    if (!data || !length || length > INT_MAX) return 0;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory((const unsigned char *)data, (int)length, &w, &h, &channels)) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}
