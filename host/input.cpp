// Keyboard, mouse and gamepad queries (see input.h).
#include "host/input.h"

#include "host/settings_vars.h"
#include "host/window.h"

#include <SDL.h>
#include <math.h>
#include <string.h>

// Turns window key arrays, the mouse and SDL game controllers into per-frame queries. Pad data
// flows one way: pad_read(0) polls the controllers into pad_states, pad_mask condenses each record
// into a button word, and pad_masks keeps the new word beside the previous one. Key queries with
// codes 0 to 16 test bits of the first pad's two words; higher codes read the window's current and
// previous key arrays. Presses and releases are found by comparing those two samples, so
// pad_read(0) has to run once per frame, before the queries. The state is plain globals without
// locking.
uint8_t key_history[3][256];
int key_repeat_counts[256];
int key_long_counts[256];
int (*input_browser_open_hook)(void);

pad_state pad_states[PAD_COUNT];
int pad_masks[2][PAD_COUNT];
int pad_rescan;

static SDL_GameController *pad_controllers[PAD_COUNT];
// Nonzero while the last pad_rumble for the pad left a motor on; pad_mask uses it to decide
// whether a stop is due.
static int pad_rumbling[PAD_COUNT];
static int pad_loaded;
// Window handle at the last xinput_load, kept only for comparison; a different handle makes
// pad_reload_check open the controllers again.
static void *pad_window_seen;
// Joystick count at the last scan. It starts at -1, which no real count equals.
static int pad_device_count = -1;

enum { KEY_COUNT_MAX = 1 << 30 };

// --- keys ------------------------------------------------------------------------

static void pad_reload_check(void)
{
    void *handle = app_window ? app_window->handle : NULL;
    if (!pad_loaded || handle != pad_window_seen)
        xinput_load();
}

static int key_window_down(Tigr *window, int code, int previous)
{
    // Focus is tested as it is now, even for the previous sample. Without focus both samples read
    // as up, so neither a press nor a release is reported.
    if (!window || !window_has_focus(window))
        return 0;
    window_state *ws = window_get(window);
    return previous ? ws->prev_keys[code] != 0 : ws->keys[code] != 0;
}

static int key_pad_bit(int code, int previous)
{
    pad_reload_check();
    // The shift needs a code from 0 to 16, which the callers ensure. Bit 16 is PAD_CONNECTED, so
    // key_pressed with code 16 is true in the frame the first pad appears.
    return (pad_masks[previous ? 1 : 0][0] >> code) & 1;
}

int key_down(Tigr *window, int code)
{
    if (code < 0 || code > 255)
        return 0;
    if (code <= 16)
        return key_pad_bit(code, 0);
    return key_window_down(window, code, 0);
}

int key_pressed(Tigr *window, int code)
{
    if (code < 0 || code > 255)
        return 0;
    if (code <= 16)
        return key_pad_bit(code, 0) && !key_pad_bit(code, 1);
    return key_window_down(window, code, 0) && !key_window_down(window, code, 1);
}

int key_released(Tigr *window, int code)
{
    if (code < 0 || code > 255)
        return 0;
    if (code <= 16)
        return !key_pad_bit(code, 0) && key_pad_bit(code, 1);
    return !key_window_down(window, code, 0) && key_window_down(window, code, 1);
}

// The counter steps shared by key_repeat and key_long_press: a fresh press
// starts again from 1, a key found up clears it, a held key counts on.
static int key_count(int code, int *counter)
{
    // The counter moves once per call, not per frame: asking twice in a frame about a held key
    // counts two steps. Each code and counter array should therefore be queried once per frame.
    int held = key_down(app_window, code);
    int pressed = key_pressed(app_window, code);
    if (pressed || !held)
        *counter = 0;
    // The ceiling stops a key held for very long from overflowing the int.
    if ((held || pressed) && *counter < KEY_COUNT_MAX)
        (*counter)++;
    return *counter;
}

