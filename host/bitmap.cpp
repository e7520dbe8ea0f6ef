// The bitmap kit: memory bitmaps, blending, clipping, blits, text and PNG.
#include "host/bitmap.h"

#include <stdlib.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/text.h"
#include "stb_image_write.h"

// Part of stb_image_write's implementation (host/stb_impl.cpp), not its header.
extern "C" unsigned char *stbi_write_png_to_mem(const unsigned char *pixels, int stride_bytes, int x, int y, int n,
                                               int *out_len);

// Draws into 32-bit pixel bitmaps held in memory and encodes them as PNG. The drawing calls first
// clip to the bitmap and its clip rectangle, then copy or blend pixels, then record the touched
// blocks in the bitmap's dirty masks. bitmap_clear_dirty and bitmap_compose walk those masks to
// skip untouched areas; a bitmap without masks, which is the state before bitmap_track, is treated
// as drawn all over. Code that writes pix directly in a tracked bitmap must therefore call
// bitmap_dirty_rect itself. Text is drawn by tinted blits from a glyph sheet built on first use.
static void bitmap_free_window_none(Tigr *window) {}
void (*bitmap_free_window_hook)(Tigr *window) = bitmap_free_window_none;

// Asks for at least one element, so an empty bitmap still gets a real pointer and NULL can only
// mean that memory ran out. The zeroed pixels are transparent black.
static TPixel *bitmap_pixels(int w, int h)
{
    size_t n = (size_t)w * (size_t)h;
    return (TPixel *)calloc(n ? n : 1, sizeof(TPixel));
}

Tigr *tigrBitmap(int w, int h)
{
    if (w < 0 || h < 0) return NULL;
    Tigr *bmp = (Tigr *)calloc(1, sizeof *bmp);
    if (!bmp) return NULL;
    bmp->pix = bitmap_pixels(w, h);
    if (!bmp->pix) {
        free(bmp);
        return NULL;
    }
    bmp->w = w;
    bmp->h = h;
    // A negative clip size means no clip rectangle, so a new bitmap is drawable all over.
    bmp->cw = bmp->ch = -1;
    bmp->blitMode = TIGR_BLEND_ALPHA;
    return bmp;
}

void bitmap_free(Tigr *bmp)
{
    if (!bmp) return;
    // The hook runs before anything is freed, so it still sees a complete bitmap.
    if (bmp->handle) bitmap_free_window_hook(bmp);
    free(bmp->dirty);
    free(bmp->pix);
    free(bmp);
}

// --- drawn areas ----------------------------------------------------------

// Marks every block of every row.
static void bitmap_dirty_all(Tigr *bmp)
{
    if (!bmp->dirty) return;
    // Rounds up so that a partial last block gets a bit: width 100 with shift 6 makes 2 blocks and
    // the mask 3. Sixty-four blocks need the separate case because shifting a 64-bit value by 64
    // is undefined.
    int blocks = (bmp->w + (1 << bmp->dirty_shift) - 1) >> bmp->dirty_shift;
    uint64_t all = blocks >= 64 ? ~0ull : (1ull << blocks) - 1;
    for (int y = 0; y < bmp->h; y++) bmp->dirty[y] = all;
    bmp->dirty_y0 = 0;
    bmp->dirty_y1 = bmp->h;
}

static void bitmap_dirty_none(Tigr *bmp)
{
    if (!bmp->dirty) return;
    memset(bmp->dirty, 0, (size_t)bmp->h * sizeof *bmp->dirty);
    // An inverted row range stands for empty: loops over it do nothing, and the first
    // bitmap_dirty_rect narrows it to its own rows by plain minimum and maximum.
    bmp->dirty_y0 = bmp->h;
    bmp->dirty_y1 = 0;
}

// A record for the bitmap's current size: blocks of 64 pixels or more, at
// most 64 blocks a row.
static int bitmap_dirty_alloc(Tigr *bmp)
{
    // The old record is dropped first, so on failure dirty is NULL and the bitmap goes on
    // untracked, with whole-bitmap clears and composes.
    free(bmp->dirty);
    bmp->dirty = (uint64_t *)calloc(bmp->h ? (size_t)bmp->h : 1, sizeof *bmp->dirty);
    if (!bmp->dirty) return 0;
    // Width 4096 still fits 64 blocks of 64 pixels; 4097 would need 65, so the shift becomes 7 and
    // the row has 33 blocks.
    int shift = 6;
    while (((bmp->w + (1 << shift) - 1) >> shift) > 64) shift++;
    bmp->dirty_shift = shift;
    // The pixels may already hold content that no mask has seen, so all of it counts as drawn
    // until the next clear.
    bitmap_dirty_all(bmp);
    return 1;
}

