// Driving the machine without a window: typing, screen text, state hash.
#include "machine/headless.h"

#include <stdlib.h>
#include <string.h>

#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/keymap.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/z80.h"

// Types text into the machine as timed key presses, reads the screen back as characters and hashes
// the machine's state. typing_start copies the text and resets the phase; typing_frame must then
// run once before each emulated frame, as typing_run does, until typing_busy reports 0. The typing
// position and phase are static, so one text is typed at a time. The screen and hash functions
// only read the machine.
static char *typing_text;
static size_t typing_pos;
static int typing_held[3];
static int typing_count;    // keys of the current character
static int typing_frames;   // frames left in the current phase
static int typing_holding;  // 1 holding, 0 releasing
static int typing_extended; // the current character needs extended mode

// Takes one character or escape from the text, moves pos past it and returns how many keys to hold
// together. 0 means the end or nothing to type. It also sets typing_extended, which typing_frame
// reads straight after the call.
int typing_keys(const char *text, size_t *pos, int keys[3])
{
    typing_extended = 0;
    char c = text[*pos];
    if (!c) return 0;
    (*pos)++;
    // A backslash at the very end has nothing to escape and is typed as itself.
    if (c == '\\' && text[*pos]) {
        char e = text[(*pos)++];
        switch (e) {
        case 'n': keys[0] = ZXKEY_ENTER; return 1;
        case 'b': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0; return 2;
        case 'e': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0 + 1; return 2;
        case 'l': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0 + 5; return 2;
        case 'd': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0 + 6; return 2;
        case 'u': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0 + 7; return 2;
        case 'r': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_0 + 8; return 2;
        case 'x': keys[0] = ZXKEY_CAPS, keys[1] = ZXKEY_SPACE; return 2;
        // An unknown escape is dropped whole, both characters.
        default: return 0;
        }
    }
    // Everything else is typed as the window's typing mode types it.
    uint32_t code = 0;
    const char *start = text + *pos - 1;
    const char *next = utf8_decode_at(start, &code);
    // pos has already moved past this byte, so the caller's loop still advances.
    if (next == start) return 0;   // a byte that starts no sequence is skipped
    *pos = (size_t)(next - text);
    return keymap_char_keys(code, keys, &typing_extended);
}

void typing_start(const char *text)
{
    free(typing_text);
    typing_text = strdup(text ? text : "");
    typing_pos = 0;
    typing_count = 0;
    typing_frames = 0;
    typing_holding = 0;
}

int typing_busy(void) { return typing_holding || typing_frames > 0 || (typing_text && typing_text[typing_pos]); }

// Each character is held for TYPING_HOLD_FRAMES calls and released for TYPING_RELEASE_FRAMES, so
// that a repeated letter shows as two presses. The keyboard is cleared on every call, which is why
// held keys are pressed again each time.
void typing_frame(void)
{
    machine_keyboard_clear();
    if (typing_frames == 0 && typing_holding) {
        typing_holding = 0;
        typing_frames = TYPING_RELEASE_FRAMES;
    }
    // Loops past characters that give no keys, so they cost no frames.
    while (typing_frames == 0 && typing_text && typing_text[typing_pos]) {
        typing_count = typing_keys(typing_text, &typing_pos, typing_held);
        if (typing_count) {
            if (typing_extended) keymap_extended_mode();
            typing_holding = 1;
            typing_frames = TYPING_HOLD_FRAMES;
        }
    }
    if (typing_frames == 0) return;
    typing_frames--;
    if (typing_holding)
        for (int i = 0; i < typing_count; i++) machine_press_key(typing_held[i]);
}

int typing_run(int max_frames)
{
    int n = 0;
    while (n < max_frames && typing_busy()) {
        // The keys must be down before the frame that is to see them.
        typing_frame();
        machine_frame(1, 1);
        n++;
    }
    return n;
}

// --- screen text ---------------------------------------------------------------------

// The ROM page that holds 48K BASIC and its character set at 0x3D00.
static const uint8_t *basic_charset(void)
{
    int page = 0;
    if (ZX >= 210) {
        page = 3;
    } else if (ZX >= 128) {
        page = 1;
    }
    return machine_rom + (size_t)page * MACHINE_BANK + 0x3D00;
}

void screen_text(char rows[24][33])
{
    // Bit 3 of the paging value selects the screen in bank 7 instead of bank 5.
    const uint8_t *screen = machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
    const uint8_t *font = basic_charset();
    for (int row = 0; row < 24; row++) {
        int end = 0;
        for (int col = 0; col < 32; col++) {
            uint8_t cell[8];
            int empty = 1, full = 1;
            for (int line = 0; line < 8; line++) {
                int y = row * 8 + line;
                // The bitmap is stored in thirds, then by pixel line, then by character row. For y
                // = 100 and col = 3 the parts are 0x800, 0x400, 0x80 and 3, giving offset 0xC83.
                cell[line] = screen[((y & 0xC0) << 5) | ((y & 7) << 8) | (((y >> 3) & 7) << 5) | col];
                empty &= cell[line] == 0;
                full &= cell[line] == 0xFF;
            }
            char c = '?';
            // A solid cell is an inverse space. Both count as blank, so the search below can start
            // at the character after space.
            if (empty || full) {
                c = ' ';
            } else {
                for (int ch = 1; ch < 96; ch++) {
                    const uint8_t *g = font + ch * 8;
                    int same = 1, inverse = 1;
                    for (int line = 0; line < 8; line++) {
                        same &= cell[line] == g[line];
                        // The cast is needed because ~ works on int: ~0x18 is -25, which no cell
                        // byte equals, while the cast gives 0xE7.
                        inverse &= cell[line] == (uint8_t)~g[line];
                    }
                    if (same || inverse) {
                        c = (char)(' ' + ch);
                        break;
                    }
                }
            }
            rows[row][col] = c;
            // Remembers the last non-blank column, so trailing spaces are cut and a blank row
            // becomes an empty string.
            if (c != ' ') end = col + 1;
        }
        rows[row][end] = 0;
    }
}

// --- state hash -------------------------------------------------------------------------

uint64_t machine_state_hash(void)
{
    const z80_state *c = &machine_cpu;
    // The order is part of the hash: moving or adding an entry changes the result for the same
    // state. The 17 words give 34 bytes.
    uint16_t regs[] = {c->pc, c->af, c->bc, c->de, c->hl, c->ix, c->iy, c->wz, c->sp, c->ir,
                       c->af2, c->bc2, c->de2, c->hl2, c->im, c->iff1, c->iff2};
    uint8_t bytes[sizeof regs];
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; i++) {
        bytes[2 * i] = (uint8_t)regs[i];
        bytes[2 * i + 1] = (uint8_t)(regs[i] >> 8);
    }
    // FNV-1a over the RAM, then the registers (little-endian words).
    uint64_t h = hash_fnv1a64(machine_ram, sizeof machine_ram);
    for (size_t i = 0; i < sizeof bytes; i++) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}
