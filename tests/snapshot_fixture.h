// Builders for snapshot files (SNA, .z80 headers and blocks, SZX chunks) and
// helpers to read RAM banks back, shared by the snapshot tests.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/settings_vars.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/roms.h"
#include "machine/z80.h"
#include "media/snapshot.h"

typedef std::vector<uint8_t> bytes;

// Blank images for the models whose ROM the build lacks, so that every model
// can be switched on (the readers never look at ROM contents).
static inline void snapshot_test_roms(void)
{
    static std::vector<uint8_t> blank[ROM_IMAGES];
    for (int i = 0; i < ROM_IMAGES; i++) {
        if (rom_images[i].current) continue;
        blank[i].assign((size_t)rom_image_sizes[i], 0);
        rom_images[i].current = blank[i].data();
    }
}

// Switches the machine to a model code with the default decoding settings.
static inline bool snapshot_test_model(int code)
{
    snapshot_test_roms();
    ZX_TURBOSOUND = 0;
    ZX_ALTROMS = 0;
    return machine_set_model(code, 0) == 1;
}

// The running machine as a .z80 file, decoding restarted at pc first (the
// writer takes only a state at an instruction boundary); empty when out of memory.
static inline bytes snapshot_running_z80(void)
{
    machine_cpu.step = Z80_STEP_FETCH;
    size_t size = 0;
    uint8_t *file = snapshot_write_z80(&size);
    bytes b = file ? bytes(file, file + size) : bytes();
    free(file);
    return b;
}

static inline void put16(bytes &b, size_t at, unsigned v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
static inline void add16(bytes &b, unsigned v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
static inline void add32(bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static inline void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

static inline uint8_t *bank_ptr(int n) { return machine_ram + (size_t)n * MACHINE_BANK; }
static inline void fill_banks(uint8_t value) { memset(machine_ram, value, MACHINE_RAM_SIZE); }

// "XX" when the bank holds one byte value throughout, else "mixed".
static inline std::string bank_fill(int n)
{
    const uint8_t *p = bank_ptr(n);
    for (int i = 1; i < MACHINE_BANK; i++)
        if (p[i] != p[0]) return "mixed";
    char text[8];
    snprintf(text, sizeof text, "%02X", p[0]);
    return text;
}

// "b0=.. b1=.. ... b7=..": the fills of the eight 128K banks.
static inline std::string banks_0_to_7(void)
{
    std::string s;
    for (int n = 0; n < 8; n++) s += (n ? " b" : "b") + std::to_string(n) + "=" + bank_fill(n);
    return s;
}

// A 27-byte SNA header with distinct register values.
static inline bytes sna_header(uint16_t sp, uint8_t border)
{
    bytes h(27, 0);
    h[0] = 0x3F;                 // I
    put16(h, 1, 0x1122);         // HL'
    put16(h, 3, 0x3344);         // DE'
    put16(h, 5, 0x5566);         // BC'
    put16(h, 7, 0x7788);         // AF'
    put16(h, 9, 0x99AA);         // HL
    put16(h, 11, 0xBBCC);        // DE
    put16(h, 13, 0xDDEE);        // BC
    put16(h, 15, 0x1357);        // IY
    put16(h, 17, 0x2468);        // IX
    h[19] = 0x04;                // IFF2
    h[20] = 0xD5;                // R
    put16(h, 21, 0xA1B2);        // AF
    put16(h, 23, sp);
    h[25] = 1;                   // IM
    h[26] = border;
    return h;
}

// A .z80 version 2/3 header: PC 0 at offset 6, the additional header length,
// the hardware mode and the modified-hardware bit.
static inline bytes z80_header(unsigned extra, int mode, int modified)
{
    bytes h(32 + extra, 0);
    h[0] = 0x12, h[1] = 0x34;    // A, F
    put16(h, 8, 0x8000);         // SP
    h[12] = 0x02 << 1;           // border 2
    h[27] = h[28] = 1;
    h[29] = 1;
    put16(h, 30, extra);
    put16(h, 32, 0x8123);        // PC
    if (32 + extra > 34) h[34] = (uint8_t)mode;
    if (32 + extra > 37) h[37] = modified ? 0x80 : 0;
    return h;
}

// A .z80 memory block of 16,384 raw bytes (length 0xFFFF).
static inline bytes z80_raw_block(int page, uint8_t fill)
{
    bytes b;
    add16(b, 0xFFFF);
    b.push_back((uint8_t)page);
    b.insert(b.end(), MACHINE_BANK, fill);
    return b;
}

// A .z80 memory block with the given packed data.
static inline bytes z80_packed_block(int page, const bytes &packed)
{
    bytes b;
    add16(b, (unsigned)packed.size());
    b.push_back((uint8_t)page);
    append(b, packed);
    return b;
}

static inline bytes szx_file(int machine_id)
{
    bytes b = {'Z', 'X', 'S', 'T', 1, 4, (uint8_t)machine_id, 0};
    return b;
}

static inline void szx_chunk(bytes &file, const char id[4], const bytes &data)
{
    file.insert(file.end(), id, id + 4);
    add32(file, (uint32_t)data.size());
    append(file, data);
}

static inline bytes szx_creator(const char *text)
{
    bytes d(36, 0);
    memcpy(d.data(), text, strlen(text) < 32 ? strlen(text) : 32);
    return d;
}

// Z80R data: AF, BC, DE, HL, AF', BC', DE', HL', IX, IY, SP, PC, I, R, IFF1,
// IFF2, IM, and the rest of the 37-byte block zero.
static inline bytes szx_registers(void)
{
    bytes d;
    const unsigned words[12] = {0xA1B2, 0xDDEE, 0xBBCC, 0x99AA, 0x7788, 0x5566,
                                0x3344, 0x1122, 0x2468, 0x1357, 0x8000, 0x6000};
    for (unsigned w : words) add16(d, w);
    d.push_back(0x3F);
    d.push_back(0xD5);
    d.push_back(1);
    d.push_back(1);
    d.push_back(1);
    d.resize(37, 0);
    return d;
}

// RAMP data of one page, zlib-compressed or raw.
static inline bytes szx_ram_page(int page, const uint8_t *data, int compress)
{
    bytes d;
    add16(d, compress ? 1 : 0);
    d.push_back((uint8_t)page);
    if (compress) {
        uLongf n = compressBound(MACHINE_BANK);
        bytes packed(n);
        compress2(packed.data(), &n, data, MACHINE_BANK, 6);
        packed.resize(n);
        append(d, packed);
    } else {
        d.insert(d.end(), data, data + MACHINE_BANK);
    }
    return d;
}

// The registers of the CPU record as one comparable text.
static inline std::string cpu_text(const z80_state &c)
{
    char t[256];
    snprintf(t, sizeof t,
             "pc=%04X sp=%04X af=%04X bc=%04X de=%04X hl=%04X ix=%04X iy=%04X ir=%04X "
             "af'=%04X bc'=%04X de'=%04X hl'=%04X im=%d iff=%d%d",
             c.pc, c.sp, c.af, c.bc, c.de, c.hl, c.ix, c.iy, c.ir, c.af2, c.bc2, c.de2, c.hl2, c.im, c.iff1, c.iff2);
    return t;
}
