// The UI composer and the deck's frame, on a plain bitmap standing in for the
// window and a synthetic pointer in ui: layers at the window's size, the
// waveform rows, the deck seeing no buttons under an open menu, the left
// panel's buttons, the overlay picture's refusals, the about box.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/deck.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/bitmap.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/debug.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "rom_guard.h"

namespace {

const uint32_t PICTURE = 0xFF204060u;

// A window-sized bitmap holding a flat picture, and its layers.
struct Compose : ::testing::Test {
    void SetUp() override
    {
        app_window = tigrBitmap(384, 303);
        ASSERT_NE(app_window, nullptr);
        ASSERT_EQ(ui_layers_create(), 1);
        menu_clear(NULL);
        command_clear();
        browser_open = 0;
        app_debug_overlay = 0;
        ZX_BROWSER = 1;
        ZX_WAVES = 0;
        ui_compose_deck = deck_update;
        app_browser_local_count_hook = NULL;
        app_browser_local_totals_hook = NULL;
        app_video_recording_hook = NULL;
        pointer(192, 150, 0, 0);
        for (int i = 0; i < 30; i++) pass();   // panels out, whatever an earlier test left
        command_clear();
    }
    void TearDown() override
    {
        menu_clear(NULL);
        command_clear();
        ui_compose_deck = deck_update;
        app_browser_local_count_hook = NULL;
        app_browser_local_totals_hook = NULL;
        app_video_recording_hook = NULL;
        app_zoom_view_reset_hook = NULL;
        browser_open = 0;
        bitmap_free(app_window);
        app_window = NULL;
    }
    // The pointer of this pass as ui_mouse_update leaves it: buttons held now,
    // the previous pass's buttons, and the click when one went up.
    static void pointer(int x, int y, int buttons, int previous)
    {
        ui.mouse_x = x;
        ui.mouse_y = y;
        ui.left = buttons & 1;
        ui.right = (buttons >> 1) & 1;
        ui.buttons = buttons;
        ui_prev_buttons = previous;
        ui.click = ((previous & 1) && !ui.left) || ((previous & 2) && !ui.right);
    }
    // One pass as the main loop makes it: the picture, the layer cleared, the composition.
    static void pass()
    {
        fill_u32((uint32_t *)app_window->pix, PICTURE, app_window->w * app_window->h);
        bitmap_clear_dirty(ui_layer);
        ui_compose("");
    }
    static uint32_t at(const Tigr *b, int x, int y) { return tigr_to_u32(b->pix[(size_t)y * b->w + x]); }
};

TEST_F(Compose, LayersFollowTheWindowSize)
{
    for (const auto &size : std::vector<std::pair<int, int>>{{385, 303}, {32, 32}, {1, 1}}) {
        ASSERT_EQ(tigrResize(app_window, size.first, size.second), 1);
        overlay_shown = 1;
        ASSERT_EQ(ui_layers_create(), 1);
        for (Tigr *layer : {ui_layer, debug_layer, menu_layer, overlay_image}) {
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->w, size.first);
            EXPECT_EQ(layer->h, size.second);
        }
        EXPECT_NE(ui_layer->dirty, nullptr);
        EXPECT_EQ(bitmap_dirty_pixels(ui_layer), 0);
        EXPECT_EQ(overlay_shown, 0);
        EXPECT_EQ(at(app_window, size.first - 1, size.second - 1), 0xFF000000u);
        // A menu and the panels on the smallest windows draw inside them.
        menu_clear("- A menu wider than the window -");
        menu_add_ok();
        pointer(0, 0, 0, 0);
        for (int i = 0; i < 3; i++) pass();
    }
    // The composer itself rebuilds layers that no longer fit the window.
    ASSERT_EQ(tigrResize(app_window, 400, 300), 1);
    pass();
    EXPECT_EQ(ui_layer->w, 400);
    EXPECT_EQ(menu_layer->h, 300);
}

