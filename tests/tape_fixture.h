// Helpers for the tape tests: small tape files built in memory, a player that
// drives the deck through port reads, and the records as text.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/alert.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/tape.h"

typedef std::vector<uint8_t> bytes;

static inline void put16(bytes &b, uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }
static inline void put24(bytes &b, uint32_t v) { put16(b, v), b.push_back((uint8_t)(v >> 16)); }
static inline void put32(bytes &b, uint32_t v) { put16(b, v), put16(b, v >> 16); }
static inline void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A TAP block: flag, payload, parity.
static inline bytes tap_block(uint8_t flag, const bytes &payload)
{
    bytes b;
    put16(b, (uint32_t)payload.size() + 2);
    b.push_back(flag);
    uint8_t parity = flag;
    for (uint8_t v : payload) b.push_back(v), parity ^= v;
    b.push_back(parity);
    return b;
}

// A standard header: type, 10-character name, length, two parameters.
static inline bytes header_payload(uint8_t type, const char *name, uint16_t length, uint16_t p1, uint16_t p2)
{
    bytes b;
    b.push_back(type);
    for (int i = 0; i < 10; i++) b.push_back((uint8_t)(i < (int)strlen(name) ? name[i] : ' '));
    put16(b, length), put16(b, p1), put16(b, p2);
    return b;
}

// A TAP of a CODE header and its data block of n bytes (0, 1, 2, ...).
static inline bytes code_tap(int n)
{
    bytes data;
    for (int i = 0; i < n; i++) data.push_back((uint8_t)i);
    bytes tap = tap_block(0, header_payload(3, "code", (uint16_t)n, 32768, 32768));
    append(tap, tap_block(0xFF, data));
    return tap;
}

static inline bytes tzx_file(const bytes &blocks)
{
    bytes b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    append(b, blocks);
    return b;
}

// Seeds of the hostile-input tests and the fuzz targets: one valid file per
// format, touching every kind of block (csw: version 1 or 2).
static inline bytes tape_seed_tap(void)
{
    bytes t = code_tap(40);
    append(t, tap_block(0x42, bytes{1, 2, 3, 4, 5}));
    return t;
}

