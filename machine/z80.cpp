// Z80 processor modelled clock by clock on the pin word.
//
// z80_cycle runs one step of the decoder per call. The steps themselves are
// generated (scripts/z80_steps.py writes z80_steps.inc): every instruction is
// a fixed run of steps, one per T-state, and its last step runs the boundary
// routine, which also makes the first clock of the next instruction.
#include "machine/z80.h"
#include "machine/z80_ops.h"

#include <stddef.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register pairs are read as bytes");
static_assert(offsetof(z80_state, ix) == offsetof(z80_state, hl) + 2, "hl, ix, iy adjacent");
static_assert(offsetof(z80_state, iy) == offsetof(z80_state, hl) + 4, "hl, ix, iy adjacent");

z80_state machine_cpu;
uint64_t machine_pins;
int (*z80_flashload_trap)(void) = NULL;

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

uint64_t z80_fetch(z80_state *cpu, uint64_t pins) { return z80_boundary(cpu, pins); }

// --- one clock -------------------------------------------------------------------
#define END \
    { \
        pins = z80_boundary(c, pins); \
        goto out; \
    }
// Ends the instruction in this clock when the condition holds.
#define END_IF(cond) \
    if (cond) END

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
