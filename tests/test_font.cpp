// The UI font table and font_print: coverage, measuring, pixels, colour bytes.
#include <gtest/gtest.h>

#include <string>

#include "host/bitmap.h"
#include "host/font.h"

namespace {

// Checks the glyph table row by row, then what font_print measures and draws from it, and last the
// ui state built around printing and the mouse. Drawing tests print into a small bitmap, freed at
// the end of its scope, and compare pixels or the text made by picture; measuring tests pass no
// bitmap and read the packed size. font_mono and font_mirror are globals that hold for one print
// and then fall back, so a test sets them right before the call they are meant for. ui and its
// hooks are shared as well, and tests that change alpha or the mouse hook put them back.
struct Bitmap {
    Tigr *bmp;
    Bitmap(int w, int h) : bmp(tigrBitmap(w, h)) {}
    ~Bitmap() { bitmap_free(bmp); }
};

const TPixel BLACK = {0, 0, 0, 255};
const TPixel WHITE = {255, 255, 255, 255};

// Compares the packed pixels, so alpha counts: opaque black differs from an untouched pixel, which
// is all zero.
bool same(TPixel a, TPixel b) { return tigr_to_u32(a) == tigr_to_u32(b); }

// The bitmap as text: 'I' ink (white), 's' shadow (opaque black), '.' untouched.
std::string picture(Tigr *bmp)
{
    std::string out;
    for (int y = 0; y < bmp->h; y++) {
        for (int x = 0; x < bmp->w; x++) {
            TPixel p = tigrGet(bmp, x, y);
            // A '?' stands for a pixel that is neither pure ink, pure shadow nor untouched, such
            // as a blended one, and makes the comparison fail visibly.
            out += same(p, WHITE) ? 'I' : same(p, BLACK) ? 's' : tigr_to_u32(p) == 0 ? '.' : '?';
        }
        out += '\n';
    }
    return out;
}

uint32_t measure(const char *text, int mono = 1)
{
    // Has to be set for each measurement, because font_print puts it back to 1 when it returns.
    font_mono = mono;
    return font_print(NULL, 0, 0, NULL, text);
}

}  // namespace

TEST(FontTable, RowsSortedAndTerminated)
{
    int n = 0;
    while (font_glyphs[n][0] || font_glyphs[n][1] || font_glyphs[n][2]) n++;
    // The count ends at the first all-zero row, which terminates the table and is not a glyph.
    EXPECT_EQ(n, 1921);
    for (int i = 1; i < FONT_GLYPH_COUNT; i++)
        ASSERT_LT(font_glyphs[i - 1][0], font_glyphs[i][0]) << "row " << i;
}

TEST(FontTable, RangesHoldTheirRowCounts)
{
    // Rows may be fewer than the codes of a range: 0x07 to 0x1B spans 21 codes but has 18 rows,
    // while 0x20 to 0x7E is full with 95. A glyph added to the table needs its range's count
    // raised here, and the total above as well.
    struct { uint32_t first, last; int rows; } ranges[] = {
        {0x0007, 0x001B, 18},  {0x0020, 0x007E, 95},   {0x00A0, 0x0192, 187}, {0x02C6, 0x0338, 27},
        {0x0384, 0x03CE, 71},  {0x0401, 0x0451, 66},   {0x05D0, 0x05EA, 27},  {0x1E80, 0x1EF3, 9},
        {0x2013, 0x2B64, 170}, {0x3041, 0x30FD, 181},  {0xE000, 0xF057, 128}, {0xFB01, 0xFB02, 2},
        {0x1CC00, 0x1CEB3, 686}, {0x1D11E, 0x1D12B, 4}, {0x1F5F2, 0x1F5F2, 1}, {0x1FB00, 0x1FBF9, 249},
    };
    int total = 0;
    for (auto &r : ranges) {
        int rows = 0;
        for (int i = 0; i < FONT_GLYPH_COUNT; i++)
            rows += font_glyphs[i][0] >= r.first && font_glyphs[i][0] <= r.last;
        EXPECT_EQ(rows, r.rows) << std::hex << "U+" << r.first;
        total += rows;
    }
    // The ranges do not overlap, so an equal total means that no row lies between them.
    EXPECT_EQ(total, FONT_GLYPH_COUNT) << "rows outside every range";
    // ranges the table holds whole, and the glyphs other parts of the program name
    const uint32_t needed[] = {0x0009, 0x000B, 0x000E, 0x0014, 0x0016, 0x001B, 0x039E, 0x2013, 0x21B2,
                               0x221A, 0x2573, 0x2581, 0x2582, 0x2592, 0x25A0, 0x25A1, 0x266A, 0x266C,
                               0x2713, 0x2B60, 0x2B63, 0xE000, 0xE009, 0xE06C, 0xE0BA, 0xF019, 0xF03C,
                               0xF03D, 0xF040, 0xF057, 0x1F5F2, 0x1FBC7};
    for (uint32_t cp : needed) EXPECT_GE(font_glyph_index(cp), 0) << std::hex << "U+" << cp;
    for (uint32_t cp = 0x2550; cp <= 0x2577; cp++) EXPECT_GE(font_glyph_index(cp), 0) << std::hex << cp;
    for (uint32_t cp = 0x20; cp <= 0x7E; cp++) EXPECT_GE(font_glyph_index(cp), 0) << std::hex << cp;
    for (uint32_t cp = 0x5D0; cp <= 0x5EA; cp++) EXPECT_GE(font_glyph_index(cp), 0) << std::hex << cp;
}

