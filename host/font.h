// The UI font and text: the built-in 8 x 8 glyph table, font_print with its
// control bytes, and the ui state (target bitmap, text cursor, colour pair,
// alpha, the mouse sample of this frame) that labels and menus draw through.
//
// Control bytes inside UI text: 1-7 ink colour (1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 white), 8 one pixel left, 10 line feed,
// 12 one pixel right, 13 back to the line start, '~' toggles inverse video.
// Other code points below 32 (9, 11, 14-31) are icon glyphs.
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

// Glyph rows: code point, bitmap (top row in the most significant byte, bit 7
// leftmost), metrics word (0 until the glyph is first drawn). Sorted by code
// point and ended by a row of three zeros.
enum { FONT_GLYPH_COUNT = 1921 };
extern uint64_t font_glyphs[FONT_GLYPH_COUNT + 1][3];

// Metrics word fields.
static inline int font_metrics_right(uint32_t m) { return (int)(m & 0xFF); }
static inline int font_metrics_sides(uint32_t m) { return (int)((m >> 8) & 0xFF); }   // L + R
static inline int font_metrics_left(uint32_t m) { return (int)((m >> 16) & 0xFF); }
static inline int font_metrics_width(uint32_t m) { return (int)((m >> 24) & 0xFF); }

// Fixed 7-pixel advance (1) or proportional (0) for the next font_print only.
extern int font_mono;
// Mirror every glyph of the next font_print in its own cell.
extern int font_mirror;
// The shell's flag that mirrors all UI text; every font_print ends by copying
// it into font_mirror. Owned by the main loop, stored here so the UI builds
// without it.
extern int app_text_mirror;

// The UI state. shadow and ink form the colour pair handed to font_print
// (colours[0] shadow, colours[1] ink).
typedef struct ui_state {
    union {
        struct {
            TPixel shadow;   // initial opaque black
            TPixel ink;      // initial opaque white
        };
        TPixel colours[2];
    };
    Tigr *target;            // bitmap that ui_print and the widgets draw into
    int x, y;                // text cursor
    int line_start;          // x to which a line break in a label returns
    int mouse_x, mouse_y;    // pointer in window pixels
    int left, right;         // 1 while the button is held
    int click;               // 1 on the frame a button was released
    int buttons;             // bit 0 left held, bit 1 right held
    int hovered;             // 1 when the last label drawn was under the pointer
    int alpha;               // alpha of colours chosen by colour bytes, and of widget lines
} ui_state;

extern ui_state ui;
extern int ui_prev_buttons;   // the previous frame's button bits

// What the UI needs of the window layer, filled in at start-up (the window
// and input modules sit above this floor). The defaults report no pointer,
// no keys and a window of unknown width (0), ignore the cursor and report
// the arrow (1) as its shape.
typedef struct ui_pointer {
    int x, y;          // window pixels
    int left, right;   // 1 while held
} ui_pointer;

typedef struct ui_host_hooks {
    void (*mouse)(ui_pointer *out);   // the current pointer (mouse_read)
    int (*escape_held)(void);         // Escape held while the main window has focus
    int (*pad_buttons)(void);         // pad 0's current button word
    void (*cursor)(int shape);        // window_cursor; 2 is the hand
    int (*window_width)(void);        // width of the main window
    int (*cursor_shape)(void);        // the current cursor shape (0 hidden)
} ui_host_hooks;

extern ui_host_hooks ui_host;

// Prints UTF-8 text; returns height << 16 | width. bmp NULL measures only
// (no glyph is looked up, colour bytes are skipped, colours may be NULL).
// A colour byte writes the new ink into colours[1], so the change outlives
// the call. Resets font_mono to 1 and font_mirror to app_text_mirror.
uint32_t font_print(Tigr *bmp, int x, int y, TPixel *colours, const char *text);

static inline int font_size_width(uint32_t size) { return (int)(size & 0xFFFF); }
static inline int font_size_height(uint32_t size) { return (int)(size >> 16); }

// The next element of UI text at *cursor: a code point (0 for a byte or
// sequence that stands for nothing), or -1 at the terminator. A sequence cut
// by the terminator stops there and yields -1 on the next call.
int font_next_code(const char **cursor);

void ui_save(ui_state *out);
void ui_restore(const ui_state *saved);
// Samples the pointer into ui (once per main-loop pass); returns ui.click.
int ui_mouse_update(void);
// Sets the target, the cursor and the line start.
void ui_at(Tigr *target, int x, int y);
// font_print at the cursor with the ui colours; the cursor moves right by the
// width, and down by the height when the text took more than one line.
void ui_print(const char *text);

// Row of a code point, -1 when the table lacks it (binary search).
int font_glyph_index(uint32_t code_point);
// Metrics word of a row, computed from its bitmap and cached on first use.
uint32_t font_glyph_metrics(int index);
// Draws one glyph row at the pen; the metrics word in proportional mode, 0 in
// fixed mode or for a negative index.
uint32_t font_draw_glyph(Tigr *bmp, int x, int y, const TPixel *colours, uint64_t inverse, int index);
// Writes the set pixels of an 8 x 8 bitmap with a one-pixel shadow below right.
void font_blit_glyph(Tigr *bmp, int x, int y, const TPixel *colours, uint64_t bits);
