// The tape deck: pulse records, builders, playback and transport.
#include "media/tape.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "host/alert.h"
#include "host/text.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/csw.h"
#include "media/pzx.h"
#include "media/tap.h"
#include "media/tape_auto.h"
#include "media/tzx.h"

tape_deck_state tape_deck = {};

static int tape_capacity = 0;   // records the array holds (0 until allocated)
static int tape_overflow = 0;   // a builder ran out of room since tape_clear
static int tape_refused = 0;    // the last tape_load_data met a tape it refused
// Silence skipping: the run of equal pause units that starts at or before
// run_from ends at run_end (exclusive). Cleared whenever the array changes.
static int run_from = -1, run_end = -1;
// Identity of the tape in the deck: a hash of its records, set when a tape is
// finished; 0 for an empty deck. State slots restore playback only onto the
// tape they were taken with.
static uint64_t tape_identity = 0;

static inline tape_pulse make_pulse(uint32_t duration, uint32_t repeat, uint8_t level, char kind)
{
    tape_pulse p;
    p.word = (duration << 14) | (repeat & TAPE_MAX_REPEAT);
    p.level = level;
    p.kind = kind;
    return p;
}

// --- builders ------------------------------------------------------------------------

static int room(long long records)
{
    if (tape_overflow) return 0;
    if (!tape_deck.pulses || (long long)tape_deck.count + records > tape_capacity) {
        tape_overflow = 1;
        return 0;
    }
    return 1;
}

static void put(uint32_t duration, uint32_t repeat, uint8_t level, char kind)
{
    if (!room(1)) return;
    tape_deck.pulses[tape_deck.count++] = make_pulse(duration, repeat, level, kind);
}

// Repeats of one pulse that fits the duration field, in chunks of the field.
static void put_repeats(uint32_t duration, uint32_t repeat, uint8_t level, char kind)
{
    while (repeat > 0 && !tape_overflow) {
        uint32_t n = repeat > TAPE_MAX_REPEAT ? (uint32_t)TAPE_MAX_REPEAT : repeat;
        put(duration, n, level, kind);
        repeat -= n;
    }
}

void tape_append(uint32_t duration, uint32_t repeat, uint8_t level, char kind)
{
    if (repeat == 0) return;
    if (duration <= TAPE_MAX_DURATION) {
        put_repeats(duration, repeat, level, kind);
        return;
    }
    // Too long for the field: whole pieces that keep the level, then the rest
    // carrying the record's level, once per repeat.
    uint32_t pieces = duration / TAPE_MAX_DURATION, rest = duration % TAPE_MAX_DURATION;
    if (rest == 0) {
        pieces--;
        rest = TAPE_MAX_DURATION;
    }
    for (uint32_t r = 0; r < repeat && !tape_overflow; r++) {
        put_repeats(TAPE_MAX_DURATION, pieces, TAPE_KEEP, kind);
        put(rest, 1, level, kind);
    }
}

int tape_full(void) { return tape_overflow; }
void tape_set_full(void) { tape_overflow = 1; }

// The most records the deck held since the last trial read began.
static int tape_high_water = 0;

void tape_clear(void)
{
    if (tape_deck.count > tape_high_water) tape_high_water = tape_deck.count;
    memset(tape_deck.progress, 0, sizeof tape_deck.progress);
    if (!tape_deck.pulses) {
        tape_deck.pulses = (tape_pulse *)malloc((size_t)TAPE_CAPACITY * sizeof(tape_pulse));
        tape_capacity = tape_deck.pulses ? TAPE_CAPACITY : 0;
    }
    tape_deck.count = tape_deck.pulse_time = tape_deck.pulse_count = tape_deck.index = 0;
    tape_deck.custom_timing = tape_deck.stops = tape_deck.counter_shown = tape_deck.ear = 0;
    tape_deck.playing = 0;
    tape_deck.level = 0;
    tape_deck.last_update = 0;
    tape_deck.first_type = 0xFF;
    tape_deck.tap_begin = tape_deck.tap_cursor = tape_deck.tap_end = NULL;
    tape_deck.current = make_pulse(0, 0, 0, 0);
    tape_deck.fast_polls = 0;
    tape_overflow = 0;
    run_from = run_end = -1;
    tape_identity = 0;
    machine_tape_playing = 0;
    tape_add_pause(TAPE_LEAD_UNITS);
}

