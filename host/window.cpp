// The application window over SDL2 (see window.h).
#include "host/window.h"

#include "host/alert.h"
#include "host/dialogs.h"
#include "host/input.h"
#include "host/presenter.h"
#include "host/textcut.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stb_image.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Creates SDL windows that ask for OpenGL 3.3 core, each backed by a Tigr bitmap shown at a
// whole-number scale, and gathers their input. window_update_present drives a frame: it presents
// the bitmap, ages the key states, drains the SDL queue through window_event into each window's
// window_state, then samples the pointer. Readers such as window_read_char and window_mouse work
// on that state, so they see what the last update gathered. window_list ties SDL's window ids to
// the records, and hooks let the alert, dialog and bitmap code reach back into this layer.
Tigr *app_window;

// Switchable-graphics drivers of other platforms look for these exports.
extern "C" {
__attribute__((visibility("default"))) unsigned long NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

// WINDOW_TITLE_BYTES bounds the copy window_title returns, WINDOW_TITLE_UNITS the title put on the
// window; the two are cut separately.
enum { WINDOW_TITLE_BYTES = 126, WINDOW_TITLE_UNITS = 127, WINDOW_CURSORS = 5 };

// The windows that exist, so events can find their record.
enum { WINDOW_MAX = 8 };
// A NULL slot is free. window_create takes the first free one and exits when all eight are in use;
// window_free_hook clears it again.
static Tigr *window_list[WINDOW_MAX];

// Dropped files: the pending paths (NUL-separated) and the ones handed out.
static char *window_drop_pending;
// Bytes used in the pending block, terminators included: the paths "a" and "bc" take 2 + 3 = 5.
static size_t window_drop_pending_size;
static int window_drop_count;
static int window_drop_x, window_drop_y;
// Owns the strings behind the last returned list. The next window_dropped_files call frees them,
// so callers must not keep the pointers past it.
static char *window_drop_given;
// Reused between calls and only ever grown; it has one entry more than there are paths, for the
// closing NULL.
static char **window_drop_array;
static int window_drop_array_cap;
// A list of just the closing NULL, returned when there is nothing to hand out, so callers can loop
// without a null test.
static char *window_drop_empty[1];

// Filled by window_cursor at the first change of shape and then kept; shared by all windows, as is
// window_cursor_shape.
static SDL_Cursor *window_cursors[WINDOW_CURSORS];
static int window_cursor_shape;

static char window_title_copy[WINDOW_TITLE_BYTES + 1];

// Set only once the video subsystem is up with an accepted driver, so a failed start is tried
// again at the next call.
static int window_sdl_ready;

// --- SDL set-up ----------------------------------------------------------------

static int window_sdl_init(void)
{
    if (window_sdl_ready)
        return 1;
    // Joystick events keep flowing while the window is in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL by default keeps the screensaver off while its video part runs; this lets it work as
    // usual.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return 0;
    // Without a display SDL falls back to drivers that show nothing: the
    // program would run on with no window. Only taken when asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    // If SDL picked "dummy" and SDL_VIDEODRIVER is unset, the start fails; with
    // SDL_VIDEODRIVER=dummy the same driver is accepted. The substring test also accepts a list of
    // drivers that includes it.
    if (driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev")) &&
        !(asked && strstr(asked, driver))) {
        // Shut down before the error is set, so nothing in the shutdown can replace the message
        // window_create prints.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        SDL_SetError("no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?)");
        return 0;
    }
    window_sdl_ready = 1;
    return 1;
}

// Shares window_sdl_init with window_create, so a yes leaves SDL video running rather than merely
// probed.
int window_display_available(void) { return window_sdl_init(); }

// Events carry SDL's window id, not a pointer. NULL means the id belongs to no listed window, for
// example one already freed whose events were still queued.
static Tigr *window_find(uint32_t id)
{
    for (int i = 0; i < WINDOW_MAX; i++)
        if (window_list[i] && window_get(window_list[i])->sdl_id == id)
            return window_list[i];
    return NULL;
}

// --- message boxes ---------------------------------------------------------------

// The window a box belongs to: the main window, else any that exists.
static Tigr *window_owner(void)
{
    if (app_window)
        return app_window;
    for (int i = 0; i < WINDOW_MAX; i++)
        if (window_list[i])
            return window_list[i];
    return NULL;
}

// A full-screen owner (at the screen's origin) is hidden while a box is up.
static int window_owner_hide(Tigr *owner)
{
    if (!owner)
        return 0;
    SDL_Window *sdl = (SDL_Window *)owner->handle;
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    // Only a visible window exactly at the origin is hidden. One that was hidden already gives 0,
    // so the later restore does not show it by mistake.
    if (x != 0 || y != 0 || !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN))
        return 0;
    SDL_HideWindow(sdl);
    return 1;
}

// Undoes window_owner_hide and is called only when that returned 1. The raise is there because a
// window shown again may come up beneath others.
static void window_owner_restore(Tigr *owner)
{
    SDL_ShowWindow((SDL_Window *)owner->handle);
    SDL_RaiseWindow((SDL_Window *)owner->handle);
}

static Display *window_x_display(Tigr *window);

int window_manager_running(Tigr *window)
{
    Display *d = window_x_display(window);
    if (!d)
        return window && window->handle ? 1 : 0;   // another display system: assume one
    // An EWMH window manager names its check window on the root window.
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    // The lookup above does not create the atom, so None means no client has used the name on this
    // server and no EWMH manager can be present.
    if (check == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = NULL;
    // Xlib returns format-32 data as an array of unsigned long, whatever that type's size, hence
    // the cast. Only a property of exactly one non-zero window id counts as a manager.
    int found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &left, &data) == Success &&
                type == XA_WINDOW && format == 32 && count == 1 && data && *(unsigned long *)data != 0;
    // Data can be returned even when one of the tests above fails, so it is freed whatever found
    // says.
    if (data)
        XFree(data);
    return found;
}