int bitmap_track(Tigr *bmp) { return bmp ? bitmap_dirty_alloc(bmp) : 0; }

void bitmap_dirty_rect(Tigr *bmp, int x, int y, int w, int h)
{
    if (!bmp || !bmp->dirty || w <= 0 || h <= 0) return;
    // The far edges are computed in 64 bits, since x + w may exceed the range of int before it is
    // clipped.
    long long x0 = x, y0 = y, x1 = (long long)x + w, y1 = (long long)y + h;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > bmp->w) x1 = bmp->w;
    if (y1 > bmp->h) y1 = bmp->h;
    if (x0 >= x1 || y0 >= y1) return;
    int first = (int)(x0 >> bmp->dirty_shift), last = (int)((x1 - 1) >> bmp->dirty_shift);
    // Sets bits first to last. With shift 6, columns 70 to 199 lie in blocks 1 to 3: 15 without
    // its bit 0 gives 14. Bit 63 as the last one avoids a shift by 64.
    uint64_t mask = (last >= 63 ? ~0ull : (1ull << (last + 1)) - 1) & ~((1ull << first) - 1);
    for (long long row = y0; row < y1; row++) bmp->dirty[row] |= mask;
    if (y0 < bmp->dirty_y0) bmp->dirty_y0 = (int)y0;
    if (y1 > bmp->dirty_y1) bmp->dirty_y1 = (int)y1;
}

// Calls span(row, x0, x1) for each run of recorded blocks (all of a row when
// the bitmap is not tracked), clipped to the bitmap's width.
template <typename F> static void bitmap_dirty_spans(const Tigr *bmp, F span)
{
    if (!bmp->dirty) {
        for (int y = 0; y < bmp->h; y++) span(y, 0, bmp->w);
        return;
    }
    int s = bmp->dirty_shift;
    // The row range spares the scan of rows above and below the drawn part; it may include rows
    // whose mask is zero.
    for (int y = bmp->dirty_y0; y < bmp->dirty_y1; y++) {
        uint64_t m = bmp->dirty[y];
        while (m) {
            int first = __builtin_ctzll(m);
            // For m = 6 the run starts at bit 1 and the first clear bit above it is 3, so with
            // shift 6 the span is columns 64 to 191.
            uint64_t rest = ~m & (~0ull << first);   // the first clear bit above the run
            // A run that reaches bit 63 leaves no clear bit above it, and __builtin_ctzll is
            // undefined for zero.
            int end = rest ? __builtin_ctzll(rest) : 64;
            m = end >= 64 ? 0 : m & (~0ull << end);
            int x0 = first << s;
            long long x1 = (long long)end << s;
            // The last block may reach past the right edge: width 100 has a second block that
            // nominally ends at 128.
            if (x1 > bmp->w) x1 = bmp->w;
            if (x0 < x1) span(y, x0, (int)x1);
        }
    }
}

void bitmap_clear_dirty(Tigr *bmp)
{
    if (!bmp) return;
    if (!bmp->dirty) {
        memset(bmp->pix, 0, (size_t)bmp->w * (size_t)bmp->h * sizeof(TPixel));
        return;
    }
    // Works only if the record covers all nonzero pixels, as the rest is left untouched. The
    // record is emptied afterwards, because the spans are read from it.
    bitmap_dirty_spans(bmp, [bmp](int y, int x0, int x1) {
        memset(bmp->pix + (size_t)y * bmp->w + x0, 0, (size_t)(x1 - x0) * sizeof(TPixel));
    });
    bitmap_dirty_none(bmp);
}

// Counts whole blocks, so one plotted pixel in a wide bitmap counts as 64. An untracked bitmap
// counts in full.
long bitmap_dirty_pixels(const Tigr *bmp)
{
    long n = 0;
    if (bmp) bitmap_dirty_spans(bmp, [&n](int, int x0, int x1) { n += x1 - x0; });
    return n;
}

