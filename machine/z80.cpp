// Z80 processor modelled clock by clock on the pin word.
//
// z80_cycle runs one step of the decoder per call. The steps themselves are
// generated (scripts/z80_steps.py writes z80_steps.inc): every instruction is
// a fixed run of steps, one per T-state, and its last step runs the boundary
// routine, which also makes the first clock of the next instruction.
#include "machine/z80.h"

#include <stddef.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register pairs are read as bytes");
static_assert(offsetof(z80_state, ix) == offsetof(z80_state, hl) + 2, "hl, ix, iy adjacent");
static_assert(offsetof(z80_state, iy) == offsetof(z80_state, hl) + 4, "hl, ix, iy adjacent");

z80_state machine_cpu;
uint64_t machine_pins;
int (*z80_flashload_trap)(void) = NULL;

enum { FC = 0x01, FN = 0x02, FP = 0x04, F3 = 0x08, FH = 0x10, F5 = 0x20, FZ = 0x40, FS = 0x80 };

// S, Z, bits 5 and 3 and parity of a byte.
static constexpr uint8_t z80_flags_of(int v)
{
    int ones = 0;
    for (int b = 0; b < 8; b++) ones += (v >> b) & 1;
    return (uint8_t)((v & 0x80) | (v == 0 ? 0x40 : 0) | (v & 0x28) | ((ones & 1) ? 0 : 0x04));
}
// Opcodes whose (HL) operand becomes (IX+d) or (IY+d) behind DD or FD.
static constexpr bool z80_indirect_of(int op)
{
    if (op == 0x76) return false;  // HALT
    if (op >= 0x34 && op <= 0x36) return true;
    if (op >= 0x40 && op < 0x80) return (op & 7) == 6 || (op & 0xF8) == 0x70;
    if (op >= 0x80 && op < 0xC0) return (op & 7) == 6;
    return false;
}
#define Z80_T4(f, b) f(b), f(b + 1), f(b + 2), f(b + 3)
#define Z80_T16(f, b) Z80_T4(f, b), Z80_T4(f, b + 4), Z80_T4(f, b + 8), Z80_T4(f, b + 12)
#define Z80_T64(f, b) Z80_T16(f, b), Z80_T16(f, b + 16), Z80_T16(f, b + 32), Z80_T16(f, b + 48)
#define Z80_T256(f) Z80_T64(f, 0), Z80_T64(f, 64), Z80_T64(f, 128), Z80_T64(f, 192)
const uint8_t z80_flag_table[256] = {Z80_T256(z80_flags_of)};
const bool z80_indirect_ops[256] = {Z80_T256(z80_indirect_of)};

// Helpers are inlined into the steps, so that the clock function makes no calls.
#define Z80_INLINE static inline __attribute__((always_inline))

// --- register access ---------------------------------------------------------
#define BYTE(field, hi) (((uint8_t *)&c->field)[hi])
#define rA BYTE(af, 1)
#define rF BYTE(af, 0)
#define rB BYTE(bc, 1)
#define rC BYTE(bc, 0)
#define rD BYTE(de, 1)
#define rE BYTE(de, 0)
#define rH BYTE(hl, 1)
#define rL BYTE(hl, 0)
#define rI BYTE(ir, 1)
#define rR BYTE(ir, 0)
#define rW BYTE(wz, 1)
#define rZ BYTE(wz, 0)
#define rSPH BYTE(sp, 1)
#define rSPL BYTE(sp, 0)
// HL, IX or IY by the index mode, and their halves.
#define XP ((uint16_t *)((uint8_t *)c + offsetof(z80_state, hl) + 2 * c->index_mode))
#define xHL (*XP)
#define xH (((uint8_t *)XP)[1])
#define xL (((uint8_t *)XP)[0])

static const uint8_t z80_reg_offset[8] = {
    offsetof(z80_state, bc) + 1, offsetof(z80_state, bc), offsetof(z80_state, de) + 1, offsetof(z80_state, de),
    offsetof(z80_state, hl) + 1, offsetof(z80_state, hl), 0, offsetof(z80_state, af) + 1,
};

