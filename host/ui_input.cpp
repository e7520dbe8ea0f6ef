// The UI toolkit's view of the window and input layer.
#include "host/ui_input.h"

#include <string.h>

#include "host/font.h"
#include "host/input.h"
#include "host/window.h"

// Fills the ui_host callback table with small adapters over the mouse, keyboard, pad and cursor
// layers, so the toolkit reaches input through function pointers. The Escape and width adapters
// look at app_window at each call and answer 0 while it is NULL.
static void ui_input_mouse(ui_pointer *out)
{
    mouse_state m;
    // Zeroed first, so a field mouse_read leaves alone reads as 0.
    memset(&m, 0, sizeof m);
    mouse_read(&m);
    out->x = m.x;
    out->y = m.y;
    out->left = m.left;
    out->right = m.right;
}

static int ui_input_escape(void)
{
    return app_window && window_has_focus(app_window) && key_down(app_window, KEY_ESCAPE);
}

static int ui_input_pad(void) { return pad_read(1, 0, 0); }

static void ui_input_cursor(int shape) { mouse_cursor(shape); }

static int ui_input_width(void) { return app_window ? app_window->w : 0; }

static int ui_input_cursor_shape(void) { return mouse_cursor(-1); }

void ui_input_install(void)
{
    ui_host.mouse = ui_input_mouse;
    ui_host.escape_held = ui_input_escape;
    ui_host.pad_buttons = ui_input_pad;
    ui_host.cursor = ui_input_cursor;
    ui_host.window_width = ui_input_width;
    ui_host.cursor_shape = ui_input_cursor_shape;
}