// Installed as alert_hook. It blocks until the box is dismissed and returns 1, or passes on
// alert_unshown's answer when no box can be used.
static int window_alert_box(const char *caption, const char *text)
{
    Tigr *owner = window_owner();
    // A box nobody can see or move (no window manager to map it on top)
    // would stop the program until clicked.
    if (alert_headless() || (owner && !window_manager_running(owner)))
        return alert_unshown(caption, text);
    int hidden = window_owner_hide(owner);
    // A hidden owner is not passed as the parent; the box then stands alone instead of depending
    // on a window that is not on screen.
    int rc = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text,
                                      owner && !hidden ? (SDL_Window *)owner->handle : NULL);
    if (hidden)
        window_owner_restore(owner);
    if (rc != 0)
        alert_unshown(caption, text);   // no message-box support: the text must not be lost
    return 1;
}

// The owner hidden for a dialog, remembered between the hide and the show call; NULL when nothing
// was hidden. window_free_hook clears it, so the show call does not touch a freed window.
static Tigr *window_dialog_hidden;

// Showing restores exactly the window that was hidden, even if app_window has changed in between,
// and does nothing when none was.
static void window_dialog_hide(int hide)
{
    if (hide) {
        Tigr *owner = window_owner();
        window_dialog_hidden = window_owner_hide(owner) ? owner : NULL;
    } else if (window_dialog_hidden) {
        window_owner_restore(window_dialog_hidden);
        window_dialog_hidden = NULL;
    }
}

// Does not return: the process exits with code 1. The text is written to stderr and flushed before
// the box opens, so it is out even if the box fails or is never answered. Text past 1023 bytes is
// cut.
void window_fatal(Tigr *window, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const char *caption = window && window_get(window)->title ? window_get(window)->title : "Error";
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    if (!alert_headless())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window ? (SDL_Window *)window->handle : NULL);
    exit(1);
}

static void window_free_hook(Tigr *window);

// The X11 id of a window, 0 on another display system.
static unsigned long window_xid(Tigr *window)
{
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version from the structure and fails when it is not filled in.
    SDL_VERSION(&info.version);
    if (window && window->handle && SDL_GetWindowWMInfo((SDL_Window *)window->handle, &info) &&
        info.subsystem == SDL_SYSWM_X11)
        return (unsigned long)info.info.x11.window;
    return 0;
}

// The X11 display of a window, NULL on another display system.
static Display *window_x_display(Tigr *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && window->handle && SDL_GetWindowWMInfo((SDL_Window *)window->handle, &info) &&
        info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.display;
    return NULL;
}

// The title as UTF-8 in the window's and the icon's name, the ICCCM ones
// (WM_NAME, WM_ICON_NAME) and the EWMH ones (_NET_WM_NAME,
// _NET_WM_ICON_NAME): SDL writes WM_NAME as Latin-1 text, so names outside
// ASCII reached the window manager garbled.
static void window_x_title(Tigr *window, const char *title)
{
    Display *d = window_x_display(window);
    unsigned long xid = window_xid(window);
    // On a display system other than X11 nothing is done here, and the title given to SDL stands.
    if (!d || !xid)
        return;
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom names[4] = {XA_WM_NAME, XA_WM_ICON_NAME, XInternAtom(d, "_NET_WM_NAME", False),
                           XInternAtom(d, "_NET_WM_ICON_NAME", False)};
    // Format 8 means the length is counted in bytes; the terminator is not part of the property.
    for (Atom name : names)
        XChangeProperty(d, (Window)xid, name, utf8, 8, PropModeReplace, (const unsigned char *)title,
                        (int)strlen(title));
    // Xlib buffers requests, so without the flush the new names could wait for some later X call.
    XFlush(d);
}

// Can be called repeatedly. An alert hook other than the stderr default is kept, while the dialog
// and bitmap hooks are set anew each time.
void window_hook_install(void)
{
    if (alert_hook == alert_stderr || !alert_hook)
        alert_hook = window_alert_box;
    dialog_owner_hide_hook = window_dialog_hide;
    bitmap_free_window_hook = window_free_hook;
}

// --- sizes and the scale ------------------------------------------------------------

int window_scale_enforce(int scale, uint32_t flags)
{
    // Each flag is a minimum, so the largest one set wins: scale 3 stays 3 with WINDOW_2X and
    // becomes 4 with WINDOW_4X.
    if (flags & WINDOW_8X)
        scale = scale < 8 ? 8 : scale;
    if (flags & WINDOW_4X)
        scale = scale < 4 ? 4 : scale;
    if (flags & WINDOW_3X)
        scale = scale < 3 ? 3 : scale;
    if (flags & WINDOW_2X)
        scale = scale < 2 ? 2 : scale;
    // With no scale flag the result is 1 whatever came in, so a scale fitted by window_create or
    // window_resized counts only for windows that carry such a flag.
    if (!(flags & (WINDOW_2X | WINDOW_3X | WINDOW_4X | WINDOW_8X)))
        scale = 1;
    return scale;
}

// Gives 0 x 0 when SDL cannot start or names no mode; the fitting loop in window_create then stops
// at scale 1. Either pointer may be NULL.
void window_screen_size(int *w, int *h)
{
    SDL_DisplayMode mode = {};
    if (!window_sdl_init() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        mode.w = 0;
        mode.h = 0;
    }
    if (w)
        *w = mode.w;
    if (h)
        *h = mode.h;
}

// Follows a new client size: the bitmap (WINDOW_AUTO) or the scale, then the
// bitmap's rectangle, centred.
static void window_resized(Tigr *window, int cw, int ch)
{
    window_state *ws = window_get(window);
    // An empty client area keeps the last layout; following it would shrink a WINDOW_AUTO bitmap
    // to nothing.
    if (cw <= 0 || ch <= 0)
        return;
    ws->client_w = cw;
    ws->client_h = ch;
    if (ws->flags & WINDOW_AUTO) {
        // At scale 2 a client of 641 x 480 gives a bitmap of 320 x 240; the odd column stays
        // outside the rectangle computed below.
        int bw = cw / ws->scale, bh = ch / ws->scale;
        if (bw != window->w || bh != window->h)
            tigrResize(window, bw, bh);
    } else if (window->w > 0 && window->h > 0) {
        // The largest whole scale that fits both ways: a client of 1000 x 700 over a 320 x 240
        // bitmap gives 3 and 2, so 2 goes on to the flags.
        int sx = cw / window->w, sy = ch / window->h;
        int s = sx < sy ? sx : sy;
        ws->scale = window_scale_enforce(s < 1 ? 1 : s, ws->flags);
    }
    // At scale 2 that picture is 640 x 480 and runs from (180, 110) to (820, 590), x1 and y1 lying
    // just past it. When a flag forces a scale too large for the client, x0 or y0 turns negative
    // and the picture hangs over both sides.
    ws->x0 = (cw - ws->scale * window->w) / 2;
    ws->y0 = (ch - ws->scale * window->h) / 2;
    ws->x1 = ws->x0 + ws->scale * window->w;
    ws->y1 = ws->y0 + ws->scale * window->h;
}

