// TZX reader.
#include "media/tzx.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "media/tape.h"

// Work one tape may cost while it is read: a step for every block visited
// (loops, jumps and calls visit blocks again), every symbol-table entry,
// generalized-data symbol and pulse, every direct-recording byte. Records
// appended are bounded by the deck's array; this bounds the work that
// appends little or nothing (a loop over text blocks, symbols of no pulses,
// equal pulses that merge). A real tape needs a few million steps at most.
static uint64_t tzx_budget = TAPE_TZX_BUDGET;
static uint64_t tzx_work;

// Counts steps; 0 (and the tape marked too long to load) once the budget
// is spent.
static int tzx_spend(uint64_t steps)
{
    tzx_work += steps;
    if (tzx_work <= tzx_budget) return 1;
    tape_set_full();
    return 0;
}

uint64_t tape_tzx_work(void) { return tzx_work; }

void tape_tzx_set_budget(uint64_t steps) { tzx_budget = steps ? steps : TAPE_TZX_BUDGET; }

typedef struct tzx_reader {
    const uint8_t *data;
    size_t size;
} tzx_reader;

static const char *block_name(int id)
{
    switch (id) {
    case 0x10: return "Standard";
    case 0x11: return "Turbo";
    case 0x12: return "Pilot";
    case 0x13: return "Bits";
    case 0x14: return "Headerless";
    case 0x15: return "VOC";
    case 0x16: return "c64Data (deprecated)";
    case 0x17: return "c64Turbo (deprecated)";
    case 0x18: return "CSW";
    case 0x19: return "generalizedData";
    case 0x20: return "pauseOrStop";
    case 0x21: return "groupStart";
    case 0x22: return "groupEnd";
    case 0x23: return "jumpTo";
    case 0x24: return "loopStart";
    case 0x25: return "loopEnd";
    case 0x26: return "callSeq";
    case 0x27: return "return";
    case 0x28: return "select";
    case 0x2A: return "48KStopTape";
    case 0x2B: return "signalLevel";
    case 0x30: return "Text";
    case 0x31: return "Message";
    case 0x32: return "fileInfo";
    case 0x33: return "hardwareType";
    case 0x34: return "emulationInfo (deprecated)";
    case 0x35: return "customInfo (deprecated)";
    case 0x40: return "snapshot (deprecated)";
    case 0x5A: return "+glue";
    default: return "????????";
    }
}

// Little-endian fields; the caller has checked that they lie inside the data.
static inline uint32_t u16(const uint8_t *p) { return p[0] | p[1] << 8; }
static inline uint32_t u24(const uint8_t *p) { return p[0] | p[1] << 8 | (uint32_t)p[2] << 16; }
static inline uint32_t u32(const uint8_t *p) { return u24(p) | (uint32_t)p[3] << 24; }

// Bytes of the file from at on, at most want.
static inline size_t held(const tzx_reader *r, size_t at, size_t want)
{
    if (at >= r->size) return 0;
    size_t left = r->size - at;
    return left < want ? left : want;
}

// Up to 10 characters of a name, for the console line.
static int name_length(const uint8_t *p, size_t avail)
{
    int n = 0;
    while (n < 10 && (size_t)n < avail && p[n]) n++;
    return n;
}

static int text_matches(const uint8_t *text, size_t n)
{
    char t[256];
    size_t k = n < sizeof t - 1 ? n : sizeof t - 1;
    for (size_t i = 0; i < k; i++) {
        char ch = (char)text[i];
        t[i] = ch >= 'a' && ch <= 'z' ? (char)(ch - 32) : ch;
    }
    t[k] = 0;
    if (!strncmp(t, "SIDE", 4) || !strncmp(t, "LEVEL", 5)) return 1;
    if (strstr(t, "SIDE ") || strstr(t, "LEVEL ")) return 1;
    return !strcmp(t, "B") || !strcmp(t, "2");
}

// --- generalized data ----------------------------------------------------------------
//
// A symbol plays its pulses in order. Its flags set the level at its start
// (toggle, keep, low, high); each further pulse of the symbol begins with an
// edge. Records act on the level at their end, so the start of a symbol is the
// end of the record before it: inside the block that record takes the flags,
// otherwise a record of no length carries them.

typedef struct gdb_writer {
    int block_start;  // first record of this block
    char kind;
    double scale;     // 1.05 for pilot pulses
} gdb_writer;

static tape_pulse *last_record(const gdb_writer *w)
{
    if (tape_deck.count <= w->block_start || tape_full()) return NULL;
    return &tape_deck.pulses[tape_deck.count - 1];
}