TEST(FontTable, FixedRowsAndLookup)
{
    int a = font_glyph_index('A'), space = font_glyph_index(' ');
    ASSERT_GE(a, 0);
    ASSERT_GE(space, 0);
    // A row holds the code point, the 8x8 bitmap and a preset metrics word. The highest byte of
    // the bitmap is the top row: 3C is the roof of the 'A', and the final 00 its empty bottom row.
    EXPECT_EQ(font_glyphs[a][1], 0x3C66667E66666600ull);
    EXPECT_EQ(font_glyphs[space][1], 0ull);
    // The space needs a preset, since an empty bitmap would count as 8 blank columns and leave an
    // advance of 9 - 8 = 1; with this word it advances 5.
    EXPECT_EQ(font_glyphs[space][2], 0x400ull);
    EXPECT_EQ(font_glyphs[font_glyph_index(7)][1], 0ull);
    EXPECT_EQ(font_glyphs[font_glyph_index(8)][1], 0ull);
    for (int i = 0; i < FONT_GLYPH_COUNT; i++) ASSERT_EQ(font_glyph_index((uint32_t)font_glyphs[i][0]), i);
    for (int i = 0; i < FONT_GLYPH_COUNT; i++) {
        uint64_t cp = font_glyphs[i][0];
        bool blank = cp == 7 || cp == 8 || cp == 0x20 || cp == 0xA0;
        // Works both ways: these four codes must be empty, and each other row must have some ink.
        EXPECT_EQ(font_glyphs[i][1] == 0, blank) << std::hex << "U+" << cp;
    }
    // The terminating row has code 0 too, but the lookup must not return it.
    EXPECT_EQ(font_glyph_index(0), -1);
    EXPECT_EQ(font_glyph_index(0x4E00), -1);
    EXPECT_EQ(font_glyph_index(10), -1);
    EXPECT_EQ(font_glyph_index(0x10FFFF), -1);
}

TEST(FontTable, MetricsFromBitmap)
{
    // 'A' (3C 66 66 7E 66 66 66 00): one blank column each side, 6 visible
    uint32_t m = font_glyph_metrics(font_glyph_index('A'));
    // The rows of 'A' combined give 7E, binary 01111110, so just the outermost column on each side
    // is blank and 8 - 2 = 6 remain.
    EXPECT_EQ(font_metrics_left(m), 1);
    EXPECT_EQ(font_metrics_right(m), 1);
    EXPECT_EQ(font_metrics_sides(m), 2);
    EXPECT_EQ(font_metrics_width(m), 6);
    // the preset space keeps its word; an empty bitmap counts L = 8, R = 0
    EXPECT_EQ(font_glyph_metrics(font_glyph_index(' ')), 0x400u);
    m = font_glyph_metrics(font_glyph_index(0xA0));
    EXPECT_EQ(font_metrics_left(m), 8);
    EXPECT_EQ(font_metrics_right(m), 0);
    // full block: nothing blank
    EXPECT_EQ(font_glyph_metrics(font_glyph_index(0x2588)), 8u << 24);
}

