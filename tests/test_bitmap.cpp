// The bitmap kit: clipping at the edges, blending, blits, text and PNG.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "host/bitmap.h"
#include "host/font.h"
#include "stb_image.h"

namespace {

// Both colours are opaque, so a blend over either leaves alpha at 255 and the pixel counts below
// react to colour alone.
const TPixel kBlack = {0, 0, 0, 255};
const TPixel kRed = {255, 0, 0, 255};

// Compares the packed value, so alpha counts too: transparent black and opaque black differ.
bool same(TPixel a, TPixel b) { return tigr_to_u32(a) == tigr_to_u32(b); }

// Counts pixels that differ from the colour.
int count_not(const Tigr *b, TPixel c)
{
    // Walks the whole pixel array and takes no notice of the clip, so a stray write outside a clip
    // is counted as well.
    int n = 0;
    for (int i = 0; i < b->w * b->h; i++) n += !same(b->pix[i], c);
    return n;
}

// Gives each test a fresh 8 x 6 bitmap (48 pixels). TearDown also runs when the assertion in SetUp
// fails, so bitmap_free must accept a null pointer.
struct BitmapTest : ::testing::Test {
    Tigr *bmp = nullptr;
    void SetUp() override
    {
        bmp = tigrBitmap(8, 6);
        ASSERT_NE(bmp, nullptr);
    }
    void TearDown() override { bitmap_free(bmp); }
};

TEST_F(BitmapTest, NewBitmapIsZeroWithWholeClip)
{
    EXPECT_EQ(bmp->w, 8);
    EXPECT_EQ(bmp->h, 6);
    // A clip size of -1 stands for "the whole bitmap"; it is not a measured width or height.
    EXPECT_EQ(bmp->cw, -1);
    EXPECT_EQ(bmp->ch, -1);
    EXPECT_EQ(bmp->blitMode, TIGR_BLEND_ALPHA);
    EXPECT_EQ(bmp->handle, nullptr);
    EXPECT_EQ(count_not(bmp, tigrRGBA(0, 0, 0, 0)), 0);
    EXPECT_EQ(tigrBitmap(-1, 4), nullptr);
    // A size of 0 x 0 is a valid bitmap, unlike a negative one, and drawing on it must find
    // nothing to write.
    Tigr *empty = tigrBitmap(0, 0);
    ASSERT_NE(empty, nullptr);
    tigrFillRect(empty, 0, 0, 5, 5, kRed);
    bitmap_free(empty);
}

TEST_F(BitmapTest, PlotStaysInsideClipAndBitmap)
{
    tigrClear(bmp, kBlack);
    // The last valid pixel is (7, 5). The 1 << 30 rows need the bounds test to come before any
    // index is worked out, because y * 8 would no longer fit an int.
    struct {
        int x, y;
        bool drawn;
    } whole[] = {{0, 0, true}, {7, 5, true}, {8, 5, false}, {7, 6, false}, {-1, 0, false}, {0, -1, false},
                 {1 << 30, 1 << 30, false}, {-(1 << 30), 3, false}};
    for (auto &p : whole) {
        tigrClear(bmp, kBlack);
        tigrPlot(bmp, p.x, p.y, kRed);
        EXPECT_EQ(count_not(bmp, kBlack), p.drawn ? 1 : 0) << p.x << "," << p.y;
    }
    tigrClip(bmp, 2, 1, 4, 3);  // x 2..5, y 1..3
    // Two opposite corners of the clip, then one point just beyond its left, right, bottom and top
    // sides.
    struct {
        int x, y;
        bool drawn;
    } clipped[] = {{2, 1, true}, {5, 3, true}, {1, 1, false}, {6, 3, false}, {5, 4, false}, {2, 0, false}};
    for (auto &p : clipped) {
        tigrClear(bmp, kBlack);
        tigrPlot(bmp, p.x, p.y, kRed);
        EXPECT_EQ(count_not(bmp, kBlack), p.drawn ? 1 : 0) << p.x << "," << p.y;
    }
    tigrClip(bmp, 6, 4, 10, 10);  // clip reaching past the bitmap
    tigrClear(bmp, kBlack);
    tigrFillRect(bmp, 0, 0, 100, 100, kRed);
    // On an 8 x 6 bitmap the clip leaves x 6..7 and y 4..5, hence 4 pixels.
    EXPECT_EQ(count_not(bmp, kBlack), 4);
}

TEST_F(BitmapTest, BlendingByAlpha)
{
    tigrClear(bmp, tigrRGB(0, 0, 255));
    // Alpha 128 takes 128 of the red and leaves 255 - 128 = 127 of the blue.
    tigrPlot(bmp, 0, 0, tigrRGBA(255, 0, 0, 128));
    TPixel p = tigrGet(bmp, 0, 0);
    EXPECT_EQ(p.r, 128);
    EXPECT_EQ(p.b, 127);
    EXPECT_EQ(p.a, 255);  // opaque stays opaque
    tigrPlot(bmp, 1, 0, tigrRGBA(255, 0, 0, 0));
    EXPECT_TRUE(same(tigrGet(bmp, 1, 0), tigrRGB(0, 0, 255)));

    tigrClear(bmp, tigrRGBA(0, 0, 0, 0));
    tigrPlot(bmp, 0, 0, tigrRGBA(200, 0, 0, 128));
    EXPECT_EQ(tigrGet(bmp, 0, 0).a, 128);  // alpha composited in the default mode
    // In this mode the destination's alpha is left as it was, so a half transparent plot on a
    // cleared pixel still ends with alpha 0.
    bmp->blitMode = TIGR_KEEP_ALPHA;
    tigrPlot(bmp, 1, 0, tigrRGBA(200, 0, 0, 128));
    EXPECT_EQ(tigrGet(bmp, 1, 0).a, 0);
}

TEST_F(BitmapTest, FillAndOutlineAtEdges)
{
    tigrClear(bmp, kBlack);
    // The square spans -2..2 both ways; what remains is 0..2, or 3 x 3 = 9 pixels.
    tigrFillRect(bmp, -2, -2, 5, 5, kRed);
    EXPECT_EQ(count_not(bmp, kBlack), 9);
    EXPECT_TRUE(same(tigrGet(bmp, 2, 2), kRed));
    EXPECT_TRUE(same(tigrGet(bmp, 3, 0), kBlack));
    tigrClear(bmp, kBlack);
    // None of these three fills may draw: zero width, negative height, and an x beyond the bitmap
    // whose sum with the width does not fit an int.
    tigrFillRect(bmp, 2, 2, 0, 3, kRed);
    tigrFillRect(bmp, 2, 2, 3, -1, kRed);
    tigrFillRect(bmp, 0x7FFFFFF0, 0, 0x7FFFFFF0, 2, kRed);  // no overflow
    EXPECT_EQ(count_not(bmp, kBlack), 0);

    // A translucent outline: every edge pixel blended exactly once.
    TPixel half = tigrRGBA(255, 255, 255, 128);
    tigrRect(bmp, 1, 1, 5, 4, half);
    // Taken from the middle of the top edge, away from the corners. A corner drawn by both a row
    // and a column would be blended twice and come out brighter than this sample.
    TPixel edge = tigrGet(bmp, 3, 1);
    EXPECT_EQ(edge.r, 128);
    for (int y = 1; y <= 4; y++) {
        for (int x = 1; x <= 5; x++) {
            bool on_edge = x == 1 || x == 5 || y == 1 || y == 4;
            EXPECT_TRUE(same(tigrGet(bmp, x, y), on_edge ? edge : kBlack)) << x << "," << y;
        }
    }
    // The outline of 5 x 4 has 2 * 5 + 2 * 4 - 4 = 14 pixels, each corner counted once.
    EXPECT_EQ(count_not(bmp, kBlack), 14);
    tigrClear(bmp, kBlack);
    // Inside the bitmap lie (6, 4) and (7, 4) of the top edge and (6, 5) of the left edge; (7, 5)
    // is interior and stays black.
    tigrRect(bmp, 6, 4, 5, 5, kRed);  // mostly outside: only what is inside shows
    EXPECT_EQ(count_not(bmp, kBlack), 3);
}

// A 4 x 4 source whose pixels encode their coordinates; alpha 0 in one corner.
Tigr *coded_source()
{
    // Red is x * 10 and green is y * 10, so a copied pixel tells where it came from. The constant
    // blue of 7 makes even pixel (0, 0) differ from black, which the counts rely on. The caller
    // frees the bitmap.
    Tigr *src = tigrBitmap(4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) src->pix[y * 4 + x] = tigrRGBA((uint8_t)(x * 10), (uint8_t)(y * 10), 7, 255);
    src->pix[0].a = 0;
    return src;
}

TEST_F(BitmapTest, BlitClipsToDestinationClipAndSourceBounds)
{
    Tigr *src = coded_source();
    tigrClear(bmp, kBlack);
    tigrBlit(bmp, src, 0, 0, 0, 0, 4, 4);
    EXPECT_TRUE(same(tigrGet(bmp, 0, 0), src->pix[0]));  // plain copy: alpha 0 copied too
    EXPECT_TRUE(same(tigrGet(bmp, 3, 3), src->pix[15]));

    tigrClear(bmp, kBlack);
    // A destination of -1 must move the source start along by the same amount, so source (1, 1)
    // lands on (0, 0) and 3 x 3 pixels are left.
    tigrBlit(bmp, src, -1, -1, 0, 0, 4, 4);  // off the top left
    EXPECT_TRUE(same(tigrGet(bmp, 0, 0), src->pix[1 * 4 + 1]));
    EXPECT_EQ(count_not(bmp, kBlack), 9);

    tigrClear(bmp, kBlack);
    tigrBlit(bmp, src, 6, 4, -2, 0, 10, 10);  // sx -2 shifts the copy past the right edge
    EXPECT_EQ(count_not(bmp, kBlack), 0);
    tigrClear(bmp, kBlack);
    // The negative source start moves the destination to (2 + 2, 1 + 1) = (4, 2), and the size of
    // 10 is cut to the 4 x 4 source. That fills x 4..7 and y 2..5, exactly up to the bitmap's
    // corner.
    tigrBlit(bmp, src, 2, 1, -2, -1, 10, 10);
    EXPECT_TRUE(same(tigrGet(bmp, 4, 2), src->pix[0]));
    EXPECT_TRUE(same(tigrGet(bmp, 3, 2), kBlack));
    EXPECT_EQ(count_not(bmp, kBlack), 16);  // the whole source, cut by nothing

    tigrClear(bmp, kBlack);
    tigrClip(bmp, 1, 1, 2, 2);
    tigrBlit(bmp, src, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(count_not(bmp, kBlack), 4);
    // Clipping must skip source pixels too: destination (1, 1) receives source (1, 1), index 1 * 4
    // + 1 = 5, not the source's first pixel.
    EXPECT_TRUE(same(tigrGet(bmp, 1, 1), src->pix[5]));
    bitmap_free(src);
}

TEST_F(BitmapTest, BlitOntoItselfOverlapping)
{
    Tigr *b = coded_source();
    // The rows have to be copied from the bottom up or through a buffer. From the top down, row 0
    // would overwrite row 1 before it was read, and green would be 0 everywhere instead of 0, 10,
    // 20 in rows 1 to 3.
    tigrBlit(b, b, 0, 1, 0, 0, 4, 3);  // one row down
    for (int y = 1; y < 4; y++) EXPECT_EQ(tigrGet(b, 2, y).g, (y - 1) * 10) << y;
    bitmap_free(b);
}

TEST_F(BitmapTest, TintMultipliesThenBlends)
{
    Tigr *src = tigrBitmap(2, 1);
    src->pix[0] = tigrRGB(255, 255, 255);
    src->pix[1] = tigrRGBA(255, 255, 255, 0);
    tigrClear(bmp, kBlack);
    // The tint scales each source channel, alpha included: opaque white becomes red with alpha
    // 128, which over black gives 128.
    tigrBlitTint(bmp, src, 0, 0, 0, 0, 2, 1, tigrRGBA(255, 0, 0, 128));
    TPixel p = tigrGet(bmp, 0, 0);
    EXPECT_EQ(p.r, 128);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.a, 255);
    EXPECT_TRUE(same(tigrGet(bmp, 1, 0), kBlack));  // transparent source: untouched

    src->pix[0] = tigrRGB(200, 100, 50);
    tigrBlitTint(bmp, src, -1, 5, 0, 0, 2, 1, tigrRGB(128, 128, 128));  // only pix[1] lands, transparent
    // The one pixel counted is the red left at (0, 0) by the first tinted blit.
    EXPECT_EQ(count_not(bmp, kBlack), 1);
    tigrBlitTint(bmp, src, 7, 5, 0, 0, 2, 1, tigrRGB(128, 128, 128));  // cut at the right edge
    p = tigrGet(bmp, 7, 5);
    // Each channel is scaled by 128 / 255 and rounded down: 200 gives 100, 100 gives 50 and 50
    // gives 25.
    EXPECT_EQ(p.r, 100);
    EXPECT_EQ(p.g, 50);
    EXPECT_EQ(p.b, 25);
    bitmap_free(src);
}

TEST_F(BitmapTest, ResizeKeepsTheOverlap)
{
    tigrClear(bmp, kRed);
    ASSERT_EQ(tigrResize(bmp, 10, 3), 1);
    EXPECT_EQ(bmp->w, 10);
    EXPECT_EQ(bmp->h, 3);
    EXPECT_TRUE(same(tigrGet(bmp, 7, 2), kRed));
    EXPECT_TRUE(same(tigrGet(bmp, 8, 0), tigrRGBA(0, 0, 0, 0)));
    // The overlap is 8 x 3, so the new columns 8 and 9 are zero in all 3 rows.
    EXPECT_EQ(count_not(bmp, kRed), 2 * 3);
}

TEST_F(BitmapTest, PrintDrawsGlyphsInTheirCells)
{
    Tigr *b = tigrBitmap(24, 16);
    tigrClear(b, kBlack);
    tigrPrint(b, tfont, 0, 0, kRed, "%s", "+");
    int red = 0;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 24; x++) {
            bool is_red = same(tigrGet(b, x, y), kRed);
            if (is_red) {
                // A glyph's cell is 6 x 8 pixels; nothing may spill into the neighbouring cell or
                // the next line.
                EXPECT_TRUE(x < 6 && y < 8) << x << "," << y;
            }
            red += is_red;
        }
    }
    EXPECT_EQ(red, 9);  // the plus: 5 across and 4 more down
    tigrClear(b, kBlack);
    tigrPrint(b, NULL, 0, 0, kRed, "%c\n%d", 'a', 1);
    EXPECT_GT(count_not(b, kBlack), 0);
    tigrClear(b, kBlack);
    // The two bytes are the UTF-8 form of a single character.
    tigrPrint(b, tfont, 0, 0, kRed, "\xC3\xA9");  // not in the font: a box
    EXPECT_EQ(count_not(b, kBlack), 20);
    tigrPrint(b, tfont, -3, 12, kRed, "edge");  // partly outside: clipped
    // The width is that of the longest line, 2 characters of 6 pixels; the height is 2 lines of 8.
    EXPECT_EQ(tigrTextWidth(tfont, "ab\nc"), 12);
    EXPECT_EQ(tigrTextHeight(tfont, "ab\nc"), 16);
    bitmap_free(b);
}

