// The application window: an SDL2 window with an OpenGL 3.3 core context
// that is at the same time a bitmap the program draws into each frame, and
// the collector of the window's input (keys, typed characters, wheel,
// dropped files). window_update shows the bitmap through the presenter
// (host/presenter.h) and takes the pending window events.
//
// A window record is a Tigr header followed by window_state; window_get gives
// the state of a window made by window_create. Other modules read and write
// the closed flag, the flags, fx (p1..p8), typed, keys, prev_keys and wheel
// directly.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

// Creation flags.
enum {
    WINDOW_AUTO = 0x01,        // the bitmap follows the client size / scale
    WINDOW_2X = 0x02,          // scale at least 2
    WINDOW_3X = 0x04,          // scale at least 3
    WINDOW_4X = 0x08,          // scale at least 4
    WINDOW_NOCURSOR = 0x20,    // hide the mouse cursor
    WINDOW_FULLSCREEN = 0x40,  // borderless fullscreen; always equals the state
    WINDOW_8X = 0x80,          // scale at least 8
};

// Window styles kept in window_state.style.
enum { WINDOW_STYLE_NORMAL = 0, WINDOW_STYLE_POPUP = 1 };

enum { WINDOW_TYPED_QUEUE = 64 };

// key_code: the index of keys. 48-57 and 65-90 digits and letters; keypad
// 0-9 128-137; keypad * + separator - . / 138-143; F1-F12 144-155; the rest
// below. Codes 0-16 are never window keys (the input functions use them for
// the first gamepad's buttons).
enum {
    KEY_KP0 = 128, KEY_KP_MULTIPLY = 138, KEY_KP_ADD, KEY_KP_SEPARATOR, KEY_KP_SUBTRACT,
    KEY_KP_DECIMAL, KEY_KP_DIVIDE,
    KEY_F1 = 144, KEY_F12 = 155,
    KEY_BACKSPACE = 156, KEY_TAB, KEY_RETURN, KEY_SHIFT, KEY_CONTROL, KEY_ALT,
    KEY_PAUSE = 162, KEY_CAPSLOCK, KEY_ESCAPE, KEY_SPACE,
    KEY_PAGEUP = 166, KEY_PAGEDOWN, KEY_END, KEY_HOME,
    KEY_LEFT = 170, KEY_UP, KEY_RIGHT, KEY_DOWN,
    KEY_INSERT = 174, KEY_DELETE,
    KEY_LWIN = 176, KEY_RWIN, KEY_NUMLOCK, KEY_SCROLL,
    KEY_LSHIFT = 180, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL, KEY_LALT, KEY_RALT,
    KEY_SEMICOLON = 186, KEY_EQUALS, KEY_COMMA, KEY_MINUS, KEY_PERIOD, KEY_SLASH, KEY_GRAVE,
    KEY_LBRACKET = 193, KEY_BACKSLASH, KEY_RBRACKET, KEY_APOSTROPHE,
    KEY_PRINTSCREEN = 197,
};

typedef struct window_state {
    int shown;               // 0 until the first window_update showed the window
    int closed;              // 1 once closing was asked for; stays set
    void *gl_context;        // the OpenGL context (SDL_GLContext)
    unsigned frame_texture;  // receives the bitmap each present
    unsigned vertex_array;   // the unit quad
    unsigned vertex_buffer;
    unsigned fx_program;     // the current post-process program
    int u_projection, u_model, u_parameters, u_parameters2;  // its uniforms
    char *title;             // owned copy of the title given at creation
    uint32_t style;          // WINDOW_STYLE_NORMAL, or WINDOW_STYLE_POPUP while fullscreen
    int saved_rect[4];       // x, y, w, h before fullscreen was entered
    float fx[8];             // p1..p8: fx[0..3] feed `parameters`, fx[4..7] `parameters2`
    uint32_t flags;          // creation flags; WINDOW_FULLSCREEN follows the state
    int scale;               // integer zoom of the bitmap in the client area
    int x0, y0, x1, y1;      // the bitmap's rectangle in client pixels
    uint32_t typed;          // last character typed, 0 when none
    uint8_t keys[256];       // each key_code: 1 down
    uint8_t prev_keys[256];  // keys before this frame's events
    float wheel;             // wheel steps since the last window_update (away from the user > 0)

    // Beside the record's fields of the other platforms:
    int focused;             // 1 while the window has keyboard focus
    int client_w, client_h;  // client area in pixels
    int tex_w, tex_h;        // size the frame texture was made with (0: none yet)
    int mouse_x, mouse_y;    // pointer in client pixels, sampled each update
    int mouse_buttons;       // bit 0 left, 1 middle, 2 right
    int mouse_latched;       // buttons pressed since the last update: held for this update
    int repeat_down;         // the last key-down was an auto-repeat
    uint8_t release_next[256];  // let go in the pass they went down: released at the next update
    uint32_t sdl_id;         // SDL window id
    // Characters typed since they were last read, oldest first (typed is the
    // last of them): a fast typist or a slow pass must not lose any.
    uint32_t typed_queue[WINDOW_TYPED_QUEUE];
    int typed_count;
} window_state;

