// Z80 processor modelled clock by clock on a 64-bit pin word.
// One z80_cycle call is one CPU clock (T-state). The machine serves the
// request on the returned pin word before the next call.
#pragma once
#include <stdint.h>

// Pin word layout.
#define PIN_ADDR_MASK 0xFFFFull
#define PIN_DATA_SHIFT 16
#define PIN_DATA_MASK (0xFFull << PIN_DATA_SHIFT)
#define PIN_M1 (1ull << 24)
#define PIN_MREQ (1ull << 25)
#define PIN_IORQ (1ull << 26)
#define PIN_RD (1ull << 27)
#define PIN_WR (1ull << 28)
#define PIN_HALT (1ull << 29)
#define PIN_INT (1ull << 30)
#define PIN_NMI (1ull << 32)
#define PIN_WAIT (1ull << 33)
#define PIN_RFSH (1ull << 34)
#define PIN_RETI (1ull << 38)
#define PIN_BDIR (1ull << 40)
#define PIN_BC1 (1ull << 41)

// Request bits cleared at the start of every clock.
#define PIN_REQUEST_MASK (PIN_M1 | PIN_MREQ | PIN_IORQ | PIN_RD | PIN_WR | PIN_RFSH | PIN_RETI)

static inline uint16_t pin_addr(uint64_t pins) { return (uint16_t)(pins & PIN_ADDR_MASK); }
static inline uint8_t pin_data(uint64_t pins) { return (uint8_t)(pins >> PIN_DATA_SHIFT); }
static inline uint64_t pin_set_data(uint64_t pins, uint8_t data)
{
    return (pins & ~PIN_DATA_MASK) | ((uint64_t)data << PIN_DATA_SHIFT);
}

// The CPU record. Field order is fixed (state slots copy it whole; the state
// file writes its registers, step and the pin word).
typedef struct z80_state {
    uint16_t step;          // decoder step, see the Z80_STEP_ ranges below
    uint16_t addr;          // effective address of the memory operand
    uint8_t dlatch;         // data latch
    uint8_t opcode;         // opcode being executed
    uint8_t index_mode;     // 0 HL, 1 IX, 2 IY
    uint8_t prefix_active;  // 1 from a prefix until the next instruction boundary
    uint64_t last_pins;     // pin word at the end of the previous clock
    uint64_t pending;       // PIN_NMI once a rising edge was seen, until taken
                            // (the INT level is read from last_pins at the boundary)
    uint64_t fetch_count;   // instruction boundaries passed
    uint16_t pc;
    uint16_t af;            // F low byte, A high byte
    uint16_t bc, de, hl;
    uint16_t ix, iy;        // hl, ix, iy adjacent: index_mode selects one
    uint16_t wz;            // MEMPTR
    uint16_t sp;
    uint16_t ir;            // R low byte, I high byte
    uint16_t af2, bc2, de2, hl2;
    uint8_t im;             // 0, 1 or 2
    uint8_t iff1, iff2;
} z80_state;

// The machine's one CPU and its pin word between clocks.
extern z80_state machine_cpu;
extern uint64_t machine_pins;

// Decoder steps (state files store the step). Each instruction is a run of
// steps, one per clock: its first step, then its further steps.
enum {
    Z80_STEP_FETCH = 0,         // step 0 begins an opcode fetch at pc
    Z80_STEP_ED = 256,          // 256 + opcode: first step of an ED instruction
    Z80_STEP_MORE = 512,        // further steps of unprefixed instructions, opcode order
    Z80_STEP_ED_MORE = 1186,    // further steps of ED instructions, opcode order
    Z80_STEP_CB_REG = 1612,     // CB operation on a register
    Z80_STEP_CB_MEM = 1613,     // 1613-1620: CB operation on (HL)
    Z80_STEP_INDEX_CB = 1621,   // 1621-1635: DD CB d op and FD CB d op
    Z80_STEP_IM0 = 1636,        // 1636-1641: maskable interrupt, mode 0
    Z80_STEP_IM1 = 1642,        // 1642-1654: mode 1
    Z80_STEP_IM2 = 1655,        // 1655-1673: mode 2
    Z80_STEP_NMI = 1674,        // 1674-1684: non-maskable interrupt
    Z80_STEP_INDEX = 1685,      // 1685-1699: after DD or FD (fetch, displacement, LD (IX+d),n)
    Z80_STEP_CB_FETCH = 1700,   // 1700-1702: after CB
    Z80_STEP_ED_FETCH = 1703,   // 1703-1705: after ED
    Z80_STEP_FETCH2 = 1706,     // 1706-1708: second to fourth clock of an opcode fetch
    Z80_STEP_COUNT = 1709,      // steps are 0..1708
};

// One decoder step; z80_step_table holds them by step number (the numbers
// 1709-2047 lead back to a fetch, so any 11-bit step is safe), and at
// 2048 + step the same steps as they run while PIN_WAIT is set: a step that
// samples WAIT then holds.
typedef uint64_t z80_step_fn(z80_state *cpu, uint64_t pins);
extern z80_step_fn *const z80_step_table[4096];

static_assert((PIN_WAIT >> 22) == 2048, "the WAIT half of the step table");

// Advances the CPU by one clock; returns the new pin word. Inline, so that
// the machine's clock loop calls the step directly, and without a branch.
static inline uint64_t z80_cycle(z80_state *cpu, uint64_t pins)
{
    unsigned index = (cpu->step & 2047u) | (unsigned)((pins & PIN_WAIT) >> 22);
    return z80_step_table[index](cpu, pins & ~PIN_REQUEST_MASK);
}

// Power-on state; returns 0. z80_clear is the same operation.
int z80_setup(z80_state *cpu);
int z80_clear(z80_state *cpu);
// pc = address, step 0: the next clock fetches there. Returns 0.
int z80_jump(z80_state *cpu, uint16_t address);
// True when the last clock began the opcode fetch of a new instruction.
bool z80_at_boundary(const z80_state *cpu);
// The instruction-boundary routine.
uint64_t z80_fetch(z80_state *cpu, uint64_t pins);

// Flash-load trap, filled in by the tape code: called by CALL nn when pc is
// 0x056D; non-zero when it loaded a block and set the registers and pc.
// NULL (the default) declines.
extern int (*z80_flashload_trap)(void);

// Flags of a byte: S, Z, bits 5 and 3, and PV set for even parity.
extern const uint8_t z80_flag_table[256];
// Opcodes whose (HL) operand becomes (IX+d) or (IY+d) behind DD or FD.
extern const bool z80_indirect_ops[256];