// Baselines at (H / (n + 1)) x (i + 1), 16 rows per unit, each column joined
// to the previous one; samples repeat every count columns; rows outside the
// layer are skipped; the pixels are stored, not blended.
TEST_F(Compose, WaveformRows)
{
    Tigr *layer = tigrBitmap(6, 30);
    fill_u32((uint32_t *)layer->pix, 0xFF0000FFu, 6 * 30);
    const float flat[6] = {0, 0, 0, 0, 0, 0};
    const float moving[3] = {0.5f, -0.5f, 2.0f};   // rows 12, 28, -12 (off the top)
    const float *arrays[2] = {flat, moving};
    ui_waveforms(layer, 2, arrays, 3);
    // Channel 0 on row 10; channel 1 around row 20, sample j mod 3 in column j.
    std::vector<std::vector<int>> rows = {
        {10, 12, 13, 14, 15, 16, 17, 18, 19, 20},   // from the baseline 20 up to 12
        {10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},   // 12 down to 28
        {},   // 28 up past the top: rows 0..28
        {},   // from above the top down to 12: rows 0..12
        {10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},
        {},
    };
    for (int r = 0; r <= 28; r++) rows[2].push_back(r);
    for (int r = 0; r <= 12; r++) rows[3].push_back(r);
    for (int r = 0; r <= 28; r++) rows[5].push_back(r);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 30; y++) {
            bool lit = std::find(rows[x].begin(), rows[x].end(), y) != rows[x].end();
            EXPECT_EQ(at(layer, x, y), lit ? 0x20FFFFFFu : 0xFF0000FFu) << "column " << x << " row " << y;
        }
    // A sample that is not a number stays on the baseline; huge ones only reach the edges.
    const float odd[2] = {__builtin_nanf(""), 1e30f};
    const float *one[1] = {odd};
    Tigr *small = tigrBitmap(2, 4);
    ui_waveforms(small, 1, one, 2);
    EXPECT_EQ(at(small, 0, 2), 0x20FFFFFFu);
    for (int y = 0; y <= 2; y++) EXPECT_EQ(at(small, 1, y), 0x20FFFFFFu) << y;
    EXPECT_EQ(at(small, 1, 3), 0u);
    bitmap_free(small);
    bitmap_free(layer);
}

// A deck control of the test's own: what it saw of the buttons, and its clicks.
struct seen_state {
    int left, right, click, buttons, previous, held;
} seen;
int control_clicks;
void test_control(void)
{
    seen = {ui.left, ui.right, ui.click, ui.buttons, ui_prev_buttons, ui_held_buttons};
    ui_at(ui_layer, 100, 100);
    if (ui_label("- Test control -", "TEST") && ui.click) control_clicks++;
}

// Under an open menu the deck draws but sees no buttons at all, and finds them
// all back afterwards; without a menu it sees them as they are.
TEST_F(Compose, AnOpenMenuHidesTheButtonsFromTheDeck)
{
    ui_compose_deck = test_control;
    for (int menu : {1, 0}) {
        control_clicks = 0;
        if (menu) {
            menu_clear("- Menu -");
            menu_add_ok();
        }
        pointer(105, 103, 0, 1);   // the left button went up over the control
        ui.right = 1, ui.buttons = 2;   // and the right one is held
        fill_u32((uint32_t *)app_window->pix, PICTURE, app_window->w * app_window->h);
        bitmap_clear_dirty(ui_layer);
        ui_compose("");
        if (menu) {
            EXPECT_EQ(seen.left + seen.right + seen.click + seen.buttons + seen.previous, 0);
            EXPECT_EQ(control_clicks, 0);
            int drawn = 0;   // drawn all the same
            for (int y = 100; y < 109; y++)
                for (int x = 100; x < 130; x++) drawn += at(app_window, x, y) != PICTURE;
            EXPECT_GT(drawn, 10);
        } else {
            EXPECT_EQ(seen.click, 1);
            EXPECT_EQ(seen.right, 1);
            EXPECT_EQ(seen.buttons, 2);
            EXPECT_EQ(seen.previous, 1);
            EXPECT_EQ(control_clicks, 1);
        }
        EXPECT_EQ(seen.held, 2);
        EXPECT_EQ(ui.click, 1);
        EXPECT_EQ(ui.right, 1);
        EXPECT_EQ(ui.buttons, 2);
        EXPECT_EQ(ui_prev_buttons, 1);
        menu_clear(NULL);
    }
}

int local_games;
int count_local_games(void) { return local_games; }