int key_repeat(int code, int *counters)
{
    if (code < 0 || code > 255 || !counters)
        return 0;
    int n = key_count(code, &counters[code]);
    // Calls 2 to 32 of a hold return 0, and from the 33rd on each call returns 1.
    return n == 1 || n > 32;
}

int key_repeat_shared(int code)
{
    return key_repeat(code, key_repeat_counts);
}

int key_long_press(int code)
{
    if (code < 0 || code > 255)
        return 0;
    return key_count(code, &key_long_counts[code]) == 40;
}

void key_history_update(void)
{
    // Oldest first: copying [0] into [1] before [1] is saved would lose a frame.
    memcpy(key_history[2], key_history[1], sizeof key_history[2]);
    memcpy(key_history[1], key_history[0], sizeof key_history[1]);
    if (app_window)
        memcpy(key_history[0], window_get(app_window)->keys, sizeof key_history[0]);
    else
        memset(key_history[0], 0, sizeof key_history[0]);
}

// --- mouse -------------------------------------------------------------------------

mouse_state *mouse_read(mouse_state *m)
{
    // Clearing first means that a caller without a window gets all zeros rather than stale values.
    memset(m, 0, sizeof *m);
    if (!app_window || !app_window->handle)
        return m;
    int x = 0, y = 0, b = 0;
    window_mouse(app_window, &x, &y, &b);
    if (ZX_CRT && app_window->w > 0 && app_window->h > 0) {
        // The CRT shader's curvature: with c = 2u - 1 over the picture it
        // bends c by c * (c.yx / 8.2)^2, which is u by u * (v / 4.1)^2 here.
        double W = app_window->w, H = app_window->h;
        double u = x / W - 0.5, v = y / H - 0.5;
        // The centre stays put and the corners move most. On a 640 wide bitmap, x = 0 and y = 0
        // give u = v = -0.5 and bu = -0.5074, so x becomes -4. Results can thus lie slightly
        // outside the bitmap.
        double bu = u + u * (v / 4.1) * (v / 4.1);
        double bv = v + v * (u / 4.1) * (u / 4.1);
        x = (int)((bu + 0.5) * W);
        y = (int)((bv + 0.5) * H);
    }
    m->x = x;
    m->y = y;
    m->buttons = b;
    m->left = b & 1;
    m->middle = (b >> 1) & 1;
    m->right = (b >> 2) & 1;
    m->cursor = window_cursor(app_window, -1);
    m->wheel = -window_get(app_window)->wheel;
    return m;
}

int mouse_cursor(int shape)
{
    return window_cursor(app_window, shape);
}

// Position c folded into [1, size - 2]: the outermost pixels wrap across.
static int mouse_wrap(int c, int size)
{
    int span = size - 2;
    // Below 3 pixels there is no inner range, and the modulo would divide by zero or a negative
    // span.
    if (span < 1)
        return c;
    // With size 100 the span is 98: c = 99 gives 1, c = 0 gives -1 + 98 + 1 = 98, and 50 stays 50.
    // Landing one pixel inside the edge keeps the next call from wrapping straight back.
    int m = (c - 1) % span;
    if (m < 0)
        m += span;
    return 1 + m;
}

void mouse_capture(int on)
{
    if (!on || !app_window || !app_window->handle)
        return;
    if (input_browser_open_hook && input_browser_open_hook())
        return;
    window_state *ws = window_get(app_window);
    int x = 0, y = 0;
    window_mouse_client(app_window, &x, &y);
    int tx = mouse_wrap(x, ws->client_w), ty = mouse_wrap(y, ws->client_h);
    if (tx != x || ty != y)
        window_warp_mouse(app_window, tx, ty);
}

// --- gamepads ------------------------------------------------------------------------