// The size of the GL drawable in pixels, which presenting works in, rather than the window size in
// SDL's screen coordinates.
static void window_client_size(Tigr *window, int *cw, int *ch)
{
    SDL_GL_GetDrawableSize((SDL_Window *)window->handle, cw, ch);
}

static void window_min_size(Tigr *window)
{
    window_state *ws = window_get(window);
    // Starting from 1 yields the smallest scale the flags allow: WINDOW_3X on a 320 x 240 bitmap
    // makes 960 x 720 the minimum.
    int s = window_scale_enforce(1, ws->flags);
    if (ws->flags & WINDOW_AUTO)
        SDL_SetWindowMinimumSize((SDL_Window *)window->handle, 32, 32);
    else
        SDL_SetWindowMinimumSize((SDL_Window *)window->handle, window->w * s, window->h * s);
}

// --- creation and release --------------------------------------------------------------

Tigr *window_create(int w, int h, const char *title, uint32_t flags)
{
    window_hook_install();
    if (!window_sdl_init()) {
        fprintf(stderr, "window: %s\n", SDL_GetError());
        exit(1);
    }
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    int scale = 1;
    if (!(flags & WINDOW_AUTO)) {
        int sw = 0, sh = 0;
        window_screen_size(&sw, &sh);
        // Grows while the next step still fits in three quarters of the screen. On 1920 x 1080 the
        // limit is 1440 x 810, so a 320 x 240 bitmap reaches 3 (960 x 720); 4 would need 1280 x
        // 960.
        while ((scale + 1) * w <= sw * 3 / 4 && (scale + 1) * h <= sh * 3 / 4)
            scale++;
    }
    scale = window_scale_enforce(scale, flags);

    // These attributes apply to windows and contexts created afterwards, so they have to be set
    // before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    // Created hidden; the first window_update_present shows it, when there is a frame to put in
    // it.
    SDL_Window *sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       w * scale, h * scale,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!sdl) {
        fprintf(stderr, "window: %s\n", SDL_GetError());
        exit(1);
    }
    // The zero fill is relied on: keys, queue count, focus, the shown and closed flags and the GL
    // context all start out empty.
    window_record *rec = (window_record *)calloc(1, sizeof *rec);
    TPixel *pix = (TPixel *)calloc((size_t)w * (size_t)h, sizeof(TPixel));
    int slot = -1;
    for (int i = 0; i < WINDOW_MAX && slot < 0; i++)
        if (!window_list[i])
            slot = i;
    if (!rec || !pix || slot < 0) {
        fprintf(stderr, "window: out of memory\n");
        exit(1);
    }
    // The Tigr handed out lies inside the record, so bitmap and state are one allocation with one
    // lifetime.
    Tigr *window = &rec->bitmap;
    window->w = w;
    window->h = h;
    // In TIGR a clip size of -1 means no clipping: the whole bitmap can be drawn on.
    window->cw = window->ch = -1;
    window->pix = pix;
    window->handle = sdl;
    window->blitMode = TIGR_BLEND_ALPHA;
    window_state *ws = &rec->state;
    ws->title = strdup(title ? title : "");
    ws->style = WINDOW_STYLE_NORMAL;
    // The fullscreen bit is left out because window_fullscreen_enter returns at once when it finds
    // it set; the call further down sets it.
    ws->flags = flags & ~(uint32_t)WINDOW_FULLSCREEN;
    ws->scale = scale;
    ws->fx[3] = 1.0f;
    ws->sdl_id = SDL_GetWindowID(sdl);
    // From here on window_find can match events to this window.
    window_list[slot] = window;

    if (flags & WINDOW_NOCURSOR)
        SDL_ShowCursor(SDL_DISABLE);
    window_min_size(window);
    int cw = 0, ch = 0;
    window_client_size(window, &cw, &ch);
    // Takes the size the system really gave, which may not be the one asked for, and sets the
    // scale and rectangle before the first frame.
    window_resized(window, cw, ch);

    window_gl_init(window);
    // Presenting never waits for the display; pacing is the main loop's.
    SDL_GL_SetSwapInterval(0);
    // No context stays current between frames; window_show_frame takes it and gives it back each
    // time.
    SDL_GL_MakeCurrent(sdl, NULL);

    if (flags & WINDOW_FULLSCREEN)
        window_fullscreen_enter(window);

    unsigned long xid = window_xid(window);
    // The newest window becomes the owner of dialogs. Without an X11 id the previous owner is
    // kept.
    if (xid)
        dialog_owner_xid = xid;
    window_x_title(window, ws->title);
    // SDL sends SDL_TEXTINPUT events only while text input is on, and window_text depends on them.
    SDL_StartTextInput();
    return window;
}

// Installed as bitmap_free_window_hook. It frees the GL side while the SDL window still exists,
// then clears the global references to the window, then destroys it. The record and its pixels are
// not freed here.
static void window_free_hook(Tigr *window)
{
    window_state *ws = window_get(window);
    window_gl_free(window);
    for (int i = 0; i < WINDOW_MAX; i++)
        if (window_list[i] == window)
            window_list[i] = NULL;
    if (app_window == window)
        app_window = NULL;
    if (window_dialog_hidden == window)
        window_dialog_hidden = NULL;
    // Dialogs lose their owner only when it is this window: the display set-up
    // frees the old window after the new one took over.
    if (dialog_owner_xid == window_xid(window))
        dialog_owner_xid = 0;
    // Comes after the comparison above, since the X11 id can no longer be asked for once the SDL
    // window is gone.
    SDL_DestroyWindow((SDL_Window *)window->handle);
    // NULL marks the window as gone; window_has_focus, window_xid and window_refresh_rate test for
    // it.
    window->handle = NULL;
    free(ws->title);
    ws->title = NULL;
}