// r[z] of the opcode fields (B, C, D, E, H, L, -, A); H and L are the real ones.
Z80_INLINE uint8_t *z80_reg8(z80_state *c, int z) { return (uint8_t *)c + z80_reg_offset[z]; }

// --- flag routines -----------------------------------------------------------
#define SZ53(v) (z80_flag_table[(uint8_t)(v)] & (FS | FZ | F5 | F3))

Z80_INLINE void z80_add8(z80_state *c, uint8_t v)
{
    unsigned a = rA, r = a + v;
    rF = (uint8_t)(SZ53(r) | ((a ^ v ^ r) & FH) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    rA = (uint8_t)r;
}

Z80_INLINE void z80_adc8(z80_state *c, uint8_t v)
{
    unsigned a = rA, r = a + v + (rF & FC);
    rF = (uint8_t)(SZ53(r) | ((a ^ v ^ r) & FH) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
    rA = (uint8_t)r;
}

Z80_INLINE uint8_t z80_sub_flags(unsigned a, unsigned v, unsigned r)
{
    return (uint8_t)(((a ^ v ^ r) & FH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) | FN | ((r >> 8) & FC));
}

Z80_INLINE void z80_sub8(z80_state *c, uint8_t v)
{
    unsigned a = rA, r = a - v;
    rF = (uint8_t)(SZ53(r) | z80_sub_flags(a, v, r));
    rA = (uint8_t)r;
}

Z80_INLINE void z80_sbc8(z80_state *c, uint8_t v)
{
    unsigned a = rA, r = a - v - (rF & FC);
    rF = (uint8_t)(SZ53(r) | z80_sub_flags(a, v, r));
    rA = (uint8_t)r;
}

Z80_INLINE void z80_cp8(z80_state *c, uint8_t v)
{
    unsigned a = rA, r = a - v;
    rF = (uint8_t)((SZ53(r) & (FS | FZ)) | (v & (F5 | F3)) | z80_sub_flags(a, v, r));
}

Z80_INLINE void z80_and8(z80_state *c, uint8_t v)
{
    rA &= v;
    rF = (uint8_t)(z80_flag_table[rA] | FH);
}

Z80_INLINE void z80_xor8(z80_state *c, uint8_t v)
{
    rA ^= v;
    rF = z80_flag_table[rA];
}

Z80_INLINE void z80_or8(z80_state *c, uint8_t v)
{
    rA |= v;
    rF = z80_flag_table[rA];
}

Z80_INLINE uint8_t z80_inc8(z80_state *c, uint8_t v)
{
    uint8_t r = (uint8_t)(v + 1);
    rF = (uint8_t)((rF & FC) | SZ53(r) | ((v ^ r) & FH) | (v == 0x7F ? FP : 0));
    return r;
}

Z80_INLINE uint8_t z80_dec8(z80_state *c, uint8_t v)
{
    uint8_t r = (uint8_t)(v - 1);
    rF = (uint8_t)((rF & FC) | SZ53(r) | ((v ^ r) & FH) | (v == 0x80 ? FP : 0) | FN);
    return r;
}

Z80_INLINE void z80_neg8(z80_state *c)
{
    unsigned v = rA, r = 0u - v;
    rF = (uint8_t)(SZ53(r) | z80_sub_flags(0, v, r));
    rA = (uint8_t)r;
}

Z80_INLINE void z80_daa(z80_state *c)
{
    unsigned a = rA, f = rF;
    unsigned low = ((f & FH) || (a & 0x0F) > 9) ? 6 : 0;
    unsigned high = ((f & FC) || a > 0x99) ? 0x60 : 0;
    unsigned stepped = (f & FN) ? a - low : a + low;
    unsigned r = (f & FN) ? a - low - high : a + low + high;
    rA = (uint8_t)r;
    rF = (uint8_t)(z80_flag_table[rA] | ((a ^ stepped) & FH) | (f & FN) | (f & FC) | (a > 0x99 ? FC : 0));
}

Z80_INLINE void z80_rlca(z80_state *c)
{
    uint8_t a = (uint8_t)((rA << 1) | (rA >> 7));
    rF = (uint8_t)((rF & (FS | FZ | FP)) | (a & (F5 | F3)) | (a & FC));
    rA = a;
}

Z80_INLINE void z80_rrca(z80_state *c)
{
    uint8_t a = (uint8_t)((rA >> 1) | (rA << 7));
    rF = (uint8_t)((rF & (FS | FZ | FP)) | (a & (F5 | F3)) | (rA & FC));
    rA = a;
}

Z80_INLINE void z80_rla(z80_state *c)
{
    uint8_t a = (uint8_t)((rA << 1) | (rF & FC));
    rF = (uint8_t)((rF & (FS | FZ | FP)) | (a & (F5 | F3)) | (rA >> 7));
    rA = a;
}

Z80_INLINE void z80_rra(z80_state *c)
{
    uint8_t a = (uint8_t)((rA >> 1) | (rF << 7));
    rF = (uint8_t)((rF & (FS | FZ | FP)) | (a & (F5 | F3)) | (rA & FC));
    rA = a;
}

Z80_INLINE void z80_cpl(z80_state *c)
{
    rA = (uint8_t)~rA;
    rF = (uint8_t)((rF & (FS | FZ | FP | FC)) | (rA & (F5 | F3)) | FH | FN);
}

Z80_INLINE void z80_scf(z80_state *c) { rF = (uint8_t)((rF & (FS | FZ | FP)) | (rA & (F5 | F3)) | FC); }

Z80_INLINE void z80_ccf(z80_state *c)
{
    rF = (uint8_t)((rF & (FS | FZ | FP)) | (rA & (F5 | F3)) | ((rF & FC) ? FH : FC));
}

Z80_INLINE void z80_add16(z80_state *c, uint16_t v)
{
    unsigned hl = xHL, r = hl + v;
    c->wz = (uint16_t)(hl + 1);
    rF = (uint8_t)((rF & (FS | FZ | FP)) | ((r >> 8) & (F5 | F3)) | (((hl ^ v ^ r) >> 8) & FH) | (r >> 16));
    xHL = (uint16_t)r;
}

Z80_INLINE void z80_adc16(z80_state *c, uint16_t v)
{
    unsigned hl = c->hl, r = hl + v + (rF & FC);
    c->wz = (uint16_t)(hl + 1);
    rF = (uint8_t)(((r >> 8) & (FS | F5 | F3)) | ((r & 0xFFFF) ? 0 : FZ) | (((hl ^ v ^ r) >> 8) & FH) |
                   (((hl ^ r) & (v ^ r) & 0x8000) >> 13) | ((r >> 16) & FC));
    c->hl = (uint16_t)r;
}

Z80_INLINE void z80_sbc16(z80_state *c, uint16_t v)
{
    unsigned hl = c->hl, r = hl - v - (rF & FC);
    c->wz = (uint16_t)(hl + 1);
    rF = (uint8_t)(((r >> 8) & (FS | F5 | F3)) | ((r & 0xFFFF) ? 0 : FZ) | (((hl ^ v ^ r) >> 8) & FH) |
                   (((hl ^ v) & (hl ^ r) & 0x8000) >> 13) | FN | ((r >> 16) & FC));
    c->hl = (uint16_t)r;
}

Z80_INLINE void z80_cb_op(z80_state *c, uint8_t v, uint8_t *dest, uint8_t bits53)
{
    unsigned op = c->opcode, y = (op >> 3) & 7, r;
    switch (op >> 6) {
    case 0: {
        unsigned carry;
        switch (y) {
        case 0: r = (v << 1) | (v >> 7); carry = v >> 7; break;
        case 1: r = (v >> 1) | (v << 7); carry = v & 1; break;
        case 2: r = (v << 1) | (rF & FC); carry = v >> 7; break;
        case 3: r = (v >> 1) | ((rF & FC) << 7); carry = v & 1; break;
        case 4: r = v << 1; carry = v >> 7; break;
        case 5: r = (v >> 1) | (v & 0x80); carry = v & 1; break;
        case 6: r = (v << 1) | 1; carry = v >> 7; break;
        default: r = v >> 1; carry = v & 1; break;
        }
        r &= 0xFF;
        rF = (uint8_t)(z80_flag_table[r] | carry);
        break;
    }
    case 1: {
        unsigned m = v & (1u << y);
        rF = (uint8_t)((rF & FC) | FH | (bits53 & (F5 | F3)) | (m & FS) | (m ? 0 : FZ | FP));
        return;
    }
    case 2: r = v & ~(1u << y) & 0xFF; break;
    default: r = v | (1u << y); break;
    }
    c->dlatch = (uint8_t)r;
    if (dest) *dest = (uint8_t)r;
}

Z80_INLINE void z80_ldi_flags(z80_state *c, uint8_t byte)
{
    unsigned n = (uint8_t)(byte + rA);
    rF = (uint8_t)((rF & (FS | FZ | FC)) | (n & F3) | ((n << 4) & F5) | (c->bc ? FP : 0));
}

Z80_INLINE void z80_cpi_flags(z80_state *c, uint8_t byte)
{
    unsigned a = rA, d = (uint8_t)(a - byte);
    unsigned h = (d & 0x0F) > (a & 0x0F) ? 1 : 0;
    unsigned n = d - h;
    rF = (uint8_t)((d & FS) | (d ? 0 : FZ) | (h ? FH : 0) | (n & F3) | ((n << 4) & F5) | (c->bc ? FP : 0) | FN |
                   (rF & FC));
}

Z80_INLINE void z80_ini_flags(z80_state *c, uint8_t byte, unsigned k)
{
    rF = (uint8_t)(SZ53(rB) | ((byte >> 6) & FN) | (k > 255 ? FH | FC : 0) |
                   (z80_flag_table[(k & 7) ^ rB] & FP));
}

Z80_INLINE void z80_outi_flags(z80_state *c, uint8_t byte, unsigned k) { z80_ini_flags(c, byte, k); }

// LD A,I and LD A,R: S, Z, bits 5/3 of A, PV = IFF2, C kept.
Z80_INLINE void z80_ld_air_flags(z80_state *c)
{
    rF = (uint8_t)(SZ53(rA) | (c->iff2 ? FP : 0) | (rF & FC));
}

Z80_INLINE void z80_rrd(z80_state *c)
{
    uint8_t m = c->dlatch, a = rA;
    rA = (uint8_t)((a & 0xF0) | (m & 0x0F));
    c->dlatch = (uint8_t)((a << 4) | (m >> 4));
    rF = (uint8_t)(z80_flag_table[rA] | (rF & FC));
}

Z80_INLINE void z80_rld(z80_state *c)
{
    uint8_t m = c->dlatch, a = rA;
    rA = (uint8_t)((a & 0xF0) | (m >> 4));
    c->dlatch = (uint8_t)((m << 4) | (a & 0x0F));
    rF = (uint8_t)(z80_flag_table[rA] | (rF & FC));
}

Z80_INLINE void z80_exx(z80_state *c)
{
    uint16_t t;
    t = c->bc; c->bc = c->bc2; c->bc2 = t;
    t = c->de; c->de = c->de2; c->de2 = t;
    t = c->hl; c->hl = c->hl2; c->hl2 = t;
}

// --- the boundary routine ------------------------------------------------------
#define M1RD(a) (pins = (pins & ~PIN_ADDR_MASK) | (uint16_t)(a) | PIN_M1 | PIN_MREQ | PIN_RD)

static inline __attribute__((always_inline)) uint64_t z80_boundary(z80_state *c, uint64_t pins)
{
    c->fetch_count++;
    c->index_mode = 0;
    c->prefix_active = 0;
    uint64_t pending = (c->last_pins & PIN_INT) | c->pending;
    if (__builtin_expect(pending != 0, 0)) {
        if (pending & PIN_NMI) {
            c->step = Z80_STEP_NMI;
            c->pending = 0;
            if (pins & PIN_HALT) {
                pins &= ~PIN_HALT;
                c->pc++;
            }
            return M1RD(c->pc);
        }
        if (c->iff1) {
            c->step = (uint16_t)(c->im == 0 ? Z80_STEP_IM0 : c->im == 1 ? Z80_STEP_IM1 : Z80_STEP_IM2);
            c->pending = 0;
            if (pins & PIN_HALT) {
                pins &= ~PIN_HALT;
                c->pc++;
            }
            return pins;
        }
    }
    M1RD(c->pc);
    c->pc++;
    c->step = Z80_STEP_FETCH2;
    return pins;
}

uint64_t z80_fetch(z80_state *cpu, uint64_t pins) { return z80_boundary(cpu, pins); }

// --- one clock -------------------------------------------------------------------
#define DATA ((uint8_t)(pins >> PIN_DATA_SHIFT))
#define END \
    { \
        pins = z80_boundary(c, pins); \
        goto out; \
    }
// Ends the instruction in this clock when the condition holds.
#define END_IF(cond) \
    if (cond) END
#define RD(a) (pins = (pins & ~PIN_ADDR_MASK) | (uint16_t)(a) | PIN_MREQ | PIN_RD)
#define WR(a, d) \
    (pins = (pins & ~(PIN_ADDR_MASK | PIN_DATA_MASK)) | (uint16_t)(a) | ((uint64_t)(uint8_t)(d) << PIN_DATA_SHIFT) | \
            PIN_MREQ | PIN_WR)
#define IORD(a) (pins = (pins & ~PIN_ADDR_MASK) | (uint16_t)(a) | PIN_IORQ | PIN_RD)
#define IOWR(a, d) \
    (pins = (pins & ~(PIN_ADDR_MASK | PIN_DATA_MASK)) | (uint16_t)(a) | ((uint64_t)(uint8_t)(d) << PIN_DATA_SHIFT) | \
            PIN_IORQ | PIN_WR)
#define REFRESH \
    (pins = (pins & ~PIN_ADDR_MASK) | c->ir | PIN_MREQ | PIN_RFSH, rR = (uint8_t)((rR & 0x80) | ((rR + 1) & 0x7F)))

// The end of every clock: the pin word is kept for the next clock, and a
// rising NMI is latched in pending until taken. The INT level the boundary
// decides on is the one in last_pins (as the machine drove it during the
// clock before), so it needs no copy of its own each clock.
Z80_INLINE uint64_t z80_track(z80_state *c, uint64_t pins)
{
    if (__builtin_expect((pins & PIN_NMI) != 0, 0) && !(c->last_pins & PIN_NMI)) c->pending |= PIN_NMI;
    c->last_pins = pins;
    return pins;
}

// A step is a function of its own, so that each gets its own small register
// allocation; the table below dispatches on the step number.
#define Z80_STEP(n) static uint64_t z80_step_##n(z80_state *c, uint64_t pins) {
#define Z80_STEP_END \
    out: \
    __attribute__((unused)); \
    return z80_track(c, pins); \
    }

// A step that samples WAIT while WAIT is set: nothing happens in this clock.
static uint64_t z80_step_hold(z80_state *c, uint64_t pins) { return z80_track(c, pins); }

// A step number outside the map (a damaged state): start over with a fetch.
static uint64_t z80_step_unknown(z80_state *c, uint64_t pins)
{
    c->step = Z80_STEP_FETCH;
    return z80_track(c, pins);
}

static uint64_t z80_call_trap(z80_state *c, uint64_t pins);

#include "machine/z80_steps.inc"


// First step of CALL nn at 0x056C: the tape loader trap.
static uint64_t z80_call_trap(z80_state *c, uint64_t pins)
{
    if (z80_flashload_trap && z80_flashload_trap()) {
        pins = z80_boundary(c, pins);
    } else {
        c->step = Z80_STEP_CALL_MORE;
    }
    return z80_track(c, pins);
}

int z80_setup(z80_state *cpu)
{
    *cpu = z80_state{};
    cpu->af = cpu->bc = cpu->de = cpu->hl = cpu->ix = cpu->iy = cpu->wz = cpu->sp = 0xFFFF;
    cpu->af2 = cpu->bc2 = cpu->de2 = cpu->hl2 = 0xFFFF;
    return 0;
}

int z80_clear(z80_state *cpu) { return z80_setup(cpu); }

int z80_jump(z80_state *cpu, uint16_t address)
{
    cpu->pc = address;
    cpu->step = Z80_STEP_FETCH;
    return 0;
}

bool z80_at_boundary(const z80_state *cpu)
{
    return (cpu->last_pins & (PIN_M1 | PIN_RD)) == (PIN_M1 | PIN_RD) && !cpu->prefix_active;
}