TEST(FontPrint, Measures)
{
    // Width is the furthest point reached, not the final position: "AB\rC" ends at 7 but measures
    // 14. Backspace and form feed shift by single pixels, so "A\bB" is 7 - 1 + 7 = 13. Each line
    // counts 8 in height, and empty text still counts as one line.
    struct { const char *text; int mono, width, height; } cases[] = {
        {"", 1, 0, 8},
        {"AB", 1, 14, 8},
        {" ", 1, 7, 8},
        {"AB", 0, 18, 8},        // measuring reads no metrics: 9 per glyph
        {"A\n", 1, 7, 8},        // a trailing line feed adds nothing
        {"A\nA", 1, 7, 16},
        {"\nA", 1, 7, 16},
        {"A\n\n\nA", 1, 7, 32},
        {"AB\rC", 1, 14, 8},     // carriage return goes back to the start
        {"A\bB", 1, 13, 8},      // backspace one pixel left
        {"A\f\fB", 1, 16, 8},    // form feed one pixel right
        {"~A~", 1, 7, 8},        // '~' toggles inverse and is never a glyph
        {"\x07" "A\x02", 1, 7, 8},
        {"\xE4\xB8\x80", 1, 7, 8},   // U+4E00, not in the table, still advances
        {"\x80\xBF" "A", 1, 7, 8},   // stray continuation bytes stand for nothing
    };
    for (auto &c : cases) {
        uint32_t s = measure(c.text, c.mono);
        EXPECT_EQ(font_size_width(s), c.width) << '"' << c.text << '"';
        EXPECT_EQ(font_size_height(s), c.height) << '"' << c.text << '"';
    }
}

TEST(FontPrint, NegativeStartMeasuresLikeZero)
{
    Bitmap b(32, 16);
    // The first colour is the shadow, the second the ink.
    TPixel pair[2] = {BLACK, WHITE};
    uint32_t at0 = font_print(b.bmp, 0, 0, pair, "ABC");
    // Three glyphs of 7 are 21 wide, so from -20 nearly all of the text lies left of the bitmap;
    // the size must still count from the start position.
    uint32_t left = font_print(b.bmp, -20, 0, pair, "ABC");
    EXPECT_EQ(at0, left);
}

TEST(FontPrint, DrawnAdvances)
{
    Bitmap b(64, 16);
    TPixel pair[2] = {BLACK, WHITE};
    // Set again before each proportional print, as the mode lasts for one call. The last print
    // leaves it out on purpose and gets the fixed advance of 7 instead of 9.
    font_mono = 0;
    EXPECT_EQ(font_size_width(font_print(b.bmp, 0, 0, pair, " ")), 5);
    font_mono = 0;
    EXPECT_EQ(font_size_width(font_print(b.bmp, 0, 0, pair, "A")), 7);   // 9 - (L + R)
    font_mono = 0;
    EXPECT_EQ(font_size_width(font_print(b.bmp, 0, 0, pair, "\xE4\xB8\x80")), 9);   // missing glyph
    EXPECT_EQ(font_size_width(font_print(b.bmp, 0, 0, pair, "\xE4\xB8\x80")), 7);
    EXPECT_EQ(font_mono, 1);
}

TEST(FontPrint, GlyphWithShadow)
{
    Bitmap b(10, 9);
    TPixel pair[2] = {BLACK, WHITE};
    font_print(b.bmp, 0, 0, pair, "A");
    // The shadow lies one pixel right of and below the ink, and ink wins where both fall. The roof
    // at columns 2 to 5 casts onto columns 3 to 6 of the next row, where 5 and 6 are ink, so just
    // 3 and 4 show 's'.
    EXPECT_EQ(picture(b.bmp),
              "..IIII....\n"
              ".IIssII...\n"
              ".IIs.IIs..\n"
              ".IIIIIIs..\n"
              ".IIssIIs..\n"
              ".IIs.IIs..\n"
              ".IIs.IIs..\n"
              "..ss..ss..\n"
              "..........\n");
}