// Returns 1 when the context is now current on the calling thread; each success is to be paired
// with window_gl_release. Without a context the answer is 0.
int window_gl_acquire(Tigr *window)
{
    window_state *ws = window_get(window);
    return ws->gl_context && SDL_GL_MakeCurrent((SDL_Window *)window->handle, (SDL_GLContext)ws->gl_context) == 0;
}

void window_gl_release(Tigr *window)
{
    SDL_GL_MakeCurrent((SDL_Window *)window->handle, NULL);
}

// --- keys ----------------------------------------------------------------------------

int window_map_key(int vk)
{
    // Turns a Windows virtual key into an index for ws->keys, 0 for a key that has none. Digits
    // and capital letters keep their ASCII codes.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    // Keypad 0 (96) becomes 128 and keypad plus (107) becomes 139; the last, 111, gives 143, just
    // below the function keys.
    if (vk >= 96 && vk <= 111)
        return 128 + (vk - 96);          // keypad digits and operators
    // The results 144 to 155 overlap the virtual keys of Num Lock and Scroll Lock, so a virtual
    // key must be mapped before it is used as an index.
    if (vk >= 112 && vk <= 123)
        return 144 + (vk - 112);         // F1-F12
    if (vk >= 186 && vk <= 192)
        return vk;                       // ; = , - . / `
    // 219 to 222 become 193 to 196, directly after the 192 of the backquote.
    if (vk >= 219 && vk <= 222)
        return 193 + (vk - 219);         // [ \ ] '
    switch (vk) {
    case 8: return KEY_BACKSPACE;
    case 9: return KEY_TAB;
    case 13: return KEY_RETURN;
    // Shift, Control and Alt have a common code here and one for each side at 160 to 165;
    // window_key marks both.
    case 16: return KEY_SHIFT;
    case 17: return KEY_CONTROL;
    case 18: return KEY_ALT;
    case 19: return KEY_PAUSE;
    case 20: return KEY_CAPSLOCK;
    case 27: return KEY_ESCAPE;
    case 32: return KEY_SPACE;
    case 33: return KEY_PAGEUP;
    case 34: return KEY_PAGEDOWN;
    case 35: return KEY_END;
    case 36: return KEY_HOME;
    case 37: return KEY_LEFT;
    case 38: return KEY_UP;
    case 39: return KEY_RIGHT;
    case 40: return KEY_DOWN;
    case 44: return KEY_PRINTSCREEN;
    case 45: return KEY_INSERT;
    case 46: return KEY_DELETE;
    case 91: return KEY_LWIN;
    case 92: return KEY_RWIN;
    case 144: return KEY_NUMLOCK;
    case 145: return KEY_SCROLL;
    case 160: return KEY_LSHIFT;
    case 161: return KEY_RSHIFT;
    case 162: return KEY_LCONTROL;
    case 163: return KEY_RCONTROL;
    case 164: return KEY_LALT;
    case 165: return KEY_RALT;
    }
    return 0;
}

// The Windows virtual key of an SDL key, and in *side the virtual key of the
// left or right variant (0 when the key has none). Letters follow the
// layout (the key's symbol); every other key its position.
static int window_sdl_vk(const SDL_Keysym *key, int *side)
{
    *side = 0;
    SDL_Keycode sym = key->sym;
    // On a French layout the key at the Q position types a, so it counts as A.
    if (sym >= 'a' && sym <= 'z')
        return (int)(sym - 'a' + 'A');
    SDL_Scancode sc = key->scancode;
    // Reached by letter positions whose symbol is not a Latin letter, as on a Cyrillic layout;
    // there the position decides, so shortcuts keep working.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return 'A' + (sc - SDL_SCANCODE_A);
    // SDL numbers the digit keys 1 to 9 and then 0, so 0 cannot be part of this range and is
    // handled in the switch; the keypad is the same.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return 112 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return 97 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_COMMA: return 108;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    // Keypad Enter counts as Return, so Alt with it also switches fullscreen in window_key.
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_RETURN2: case SDL_SCANCODE_KP_ENTER: return 13;
    // The common key is returned and the side goes out separately: a left Shift press marks both
    // KEY_SHIFT and KEY_LSHIFT.
    case SDL_SCANCODE_LSHIFT: *side = 160; return 16;
    case SDL_SCANCODE_RSHIFT: *side = 161; return 16;
    case SDL_SCANCODE_LCTRL: *side = 162; return 17;
    case SDL_SCANCODE_RCTRL: *side = 163; return 17;
    case SDL_SCANCODE_LALT: *side = 164; return 18;
    case SDL_SCANCODE_RALT: *side = 165; return 18;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_PRINTSCREEN: return 44;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
    case SDL_SCANCODE_SCROLLLOCK: return 145;
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    // 0 maps to code 0, for which window_key marks nothing.
    default: return 0;
    }
}

// Keeps a typed character (the oldest go when the queue is full).
static void window_typed(window_state *ws, uint32_t c)
{
    if (ws->typed_count == WINDOW_TYPED_QUEUE) {
        // Shifts everything down over entry 0, which makes room at the end without changing the
        // order.
        memmove(ws->typed_queue, ws->typed_queue + 1, sizeof ws->typed_queue - sizeof ws->typed_queue[0]);
        ws->typed_count--;
    }
    ws->typed_queue[ws->typed_count++] = c;
    // typed holds the newest character while the queue hands out the oldest first; it returns to 0
    // when the queue is emptied.
    ws->typed = c;
}

// Run on gaining and on losing focus. A key let go while another window has the focus sends no
// event here and would otherwise stay down.
static void window_clear_input(window_state *ws)
{
    ws->typed = 0;
    ws->typed_count = 0;
    memset(ws->keys, 0, sizeof ws->keys);
    // Cleared together with keys, so that comparing the two does not show a release that never
    // happened.
    memset(ws->prev_keys, 0, sizeof ws->prev_keys);
    memset(ws->release_next, 0, sizeof ws->release_next);
    ws->mouse_latched = 0;
}

// A key let go in the same pass it went down is held until the next update.
static void window_key_up(window_state *ws, int code)
{
    // Code 0 means no key; window_key passes it for a key without a side.
    if (!code)
        return;
    // Down now but not at the last update means the press is new and the program has not seen it
    // yet. The release is put off, and window_update_present carries it out next time.
    if (ws->keys[code] && !ws->prev_keys[code])
        ws->release_next[code] = 1;
    else
        ws->keys[code] = 0;
}

