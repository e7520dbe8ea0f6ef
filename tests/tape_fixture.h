// Helpers for the tape tests: small tape files built in memory, a player that
// drives the deck through port reads, and the records as text.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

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
