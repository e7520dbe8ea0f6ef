// The zoom viewer: the kernel and sampling, the view of a picture at zoom 1,
// wheel steps about the pointer, clamping, dragging, the cached view and the
// window with no pixels.
#include <gtest/gtest.h>
#include <math.h>

#include "catalogue/zoom.h"
#include "host/bitmap.h"

namespace {

// A picture whose every pixel tells where it is (never 0).
Tigr *gradient(int w, int h)
{
    Tigr *p = tigrBitmap(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p->pix[y * w + x] = tigrRGBA((uint8_t)x, (uint8_t)y, (uint8_t)(x + y), 255);
    return p;
}

uint32_t at(const Tigr *b, int x, int y) { return tigr_to_u32(b->pix[y * b->w + x]); }

// The picture point under the pointer for the current state.
void point_under(const Tigr *pic, const Tigr *win, int mx, int my, double *px, double *py)
{
    double s = zoom_scale(pic, win->w);
    *px = zoom_state.centre_x + s * (mx - win->w / 2.0);
    *py = zoom_state.centre_y + s * (my - win->h / 2.0);
}

struct Zoom : ::testing::Test {
    void SetUp() override { zoom_view_reset(); }
    void TearDown() override
    {
        zoom_view(NULL, NULL, 0, 0, 0, 0);
        bitmap_free(zoom_state.cached);
        zoom_state.cached = NULL;
    }
};

TEST(ZoomKernel, CubicWeightsAndSampling)
{
    const struct { double x, w; } weights[] = {{0, 1}, {1, 0}, {-1, 0}, {2, 0}, {3, 0}, {0.5, 0.5625}, {-0.5, 0.5625},
                                               {1.5, -0.0625}, {-1.5, -0.0625}};
    for (const auto &c : weights) EXPECT_NEAR(zoom_cubic_weight(c.x), c.w, 1e-12) << c.x;
    Tigr *pic = gradient(16, 8);
    // On the pixel grid a sample is the pixel itself, at the edges too.
    EXPECT_EQ(zoom_sample_bicubic(pic, 5, 3), at(pic, 5, 3));
    EXPECT_EQ(zoom_sample_bicubic(pic, 0, 0), at(pic, 0, 0));
    EXPECT_EQ(zoom_sample_bicubic(pic, 15, 7), at(pic, 15, 7));
    // Half way along a straight ramp: the mean.
    TPixel mid = tigr_from_u32(zoom_sample_bicubic(pic, 5.5, 3));
    EXPECT_EQ(mid.r, 6);   // 5.5 rounded
    EXPECT_EQ(mid.g, 3);
    // Overshoot is clamped: a black pixel beside white ones.
    Tigr *spike = tigrBitmap(4, 1);
    for (int x = 0; x < 4; x++) spike->pix[x] = x == 1 ? tigrRGBA(0, 0, 0, 255) : tigrRGBA(255, 255, 255, 255);
    TPixel s = tigr_from_u32(zoom_sample_bicubic(spike, 1.5, 0));
    EXPECT_LE(s.r, 255);
    EXPECT_GE(tigr_from_u32(zoom_sample_bicubic(spike, 2.2, 0)).r, 200);
    bitmap_free(spike);
    // zoom_resample leaves pixels whose source point is outside alone.
    Tigr *target = tigrBitmap(10, 10);
    tigrClear(target, tigr_from_u32(0x12345678));
    zoom_resample(target, pic, 2, 4, 1);   // target column j shows picture column j - 3
    EXPECT_EQ(at(target, 2, 5), 0x12345678u);
    EXPECT_EQ(at(target, 3, 5), at(pic, 0, 4));
    EXPECT_EQ(at(target, 5, 5), at(pic, 2, 4));
    EXPECT_EQ(at(target, 5, 9), 0x12345678u);   // row 9 shows picture row 8: outside
    bitmap_free(target);
    bitmap_free(pic);
}

TEST_F(Zoom, AtZoomOneTheWideSideSpansTheWindowAndTheRestIsTransparent)
{
    Tigr *pic = gradient(1024, 512), *win = tigrBitmap(512, 384);
    zoom_view(win, pic, -100, -100, 0, 0);
    EXPECT_DOUBLE_EQ(zoom_state.zoom, 1);
    EXPECT_DOUBLE_EQ(zoom_scale(pic, win->w), 2);
    // Picture rows 0..511 show on window rows 64..319.
    for (int x : {0, 100, 511}) {
        EXPECT_EQ(at(win, x, 63), 0u) << x;
        EXPECT_NE(at(win, x, 64), 0u) << x;
        EXPECT_NE(at(win, x, 319), 0u) << x;
        EXPECT_EQ(at(win, x, 320), 0u) << x;
    }
    EXPECT_EQ(at(win, 0, 64), at(pic, 0, 0));
    EXPECT_EQ(at(win, 256, 192), at(pic, 512, 256));
    bitmap_free(win);
    bitmap_free(pic);
}

TEST_F(Zoom, TenStepsInAndOutKeepThePointUnderThePointer)
{
    Tigr *pic = gradient(1000, 1000), *win = tigrBitmap(400, 400);
    zoom_view(win, pic, 260, 230, 0, 0);
    double x0, y0;
    point_under(pic, win, 260, 230, &x0, &y0);
    for (int i = 0; i < 20; i++) {
        zoom_view(win, pic, 260, 230, 0, i < 10 ? 1.0f : -1.0f);
        double x, y;
        point_under(pic, win, 260, 230, &x, &y);
        EXPECT_NEAR(x, x0, 1e-6) << i;
        EXPECT_NEAR(y, y0, 1e-6) << i;
        if (i == 9) EXPECT_NEAR(zoom_state.zoom, pow(1.05, 10), 1e-9);
    }
    EXPECT_NEAR(zoom_state.zoom, 1, 1e-5);
    bitmap_free(win);
    bitmap_free(pic);
}

TEST_F(Zoom, TheZoomStaysBetweenOneAndTheLargerSide)
{
    Tigr *pic = gradient(60, 40), *win = tigrBitmap(120, 90);
    zoom_view(win, pic, 60, 45, 0, -1);
    EXPECT_DOUBLE_EQ(zoom_state.zoom, 1);
    for (int i = 0; i < 200; i++) zoom_view(win, pic, 60, 45, 0, 3);
    EXPECT_DOUBLE_EQ(zoom_state.zoom, 60);
    EXPECT_DOUBLE_EQ(zoom_state.zoom_max, 60);
    for (int i = 0; i < 200; i++) zoom_view(win, pic, 60, 45, 0, -2);
    EXPECT_DOUBLE_EQ(zoom_state.zoom, 1);
    bitmap_free(win);
    bitmap_free(pic);
}

TEST_F(Zoom, DraggingMovesThePictureWithThePointerAndStopsAtItsEdges)
{
    Tigr *pic = gradient(800, 800), *win = tigrBitmap(200, 200);
    zoom_view(win, pic, 100, 100, 0, 0);
    for (int i = 0; i < 30; i++) zoom_view(win, pic, 100, 100, 0, 1);   // in, about the middle
    double s = zoom_scale(pic, win->w), cx = zoom_state.centre_x, cy = zoom_state.centre_y;
    uint32_t under = at(win, 100, 100 + 10);
    // Press at 100, move to 140: the picture follows to the right.
    zoom_view(win, pic, 100, 100, 1, 0);
    zoom_view(win, pic, 140, 100, 1, 0);
    EXPECT_NEAR(zoom_state.centre_x, cx - 40 * s, 1e-9);
    EXPECT_NEAR(zoom_state.centre_y, cy, 1e-9);
    EXPECT_EQ(at(win, 140, 110), under);
    zoom_view(win, pic, 140, 100, 0, 0);   // let go
    EXPECT_EQ(zoom_state.dragging, 0);
    // A drag far past the left edge stops with the picture's edge at the window's.
    zoom_view(win, pic, 0, 100, 1, 0);
    zoom_view(win, pic, 199, 100, 1, 0);
    zoom_view(win, pic, 0, 100, 0, 0);
    for (int i = 0; i < 20; i++) {
        zoom_view(win, pic, 0, 100, 1, 0);
        zoom_view(win, pic, 199, 100, 1, 0);
        zoom_view(win, pic, 199, 100, 0, 0);
    }
    s = zoom_scale(pic, win->w);
    EXPECT_NEAR(zoom_state.centre_x, s * win->w / 2, 1e-9);
    // The window's first column samples picture column 0 (red counts columns).
    EXPECT_EQ(tigr_from_u32(at(win, 0, 50)).r, 0);
    EXPECT_GT(tigr_from_u32(at(win, 2, 50)).r, 0);
    bitmap_free(win);
    bitmap_free(pic);
}

TEST_F(Zoom, IdleFramesReuseTheViewAndACrosshairMarksThePointer)
{
    Tigr *pic = gradient(300, 300), *win = tigrBitmap(150, 150);
    zoom_view(win, pic, 75, 75, 0, 0);
    Tigr *cached = zoom_state.cached;
    ASSERT_NE(cached, nullptr);
    zoom_view(win, pic, 30, 40, 0, 0);
    EXPECT_EQ(zoom_state.cached, cached);
    const uint32_t cross = tigr_to_u32(tigrRGB(255, 255, 240));
    for (int d = -3; d <= 3; d++) {
        EXPECT_EQ(at(win, 30 + d, 40), cross);
        EXPECT_EQ(at(win, 30, 40 + d), cross);
    }
    EXPECT_NE(at(win, 34, 40), cross);
    EXPECT_NE(at(win, 31, 41), cross);
    // Near a corner it is clipped.
    zoom_view(win, pic, 0, 149, 0, 0);
    EXPECT_EQ(at(win, 3, 149), cross);
    zoom_view(win, pic, 75, 75, 0, 1);
    EXPECT_NE(zoom_state.cached, nullptr);
    bitmap_free(win);
    bitmap_free(pic);
}

TEST_F(Zoom, AWindowWithoutPixelsDrawsNothingAndChangesNothing)
{
    Tigr *pic = gradient(640, 480), *win = tigrBitmap(320, 240);
    zoom_view(win, pic, 100, 100, 0, 2);
    zoom_view_state before = zoom_state;
    for (auto size : {std::pair<int, int>{0, 240}, {320, 0}, {0, 0}}) {
        Tigr *minimised = tigrBitmap(size.first, size.second);
        zoom_view(minimised, pic, 5, 5, 1, 3);
        zoom_view(minimised, pic, 50, 5, 1, -3);
        EXPECT_EQ(memcmp(&before, &zoom_state, sizeof before), 0);
        bitmap_free(minimised);
    }
    // Back at its size the view goes on from where it was.
    zoom_view(win, pic, 100, 100, 0, 0);
    EXPECT_TRUE(isfinite(zoom_state.centre_x) && isfinite(zoom_state.centre_y));
    EXPECT_DOUBLE_EQ(zoom_state.zoom, before.zoom);
    // Both bitmaps NULL only clears ready; the next frame starts afresh.
    zoom_view(NULL, NULL, 0, 0, 0, 0);
    EXPECT_EQ(zoom_state.ready, 0);
    zoom_view(win, pic, 100, 100, 0, 0);
    EXPECT_DOUBLE_EQ(zoom_state.zoom, 1);
    EXPECT_DOUBLE_EQ(zoom_state.centre_x, 320);
    bitmap_free(win);
    bitmap_free(pic);
}

}  // namespace