static void window_key(Tigr *window, const SDL_KeyboardEvent *e)
{
    window_state *ws = window_get(window);
    int side = 0;
    int vk = window_sdl_vk(&e->keysym, &side);
    int code = window_map_key(vk);
    int side_code = side ? window_map_key(side) : 0;
    if (e->type == SDL_KEYDOWN) {
        // The text event follows its key event, so window_text can tell from this flag whether the
        // text comes from a held key.
        ws->repeat_down = e->repeat != 0;
        // Alt+Return switches fullscreen instead of reaching the program.
        if (vk == 13 && (e->keysym.mod & KMOD_ALT)) {
            // Repeats are swallowed as well, or holding the keys would flip the mode back and
            // forth.
            if (!e->repeat) {
                if (ws->flags & WINDOW_FULLSCREEN)
                    window_fullscreen_leave(window);
                else
                    window_fullscreen_enter(window);
            }
            return;
        }
        if (code) {
            ws->keys[code] = 1;
            // A new press cancels a release still waiting; otherwise the next update would lift a
            // key that is held again.
            ws->release_next[code] = 0;
        }
        if (side_code) {
            ws->keys[side_code] = 1;
            ws->release_next[side_code] = 0;
        }
        // Keys that type a control character (no text event comes for them).
        if (!e->repeat) {
            // Return is queued as 10, the same as a carriage return in window_text, so readers
            // meet a single line-end code.
            uint32_t c = vk == 8 ? 8 : vk == 9 ? 9 : vk == 13 ? 10 : vk == 27 ? 27 : 0;
            if (c)
                window_typed(ws, c);
        }
    } else {
        window_key_up(ws, code);
        window_key_up(ws, side_code);
    }
}

// Decodes the event's UTF-8 into code points for the typed queue. Malformed sequences are dropped
// and the rest of the text is still read.
static void window_text(Tigr *window, const char *text)
{
    window_state *ws = window_get(window);
    if (ws->repeat_down)
        return;   // characters of a held key are typed once
    // Every character of the event, in order.
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        uint32_t c = *p;
        // The number of continuation bytes the lead byte announces: 2 for the euro sign, E2 82 AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A continuation byte without a lead is skipped by itself, which brings the loop back in
        // step.
        if (c >= 0x80 && c < 0xC0) {
            p++;
            continue;
        }
        // Strips the length marker from the lead byte; E2 leaves 2.
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        p++;
        int ok = 1;
        for (int i = 0; i < extra; i++) {
            // The closing NUL fails this test too, so a cut-off sequence does not read past the
            // end. p stays on the offending byte, which the outer loop then looks at afresh.
            if ((*p & 0xC0) != 0x80) {
                ok = 0;
                break;
            }
            // For E2 82 AC, c goes from 2 to 0x82 and then to 0x20AC, six bits at a time.
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (ok && c)
            window_typed(ws, c == 13 ? 10 : c);
    }
}

// Takes the oldest character off the queue and returns 0 when none is left, so calling until 0
// reads everything typed. Without focus the queue is thrown away.
uint32_t window_read_char(Tigr *window)
{
    window_state *ws = window_get(window);
    if (!ws->focused || !ws->typed_count) {
        ws->typed = 0;
        ws->typed_count = 0;
        return 0;
    }
    uint32_t c = ws->typed_queue[0];
    memmove(ws->typed_queue, ws->typed_queue + 1, sizeof ws->typed_queue[0] * (size_t)(ws->typed_count - 1));
    if (!--ws->typed_count)
        ws->typed = 0;
    return c;
}

int window_has_focus(Tigr *window)
{
    return window && window->handle && window_get(window)->focused;
}

// --- drops -------------------------------------------------------------------------

static void window_drop(Tigr *window, const char *path)
{
    window_state *ws = window_get(window);
    (void)ws;
    if (!path)
        return;
    if (window_drop_count == 0)
        window_drop_pending_size = 0;
    size_t n = strlen(path);
    // Paths are appended to one block, each with its terminator. If it cannot grow, this path is
    // left out and those gathered before stay.
    char *p = (char *)realloc(window_drop_pending, window_drop_pending_size + n + 1);
    if (!p)
        return;
    window_drop_pending = p;
    memcpy(p + window_drop_pending_size, path, n + 1);
    window_drop_pending_size += n + 1;
    window_drop_count++;
    int x = 0, y = 0;
    // Client pixels from the last pointer sample, not bitmap pixels; each further path overwrites
    // the position.
    window_mouse_client(window, &x, &y);
    window_drop_x = x;
    window_drop_y = y;
}

// Hands out the paths dropped since the last call as a NULL-terminated list. Strings and array
// stay owned here and hold until the next call. The last drop position is given even when the list
// is empty.
char **window_dropped_files(Tigr *window, int *x, int *y)
{
    (void)window;
    if (x)
        *x = window_drop_x;
    if (y)
        *y = window_drop_y;
    free(window_drop_given);
    window_drop_given = NULL;
    int count = window_drop_count;
    if (count == 0)
        return window_drop_empty;
    if (count + 1 > window_drop_array_cap) {
        char **a = (char **)realloc(window_drop_array, sizeof(char *) * (size_t)(count + 1));
        // Nothing has been moved yet, so the drops stay pending and the next call can still
        // deliver them.
        if (!a)
            return window_drop_empty;
        window_drop_array = a;
        window_drop_array_cap = count + 1;
    }
    // The block moves from pending to given, so a later drop starts a new block instead of moving
    // strings the caller still holds.
    window_drop_given = window_drop_pending;
    window_drop_pending = NULL;
    window_drop_pending_size = 0;
    window_drop_count = 0;
    char *p = window_drop_given;
    for (int i = 0; i < count; i++) {
        window_drop_array[i] = strncmp(p, "file://", 7) == 0 ? p + 7 : p;
        p += strlen(p) + 1;
    }
    window_drop_array[count] = NULL;
    return window_drop_array;
}

// --- mouse and cursor ----------------------------------------------------------------

