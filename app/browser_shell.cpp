// The browser's connection to the shell. See browser_shell.h.
#include "app/browser_shell.h"

#include <string.h>

#include "app/app.h"
#include "app/deck_entry.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "catalogue/browser.h"
#include "catalogue/zoom.h"
#include "host/dialogs.h"
#include "host/input.h"
#include "host/window.h"
#include "machine/display.h"

// Joins the game browser to the shell by filling two sets of function pointers, one that the
// browser calls and one that the shell calls. Small static adapters give the hooks the signatures
// they want and look up shared globals such as app_window at call time, so a window that is opened
// again later is picked up without a second install. browser_shell_install has to run before
// either side goes through the pointers.
static int shell_key_down(int code) { return key_down(app_window, code); }
static int shell_key_pressed(int code) { return key_pressed(app_window, code); }
static int shell_key_long(int code) { return key_long_press(code); }
static float shell_wheel(void)
{
    mouse_state m;
    return mouse_read(&m)->wheel;
}
static const int *shell_typed(void) { return app_typed; }
static Tigr *shell_window(void) { return app_window; }
static Tigr *shell_layer(void) { return ui_layer; }
static void shell_overlay_hide(void)
{
    // The flag spares repeated calls the wipe.
    if (!overlay_shown) return;
    overlay_shown = 0;
    // Zeroing the pixels clears alpha as well as colour; a 320 x 200 image means 64,000 of them.
    // Without an image the flag above is still cleared.
    if (overlay_image) memset(overlay_image->pix, 0, (size_t)overlay_image->w * overlay_image->h * sizeof(TPixel));
}
static int shell_embedded(void) { return app_embedded; }

static int shell_browser_open(void) { return browser_open; }
static void shell_zoom(Tigr *window, Tigr *image, int x, int y, int buttons, float wheel)
{
    zoom_view(window, image, x, y, buttons, wheel);
}
static void shell_local_totals(int totals[3])
{
    // The caller's array must have room for three values.
    for (int i = 0; i < 3; i++) totals[i] = browser_local_totals[i];
}

void browser_shell_install(void)
{
    browser_host.key_down = shell_key_down;
    browser_host.key_pressed = shell_key_pressed;
    browser_host.key_long_press = shell_key_long;
    browser_host.wheel = shell_wheel;
    browser_host.typed = shell_typed;
    browser_host.window = shell_window;
    browser_host.layer = shell_layer;
    browser_host.overlay_hide = shell_overlay_hide;
    browser_host.input_box = input_box;
    browser_host.embedded = shell_embedded;

    app_browser_frame_hook = browser_frame;
    input_browser_open_hook = shell_browser_open;
    app_deck_entry_hook = deck_entry_column;
    app_zoom_view_hook = shell_zoom;
    app_zoom_view_reset_hook = zoom_view_reset;
    app_browser_local_totals_hook = shell_local_totals;
    app_browser_local_count_hook = browser_local_games;
}