static int pad_subsystem(void)
{
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return 1;
    // The hint has to be set before the subsystem starts; it lets controller input arrive while
    // the window is in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

static void pad_close(int i)
{
    // Clears the slot but not the pad's flags; callers deal with those. An empty slot is harmless
    // here, so closing twice is too.
    if (pad_controllers[i])
        SDL_GameControllerClose(pad_controllers[i]);
    pad_controllers[i] = NULL;
    pad_rumbling[i] = 0;
}

// Gives every game controller that has no pad yet the first free one.
static void pad_open_new(void)
{
    int n = SDL_NumJoysticks();
    pad_device_count = n;
    pad_rescan = 0;
    for (int d = 0; d < n; d++) {
        if (!SDL_IsGameController(d))
            continue;
        // Device indices shift as controllers come and go, so open ones are recognised by instance
        // id.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        int known = 0, free_pad = -1;
        for (int i = 0; i < PAD_COUNT; i++) {
            if (pad_controllers[i]) {
                SDL_Joystick *j = SDL_GameControllerGetJoystick(pad_controllers[i]);
                if (j && SDL_JoystickInstanceID(j) == id)
                    known = 1;
            } else if (free_pad < 0) {
                free_pad = i;
            }
        }
        // A controller that finds all pads taken stays unopened until a later scan finds a free
        // one.
        if (known || free_pad < 0)
            continue;
        pad_controllers[free_pad] = SDL_GameControllerOpen(d);
    }
}

void xinput_load(void)
{
    // Set before anything can fail, so a subsystem that does not start is not retried on every
    // query, only on a new window handle or an explicit call.
    pad_loaded = 1;
    pad_window_seen = app_window ? app_window->handle : NULL;
    for (int i = 0; i < PAD_COUNT; i++) {
        // With the connected flag gone, the next pad_poll treats the pad as newly connected and
        // wipes its old record.
        pad_states[i].flags = 0;
        pad_close(i);
    }
    if (!pad_subsystem())
        return;
    pad_open_new();
}

void pad_shutdown(void)
{
    for (int i = 0; i < PAD_COUNT; i++) {
        pad_close(i);
        pad_states[i].flags = 0;
    }
}

static int pad_axis(SDL_GameController *c, SDL_GameControllerAxis axis)
{
    return SDL_GameControllerGetAxis(c, axis);
}

// SDL's triggers run 0..32767; the pad record keeps XInput's 0..255.
static int pad_trigger_raw(SDL_GameController *c, SDL_GameControllerAxis axis)
{
    int v = pad_axis(c, axis);
    if (v <= 0)
        return 0;
    // Adding half the divisor rounds to nearest: 16384 gives 128, and 32767 gives 255.
    return (v * 255 + 16383) / 32767;
}

static int pad_buttons(SDL_GameController *c)
{
    static const struct { SDL_GameControllerButton button; int bit; } map[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XPAD_DPAD_UP}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XPAD_DPAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XPAD_START}, {SDL_CONTROLLER_BUTTON_BACK, XPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XPAD_LEFT_THUMB}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_GUIDE, XPAD_GUIDE},
        {SDL_CONTROLLER_BUTTON_A, XPAD_A}, {SDL_CONTROLLER_BUTTON_B, XPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XPAD_X}, {SDL_CONTROLLER_BUTTON_Y, XPAD_Y},
    };
    int bits = 0;
    for (const auto &m : map)
        if (SDL_GameControllerGetButton(c, m.button))
            bits |= m.bit;
    return bits;
}

static void pad_stick_update(pad_stick *s, int x, int y, int dead)
{
    s->raw_x = x;
    s->raw_y = y;
    // Saved before the direction is recomputed, so callers can compare the two samples.
    s->prev_direction = s->direction;
    double length = sqrt((double)x * x + (double)y * y);
    if (length > dead) {
        // Diagonals can be longer than 32767; the cap keeps length at 1 or less. With x = 20000, y
        // = 0 and a dead zone of 7849, length is 12151 / 24918, about 0.49, while x is a full 1.0.
        double capped = length > 32767 ? 32767 : length;
        s->x = (float)(x / length);
        s->y = (float)(y / length);
        s->length = (float)((capped - dead) / (32767.0 - dead));
        double a = atan2((double)y, (double)x);
        s->angle = (float)a;
        const double q = M_PI / 4;
        // Four quarter circles centred on the axes, each including its lower bound: an exact 45
        // degree diagonal up and right counts as 1 (up).
        s->direction = (a >= q && a < 3 * q) ? 1 : (a >= -3 * q && a < -q) ? 2 : (a >= 3 * q || a < -3 * q) ? 3 : 4;
    } else {
        s->raw_x = s->raw_y = 0;
        s->x = s->y = 0;
        s->length = 0;
        s->angle = 0;
        s->direction = 0;
    }
}