// The left panel's top button, fully slid in at (3, 2): the browser button
// (pause glyph, GAME), or the folder scan (SCAN) when the catalogue is off
// and the local list is empty; a click acts only when no menu is open.
TEST_F(Compose, LeftPanelButtonPostsOnlyWithoutAMenu)
{
    app_browser_local_count_hook = count_local_games;
    const struct {
        int browser, games;
        const char *glyph, *tooltip, *word;
    } cases[] = {
        {1, 0, "\x15", "Pause", "GAME"},
        {0, 0, "\x17", "- Scan games folder -", "SCAN"},
        {0, 4, "\x15", "Pause", "GAME"},
    };
    for (const auto &c : cases) {
        ZX_BROWSER = c.browser;
        local_games = c.games;
        pointer(5, 5, 0, 0);
        for (int i = 0; i < 25; i++) pass();
        EXPECT_GT(deck_level_now(), 0.99f);
        // The glyph stands at (3, 2) in the label ink over the panel.
        Tigr *glyph = tigrBitmap(16, 16);
        TPixel colours[2] = {tigrRGB(0, 0, 0), tigr_from_u32(0xFFE0FFFFu)};
        font_print(glyph, 3, 2, colours, c.glyph);
        int lit = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                if (at(glyph, x, y) == 0xFFE0FFFFu) {
                    lit++;
                    EXPECT_EQ(at(app_window, x, y), 0xFFE0FFFFu) << c.word << " at " << x << "," << y;
                }
        EXPECT_GT(lit, 4);
        bitmap_free(glyph);
        EXPECT_STREQ(ui_tooltip_text(), c.tooltip);

        menu_clear("- Menu -");
        menu_add_ok();
        pointer(5, 5, 0, 1);
        pass();
        EXPECT_EQ(app_command, 0) << c.word;
        menu_clear(NULL);
        pointer(5, 5, 0, 1);
        pass();
        EXPECT_EQ(app_command, command_word(c.word));
        command_clear();
    }
}

// The panels: drawn from the first pass at the edge, sliding out by 0.75 a
// pass once the pointer leaves (hidden after 9 passes); a hidden pointer
// counts as the middle; the browser keeps them out and shows the resume
// button in the top-left corner instead.
TEST_F(Compose, PanelsSlideWithThePointer)
{
    pointer(380, 150, 0, 0);
    pass();
    EXPECT_NE(at(app_window, 5, 150), PICTURE);   // the translucent box
    EXPECT_EQ(at(app_window, 200, 150), PICTURE);
    for (int i = 0; i < 60; i++) pass();
    pointer(192, 150, 0, 0);
    for (int i = 0; i < 8; i++) pass();
    EXPECT_GT(deck_level_now(), 0.1f);
    EXPECT_NE(at(app_window, 2, 150), PICTURE);
    pass();
    EXPECT_LT(deck_level_now(), 0.1f);
    EXPECT_EQ(at(app_window, 2, 150), PICTURE);

    ui_host_hooks saved = ui_host;
    ui_host.cursor_shape = [] { return 0; };
    pointer(2, 150, 0, 0);
    for (int i = 0; i < 5; i++) pass();
    EXPECT_LT(deck_level_now(), 0.1f);
    ui_host = saved;

    browser_open = 1;
    pointer(5, 5, 0, 0);
    for (int i = 0; i < 5; i++) pass();
    EXPECT_LT(deck_level_now(), 0.1f);
    EXPECT_STREQ(ui_tooltip_text(), "Resume");
    pointer(5, 5, 0, 1);
    pass();
    EXPECT_EQ(app_command, command_word("GAME"));
}

int recording;
int recording_state(void) { return recording; }

// While a recording runs the red mark blinks with the flash phase at
// (W - 11, 2), 8 pixels further left in fullscreen.
TEST_F(Compose, RecordingMarkBlinks)
{
    app_video_recording_hook = recording_state;
    const struct {
        int recording, phase, fullscreen, x;
    } cases[] = {{1, 1, 0, 373}, {1, 1, 1, 365}, {1, 0, 0, -1}, {0, 1, 0, -1}};
    for (const auto &c : cases) {
        recording = c.recording;
        app_flash_phase = c.phase;
        ZX_FULLSCREEN = c.fullscreen;
        pass();
        int red_from = -1;
        for (int x = 300; x < 384 && red_from < 0; x++)
            for (int y = 2; y < 10; y++)
                if (at(app_window, x, y) == 0xFF0000FFu) red_from = x;
        if (c.x < 0) {
            EXPECT_EQ(red_from, -1);
        } else {
            EXPECT_GE(red_from, c.x);
            EXPECT_LT(red_from, c.x + 8);
        }
    }
    ZX_FULLSCREEN = 0;
}

int resets;
void count_reset(void) { resets++; }