// A hash of the records, eight bytes at a step (a long tape takes a few ms).
static uint64_t records_hash(const tape_pulse *p, int count)
{
    const uint8_t *bytes = (const uint8_t *)p;
    size_t n = (size_t)count * sizeof(tape_pulse), i = 0;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t)count;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, bytes + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; i++) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h ? h : 1;
}

void tape_set_level(uint8_t level) { tape_deck.level = level; }

void tape_add_pilot(uint32_t count, uint32_t length)
{
    tape_append((uint32_t)(length * 1.05), count, tape_deck.level, TAPE_PILOT);
}

void tape_add_pulse(uint32_t length) { tape_append(length, 1, tape_deck.level, TAPE_SINGLE); }

void tape_add_bits(const uint8_t *data, size_t bytes, int bits_last, uint32_t zero, uint32_t one,
                   uint32_t repeat)
{
    if (!data || bytes == 0) return;
    if (bits_last < 0) bits_last = 0;
    if (bits_last > 8) bits_last = 8;
    if (!room((long long)bytes * 8)) return;
    for (size_t i = 0; i < bytes; i++) {
        int bits = i + 1 == bytes ? bits_last : 8;
        for (int b = 0; b < bits; b++) {
            uint32_t length = (data[i] << b) & 0x80 ? one : zero;
            tape_append(length, repeat, tape_deck.level, TAPE_BIT);
        }
    }
    if (bytes >= 2 && tape_deck.first_type == 0xFF) tape_deck.first_type = data[1];
}

void tape_add_turbo_block(const uint8_t *data, size_t bytes, int bits_last, uint32_t pilot_count,
                          uint32_t pilot_length, uint32_t sync1, uint32_t sync2, uint32_t zero,
                          uint32_t one, uint32_t pause_ms)
{
    tape_add_pilot(pilot_count, pilot_length);
    tape_add_pulse(sync1);
    tape_add_pulse(sync2);
    tape_add_bits(data, bytes, bits_last, zero, one, 2);
    tape_add_pause(pause_ms);
}

void tape_add_rom_block(const uint8_t *data, size_t bytes, uint32_t pilot_count)
{
    tape_add_turbo_block(data, bytes, 8, pilot_count, 2168, 667, 735, 855, 1710, 1000);
}

void tape_add_pause_level(uint32_t units, uint8_t level)
{
    if (!room(units)) return;
    for (uint32_t i = 0; i < units; i++) put(1, TAPE_UNIT_TSTATES, level, TAPE_UNIT);
}

void tape_add_pause(uint32_t units) { tape_add_pause_level(units, TAPE_LOW); }

void tape_add_stop(void)
{
    if (!room(1)) return;
    put(1, TAPE_UNIT_TSTATES, TAPE_LOW, TAPE_STOP);
    tape_deck.stops++;
}

void tape_add_raw(int high, uint32_t length)
{
    tape_append(length, 1, high ? TAPE_HIGH : TAPE_LOW, TAPE_RAW);
}

void tape_add_raw_run(int high, uint32_t length, uint32_t samples)
{
    if (samples == 0) return;
    uint8_t level = high ? TAPE_HIGH : TAPE_LOW;
    if (length <= TAPE_MAX_DURATION && tape_deck.count > 0 && !tape_overflow) {
        tape_pulse *last = &tape_deck.pulses[tape_deck.count - 1];
        if (last->kind == TAPE_RAW && last->level == level && tape_duration(*last) == length) {
            uint32_t add = TAPE_MAX_REPEAT - tape_repeat(*last);
            if (add > samples) add = samples;
            last->word += add;
            samples -= add;
        }
    }
    tape_append(length, samples, level, TAPE_RAW);
}

