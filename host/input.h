// Per-frame input queries over the window's keys, the mouse and up to four
// gamepads (SDL game controllers in the place of XInput user indices 0-3).
// Key queries take a key_code (host/window.h); codes 0-16 instead name the
// bits of the first pad's button word, so one query serves keys and pad
// buttons alike. All input is sampled once per main-loop pass ("frame").
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

// --- keys ------------------------------------------------------------------------

// [0] this frame, [1] the previous frame, [2] the one before. The input
// mapping also sets bit 1 in [0] for keys that a pad button stands in for.
extern uint8_t key_history[3][256];
// Frame counters of key_repeat_shared and key_long_press.
extern int key_repeat_counts[256];
extern int key_long_counts[256];

// Held now (window keys only while the window has focus; pad codes from the
// first pad's current word).
int key_down(Tigr *window, int code);
// Went down this frame / went up this frame.
int key_pressed(Tigr *window, int code);
int key_released(Tigr *window, int code);
// Auto-repeat on app_window with the caller's 256 counters: true on the
// first frame of a press and on every frame after the 32nd it is held. A
// fresh press always starts the count again.
int key_repeat(int code, int *counters);
int key_repeat_shared(int code);
// True once, on the 40th consecutive frame the code is held.
int key_long_press(int code);
// Shifts key_history by one frame and copies app_window's keys into [0].
void key_history_update(void);

// --- mouse -------------------------------------------------------------------------

typedef struct mouse_state {
    int x, y;                 // bitmap pixels (bent like the picture while ZX_CRT is on)
    int left, middle, right;  // 0 or 1
    int buttons;              // bit 0 left, 1 middle, 2 right
    int cursor;               // the current window_cursor shape
    float wheel;              // this frame's wheel steps, positive towards the user
} mouse_state;

// Fills *m from app_window and returns m.
mouse_state *mouse_read(mouse_state *m);
// window_cursor on app_window.
int mouse_cursor(int shape);
// While on, keeps the pointer inside the client area: reaching the outermost
// column or row moves it to the opposite side (client pixels, any scale).
// Does nothing while off or while input_browser_open_hook says the game
// browser is open.
void mouse_capture(int on);
// Filled by the browser: 1 while it is open (NULL: never).
extern int (*input_browser_open_hook)(void);

// --- gamepads ------------------------------------------------------------------------

// Button word bits (the order of the 16 gamepad binding slots), bit 16 connected.
enum {
    PAD_LEFT = 1 << 0, PAD_RIGHT = 1 << 1, PAD_UP = 1 << 2, PAD_DOWN = 1 << 3,
    PAD_A = 1 << 4, PAD_B = 1 << 5, PAD_X = 1 << 6, PAD_Y = 1 << 7,
    PAD_LSHOULDER = 1 << 8, PAD_RSHOULDER = 1 << 9, PAD_LTRIGGER = 1 << 10, PAD_RTRIGGER = 1 << 11,
    PAD_LSTICK = 1 << 12, PAD_RSTICK = 1 << 13, PAD_BACK = 1 << 14, PAD_START = 1 << 15,
    PAD_CONNECTED = 1 << 16,
};

// The XInput button bits kept in pad_state.buttons.
enum {
    XPAD_DPAD_UP = 0x0001, XPAD_DPAD_DOWN = 0x0002, XPAD_DPAD_LEFT = 0x0004, XPAD_DPAD_RIGHT = 0x0008,
    XPAD_START = 0x0010, XPAD_BACK = 0x0020, XPAD_LEFT_THUMB = 0x0040, XPAD_RIGHT_THUMB = 0x0080,
    XPAD_LEFT_SHOULDER = 0x0100, XPAD_RIGHT_SHOULDER = 0x0200, XPAD_GUIDE = 0x0400,
    XPAD_A = 0x1000, XPAD_B = 0x2000, XPAD_X = 0x4000, XPAD_Y = 0x8000,
};

enum {
    PAD_COUNT = 4,
    PAD_DEADZONE_LEFT = 7849, PAD_DEADZONE_RIGHT = 8689, PAD_TRIGGER_THRESHOLD = 30,
    PAD_FLAG_CONNECTED = 1, PAD_FLAG_RUMBLE = 2,
};

typedef struct pad_stick {
    int raw_x, raw_y;             // -32768..32767, up positive; 0 inside the dead zone
    float x, y;                   // direction: raw / length; 0 inside the dead zone
    float length;                 // (length - dead zone) / (32767 - dead zone)
    float angle;                  // atan2(raw y, raw x)
    int prev_direction, direction;  // 0 none, 1 up, 2 down, 3 left, 4 right
} pad_stick;

typedef struct pad_trigger {
    int raw;                      // 0..255; 0 when 30 or less
    float value;                  // (raw - 30) / 225 above 30, else 0
    int prev_down, down;          // raw above 30
} pad_trigger;

typedef struct pad_state {
    pad_stick stick[2];           // left, right
    pad_trigger trigger[2];       // left, right
    int prev_buttons, buttons;    // XPAD_* bits
    int flags;                    // PAD_FLAG_*
} pad_state;

extern pad_state pad_states[PAD_COUNT];
// [0][pad] the current button word, [1][pad] the previous one.
extern int pad_masks[2][PAD_COUNT];
// Set by the window's event pump when a controller came or went.
extern int pad_rescan;

// (Re)opens the controllers: all pads disconnected, then every game
// controller present takes the first free pad.
void xinput_load(void);
// Reads the four pads into pad_states.
void pad_poll(void);
// The pad's button word; tx, ty the stick thresholds (a negative one swaps
// left/right or up/down). 0 for a pad that is not connected.
int pad_mask(int pad, float tx, float ty);
// n 0: polls and rebuilds pad_masks, returns 0; 1..4: pad n-1's current
// word; -1..-4: pad -n-1's previous word.
int pad_read(int n, float tx, float ty);
// Motor speeds 0..1 (only while rumble is allowed).
void pad_rumble(int pad, float low, float high);
// Closes the controllers.
void pad_shutdown(void);
