// The UI composer and its layers (see ui_compose.h).
#include "app/ui_compose.h"

#include <stdlib.h>
#include <string.h>

#include "app/deck.h"
#include "app/mascot.h"
#include "app/shell_hooks.h"
#include "host/audio.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/debug.h"
#include "machine/display.h"
#include "machine/z80.h"
#include "media/tape.h"

Tigr *ui_layer;
Tigr *debug_layer;
Tigr *menu_layer;
Tigr *overlay_image;
int overlay_shown;
int ui_held_buttons;
void (*ui_compose_deck)(void) = deck_update;

static const int CMD_JOY0 = 0x4A4F5930, CMD_JOY1 = 0x4A4F5931;

// Rows at the bottom of the UI layer that the tape bar writes itself.
enum { COMPOSE_BAR_ROWS = 16 };

// --- layers ----------------------------------------------------------------

// A window-sized layer, zeroed; a tracked one starts with nothing recorded.
static Tigr *compose_layer(int w, int h, int tracked)
{
    Tigr *layer = tigrBitmap(w, h);
    if (layer && tracked && bitmap_track(layer)) bitmap_clear_dirty(layer);
    return layer;
}

static void compose_replace(Tigr **slot, Tigr *layer)
{
    if (ui.target && ui.target == *slot) ui.target = NULL;   // never left aiming at a freed layer
    bitmap_free(*slot);
    *slot = layer;
}

static int compose_w = -1, compose_h = -1;   // the window size the layers were made for

int ui_layers_create(void)
{
    Tigr *win = app_window;
    int w = win ? win->w : 0, h = win ? win->h : 0;
    compose_w = w;
    compose_h = h;
    compose_replace(&ui_layer, compose_layer(w, h, 1));
    compose_replace(&debug_layer, compose_layer(w, h, 1));
    compose_replace(&overlay_image, compose_layer(w, h, 0));
    compose_replace(&menu_layer, compose_layer(w, h, 1));
    if (!ui.target) ui.target = ui_layer;
    overlay_shown = 0;
    if (win) tigrClear(win, tigrRGBA(0, 0, 0, 255));
    return 1;
}


// --- the overlay picture ------------------------------------------------------

static int overlay_set(const uint32_t *pixels, int width, int height)
{
    Tigr *image = tigrBitmap(width, height);
    if (!image) return 0;
    memcpy(image->pix, pixels, (size_t)width * (size_t)height * sizeof(TPixel));
    bitmap_free(overlay_image);
    overlay_image = image;
    if (app_zoom_view_reset_hook) app_zoom_view_reset_hook();
    return 1;
}

int overlay_show_image(const void *bytes, size_t length)
{
    int w = 0, h = 0;
    if (!image_probe_size(bytes, length, &w, &h)) return 0;
    // Refused before decoding: the header alone can ask for gigabytes.
    if (w <= 0 || h <= 0 || w > OVERLAY_MAX_SIDE || h > OVERLAY_MAX_SIDE) return 0;
    uint32_t *pixels = image_load_fit(bytes, length, w, h, 0);
    if (!pixels) return 0;
    int ok = overlay_set(pixels, w, h);
    free(pixels);
    return ok;
}

int overlay_show_pixels(const uint32_t *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || width > OVERLAY_MAX_SIDE || height > OVERLAY_MAX_SIDE) return 0;
    return overlay_set(pixels, width, height);
}

// --- waveforms ---------------------------------------------------------------

void ui_waveforms(Tigr *layer, int n, const float *const *arrays, int count)
{
    if (!layer || n <= 0 || !arrays || count <= 0) return;
    const int W = layer->w, H = layer->h;
    uint32_t *pix = (uint32_t *)layer->pix;
    const uint32_t ink = 0x20FFFFFFu;
    for (int i = 0; i < n; i++) {
        const float *a = arrays[i];
        if (!a) continue;
        int b = (H / (n + 1)) * (i + 1);
        int prev = b, top = H, bottom = -1;
        for (int j = 0; j < W; j++) {
            double yf = b - 16.0 * (double)a[j % count];
            if (!(yf == yf)) yf = b;   // not a number: on the baseline
            // Rows beyond the layer are never written; only the direction matters there.
            int y = yf <= -1.0 ? -1 : yf >= H ? H : (int)yf;
            if (y >= 0 && y < H) pix[(size_t)y * W + j] = ink;
            for (int r = prev; r != y; r += r < y ? 1 : -1)
                if (r >= 0 && r < H) pix[(size_t)r * W + j] = ink;
            int lo = prev < y ? prev : y, hi = prev < y ? y : prev;
            if (lo < top) top = lo;
            if (hi > bottom) bottom = hi;
            prev = y;
        }
        if (top < 0) top = 0;
        if (bottom >= H) bottom = H - 1;
        if (top <= bottom) bitmap_dirty_rect(layer, 0, top, W, bottom - top + 1);
    }
}