TEST_F(BitmapTest, PngRoundTrip)
{
    Tigr *b = tigrBitmap(5, 3);
    // The channels follow different series, so swapped channels show up. Alpha runs from 0 to 224,
    // so colours under transparent pixels must survive too.
    for (int i = 0; i < 15; i++) b->pix[i] = tigrRGBA((uint8_t)(i * 17), (uint8_t)(255 - i), (uint8_t)(i * 3), (uint8_t)(i * 16));
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(tigrWritePNG(f, b), 1);
    long size = ftell(f);
    ASSERT_GT(size, 8);
    rewind(f);
    std::vector<unsigned char> png((size_t)size);
    ASSERT_EQ(fread(png.data(), 1, png.size(), f), png.size());
    fclose(f);
    EXPECT_EQ(memcmp(png.data(), "\x89PNG", 4), 0);
    int w = 0, h = 0, comp = 0;
    // Four channels are requested for the output, while comp reports what the file itself holds; 4
    // there shows that alpha was stored.
    unsigned char *back = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &comp, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(comp, 4);
    EXPECT_EQ(memcmp(back, b->pix, 15 * 4), 0);
    stbi_image_free(back);

    size_t mem_size = 0;
    uint8_t *mem = bitmap_png_encode(b, &mem_size);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem_size, png.size());
    free(mem);

    // On Linux this device opens normally but refuses the data. So small a PNG can sit in the
    // stdio buffer, so the error may not appear before a flush.
    FILE *full = fopen("/dev/full", "wb");
    if (full) {
        EXPECT_EQ(tigrWritePNG(full, b), 0);  // the failed write is reported
        fclose(full);
    }
    Tigr *empty = tigrBitmap(0, 0);
    EXPECT_EQ(bitmap_png_encode(empty, &mem_size), nullptr);
    bitmap_free(empty);
    bitmap_free(b);
}

