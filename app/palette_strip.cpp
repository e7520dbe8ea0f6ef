// The palette strip (see palette_strip.h).
#include "app/palette_strip.h"

#include <stdio.h>

#include "app/commands.h"
#include "app/palette.h"
#include "app/shell_hooks.h"
#include "host/command_slot.h"
#include "host/dialogs.h"
#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"

// The picked swatches (-1 none) and the left button of the previous pass.
static int strip_first = -1, strip_second = -1;
static int strip_prev_left;

// Swatch i covers columns x0 + 16 (i mod 8) .. +15, the top row for colours
// 0-7 and the bottom row for 8-15.
static void strip_fill(Tigr *win, int x0, int y0, int y1, TPixel colour)
{
    // The pixels are written straight into win->pix, so both loops clip to the window; in a window
    // narrower than 128 pixels the first swatches start at a negative x0. Row y1 is included,
    // column x0 + 16 is not.
    for (int y = y0 > 0 ? y0 : 0; y <= y1 && y < win->h; y++)
        for (int x = x0 > 0 ? x0 : 0; x < x0 + 16 && x < win->w; x++) win->pix[(size_t)y * win->w + x] = colour;
}

static void strip_draw(Tigr *win, const TPixel *row)
{
    // The swatches fill columns cx - 64 to cx + 63 and rows 3 to 33; the frame lies one pixel
    // outside them.
    const int cx = win->w / 2;
    for (int y = 3; y <= 33; y++) {
        tigrPlot(win, cx - 65, y, ui.ink);
        tigrPlot(win, cx + 64, y, ui.ink);
    }
    for (int x = cx - 64; x <= cx + 63; x++) {
        tigrPlot(win, x, 2, ui.ink);
        tigrPlot(win, x, 34, ui.ink);
    }
    for (int i = 0; i < 16; i++) {
        // A picked swatch blinks: while app_flash_phase is set it is painted in the row's colour
        // 15 instead of its own.
        int picked = (i == strip_first || i == strip_second) && app_flash_phase;
        int x0 = cx - 64 + 16 * (i & 7);
        if (i < 8)
            strip_fill(win, x0, 3, 17, picked ? row[15] : row[i]);
        else
            strip_fill(win, x0, 18, 33, picked ? row[15] : row[i]);
    }
}

// The swatch under the pointer, -1 for none.
static int strip_swatch_at(const Tigr *win, int x, int y)
{
    // In a window 640 wide the strip starts at 256, so x = 300, y = 20 gives dx = 44, column 2,
    // bottom row: swatch 10. A negative dx must be refused before the division, which would round
    // -5 / 16 to swatch 0.
    int dx = x - (win->w / 2 - 64);
    if (y < 2 || y > 33 || dx < 0 || dx >= 128) return -1;
    return dx / 16 + (y >= 18 ? 8 : 0);
}

// Two picks on one swatch: the colour picker, started at its colour; the
// swatch keeps its alpha.
static void strip_pick_colour(TPixel *swatch)
{
    // Red is in the lowest byte, then green and blue. A cancelled dialog leaves the swatch as it
    // was.
    uint32_t c = tigr_to_u32(*swatch);
    if (!dialog_color(&c)) return;
    swatch->r = (uint8_t)c;
    swatch->g = (uint8_t)(c >> 8);
    swatch->b = (uint8_t)(c >> 16);
}

static void strip_log(const TPixel *row, const char *name)
{
    log_printf("// %s\n", name ? name : "");
    for (int i = 0; i < 16; i++)
        log_printf("rgb(%4d,%4d,%4d),%s", row[i].r, row[i].g, row[i].b, i == 7 || i == 15 ? "\n" : "");
}

int palette_preview(Tigr *win, TPixel *row, const char *name)
{
    if (!win || !row || win->w <= 0 || win->h <= 0) return 0;
    // An open browser makes both buttons read as released, so clicks meant for it do not reach the
    // strip.
    mouse_state m;
    mouse_read(&m);
    int left = browser_open ? 0 : m.left, right = browser_open ? 0 : m.right;
    // True only on the pass where the button goes down; holding it does not pick again.
    int click = left && !strip_prev_left;
    strip_prev_left = left;
    const int cx = win->w / 2;
    int named = name && *name;

    strip_draw(win, row);

    int over = browser_open ? -1 : strip_swatch_at(win, m.x, m.y);
    if (over >= 0) {
        mouse_cursor(2);
        if (right) command_post(CW("PAL0"), NULL);
        if (click && strip_first < 0)
            strip_first = over;
        else if (click)
            strip_second = over;
    }
    // A first pick only waits here. The next click completes it: on a swatch it swaps or edits,
    // elsewhere it sets the border, where swatch 10 gives colour 2 (10 & 7). The border leaves the
    // palette alone, so changed stays 0.
    int changed = 0;
    if (click && strip_first >= 0) {
        if (strip_second >= 0) {
            if (strip_first == strip_second) {
                strip_pick_colour(&row[strip_first]);
            } else {
                TPixel t = row[strip_first];
                row[strip_first] = row[strip_second];
                row[strip_second] = t;
            }
            strip_first = strip_second = -1;
            changed = 1;
        } else if (over < 0) {
            machine_border = (uint8_t)(strip_first & 7);
            strip_first = strip_second = -1;
        }
    }

    TPixel colours[2] = {ui.colours[0], ui.colours[1]};
    if (named) {
        int w = font_size_width(font_print(NULL, 0, 0, NULL, name));
        font_print(win, cx - w / 2, 10, colours, name);
    }
    // Read after the strip and name are drawn, so it shows what is on screen; outside the window
    // it stays #000000.
    uint32_t under = 0;
    if (m.x >= 0 && m.y >= 0 && m.x < win->w && m.y < win->h) under = tigr_to_u32(win->pix[(size_t)m.y * win->w + m.x]);
    char hex[16];
    snprintf(hex, sizeof hex, "#%02x%02x%02x", under & 255, (under >> 8) & 255, (under >> 16) & 255);
    colours[1] = ui.colours[1];
    int w = font_size_width(font_print(NULL, 0, 0, NULL, hex));
    font_print(win, cx - w / 2, named ? 18 : 10, colours, hex);

    ui_state saved;
    ui_save(&saved);
    ui_at(win, cx - 72, named ? 14 : 6);
    if (ui_label(NULL, "<") && click) {
        // Adding PALETTE_ROWS - 1 steps back without going negative: row 0 wraps to the last row.
        ZX_PALETTE = (ZX_PALETTE + PALETTE_ROWS - 1) % PALETTE_ROWS;
        changed = 1;
    }
    ui_at(win, cx + 64, named ? 14 : 6);
    if (ui_label(NULL, ">") && click) {
        ZX_PALETTE = (ZX_PALETTE + 1) % PALETTE_ROWS;
        changed = 1;
    }
    ui_restore(&saved);

    // Tests left, not click, so the row is logged on every pass while the button is held, edits
    // included.
    if (left) strip_log(row, name);
    return changed;
}

static void palette_strip_pass(void)
{
    int i = ZX_PALETTE;
    if (i < 0 || i >= PALETTE_ROWS || !app_window) return;
    // ZX_PALETTE is read again instead of using i, because the arrows may have just stepped it.
    if (palette_preview(app_window, palette_table[i], palette_names[i] + 2)) palette_use(ZX_PALETTE, 1);
}

void palette_strip_install(void) { app_palette_preview_hook = palette_strip_pass; }
