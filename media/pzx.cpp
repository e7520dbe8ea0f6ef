// PZX reader.
#include "media/pzx.h"

#include <string.h>

#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "media/tape.h"

static inline uint32_t u16(const uint8_t *p) { return p[0] | p[1] << 8; }
static inline uint32_t u32(const uint8_t *p) { return u16(p) | (uint32_t)u16(p + 2) << 16; }

// The EAR level after the records appended so far (1 high), followed so that
// each block starts at the level the format gives it: PULS low, DATA its own
// initial level. A record of no length sets it where it differs.
static int pzx_ear;

static void start_level(int high)
{
    if (pzx_ear != high) tape_append(0, 1, high ? TAPE_HIGH : TAPE_LOW, TAPE_RAW);
    pzx_ear = high;
}

static void read_pulses(const uint8_t *p, size_t n)
{
    start_level(0);
    size_t at = 0;
    while (at + 2 <= n && !tape_full()) {
        uint32_t count = 1, d = u16(p + at);
        at += 2;
        if (d > 0x8000) {
            if (at + 2 > n) break;
            count = d & 0x7FFF;
            d = u16(p + at);
            at += 2;
        }
        if (d >= 0x8000) {
            if (at + 2 > n) break;
            d = ((d & 0x7FFF) << 16) + u16(p + at);
            at += 2;
        }
        tape_append((uint32_t)(d * 1.05), count, tape_deck.level, TAPE_PILOT);
        pzx_ear ^= (int)(count & 1);
    }
}

// One pulse of a bit: it plays at level c and ends at the opposite one.
static inline void data_pulse(uint32_t length, int c)
{
    tape_append(length, 1, c ? TAPE_LOW : TAPE_HIGH, TAPE_RAW);
}

static int play_sequence(const uint8_t *s, int count, int c)
{
    for (int j = 0; j < count; j++) {
        uint32_t length = u16(s + 2 * j);
        if (j + 2 < count && length && u16(s + 2 * j + 2) == 0 && u16(s + 2 * j + 4)) {
            // A pulse of no length between two joins them into one.
            length += u16(s + 2 * j + 4);
            j += 2;
        }
        data_pulse(length, c);
        c = !c;
    }
    return c;
}

static void read_data(const uint8_t *p, size_t n)
{
    if (n < 8) return;
    uint32_t word = u32(p), bits = word & 0x7FFFFFFF;
    int c = (int)(word >> 31);
    uint32_t tail = u16(p + 4);
    int p0 = p[6], p1 = p[7];
    size_t at = 8;
    if (n - at < 2 * (size_t)(p0 + p1)) return;
    const uint8_t *s0 = p + at, *s1 = p + at + 2 * p0;
    at += 2 * (size_t)(p0 + p1);
    const uint8_t *bytes = p + at;
    size_t have = n - at;
    start_level(c);
    for (uint32_t i = 0; i < bits && !tape_full(); i++) {
        if ((i >> 3) >= have) break;
        int bit = (bytes[i >> 3] >> (7 - (i & 7))) & 1;
        c = bit ? play_sequence(s1, p1, c) : play_sequence(s0, p0, c);
    }
    tape_append(tail, 1, c ? TAPE_LOW : TAPE_HIGH, TAPE_RAW);
    pzx_ear = !c;
}

int tape_load_pzx(const uint8_t *data, size_t size)
{
    if (!data || size < 4 || memcmp(data, "PZXT", 4) != 0) return 0;
    tape_clear();
    tape_deck.custom_timing = 1;
    pzx_ear = 0;  // the leading pause units end low
    size_t at = 0;
    while (size - at >= 8 && !tape_full()) {
        const uint8_t *tag = data + at;
        size_t n = u32(data + at + 4);
        const uint8_t *p = data + at + 8;
        size_t left = size - at - 8;
        if (n > left) n = left;  // a block cut short is read as far as it goes
        if (!memcmp(tag, "PZXT", 4)) {
            if (n >= 2 && (int8_t)p[0] > 1) {
                tape_refuse(tmp_format("invalid pzx version found (%d,%d)", p[0], p[1]));
                tape_clear();
                return 0;
            }
            if (n > 2) {
                char title[256];
                size_t k = 0;
                while (k < n - 2 && k < sizeof title - 1 && p[2 + k]) {
                    title[k] = (char)p[2 + k];
                    k++;
                }
                title[k] = 0;
                log_puts(title);
            }
        } else if (!memcmp(tag, "PULS", 4)) {
            read_pulses(p, n);
        } else if (!memcmp(tag, "DATA", 4)) {
            read_data(p, n);
        } else if (!memcmp(tag, "PAUS", 4)) {
            if (n >= 4) {
                uint32_t w = u32(p), units = (w & 0x7FFFFFFF) / 3500;
                tape_add_pause_level(units, w >> 31 ? TAPE_HIGH : TAPE_LOW);
                if (units) pzx_ear = (int)(w >> 31);
            }
        } else if (!memcmp(tag, "STOP", 4)) {
            uint32_t flags = n >= 2 ? u16(p) : 0;
            if (flags != 1 || ZX < 128 || tape_trial()) tape_add_stop();
        } else if (!memcmp(tag, "BRWS", 4)) {
            log_printf("%.*s\n", (int)n, (const char *)p);
        }
        at += 8 + n;
    }
    return tape_finish();
}