int tigrResize(Tigr *bmp, int w, int h)
{
    if (!bmp || w < 0 || h < 0) return 0;
    if (w == bmp->w && h == bmp->h) return 1;
    // The new block is obtained before the old one is released, so a failure returns 0 with the
    // bitmap unchanged. On success, pointers kept into the old pix are no longer valid.
    TPixel *pix = bitmap_pixels(w, h);
    if (!pix) return 0;
    // The common top-left part is kept, row by row because the row length changes; added columns
    // and rows are transparent.
    int cw = w < bmp->w ? w : bmp->w, ch = h < bmp->h ? h : bmp->h;
    for (int y = 0; y < ch; y++) memcpy(pix + (size_t)y * w, bmp->pix + (size_t)y * bmp->w, (size_t)cw * sizeof *pix);
    free(bmp->pix);
    bmp->pix = pix;
    bmp->w = w;
    bmp->h = h;
    // The masks depend on width and height and must be rebuilt. The new record marks everything,
    // which covers the copied pixels.
    if (bmp->dirty && !bitmap_dirty_alloc(bmp)) bmp->dirty = NULL;
    return 1;
}

void tigrClip(Tigr *bmp, int cx, int cy, int cw, int ch)
{
    // Stored as given, even if partly outside the bitmap; bitmap_clip_area does the intersection
    // at each draw. A negative cw or ch switches clipping off.
    bmp->cx = cx;
    bmp->cy = cy;
    bmp->cw = cw;
    bmp->ch = ch;
}

// The drawable area: the clip rectangle within the bitmap, as [x0, x1) x [y0, y1).
typedef struct bitmap_area {
    int x0, y0, x1, y1;
} bitmap_area;

// The result may be empty or inverted, so callers must test x0 against x1 and y0 against y1. On a
// bitmap 100 wide, cx = -10 with cw = 50 gives columns 0 to 39. A size of 0 is a real clip that
// lets nothing through.
static bitmap_area bitmap_clip_area(const Tigr *bmp)
{
    bitmap_area a = {0, 0, bmp->w, bmp->h};
    if (bmp->cw >= 0 && bmp->ch >= 0) {
        long long x1 = (long long)bmp->cx + bmp->cw, y1 = (long long)bmp->cy + bmp->ch;
        if (bmp->cx > a.x0) a.x0 = bmp->cx;
        if (bmp->cy > a.y0) a.y0 = bmp->cy;
        if (x1 < a.x1) a.x1 = (int)x1;
        if (y1 < a.y1) a.y1 = (int)y1;
    }
    return a;
}

TPixel tigrGet(const Tigr *bmp, int x, int y)
{
    TPixel none = {0, 0, 0, 0};
    // Reads outside the bitmap give transparent black. The clip rectangle plays no part in
    // reading.
    if (!bmp || x < 0 || y < 0 || x >= bmp->w || y >= bmp->h) return none;
    return bmp->pix[(size_t)y * bmp->w + x];
}

void tigrClear(Tigr *bmp, TPixel colour)
{
    size_t n = (size_t)bmp->w * (size_t)bmp->h;
    // Overwrites all pixels, ignoring both the clip rectangle and the blend mode.
    for (size_t i = 0; i < n; i++) bmp->pix[i] = colour;
    // An all-zero colour leaves the bitmap as bitmap_clear_dirty would, so nothing needs to stay
    // marked.
    if (tigr_to_u32(colour)) bitmap_dirty_all(bmp);
    else bitmap_dirty_none(bmp);
}

// x * y / 255, exact at 0 and 255.
static inline int bitmap_mul(int x, int y) { return (x * y + 127) / 255; }

// Blends (r, g, b) with alpha a over d. In TIGR_BLEND_ALPHA the alpha is
// composited too (a over d.a), so an opaque destination stays opaque.
static inline void bitmap_blend(TPixel *d, int r, int g, int b, int a, int mode)
{
    if (a <= 0) return;
    // Full alpha replaces the colour without arithmetic. Outside TIGR_BLEND_ALPHA the destination
    // keeps its own alpha, here and below.
    if (a >= 255) {
        d->r = (uint8_t)r;
        d->g = (uint8_t)g;
        d->b = (uint8_t)b;
        if (mode == TIGR_BLEND_ALPHA) d->a = 255;
        return;
    }
    int k = 255 - a;
    // Adding 127 rounds to nearest: 200 at alpha 128 over 100 is (25600 + 12700 + 127) / 255 =
    // 150.
    d->r = (uint8_t)((r * a + d->r * k + 127) / 255);
    d->g = (uint8_t)((g * a + d->g * k + 127) / 255);
    d->b = (uint8_t)((b * a + d->b * k + 127) / 255);
    // Alpha 128 over 128 gives 128 + 64 = 192.
    if (mode == TIGR_BLEND_ALPHA) d->a = (uint8_t)(a + (d->a * k + 127) / 255);
}

