// The tape deck: every tape image (TAP, TZX, PZX, CSW) becomes one array of
// 6-byte pulse records when it is read; the deck plays that array against the
// machine's tape clock and hands the EAR level to the port 0xFE read.
//
// A record's word holds the duration of one pulse in T-states (bits 14-31, at
// most 262,143) over a repeat count (bits 0-13, at most 16,383). Its level
// byte says what happens to the EAR level at the end of each repeat, its kind
// letter what the pulse is. The builders split pulses that do not fit the
// fields into several records that play the same, and never store a repeat
// count of 0.
//
// Flash-load mode: ZX_FLASHLOAD is on and tap_begin is set (the tape was read
// as TAP with flash loading on); the ROM loader trap then copies blocks
// straight from the TAP bytes and several queries answer from that view.
#pragma once
#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
typedef struct tape_pulse {
    uint32_t word;  // duration << 14 | repeat
    uint8_t level;  // TAPE_TOGGLE, TAPE_KEEP, TAPE_LOW, TAPE_HIGH
    char kind;      // TAPE_PILOT ... TAPE_END
} tape_pulse;
#pragma pack(pop)
static_assert(sizeof(tape_pulse) == 6, "tape_pulse is 6 bytes");

enum {
    TAPE_TOGGLE = 0,  // the EAR level changes at the end of each repeat
    TAPE_KEEP = 1,    // it stays
    TAPE_LOW = 2,     // it becomes low
    TAPE_HIGH = 3,    // it becomes high
};

enum {
    TAPE_PILOT = 'l',  // pilot tone
    TAPE_SINGLE = 'n', // single pulse: sync pulses, pulse sequences
    TAPE_BIT = 't',    // data-bit pulse
    TAPE_RAW = 'L',    // pulse with a forced level: direct recordings, CSW, PZX data
    TAPE_UNIT = 'u',   // pause unit
    TAPE_STOP = 'o',   // stop: reaching it stops the tape
    TAPE_END = 0,
};

enum {
    TAPE_MAX_DURATION = 0x3FFFF,         // 18 bits
    TAPE_MAX_REPEAT = 0x3FFF,            // 14 bits
    TAPE_UNIT_TSTATES = 3547,            // one pause unit: 1 ms of the 128K clock
    TAPE_UNIT_WORD = (1 << 14) | 3547,   // 19931: duration 1 T-state, 3,547 repeats
    TAPE_CAPACITY = 25165824,            // records in the array
    TAPE_LEAD_UNITS = 100,               // silence before the first block
    TAPE_LONG_SILENCE = 50000,           // 50 s: where a tape waits for the user
    TAPE_PROGRESS_CELLS = 1001,
};

typedef struct tape_deck_state {
    uint32_t playing;
    const uint8_t *tap_begin, *tap_cursor, *tap_end;  // flash-load view, or NULL
    uint8_t level;          // level byte the builders give to new records
    tape_pulse *pulses;     // TAPE_CAPACITY records, allocated once
    int count;              // records in use
    int stops;              // stop records appended since the tape was cleared
    uint8_t first_type;     // 0xFF, then byte 1 of the first data block of 2+ bytes
    uint8_t progress[TAPE_PROGRESS_CELLS];  // colour per cell, 0 gap (deck display)
    int pulse_time;         // T-states played of the current repeat
    int pulse_count;        // repeats played of the current record
    int index;              // the record in play
    int custom_timing;      // non-zero: not plain ROM timing (pauses run in real time)
    int counter_shown;      // tape counter of the overlay deck; only cleared here
    int ear;                // 0 or 0x40
    uint64_t last_update;   // machine_tstates at the previous tape_update
    tape_pulse current;     // copy of the record in play, after the turbo speed-up
    uint64_t clock;         // copy of machine_tape_clock as of the last update
    int fast_polls;         // consecutive updates while a program polls fast
} tape_deck_state;

extern tape_deck_state tape_deck;

// Packing.
static inline uint32_t tape_duration(tape_pulse p) { return p.word >> 14; }
static inline uint32_t tape_repeat(tape_pulse p) { return p.word & TAPE_MAX_REPEAT; }
static inline int tape_kind_silent(char kind) { return kind == TAPE_UNIT || kind == TAPE_STOP || kind == TAPE_END; }

// --- builders (the readers) --------------------------------------------------
// Each appends at count. When the array is full (or could not be allocated)
// nothing more is appended and tape_full() turns 1 until the next tape_clear;
// tape_finish then refuses the tape.
void tape_clear(void);
void tape_set_level(uint8_t level);
// Kind 'l', duration length x 1.05 (truncated), count repeats.
void tape_add_pilot(uint32_t count, uint32_t length);
// Kind 'n', one pulse.
void tape_add_pulse(uint32_t length);
// Kind 't', one record per bit (most significant first) of bytes bytes, of
// which the last holds bits_last bits (clamped to 0..8).
void tape_add_bits(const uint8_t *data, size_t bytes, int bits_last, uint32_t zero, uint32_t one,
                   uint32_t repeat);
