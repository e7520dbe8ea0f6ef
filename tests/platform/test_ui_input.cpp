// The UI toolkit on the real window and input layer: the pointer, Escape with
// focus and the hand cursor reach the menus and labels.
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/ui_input.h"
#include "host/window.h"

TEST(UiInput, PointerEscapeAndCursorComeFromTheWindow)
{
    Tigr *win = window_create(320, 200, "Vorlunex UI input", WINDOW_AUTO);
    app_window = win;
    window_update(win);
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_get(win)->sdl_id;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    window_update(win);
    ui_input_install();
    ZX_CRT = 0;

    window_warp_mouse(win, 40, 30);
    ui_mouse_update();
    int scale = window_get(win)->scale > 0 ? window_get(win)->scale : 1;
    EXPECT_EQ(ui.mouse_x, (40 - window_get(win)->x0) / scale);
    EXPECT_EQ(ui.mouse_y, (30 - window_get(win)->y0) / scale);

    // a label under the pointer turns it into the hand
    Tigr *layer = tigrBitmap(320, 200);
    ui_at(layer, ui.mouse_x - 2, ui.mouse_y - 2);
    EXPECT_EQ(ui_label("tip", "Label"), 1);
    EXPECT_EQ(window_cursor(win, -1), 2);
    EXPECT_EQ(ui_host.window_width(), 320);

    // Escape held in the focused window closes an open menu
    menu_clear(NULL);
    menu_add_ok();
    EXPECT_EQ(menu_run(layer, 0), 1);
    window_get(win)->keys[KEY_ESCAPE] = 1;
    EXPECT_EQ(menu_run(layer, 0), 0);
    window_get(win)->keys[KEY_ESCAPE] = 0;

    bitmap_free(layer);
    bitmap_free(win);
}