// The hook is a plain function pointer without a context argument, so the window it received is
// noted in a global.
Tigr *freed_window;
void note_window(Tigr *w) { freed_window = w; }

TEST_F(BitmapTest, FreeingAWindowGoesThroughTheHook)
{
    Tigr *w = tigrBitmap(2, 2);
    // A handle that is not null marks the bitmap as a window. The value 1 is no real object, so
    // the hook has to be replaced before the bitmap is freed.
    w->handle = (void *)1;
    void (*saved)(Tigr *) = bitmap_free_window_hook;
    bitmap_free_window_hook = note_window;
    bitmap_free(w);
    EXPECT_EQ(freed_window, w);
    freed_window = nullptr;
    Tigr *plain = tigrBitmap(2, 2);
    bitmap_free(plain);
    EXPECT_EQ(freed_window, nullptr);
    bitmap_free(nullptr);
    // The hook is global state; putting it back keeps the later tests independent of this one.
    bitmap_free_window_hook = saved;
}

// --- drawn areas ------------------------------------------------------------

// True when every pixel that is not 0 lies in a recorded block.
bool recorded_covers_drawing(const Tigr *b)
{
    // The record is a range of rows, dirty_y1 excluded, with one bit mask per row. With a shift of
    // 6, x = 130 belongs to bit 2, pixels 128..191. Blocks recorded without need pass; only a
    // drawn pixel outside the record fails.
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            if (!tigr_to_u32(b->pix[(size_t)y * b->w + x])) continue;
            bool in_rows = y >= b->dirty_y0 && y < b->dirty_y1;
            if (!in_rows || !((b->dirty[y] >> (x >> b->dirty_shift)) & 1)) return false;
        }
    return true;
}