int tape_finish(void)
{
    if (tape_capacity == 0) {
        tape_refuse("Not enough memory for the tape.");
        tape_deck.count = 0;
        // the caller frees the refused bytes: no view of them may remain
        tape_deck.tap_begin = tape_deck.tap_cursor = tape_deck.tap_end = NULL;
        tape_refused = 1;
        return 0;
    }
    if (tape_overflow) {
        // Left empty as tape_clear leaves it: no tape present.
        tape_refuse("The tape is too long to load.");
        tape_clear();
        tape_refused = 1;
        return 0;
    }
    tape_pulse *p = tape_deck.pulses;
    for (int j = tape_deck.count - 1; j >= 0 && tape_kind_silent(p[j].kind); j--) {
        p[j] = make_pulse(1, tape_repeat(p[j]), p[j].level, TAPE_STOP);
    }
    tape_add_stop();
    // Progress map: colours 1-6 per block, gaps at pilot tones and pauses.
    memset(tape_deck.progress, 1, sizeof tape_deck.progress);
    int n = tape_deck.count, colour = 1;
    for (int j = 0; j < n; j++) {
        int c = (int)((double)j * 1000.0 / n);
        if (p[j].kind == TAPE_STOP && ++colour > 6) colour = 1;
        tape_deck.progress[c] = (uint8_t)colour;
        char k = p[j].kind;
        int c1 = c - 1 < 0 ? c : c - 1, c2 = c - 2 < 0 ? c : c - 2;
        if (k == TAPE_PILOT) {
            tape_deck.progress[c] = 0;
        } else if (k == TAPE_UNIT || k == TAPE_STOP) {
            tape_deck.progress[c] = tape_deck.progress[c1] = 0;
        } else if (k == TAPE_END) {
            tape_deck.progress[c] = tape_deck.progress[c1] = tape_deck.progress[c2] = 0;
        }
    }
    tape_deck.index = 0;
    run_from = run_end = -1;
    tape_identity = records_hash(p, n);
    return 1;
}

// --- playback -------------------------------------------------------------------------

static inline int pc_in_loader(void) { return machine_cpu.pc >= 0x0500 && machine_cpu.pc <= 0x05FF; }

// The record at index as it plays: shortened for the turbo loader patch while
// the CPU is in the ROM's tape loader.
static inline tape_pulse take_record(int index)
{
    tape_pulse p = tape_deck.pulses[index];
    if (!(machine_rom_patches & 1) || !pc_in_loader()) return p;
    const uint32_t cut = 358u << 14;
    switch (p.kind) {
    case TAPE_BIT: {
        uint32_t w = p.word - cut;
        p.word = ((uint32_t)((w >> 14) / 2.6) << 14) | (w & TAPE_MAX_REPEAT);
        break;
    }
    case TAPE_SINGLE:
        p.word -= cut;
        break;
    case TAPE_PILOT: {
        uint32_t w = p.word - cut;
        p.word = (w & ~(uint32_t)TAPE_MAX_REPEAT) | ((tape_repeat(p) % 8192) / 3);
        break;
    }
    default:
        break;
    }
    return p;
}

static inline int same_pulse(tape_pulse a, tape_pulse b)
{
    return a.word == b.word && a.level == b.level && a.kind == b.kind;
}

// End (exclusive) of the run of records equal to the one at index.
static int run_end_from(int index)
{
    if (index >= run_from && index < run_end && run_from >= 0) return run_end;
    tape_pulse first = tape_deck.pulses[index];
    int j = index + 1;
    while (j < tape_deck.count && same_pulse(tape_deck.pulses[j], first)) j++;
    run_from = index;
    run_end = j;
    return j;
}

static inline void ear_act(uint8_t level)
{
    switch (level) {
    case TAPE_TOGGLE: tape_deck.ear ^= 0x40; break;
    case TAPE_LOW: tape_deck.ear = 0; break;
    case TAPE_HIGH: tape_deck.ear = 0x40; break;
    default: break;
    }
}