static void pad_trigger_update(pad_trigger *t, int raw)
{
    t->prev_down = t->down;
    if (raw > PAD_TRIGGER_THRESHOLD) {
        t->raw = raw;
        t->value = (float)(raw - PAD_TRIGGER_THRESHOLD) / 225.0f;
        t->down = 1;
    } else {
        t->raw = 0;
        t->value = 0;
        t->down = 0;
    }
}

void pad_poll(void)
{
    if (!pad_loaded)
        xinput_load();
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        SDL_GameControllerUpdate();
        if (pad_rescan || SDL_NumJoysticks() != pad_device_count)
            pad_open_new();
    }
    for (int i = 0; i < PAD_COUNT; i++) {
        pad_state *p = &pad_states[i];
        // Taken before the new buttons are read; afterwards the old word would be lost.
        p->prev_buttons = p->buttons;
        SDL_GameController *c = pad_controllers[i];
        if (c && !SDL_GameControllerGetAttached(c)) {
            pad_close(i);
            c = NULL;
            // This call's scan is already past, so the freed pad is offered to waiting controllers
            // on the next poll, even if the device count looks unchanged.
            pad_rescan = 1;
        }
        if (!c) {
            p->flags &= ~PAD_FLAG_CONNECTED;
            continue;
        }
        if (!(p->flags & PAD_FLAG_CONNECTED)) {
            // Wipes what the previous controller left behind, including prev_buttons, so buttons
            // already held at connection look newly pressed.
            memset(p, 0, sizeof *p);
            p->flags = PAD_FLAG_CONNECTED | PAD_FLAG_RUMBLE;
        }
        p->buttons = pad_buttons(c);
        // SDL's y axes grow downwards; the record's grow upwards.
        int lx = pad_axis(c, SDL_CONTROLLER_AXIS_LEFTX), ly = pad_axis(c, SDL_CONTROLLER_AXIS_LEFTY);
        int rx = pad_axis(c, SDL_CONTROLLER_AXIS_RIGHTX), ry = pad_axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        // Negating -32768 would give 32768, beyond the range, so both lowest values become 32767.
        ly = ly <= -32767 ? 32767 : -ly;
        ry = ry <= -32767 ? 32767 : -ry;
        pad_stick_update(&p->stick[0], lx, ly, PAD_DEADZONE_LEFT);
        pad_stick_update(&p->stick[1], rx, ry, PAD_DEADZONE_RIGHT);
        pad_trigger_update(&p->trigger[0], pad_trigger_raw(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        pad_trigger_update(&p->trigger[1], pad_trigger_raw(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}

int pad_mask(int pad, float tx, float ty)
{
    if (pad < 0 || pad >= PAD_COUNT)
        return 0;
    const pad_state *p = &pad_states[pad];
    if (!(p->flags & PAD_FLAG_CONNECTED))
        return 0;
    // Building the word stops a running rumble, so an effect has to be requested again after each
    // pad_read(0) to continue.
    if ((p->flags & PAD_FLAG_RUMBLE) && pad_rumbling[pad])
        pad_rumble(pad, 0, 0);
    int b = p->buttons, m = 0;
    if (b & XPAD_DPAD_LEFT) m |= PAD_LEFT;
    if (b & XPAD_DPAD_RIGHT) m |= PAD_RIGHT;
    if (b & XPAD_DPAD_UP) m |= PAD_UP;
    if (b & XPAD_DPAD_DOWN) m |= PAD_DOWN;
    float x = p->stick[0].x, y = p->stick[0].y;
    // Squaring drops the sign of tx, which only matters for the swap below. x is a unit direction,
    // not a deflection: with tx = 0.5, any push beyond the dead zone within 60 degrees of
    // horizontal counts, and a 45 degree push (0.71, 0.71) can set two directions.
    if (x * x > tx * tx) {
        if (x < 0) m |= PAD_LEFT;
        if (x > 0) m |= PAD_RIGHT;
    }
    if (y * y > ty * ty) {
        if (y < 0) m |= PAD_DOWN;
        if (y > 0) m |= PAD_UP;
    }
    // 0.0225 is 0.15 squared: raw 63 gives 33 / 225 = 0.147 and stays off, raw 64 gives 0.151 and
    // sets the bit.
    if (p->trigger[0].value * p->trigger[0].value >= 0.0225f) m |= PAD_LTRIGGER;
    if (p->trigger[1].value * p->trigger[1].value >= 0.0225f) m |= PAD_RTRIGGER;
    if (b & XPAD_A) m |= PAD_A;
    if (b & XPAD_B) m |= PAD_B;
    if (b & XPAD_X) m |= PAD_X;
    if (b & XPAD_Y) m |= PAD_Y;
    if (b & XPAD_LEFT_SHOULDER) m |= PAD_LSHOULDER;
    if (b & XPAD_RIGHT_SHOULDER) m |= PAD_RSHOULDER;
    if (b & XPAD_LEFT_THUMB) m |= PAD_LSTICK;
    if (b & XPAD_RIGHT_THUMB) m |= PAD_RSTICK;
    if (b & XPAD_BACK) m |= PAD_BACK;
    if (b & XPAD_START) m |= PAD_START;
    // Runs after d-pad and stick are merged, so a negative threshold swaps the d-pad as well.
    if (tx < 0) {
        int lr = m & (PAD_LEFT | PAD_RIGHT);
        m = (m & ~(PAD_LEFT | PAD_RIGHT)) | ((lr & PAD_LEFT) ? PAD_RIGHT : 0) | ((lr & PAD_RIGHT) ? PAD_LEFT : 0);
    }
    if (ty < 0) {
        int ud = m & (PAD_UP | PAD_DOWN);
        m = (m & ~(PAD_UP | PAD_DOWN)) | ((ud & PAD_UP) ? PAD_DOWN : 0) | ((ud & PAD_DOWN) ? PAD_UP : 0);
    }
    return m | PAD_CONNECTED;
}

int pad_read(int n, float tx, float ty)
{
    pad_reload_check();
    if (n == 0) {
        pad_poll();
        for (int i = 0; i < PAD_COUNT; i++) {
            // The old word must move before pad_mask overwrites it, or presses and releases would
            // vanish.
            pad_masks[1][i] = pad_masks[0][i];
            pad_masks[0][i] = pad_mask(i, tx, ty);
        }
        return 0;
    }
    if (n >= 1 && n <= PAD_COUNT)
        return pad_masks[0][n - 1];
    if (n <= -1 && n >= -PAD_COUNT)
        return pad_masks[1][-n - 1];
    return 0;
}

void pad_rumble(int pad, float low, float high)
{
    if (pad < 0 || pad >= PAD_COUNT || !pad_controllers[pad] || !(pad_states[pad].flags & PAD_FLAG_RUMBLE))
        return;
    // Clamping keeps the scaled speed within the 16 bits of the cast below: 1 gives 65535, 0.5
    // gives 32767.
    low = low < 0 ? 0 : low > 1 ? 1 : low;
    high = high < 0 ? 0 : high > 1 ? 1 : high;
    Uint16 lo = (Uint16)(low * 65535.0f), hi = (Uint16)(high * 65535.0f);
    // XInput motors run until told otherwise; SDL wants a duration.
    SDL_GameControllerRumble(pad_controllers[pad], lo, hi, lo || hi ? 60000 : 0);
    pad_rumbling[pad] = lo || hi;
}
