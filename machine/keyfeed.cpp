// The queue of typed characters fed at the ROM's pace (see keyfeed.h).
#include "machine/keyfeed.h"

#include "machine/keymap.h"
#include "machine/machine.h"
#include "machine/ports.h"

enum : uint16_t { KEYFEED_LAST_K = 23560, KEYFEED_FLAGS = 23611, KEYFEED_FRAMES = 23672 };
enum { KEYFEED_NO_KEY = 0 };   // what LAST-K holds until the ROM decodes a key

static uint32_t keyfeed_queue[KEYFEED_CAPACITY];
static int keyfeed_head, keyfeed_count;
static int keyfeed_keys[2], keyfeed_key_count;
static int keyfeed_holding;      // the current character's keys are down
static int keyfeed_last_key = -1;   // the main key of the last character pressed
// Scans each key must still stay up before it is new to the ROM again (0:
// free). The ROM keeps the last two keys in its sets, so a key is a repeat
// until its own set is free, whatever was typed in between.
static uint8_t keyfeed_key_wait[40];
static int keyfeed_scans;        // key scans (FRAMES steps) in the current phase
static int keyfeed_passes;       // passes in the current phase
static uint8_t keyfeed_frames;   // FRAMES' low byte at the previous pass
static int keyfeed_frames_seen;
static int keyfeed_idle = KEYFEED_IDLE_PASSES + 1;   // passes since typing mode held

static uint8_t keyfeed_peek(uint16_t a) { return machine_read_page[a >> 14][a & 0x3FFF]; }
static void keyfeed_poke(uint16_t a, uint8_t v) { machine_write_page[a >> 14][a & 0x3FFF] = v; }

// The keys of a character: the typing table's, and DELETE for a backspace (8).
static int keyfeed_char_keys(uint32_t c, int keys[2], int *extended)
{
    if (c == 8) {
        if (extended) *extended = 0;
        keys[0] = ZXKEY_CAPS;
        keys[1] = ZXKEY_0;
        return 2;
    }
    return keymap_char_keys(c, keys, extended);
}

// The key that is not a shift: the one the ROM keeps in its key sets.
static int keyfeed_main_key(const int *keys, int n) { return n > 1 ? keys[1] : n ? keys[0] : -1; }

int keyfeed_push(uint32_t c)
{
    int keys[2];
    if (keyfeed_count >= KEYFEED_CAPACITY || !keyfeed_char_keys(c, keys, NULL)) return 0;
    keyfeed_queue[(keyfeed_head + keyfeed_count) % KEYFEED_CAPACITY] = c;
    keyfeed_count++;
    return 1;
}

int keyfeed_queued(void) { return keyfeed_count; }

// Scans since the last release the next character needs: one for any key,
// and its own key's set must be free.
static int keyfeed_gap_needed(void)
{
    if (keyfeed_last_key < 0) return 0;
    int keys[2];
    int n = keyfeed_count ? keyfeed_char_keys(keyfeed_queue[keyfeed_head], keys, NULL) : 0;
    int key = keyfeed_main_key(keys, n);
    int wait = key >= 0 ? keyfeed_key_wait[key] : 0;
    return wait > 0 ? keyfeed_scans + wait : 1;
}

// The gap is over once enough scans ran, or (no scans at all: interrupts
// off) enough passes went by.
static int keyfeed_gap_done(int needed) { return keyfeed_scans >= needed || keyfeed_passes >= needed + 10; }

int keyfeed_busy(void)
{
    return keyfeed_count > 0 || keyfeed_holding || (keyfeed_last_key >= 0 && !keyfeed_gap_done(KEYFEED_REPEAT_GAP));
}

static int keyfeed_rom_ready(int typing_mode)
{
    // The editor reads a key before it clears FLAGS bit 5; a ROM that never
    // does is given up on after a while.
    return typing_mode && !keyfeed_holding &&
           (!(keyfeed_peek(KEYFEED_FLAGS) & 0x20) || keyfeed_passes >= KEYFEED_HOLD_PASSES);
}

int keyfeed_ready(int typing_mode)
{
    return !keyfeed_count && keyfeed_rom_ready(typing_mode) && keyfeed_gap_done(keyfeed_last_key >= 0 ? 1 : 0);
}

int keyfeed_accepting(void) { return keyfeed_idle <= KEYFEED_IDLE_PASSES; }

void keyfeed_clear(void)
{
    for (uint8_t &k : keyfeed_key_wait) k = 0;
    keyfeed_head = keyfeed_count = 0;
    keyfeed_holding = 0;
    keyfeed_key_count = 0;
    keyfeed_last_key = -1;
    keyfeed_scans = keyfeed_passes = 0;
    keyfeed_frames_seen = 0;
}

static void keyfeed_press(void)
{
    for (int i = 0; i < keyfeed_key_count; i++) machine_press_key(keyfeed_keys[i]);
}

int keyfeed_step(int typing_mode)
{
    // The ROM's interrupt counts FRAMES once per keyboard scan.
    uint8_t frames = keyfeed_peek(KEYFEED_FRAMES);
    int scans = keyfeed_frames_seen ? (uint8_t)(frames - keyfeed_frames) : 0;
    keyfeed_scans += scans;
    for (uint8_t &k : keyfeed_key_wait) k = (uint8_t)(k > scans ? k - scans : 0);
    keyfeed_frames = frames;
    keyfeed_frames_seen = 1;
    keyfeed_passes++;
    keyfeed_idle = typing_mode ? 0 : keyfeed_idle < 1000000 ? keyfeed_idle + 1 : keyfeed_idle;

    if (keyfeed_holding) {
        int taken = keyfeed_peek(KEYFEED_LAST_K) != KEYFEED_NO_KEY;
        if (!taken && keyfeed_scans < KEYFEED_HOLD_SCANS && keyfeed_passes < KEYFEED_HOLD_PASSES) {
            keyfeed_press();
            return 1;
        }
        // Taken (or given up on): every key up for the gap.
        keyfeed_holding = 0;
        if (keyfeed_last_key >= 0) keyfeed_key_wait[keyfeed_last_key] = KEYFEED_REPEAT_GAP;
        keyfeed_scans = keyfeed_passes = 0;
        return 0;
    }
    if (!keyfeed_count) return 0;
    if (!keyfeed_accepting()) {
        // Nothing has read the keyboard for a while: a program or game runs.
        keyfeed_head = keyfeed_count = 0;
        return 0;
    }
    if (!keyfeed_rom_ready(typing_mode) || !keyfeed_gap_done(keyfeed_gap_needed())) return 0;

    uint32_t c = keyfeed_queue[keyfeed_head];
    keyfeed_head = (keyfeed_head + 1) % KEYFEED_CAPACITY;
    keyfeed_count--;
    int extended = 0;
    keyfeed_key_count = keyfeed_char_keys(c, keyfeed_keys, &extended);
    if (extended) keymap_extended_mode();
    keyfeed_last_key = keyfeed_main_key(keyfeed_keys, keyfeed_key_count);
    keyfeed_poke(KEYFEED_LAST_K, KEYFEED_NO_KEY);
    keyfeed_holding = 1;
    keyfeed_scans = keyfeed_passes = 0;
    keyfeed_press();
    return 1;
}