int tape_update(uint64_t clock)
{
    tape_deck_state *d = &tape_deck;
    d->clock = clock;
    if (d->index >= d->count) d->playing = 0;
    // Time since the previous port read. (Bounding it also by the distance
    // to the tape clock would freeze a tape that plays from a reset, when
    // both clocks start together and differ only by contended T-states.)
    uint64_t now = machine_tstates;
    int32_t elapsed = (int32_t)((uint32_t)now - (uint32_t)d->last_update);
    d->last_update = now;
    int64_t step = elapsed > 0 ? elapsed : 0;
    if (!d->playing) {
        machine_tape_playing = 0;
        return d->ear;
    }
    int fast = loader_fe_rate > 300 && elapsed < 60;
    d->fast_polls = fast ? d->fast_polls + 1 : 0;
    if (!fast && tape_kind_silent(d->current.kind) && (pc_in_loader() || d->custom_timing == 0)) {
        step = 1;
    } else if (d->fast_polls >= 11 && d->current.kind == TAPE_UNIT && d->index < d->count) {
        int end = run_end_from(d->index);
        if (end - d->index >= 3000 && end - 2 > d->index) d->index = end - 2;
    }
    // Nothing taken yet: the record at index becomes current. (Records of
    // duration 0 pass at once in the loop below.)
    if (d->current.word == 0 && d->current.kind == 0) {
        d->ear = 0;
        d->current = take_record(d->index);
    }
    while (step > 0 || tape_duration(d->current) == 0) {
        uint32_t duration = tape_duration(d->current);
        uint32_t t = step < (int64_t)duration ? (uint32_t)step : duration;
        d->pulse_time += (int)t;
        if ((uint32_t)d->pulse_time >= duration) {
            d->pulse_time -= (int)duration;
            ear_act(d->current.level);
            d->pulse_count++;
            if ((uint32_t)d->pulse_count >= tape_repeat(d->current)) {
                d->pulse_count = 0;
                if (d->index + 1 >= d->count) {
                    // The last record has played (a finished tape ends on a stop).
                    d->playing = 0;
                    break;
                }
                d->index++;
                d->current = take_record(d->index);
                if (d->current.kind == TAPE_STOP) {
                    d->playing = 0;
                    break;
                }
            }
        }
        step -= t;
    }
    machine_tape_playing = (int)d->playing;
    return d->ear;
}

void tape_play(int start)
{
    tape_deck_state *d = &tape_deck;
    d->playing = start != 0;
    machine_tape_playing = (int)d->playing;
    if (!start || !tape_inserted() || d->index >= d->count - 1) return;
    if (tape_kind_silent(d->current.kind)) {
        tape_update(machine_tape_clock);
        if (d->index < d->count - 1) {
            d->index++;
            d->current = take_record(d->index);
            d->pulse_time = d->pulse_count = 0;
        }
        d->playing = 1;
        machine_tape_playing = 1;
    }
}

// --- transport and queries ---------------------------------------------------------------

int tape_flash_mode(void) { return ZX_FLASHLOAD && tape_deck.tap_begin; }

int tape_inserted(void)
{
    if (tape_flash_mode()) return tape_deck.tap_cursor < tape_deck.tap_end;
    return tape_deck.count > TAPE_LEAD_UNITS;
}

void tape_stop(void)
{
    tape_deck.playing = 0;
    machine_tape_playing = 0;
}

static void rewind_state(void)
{
    tape_deck.ear = 0;
    tape_deck.playing = tape_inserted() ? 1 : 0;
    tape_deck.pulse_time = tape_deck.pulse_count = tape_deck.index = 0;
    tape_deck.level = 0;
    tape_deck.last_update = 0;
    tape_deck.current = make_pulse(0, 0, 0, 0);
    machine_tape_playing = (int)tape_deck.playing;
}

int tape_rewind(void)
{
    rewind_state();
    return (int)tape_deck.playing;
}

void tape_machine_reset(void)
{
    machine_tape_clock = 0;
    tape_deck.clock = 0;
    rewind_state();
}

// The record at the index becomes the one in play, from its start. The
// update clock starts now: a stale stamp would count the time since it as
// played.
static void transport_reset(void)
{
    tape_deck_state *d = &tape_deck;
    d->pulse_time = d->pulse_count = 0;
    d->last_update = machine_tstates;
    if (d->pulses && d->index >= 0 && d->index < d->count) d->current = take_record(d->index);
}

int tape_next_block(void)
{
    tape_stop();
    tape_deck_state *d = &tape_deck;
    if (d->count == 0) return d->count;
    const tape_pulse *p = d->pulses;
    int i = d->index + 1;
    while (i < d->count && p[i].kind == TAPE_PILOT) i++;
    while (i < d->count && p[i].kind != TAPE_PILOT) i++;
    d->index = i < d->count ? i - 1 : d->count - 1;
    transport_reset();
    return d->count;
}

int tape_prev_block(void)
{
    tape_stop();
    tape_deck_state *d = &tape_deck;
    if (d->count == 0) return 0;
    const tape_pulse *p = d->pulses;
    int i = d->index < d->count ? d->index : d->count - 1;
    while (i >= 0 && p[i].kind == TAPE_PILOT) i--;
    while (i >= 0 && p[i].kind != TAPE_PILOT) i--;
    while (i >= 0 && p[i].kind == TAPE_PILOT) i--;
    d->index = i < 0 ? 0 : i;
    transport_reset();
    return d->index;
}

