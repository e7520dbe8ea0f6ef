// PC keyboard, joysticks, gamepads, typed and pasted text onto the machine.
#include "app/input_map.h"

#include "host/window.h"
#include "machine/ports.h"
#include "machine/state.h"

#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "app/fnkeys.h"
#include "host/command_slot.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/keyfeed.h"
#include "machine/keymap.h"
#include "machine/patches.h"
#include "machine/z80.h"

int app_devtools;
char *input_paste_text;
size_t input_paste_cursor;
int autofire_phase[INPUT_DEVICES];

static uint8_t input_autofire_counter[INPUT_DEVICES];
static uint8_t input_mouse_counter;

int input_paste_begin(char *text)
{
    if (!text) return 0;
    if (input_paste_text) {
        free(text);
        return 0;
    }
    input_paste_text = text;
    input_paste_cursor = 0;
    return 1;
}

void input_paste_cancel(void)
{
    free(input_paste_text);
    input_paste_text = NULL;
    input_paste_cursor = 0;
}

int input_typing_mode(void) { return machine_cpu.pc < 0x4000 && machine_rom_waits_key(); }

static int input_held(int code) { return key_history[0][code] != 0; }

static void input_autofire(void)
{
    for (int d = 0; d < INPUT_DEVICES; d++) {
        autofire_phase[d] = 0;
        int r = ZX_JOYSTICKS_AUTOFIRE[d];
        if (r >= 1 && r <= 3) {
            input_autofire_counter[d]++;
            autofire_phase[d] = (input_autofire_counter[d] >> (4 - r)) & 1;
        }
    }
    mouse_autofire = 0;
    int m = ZX_MOUSE_AUTOFIRE;
    if (m >= 1 && m <= 3) {
        input_mouse_counter++;
        mouse_autofire = m == 3 ? input_mouse_counter & 2 : m == 2 ? (input_mouse_counter >> 1) & 2
                                                                   : (input_mouse_counter >> 2) & 2;
    }
}

static int input_fire(int device, int held)
{
    return held && !(ZX_JOYSTICKS_AUTOFIRE[device] && autofire_phase[device]);
}

// Gamepads 1-4: their joysticks, and the keys their buttons stand in for.
// Returns the OR of the button words (0: no pad is connected).
static int input_gamepads(void)
{
    int active = 0;
    for (int d = 1; d < INPUT_DEVICES; d++) {
        if (!ZX_JOYSTICKS[d]) continue;
        int word = pad_mask(d - 1, ZX_JOYSTICKS_DEADZONE[d][0] / 100.0f, ZX_JOYSTICKS_DEADZONE[d][1] / 100.0f);
        active |= word;
        if (!word) continue;
        int up = 0, down = 0, left = 0, right = 0, fire = 0;
        for (int s = 0; s < SETTINGS_PAD_SLOTS; s++) {
            if (!(word & (1 << s))) continue;
            int k = ZX_GAMEPAD[d][s];
            if (k <= 0 || k > 255) continue;   // unbound, or a value no key_code has
            key_history[0][k] |= 2;
            fire |= k == KEY_TAB;
            left |= k == KEY_LEFT;
            up |= k == KEY_UP;
            right |= k == KEY_RIGHT;
            down |= k == KEY_DOWN;
        }
        machine_joystick(d, up, down, left, right, input_fire(d, fire));
    }
    return active;
}

// The paste's next character that has keys, once the ROM is ready for it;
// the paste ends when its text is used up.
static void input_paste_feed(int typing)
{
    if (!input_paste_text || !keyfeed_ready(typing)) return;
    for (;;) {
        const char *p = input_paste_text + input_paste_cursor;
        if (!*p) {
            input_paste_cancel();
            return;
        }
        uint32_t c = utf8_decode_next(&p);   // a byte that starts no sequence is stepped over
        input_paste_cursor = (size_t)(p - input_paste_text);
        if (keyfeed_push(c)) return;         // characters without keys (CR) are passed over
    }
}

// Space, Return and Backspace whose character went to the queue: held on,
// they press nothing until they are let go (the ROM would take the key a
// second time once the queue let it go).
static uint8_t input_key_typed[3];
static const int input_typing_keys[3] = {KEY_SPACE, KEY_RETURN, KEY_BACKSPACE};

static int input_held_untyped(int slot)
{
    return input_held(input_typing_keys[slot]) && !input_key_typed[slot];
}

