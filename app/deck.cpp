// The overlay deck's frame, its left panel and the about box (see deck.h).
#include "app/deck.h"

#include "app/app.h"
#include "app/commands.h"
#include "app/deck_buttons.h"
#include "app/deck_strip.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/display.h"

// Width of the band at either edge that brings the panels in.
static const int DECK_BAND = 62;

static float deck_level;      // 0 out .. 1 in
static int deck_started;      // the level has been set once

float deck_level_now(void) { return deck_level; }

// A button: a label that acts on a click while the pointer is over it.
static int deck_button(const char *tooltip, const char *text) { return ui_label(tooltip, text) && ui.click; }

// The left panel: its translucent box and edge line, the browser button (or
// the folder scan), then the column of the loaded catalogue entry.
static void deck_left_panel(Tigr *layer, float level)
{
    const int H = layer->h;
    float t = level < 0 ? 0 : level > 1 ? 1 : level;
    tigrFillRect(layer, -1, -1, (int)(level * DECK_BAND), H + 2, tigrRGBA(0, 0, 0, (uint8_t)(level * 192)));
    tigrFillRect(layer, (int)(level * DECK_BAND - 2), -1, 1, H + 3, tigrRGBA(255, 255, 255, (uint8_t)(level * 240)));

    float xL = (6.5f * t - 6) * 11, yL = (7 * t - 4) * 11 + 2;
    ui_at(layer, (int)(xL - 2), (int)(yL - 32.5f));
    int local_games = app_browser_local_count_hook ? app_browser_local_count_hook() : 0;
    if (ZX_BROWSER != 1 && local_games == 0) {
        if (deck_button("- Scan games folder -", "\x17\n")) command_post(CW("SCAN"), NULL);
    } else if (browser_open) {
        if (deck_button("Resume", "\x14")) command_post(CW("GAME"), NULL);
    } else {
        if (deck_button("Pause", "\x15")) command_post(CW("GAME"), NULL);
    }

    ui_at(layer, (int)xL, (int)yL);
    if (app_deck_entry_hook) app_deck_entry_hook(xL, yL);
}

void deck_update(void)
{
    Tigr *layer = ui_layer;
    if (!layer) return;
    const int W = layer->w;

    // A hidden pointer counts as standing in the middle of the window.
    int x = ui_host.cursor_shape() == 0 ? W / 2 : ui.mouse_x;
    float trigger = browser_open || overlay_shown ? 0.0f : (x < DECK_BAND || x > W - DECK_BAND) ? 1.0f : 0.0f;
    deck_level = deck_started ? 0.75f * deck_level + 0.25f * trigger : trigger;
    deck_started = 1;

    if (deck_level > 0.1f) deck_left_panel(layer, deck_level);
    deck_buttons_update(deck_level);
    deck_tape_update();

    // While the browser is open its panel stays out: the way back is here.
    if (browser_open) {
        ui_at(layer, 3, 2);
        if (deck_button("Resume", "\x14")) command_post(CW("GAME"), NULL);
    }

    // The recording mark, blinking with the flash phase.
    if (app_video_recording_hook && app_video_recording_hook() && app_flash_phase)
        font_print(layer, W - 11 - (ZX_FULLSCREEN ? 8 : 0), 2, ui.colours, "\x02\xEF\x81\x80\x07");
}

// --- about box ---------------------------------------------------------------------

void ui_about(void)
{
    int totals[3] = {0, 0, 0};   // rated local files: state 1, 3, 2
    if (app_browser_local_totals_hook) app_browser_local_totals_hook(totals);
    long long warned = totals[2] > 0 ? totals[2] : 0, d = 0;
    for (int v : totals) d += v > 0 ? v : 0;
    if (d == 0) d = 1;
    int share = (int)(100 - 100 * warned / d);

    menu_clear(NULL);
    menu_add(0, tmp_format("%s\n\n", menu_escape(APP_NAME_VERSION)), NULL, NULL, NULL);
    menu_add_command(MENU_CLICKABLE, tmp_format("%s\n\n", menu_escape(APP_HOME)), "- Visit home page -",
                     CW("LINK"), APP_HOME);
    // Formatted here and again as a row, so the percent sign is doubled twice.
    menu_add(0, tmp_format("Local library %d%%%% fine\n\n", share), NULL, NULL, NULL);
    menu_add_ok();
}