// The same blend on whole pixel words (0xAABBGGRR): red and blue, then green
// and alpha, side by side in 16-bit lanes, each (x * a + y * (255 - a) + 127)
// / 255 with the division done exactly as (v + 1 + (v >> 8)) >> 8. The
// alpha lane takes 255 as its source, giving a + d.a * (255 - a) / 255.
// Exact for every alpha, 0 (the destination) and 255 (the source) included.
static inline uint32_t bitmap_over(uint32_t d, uint32_t s, uint32_t a, int mode)
{
    uint32_t k = 255 - a;
    // The weights a and k add up to 255, so a lane holds at most 255 * 255 + 127 = 65152 and
    // cannot carry into its neighbour.
    uint32_t rb = (s & 0xFF00FFu) * a + (d & 0xFF00FFu) * k + 0x7F007Fu;
    uint32_t ga = (((s >> 8) & 0xFFu) | 0xFF0000u) * a + ((d >> 8) & 0xFF00FFu) * k + 0x7F007Fu;
    // For v = 38427 this is (38427 + 1 + 150) >> 8 = 150, the same as v / 255. The largest lane
    // value grows to 65407, still within 16 bits.
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    ga = ((ga + 0x10001u + ((ga >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t out = rb | ga << 8;
    // Other modes take the blended colour but put the destination's alpha byte back.
    return mode == TIGR_BLEND_ALPHA ? out : (out & 0xFFFFFFu) | (d & 0xFF000000u);
}

// bitmap_over along a row: from a source row (step 1) or one colour (step
// 0). With SSE2 four pixels at a time in 16-bit lanes, groups of four
// transparent source pixels skipped.
#ifdef __SSE2__
static inline __m128i bitmap_over4(__m128i d, __m128i s, int mode)
{
    // v / 255 for every 16-bit v is (v * 0x8081) >> 23.
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c127 = _mm_set1_epi16(127),
                  c8081 = _mm_set1_epi16((short)0x8081), alpha_lanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    __m128i out[2];
    // Each half widens two of the four pixels from bytes to 16-bit lanes, giving the products
    // room.
    for (int half = 0; half < 2; half++) {
        __m128i S = half ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
        __m128i D = half ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
        // Copies each pixel's alpha into all four of its lanes. This must precede the next line,
        // which overwrites the alpha lane of S with 255.
        __m128i A = _mm_shufflehi_epi16(_mm_shufflelo_epi16(S, 0xFF), 0xFF);
        S = _mm_or_si128(S, alpha_lanes);
        // The low 16 bits of the products are enough because the complete sum stays at or below
        // 65152, read as unsigned.
        __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(S, A), _mm_mullo_epi16(D, _mm_sub_epi16(c255, A))), c127);
        // The high half of the product is already a shift by 16; 7 more make the 23.
        out[half] = _mm_srli_epi16(_mm_mulhi_epu16(v, c8081), 7);
    }
    __m128i r = _mm_packus_epi16(out[0], out[1]);
    if (mode != TIGR_BLEND_ALPHA) {
        const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
        r = _mm_or_si128(_mm_andnot_si128(alpha, r), _mm_and_si128(alpha, d));
    }
    return r;
}
#endif

// Rows must hold at least one pixel, as s[0] may be read before n is looked at; the callers return
// early on empty spans. The vector and scalar paths both divide exactly, so a pixel's result does
// not depend on its place in the row.
static void bitmap_over_row(uint32_t *d, const uint32_t *s, int step, int n, int mode)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u), zero = _mm_setzero_si128();
    __m128i colour = _mm_set1_epi32((int)s[0]);
    for (; x + 4 <= n; x += 4) {
        __m128i sv = step ? _mm_loadu_si128((const __m128i *)(s + x)) : colour;
        // All 16 mask bits set means four zero alphas, so the destination is neither read nor
        // written.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, alpha), zero)) == 0xFFFF) continue;
        __m128i *dp = (__m128i *)(d + x);
        _mm_storeu_si128(dp, bitmap_over4(_mm_loadu_si128(dp), sv, mode));
    }
#endif
    // Finishes the last 0 to 3 pixels after the vector loop, or does the whole row without SSE2:
    // of 10 pixels, 8 go above and 2 here.
    for (; x < n; x++) {
        uint32_t p = s[step ? x : 0];
        if (p >> 24) d[x] = bitmap_over(d[x], p, p >> 24, mode);
    }
}