int tape_seek(int index)
{
    if (tape_flash_mode()) return 0;
    if (tape_deck.pulses && index >= 0 && index < tape_deck.count) {
        tape_deck.index = index;
        transport_reset();
    }
    return tape_deck.index;
}

int tape_seek_fraction(double x)
{
    if (tape_flash_mode()) return 0;
    if (x >= 0 && x <= 1 && tape_deck.count > 0) {
        tape_deck.index = (int)((tape_deck.count - 1) * x);
        transport_reset();
    }
    return tape_deck.index;
}

double tape_progress(void)
{
    if (tape_flash_mode()) {
        double span = (double)(tape_deck.tap_end - tape_deck.tap_begin);
        return span > 0 ? (double)(tape_deck.tap_cursor - tape_deck.tap_begin) / span : 0;
    }
    return (double)tape_deck.index / (tape_deck.count ? tape_deck.count : 1);
}

char tape_current_kind(void)
{
    if (tape_flash_mode()) return TAPE_UNIT;
    if (tape_deck.index >= tape_deck.count || tape_deck.index < 0) return ' ';
    return tape_deck.pulses[tape_deck.index].kind;
}

int tape_is_playing(void)
{
    if (!tape_deck.playing) return 0;
    if (tape_flash_mode()) return tape_deck.tap_cursor > tape_deck.tap_begin;
    return tape_deck.count != 0;
}

int tape_is_busy(void)
{
    if (tape_flash_mode() || !tape_deck.playing || tape_deck.count == 0) return 0;
    if (tape_deck.index >= tape_deck.count) return 1;
    return !tape_kind_silent(tape_deck.pulses[tape_deck.index].kind);
}

int tape_ear_level(void) { return tape_deck.ear != 0 && !tape_flash_mode(); }

void tape_sync_to_machine(void)
{
    machine_tape_clock = tape_deck.clock;
    machine_tape_playing = (int)tape_deck.playing;
    run_from = run_end = -1;
}

void tape_sync_from_machine(void) { tape_deck.clock = machine_tape_clock; }

// --- state slots ---------------------------------------------------------------------------

// What a state slot keeps of the deck: the tape's identity, the deck's
// fields (the records and the progress map stay with the tape), the
// flash-load cursor as an offset into the TAP bytes (those may have been
// freed and read again since), and the automation flags.
typedef struct tape_slot_record {
    uint64_t identity;
    tape_deck_state deck;
    long long cursor_offset;   // -1: no flash-load view
    int autoplay_on, autostop_on, autoplay_calls;
} tape_slot_record;

static tape_slot_record tape_slot;

static void tape_slot_fill(void)
{
    tape_sync_from_machine();
    tape_slot.identity = tape_identity;
    tape_slot.deck = tape_deck;
    tape_slot.cursor_offset = tape_deck.tap_begin ? (long long)(tape_deck.tap_cursor - tape_deck.tap_begin) : -1;
    tape_slot.autoplay_on = tape_autoplay_on;
    tape_slot.autostop_on = tape_autostop_on;
    tape_slot.autoplay_calls = tape_autoplay_calls;
}

static void tape_slot_apply(void)
{
    tape_deck_state *d = &tape_deck;
    if (!tape_slot.identity || tape_slot.identity != tape_identity) {
        // Taken with another tape or none: this tape stays where it is. The
        // machine's copies follow the deck, and the update clock starts at
        // the restored machine time.
        d->last_update = machine_tstates;
        machine_tape_playing = (int)d->playing;
        run_from = run_end = -1;
        return;
    }
    tape_deck_state live = *d;
    *d = tape_slot.deck;
    d->pulses = live.pulses;
    d->count = live.count;
    memcpy(d->progress, live.progress, sizeof d->progress);
    d->tap_begin = live.tap_begin;
    d->tap_end = live.tap_end;
    d->tap_cursor = live.tap_cursor;
    if (live.tap_begin && tape_slot.cursor_offset >= 0 && tape_slot.cursor_offset <= live.tap_end - live.tap_begin)
        d->tap_cursor = live.tap_begin + tape_slot.cursor_offset;
    if (d->index < 0 || d->index >= d->count) d->index = d->count ? d->count - 1 : 0;
    tape_autoplay_on = tape_slot.autoplay_on;
    tape_autostop_on = tape_slot.autostop_on;
    tape_autoplay_calls = tape_slot.autoplay_calls;
    tape_sync_to_machine();
}