// --- composition -------------------------------------------------------------

static void compose_debug(const char *status)
{
    tigrClear(debug_layer, tigr_from_u32(0x80000000u));
    font_print(debug_layer, 5, 22, ui.colours, status ? status : "");
    font_print(debug_layer, 5, 38, ui.colours, debug_dump_state(NULL));
    font_print(debug_layer, 5, 93, ui.colours, debug_disasm_lines(machine_cpu.pc, 22));
}

static void compose_waves(int W)
{
    int n = 1 + (ZX >= 49 ? 3 : 0) + (ZX_TURBOSOUND ? 3 : 0);
    int start = audio_write_pos - W;
    if (start < 0) start = 0;
    // A window wider than the scope's history repeats it rather than reading past it.
    int count = W < AUDIO_RING - start ? W : AUDIO_RING - start;
    const float *arrays[AUDIO_LEVELS];
    for (int i = 0; i < n; i++) arrays[i] = audio_scope[i] + start;
    ui_waveforms(ui_layer, n, arrays, count);
}

// The deck draws under an open menu but sees no buttons at all: no click, no
// button held, the previous frame's buttons up.
static void compose_deck(void)
{
    ui_held_buttons = ui.buttons;
    int left = ui.left, right = ui.right, click = ui.click, buttons = ui.buttons, prev = ui_prev_buttons;
    if (menu_count > 0) {
        ui.left = ui.right = ui.click = ui.buttons = 0;
        ui_prev_buttons = 0;
    }
    if (ui_compose_deck) ui_compose_deck();
    ui.left = left;
    ui.right = right;
    ui.click = click;
    ui.buttons = buttons;
    ui_prev_buttons = prev;
    // The tape bar stores its rows itself: let them take part.
    if (tape_inserted()) bitmap_dirty_rect(ui_layer, 0, ui_layer->h - COMPOSE_BAR_ROWS, ui_layer->w, COMPOSE_BAR_ROWS);
}

int ui_compose(const char *status)
{
    Tigr *win = app_window;
    if (!win) return 1;
    // Layers made for another size are never drawn into (one that could not
    // be made stays out until the size changes again).
    if (win->w != compose_w || win->h != compose_h) ui_layers_create();
    mouse_state m;
    mouse_read(&m);
    const int W = win->w;

    if (app_debug_overlay && debug_layer) compose_debug(status);
    if (!browser_open && !overlay_shown && ZX_WAVES && ZX_AY > 0 && ui_layer) compose_waves(W);
    if (ui_layer) compose_deck();
    if (app_debug_overlay && debug_layer) bitmap_compose(win, debug_layer);
    if (ui_layer) {
        ui.target = ui_layer;
        ui_tooltip_draw();
        bitmap_compose(win, ui_layer);
    }
    if (overlay_shown && overlay_image && app_zoom_view_hook)
        app_zoom_view_hook(win, overlay_image, ui.mouse_x, ui.mouse_y, m.buttons, -m.wheel);
    if (ZX_LOBBY && app_lobby_panel_hook) app_lobby_panel_hook(win);
    if (menu_layer && menu_run(menu_layer, m.wheel) > 0) bitmap_compose(win, menu_layer);
    if (ZX_RARURO || app_command == CMD_JOY0 || app_command == CMD_JOY1) mascot_update(win);
    return 1;
}

// --- plug points ---------------------------------------------------------------

static void compose_layers_hook(void) { ui_layers_create(); }
static void compose_hook(const char *status) { ui_compose(status); }

void ui_compose_install(void)
{
    app_ui_layers_create_hook = compose_layers_hook;
    app_ui_compose_hook = compose_hook;
}
