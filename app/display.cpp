// Display set-up: window, shader, title.
#include "app/display.h"

#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "app/palette.h"
#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/dialogs.h"
#include "host/file.h"
#include "host/presenter.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"

Tigr *(*app_window_create_fn)(int w, int h, const char *title, uint32_t flags) = window_create;

// The zoom as asked for, not the scale made from it: a request of 6 opens at scale 8 but is kept
// as 6.
static int display_zoom = 1;   // zoom of the open window

int app_window_zoom(void) { return display_zoom; }

// Zooms 1 to 4 are kept, 5 and above become 8, and zero or less becomes 1.
static int display_scale(int zoom)
{
    int s = zoom < 5 ? zoom : 8;
    return s < 1 ? 1 : s;
}

static uint32_t display_flags(int fullscreen, int s)
{
    uint32_t flags = WINDOW_AUTO;
    if (fullscreen) flags |= WINDOW_FULLSCREEN;
    if (s > 4)
        flags |= WINDOW_8X;
    else if (s == 4)
        flags |= WINDOW_4X;
    else if (s == 3)
        flags |= WINDOW_3X;
    else if (s == 2)
        flags |= WINDOW_2X;
    return flags;
}

// "<program>.ico" beside the executable (the work folder), the name without
// its ".exe" or ".run".
static void display_icon(Tigr *window)
{
    const char *name = app_argv && app_argv[0] ? app_argv[0] : "vorlunex";
    char stem[256];
    snprintf(stem, sizeof stem, "%s", name);
    // The match points into stem, so writing a NUL there cuts the suffix off.
    char *ext = (char *)text_ends_nocase(stem, ".exe");
    if (!ext) ext = (char *)text_ends_nocase(stem, ".run");   // a standalone game
    if (ext) *ext = 0;
    const char *icon = tmp_format("%s.ico", stem);
    if (path_exists(icon)) window_set_icon(window, icon);
}

int app_window_open(const char *title, int fullscreen, int zoom)
{
    int s = display_scale(zoom);
    // An open window is kept when scale and mode equal the current settings, which this function
    // reads but does not update.
    if (app_window && s == ZX_ZOOM && (fullscreen != 0) == (ZX_FULLSCREEN != 0)) return 1;
    Tigr *window = app_window_create_fn(APP_SCREEN_W, APP_SCREEN_H, title, display_flags(fullscreen, s));
    // The old window is still in place at this point, so a failed creation leaves it usable.
    if (!window) return 0;
    Tigr *old = app_window;
    // The global is switched before the old window is freed, so it does not point at freed memory.
    // Icon, shader and layers follow because they belong to the new window.
    app_window = window;
    display_zoom = zoom > 0 ? zoom : 1;
    if (old) bitmap_free(old);
    display_icon(window);
    shader_apply();
    if (app_ui_layers_create_hook) app_ui_layers_create_hook();
    return 1;
}

void shader_apply(void)
{
    if (ZX_SHADED && ZX_CRT) {
        ZX_SHADED = ZX_CRT = 0;
        alert("Warning", "Both internal+external shaders are not yet supported.");
    }
    // A missing shader file clears the setting, and the choice below then falls to the plain
    // effect.
    if (ZX_SHADED) ZX_SHADED = path_exists(SHADER_DATA_PATH);
    const char *source;
    if (ZX_SHADED) {
        ZX_CRT = 0;
        source = shader_source;
    } else if (ZX_CRT) {
        source = presenter_fx_crt;
    } else {
        source = presenter_fx_plain;
    }
    if (source) app_shader_build(source, -1);
}

// Without a window there is nothing to compile for and the text passes as good, whereas
// app_shader_build reports failure.
int app_shader_compile(const char *text, int length) { return app_window ? app_shader_build(text, length) : 1; }

int app_shader_build(const char *text, int length)
{
    // Acquiring comes last in the test, so an early return leaves nothing to release.
    if (!text || !app_window || !window_gl_acquire(app_window)) return 0;
    int ok = window_build_fx(app_window, text, length);
    window_gl_release(app_window);
    return ok;
}

void shader_browse(void)
{
    const char *start = ZX_FOLDER && *ZX_FOLDER ? ZX_FOLDER : NULL;
    char *path = dialog_choose_path(DIALOG_OPEN, start, NULL, NULL);
    if (!path) return;
    // The settings change only after a successful import; cancelling or choosing another kind of
    // file alters nothing.
    if (strlen(path) > 2 && text_ends_nocase(path, ".fx") && shader_import(path)) {
        ZX_SHADED = 1;
        shader_apply();
    }
    free(path);
}

const char *app_model_name(void)
{
    // Dividing by 16 makes 48 into 3 and 128 into 8; the Pentagon flag sets the lowest bit,
    // turning 8 into 9.
    switch ((ZX / 16) | (machine_pentagon ? 1 : 0)) {
    case 1: return "16";
    case 3: return "48";
    case 8: return "128";
    case 9: return "P128";
    case 12: return "+2";
    case 13: return "+2A";
    case 18: return "+3";
    }
    return "";
}

// The part after the last '/' or '\'.
static const char *display_base(const char *name)
{
    // NULL and a name ending in a separator both give "".
    if (!name) return "";
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

const char *app_title_text(const char *name)
{
    // An embedded game is titled by its program name, whatever name is passed.
    if (app_embedded && app_argv && app_argv[0]) return tmp_format("%s", app_argv[0]);
    const char *base = display_base(name);
    return tmp_format("Vorlunex%s %s%s%s", "", app_model_name(), *base ? " - " : "", base);
}

void app_title(const char *name)
{
    // The name may point into ZX_TITLE, which is replaced below.
    char *base = strdup(display_base(name));
    const char *title = app_title_text(name);
    if (app_window) window_title(app_window, title);
    // If the copy failed, the window title has still changed but the stored one is kept.
    if (base) settings_set_string(&ZX_TITLE, base);
    free(base);
}