void tigrPlot(Tigr *bmp, int x, int y, TPixel c)
{
    bitmap_area a = bitmap_clip_area(bmp);
    if (x < a.x0 || y < a.y0 || x >= a.x1 || y >= a.y1) return;
    bitmap_blend(&bmp->pix[(size_t)y * bmp->w + x], c.r, c.g, c.b, c.a, bmp->blitMode);
    // A fully transparent plot changes nothing and is not recorded.
    if (c.a) bitmap_dirty_rect(bmp, x, y, 1, 1);
}

void tigrFillRect(Tigr *bmp, int x, int y, int w, int h, TPixel c)
{
    if (w <= 0 || h <= 0) return;
    bitmap_area a = bitmap_clip_area(bmp);
    long long x0 = x, y0 = y, x1 = (long long)x + w, y1 = (long long)y + h;
    if (x0 < a.x0) x0 = a.x0;
    if (y0 < a.y0) y0 = a.y0;
    if (x1 > a.x1) x1 = a.x1;
    if (y1 > a.y1) y1 = a.y1;
    // Leaving here for a transparent colour also keeps the rectangle out of the dirty record.
    if (x0 >= x1 || y0 >= y1 || c.a == 0) return;
    uint32_t colour = tigr_to_u32(c);
    for (long long yy = y0; yy < y1; yy++)
        bitmap_over_row((uint32_t *)bmp->pix + (size_t)yy * bmp->w + x0, &colour, 0, (int)(x1 - x0), bmp->blitMode);
    bitmap_dirty_rect(bmp, (int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0));
}

void tigrRect(Tigr *bmp, int x, int y, int w, int h, TPixel c)
{
    if (w <= 0 || h <= 0) return;
    // Each outline pixel once, so translucent corners are not blended twice.
    tigrFillRect(bmp, x, y, w, 1, c);
    // The height tests keep a one-row rectangle from drawing its row twice and stop the sides from
    // being drawn where no inner rows exist; the width test does the same for a single column.
    if (h > 1) tigrFillRect(bmp, x, y + h - 1, w, 1, c);
    if (h > 2) {
        tigrFillRect(bmp, x, y + 1, 1, h - 2, c);
        if (w > 1) tigrFillRect(bmp, x + w - 1, y + 1, 1, h - 2, c);
    }
}

// Clips a blit: the destination's clip area and the source's bounds. Returns 0
// when nothing is left.
static int bitmap_clip_blit(const Tigr *dst, const Tigr *src, int *dx, int *dy, int *sx, int *sy, int *w, int *h)
{
    bitmap_area a = bitmap_clip_area(dst);
    long long X = *dx, Y = *dy, SX = *sx, SY = *sy, W = *w, H = *h;
    long long shift = 0;
    // The shift moves the origin forward until it is inside both the clip area and the source.
    // With dx = -5, sx = -2, w = 20 and a clip edge of 0 it is 5, giving dx = 0, sx = 3, w = 15.
    if (a.x0 - X > shift) shift = a.x0 - X;
    if (-SX > shift) shift = -SX;
    X += shift, SX += shift, W -= shift;
    shift = 0;
    if (a.y0 - Y > shift) shift = a.y0 - Y;
    if (-SY > shift) shift = -SY;
    Y += shift, SY += shift, H -= shift;
    // The far edges are cut after the shift, as they depend on the moved origins.
    if (X + W > a.x1) W = a.x1 - X;
    if (SX + W > src->w) W = src->w - SX;
    if (Y + H > a.y1) H = a.y1 - Y;
    if (SY + H > src->h) H = src->h - SY;
    // The caller's values are written back only on success.
    if (W <= 0 || H <= 0) return 0;
    *dx = (int)X, *dy = (int)Y, *sx = (int)SX, *sy = (int)SY, *w = (int)W, *h = (int)H;
    return 1;
}