// Merges the last record into the one before it when they are the same pulse.
static void gdb_merge(const gdb_writer *w)
{
    if (tape_deck.count - 2 < w->block_start || tape_full()) return;
    tape_pulse *a = &tape_deck.pulses[tape_deck.count - 2], *b = a + 1;
    if (a->kind != b->kind || a->level != b->level || tape_duration(*a) != tape_duration(*b)) return;
    if (tape_repeat(*a) + tape_repeat(*b) > TAPE_MAX_REPEAT) return;
    a->word += tape_repeat(*b);
    tape_deck.count--;
}

static void gdb_edge(const gdb_writer *w, uint8_t flags)
{
    tape_pulse *last = last_record(w);
    if (last && last->level == TAPE_KEEP && tape_repeat(*last) == 1) {
        last->level = flags;
        gdb_merge(w);
    } else if (flags != TAPE_KEEP) {
        tape_append(0, 1, flags, w->kind);
    }
}

static void gdb_pulse(const gdb_writer *w, uint32_t length, uint8_t level)
{
    tape_append((uint32_t)(length * w->scale), 1, level, w->kind);
    gdb_merge(w);
}

// Symbol s of a table (flags byte, then npulses u16 lengths), played times
// times.
static void gdb_symbol(const gdb_writer *w, const uint8_t *sym, int npulses, uint32_t times)
{
    uint8_t flags = sym[0] & 3;
    int k = 0;
    while (k < npulses && u16(sym + 1 + 2 * k)) k++;
    if (!tzx_spend((uint64_t)k + 1)) return;
    if (k == 0) {
        for (uint32_t t = 0; t < times && t < 2; t++) gdb_edge(w, flags);
        return;
    }
    if (k == 1 && flags == TAPE_TOGGLE && times > 2) {
        // A tone: one edge, then times - 1 toggling pulses and the last one.
        uint32_t length = (uint32_t)(u16(sym + 1) * w->scale);
        gdb_edge(w, flags);
        tape_append(length, times - 1, TAPE_TOGGLE, w->kind);
        tape_append(length, 1, TAPE_KEEP, w->kind);
        return;
    }
    for (uint32_t t = 0; t < times && !tape_full(); t++) {
        if (t && !tzx_spend((uint64_t)k + 1)) return;
        gdb_edge(w, flags);
        for (int j = 0; j < k; j++) gdb_pulse(w, u16(sym + 1 + 2 * j), j + 1 < k ? TAPE_TOGGLE : TAPE_KEEP);
    }
}

// Logs the symbol table of a generalized-data block (pilot 't' or data 'd').
static void log_symbols(int number, char which, const uint8_t *symbols, int count, int npulses)
{
    size_t sym_size = 1 + 2 * (size_t)npulses;
    if (!tzx_spend((uint64_t)count * sym_size)) return;
    for (int s = 0; s < count; s++) {
        log_printf("\ntzx.block %03d ($%02X)    GDB: %c[%d] +%u, ", number, 0x19, which, s, symbols[s * sym_size]);
        for (int j = 0; j < npulses; j++) log_printf("p%u, ", u16(symbols + s * sym_size + 1 + 2 * j));
    }
}

