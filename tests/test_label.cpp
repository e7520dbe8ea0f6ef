// Tooltips, labels, ui_rect and the image helpers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/bitmap.h"
#include "host/font.h"
#include "host/label.h"

namespace {

// Owns one bitmap for a scope, so a failed ASSERT, which returns early from the test, still frees
// it. Do not copy it: both copies would free the same pointer.
struct Bitmap {
    Tigr *bmp;
    Bitmap(int w, int h) : bmp(tigrBitmap(w, h)) {}
    ~Bitmap() { bitmap_free(bmp); }
};

// Laid out as tigr_to_u32 packs a pixel, with alpha in the top byte; the row helpers mask that
// byte off.
const uint32_t PALE_YELLOW = 0xFFE0FFFFu;

ui_pointer fake;
// -1 means that no cursor has been requested since the last reset.
int cursor_shape = -1;
int window_width = 0;
void fake_mouse(ui_pointer *out) { *out = fake; }
void fake_cursor(int shape) { cursor_shape = shape; }
int fake_width(void) { return window_width; }

// The member initialiser copies ui_host before the constructor body replaces its hooks, so the
// destructor puts the real ones back.
struct Hooks {
    ui_host_hooks saved = ui_host;
    Hooks()
    {
        ui_host.mouse = fake_mouse;
        ui_host.cursor = fake_cursor;
        ui_host.window_width = fake_width;
        cursor_shape = -1;
        window_width = 0;
    }
    ~Hooks() { ui_host = saved; }
};

// Needs a live Hooks object; otherwise the position set here is not what the mouse hook reports.
void point_at(int x, int y)
{
    fake = {x, y, 0, 0};
    ui_mouse_update();
}

// Rows of the bitmap that hold a pixel of the given colour (alpha ignored).
std::string rows_with(Tigr *bmp, uint32_t colour)
{
    std::string rows;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            if ((tigr_to_u32(tigrGet(bmp, x, y)) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                // The break lists a row once however many pixels match: one matching row 19 gives
                // "19,", none gives an empty string.
                rows += std::to_string(y) + ",";
                break;
            }
    return rows;
}

// Scans from the top, so the result is the highest matching row, or -1 if there is none.
int first_row_with(Tigr *bmp, uint32_t colour)
{
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            if ((tigr_to_u32(tigrGet(bmp, x, y)) & 0xFFFFFF) == (colour & 0xFFFFFF)) return y;
    return -1;
}

}  // namespace

TEST(Label, SpacesAreOutsideTheHoverBoxAndTheCursorPassesThem)
{
    Hooks hooks;
    Bitmap b(100, 30);
    // Four characters of 7 pixels start at 10. Without its outer spaces the text covers 10 + 7 =
    // 17 to 17 + 14 - 1 = 30, so the probes sit on both sides of each edge.
    struct { int x, hovered; } probes[] = {{12, 0}, {16, 0}, {17, 1}, {30, 1}, {31, 0}, {36, 0}};
    for (auto &p : probes) {
        point_at(p.x, 12);
        // ui_label moves the cursor, so each probe has to start from the same place again.
        ui_at(b.bmp, 10, 10);
        EXPECT_EQ(ui_label(NULL, " ab "), p.hovered) << p.x;
        EXPECT_EQ(ui.hovered, p.hovered);
        // printed text ends at 10 + 28; the cursor stands one space further
        EXPECT_EQ(ui.x, 10 + 28 + 7);
        EXPECT_EQ(ui.y, 10);
    }
}

TEST(Label, HoverUnderlinesShowsTheHandAndTheTooltip)
{
    Hooks hooks;
    Bitmap b(100, 30);
    point_at(12, 12);
    // Clears text left by an earlier test, so the tooltip checked below can only come from this
    // label.
    ui_tooltip(NULL);
    ui_at(b.bmp, 10, 10);
    ui.ink = tigrRGB(255, 255, 255);
    ASSERT_EQ(ui_label("- Help -", "Help"), 1);
    EXPECT_EQ(cursor_shape, 2);
    EXPECT_STREQ(ui_tooltip_text(), "- Help -");
    // Row 19 alone matches, so the text itself is still drawn in the white ink; the ink turns pale
    // yellow only for what follows.
    EXPECT_EQ(rows_with(b.bmp, PALE_YELLOW), "19,") << "underline one pixel below the text";
    EXPECT_EQ(tigr_to_u32(ui.ink), PALE_YELLOW) << "later labels are pale yellow";

    // with the highlight off: no underline, pointer or tooltip, for one label only
    Bitmap c(100, 30);
    cursor_shape = -1;
    ui_tooltip(NULL);
    // Works once: ui_label still reports the hover but sets the flag back to 1, as the last check
    // shows.
    label_highlight = 0;
    ui_at(c.bmp, 10, 10);
    ui.ink = tigrRGB(255, 255, 255);
    EXPECT_EQ(ui_label("- Help -", "Help"), 1);
    EXPECT_EQ(cursor_shape, -1);
    EXPECT_STREQ(ui_tooltip_text(), "");
    EXPECT_EQ(rows_with(c.bmp, PALE_YELLOW), "");
    EXPECT_EQ(label_highlight, 1);
}

TEST(Label, LineFeedsReturnToTheLineStart)
{
    Hooks hooks;
    Bitmap b(100, 60);
    point_at(-1, -1);
    ui_at(b.bmp, 20, 5);
    ui_label(NULL, "AB\nC");
    // The line feed returns x to 20, where ui_at put it, and "C" then adds 7.
    EXPECT_EQ(ui.x, 27);
    EXPECT_EQ(ui.y, 5 + 8 + 4);
    font_mono = 0;
    ui_at(b.bmp, 20, 5);
    ui_label(NULL, "  ");   // proportional: leading spaces counted at 5 each, twice
    // Two spaces counted twice at 5 pixels: 20 + 10 + 10 = 40.
    EXPECT_EQ(ui.x, 40);
}

TEST(Tooltip, HashBreaksLinesDrawnNinePixelsApart)
{
    Hooks hooks;
    Bitmap b(200, 100);
    ui_at(b.bmp, 0, 0);
    // Repeating the same text lets the slide reach its full level, and clearing each time leaves
    // only the last frame to measure.
    for (int frame = 0; frame < 30; frame++) {
        ui_tooltip("Line one#two");
        tigrClear(b.bmp, tigrRGBA(0, 0, 0, 0));
        ui_tooltip_draw();
    }
    EXPECT_STREQ(ui_tooltip_text(), "Line one\ntwo");
    int top = first_row_with(b.bmp, PALE_YELLOW);
    // two lines: h = 16, so the text rises (16 / 7) * 8 + 8 = 24 pixels at full level
    EXPECT_GE(top, 100 - 24);
    EXPECT_LE(top, 100 - 23);
    // the second line is centred on its own and starts 9 pixels lower
    int first_x = 200, second_x = 200;
    // Finds the leftmost lit pixel in the top row of each line. A line that is not found keeps 200
    // and fails the checks below.
    for (int x = 0; x < 200; x++) {
        if ((tigr_to_u32(tigrGet(b.bmp, x, top)) & 0xFFFFFF) == (PALE_YELLOW & 0xFFFFFF) && x < first_x) first_x = x;
        if ((tigr_to_u32(tigrGet(b.bmp, x, top + 9)) & 0xFFFFFF) == (PALE_YELLOW & 0xFFFFFF) && x < second_x) second_x = x;
    }
    EXPECT_LT(first_x, second_x);
    // Eight characters take 56 pixels and start near 72; the three of "two" take 21 and start near
    // 89. The tolerance allows for blank columns at a glyph's edge.
    EXPECT_NEAR(first_x, (200 - 56) / 2, 2);
    EXPECT_NEAR(second_x, (200 - 21) / 2, 2);
}

TEST(Tooltip, SlidesInAndRestartsForNewText)
{
    Hooks hooks;
    Bitmap b(200, 100);
    ui_at(b.bmp, 0, 0);
    int tops[6];
    for (int frame = 0; frame < 6; frame++) {
        ui_tooltip("Same text");
        tigrClear(b.bmp, tigrRGBA(0, 0, 0, 0));
        ui_tooltip_draw();
        tops[frame] = first_row_with(b.bmp, PALE_YELLOW);
    }
    EXPECT_EQ(tops[0], 100 - 4);   // level 0.25 of 16 pixels
    // Rows count downwards, so rising text gives smaller numbers. Neighbouring frames may tie,
    // hence the separate check that the last is higher than the first.
    for (int i = 1; i < 6; i++) EXPECT_LE(tops[i], tops[i - 1]);
    EXPECT_LT(tops[5], tops[0]);
    // The text differs from the previous frame's each time, starting with "Second" after "Same
    // text", so the slide never gets past its first step.
    for (int frame = 0; frame < 4; frame++) {
        ui_tooltip(frame & 1 ? "First" : "Second");
        tigrClear(b.bmp, tigrRGBA(0, 0, 0, 0));
        ui_tooltip_draw();
        EXPECT_EQ(first_row_with(b.bmp, PALE_YELLOW), 100 - 4) << frame;
    }
    ui_tooltip(NULL);
    tigrClear(b.bmp, tigrRGBA(0, 0, 0, 0));
    ui_tooltip_draw();
    EXPECT_EQ(first_row_with(b.bmp, PALE_YELLOW), -1);
}

TEST(Tooltip, WideTextBreaksAtSeparators)
{
    Hooks hooks;
    window_width = 100;
    ui_tooltip("- Toggle TV mode -, more words here (and a remark)");
    EXPECT_EQ(strchr(ui_tooltip_text(), '#'), nullptr);
    EXPECT_NE(strchr(ui_tooltip_text(), '\n'), nullptr);
    window_width = 0;
    // The same source text must be laid out afresh when the window width changes.
    ui_tooltip("- Toggle TV mode -, more words here (and a remark)");
    EXPECT_EQ(strchr(ui_tooltip_text(), '\n'), nullptr) << "no window width known: no breaks";
    std::string longer(700, 'x');
    ui_tooltip(longer.c_str());
    EXPECT_EQ(strlen(ui_tooltip_text()), 511u);
}

TEST(Rect, CornersInAnyOrderEachPixelOnce)
{
    Bitmap a(20, 30), b(20, 30);
    ui.ink = tigrRGB(255, 255, 255);
    // Half alpha makes a second plot of the same pixel visible, as it would blend again; the
    // corners are where two sides meet.
    ui.alpha = 128;
    ui_rect(a.bmp, 10, 20, 5, 15);
    ui_rect(b.bmp, 5, 15, 10, 20);
    // ui is shared by the tests, so full alpha is restored.
    ui.alpha = 255;
    int lit = 0;
    uint32_t value = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 20; x++) {
            uint32_t p = tigr_to_u32(tigrGet(a.bmp, x, y));
            ASSERT_EQ(p, tigr_to_u32(tigrGet(b.bmp, x, y)));
            if (!p) continue;
            lit++;
            bool edge = x == 5 || x == 10 || y == 15 || y == 20;
            EXPECT_TRUE(edge && x >= 5 && x <= 10 && y >= 15 && y <= 20) << x << "," << y;
            if (!value) value = p;
            EXPECT_EQ(p, value) << "a pixel plotted twice blends twice";
        }
    // The outline is 6 by 6 pixels: 4 * 6 less the 4 shared corners is 20.
    EXPECT_EQ(lit, 20);
}