void tigrBlit(Tigr *dst, const Tigr *src, int dx, int dy, int sx, int sy, int w, int h)
{
    if (!bitmap_clip_blit(dst, src, &dx, &dy, &sx, &sy, &w, &h)) return;
    // Rows run bottom-up when a bitmap is copied onto itself further down.
    int up = dst == src && dy > sy;
    for (int i = 0; i < h; i++) {
        int row = up ? h - 1 - i : i;
        // A raw copy, alpha included, with no blending. memmove is needed because source and
        // destination may overlap within one row.
        memmove(dst->pix + (size_t)(dy + row) * dst->w + dx, src->pix + (size_t)(sy + row) * src->w + sx,
                (size_t)w * sizeof(TPixel));
    }
    bitmap_dirty_rect(dst, dx, dy, w, h);
}

void tigrBlitTint(Tigr *dst, const Tigr *src, int dx, int dy, int sx, int sy, int w, int h, TPixel t)
{
    if (!bitmap_clip_blit(dst, src, &dx, &dy, &sx, &sy, &w, &h)) return;
    int up = dst == src && dy > sy;
    for (int i = 0; i < h; i++) {
        int row = up ? h - 1 - i : i;
        const TPixel *s = src->pix + (size_t)(sy + row) * src->w + sx;
        TPixel *d = dst->pix + (size_t)(dy + row) * dst->w + dx;
        for (int x = 0; x < w; x++) {
            // Each source channel, alpha included, is scaled by the tint before blending, so
            // opaque white draws the source unchanged and tint alpha 128 draws an opaque pixel at
            // alpha 128.
            bitmap_blend(&d[x], bitmap_mul(s[x].r, t.r), bitmap_mul(s[x].g, t.g), bitmap_mul(s[x].b, t.b),
                         bitmap_mul(s[x].a, t.a), dst->blitMode);
        }
    }
    bitmap_dirty_rect(dst, dx, dy, w, h);
}

void bitmap_compose(Tigr *dst, const Tigr *src)
{
    // A bitmap composed onto itself would change its own dirty record while the spans are being
    // read from it.
    if (!dst || !src || dst == src) return;
    bitmap_area a = bitmap_clip_area(dst);
    int mode = dst->blitMode;
    // Both bitmaps share one origin: a source pixel lands at the same coordinates in dst.
    // Unrecorded source blocks are skipped, which is right as long as they are transparent.
    bitmap_dirty_spans(src, [&](int y, int x0, int x1) {
        if (y < a.y0 || y >= a.y1) return;
        if (x0 < a.x0) x0 = a.x0;
        if (x1 > a.x1) x1 = a.x1;
        if (x0 >= x1) return;
        bitmap_over_row((uint32_t *)dst->pix + (size_t)y * dst->w + x0,
                        (const uint32_t *)src->pix + (size_t)y * src->w + x0, 1, x1 - x0, mode);
        // Marks dst span by span, so its record stays as narrow as the source's.
        bitmap_dirty_rect(dst, x0, y, x1 - x0, 1);
    });
}

// --- the built-in font ----------------------------------------------------

enum { FONT_CELL_W = 6, FONT_CELL_H = 8, FONT_GLYPHS = 96, FONT_BOX = 95 };

// 5 x 7 glyphs for ASCII 32..126 and a box for everything else; bit 4 of a
// row is the leftmost pixel.
static const uint8_t font_rows[FONT_GLYPHS][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // space
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}, // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}, // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, // &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, // .
    {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}, // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}, // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, // X
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, // [
    {0x10, 0x08, 0x08, 0x04, 0x02, 0x02, 0x01}, // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, // _
    {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}, // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}, // c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}, // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, // f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}, // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}, // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}, // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}, // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}, // o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, // p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}, // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, // r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}, // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}, // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}, // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, // x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}, // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}, // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}, // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}, // ~
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}, // box
};

// The sheet pointer starts as NULL and is filled by the first print with this font.
static TigrFont font_builtin = {NULL, FONT_CELL_W, FONT_CELL_H};
TigrFont *tfont = &font_builtin;