void tape_add_turbo_block(const uint8_t *data, size_t bytes, int bits_last, uint32_t pilot_count,
                          uint32_t pilot_length, uint32_t sync1, uint32_t sync2, uint32_t zero,
                          uint32_t one, uint32_t pause_ms);
// ROM timings: pilot 2,168 (played 2,276), sync 667 and 735, bits 855 and
// 1,710, then 1,000 pause units.
void tape_add_rom_block(const uint8_t *data, size_t bytes, uint32_t pilot_count);
void tape_add_pause(uint32_t units);
void tape_add_pause_level(uint32_t units, uint8_t level);
void tape_add_stop(void);
// Kind 'L': level high or low at the end of the pulse.
void tape_add_raw(int high, uint32_t length);
// A run of samples of one level (direct recordings): merged into the previous
// record when it is the same run.
void tape_add_raw_run(int high, uint32_t length, uint32_t samples);
// Any record; durations and repeats of any size (split as needed), a repeat of
// 0 appends nothing.
void tape_append(uint32_t duration, uint32_t repeat, uint8_t level, char kind);
// 1 once a builder could not append for lack of room.
int tape_full(void);
// Marks the tape as too long to load (a reader that gives up on a runaway file).
void tape_set_full(void);
// Closes a built tape: trailing silence becomes stop records, a final stop is
// appended, the progress map is drawn. Returns 1; 0 when the tape overflowed
// the array: then "The tape is too long to load." is shown and the tape is
// left empty.
int tape_finish(void);

// --- playback ------------------------------------------------------------------
// EAR level (0 or 0x40) at machine_tstates; clock is the tape clock
// (machine_tape_clock). Called on every port 0xFE read.
int tape_update(uint64_t clock);
void tape_play(int start);

// --- transport and queries -----------------------------------------------------
void tape_stop(void);
int tape_rewind(void);
int tape_next_block(void);
int tape_prev_block(void);
int tape_seek(int index);
int tape_seek_fraction(double x);
double tape_progress(void);
char tape_current_kind(void);
int tape_is_playing(void);
int tape_is_busy(void);
int tape_inserted(void);
int tape_ear_level(void);
int tape_flash_mode(void);

// The machine reset: tape clock 0, back to the first record, playing when a
// tape is present.
void tape_machine_reset(void);

// tape_deck.playing and .clock mirror the machine's machine_tape_playing and
// machine_tape_clock (the ULA advances the latter). Code that writes tape_deck
// directly (state slots) calls tape_sync_to_machine afterwards; code that
// reads the deck's clock calls tape_sync_from_machine first.
void tape_sync_to_machine(void);
void tape_sync_from_machine(void);

// Reads a tape image of any known kind in the media loader's order (PZX, TZX,
// TAP, CSW). Returns 'P', 'Z', 'T' or 'C' for the reader that took it, 0 when
// none did. TAP data must stay alive while the tape is in the deck.
int tape_load_data(const uint8_t *data, size_t size);
// The same for a file of that name (NULL: none): a name ending in ".tap"
// lets a TAP whose first block is no header be taken (see tape_load_tap_named).
int tape_load_data_named(const uint8_t *data, size_t size, const char *name);
// 1 when the name ends in ".tap" (any case).
int tape_name_is_tap(const char *name);
// 1 when the last tape_load_data refused a tape that a reader recognised:
// a TZX, PZX or CSW file it did not take (damaged, a TZX block it does not
// know) or a tape too long to load. Such data is no snapshot either.
int tape_load_refused(void);

// Reads the data as tape_load_data_named does, into a scratch deck: the tape
// in the deck, its position and the machine stay as they are, and nothing is
// shown. The reader's letter when the tape would be taken, else 0; then
// *refused is 1 when a reader knew the data and refused it (as
// tape_load_refused says), and *why is its reason ("The tape is too long to
// load.", the CSW and PZX readers' texts, a ring string), NULL when it gave
// none. A tape the trial takes, tape_load_data_named takes on any model.
int tape_check_data_named(const uint8_t *data, size_t size, const char *name, int *refused, const char **why);
// 1 while a trial read runs: readers show nothing, and a stop that only a
// 48K makes is made, so the trial holds at least the records of any read.
int tape_trial(void);
// A reader's refusal: shown in a "Warning" box, or kept as the trial's reason.
void tape_refuse(const char *text);

// Fills the machine's tape plug points and the Z80's flash-load trap. Called
// once at start-up by the program and by zxheadless.
void tape_install_hooks(void);
