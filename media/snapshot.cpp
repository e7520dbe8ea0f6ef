// Snapshot readers and the .z80 writer.
//
// The .z80 and SZX readers unpack every RAM page into a staging area first and
// touch the machine only once the whole file has been checked, so a damaged
// file is refused without leaving a half-loaded machine behind.
#include "media/snapshot.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/z80.h"

enum { BANK = MACHINE_BANK, BANKS = MACHINE_RAM_SIZE / MACHINE_BANK };

// RAM pages of the file being read, committed to machine_ram once it is whole.
static uint8_t snapshot_stage[BANKS][BANK];
static uint32_t snapshot_stage_used;    // bit n: snapshot_stage[n] holds a page

static unsigned u16_at(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
static uint32_t u32_at(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint8_t *ram_bank(int n) { return machine_ram + (size_t)(n & (BANKS - 1)) * BANK; }

static void stage_commit(void)
{
    for (int n = 0; n < BANKS; n++)
        if (snapshot_stage_used & (1u << n)) memcpy(ram_bank(n), snapshot_stage[n], BANK);
    snapshot_stage_used = 0;
}

// The CPU starts afresh with an opcode fetch at the new PC.
static void restart_decoding(void)
{
    machine_cpu.step = Z80_STEP_FETCH;
    machine_cpu.pending = 0;
    machine_cpu.prefix_active = 0;
    machine_cpu.index_mode = 0;
    machine_pins = 0;
}

static uint8_t interrupt_mode(uint8_t value)
{
    value &= 3;
    return value == 3 ? 2 : value;
}

// Paging of a file made on a 48K (or 16K) when a 128K-type machine runs it:
// bank 0 at 0xC000, the 48 BASIC ROM (ROM 3 on the +2A/+3), paging locked.
static void page_as_48k(void)
{
    if (ZX < 128) return;
    machine_7ffd = 0;
    if (ZX >= 210) machine_page_1ffd(0x04);
    machine_page_7ffd(0x30);
}

// Paging of a file made on a 128K-type machine: the latches as saved, set on
// an unlocked machine (0x1FFD first, so its ROM bit counts before 0x7FFD may lock).
static void page_as_128k(uint8_t v7ffd, uint8_t v1ffd)
{
    if (ZX < 128) return;
    machine_7ffd = 0;
    if (ZX >= 210) machine_page_1ffd(v1ffd);
    machine_page_7ffd(v7ffd);
}

// The 16 registers of the first AY chip and its selected register.
static void restore_ay(const uint8_t regs[16], uint8_t selected)
{
    if (ZX < 128) return;
    if (ZX_TURBOSOUND) ay_select(0xFF);
    for (int r = 0; r < 16; r++) {
        ay_select((uint8_t)r);
        ay_write(regs[r]);
    }
    ay_select(selected);
}

// --- SNA ---------------------------------------------------------------------

int snapshot_load_sna(const uint8_t *d, size_t size)
{
    if (!d || (size != SNA_48K_SIZE && size != SNA_128K_SIZE && size != SNA_128K_LONG_SIZE)) return 0;
    z80_state *c = &machine_cpu;
    c->ir = (uint16_t)(d[0] << 8 | d[20]);
    c->hl2 = (uint16_t)u16_at(d + 1);
    c->de2 = (uint16_t)u16_at(d + 3);
    c->bc2 = (uint16_t)u16_at(d + 5);
    c->af2 = (uint16_t)u16_at(d + 7);
    c->hl = (uint16_t)u16_at(d + 9);
    c->de = (uint16_t)u16_at(d + 11);
    c->bc = (uint16_t)u16_at(d + 13);
    c->iy = (uint16_t)u16_at(d + 15);
    c->ix = (uint16_t)u16_at(d + 17);
    c->iff1 = c->iff2 = (d[19] >> 2) & 1;
    c->af = (uint16_t)u16_at(d + 21);
    c->sp = (uint16_t)u16_at(d + 23);
    c->im = interrupt_mode(d[25]);
    const uint8_t *block = d + 27;
    memcpy(ram_bank(5), block, BANK);
    memcpy(ram_bank(2), block + BANK, BANK);
    if (size == SNA_48K_SIZE) {
        memcpy(ram_bank(0), block + 2 * BANK, BANK);
        page_as_48k();
        // PC was pushed on the stack by the saving program: pop it, clearing
        // the two bytes (the stack pointer stays at the very top).
        uint16_t sp = c->sp;
        uint16_t sp1 = (uint16_t)(sp + 1);
        c->pc = (uint16_t)(machine_read_page[sp >> 14][sp & 0x3FFF] | machine_read_page[sp1 >> 14][sp1 & 0x3FFF] << 8);
        if (sp < 0x4000) {
            c->sp = (uint16_t)(sp + 2);
        } else {
            machine_write_page[sp >> 14][sp & 0x3FFF] = 0;
            machine_write_page[sp1 >> 14][sp1 & 0x3FFF] = 0;
            if (sp < 0xFFFE) c->sp = (uint16_t)(sp + 2);
        }
    } else {
        const uint8_t *tail = d + 27 + 3 * BANK;
        c->pc = (uint16_t)u16_at(tail);
        uint8_t v = tail[2];
        int b = v & 7;
        memcpy(ram_bank(b), block + 2 * BANK, BANK);
        // The other banks in ascending order, as many as the file holds.
        const uint8_t *next = tail + 4;
        const uint8_t *end = d + size;
        for (int n = 0; n < 8; n++) {
            if (n == 5 || n == 2 || n == b) continue;
            if (end - next < BANK) break;
            memcpy(ram_bank(n), next, BANK);
            next += BANK;
        }
        page_as_128k(v, 0);
        // TR-DOS paged in: only the machines whose ROM page 2 holds TR-DOS.
        if (tail[3] && (ZX == 128 || ZX == 200)) machine_read_page[0] = machine_rom + 2 * BANK;
    }
    machine_set_border(d[26]);
    restart_decoding();
    return 1;
}

// --- .z80 ------------------------------------------------------------------------

// The run-length decoder; *used gets the input bytes read, *clipped is set
// when the output ended inside a run or pair.
static size_t z80_unpack_counted(const uint8_t *d, size_t size, uint8_t *out, size_t capacity, size_t *used,
                                 int *clipped)
{
    size_t i = 0, o = 0;
    int clip = 0;
    while (i < size && o < capacity) {
        uint8_t b = d[i];
        if (b != 0xED || i + 1 >= size) {
            out[o++] = b;
            i++;
        } else if (d[i + 1] != 0xED) {
            // A single ED: it and the byte after it stand for themselves.
            out[o++] = b;
            if (o < capacity) out[o++] = d[i + 1];
            else clip = 1;
            i += 2;
        } else {
            if (i + 3 >= size) break;   // a run cut off by the end of the block
            size_t n = d[i + 2];
            if (n > capacity - o) n = capacity - o, clip = 1;
            memset(out + o, d[i + 3], n);
            o += n;
            i += 4;
        }
    }
    if (used) *used = i;
    if (clipped) *clipped = clip;
    return o;
}

size_t snapshot_z80_unpack(const uint8_t *d, size_t size, uint8_t *out, size_t capacity)
{
    return z80_unpack_counted(d, size, out, capacity, NULL, NULL);
}

size_t snapshot_z80_pack(const uint8_t *d, size_t size, uint8_t *out, size_t capacity)
{
    size_t i = 0, o = 0;
    while (i < size) {
        uint8_t b = d[i];
        size_t run = 1;
        while (i + run < size && d[i + run] == b && run < 255) run++;
        if (run >= 5 || (b == 0xED && run >= 2)) {
            if (capacity - o < 4) return 0;
            out[o++] = 0xED;
            out[o++] = 0xED;
            out[o++] = (uint8_t)run;
            out[o++] = b;
            i += run;
            continue;
        }
        if (o >= capacity) return 0;
        out[o++] = b;
        i++;
        if (b == 0xED && i < size) {
            // The byte after a single ED is never the start of a run.
            if (o >= capacity) return 0;
            out[o++] = d[i++];
        }
    }
    return o;
}

// Hardware mode to model; *unsupported set for machines this emulator lacks.
static int z80_header_model(const uint8_t *d, size_t size, int *unsupported)
{
    *unsupported = 0;
    if (size < 30) return 0;
    if (u16_at(d + 6) != 0) return 48;
    if (size < 38) return 0;
    int v2 = u16_at(d + 30) == 23;
    int m = d[37] >> 7;
    int mode = d[34];
    switch (mode) {
    case 0: case 1: case 2: return m ? 16 : 48;
    case 3: return v2 ? (m ? 200 : 128) : (m ? 16 : 48);
    case 4: return m ? 200 : 128;
    case 5: case 6: return v2 ? 48 : (m ? 200 : 128);
    case 7: case 8: return m ? 210 : 300;
    case 9: return 129;
    case 12: return 200;
    case 13: return 210;
    case 10: case 11: case 14: case 15: case 16: *unsupported = 1; return 0;
    default: return 48;
    }
}

int snapshot_z80_model(const uint8_t *d, size_t size)
{
    if (!d || size < 30) return 0;
    if (u16_at(d + 6) == 0 && size >= 32) {
        unsigned extra = u16_at(d + 30);
        if (extra != 0 && extra != 23 && extra != 54 && extra != 55)
            alert("Warning", tmp_format(".z80 unknown version: %u\n", extra));
    }
    int unsupported;
    int model = z80_header_model(d, size, &unsupported);
    if (unsupported) alert("Warning", tmp_format(".z80 submodel not supported: %d", d[34]));
    return model;
}

// Bank of a .z80 page number: by the file's own hardware, 128K-type files
// using pages 3 to 10; -1 for pages that hold no RAM bank.
static int z80_page_bank(int page, int file128)
{
    if (file128) return page >= 3 && page <= 10 ? page - 3 : -1;
    switch (page) {
    case 4: return 2;
    case 5: return 0;
    case 8: return 5;
    default: return -1;
    }
}

// What staging a .z80 file found out about it.
typedef struct z80_file {
    int version, packing, file128;
    unsigned extra;
} z80_file;

// Checks a .z80 file and unpacks its RAM pages into the staging area; 0 when
// it is not one this reader takes: a version 1 file whose memory is not
// exactly 48 KB (a packed one may end with its 00 ED ED 00 marker), a header
// length other than 23, 54 or 55, hardware this emulator lacks, a memory
// block running past the end or naming no page of the format.
static int z80_stage(const uint8_t *d, size_t size, z80_file *f)
{
    if (!d || size < 30) return 0;
    uint8_t flags = d[12] == 0xFF ? 1 : d[12];
    memset(f, 0, sizeof *f);
    snapshot_stage_used = 0;
    if (u16_at(d + 6) != 0) {
        // Version 1: 48 KB from offset 30, raw or packed.
        static uint8_t flat[3 * BANK];
        if (flags & 0x20) {
            size_t used = 0;
            int clipped = 0;
            if (z80_unpack_counted(d + 30, size - 30, flat, sizeof flat, &used, &clipped) < sizeof flat || clipped)
                return 0;
            static const uint8_t marker[4] = {0x00, 0xED, 0xED, 0x00};
            size_t rest = size - 30 - used;
            if (rest != 0 && !(rest == 4 && !memcmp(d + 30 + used, marker, 4))) return 0;
        } else {
            if (size - 30 != sizeof flat) return 0;
            memcpy(flat, d + 30, sizeof flat);
        }
        memcpy(snapshot_stage[5], flat, BANK);
        memcpy(snapshot_stage[2], flat + BANK, BANK);
        memcpy(snapshot_stage[0], flat + 2 * BANK, BANK);
        snapshot_stage_used = 1u << 5 | 1u << 2 | 1u << 0;
        return 1;
    }
    if (size < 32) return 0;
    f->extra = u16_at(d + 30);
    if ((f->extra != 23 && f->extra != 54 && f->extra != 55) || size < 32 + (size_t)f->extra) return 0;
    f->version = f->extra == 23 ? 2 : 3;
    int unsupported;
    int model = z80_header_model(d, size, &unsupported);
    if (unsupported) return 0;
    f->file128 = model ? model >= 128 : ZX >= 128;
    size_t at = 32 + (size_t)f->extra;
    for (int blocks = 0; blocks < 16 && at < size; blocks++) {
        if (size - at < 3) return 0;
        unsigned length = u16_at(d + at);
        int page = d[at + 2];
        // Pages 0 to 18 are the format's (ROM pages and RAM of all its machines).
        if (page > 18) return 0;
        int bank = z80_page_bank(page, f->file128);
        at += 3;
        size_t stored = length == 0xFFFF ? (size_t)BANK : length;
        if (size - at < stored) return 0;
        if (bank >= 0) {
            uint8_t *staged = snapshot_stage[bank];
            if (length == 0xFFFF) {
                memcpy(staged, d + at, BANK);
            } else {
                memset(staged, 0, BANK);
                snapshot_z80_unpack(d + at, stored, staged, BANK);
            }
            snapshot_stage_used |= 1u << bank;
        }
        f->packing = length == 0xFFFF ? 3 : 4;
        at += stored;
    }
    return 1;
}

int snapshot_z80_valid(const uint8_t *d, size_t size)
{
    z80_file f;
    int ok = z80_stage(d, size, &f);
    snapshot_stage_used = 0;
    return ok;
}

int snapshot_load_z80(const uint8_t *d, size_t size)
{
    z80_file f;
    if (!z80_stage(d, size, &f)) return 0;
    uint8_t flags = d[12] == 0xFF ? 1 : d[12];
    int version = f.version, packing = f.packing, file128 = f.file128;
    unsigned extra = f.extra;
    stage_commit();

    z80_state *c = &machine_cpu;
    c->af = (uint16_t)(d[0] << 8 | d[1]);
    c->bc = (uint16_t)u16_at(d + 2);
    c->hl = (uint16_t)u16_at(d + 4);
    c->pc = (uint16_t)(version ? u16_at(d + 32) : u16_at(d + 6));
    c->sp = (uint16_t)u16_at(d + 8);
    c->ir = (uint16_t)(d[10] << 8 | (flags & 1) << 7 | (d[11] & 0x7F));
    c->de = (uint16_t)u16_at(d + 13);
    c->bc2 = (uint16_t)u16_at(d + 15);
    c->de2 = (uint16_t)u16_at(d + 17);
    c->hl2 = (uint16_t)u16_at(d + 19);
    c->af2 = (uint16_t)(d[21] << 8 | d[22]);
    c->iy = (uint16_t)u16_at(d + 23);
    c->ix = (uint16_t)u16_at(d + 25);
    c->iff1 = d[27] != 0;
    c->iff2 = d[28] != 0;
    c->im = d[29] == 0xFF ? 1 : interrupt_mode(d[29]);
    // Bits 1-3 are the border; the bits above it are no port 0xFE output.
    machine_set_border((flags >> 1) & 7);

    if (version && file128) {
        restore_ay(d + 39, d[38]);
        page_as_128k(d[35], extra >= 55 ? d[86] : 0);
    } else {
        if (version) restore_ay(d + 39, d[38]);
        page_as_48k();
    }
    log_printf("z80 v%d (rle:%d) (machine:%d)\n", version, packing, version ? d[34] : 0);
    restart_decoding();
    return 1;
}

// --- SZX -----------------------------------------------------------------------

int snapshot_szx_model(int id)
{
    static const int models[17] = {16, 48, 128, 200, 210, 300, 300, 129, 0, 0, 0, 0, 0, 0, 0, 48, 128};
    return id >= 0 && id <= 16 ? models[id] : 0;
}

typedef struct szx_read {
    const uint8_t *z80r;    // register block data (29 bytes or more)
    int swapped;            // AF and AF' big-endian (a known faulty writer)
    const uint8_t *spcr;    // paging block data (4 bytes or more)
    const uint8_t *ay;      // AY block data (18 bytes or more)
} szx_read;

static uint16_t szx_af(const uint8_t *p, int swapped)
{
    return (uint16_t)(swapped ? p[0] << 8 | p[1] : p[0] | p[1] << 8);
}

// One RAMP block into the staging area; 0 when it is damaged.
static int szx_ram_page(const uint8_t *data, size_t length)
{
    if (length < 3) return 0;
    int page = data[2];
    if (page >= BANKS) return 1;
    uint8_t *out = snapshot_stage[page];
    if (u16_at(data) & 1) {
        uLongf produced = BANK;
        uLong consumed = (uLong)(length - 3);
        int status = uncompress2(out, &produced, data + 3, &consumed);
        if ((status != Z_OK && status != Z_BUF_ERROR) || produced != BANK) return 0;
    } else {
        if (length - 3 < BANK) return 0;
        memcpy(out, data + 3, BANK);
    }
    snapshot_stage_used |= 1u << page;
    return 1;
}

// Checks an SZX file and unpacks its RAM pages into the staging area; 0
// when a block runs past the end, is too short for its fields or holds a
// page that does not unpack.
static int szx_stage(const uint8_t *d, size_t size, szx_read *file)
{
    memset(file, 0, sizeof *file);
    snapshot_stage_used = 0;
    if (!d || size < 9 || memcmp(d, "ZXST", 4) != 0) return 0;
    int swapped = 0;
    size_t at = 8;
    while (at < size) {
        if (size - at < 8) return 0;
        const uint8_t *id = d + at;
        uint32_t length = u32_at(d + at + 4);
        at += 8;
        if (size - at < length) return 0;
        const uint8_t *data = d + at;
        if (memcmp(id, "CRTR", 4) == 0) {
            size_t n = length < 32 ? length : 32;
            swapped = strnlen((const char *)data, n) == 15 && memcmp(data, "libspectrum: 0.", 15) == 0;
        } else if (memcmp(id, "Z80R", 4) == 0) {
            if (length < 29) return 0;
            file->z80r = data;
            file->swapped = swapped;
        } else if (memcmp(id, "SPCR", 4) == 0) {
            if (length < 4) return 0;
            file->spcr = data;
        } else if (memcmp(id, "AY\0\0", 4) == 0) {
            if (length < 18) return 0;
            file->ay = data;
        } else if (memcmp(id, "RAMP", 4) == 0) {
            if (!szx_ram_page(data, length)) return 0;
        }
        at += length;
    }
    return 1;
}

int snapshot_szx_valid(const uint8_t *d, size_t size)
{
    szx_read file;
    int ok = szx_stage(d, size, &file);
    snapshot_stage_used = 0;
    return ok;
}

int snapshot_load_szx(const uint8_t *d, size_t size)
{
    szx_read file;
    if (!szx_stage(d, size, &file)) {
        snapshot_stage_used = 0;
        return 0;
    }
    stage_commit();

    if (file.z80r) {
        const uint8_t *r = file.z80r;
        z80_state *c = &machine_cpu;
        c->af = szx_af(r, file.swapped);
        c->bc = (uint16_t)u16_at(r + 2);
        c->de = (uint16_t)u16_at(r + 4);
        c->hl = (uint16_t)u16_at(r + 6);
        c->af2 = szx_af(r + 8, file.swapped);
        c->bc2 = (uint16_t)u16_at(r + 10);
        c->de2 = (uint16_t)u16_at(r + 12);
        c->hl2 = (uint16_t)u16_at(r + 14);
        c->ix = (uint16_t)u16_at(r + 16);
        c->iy = (uint16_t)u16_at(r + 18);
        c->sp = (uint16_t)u16_at(r + 20);
        c->pc = (uint16_t)u16_at(r + 22);
        c->ir = (uint16_t)(r[24] << 8 | r[25]);
        c->iff1 = r[26] != 0;
        c->iff2 = r[27] != 0;
        c->im = interrupt_mode(r[28]);
    }
    int model = snapshot_szx_model(d[6]);
    int file48 = model ? model < 128 : ZX < 128;
    if (file.ay) restore_ay(file.ay + 2, file.ay[1]);
    if (file48) {
        page_as_48k();
    } else if (file.spcr) {
        page_as_128k(file.spcr[1], file.spcr[2]);
    }
    if (file.spcr) {
        machine_fe = file.spcr[3];
        machine_border = file.spcr[0] & 7;
    }
    restart_decoding();
    return 1;
}

// --- ROM and screen files ----------------------------------------------------------

int snapshot_load_rom(const uint8_t *d, size_t size)
{
    if (!d || (size != 0x4000 && size != 0x8000 && size != 0x10000) || d[0] != 0xF3) return 0;
    ZX = size == 0x4000 ? 48 : size == 0x8000 ? 128 : 210;
    machine_pentagon = 0;
    machine_configure(0);
    machine_border = 0;
    machine_cpu.pc = 0;
    memcpy(machine_rom, d, size);
    restart_decoding();
    return 1;
}

int snapshot_load_scr(const uint8_t *d, size_t size)
{
    static const uint8_t stop[7] = {0xF3, 0x00, 0x00, 0x76, 0x00, 0x00, 0x00};   // DI, NOP, NOP, HALT
    if (!d || size != SCR_SIZE) return 0;
    machine_border = 0;
    machine_cpu.pc = 0;
    // Into the page that address 0 reads now, so the HALT is what runs.
    memcpy(machine_read_page[0], stop, sizeof stop);
    memcpy(ram_bank(machine_7ffd & 8 && ZX >= 128 ? 7 : 5), d, SCR_SIZE);
    restart_decoding();
    return 1;
}

const char *snapshot_load_any(const uint8_t *data, size_t size)
{
    if (snapshot_load_szx(data, size)) return "szx";
    if (snapshot_load_scr(data, size)) return "scr";
    if (snapshot_load_rom(data, size)) return "rom";
    if (snapshot_load_sna(data, size)) return "sna";
    if (snapshot_load_z80(data, size)) return "z80";
    return NULL;
}

// --- .z80 writer -----------------------------------------------------------------

uint8_t *snapshot_write_z80(size_t *size)
{
    z80_state *c = &machine_cpu;
    uint16_t pc;
    if (c->step == Z80_STEP_FETCH) {
        pc = c->pc;
    } else if (c->step == Z80_STEP_FETCH2 && z80_at_boundary(c)) {
        pc = (uint16_t)(c->pc - 1);   // the fetch of the next instruction has begun
    } else {
        return NULL;
    }
    int code = machine_model_code();
    int mode, modified = 0;
    switch (code) {
    case 16: mode = 0; modified = 1; break;
    case 48: mode = 0; break;
    case 128: mode = 4; break;
    case 129: mode = 9; break;
    case 200: mode = 12; break;
    case 210: mode = 13; break;
    default: mode = 7; break;   // +3
    }
    static const uint8_t pages_16k[] = {8};
    static const uint8_t pages_48k[] = {4, 5, 8};
    static const uint8_t pages_128k[] = {3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t *pages = code == 16 ? pages_16k : code == 48 ? pages_48k : pages_128k;
    int page_count = code == 16 ? 1 : code == 48 ? 3 : 8;
    int file128 = code >= 128;
    unsigned extra = code >= 210 ? 55 : 54;
    size_t header = 32 + extra;

    uint8_t *out = (uint8_t *)malloc(header + (size_t)page_count * (3 + BANK));
    uint8_t *packed = (uint8_t *)malloc(2 * BANK + 4);
    if (!out || !packed) {
        free(out);
        free(packed);
        return NULL;
    }
    memset(out, 0, header);
    uint8_t *h = out;
    h[0] = (uint8_t)(c->af >> 8);
    h[1] = (uint8_t)c->af;
    h[2] = (uint8_t)c->bc, h[3] = (uint8_t)(c->bc >> 8);
    h[4] = (uint8_t)c->hl, h[5] = (uint8_t)(c->hl >> 8);
    h[8] = (uint8_t)c->sp, h[9] = (uint8_t)(c->sp >> 8);
    h[10] = (uint8_t)(c->ir >> 8);
    h[11] = (uint8_t)(c->ir & 0x7F);
    h[12] = (uint8_t)((c->ir >> 7 & 1) | (machine_border & 7) << 1);
    h[13] = (uint8_t)c->de, h[14] = (uint8_t)(c->de >> 8);
    h[15] = (uint8_t)c->bc2, h[16] = (uint8_t)(c->bc2 >> 8);
    h[17] = (uint8_t)c->de2, h[18] = (uint8_t)(c->de2 >> 8);
    h[19] = (uint8_t)c->hl2, h[20] = (uint8_t)(c->hl2 >> 8);
    h[21] = (uint8_t)(c->af2 >> 8);
    h[22] = (uint8_t)c->af2;
    h[23] = (uint8_t)c->iy, h[24] = (uint8_t)(c->iy >> 8);
    h[25] = (uint8_t)c->ix, h[26] = (uint8_t)(c->ix >> 8);
    h[27] = c->iff1 ? 1 : 0;
    h[28] = c->iff2 ? 1 : 0;
    h[29] = (uint8_t)(c->im & 3);
    h[30] = (uint8_t)extra;
    h[32] = (uint8_t)pc, h[33] = (uint8_t)(pc >> 8);
    h[34] = (uint8_t)mode;
    h[35] = file128 ? machine_7ffd : 0;
    h[37] = (uint8_t)(0x03 | (modified ? 0x80 : 0));   // R and block-instruction emulation on
    h[38] = ay_reg_latch[0];
    for (int r = 0; r < 16; r++) h[39 + r] = (uint8_t)ay_regs[0][r];
    // Frame position: the low counter runs down through each quarter frame,
    // the high one counts quarters, 3 just after the interrupt.
    int quarter = machine_frame_tstates / 4;
    int t = machine_frame_t >= 0 ? machine_frame_t % machine_frame_tstates : 0;
    int low = quarter - 1 - t % quarter;
    h[55] = (uint8_t)low, h[56] = (uint8_t)(low >> 8);
    h[57] = (uint8_t)((3 + t / quarter) & 3);
    h[61] = h[62] = 0xFF;   // 0x0000-0x3FFF is ROM
    if (extra >= 55) h[86] = machine_1ffd;

    size_t at = header;
    for (int i = 0; i < page_count; i++) {
        const uint8_t *bank = ram_bank(z80_page_bank(pages[i], file128));
        size_t n = snapshot_z80_pack(bank, BANK, packed, 2 * BANK + 4);
        uint8_t *block = out + at;
        block[2] = pages[i];
        if (n > 0 && n < BANK) {
            block[0] = (uint8_t)n, block[1] = (uint8_t)(n >> 8);
            memcpy(block + 3, packed, n);
        } else {
            n = BANK;
            block[0] = block[1] = 0xFF;
            memcpy(block + 3, bank, BANK);
        }
        at += 3 + n;
    }
    free(packed);
    *size = at;
    return out;
}