// The pointer in client pixels and the buttons, read from the system. Over
// the window the position comes from its own motion events (the system's
// global position is not refreshed by every server, Xvfb's synthetic moves
// among them); elsewhere from the global position.
static void window_sample_mouse(Tigr *window)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    Uint32 global = SDL_GetGlobalMouseState(&gx, &gy);
    if (SDL_GetMouseFocus() == sdl) {
        SDL_GetMouseState(&ws->mouse_x, &ws->mouse_y);
    } else {
        // With the pointer at (500, 300) and the window at (400, 250) this gives (100, 50); to the
        // left of or above the window it is negative.
        SDL_GetWindowPosition(sdl, &wx, &wy);
        ws->mouse_x = gx - wx;
        ws->mouse_y = gy - wy;
    }
    // 1 is left, 2 middle and 4 right, the coding window_event uses for mouse_latched, so the two
    // can be combined.
    ws->mouse_buttons = ((global & SDL_BUTTON_LMASK) ? 1 : 0) | ((global & SDL_BUTTON_MMASK) ? 2 : 0) |
                        ((global & SDL_BUTTON_RMASK) ? 4 : 0) | ws->mouse_latched;
}

void window_mouse_client(Tigr *window, int *x, int *y)
{
    window_state *ws = window_get(window);
    if (x)
        *x = ws->mouse_x;
    if (y)
        *y = ws->mouse_y;
}

void window_warp_mouse(Tigr *window, int x, int y)
{
    window_state *ws = window_get(window);
    SDL_WarpMouseInWindow((SDL_Window *)window->handle, x, y);
    // Stored at once, so a read before the next update already sees the new place.
    ws->mouse_x = x;
    ws->mouse_y = y;
}

void window_mouse(Tigr *window, int *x, int *y, int *buttons)
{
    window_state *ws = window_get(window);
    int s = ws->scale > 0 ? ws->scale : 1;
    // Client to bitmap pixels: 300 with x0 = 180 and scale 2 gives 60. The result is not limited
    // to the bitmap, so callers must check the range.
    if (x)
        *x = (ws->mouse_x - ws->x0) / s;
    if (y)
        *y = (ws->mouse_y - ws->y0) / s;
    // The button sample covers the whole system, so without focus it would report clicks meant for
    // other programs.
    if (buttons)
        *buttons = ws->focused ? ws->mouse_buttons : 0;
}

// A negative shape only asks for the current one. Others wrap at five, so 7 selects shape 2, the
// hand.
int window_cursor(Tigr *window, int shape)
{
    (void)window;
    if (shape < 0 || shape % WINDOW_CURSORS == window_cursor_shape)
        return window_cursor_shape;
    shape %= WINDOW_CURSORS;
    // The arrow in slot 1 serves as the sign that the whole set has been made.
    if (!window_cursors[1]) {
        // A blank cursor: every pixel transparent, hot spot (1, 1).
        static const Uint8 blank[32] = {0};
        // SDL draws data 0 with mask 0 as transparent; 16 x 16 pixels at one bit each fill the 32
        // bytes.
        window_cursors[0] = SDL_CreateCursor(blank, blank, 16, 16, 1, 1);
        window_cursors[1] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        window_cursors[2] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        window_cursors[3] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        window_cursors[4] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    }
    if (window_cursors[shape])
        SDL_SetCursor(window_cursors[shape]);
    window_cursor_shape = shape;
    return shape;
}

// --- title and clipboard -------------------------------------------------------------

const char *window_title(Tigr *window, const char *title)
{
    // NULL only reads. The result points to one buffer shared by all windows, holding the last
    // title set.
    if (!title)
        return window_title_copy;
    // The shown title: at most 127 UTF-16 units (characters past U+FFFF take two).
    size_t n = 0;
    int units = 0;
    const unsigned char *p = (const unsigned char *)title;
    while (p[n]) {
        size_t len = p[n] >= 0xF0 ? 4 : p[n] >= 0xE0 ? 3 : p[n] >= 0xC0 ? 2 : 1;
        int u = len == 4 ? 2 : 1;
        // Tested before the character is taken: with 126 units used, one that needs two is left
        // out whole instead of being split.
        if (units + u > WINDOW_TITLE_UNITS)
            break;
        size_t k = 1;
        // A broken sequence ends at the first byte that does not continue it, so n cannot run over
        // the terminator.
        while (k < len && p[n + k] && (p[n + k] & 0xC0) == 0x80)
            k++;
        n += k;
        units += u;
    }
    // A unit costs at most three bytes, so 127 of them need 381 and fit in these 509.
    char shown[WINDOW_TITLE_UNITS * 4 + 1];
    textcut_copy(shown, title, n < sizeof shown - 1 ? n : sizeof shown - 1);
    if (window && window->handle) {
        SDL_SetWindowTitle((SDL_Window *)window->handle, shown);
        // Has to follow the SDL call, which writes WM_NAME itself and would replace the UTF-8
        // version.
        window_x_title(window, shown);
    }
    textcut_copy(window_title_copy, title, WINDOW_TITLE_BYTES);
    return window_title_copy;
}

char *window_clipboard_text(Tigr *window)
{
    (void)window;
    // SDL's clipboard needs the video subsystem, which is not started just for this; until it is
    // up the answer is NULL.
    if (!window_sdl_ready || !SDL_HasClipboardText())
        return NULL;
    char *text = SDL_GetClipboardText();
    if (!text)
        return NULL;
    // The caller gets a C library block to release with free, while SDL's own goes back through
    // SDL_free. Empty text counts as none.
    char *copy = text[0] ? strdup(text) : NULL;
    SDL_free(text);
    return copy;
}

// --- fullscreen ---------------------------------------------------------------------

void window_fullscreen_enter(Tigr *window)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    // A second call must stop here, or the fullscreen size would be saved as the one to return to.
    if (ws->flags & WINDOW_FULLSCREEN)
        return;
    SDL_GetWindowPosition(sdl, &ws->saved_rect[0], &ws->saved_rect[1]);
    SDL_GetWindowSize(sdl, &ws->saved_rect[2], &ws->saved_rect[3]);
    // The desktop variant keeps the current video mode and covers the screen with a borderless
    // window.
    SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    ws->style = WINDOW_STYLE_POPUP;
    ws->flags |= WINDOW_FULLSCREEN;
    int cw = 0, ch = 0;
    window_client_size(window, &cw, &ch);
    // The new size is applied at once, without waiting for SDL's size event; that event can then
    // repeat it without harm.
    window_resized(window, cw, ch);
}