// The glyph sheet: white opaque glyph pixels on transparent, one cell each.
static Tigr *font_sheet(TigrFont *font)
{
    // The sheet is built once and stays owned by the font. If allocation fails the pointer remains
    // NULL, so the next print tries again.
    if (font->sheet) return font->sheet;
    Tigr *sheet = tigrBitmap(FONT_GLYPHS * FONT_CELL_W, FONT_CELL_H);
    if (!sheet) return NULL;
    for (int g = 0; g < FONT_GLYPHS; g++) {
        for (int y = 0; y < 7; y++) {
            for (int x = 0; x < 5; x++) {
                // Bit 4 is tested at x = 0, so row value 0x04 lights column 2. Column 5 and row 7
                // of a cell stay transparent and separate the characters and lines.
                if (font_rows[g][y] & (0x10 >> x)) sheet->pix[(size_t)y * sheet->w + g * FONT_CELL_W + x] = tigrRGB(255, 255, 255);
            }
        }
    }
    font->sheet = sheet;
    return sheet;
}

// 'A' is 65 - 32 = 33, which starts at sheet column 198. Control characters and anything from 127
// up become the box.
static int font_glyph(uint32_t cp) { return cp >= 32 && cp < 127 ? (int)cp - 32 : FONT_BOX; }

void tigrPrint(Tigr *bmp, TigrFont *font, int x, int y, TPixel colour, const char *format, ...)
{
    if (!font) font = tfont;
    Tigr *sheet = font_sheet(font);
    if (!sheet || !bmp || !format) return;
    va_list args;
    va_start(args, format);
    const char *text = tmp_vformat(format, args);
    va_end(args);
    int cx = x, cy = y;
    for (const char *p = text; *p;) {
        // The decoder moves p past the character it returns; the loop has no other step.
        uint32_t cp = utf8_decode_next(&p);
        if (cp == '\n') {
            cx = x;
            cy += font->cell_h;
            continue;
        }
        if (cp == '\r') continue;
        // The sheet is white, so the tint supplies the text colour and its alpha. Cells outside
        // the drawable area are clipped by the blit.
        tigrBlitTint(bmp, sheet, cx, cy, font_glyph(cp) * FONT_CELL_W, 0, font->cell_w, font->cell_h, colour);
        cx += font->cell_w;
    }
}

int tigrTextWidth(TigrFont *font, const char *text)
{
    if (!font) font = tfont;
    int widest = 0, line = 0;
    for (const char *p = text ? text : ""; *p;) {
        uint32_t cp = utf8_decode_next(&p);
        if (cp == '\n') {
            line = 0;
        } else if (cp != '\r') {
            // Follows tigrPrint: a carriage return has no width and a line feed starts a new line.
            // With 6-pixel cells, "ab\nabc" is 18 wide.
            line += font->cell_w;
            if (line > widest) widest = line;
        }
    }
    return widest;
}

int tigrTextHeight(TigrFont *font, const char *text)
{
    if (!font) font = tfont;
    // Counts lines, not glyphs: empty text is one cell high, and a final line feed adds a line.
    return (text_count_char(text ? text : "", '\n') + 1) * font->cell_h;
}

// --- PNG ------------------------------------------------------------------

uint8_t *bitmap_png_encode(const Tigr *bmp, size_t *size)
{
    if (size) *size = 0;
    // The width limit of 4,194,304 pixels keeps the stride w * 4 at or below 1 << 24. Empty
    // bitmaps are refused too.
    if (!bmp || bmp->w <= 0 || bmp->h <= 0 || bmp->w > (1 << 24) / 4) return NULL;
    int len = 0;
    unsigned char *png = stbi_write_png_to_mem((const unsigned char *)bmp->pix, bmp->w * 4, bmp->w, bmp->h, 4, &len);
    if (!png || len <= 0) {
        free(png);
        return NULL;
    }
    // The size stays 0 on the failure returns above. The caller releases the returned buffer with
    // free.
    if (size) *size = (size_t)len;
    return png;
}

int tigrWritePNG(FILE *stream, const Tigr *bmp)
{
    if (!stream) return 0;
    size_t size = 0;
    uint8_t *png = bitmap_png_encode(bmp, &size);
    if (!png) return 0;
    int ok = fwrite(png, 1, size, stream) == size;
    free(png);
    // fflush comes first in the expression so that it runs even after a short write. The stream
    // stays open for the caller.
    ok = fflush(stream) == 0 && ok;
    return ok && !ferror(stream);
}