TEST(FontPrint, ClipsWhereTheShadowWouldFallOutside)
{
    // a full block at x = width - 8 and y = height - 8: its last column and
    // row are dropped because their shadows would leave the bitmap
    Bitmap b(12, 9);
    TPixel pair[2] = {BLACK, WHITE};
    font_print(b.bmp, 4, 1, pair, "\xE2\x96\x88");
    EXPECT_EQ(picture(b.bmp),
              "............\n"
              "....IIIIIII.\n"
              "....IIIIIIIs\n"
              "....IIIIIIIs\n"
              "....IIIIIIIs\n"
              "....IIIIIIIs\n"
              "....IIIIIIIs\n"
              "....IIIIIIIs\n"
              ".....sssssss\n");
    // left of the bitmap: the columns (and their shadows) before x = 0 go
    Bitmap c(6, 10);
    // Columns 3 to 7 of the block land on x = 0 to 4. The first line has no shadow, as nothing
    // lies above it; from the second on, the shadow of column 4 shows at x = 5.
    font_print(c.bmp, -3, 0, pair, "\xE2\x96\x88");
    EXPECT_EQ(picture(c.bmp).substr(0, 14), "IIIII.\nIIIIIs\n");
}

TEST(FontPrint, ColourBytesSetTheInk)
{
    // Bit 0 of the byte is blue, bit 1 red and bit 2 green: 5 is 4 + 1, so green and blue.
    struct { char byte; uint8_t r, g, b; } cases[] = {
        {1, 0, 0, 255}, {2, 255, 0, 0}, {3, 255, 0, 255}, {4, 0, 255, 0},
        {5, 0, 255, 255}, {6, 255, 255, 0}, {7, 255, 255, 255},
    };
    for (auto &c : cases) {
        Bitmap b(10, 10);
        TPixel pair[2] = {BLACK, WHITE};
        // A value other than 255 shows that the new ink takes its alpha from ui.
        ui.alpha = 200;
        char text[3] = {c.byte, 'A', 0};
        font_print(b.bmp, 0, 0, pair, text);
        // The colour byte takes up no cell, so 'A' still starts at x = 0 and has ink at column 2.
        TPixel p = tigrGet(b.bmp, 2, 0);   // top row of 'A'
        EXPECT_EQ(p.r, c.r) << int(c.byte);
        EXPECT_EQ(p.g, c.g) << int(c.byte);
        EXPECT_EQ(p.b, c.b) << int(c.byte);
        EXPECT_EQ(p.a, 200);
        EXPECT_EQ(tigr_to_u32(pair[1]), tigr_to_u32(p)) << "the ink change outlives the call";
        EXPECT_TRUE(same(pair[0], BLACK));
    }
    ui.alpha = 255;
}

TEST(FontPrint, InverseFillsTheCell)
{
    Bitmap b(10, 10);
    TPixel pair[2] = {BLACK, WHITE};
    font_print(b.bmp, 0, 0, pair, "~A~");
    EXPECT_TRUE(same(tigrGet(b.bmp, 0, 0), WHITE));    // empty in 'A', so ink when inverted
    EXPECT_FALSE(same(tigrGet(b.bmp, 2, 0), WHITE));   // set in 'A', so left empty
    EXPECT_TRUE(same(tigrGet(b.bmp, 0, 7), WHITE));
}

TEST(FontPrint, MirrorAndModeLastOnePrint)
{
    Bitmap b(10, 10);
    TPixel pair[2] = {BLACK, WHITE};
    app_text_mirror = 0;
    font_mirror = 1;
    // The ink of columns 0 to 3 moves to columns 4 to 7, so x = 5 is set and x = 1 is not.
    font_print(b.bmp, 0, 0, pair, "\xE2\x96\x8C");   // left half block, mirrored: right half
    EXPECT_TRUE(same(tigrGet(b.bmp, 5, 2), WHITE));
    EXPECT_FALSE(same(tigrGet(b.bmp, 1, 2), WHITE));
    EXPECT_EQ(font_mirror, 0);
    app_text_mirror = 1;
    font_mono = 0;
    // A print that merely measures also resets both globals: the mirror to app_text_mirror, now 1,
    // and the mode to 1. Further down, even an empty text does so.
    font_print(NULL, 0, 0, NULL, "x");
    EXPECT_EQ(font_mirror, 1);
    EXPECT_EQ(font_mono, 1);
    app_text_mirror = 0;
    font_print(NULL, 0, 0, NULL, "");
    EXPECT_EQ(font_mirror, 0);
}