// Block 0x19 from its length field at p (len bytes of block after it); its
// console lines only when first is set (the first visit of the block).
// Returns 1 when a symbol width other than 1 or 8 bits was met.
static int read_generalized(const uint8_t *p, size_t len, int number, int first, char *info, size_t info_size)
{
    const int block_start = tape_deck.count;
    if (len < 14) {
        snprintf(info, info_size, "bytes:%u (cut short)", (unsigned)len);
        return 0;
    }
    uint32_t pause = u16(p), totp = u32(p + 2), totd = u32(p + 8);
    int npp = p[6], asp = p[7] ? p[7] : 256, npd = p[12], asd = p[13] ? p[13] : 256;
    snprintf(info, info_size, "bytes:%u, pause:%ums, totp:%u, npp:%u, asp:%u, totd:%u, npd:%u, asd:%u",
             (unsigned)len, pause, totp, npp, asp, totd, npd, asd);
    if (first)
        log_printf("\ntzx.block %03d ($%02X)    GDB: totp:%u npp:%u asp:%u totd:%u npd:%u asd:%u", number, 0x19,
                   totp, npp, asp, totd, npd, asd);
    uint8_t saved_level = tape_deck.level;
    size_t at = 14;
    int odd_width = 0;
    if (totp) {
        size_t sym_size = 1 + 2 * (size_t)npp, table = (size_t)asp * sym_size;
        if (table > len - at) return 0;
        const uint8_t *symbols = p + at;
        if (first) log_symbols(number, 't', symbols, asp, npp);
        at += table;
        gdb_writer w = {block_start, TAPE_PILOT, 1.05};
        for (uint32_t e = 0; e < totp && !tape_full(); e++) {
            if (len - at < 3 || !tzx_spend(1)) break;
            int s = p[at];
            uint32_t r = u16(p + at + 1);
            at += 3;
            if (s < asp) gdb_symbol(&w, symbols + s * sym_size, npp, r);
        }
    }
    if (totd && !tape_full()) {
        size_t sym_size = 1 + 2 * (size_t)npd, table = (size_t)asd * sym_size;
        if (table > len - at) {
            tape_set_level(saved_level);
            return 0;
        }
        const uint8_t *symbols = p + at;
        if (first) log_symbols(number, 'd', symbols, asd, npd);
        at += table;
        int nb = 0;
        while ((1 << nb) < asd) nb++;
        uint64_t ds = ((uint64_t)totd * nb + 7) / 8;
        if (first)
            log_printf("\ntzx.block %03d ($%02X)    GDB: NB:%u(%u) DS:%u(%u)\n", number, 0x19, nb, asd, (unsigned)ds,
                       (unsigned)ds);
        if (nb != 1 && nb != 8) odd_width = 1;
        const uint8_t *stream = p + at;
        size_t have = len - at;
        gdb_writer w = {block_start, TAPE_SINGLE, 1.0};
        if (nb == 0) {
            // One symbol only, carried by no bits.
            gdb_symbol(&w, symbols, npd, totd);
            totd = 0;
        }
        for (uint64_t i = 0; i < totd && !tape_full(); i++) {
            uint64_t bit = i * (uint64_t)nb;
            if ((bit + nb + 7) / 8 > have || !tzx_spend(1)) break;
            // nb bits from bit on, most significant first.
            uint32_t s = 0;
            for (int b = 0; b < nb; b++) {
                uint64_t k = bit + b;
                s = s << 1 | ((stream[k >> 3] >> (7 - (k & 7))) & 1);
            }
            if ((int)s < asd) gdb_symbol(&w, symbols + s * sym_size, npd, 1);
        }
    }
    tape_set_level(saved_level);
    tape_add_pause(pause);
    return odd_width;
}

// Length of the block at pos, its id included; 0 when the file ends inside
// the fields that give it. *known is 0 for an id this reader does not know.
static size_t block_size(const tzx_reader *r, size_t pos, int *known)
{
    const uint8_t *p = r->data + pos + 1;
    size_t avail = r->size - pos - 1;
    *known = 1;
    switch (r->data[pos]) {
    case 0x10: return avail < 4 ? 0 : 5 + (size_t)u16(p + 2);
    case 0x11: return avail < 18 ? 0 : 19 + (size_t)u24(p + 15);
    case 0x12: return avail < 4 ? 0 : 5;
    case 0x13: return avail < 1 || avail < 1 + 2 * (size_t)p[0] ? 0 : 2 + 2 * (size_t)p[0];
    case 0x14: return avail < 10 ? 0 : 11 + (size_t)u24(p + 7);
    case 0x15: return avail < 8 ? 0 : 9 + (size_t)u24(p + 5);
    case 0x16: case 0x17: case 0x18: case 0x19: return avail < 4 ? 0 : 5 + (size_t)u32(p);
    case 0x20: case 0x23: case 0x24: return avail < 2 ? 0 : 3;
    case 0x21: case 0x30: return avail < 1 || avail < 1 + (size_t)p[0] ? 0 : 2 + (size_t)p[0];
    case 0x22: case 0x25: case 0x27: return 1;
    case 0x26: return avail < 2 || avail < 2 + 2 * (size_t)u16(p) ? 0 : 3 + 2 * (size_t)u16(p);
    case 0x28: case 0x32: return avail < 2 ? 0 : 3 + (size_t)u16(p);
    case 0x2A: return avail < 4 ? 0 : 5;
    case 0x2B: return avail < 5 ? 0 : 5 + (size_t)u32(p);
    case 0x31: return avail < 2 || avail < 2 + (size_t)p[1] ? 0 : 3 + (size_t)p[1];
    case 0x33: return avail < 1 ? 0 : 2 + 3 * (size_t)p[0];
    case 0x34: return 9;
    case 0x35: return avail < 20 ? 0 : 21 + (size_t)u32(p + 16);
    case 0x40: return avail < 4 ? 0 : 5 + (size_t)u24(p + 1);
    case 0x5A: return 10;
    default: *known = 0; return 0;
    }
}