namespace {

TPixel test_palette[16];
const TPixel *fake_palette(void) { return test_palette; }

// Red grows with x and green with y. Both sizes must be at least 2, because the ramps divide by w
// - 1 and h - 1. The caller frees the result.
uint8_t *gradient_png(int w, int h, size_t *size)
{
    Tigr *bmp = tigrBitmap(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bmp->pix[y * w + x] = tigrRGBA((uint8_t)(x * 255 / (w - 1)), (uint8_t)(y * 255 / (h - 1)), 90, 255);
    uint8_t *png = bitmap_png_encode(bmp, size);
    bitmap_free(bmp);
    return png;
}

}  // namespace

TEST(Image, NotAnImageGivesNull)
{
    const char junk[] = "this is no picture at all";
    EXPECT_EQ(image_load_fit(junk, sizeof junk, 8, 8, 0), nullptr);
    EXPECT_EQ(image_load_fit(junk, sizeof junk, 8, 8, 1), nullptr);
    int w = -1, h = -1;
    EXPECT_EQ(image_probe_size(junk, sizeof junk, &w, &h), 0);
    // Here the first argument is a file path, passed with size 0.
    EXPECT_EQ(image_load_fit(VORLUNEX_TEST_DATA "/no-such-file.png", 0, 8, 8, 0), nullptr);
    EXPECT_EQ(image_fit_pixels(NULL, 4, 4, 8, 8, 0, 1), nullptr);
}

TEST(Image, SnapPicksOnlyPaletteColours)
{
    // The alphas differ too, so the full 32-bit comparison below also shows that alpha comes from
    // the palette. The largest product, 15 * 17 = 255, still fits a byte.
    for (int i = 0; i < 16; i++) test_palette[i] = tigrRGBA((uint8_t)(i * 17), (uint8_t)(255 - i * 17), (uint8_t)(i * 5), (uint8_t)(200 + i));
    const TPixel *(*saved)(void) = image_palette_hook;
    image_palette_hook = fake_palette;
    size_t size = 0;
    uint8_t *png = gradient_png(16, 12, &size);
    ASSERT_NE(png, nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(image_probe_size(png, size, &w, &h), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    uint32_t *out = image_load_fit(png, size, 7, 5, 1);
    ASSERT_NE(out, nullptr);
    int distinct = 0;
    uint32_t seen[16] = {0};
    for (int i = 0; i < 7 * 5; i++) {
        int k = -1;
        for (int j = 0; j < 16; j++)
            if (out[i] == tigr_to_u32(test_palette[j])) k = j;
        ASSERT_GE(k, 0) << "pixel " << i << " is no palette colour";
        // Counts a palette entry on its first use only; more than two rules out an image flattened
        // to one colour.
        if (!seen[k]++) distinct++;
    }
    EXPECT_GT(distinct, 2);
    free(out);
    uint32_t *smooth = image_load_fit(png, size, 32, 24, 0);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth[0] >> 24, 255u);
    free(smooth);
    free(png);
    image_palette_hook = saved;
}

TEST(Image, PointSamplingRepeatsPixels)
{
    uint32_t src[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    uint32_t *out = image_fit_pixels(src, 2, 2, 4, 4, 0, 0);
    ASSERT_NE(out, nullptr);
    const uint32_t expect[16] = {src[0], src[0], src[1], src[1], src[0], src[0], src[1], src[1],
                                 src[2], src[2], src[3], src[3], src[2], src[2], src[3], src[3]};
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], expect[i]) << i;
    free(out);
    // Shrinking to one pixel takes the source at the centre, (0 + 0.5) * 2 = 1 on both axes, which
    // is src[3].
    out = image_fit_pixels(src, 2, 2, 1, 1, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], src[3]);
    free(out);
    EXPECT_EQ(image_fit_pixels(src, 2, 2, 0, 4, 0, 0), nullptr);
}

// At its own size a smooth fit is a copy: the filter would blur every edge.
TEST(Image, OwnSizeFitKeepsThePixels)
{
    size_t size = 0;
    uint8_t *png = gradient_png(16, 12, &size);
    ASSERT_NE(png, nullptr);
    uint32_t *out = image_load_fit(png, size, 16, 12, 0);
    ASSERT_NE(out, nullptr);
    // Recomputes the formula of gradient_png with 15 = 16 - 1 and 11 = 12 - 1; x = 5 gives red 85,
    // and y = 5 gives green 115 after truncation.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(out[y * 16 + x], tigr_to_u32(tigrRGBA((uint8_t)(x * 255 / 15), (uint8_t)(y * 255 / 11), 90, 255)))
                << x << "," << y;
    free(out);
    free(png);
}