TEST(FontPrint, ControlIconsDrawAndControlBytesDoNot)
{
    Bitmap b(40, 10);
    TPixel pair[2] = {BLACK, WHITE};
    uint32_t s = font_print(b.bmp, 0, 0, pair, "\t");   // 9: the pointer arrow icon
    EXPECT_EQ(font_size_width(s), 7);
    EXPECT_TRUE(same(tigrGet(b.bmp, 0, 0), WHITE));
    Bitmap c(40, 10);
    // Starts at x = 8 so that ink drawn left of the start, after the backspace, would still fall
    // on the bitmap and be noticed.
    font_print(c.bmp, 8, 0, pair, "\x07\b~~\r\n");
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(tigr_to_u32(tigrGet(c.bmp, x, y)), 0u);
}

TEST(FontPrint, StopsAtTerminatorInsideCutSequence)
{
    // the bytes after the terminator must never be read as part of the sequence
    const char text[] = "A\xE2\x96\0" "BBBB";
    EXPECT_EQ(font_size_width(measure(text)), 7);
    const char *p = text + 1;
    // A cut sequence gives 0, which stands for nothing, and leaves the pointer on the terminator;
    // the next call then reports the end with -1.
    EXPECT_EQ(font_next_code(&p), 0);
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(font_next_code(&p), -1);
}

TEST(UiState, PrintMovesTheCursor)
{
    Bitmap b(100, 40);
    ui_at(b.bmp, 10, 5);
    ui_print("AB");
    EXPECT_EQ(ui.x, 24);
    EXPECT_EQ(ui.y, 5);
    ui_print("A\nB");
    // The cursor moves by the size of the printed block: x from 24 by its width 7 to 31, not back
    // to the line start at 10, and y from 5 by two lines of 8 to 21. The single line before left y
    // alone.
    EXPECT_EQ(ui.x, 31);
    EXPECT_EQ(ui.y, 21);
    EXPECT_EQ(ui.line_start, 10);
    ui_state saved;
    ui_save(&saved);
    // Target, position and ink are all overwritten here, so the values checked below can come from
    // nothing but the restore.
    ui_at(NULL, 0, 0);
    ui.ink = BLACK;
    ui_restore(&saved);
    EXPECT_EQ(ui.target, b.bmp);
    EXPECT_EQ(ui.x, 31);
    EXPECT_TRUE(same(ui.ink, WHITE));
}

namespace {
ui_pointer fake;
void fake_mouse(ui_pointer *out) { *out = fake; }
}  // namespace

TEST(UiState, MouseUpdateReportsReleases)
{
    ui_host_hooks old = ui_host;
    ui_host.mouse = fake_mouse;
    // Left counts 1 and right 2. A click is reported in the frame where a button held in the
    // previous one is up: the fourth frame has buttons 0 and prev 1, so click is 1. Each frame
    // builds on the state left by the one before, so their order matters.
    struct { int left, right, click, buttons, prev; } frames[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 1, 0, 1},
        {0, 1, 0, 2, 0}, {0, 0, 1, 0, 2}, {0, 0, 0, 0, 0},
    };
    for (auto &f : frames) {
        fake = {30, 40, f.left, f.right};
        EXPECT_EQ(ui_mouse_update(), f.click);
        EXPECT_EQ(ui.buttons, f.buttons);
        EXPECT_EQ(ui_prev_buttons, f.prev);
        EXPECT_EQ(ui.mouse_x, 30);
        EXPECT_EQ(ui.mouse_y, 40);
    }
    ui_host = old;
}