// The offset of block number target (0: the first block), walking from
// block number from at from_pos when it lies ahead, else from the first
// block; every block passed costs a step. 0 when the file has no such block.
static size_t find_block(const tzx_reader *r, size_t from_pos, long from, long target)
{
    if (target < 0) return 0;
    size_t pos = 10;
    long n = 0;
    if (target >= from) pos = from_pos, n = from;
    while (n < target) {
        int known;
        if (pos >= r->size || !tzx_spend(1)) return 0;
        size_t len = block_size(r, pos, &known);
        if (!known || len == 0 || len > r->size - pos) return 0;
        pos += len;
        n++;
    }
    return pos < r->size ? pos : 0;
}

// A call sequence being played: its block, and the next of its calls.
typedef struct tzx_call {
    size_t pos;  // the call block; 0 while no sequence plays
    long number;
    unsigned next, count;
} tzx_call;

// Where reading goes on at the end of a called sequence (or at the call
// block itself): the next call's block, or the block after the call block
// once all have played. A call to no block is passed over. 0 when the tape
// ends there (or the budget ran out).
static size_t call_continue(const tzx_reader *r, tzx_call *c, size_t pos, long number, long *go_number)
{
    while (c->next < c->count) {
        long target = c->number + (int16_t)u16(r->data + c->pos + 3 + 2 * c->next++);
        size_t at = find_block(r, pos, number, target);
        if (at) {
            *go_number = target;
            return at;
        }
        if (tape_full()) return 0;
    }
    size_t after = c->pos + 3 + 2 * (size_t)c->count;
    *go_number = c->number + 1;
    c->pos = 0;
    return after < r->size ? after : 0;
}

// The texts of a tape's message blocks, each once, shown in one box when the
// tape has been read.
enum { TZX_MESSAGES_SIZE = 1024 };
static char tzx_messages[TZX_MESSAGES_SIZE];
static size_t tzx_messages_used;

static void message_add(const char *text)
{
    size_t n = strlen(text), room = sizeof tzx_messages - tzx_messages_used;
    if (room <= 4) return;
    if (n + 2 > room) {
        memcpy(tzx_messages + tzx_messages_used, "...", 4);
        tzx_messages_used = sizeof tzx_messages;
        return;
    }
    if (tzx_messages_used) tzx_messages[tzx_messages_used++] = '\n';
    memcpy(tzx_messages + tzx_messages_used, text, n + 1);
    tzx_messages_used += n;
}