// Random drawing of every kind, partly off the bitmap, on tracked layers of
// two widths (blocks of 64 and of 128 pixels): what was drawn is always
// recorded, composing only the record gives exactly the full tinted blit,
// and clearing the record leaves nothing.
TEST(BitmapTracking, RecordsEveryDrawingAndComposesLikeAFullBlit)
{
    // In blocks of 64 pixels a row of 300 takes 5 bits, but one of 5000 would take 79; blocks of
    // 128 bring that down to 40.
    for (int width : {300, 5000}) {
        Tigr *layer = tigrBitmap(width, 70);
        ASSERT_TRUE(bitmap_track(layer));
        // Tracking starts with everything recorded, which would hide any missed block, so the
        // record is emptied first.
        bitmap_clear_dirty(layer);
        EXPECT_EQ(bitmap_dirty_pixels(layer), 0);
        Tigr *sprite = tigrBitmap(9, 5);
        // The largest product, 44 * 0x050301, does not carry into the top byte, so every sprite
        // pixel keeps 0x80 there.
        for (int i = 0; i < 45; i++) sprite->pix[i] = tigr_from_u32(0x80000000u | (uint32_t)i * 0x050301u);
        uint32_t seed = 7;
        // A fixed seed makes the series repeatable. The shift drops the weak low bits and also
        // keeps the value below 2^24, so the int is never negative and the remainder lies in
        // 0..n-1.
        auto rnd = [&](int n) { return (int)((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
        TPixel ink[2] = {kBlack, tigrRGBA(255, 255, 224, 200)};
        for (int op = 0; op < 400; op++) {
            int x = rnd(width + 40) - 20, y = rnd(110) - 20;
            TPixel c = tigrRGBA((uint8_t)rnd(256), (uint8_t)rnd(256), (uint8_t)rnd(256), (uint8_t)rnd(256));
            switch (op % 6) {
            case 0: tigrPlot(layer, x, y, c); break;
            case 1: tigrFillRect(layer, x, y, rnd(90), rnd(30), c); break;
            case 2: tigrBlit(layer, sprite, x, y, 0, 0, 9, 5); break;
            case 3: tigrBlitTint(layer, sprite, x, y, 1, 1, 8, 4, c); break;
            case 4: tigrPrint(layer, NULL, x, y, c, "K%d", op); break;
            case 5: font_print(layer, x, y, ink, "\x15 Ab"); break;
            }
            // Checked after every operation, so a failure names the one that drew outside the
            // record.
            ASSERT_TRUE(recorded_covers_drawing(layer)) << "width " << width << " op " << op;
        }
        if (width > 1000) EXPECT_LT(bitmap_dirty_pixels(layer), (long)width * 70);

        Tigr *full = tigrBitmap(width, 70), *part = tigrBitmap(width, 70);
        for (int i = 0; i < width * 70; i++) full->pix[i] = part->pix[i] = tigr_from_u32(0xFF000000u | (uint32_t)i * 2654435761u);
        // An opaque white tint changes no channel, so this is the plain alpha blend of the whole
        // layer that bitmap_compose has to match byte for byte, rounding included.
        tigrBlitTint(full, layer, 0, 0, 0, 0, width, 70, tigrRGBA(255, 255, 255, 255));
        bitmap_compose(part, layer);
        EXPECT_EQ(memcmp(full->pix, part->pix, (size_t)width * 70 * sizeof(TPixel)), 0) << "width " << width;

        bitmap_clear_dirty(layer);
        // Clearing wipes the pixels of the recorded blocks, so a block missing from the record
        // would leave its drawing behind here.
        EXPECT_EQ(count_not(layer, tigrRGBA(0, 0, 0, 0)), 0);
        EXPECT_EQ(bitmap_dirty_pixels(layer), 0);
        bitmap_free(full);
        bitmap_free(part);
        bitmap_free(sprite);
        bitmap_free(layer);
    }
}

// A label's worth of drawing in a large layer records one block of its rows;
// a clear to a colour records everything, a clear to 0 nothing; a resized
// layer stays tracked with everything recorded.
TEST(BitmapTracking, RecordSizeFollowsTheDrawing)
{
    Tigr *layer = tigrBitmap(960, 540);
    ASSERT_TRUE(bitmap_track(layer));
    EXPECT_EQ(bitmap_dirty_pixels(layer), 960L * 540);
    tigrClear(layer, tigrRGBA(0, 0, 0, 0));
    EXPECT_EQ(bitmap_dirty_pixels(layer), 0);
    TPixel ink[2] = {kBlack, kRed};
    font_print(layer, 5, 5, ink, "Hi");
    // Both letters fit in the first block of 64 pixels, and 9 rows are recorded: 576 pixels out of
    // 518,400.
    EXPECT_EQ(bitmap_dirty_pixels(layer), 64L * 9);
    tigrFillRect(layer, 10, 10, 5, 5, tigrRGBA(255, 0, 0, 0));  // transparent: nothing drawn
    EXPECT_EQ(bitmap_dirty_pixels(layer), 64L * 9);
    tigrClear(layer, tigr_from_u32(0x80000000u));
    EXPECT_EQ(bitmap_dirty_pixels(layer), 960L * 540);
    ASSERT_EQ(tigrResize(layer, 961, 2), 1);
    // 961 pixels need a sixteenth block that holds a single pixel; it must count as 1, not 64, to
    // give 1,922.
    EXPECT_EQ(bitmap_dirty_pixels(layer), 961L * 2);
    ASSERT_TRUE(recorded_covers_drawing(layer));
    Tigr *plain = tigrBitmap(3, 2);
    bitmap_dirty_rect(plain, 0, 0, 3, 2);  // not tracked: nothing to record
    // An untracked bitmap counts as drawn all over, 3 * 2 pixels.
    EXPECT_EQ(bitmap_dirty_pixels(plain), 6);
    bitmap_free(plain);
    bitmap_free(layer);
}

}  // namespace