static inline bytes tape_seed_tzx(void)
{
    bytes b;
    auto add = [&](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
    bytes hb = {0};
    append(hb, header_payload(0, "prog", 3, 0, 3));
    hb.push_back(0);
    b.push_back(0x10), put16(b, 100), put16(b, (uint32_t)hb.size()), append(b, hb);
    add({0x11, 0x78, 0x08, 0x9B, 0x02, 0xDF, 0x02, 0x57, 0x03, 0xAE, 0x06, 0x10, 0x00, 0x06, 0x05, 0x00, 3, 0, 0,
         0xFF, 0x12, 0x34});
    add({0x12, 0x78, 0x08, 0x10, 0x00});
    add({0x13, 2, 0x9B, 0x02, 0xDF, 0x02});
    add({0x14, 0x57, 0x03, 0xAE, 0x06, 5, 1, 0, 2, 0, 0, 0xAA, 0xF0});
    add({0x15, 79, 0, 1, 0, 6, 2, 0, 0, 0xF0, 0x0F});
    add({0x19, 27, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 1, 2, 0, 0, 0, 1, 2, 0, 0x10, 0x00, 0, 4, 0, 0, 0x20, 0x00, 0xA0});
    add({0x20, 5, 0});
    add({0x21, 3, 'g', 'r', 'p'});
    add({0x22});
    add({0x23, 2, 0});
    add({0x24, 3, 0, 0x12, 10, 0, 2, 0, 0x25});
    add({0x26, 1, 0, 1, 0});
    add({0x27});
    add({0x28, 3, 0, 1, 0, 0});
    add({0x2A, 0, 0, 0, 0});
    add({0x2B, 1, 0, 0, 0, 1});
    add({0x30, 6, 'S', 'i', 'd', 'e', ' ', 'B'});
    add({0x31, 1, 2, 'h', 'i'});
    add({0x32, 3, 0, 1, 0, 0});
    add({0x33, 1, 0, 0, 0});
    add({0x34, 0, 0, 0, 0, 0, 0, 0, 0});
    add({0x35, 'c', 'u', 's', 't', 'o', 'm', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0, 9});
    add({0x40, 0, 1, 0, 0, 7});
    add({0x16, 1, 0, 0, 0, 0});
    add({0x18, 1, 0, 0, 0, 0});
    add({0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    add({0x20, 0, 0});
    return tzx_file(b);
}

// Flow blocks: jumps forward and back, two call sequences with their
// returns, a loop inside a called sequence, generalized data in a loop.
// Played: 0, 1, 4, 8-11 (the loop three times), 12, 13, 5, 14-16 (twice),
// 17, 2, 3, 18.
static inline bytes tape_seed_tzx_flow(void)
{
    bytes b;
    auto add = [&](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
    add({0x13, 1, 0xE8, 0x03});                 // 0 a pulse
    add({0x23, 3, 0});                          // 1 jump to 4
    add({0x13, 1, 0xD0, 0x07});                 // 2 a pulse, after the jump back
    add({0x23, 15, 0});                         // 3 jump to 18
    add({0x26, 2, 0, 4, 0, 8, 0});              // 4 call 8, then 12
    add({0x23, 9, 0});                          // 5 jump to 14
    add({0x20, 10, 0});                         // 6 never played
    add({0x22});                                // 7
    add({0x24, 3, 0});                          // 8 loop of a tone
    add({0x12, 0x78, 0x08, 4, 0});              // 9
    add({0x25});                                // 10
    add({0x27});                                // 11 return
    add({0x31, 2, 2, 'o', 'k'});                // 12 a message
    add({0x27});                                // 13 return
    add({0x24, 2, 0});                          // 14 loop of generalized data
    add({0x19, 31, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 8, 0, 0, 0, 2, 2,  // 15: pilot 1 x 1, data 8 x 2 of 2 pulses
         0, 0xD0, 0x07, 0, 4, 0, 0, 0x2C, 0x01, 0x2C, 0x01, 0, 0x58, 0x02, 0x58, 0x02, 0xA5});
    add({0x25});                                // 16
    add({0x23, 0xF1, 0xFF});                    // 17 jump back to 2
    add({0x13, 1, 0xB8, 0x0B});                 // 18 a pulse
    return tzx_file(b);
}

// A TAP whose first block is a data block, then a custom 6-byte block and
// a code header with its data: loadable by a .tap name only.
static inline bytes tape_seed_tap_headerless(void)
{
    bytes t = tap_block(0xFF, bytes{9, 8, 7, 6, 5, 4, 3, 2});
    append(t, tap_block(0x42, bytes{1, 2, 3, 4}));
    append(t, code_tap(12));
    return t;
}

static inline bytes tape_seed_pzx(void)
{
    auto block = [](const char *tag, const bytes &d) {
        bytes b(tag, tag + 4);
        put32(b, (uint32_t)d.size());
        append(b, d);
        return b;
    };
    bytes f = block("PZXT", bytes{1, 0, 'T', 0, 'x'});
    bytes p;
    put16(p, 0x8000 | 100), put16(p, 2168), put16(p, 667), put16(p, 0x8001), put16(p, 0x8002), put16(p, 1);
    append(f, block("PULS", p));
    bytes d;
    put32(d, 20 | 0x80000000u), put16(d, 945), d.push_back(3), d.push_back(2);
    put16(d, 855), put16(d, 0), put16(d, 855), put16(d, 1710), put16(d, 1710);
    d.push_back(0xA5), d.push_back(0x5A), d.push_back(0xF0);
    append(f, block("DATA", d));
    bytes q;
    put32(q, 7000 | 0x80000000u);
    append(f, block("PAUS", q));
    append(f, block("BRWS", bytes{'b', 'r'}));
    append(f, block("STOP", bytes{1, 0}));
    append(f, block("XXXX", bytes{1, 2, 3}));
    return f;
}

static inline bytes tape_seed_csw(int version)
{
    const char *sig = "Compressed Square Wave\x1A";
    bytes rle = {10, 20, 0, 0x20, 0x4E, 0, 0, 5, 255, 1, 0, 1, 0, 0, 0, 3};
    bytes b(sig, sig + 23);
    if (version == 1) {
        b.push_back(1), b.push_back(1), put16(b, 44100), b.push_back(1), b.push_back(1);
        b.resize(32, 0);
        append(b, rle);
    } else {
        b.push_back(2), b.push_back(0), put32(b, 44100), put32(b, 6);
        b.push_back(2), b.push_back(0), b.push_back(0);
        b.resize(52, 0);
        uLongf n = compressBound((uLong)rle.size());
        bytes z(n);
        compress(z.data(), &n, rle.data(), (uLong)rle.size());
        z.resize(n);
        append(b, z);
    }
    return b;
}

// Records from index from (default: after the leading silence) as
// "duration*repeat level kind" joined by spaces.
static inline std::string records(int from = TAPE_LEAD_UNITS, int to = -1)
{
    std::string s;
    if (to < 0) to = tape_deck.count;
    for (int i = from; i < to; i++) {
        tape_pulse p = tape_deck.pulses[i];
        char t[48];
        snprintf(t, sizeof t, "%s%u*%u %u %c", s.empty() ? "" : " ", tape_duration(p), tape_repeat(p), p.level,
                 p.kind ? p.kind : '-');
        s += t;
    }
    return s;
}

// Records collapsed: runs of equal records become "record xN".
static inline std::string runs(int from = TAPE_LEAD_UNITS, int to = -1)
{
    std::string s;
    if (to < 0) to = tape_deck.count;
    for (int i = from; i < to;) {
        int j = i + 1;
        while (j < to && !memcmp(&tape_deck.pulses[j], &tape_deck.pulses[i], sizeof(tape_pulse))) j++;
        s += (s.empty() ? "" : " | ") + records(i, i + 1);
        if (j - i > 1) s += " x" + std::to_string(j - i);
        i = j;
    }
    return s;
}

typedef struct edge_at {
    uint64_t t;
    int level;
} edge_at;

// Plays the deck from its position: a port read every gap T-states by a
// loader that polls fast, until the deck stops or limit T-states have passed.
// Returns the EAR changes.
static inline std::vector<edge_at> play_edges(uint64_t limit, int gap = 1, int fast = 1)
{
    std::vector<edge_at> out;
    loader_fe_rate = fast ? 1000 : 0;
    machine_tstates = 1000;
    machine_tape_clock = 0;
    tape_deck.last_update = machine_tstates;
    tape_deck.fast_polls = 0;
    if (!tape_deck.playing) tape_play(1);
    int ear = tape_deck.ear;
    uint64_t start = machine_tstates;
    while (tape_deck.playing && machine_tstates - start < limit) {
        machine_tstates += gap;
        machine_tape_clock += gap;
        int e = tape_update(machine_tape_clock);
        if (e != ear) out.push_back({machine_tstates - start, e}), ear = e;
    }
    return out;
}

// Captures alerts.
static std::string alerts_seen;
static inline int alert_capture(const char *caption, const char *text)
{
    alerts_seen += std::string(caption) + ": " + text + "\n";
    return 1;
}

// Captures the console (install with log_set_hooks(console_capture_puts,
// console_capture_printf)).
static std::string console_seen;
static inline int console_capture_puts(const char *text)
{
    console_seen += std::string(text) + "\n";
    return 1;
}
static inline int console_capture_printf(const char *format, va_list args)
{
    char line[1024];
    int n = vsnprintf(line, sizeof line, format, args);
    console_seen += line;
    return n;
}

// A TZX loop block pair around the blocks inside.
static inline bytes tzx_loop(uint16_t passes, const bytes &inside)
{
    bytes b = {0x24};
    put16(b, passes);
    append(b, inside);
    b.push_back(0x25);
    return b;
}

// A TZX generalized-data block of one data symbol table: asd symbols of npd
// pulses of the given length (flags: keep the level), a stream of totd
// symbols (1 bit each; 8 with 256 symbols), all symbol 0.
static inline bytes tzx_generalized(int asd, int npd, uint16_t pulse, uint32_t totd)
{
    bytes body;
    put16(body, 0), put32(body, 0), body.push_back(0), body.push_back(0);
    put32(body, totd), body.push_back((uint8_t)npd), body.push_back((uint8_t)(asd & 0xFF));
    for (int s = 0; s < asd; s++) {
        body.push_back(TAPE_KEEP);
        for (int j = 0; j < npd; j++) put16(body, pulse);
    }
    int nb = asd == 256 ? 8 : 1;
    body.insert(body.end(), ((uint64_t)totd * nb + 7) / 8, 0);
    bytes g = {0x19};
    put32(g, (uint32_t)body.size());
    append(g, body);
    return g;
}

// Test set-up: no flash loading, no ROM patch, alerts captured.
static inline void tape_test_reset(void)
{
    ZX_FLASHLOAD = 0;
    machine_rom_patches = 0;
    machine_cpu.pc = 0x8000;
    alerts_seen.clear();
    alert_hook = alert_capture;
    tape_clear();
}
