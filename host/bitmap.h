// The bitmap kit: RGBA memory bitmaps, blended plotting and rectangles,
// plain and tinted blits, text in the kit's own small font, PNG writing.
// Everything is clipped to the bitmap and its clip rectangle.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Red, green, blue, alpha in memory; as a 32-bit word 0xAABBGGRR.
typedef struct TPixel {
    uint8_t r, g, b, a;
} TPixel;

static inline TPixel tigrRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    TPixel p = {r, g, b, a};
    return p;
}
static inline TPixel tigrRGB(uint8_t r, uint8_t g, uint8_t b) { return tigrRGBA(r, g, b, 255); }
static inline TPixel tigr_from_u32(uint32_t w)
{
    TPixel p = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)};
    return p;
}
static inline uint32_t tigr_to_u32(TPixel p)
{
    return (uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16 | (uint32_t)p.a << 24;
}

// Blend modes: keep the destination's alpha, or blend alpha like a colour.
enum { TIGR_KEEP_ALPHA = 0, TIGR_BLEND_ALPHA = 1 };

// The bitmap record. A window record (host/window) begins with this header,
// its handle set.
typedef struct Tigr {
    int w, h;             // size in pixels
    int cx, cy, cw, ch;   // clip rectangle; cw and ch -1 mean the whole bitmap
    TPixel *pix;          // w x h, row-major, owned
    void *handle;         // OS window, NULL for a plain bitmap
    int blitMode;         // TIGR_BLEND_ALPHA for plain bitmaps
    // Where a tracked bitmap was drawn (bitmap_track): one word per row, bit k
    // set when column block k (1 << dirty_shift pixels wide) may hold a pixel
    // that is not 0. NULL for bitmaps that are not tracked.
    uint64_t *dirty;
    int dirty_shift;
    int dirty_y0, dirty_y1;   // the rows [y0, y1) that may have bits set
} Tigr;

// A zero-filled bitmap (clip whole, TIGR_BLEND_ALPHA); NULL when w or h is
// negative or memory runs out. 0 x 0 is allowed.
Tigr *tigrBitmap(int w, int h);
// Frees pixels and record; a window (handle set) is first closed through
// bitmap_free_window_hook. NULL is ignored.
void bitmap_free(Tigr *bmp);
// Filled by the window layer at start-up; default does nothing.
extern void (*bitmap_free_window_hook)(Tigr *window);

// New size; the overlapping pixels kept, the rest zero. 1 on success, 0 when
// memory runs out (the bitmap then stays as it was).
int tigrResize(Tigr *bmp, int w, int h);
// Sets the clip rectangle (w or h -1: whole bitmap).
void tigrClip(Tigr *bmp, int cx, int cy, int cw, int ch);

TPixel tigrGet(const Tigr *bmp, int x, int y);      // zero outside the bitmap
void tigrClear(Tigr *bmp, TPixel colour);           // whole bitmap, no blending
void tigrPlot(Tigr *bmp, int x, int y, TPixel colour);
void tigrFillRect(Tigr *bmp, int x, int y, int w, int h, TPixel colour);
void tigrRect(Tigr *bmp, int x, int y, int w, int h, TPixel colour);  // 1-pixel outline

// Plain copy of src (sx, sy, w, h) to dst (dx, dy): no blending, clipped to the
// destination clip and the source bounds.
void tigrBlit(Tigr *dst, const Tigr *src, int dx, int dy, int sx, int sy, int w, int h);
// Each source pixel multiplied channel by channel by the tint, then blended by
// the resulting alpha.
void tigrBlitTint(Tigr *dst, const Tigr *src, int dx, int dy, int sx, int sy, int w, int h, TPixel tint);

// --- drawn areas -----------------------------------------------------------
//
// A layer drawn anew each frame over a large window is mostly empty. A tracked
// bitmap remembers, per row and per block of columns, where it was drawn
// since it was last cleared, so that clearing and composing it touch only
// those blocks. Every operation of this kit (and font_print) records what it
// draws; code that writes pixels itself calls bitmap_dirty_rect (writing 0
// needs no record).

// Starts tracking (the whole bitmap counts as drawn); 0 when memory runs out
// (the bitmap is then simply not tracked).
int bitmap_track(Tigr *bmp);
// Records the rectangle as drawn (clipped to the bitmap); nothing when the
// bitmap is not tracked.
void bitmap_dirty_rect(Tigr *bmp, int x, int y, int w, int h);
// Every pixel becomes 0: only the recorded blocks of a tracked bitmap are
// cleared, and its record is emptied.
void bitmap_clear_dirty(Tigr *bmp);
// Blends src over dst at the same coordinates (as tigrBlitTint with a white
// tint from (0, 0)); of a tracked src only the recorded blocks.
void bitmap_compose(Tigr *dst, const Tigr *src);
// Number of pixels inside the recorded blocks (all pixels when not tracked).
long bitmap_dirty_pixels(const Tigr *bmp);

// --- text -----------------------------------------------------------------

typedef struct TigrFont {
    Tigr *sheet;        // glyph sheet, made on first use
    int cell_w, cell_h; // advance and line height
} TigrFont;

// The kit's built-in font (6 x 8 cells, ASCII; other code points show a box).
extern TigrFont *tfont;

// Formats and prints UTF-8 text at (x, y) in the colour ('\n' starts a new
// line at x). font NULL means tfont.
void tigrPrint(Tigr *bmp, TigrFont *font, int x, int y, TPixel colour, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
int tigrTextWidth(TigrFont *font, const char *text);   // widest line
int tigrTextHeight(TigrFont *font, const char *text);  // lines x line height

// --- PNG ------------------------------------------------------------------

// 8-bit RGBA PNG to an open stream (flushed and checked); 0 on failure.
int tigrWritePNG(FILE *stream, const Tigr *bmp);
// The same PNG in a new heap buffer for file_write; NULL on failure.
uint8_t *bitmap_png_encode(const Tigr *bmp, size_t *size);