void window_fullscreen_leave(Tigr *window)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    if (!(ws->flags & WINDOW_FULLSCREEN))
        return;
    // Fullscreen ends first, because the saved size and position belong to the normal window.
    SDL_SetWindowFullscreen(sdl, 0);
    if (ws->saved_rect[2] > 0 && ws->saved_rect[3] > 0) {
        SDL_SetWindowSize(sdl, ws->saved_rect[2], ws->saved_rect[3]);
        SDL_SetWindowPosition(sdl, ws->saved_rect[0], ws->saved_rect[1]);
    }
    ws->style = WINDOW_STYLE_NORMAL;
    ws->flags &= ~(uint32_t)WINDOW_FULLSCREEN;
    int cw = 0, ch = 0;
    window_client_size(window, &cw, &ch);
    window_resized(window, cw, ch);
}

// Sets fx[0] to fx[3], window_set_fx_params2 the other four. The values are only stored; nothing
// is redrawn by the call.
void window_set_fx_params(Tigr *window, float p1, float p2, float p3, float p4)
{
    float *p = window_get(window)->fx;
    p[0] = p1;
    p[1] = p2;
    p[2] = p3;
    p[3] = p4;
}

void window_set_fx_params2(Tigr *window, float p5, float p6, float p7, float p8)
{
    float *p = window_get(window)->fx;
    p[4] = p5;
    p[5] = p6;
    p[6] = p7;
    p[7] = p8;
}

// --- the frame ------------------------------------------------------------------------

static void window_show_frame(Tigr *window)
{
    window_state *ws = window_get(window);
    // Without a context no frame is drawn, but the caller's key and event handling goes on.
    if (!window_gl_acquire(window))
        return;
    int cw = 0, ch = 0;
    window_client_size(window, &cw, &ch);
    // A frame is presented before the events are polled, so a size change may show here before its
    // event has been read.
    if (cw != ws->client_w || ch != ws->client_h)
        window_resized(window, cw, ch);
    window_present(window, cw, ch);
    SDL_GL_SwapWindow((SDL_Window *)window->handle);
    window_gl_release(window);
}