typedef struct window_record {
    Tigr bitmap;
    window_state state;
} window_record;

static inline window_state *window_get(Tigr *window) { return &((window_record *)window)->state; }

// The main window (the shell creates and replaces it). Input queries that
// take no window read this one.
extern Tigr *app_window;

// 1 when a display to open windows on can be reached (what window_create
// needs); 0 without one, and then nothing is shown.
int window_display_available(void);

// Creates a window of a w x h bitmap. Ends the process with exit code 1 when
// the window cannot be made; OpenGL failures end it through window_fatal.
Tigr *window_create(int w, int h, const char *title, uint32_t flags);

// One frame: shows the bitmap (first call: shows the window), copies keys to
// prev_keys, clears the wheel, then takes every pending event. A key or mouse
// button pressed and released between two updates stays down for one frame,
// so a quick tap or click on a slow pass is still seen.
void window_update(Tigr *window);
// window_update that presents only when present is non-zero (the events are
// taken either way): unpaced running shows at most one picture per display
// refresh and emulates flat out between them.
void window_update_present(Tigr *window, int present);
// The refresh rate of the display the window is on, in Hz; 0 when unknown.
int window_refresh_rate(Tigr *window);

// The scale rule of the zoom flags.
int window_scale_enforce(int scale, uint32_t flags);

// key_code of a Windows virtual-key number (the numbering the key table is
// written in); 0 for keys without one.
int window_map_key(int virtual_key);

// The oldest character typed and not read yet, taken off the window's queue;
// 0 when none or the window lacks focus.
uint32_t window_read_char(Tigr *window);

// 1 while the window has keyboard focus.
int window_has_focus(Tigr *window);

// Pointer in bitmap pixels ((client - x0) / scale) and the buttons (bit 0
// left, 1 middle, 2 right; 0 without focus). Any out pointer may be NULL.
void window_mouse(Tigr *window, int *x, int *y, int *buttons);

// Pointer in client pixels as sampled at the last update (or moved since by
// window_warp_mouse).
void window_mouse_client(Tigr *window, int *x, int *y);
// Moves the pointer to client pixel (x, y).
void window_warp_mouse(Tigr *window, int x, int y);

// Cursor shapes: 0 hidden, 1 arrow, 2 hand, 3 I-beam, 4 cross. Sets the
// shape (modulo 5) and returns it; a negative shape, or the one already set,
// only returns the current one (0 at start).
int window_cursor(Tigr *window, int shape);

// Sets the title and returns the stored copy (at most 126 bytes, cut at a
// character boundary; static, overwritten by the next call). NULL only
// returns the copy.
const char *window_title(Tigr *window, const char *title);

// The clipboard's text as a new heap text the caller frees; NULL when there
// is none.
char *window_clipboard_text(Tigr *window);

// The paths dropped since the last call, NULL-terminated (an empty array
// when none), with a leading "file://" skipped, and the drop point in client
// pixels. Array and strings belong to the module until the next call.
char **window_dropped_files(Tigr *window, int *x, int *y);

void window_fullscreen_enter(Tigr *window);
void window_fullscreen_leave(Tigr *window);

// The primary screen's size in pixels.
void window_screen_size(int *w, int *h);

void window_set_fx_params(Tigr *window, float p1, float p2, float p3, float p4);
void window_set_fx_params2(Tigr *window, float p5, float p6, float p7, float p8);

// Formats at most 1,023 bytes, shows them in an error box titled with the
// window's title ("Error" without a window; standard error when headless)
// and ends the process with exit code 1.
[[noreturn]] void window_fatal(Tigr *window, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Makes the window's GL context current (1 on success), and releases it.
int window_gl_acquire(Tigr *window);
void window_gl_release(Tigr *window);

// 1 when a window manager runs on the window's display (an EWMH one names
// itself on the root window); without one a message box is not shown (alert
// falls back to alert_unshown). 1 on display systems other than X11.
int window_manager_running(Tigr *window);

// Start-up: the message-box hook for alert and die (not when headless), the
// dialogs' owner, the window-freeing hook of bitmap_free. Called once before
// any window exists; window_create calls it too.
void window_hook_install(void);

// Takes the largest PNG or uncompressed 32-bit image of an .ico file (or a
// plain picture file) as the window's icon; nothing changes when it cannot.
void window_set_icon(Tigr *window, const char *path);
// The image window_set_icon takes from a file's bytes, as w x h RGBA in a new
// heap block the caller frees; NULL when there is none.
unsigned char *window_icon_decode(const unsigned char *data, size_t size, int *w, int *h);

// Services of other platforms, kept under their names; they do nothing here.
void syskeys_guard(int restore);       // StickyKeys/ToggleKeys/FilterKeys hot keys
void window_dark_title(Tigr *window);  // dark title bar
void window_keyboard_hook(int on);     // swallowing system key chords
void window_timer_resolution(int on);  // 1 ms scheduler resolution