// Typed characters go to the queue while the ROM reads the keyboard (or did
// a moment ago: it may be busy with the previous key). Backspace is queued
// as DELETE only behind other characters; otherwise the held key deletes
// (and repeats) as it does on the machine.
static void input_typed_feed(int typing)
{
    for (int slot = 0; slot < 3; slot++)
        if (!input_held(input_typing_keys[slot])) input_key_typed[slot] = 0;
    if (!typing && !keyfeed_accepting()) return;
    for (int i = 0; i < APP_TYPED && app_typed[i]; i++) {
        uint32_t c = (uint32_t)app_typed[i];
        int slot = c == ' ' ? 0 : c == '\n' ? 1 : c == 8 ? 2 : -1;
        if (c == 8 && !keyfeed_busy()) continue;
        if (keyfeed_push(c) && slot >= 0) input_key_typed[slot] = 1;
    }
}

// Typing mode without a character to type: the held editing keys.
static void input_typing(int pads_active)
{
    if (input_held_untyped(0)) machine_press_key(ZXKEY_SPACE);
    if (input_held_untyped(1)) machine_press_key(ZXKEY_ENTER);
    if (input_held_untyped(2)) machine_press_key(ZXKEY_CAPS), machine_press_key(ZXKEY_0);
    if (input_held(KEY_CAPSLOCK)) machine_press_key(ZXKEY_CAPS), machine_press_key(ZXKEY_0 + 2);
    if (input_held(KEY_SHIFT)) machine_press_key(ZXKEY_CAPS);
    if (input_held(KEY_CONTROL) && !input_held(KEY_ALT)) {
        // Control with digits: the editing keys; with letters: their symbols.
        int digits = 0;
        for (int i = 0; i < 10; i++)
            if (input_held('0' + i)) {
                machine_press_key(ZXKEY_CAPS);
                machine_press_key(ZXKEY_0 + i);
                digits = 1;
            }
        if (!digits)
            for (int i = 0; i < 26; i++)
                if (input_held('A' + i)) {
                    machine_press_key(ZXKEY_SYMBOL);
                    machine_press_key(ZXKEY_A + i);
                }
    } else if (pads_active) {
        for (int i = 0; i < 10; i++)
            if (input_held('0' + i)) machine_press_key(ZXKEY_0 + i);
        for (int i = 0; i < 26; i++)
            if (input_held('A' + i)) machine_press_key(ZXKEY_A + i);
    }
}

static void input_game_keys(void)
{
    for (int i = 0; i < 10; i++)
        if (input_held('0' + i)) machine_press_key(ZXKEY_0 + i);
    for (int i = 0; i < 26; i++)
        if (input_held('A' + i)) machine_press_key(ZXKEY_A + i);
    if (input_held(KEY_SPACE)) machine_press_key(ZXKEY_SPACE);
    if (input_held(KEY_BACKSPACE)) machine_press_key(ZXKEY_CAPS), machine_press_key(ZXKEY_0);
    if (input_held(KEY_RETURN)) machine_press_key(ZXKEY_ENTER);
    if (input_held(KEY_SHIFT)) machine_press_key(ZXKEY_CAPS);
    if (input_held(KEY_CONTROL)) machine_press_key(ZXKEY_SYMBOL);
}

// F1-F12: a long press opens the key's bind menu; a release (while no menu
// is open) posts the bound command, or opens the bind menu when unbound.
static void input_function_keys(void)
{
    for (int n = 1; n <= 12; n++) {
        int code = KEY_F1 - 1 + n;
        if (key_long_press(code)) {
            command_post(fnkey_menu_word(n), NULL);
        } else if (key_released(app_window, code) && menu_count == 0) {
            command_post(ZX_FN[n] ? ZX_FN[n] : fnkey_menu_word(n), NULL);
        }
    }
}

void input_update(void)
{
    pad_read(0, 0.15f, 0.15f);
    key_history_update();
    machine_keyboard_clear();
    machine_joy_ports[0] = machine_joy_ports[1] = 0;
    machine_joy_ports[2] = 0xFF;

    if (input_key_queue > 0) {
        machine_press_key((input_key_queue & 0xFF) - 1);
        input_key_queue >>= 8;
    }

    input_autofire();

    if (ZX_JOYSTICKS[0])
        machine_joystick(0, input_held(KEY_UP), input_held(KEY_DOWN), input_held(KEY_LEFT), input_held(KEY_RIGHT),
                         input_fire(0, input_held(KEY_TAB)));

    int pads_active = input_gamepads();

    if (!app_devtools) {
        int typing = input_typing_mode();
        input_typed_feed(typing);
        input_paste_feed(typing);
        // While the queue has the keyboard, held PC keys (which typed its
        // characters) press nothing of their own.
        if (!keyfeed_step(typing) && !keyfeed_busy()) {
            if (typing)
                input_typing(pads_active);
            else
                input_game_keys();
        }
    }

    input_function_keys();
}