[[maybe_unused]] static const int tape_slot_registered =
    state_register_hooks("tape.deck", &tape_slot, sizeof tape_slot, tape_slot_fill, tape_slot_apply);

// --- plug points -------------------------------------------------------------------------

int tape_name_is_tap(const char *name)
{
    size_t n = name ? strlen(name) : 0;
    return n >= 4 && !strcasecmp(name + n - 4, ".tap");
}

int tape_load_data(const uint8_t *data, size_t size) { return tape_load_data_named(data, size, NULL); }

int tape_load_data_named(const uint8_t *data, size_t size, const char *name)
{
    tape_refused = 0;
    if (tape_load_pzx(data, size)) return 'P';
    if (tape_load_tzx(data, size)) return 'Z';
    if (tape_load_tap_named(data, size, tape_name_is_tap(name))) return 'T';
    if (tape_load_csw(data, size)) return 'C';
    static const char *const signatures[] = {"PZXT", "ZXTape!\x1A", "Compressed Square Wave\x1A"};
    for (const char *s : signatures) {
        size_t n = strlen(s);
        if (data && size >= n && !memcmp(data, s, n)) tape_refused = 1;
    }
    return 0;
}

int tape_load_refused(void) { return tape_refused; }

// --- trial reads ---------------------------------------------------------------------------

static int tape_trial_on;            // a trial read runs
static char tape_trial_reason[256];  // the first refusal a reader gave during it
// The trial's records, an array of the deck's size: only the pages a reader
// writes are ever touched. Kept for the next trial while trials stay small.
static tape_pulse *tape_scratch;
enum { TAPE_SCRATCH_KEPT = 1 << 20 };

int tape_trial(void) { return tape_trial_on; }

void tape_refuse(const char *text)
{
    if (!tape_trial_on) {
        alert("Warning", text);
    } else if (!tape_trial_reason[0]) {
        snprintf(tape_trial_reason, sizeof tape_trial_reason, "%s", text);
    }
}

int tape_check_data_named(const uint8_t *data, size_t size, const char *name, int *refused, const char **why)
{
    // The deck as it is, and everything tape_clear and the builders touch.
    tape_deck_state live = tape_deck;
    int live_capacity = tape_capacity, live_overflow = tape_overflow, live_refused = tape_refused;
    int live_from = run_from, live_end = run_end, live_playing = machine_tape_playing;
    uint64_t live_identity = tape_identity;
    if (!tape_scratch) tape_scratch = (tape_pulse *)malloc((size_t)TAPE_CAPACITY * sizeof(tape_pulse));
    tape_deck.pulses = tape_scratch;
    tape_capacity = tape_scratch ? TAPE_CAPACITY : 0;
    tape_deck.count = 0;
    tape_high_water = 0;
    tape_trial_on = 1;
    tape_trial_reason[0] = 0;
    int kind = tape_load_data_named(data, size, name);
    tape_trial_on = 0;
    if (refused) *refused = tape_refused;
    if (why) *why = !kind && tape_trial_reason[0] ? tmp_format("%s", tape_trial_reason) : NULL;
    // (tape_clear allocates an array of its own when there was no room for the scratch one.)
    if (tape_deck.pulses != tape_scratch) free(tape_deck.pulses);
    // A large trial gives its memory back.
    if (tape_deck.count > tape_high_water) tape_high_water = tape_deck.count;
    if (tape_high_water > TAPE_SCRATCH_KEPT) {
        free(tape_scratch);
        tape_scratch = NULL;
    }
    tape_deck = live;
    tape_capacity = live_capacity;
    tape_overflow = live_overflow;
    tape_refused = live_refused;
    run_from = live_from;
    run_end = live_end;
    machine_tape_playing = live_playing;
    tape_identity = live_identity;
    return kind;
}

// Data that the turbo-ROM option loads without contention.
static int hook_in_data(void)
{
    if (tape_flash_mode() || tape_deck.count == 0) return 0;
    return tape_deck.index >= tape_deck.count || !tape_kind_silent(tape_deck.pulses[tape_deck.index].kind);
}

void tape_install_hooks(void)
{
    machine_tape_update = tape_update;
    machine_tape_loaded = tape_inserted;
    machine_tape_in_data = hook_in_data;
    machine_tape_reset = tape_machine_reset;
    machine_tape_autoplay = tape_autoplay;
    z80_flashload_trap = tape_flashload_trap;
}