int tape_load_tzx(const uint8_t *data, size_t size)
{
    if (!data || size < 8 || memcmp(data, "ZXTape!\x1A", 8) != 0) return 0;
    tape_clear();
    tzx_work = 0;
    tzx_messages_used = 0;
    tzx_messages[0] = 0;
    if (size <= 10) return tape_finish();
    tzx_reader reader = {data, size}, *r = &reader;
    // One bit per byte of the file: the blocks already visited, whose
    // console line and message are not given again.
    uint8_t *seen = (uint8_t *)calloc(size / 8 + 1, 1);
    size_t pos = 10;
    long number = 0;
    // A loop: where it starts again and how often.
    size_t loop_pos = 0;
    long loop_number = 0;
    uint32_t loop_left = 0;
    tzx_call call = {};
    int odd_width = 0, result = 1;
    while (pos < size && !tape_full()) {
        if (!tzx_spend(1)) break;
        int id = data[pos];
        const uint8_t *p = data + pos + 1;        // fields after the id
        int known;
        size_t next = block_size(r, pos, &known);  // block length with the id, 0: cut short
        int first = !seen || !(seen[pos >> 3] & (1 << (pos & 7)));
        if (seen) seen[pos >> 3] |= (uint8_t)(1 << (pos & 7));
        size_t go = 0;       // where reading goes on when not after this block
        long go_number = 0;
        int ends = 0;        // the tape ends here
        int shown_size = 0;
        char info[512];
        info[0] = 0;
        if (id >= 0x11 && id <= 0x1F) tape_deck.custom_timing = 1;
        switch (id) {
        case 0x10: {
            if (!next) break;
            uint32_t pause = u16(p), len = u16(p + 2);
            size_t n = held(r, pos + 5, len);
            const uint8_t *b = p + 4;
            int flag = n > 0 ? b[0] : 0, type = n > 1 ? b[1] : 0;
            int program = n >= 2 && flag == 0 && type == 0;
            shown_size = (int)len;
            // A program header well into the file: probably a second program.
            // (Measured at the block's start, so that the first block of a
            // small file never counts.)
            if (program && (double)(pos - 10) / (double)(size - 10) >= 0.015) tape_add_pause(TAPE_LONG_SILENCE);
            if (n > 0) {
                tape_add_pilot(flag < 0x80 ? 8063 : 3223, 2168);
                tape_add_pulse(667);
                tape_add_pulse(735);
                tape_add_bits(b, n, 8, 855, 1710, 2);
            }
            if (!(program && number <= 1)) tape_add_pause(pause);
            int name = 0, name_len = 0;
            if (n >= 12 && flag < 0x80) {
                name = 2;
                while (name < 12 && b[name] <= 0x1F) name++;
                name_len = 12 - name;
            }
            if (first)
                snprintf(info, sizeof info, "%ums [%02x][%02x] %.*s", pause, flag, type, name_len,
                         (const char *)b + name);
            break;
        }
        case 0x11: {
            if (!next) break;
            uint32_t len = u24(p + 15);
            size_t n = held(r, pos + 19, len);
            const uint8_t *b = p + 18;
            tape_add_turbo_block(b, n, n < len ? 8 : p[12], u16(p + 10), u16(p), u16(p + 2), u16(p + 4), u16(p + 6), u16(p + 8),
                                 u16(p + 13));
            shown_size = (int)len;
            int name_len = 0;
            const uint8_t *name = b;
            if (len >= 12 && n >= 12 && b[0] < 0x80) {
                name = b[1] ? b + 1 : b + 2;
                name_len = name_length(name, n - (size_t)(name - b));
            }
            if (first)
                snprintf(info, sizeof info, "bits:%u N:%u P:%u S1:%u S2:%u 0:%u 1:%u %ums %.*s", p[12], u16(p + 10),
                         u16(p), u16(p + 2), u16(p + 4), u16(p + 6), u16(p + 8), u16(p + 13), name_len,
                         (const char *)name);
            break;
        }
        case 0x12:
            if (!next) break;
            tape_add_pilot(u16(p + 2), u16(p));
            if (first) snprintf(info, sizeof info, "pulses:%u, pilot:%u", u16(p + 2), u16(p));
            break;
        case 0x13: {
            if (!next) break;
            size_t n = p[0];
            for (size_t i = 0; i < n; i++) tape_add_pulse(u16(p + 1 + 2 * i));
            if (first) snprintf(info, sizeof info, "pulses:%u, sync:%u [...]", (unsigned)n, n ? u16(p + 1) : 0);
            break;
        }
        case 0x14: {
            if (!next) break;
            uint32_t len = u24(p + 7);
            size_t n = held(r, pos + 11, len);
            tape_add_bits(p + 10, n, n < len ? 8 : p[4], u16(p), u16(p + 2), 2);
            tape_add_pause(u16(p + 5));
            shown_size = (int)len;
            if (first)
                snprintf(info, sizeof info, "bytes:%5u pause:%3ums 0:%3u 1:%4u bits:%u", len, u16(p + 5), u16(p),
                         u16(p + 2), p[4]);
            break;
        }
        case 0x15: {
            if (!next) break;
            uint32_t per = u16(p), pause = u16(p + 2), used = p[4], len = u24(p + 5);
            size_t n = held(r, pos + 9, len);
            const uint8_t *b = p + 8;
            if (used > 8) used = 8;
            // Runs of equal samples merge into few records: the bytes are the work.
            if (!tzx_spend(n)) break;
            for (size_t i = 0; i < n && !tape_full(); i++) {
                int bits = i + 1 == (size_t)len ? (int)used : 8;
                int b0 = 0;
                while (b0 < bits) {
                    int level = (b[i] >> (7 - b0)) & 1, run = 1;
                    while (b0 + run < bits && ((b[i] >> (7 - b0 - run)) & 1) == level) run++;
                    tape_add_raw_run(level, per, (uint32_t)run);
                    b0 += run;
                }
            }
            tape_add_pause(pause);
            shown_size = (int)len;
            if (first)
                snprintf(info, sizeof info, "bytes:%u pause:%ums states/sample:%u bits:%u", len, pause, per, p[4]);
            break;
        }
        case 0x16:
        case 0x17:
        case 0x18:
            if (next) shown_size = (int)u32(p);
            break;
        case 0x19: {
            if (!next) break;
            uint32_t len = u32(p);
            shown_size = (int)len;
            size_t n = held(r, pos + 5, len);
            odd_width |= read_generalized(p + 4, n, (int)number, first, info, sizeof info);
            break;
        }
        case 0x20:
            if (!next) break;
            if (u16(p)) {
                tape_add_pause(u16(p));
            } else {
                tape_add_stop();
                tape_add_pause(TAPE_LONG_SILENCE);
            }
            if (first) snprintf(info, sizeof info, "%ums", u16(p));
            break;
        case 0x21:
            if (!next) break;
            shown_size = p[0];
            if (first) snprintf(info, sizeof info, "%.*s", (int)p[0], (const char *)p + 1);
            break;
        case 0x23: {
            if (!next) break;
            // Relative to this block: 1 the next, -1 the one before; 0 would
            // stay here for ever (until the work budget runs out).
            long target = number + (int16_t)u16(p);
            shown_size = (int16_t)u16(p);
            go = find_block(r, pos, number, target), go_number = target;
            if (!go) ends = 1;
            if (first) snprintf(info, sizeof info, "block %03ld", target);
            break;
        }
        case 0x24:
            if (!next) break;
            loop_pos = pos + next;
            loop_number = number + 1;
            loop_left = u16(p) ? u16(p) - 1 : 0;
            if (first) snprintf(info, sizeof info, "i<%d", (int)u16(p));
            break;
        case 0x25:
            if (loop_pos && loop_left > 0) {
                loop_left--;
                go = loop_pos, go_number = loop_number;
                if (go >= size) ends = 1;
            } else {
                loop_pos = 0;
            }
            break;
        case 0x26:
            if (!next) break;
            if (first) snprintf(info, sizeof info, "calls:%u", u16(p));
            // Calls do not nest: a call met inside a called sequence is read over.
            if (call.pos || u16(p) == 0) break;
            call.pos = pos, call.number = number;
            call.next = 0, call.count = u16(p);
            go = call_continue(r, &call, pos, number, &go_number);
            if (!go) ends = 1;
            break;
        case 0x27:
            if (!call.pos) break;
            go = call_continue(r, &call, pos, number, &go_number);
            if (!go) ends = 1;
            break;
        case 0x2A:
            if (!next) break;
            if (ZX < 128 || tape_trial()) tape_add_stop();
            tape_add_pause(TAPE_LONG_SILENCE);
            break;
        case 0x2B:
            if (!next) break;
            // The level changes at once; later pulses toggle from there.
            tape_append(0, 1, p[4] ? TAPE_HIGH : TAPE_LOW, TAPE_SINGLE);
            break;
        case 0x30:
            if (!next) break;
            if (number >= 2 && text_matches(p + 1, p[0])) tape_add_pause(TAPE_LONG_SILENCE);
            if (first) snprintf(info, sizeof info, "%.*s", (int)p[0], (const char *)p + 1);
            break;
        case 0x31:
            if (!next || !first) break;
            snprintf(info, sizeof info, "%.*s", (int)p[1], (const char *)p + 2);
            break;
        case 0x35:
            if (next) shown_size = (int)u32(p + 16);
            break;
        case 0x40:
            if (next) shown_size = (int)u24(p + 1);
            break;
        case 0x5A:
            if (number >= 2) tape_add_pause(TAPE_LONG_SILENCE);
            break;
        default:
            // 0x22, 0x28, 0x32, 0x33, 0x34: read over.
            if (!known) result = 0;
            break;
        }
        if (first) {
            for (char *c = info; *c; c++)
                if (*c == 7) *c = ' ';
            if (id == 0x31 && info[0]) message_add(info);
            log_printf("tzx.block %03ld ($%02X) %6d bytes [%-13s] %s\n", number, id, shown_size, block_name(id), info);
        }
        if (!result || ends) break;
        if (go) {
            pos = go;
            number = go_number;
            continue;
        }
        if (next == 0 || next > size - pos) break;  // cut short: the tape ends here
        pos += next;
        number++;
    }
    free(seen);
    if (!tape_finish()) return 0;
    // One box for all the tape's messages, each given once, when the tape is
    // taken (not while it is read on trial).
    if (tape_trial()) return result;
    if (result && tzx_messages_used) alert("Warning", tzx_messages);
    if (odd_width) alert("Warning", "Report this tape: TZX block $19 not fully supported.");
    return result;
}