static void window_event(const SDL_Event *e)
{
    // Events that concern the whole program are dealt with first; the second switch finds the
    // window id of the others.
    switch (e->type) {
    case SDL_QUIT:
        // A quit names no window, so all are marked. Nothing is destroyed here; the program has to
        // look at closed.
        for (int i = 0; i < WINDOW_MAX; i++)
            if (window_list[i])
                window_get(window_list[i])->closed = 1;
        return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        pad_rescan = 1;
        return;
    default:
        break;
    }
    uint32_t id = 0;
    switch (e->type) {
    case SDL_WINDOWEVENT: id = e->window.windowID; break;
    case SDL_KEYDOWN: case SDL_KEYUP: id = e->key.windowID; break;
    case SDL_TEXTINPUT: id = e->text.windowID; break;
    case SDL_MOUSEWHEEL: id = e->wheel.windowID; break;
    case SDL_MOUSEBUTTONDOWN: id = e->button.windowID; break;
    case SDL_DROPFILE: id = e->drop.windowID; break;
    // Mouse motion and button releases end here too: position and buttons are sampled at the end
    // of the update instead.
    default: return;
    }
    Tigr *window = window_find(id);
    if (!window && e->type == SDL_DROPFILE)
        window = window_owner();   // some drop sources name no window
    if (!window) {
        // SDL leaves the path to the receiver of the event, so it is freed even when no window
        // takes it.
        if (e->type == SDL_DROPFILE)
            SDL_free(e->drop.file);
        return;
    }
    window_state *ws = window_get(window);
    switch (e->type) {
    case SDL_WINDOWEVENT:
        switch (e->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            ws->closed = 1;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
            // The size of a minimised window says nothing about the picture, so the layout is
            // kept.
            if (SDL_GetWindowFlags((SDL_Window *)window->handle) & SDL_WINDOW_MINIMIZED)
                break;
            int cw = 0, ch = 0;
            window_client_size(window, &cw, &ch);
            window_resized(window, cw, ch);
            break;
        }
        case SDL_WINDOWEVENT_MAXIMIZED:
            // Maximising means the borderless fullscreen.
            SDL_RestoreWindow((SDL_Window *)window->handle);
            window_fullscreen_enter(window);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            ws->focused = 1;
            window_clear_input(ws);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            ws->focused = 0;
            window_clear_input(ws);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Uncovered parts are redrawn from the current bitmap without waiting for the next
            // update, but not before the first update has shown the window.
            if (ws->shown)
                window_show_frame(window);
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        window_key(window, &e->key);
        break;
    case SDL_TEXTINPUT:
        window_text(window, e->text.text);
        break;
    case SDL_MOUSEWHEEL: {
        float y = e->wheel.preciseY;
        // With flipped (natural) scrolling SDL reports the opposite sign; turning it back keeps
        // one meaning for the program.
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            y = -y;
        // Summed, because several wheel events can arrive in one update; preciseY also brings
        // fractions of a notch.
        ws->wheel += y;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        // Latched: a click that ends before the next update is still seen.
        ws->mouse_latched |= e->button.button == SDL_BUTTON_LEFT     ? 1
                             : e->button.button == SDL_BUTTON_MIDDLE ? 2
                             : e->button.button == SDL_BUTTON_RIGHT  ? 4
                                                                     : 0;
        break;
    case SDL_DROPFILE:
        window_drop(window, e->drop.file);
        // window_drop has copied the path, so SDL's string can go at once.
        SDL_free(e->drop.file);
        break;
    }
}

// 0 stands for unknown, whether the query fails or no rate is named, so callers must test it
// before dividing.
int window_refresh_rate(Tigr *window)
{
    SDL_DisplayMode mode = {};
    if (!window || !window->handle || SDL_GetWindowDisplayMode((SDL_Window *)window->handle, &mode) != 0)
        return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

void window_update(Tigr *window) { window_update_present(window, 1); }

// One step of the main loop, in a fixed order: present, age the keys, read new events, sample the
// pointer. With present = 0 the drawing is skipped but the input is still handled.
void window_update_present(Tigr *window, int present)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    if (!ws->shown) {
        ws->shown = 1;
        SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
        // Read from the window itself, as the focus event may not have been handled yet.
        ws->focused = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
        // The first frame is drawn even when not asked for, or the new window would come up
        // without a picture.
        present = 1;
    }
    if (present)
        window_show_frame(window);
    // Copied before the delayed releases below. A quick tap thus reads prev 0, now 1 in one update
    // and prev 1, now 0 in the next, so both edges are seen.
    memcpy(ws->prev_keys, ws->keys, sizeof ws->keys);
    for (int k = 0; k < 256; k++) {
        if (ws->release_next[k]) {
            ws->keys[k] = 0;
            ws->release_next[k] = 0;
        }
    }
    // Cleared after the program had its turn and before polling, so wheel and mouse_latched cover
    // just the events of this update.
    ws->wheel = 0;
    ws->mouse_latched = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        window_event(&e);
    // Last, so that the buttons include the clicks latched by the events just read.
    window_sample_mouse(window);
}

// --- icon ----------------------------------------------------------------------------

static uint32_t window_le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
// Put together from single bytes, so neither alignment nor the machine's byte order matters.
static uint16_t window_le16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Every offset and size is checked against the file.
unsigned char *window_icon_decode(const unsigned char *data, size_t size, int *w, int *h)
{
    int n = 0;
    // stb_image takes the length as an int, hence the upper limit.
    if (!data || size > 0x7FFFFFFF)
        return NULL;
    // An icon file starts with the 16-bit values 0 and 1. Anything else goes to stb_image as an
    // ordinary picture.
    if (size < 6 || window_le16(data) != 0 || window_le16(data + 2) != 1)
        return stbi_load_from_memory(data, (int)size, w, h, &n, 4);
    int count = window_le16(data + 4);
    const unsigned char *best = NULL;
    size_t best_len = 0;
    int best_w = 0, best_h = 0, best_png = 0;
    for (int i = 0; i < count; i++) {
        // Entries of 16 bytes follow the 6-byte header, so entry 2 starts at 38. A count larger
        // than the file can hold ends the loop with the best image found so far.
        size_t entry = 6 + (size_t)i * 16;
        if (entry + 16 > size)
            break;
        uint32_t len = window_le32(data + entry + 8), off = window_le32(data + entry + 12);
        // Compared by subtraction because off + len could wrap in 32 bits. At least 40 bytes, the
        // size of a bitmap header, also keeps the fixed-offset reads below inside the image.
        if (off > size || len > size - off || len < 40)
            continue;
        const unsigned char *img = data + off;
        int iw = 0, ih = 0, png = memcmp(img, "\x89PNG", 4) == 0;
        if (png) {
            // Reads only the PNG's dimensions; decoding waits until the best entry is known.
            if (!stbi_info_from_memory(img, (int)len, &iw, &ih, &n))
                continue;
        } else {
            uint32_t header = window_le32(img);
            int32_t bw = (int32_t)window_le32(img + 4), bh2 = (int32_t)window_le32(img + 8);
            // Only uncompressed 32-bit bitmaps up to 256 x 256 are taken. Other kinds are skipped,
            // and a smaller usable image may win.
            if (header < 40 || header > len || window_le16(img + 14) != 32 || window_le32(img + 16) != 0 ||
                bw <= 0 || bw > 256 || bh2 <= 1 || bh2 > 512)
                continue;
            iw = bw;
            ih = bh2 / 2;   // the height counts the colour and the mask rows
            // 32 x 32 pixels with a 40-byte header need 40 + 4096 bytes. The mask rows are not
            // read, so they need not be there.
            if ((uint64_t)header + (uint64_t)iw * (uint64_t)ih * 4 > len)
                continue;
        }
        // Compares areas taken from the images themselves, not the directory. At equal area the
        // earlier entry stays.
        if ((int64_t)iw * ih > (int64_t)best_w * best_h) {
            best = img;
            best_len = len;
            best_w = iw;
            best_h = ih;
            best_png = png;
        }
    }
    if (!best)
        return NULL;
    if (best_png)
        return stbi_load_from_memory(best, (int)best_len, w, h, &n, 4);
    unsigned char *rgba = (unsigned char *)malloc((size_t)best_w * (size_t)best_h * 4);
    if (!rgba)
        return NULL;
    // The first field of a bitmap header is its own length, so the pixels begin that far in.
    const unsigned char *pixels = best + window_le32(best);
    for (int y = 0; y < best_h; y++) {
        const unsigned char *row = pixels + (size_t)(best_h - 1 - y) * (size_t)best_w * 4;   // bottom-up, BGRA
        for (int x = 0; x < best_w; x++) {
            unsigned char *q = rgba + ((size_t)y * best_w + x) * 4;
            q[0] = row[x * 4 + 2];
            q[1] = row[x * 4 + 1];
            q[2] = row[x * 4 + 0];
            q[3] = row[x * 4 + 3];
        }
    }
    *w = best_w;
    *h = best_h;
    return rgba;
}

// Best effort: on any failure it returns without a message and the window keeps the icon it had.
void window_set_icon(Tigr *window, const char *path)
{
    if (!window || !window->handle || !path)
        return;
    FILE *f = fopen(path, "rb");
    if (!f)
        return;
    unsigned char *data = NULL;
    size_t size = 0;
    if (fseek(f, 0, SEEK_END) == 0) {
        long n = ftell(f);
        // Empty files and those of 16 MiB or more are not read.
        if (n > 0 && n < (16 << 20) && fseek(f, 0, SEEK_SET) == 0) {
            data = (unsigned char *)malloc((size_t)n);
            // size is set only after a complete read, so a short one counts as no data below.
            if (data && fread(data, 1, (size_t)n, f) == (size_t)n)
                size = (size_t)n;
        }
    }
    fclose(f);
    int w = 0, h = 0;
    unsigned char *rgba = size ? window_icon_decode(data, size, &w, &h) : NULL;
    free(data);
    if (!rgba)
        return;
    // The surface borrows rgba instead of copying it, so the pixels must outlive it and are freed
    // last. SDL_SetWindowIcon keeps its own copy.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon((SDL_Window *)window->handle, s);
        SDL_FreeSurface(s);
    }
    stbi_image_free(rgba);   // stb's allocator is the C library's
}

// --- services of other platforms ----------------------------------------------------------

void syskeys_guard(int restore) { (void)restore; }
// Accepts the call and does nothing, so callers need no platform test.
void window_dark_title(Tigr *window) { (void)window; }
void window_keyboard_hook(int on) { (void)on; }
void window_timer_resolution(int on) { (void)on; }