// The overlay picture: a picture at its own size, exactly; refusals leave
// the picture that was there, sides over 8,192 before any decoding.
TEST_F(Compose, OverlayPictureAndItsRefusals)
{
    app_zoom_view_reset_hook = count_reset;
    resets = 0;
    auto png = [](int w, int h) {
        Tigr *b = tigrBitmap(w, h);
        for (int i = 0; i < w * h; i++) b->pix[i] = tigr_from_u32(0xFF000000u | (uint32_t)i * 0x010203u);
        size_t size = 0;
        uint8_t *data = bitmap_png_encode(b, &size);
        std::vector<uint8_t> out(data, data + size);
        free(data);
        bitmap_free(b);
        return out;
    };
    std::vector<uint8_t> small = png(3, 2);
    ASSERT_EQ(overlay_show_image(small.data(), small.size()), 1);
    ASSERT_EQ(overlay_image->w, 3);
    ASSERT_EQ(overlay_image->h, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(tigr_to_u32(overlay_image->pix[i]), 0xFF000000u | (uint32_t)i * 0x010203u);
    EXPECT_EQ(resets, 1);

    // A header that claims 100,000 x 100,000 pixels and holds nothing more.
    std::vector<uint8_t> huge = small;
    huge.resize(33);
    const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
    memcpy(&huge[16], side, 4);
    memcpy(&huge[20], side, 4);
    const char junk[] = "no picture here";
    std::vector<uint8_t> wide = png(8193, 1), tall = png(1, 8193);
    Tigr *before = overlay_image;
    for (const auto &bytes : {wide, tall, huge, std::vector<uint8_t>(junk, junk + sizeof junk)}) {
        EXPECT_EQ(overlay_show_image(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(overlay_image, before);
    }
    EXPECT_EQ(overlay_show_image(NULL, 0), 0);
    EXPECT_EQ(resets, 1);
    std::vector<uint8_t> widest = png(8192, 1);
    EXPECT_EQ(overlay_show_image(widest.data(), widest.size()), 1);
    EXPECT_EQ(overlay_image->w, 8192);

    const uint32_t pixels[2] = {0xFF112233u, 0x80445566u};
    EXPECT_EQ(overlay_show_pixels(NULL, 2, 1), 0);
    EXPECT_EQ(overlay_show_pixels(pixels, 0, 1), 0);
    EXPECT_EQ(overlay_show_pixels(pixels, 2, 1), 1);
    EXPECT_EQ(tigr_to_u32(overlay_image->pix[1]), 0x80445566u);
    EXPECT_EQ(resets, 3);
}

// With the developer overlay the window is darkened under the status line,
// the state text and a listing of 22 instructions from PC.
TEST_F(Compose, DeveloperOverlay)
{
    ROM_GUARD_BOOTS(48);
    ASSERT_TRUE(machine_set_model(48, 0));
    app_debug_overlay = 1;
    pass();
    app_debug_overlay = 0;
    EXPECT_EQ(at(app_window, 380, 10), 0xFF102030u);   // half the picture's brightness
    int lines = 0;
    for (const char *p = debug_listing; *p; p++) lines += *p == '\n';
    EXPECT_EQ(lines, 22);
}

int rated[3];
void local_totals(int totals[3]) { memcpy(totals, rated, sizeof rated); }

// The about box (HELP): name and version, the home address as a LINK row with
// the address as its argument, the share of the local library not in state
// 2 (100 with nothing rated), OK.
TEST_F(Compose, AboutBox)
{
    app_browser_local_totals_hook = local_totals;
    const struct {
        int fail, good, warn;
        const char *shown;
    } cases[] = {{2, 5, 3, "Local library 70% fine\n\n"}, {0, 0, 0, "Local library 100% fine\n\n"},
                 {0, 0, 4, "Local library 0% fine\n\n"}};
    for (const auto &c : cases) {
        rated[0] = c.fail, rated[1] = c.good, rated[2] = c.warn;
        command_post(command_word("HELP"), NULL);
        app_dispatch();
        ASSERT_EQ(menu_count, 4);
        char row[256];
        menu_format(row, sizeof row, menu_items[0].text, 0);
        EXPECT_STREQ(row, APP_NAME_VERSION "\n\n");
        EXPECT_EQ(menu_items[1].command, command_word("LINK"));
        EXPECT_STREQ(menu_items[1].argument, APP_HOME);
        EXPECT_EQ(menu_items[1].flags & MENU_CLICKABLE, MENU_CLICKABLE);
        menu_format(row, sizeof row, menu_items[2].text, 0);
        EXPECT_STREQ(row, c.shown);
        EXPECT_STREQ(menu_items[3].text, "OK\n");
    }
    // Drawn over the picture.
    for (int i = 0; i < 20; i++) pass();
    EXPECT_NE(at(app_window, 192, 151), PICTURE);
}

}  // namespace
