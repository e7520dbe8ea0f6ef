// The Z80 core's clock-level behaviour that the conformance data does not
// reach: the step map, interrupts, NMI, HALT, WAIT, the tape trap and the
// boundary counter.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <vector>

#include "machine/z80.h"

namespace {

// A 64K machine around one CPU. Each clock: drive the inputs, run the core,
// serve the request. Interrupt acknowledges read the byte in `ack`.
struct rig {
    z80_state cpu;
    uint64_t pins = 0;
    uint8_t mem[65536];
    uint8_t ack = 0xFF;
    uint8_t port_in = 0xFF;
    long clock = 0;  // clocks run
    struct access {
        long clock;
        uint64_t kind;  // the request bits
        uint16_t addr;
        uint8_t data;
    };
    std::vector<access> log;

    explicit rig(uint16_t start = 0x0100)
    {
        memset(mem, 0, sizeof mem);
        z80_setup(&cpu);
        cpu.sp = 0xF000;
        z80_jump(&cpu, start);
    }

    void load(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) mem[at++] = b;
    }

    // One clock with INT, NMI and WAIT as given.
    void tick(bool int_line = false, bool nmi = false, bool wait = false)
    {
        pins = (pins & ~(PIN_INT | PIN_NMI | PIN_WAIT)) | (int_line ? PIN_INT : 0) | (nmi ? PIN_NMI : 0) |
               (wait ? PIN_WAIT : 0);
        pins = z80_cycle(&cpu, pins);
        clock++;
        uint16_t a = pin_addr(pins);
        uint64_t kind = pins & (PIN_M1 | PIN_MREQ | PIN_IORQ | PIN_RD | PIN_WR);
        if ((pins & (PIN_MREQ | PIN_RD)) == (PIN_MREQ | PIN_RD)) {
            pins = pin_set_data(pins, mem[a]);
        } else if ((pins & (PIN_MREQ | PIN_WR)) == (PIN_MREQ | PIN_WR)) {
            mem[a] = pin_data(pins);
        } else if ((pins & (PIN_IORQ | PIN_M1)) == (PIN_IORQ | PIN_M1)) {
            pins = pin_set_data(pins, ack);
        } else if ((pins & (PIN_IORQ | PIN_RD)) == (PIN_IORQ | PIN_RD)) {
            pins = pin_set_data(pins, port_in);
        } else {
            kind = 0;
        }
        if (kind) log.push_back({clock, kind, a, pin_data(pins)});
    }

    // Runs until the boundary routine has run `n` more times; returns the clocks taken.
    long boundaries(int n, bool int_line = false)
    {
        long start = clock;
        uint64_t target = cpu.fetch_count + (uint64_t)n;
        while (cpu.fetch_count < target && clock - start < 1000000) tick(int_line);
        return clock - start;
    }

    // Clocks from one boundary to the next: the length of the instruction begun at the last one.
    long instruction(bool int_line = false) { return boundaries(1, int_line); }

    uint16_t word(uint16_t at) const { return (uint16_t)(mem[at] | mem[(uint16_t)(at + 1)] << 8); }
};

bool in_mode1(const z80_state &c) { return c.step >= Z80_STEP_IM1 && c.step < Z80_STEP_IM2; }

const uint64_t MEM_READ = PIN_MREQ | PIN_RD;
const uint64_t FETCH = PIN_M1 | PIN_MREQ | PIN_RD;
const uint64_t MEM_WRITE = PIN_MREQ | PIN_WR;

// --- the step map ------------------------------------------------------------------

// Runs the instruction at 0x0100 from a boundary and returns the steps it runs
// after its first step within [lo, hi), and its length in clocks.
void steps_of(rig &r, int lo, int hi, std::set<int> *steps, long *clocks)
{
    r.boundaries(1);  // the boundary that fetches the instruction
    long start = r.clock - 1;
    uint64_t count = r.cpu.fetch_count;
    while (r.cpu.fetch_count == count && r.clock - start < 100) {
        if (r.cpu.step >= lo && r.cpu.step < hi) steps->insert(r.cpu.step);
        r.tick();
    }
    *clocks = r.clock - 1 - start;
}

// The further steps of each instruction form one run, allocated in opcode order,
// as long as the instruction's longest path minus its fixed part.
TEST(Z80StepMap, FurtherStepsFollowOpcodeOrderAndLength)
{
    int cursor = Z80_STEP_MORE;
    for (int op = 0; op < 256; op++) {
        std::set<int> steps;
        long longest = 0;
        if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD) {
            // Flags clear and flags set take each condition's long path once; B = 2 for DJNZ.
            for (uint16_t af : {0x0000, 0x00FF}) {
                rig r;
                r.load(0x0100, {(uint8_t)op, 0x00, 0x00});
                r.cpu.af = af;
                r.cpu.bc = 0x0202;
                long clocks;
                steps_of(r, Z80_STEP_MORE, Z80_STEP_ED_MORE, &steps, &clocks);
                longest = std::max(longest, clocks);
            }
        } else {
            longest = 4;
        }
        ASSERT_EQ((long)steps.size(), longest - 4) << "opcode " << std::hex << op;
        if (!steps.empty()) {
            EXPECT_EQ(*steps.begin(), cursor) << "opcode " << std::hex << op;
            EXPECT_EQ(*steps.rbegin(), cursor + (int)steps.size() - 1) << "opcode " << std::hex << op;
        }
        cursor += (int)steps.size();
    }
    EXPECT_EQ(cursor, Z80_STEP_ED_MORE);

    std::set<int> reti_steps;
    for (int op = 0; op < 256; op++) {
        std::set<int> steps;
        long longest = 0;
        for (uint16_t af : {0x1200, 0x12FF}) {
            rig r;
            r.load(0x0100, {0xED, (uint8_t)op, 0x00, 0x00});
            r.cpu.af = af;
            r.cpu.bc = 0x0202;
            long clocks;
            steps_of(r, Z80_STEP_ED_MORE, Z80_STEP_CB_REG, &steps, &clocks);
            longest = std::max(longest, clocks);
        }
        bool mirror = op == 0x55 || op == 0x5D || op == 0x65 || op == 0x6D || op == 0x75 || op == 0x7D;
        if (op == 0x4D) reti_steps = steps;
        if (mirror) {
            // RETI's mirrors run RETI's steps and keep one unused step each.
            EXPECT_EQ(steps, reti_steps) << "ED " << std::hex << op;
            EXPECT_EQ(longest, 14);
            cursor += 1;
            continue;
        }
        ASSERT_EQ((long)steps.size(), longest - 8) << "ED " << std::hex << op;
        if (!steps.empty()) {
            EXPECT_EQ(*steps.begin(), cursor) << "ED " << std::hex << op;
            EXPECT_EQ(*steps.rbegin(), cursor + (int)steps.size() - 1) << "ED " << std::hex << op;
        }
        cursor += (int)steps.size();
    }
    EXPECT_EQ(cursor, Z80_STEP_CB_REG);
}

// Each fixed-purpose range is used whole by the sequence it belongs to.
TEST(Z80StepMap, FixedRangesAreTheirSequences)
{
    struct range_case {
        const char *what;
        std::vector<uint8_t> code;
        int im;             // -1: no interrupt; else the mode, INT held
        bool nmi;
        int lo, hi;         // the range, inclusive
        std::vector<int> unused;
    } cases[] = {
        {"CB on a register", {0xCB, 0x00}, -1, false, 1612, 1612, {}},
        {"CB on (HL)", {0xCB, 0x06}, -1, false, 1613, 1620, {}},
        {"DD CB", {0xDD, 0xCB, 0x01, 0x06}, -1, false, 1621, 1635, {}},
        {"mode 0", {0x00}, 0, false, 1636, 1641, {1641}},
        {"mode 1", {0x00}, 1, false, 1642, 1654, {}},
        {"mode 2", {0x00}, 2, false, 1655, 1673, {}},
        {"NMI", {0x00}, -1, true, 1674, 1684, {}},
        {"DD indexed and LD (IX+d),n", {0xDD, 0x34, 0x01, 0xDD, 0x36, 0x01, 0x05}, -1, false, 1685, 1699, {}},
        {"CB prefix", {0xCB, 0x00}, -1, false, 1700, 1702, {}},
        {"ED prefix", {0xED, 0x00}, -1, false, 1703, 1705, {}},
        {"opcode fetch", {0x00}, -1, false, 1706, 1708, {}},
    };
    for (const range_case &k : cases) {
        rig r;
        for (size_t i = 0; i < k.code.size(); i++) r.mem[0x0100 + i] = k.code[i];
        r.cpu.ix = 0x8000;
        if (k.im >= 0) {
            r.cpu.im = (uint8_t)k.im;
            r.cpu.iff1 = r.cpu.iff2 = 1;
        }
        std::set<int> seen;
        for (int i = 0; i < 60; i++) {
            seen.insert(r.cpu.step);
            r.tick(k.im >= 0 && i < 4, k.nmi && i >= 2);
        }
        for (int s = k.lo; s <= k.hi; s++) {
            bool unused = std::find(k.unused.begin(), k.unused.end(), s) != k.unused.end();
            EXPECT_EQ(seen.count(s) == 1, !unused) << k.what << ": step " << s;
        }
    }
}

// --- machine cycles ------------------------------------------------------------------

TEST(Z80Cycles, NopTakesFourClocksAndJumpFetchesAtOnce)
{
    rig r;
    z80_jump(&r.cpu, 0x1234);
    r.tick();
    EXPECT_EQ(r.pins & FETCH, FETCH);
    EXPECT_EQ(pin_addr(r.pins), 0x1234);
    EXPECT_EQ(r.instruction(), 4);
    EXPECT_EQ(pin_addr(r.pins), 0x1235);
}

TEST(Z80Cycles, LoadPairReadsOnClocksSixAndNine)
{
    rig r;
    r.load(0x0100, {0x01, 0x34, 0x12});
    r.tick();  // clock 1: the fetch request
    std::vector<long> reads;
    for (long k = 2; k <= 11; k++) {
        r.tick();
        if ((r.pins & (MEM_READ | PIN_M1)) == MEM_READ) reads.push_back(k);
        if (k == 7) {
            EXPECT_EQ(r.cpu.bc & 0xFF, 0x34);
        }
        if (k == 10) {
            EXPECT_EQ(r.cpu.bc, 0x1234);
        }
        if (k == 11) {
            EXPECT_EQ(r.pins & FETCH, FETCH);
            EXPECT_EQ(pin_addr(r.pins), 0x0103);
        }
    }
    EXPECT_EQ(reads, (std::vector<long>{6, 9}));
}

// WAIT held on a sampling clock repeats that clock: the request comes on the
// first clock that finds WAIT clear, and the instruction grows by the clocks waited.
TEST(Z80Cycles, WaitStretchesReadsAndFetches)
{
    struct wait_case {
        const char *what;
        long wait_from, wait_clocks;  // clock numbers from the fetch request (1)
        long request_clock;           // where the memory read request lands
        long length;
    } cases[] = {
        {"no wait", 0, 0, 6, 7},
        {"read waits 1", 6, 1, 7, 8},
        {"read waits 3", 6, 3, 9, 10},
        {"fetch waits 2", 2, 2, 8, 9},
        {"idle clock ignores wait", 5, 1, 6, 7},
    };
    for (const wait_case &k : cases) {
        rig r;
        r.load(0x0100, {0x7E});  // LD A,(HL)
        r.cpu.hl = 0x4000;
        r.mem[0x4000] = 0x5A;
        long request = 0;
        uint64_t count = r.cpu.fetch_count;
        long clk = 0;
        do {
            clk++;
            r.tick(false, false, clk >= k.wait_from && clk < k.wait_from + k.wait_clocks);
            if (clk > 1 && (r.pins & (MEM_READ | PIN_M1)) == MEM_READ) {
                EXPECT_EQ(request, 0) << k.what << ": one read request";
                request = clk;
                EXPECT_EQ(pin_addr(r.pins), 0x4000) << k.what;
            }
        } while (clk < 50 && (clk == 1 || r.cpu.fetch_count == count + 1));
        EXPECT_EQ(request, k.request_clock) << k.what;
        EXPECT_EQ(clk - 1, k.length) << k.what;
        EXPECT_EQ(r.cpu.af >> 8, 0x5A) << k.what;
    }
}

// --- interrupts ------------------------------------------------------------------------

// INT is a level seen at a boundary only as it was on the instruction's last clock.
TEST(Z80Interrupts, IntCountsOnlyOnTheLastClock)
{
    for (int raised = 1; raised <= 4; raised++) {
        rig r;
        r.cpu.im = 1;
        r.cpu.iff1 = r.cpu.iff2 = 1;
        for (int clk = 1; clk <= 12; clk++) r.tick(clk == 4 + raised);  // NOP at 0x100: clocks 1-4
        bool taken = in_mode1(r.cpu);
        // The NOP fetched at clock 5 ends on clock 8; INT on clock 8 is taken at clock 9.
        EXPECT_EQ(taken, raised == 4) << "INT on clock " << 4 + raised;
    }
}

TEST(Z80Interrupts, EiHaltWithIntHeldRunsHaltOnceThenPushesTheAddressAfterIt)
{
    rig r;
    r.load(0x0100, {0xFB, 0x76, 0x00});  // EI; HALT
    r.cpu.im = 1;
    r.cpu.sp = 0x8000;
    uint64_t count = r.cpu.fetch_count;
    long clk = 0;
    while (r.cpu.pc != 0x0038 && clk < 100) {
        r.tick(true);
        clk++;
    }
    ASSERT_EQ(r.cpu.pc, 0x0038);
    EXPECT_EQ(r.word(0x7FFE), 0x0102);
    EXPECT_EQ(r.cpu.sp, 0x7FFE);
    EXPECT_EQ(r.cpu.fetch_count - count, 3u);  // EI, HALT once, the accepted interrupt
    EXPECT_FALSE(r.pins & PIN_HALT);
    EXPECT_EQ(r.cpu.iff1, 0);
}

TEST(Z80Interrupts, HaltRepeatsEveryFourClocksCountingBoundaries)
{
    rig r;
    r.load(0x0100, {0x76});
    r.instruction();
    uint8_t refresh = r.cpu.ir & 0x7F;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(r.instruction(), 4);
        EXPECT_EQ(r.pins & FETCH, FETCH);
        EXPECT_EQ(pin_addr(r.pins), 0x0100);
        EXPECT_TRUE(r.pins & PIN_HALT);
    }
    EXPECT_EQ(r.cpu.ir & 0x7F, (refresh + 5) & 0x7F);
}

TEST(Z80Interrupts, NmiHeldHighIsTakenOnceUntilItFallsAndRisesAgain)
{
    rig r;  // NOPs everywhere, so the handler at 0x66 keeps running NOPs
    int nmis = 0;
    auto run = [&](int clocks, bool nmi) {
        for (int i = 0; i < clocks; i++) {
            int before = r.cpu.step;
            r.tick(false, nmi);
            if (r.cpu.step == Z80_STEP_NMI && before != Z80_STEP_NMI) nmis++;
        }
    };
    run(200, true);
    EXPECT_EQ(nmis, 1);
    EXPECT_EQ(r.cpu.iff1, 0);
    run(1, false);
    run(100, true);
    EXPECT_EQ(nmis, 2);
}

TEST(Z80Interrupts, NmiTakesElevenClocksAndKeepsIff2)
{
    rig r;
    r.cpu.iff1 = r.cpu.iff2 = 1;
    r.cpu.sp = 0x8000;
    r.tick(false, true);  // clock 1 of a NOP, NMI edge seen
    r.instruction();      // the NOP, ending in the NMI's boundary
    EXPECT_EQ(r.cpu.step, Z80_STEP_NMI);
    EXPECT_EQ(r.instruction(), 11);
    EXPECT_EQ(r.cpu.pc, 0x0067);  // fetching at 0x66
    EXPECT_EQ(r.cpu.wz, 0x0066);
    EXPECT_EQ(r.word(0x7FFE), 0x0101);
    EXPECT_EQ(r.cpu.iff1, 0);
    EXPECT_EQ(r.cpu.iff2, 1);
}

struct mode_case {
    int im;
    uint8_t ack;
    long clocks;       // the acknowledge sequence (mode 0: with the instruction it runs)
    uint16_t pc;       // where the handler starts
};

// Mode 1: RST 38h in 13 clocks; mode 2: the vector through I; mode 0 with 0xFF: RST 38h, 13 clocks.
TEST(Z80Interrupts, ModesPushAndJump)
{
    for (const mode_case &k : {mode_case{1, 0xFF, 13, 0x0038}, mode_case{2, 0xFF, 19, 0x4567},
                               mode_case{0, 0xFF, 13, 0x0038}, mode_case{0, 0xC7, 13, 0x0000}}) {
        rig r;
        r.cpu.im = (uint8_t)k.im;
        r.cpu.iff1 = r.cpu.iff2 = 1;
        r.cpu.ir = 0x3900;
        r.cpu.sp = 0x8000;
        r.ack = k.ack;
        r.mem[0x39FF] = 0x67;
        r.mem[0x3A00] = 0x45;
        r.tick();
        r.instruction(true);  // the NOP at 0x100, INT held: taken at its end
        r.log.clear();
        EXPECT_EQ(r.instruction(), k.clocks) << "mode " << k.im;
        EXPECT_EQ((uint16_t)(r.cpu.pc - 1), k.pc) << "mode " << k.im;
        EXPECT_EQ(r.word(0x7FFE), 0x0101) << "mode " << k.im;
        EXPECT_EQ(r.cpu.iff1, 0);
        std::vector<uint16_t> reads;
        bool acknowledged = false;
        for (const rig::access &a : r.log) {
            if ((a.kind & (PIN_M1 | PIN_IORQ)) == (PIN_M1 | PIN_IORQ)) acknowledged = true;
            if (a.kind == MEM_READ) reads.push_back(a.addr);
        }
        EXPECT_TRUE(acknowledged);
        if (k.im == 2) {
            EXPECT_EQ(reads, (std::vector<uint16_t>{0x39FF, 0x3A00}));
        } else {
            EXPECT_TRUE(reads.empty());
        }
    }
}

TEST(Z80Interrupts, IntWhileDisabledStaysPendingAndTakenAfterEi)
{
    rig r;
    r.load(0x0100, {0x00, 0x00, 0xFB, 0x00, 0x00});  // NOP, NOP, EI, NOP
    r.cpu.im = 1;
    r.cpu.sp = 0x8000;
    r.boundaries(4, true);  // NOP, NOP, EI, and the boundary after EI (no interrupt there)
    EXPECT_EQ(r.cpu.pc, 0x0104);
    r.instruction(true);    // the NOP after EI, then the interrupt
    EXPECT_TRUE(in_mode1(r.cpu));
    r.instruction(true);
    EXPECT_EQ(r.word(0x7FFE), 0x0104);
}

// RETN ends an NMI handler with iff1 restored from iff2 only after its boundary.
TEST(Z80Interrupts, RetnRestoresIff1AfterItsBoundary)
{
    rig r;
    r.load(0x0100, {0xED, 0x45, 0x00, 0x00});
    r.mem[0x8000] = 0x02;
    r.mem[0x8001] = 0x01;
    r.cpu.sp = 0x8000;
    r.cpu.im = 1;
    r.cpu.iff1 = 0;
    r.cpu.iff2 = 1;
    r.boundaries(2, true);  // RETN's own boundary, then RETN ends: INT not taken there
    EXPECT_EQ(r.cpu.iff1, 1);
    EXPECT_EQ(r.cpu.step, Z80_STEP_FETCH2);
    EXPECT_EQ(r.cpu.pc, 0x0103);  // fetching the NOP at 0x0102
    r.instruction(true);          // one instruction runs, then the interrupt
    EXPECT_TRUE(in_mode1(r.cpu));
}

TEST(Z80Interrupts, RetiRaisesItsPinOnceButRetnDoesNot)
{
    for (uint8_t op : {0x4D, 0x5D, 0x45}) {
        rig r;
        r.load(0x0100, {0xED, op});
        r.cpu.sp = 0x8000;
        int reti_clocks = 0;
        r.tick();
        uint64_t count = r.cpu.fetch_count;
        while (r.cpu.fetch_count == count) {
            r.tick();
            if (r.pins & PIN_RETI) reti_clocks++;
        }
        EXPECT_EQ(reti_clocks, op == 0x45 ? 0 : 1) << std::hex << (int)op;
    }
}

TEST(Z80Interrupts, InirTakesAnInterruptBetweenPassesWithItsOwnAddress)
{
    rig r;
    r.load(0x0100, {0xED, 0xB2});  // INIR
    r.cpu.bc = 0x0310;
    r.cpu.hl = 0x9000;
    r.cpu.sp = 0x8000;
    r.cpu.im = 1;
    r.cpu.iff1 = r.cpu.iff2 = 1;
    r.port_in = 0x77;
    r.tick();
    r.instruction();       // first pass: 21 clocks, repeating
    r.instruction(true);   // second pass, INT at its end
    EXPECT_TRUE(in_mode1(r.cpu));
    r.instruction(true);
    EXPECT_EQ(r.word(0x7FFE), 0x0100);
    EXPECT_EQ(r.cpu.bc >> 8, 1);
    EXPECT_EQ(r.mem[0x9000], 0x77);
    EXPECT_EQ(r.mem[0x9001], 0x77);
}

// --- the tape trap and the boundary counter ---------------------------------------------

int trap_result = 0;
int trap_calls = 0;
int trap(void)
{
    trap_calls++;
    if (trap_result) machine_cpu.pc = 0x05E2;
    return trap_result;
}

TEST(Z80Trap, CallAtTheLoaderAsksTheTrap)
{
    struct trap_case {
        bool hook;
        int result;
        long clocks;
        uint16_t next;
        bool pushed;
    } cases[] = {{false, 0, 17, 0x4000, true}, {true, 0, 17, 0x4000, true}, {true, 1, 4, 0x05E2, false}};
    for (const trap_case &k : cases) {
        rig r(0x056C);
        r.load(0x056C, {0xCD, 0x00, 0x40});
        r.cpu.sp = 0x8000;
        machine_cpu = r.cpu;
        z80_flashload_trap = k.hook ? trap : NULL;
        trap_result = k.result;
        trap_calls = 0;
        // The trap works on machine_cpu, as the tape code does.
        machine_pins = 0;
        machine_pins = z80_cycle(&machine_cpu, machine_pins);
        long clocks = 0;
        uint64_t count = machine_cpu.fetch_count;
        while (machine_cpu.fetch_count == count && clocks < 50) {
            uint16_t a = pin_addr(machine_pins);
            if ((machine_pins & MEM_READ) == MEM_READ) machine_pins = pin_set_data(machine_pins, r.mem[a]);
            if ((machine_pins & MEM_WRITE) == MEM_WRITE) r.mem[a] = pin_data(machine_pins);
            machine_pins = z80_cycle(&machine_cpu, machine_pins);
            clocks++;
        }
        z80_flashload_trap = NULL;
        EXPECT_EQ(clocks, k.clocks);
        EXPECT_EQ(pin_addr(machine_pins), k.next);
        EXPECT_EQ(trap_calls, k.hook ? 1 : 0);
        EXPECT_EQ(machine_cpu.sp, k.pushed ? 0x7FFE : 0x8000);
    }
}

TEST(Z80Trap, CallElsewhereDoesNotAsk)
{
    rig r(0x056B);
    r.load(0x056B, {0xCD, 0x00, 0x40});
    z80_flashload_trap = trap;
    trap_calls = 0;
    r.tick();
    EXPECT_EQ(r.instruction(), 17);
    z80_flashload_trap = NULL;
    EXPECT_EQ(trap_calls, 0);
}

TEST(Z80Boundaries, PrefixesAreNotBoundaries)
{
    struct count_case {
        std::vector<uint8_t> code;
        long clocks;
    } cases[] = {
        {{0xDD, 0x21, 0x34, 0x12}, 14},           // LD IX,nn
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, 18},     // the first prefix is dropped
        {{0xDD, 0xED, 0xB0}, 20},                 // LDIR with BC = 1: one pass, 4 clocks more
        {{0xDD, 0x64}, 8},                        // LD IXH,IXH
        {{0xFD, 0xCB, 0x05, 0x00}, 23},           // RLC (IY+5),B
    };
    for (const count_case &k : cases) {
        rig r;
        for (size_t i = 0; i < k.code.size(); i++) r.mem[0x0100 + i] = k.code[i];
        r.cpu.bc = 1;
        r.tick();
        uint64_t count = r.cpu.fetch_count;
        long clocks = 0;
        int boundaries_seen = 0;
        while (r.cpu.fetch_count == count && clocks < 50) {
            boundaries_seen += z80_at_boundary(&r.cpu) && clocks > 0;
            r.tick();
            clocks++;
        }
        EXPECT_EQ(clocks, k.clocks);
        EXPECT_EQ(r.cpu.fetch_count, count + 1);
        EXPECT_EQ(boundaries_seen, 0) << "a prefix's opcode fetch is no boundary";
        EXPECT_TRUE(z80_at_boundary(&r.cpu));
    }
}

TEST(Z80Boundaries, AtBoundaryRightAfterAnOpcodeFetchBegins)
{
    rig r;
    r.load(0x0100, {0xCB, 0x00, 0x00});
    r.tick();
    EXPECT_TRUE(z80_at_boundary(&r.cpu));
    r.tick();
    EXPECT_FALSE(z80_at_boundary(&r.cpu));
    for (int i = 0; i < 3; i++) r.tick();  // the CB prefix begins the fetch of its opcode
    EXPECT_FALSE(z80_at_boundary(&r.cpu));
}

// Undefined ED opcodes do nothing for 8 clocks; of chained prefixes the last counts.
TEST(Z80Decode, UndefinedEdAndChainedPrefixes)
{
    struct decode_case {
        std::vector<uint8_t> code;
        long clocks;
        int fetches;           // opcode fetches, each a refresh
        uint16_t ix, iy, hl;   // after the instruction (start: IX 1111, IY 2222, HL 3333)
    } cases[] = {
        {{0xED, 0x00}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0x3F}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0x77}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0x80}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0xA4}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0xC3}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xED, 0xFF}, 8, 2, 0x1111, 0x2222, 0x3333},
        {{0xFD, 0xDD, 0x21, 0x34, 0x12}, 18, 3, 0x1234, 0x2222, 0x3333},
        {{0xDD, 0xFD, 0x23}, 14, 3, 0x1111, 0x2223, 0x3333},
        {{0xFD, 0xED, 0x6B, 0x00, 0x40}, 24, 3, 0x1111, 0x2222, 0xA55A},  // LD HL,(4000) on HL
        {{0xDD, 0xEB}, 8, 2, 0x1111, 0x2222, 0x5678},                     // EX DE,HL keeps IX
    };
    for (const decode_case &k : cases) {
        rig r;
        for (size_t i = 0; i < k.code.size(); i++) r.mem[0x0100 + i] = k.code[i];
        r.mem[0x4000] = 0x5A;
        r.mem[0x4001] = 0xA5;
        r.cpu.ix = 0x1111;
        r.cpu.iy = 0x2222;
        r.cpu.hl = 0x3333;
        r.cpu.de = 0x5678;
        z80_state before = r.cpu;
        r.tick();
        EXPECT_EQ(r.instruction(), k.clocks) << std::hex << (int)k.code[0] << " " << (int)k.code[1];
        EXPECT_EQ(r.cpu.ix, k.ix);
        EXPECT_EQ(r.cpu.iy, k.iy);
        EXPECT_EQ(r.cpu.hl, k.hl);
        EXPECT_EQ((uint16_t)(r.cpu.pc - 1), 0x0100 + k.code.size());
        EXPECT_EQ(r.cpu.ir & 0x7F, (before.ir + k.fetches) & 0x7F);
        if (k.code[0] == 0xED) {
            EXPECT_EQ(r.cpu.af, before.af);
            EXPECT_EQ(r.cpu.bc, before.bc);
            EXPECT_EQ(r.cpu.de, before.de);
            EXPECT_EQ(r.cpu.sp, before.sp);
            EXPECT_EQ(r.cpu.wz, before.wz);
        }
    }
}

// --- block instructions at their edges -----------------------------------------------------

TEST(Z80Block, LdirWithZeroCountMovesTheWholeSpace)
{
    rig r;
    r.load(0x0100, {0xED, 0xB0, 0x76});
    for (int i = 0; i < 65536; i++)
        if (i < 0x0100 || i > 0x0102) r.mem[i] = (uint8_t)(i * 7);
    r.cpu.hl = 0x0200;
    r.cpu.de = 0x0200;  // onto itself: memory keeps its bytes
    r.cpu.bc = 0;
    r.tick();
    uint64_t count = r.cpu.fetch_count;
    while (r.cpu.pc != 0x0103 && r.clock < 3000000) r.tick();
    EXPECT_EQ(r.cpu.fetch_count - count, 65536u);
    EXPECT_EQ(r.cpu.bc, 0);
    EXPECT_EQ(r.cpu.hl, 0x0200);
    EXPECT_FALSE(r.cpu.af & 0x04);
}

// --- the state at any clock ----------------------------------------------------------------

// Copying the record and the pin word mid-instruction and going on from the
// copy gives the same machine as going on without it.
TEST(Z80State, ResumesFromAnyClock)
{
    // A loop over stack, index, block, I/O and interrupt instructions.
    std::vector<uint8_t> program = {
        0x31, 0x00, 0x90,             // LD SP,9000
        0xED, 0x5E,                   // IM 2
        0x3E, 0x20, 0xED, 0x47,       // LD A,20; LD I,A
        0xFB,                         // EI
        0xDD, 0x21, 0x00, 0x30,       // LD IX,3000
        0x06, 0x05,                   // LD B,5
    };
    size_t loop = program.size();
    program.insert(program.end(), {
        0xDD, 0x34, 0x02,             // INC (IX+2)
        0xDD, 0xCB, 0x02, 0x16,       // RL (IX+2)
        0xC5,                         // PUSH BC
        0x21, 0x00, 0x30, 0x11, 0x00, 0x31, 0x01, 0x10, 0x00, 0xED, 0xB0,  // LDIR 16 bytes
        0xED, 0x78, 0xD3, 0xFE,       // IN A,(C); OUT (FE),A
        0xC1,                         // POP BC
        0x10, 0x00,                   // DJNZ back to INC (IX+2)
        0x76,                         // HALT
    });
    program[program.size() - 2] = (uint8_t)(loop - (program.size() - 1));
    rig a;
    memcpy(a.mem + 0x0100, program.data(), program.size());
    a.mem[0x20FF] = 0x00;
    a.mem[0x2100] = 0x01;  // the mode 2 vector: I = 20, byte FF -> 0x0100
    for (int snap : {150, 333, 517}) {
        rig b = a;
        rig c = a;
        for (int i = 0; i < snap; i++) b.tick(i > 1200, i == 90 || i == 91);
        c.cpu = b.cpu;
        c.pins = b.pins;
        memcpy(c.mem, b.mem, sizeof c.mem);
        for (int i = snap; i < 1500; i++) {
            b.tick(i > 1200, i == 90 || i == 91);
            c.tick(i > 1200, i == 90 || i == 91);
        }
        EXPECT_EQ(memcmp(&b.cpu, &c.cpu, sizeof b.cpu), 0) << snap;
        EXPECT_EQ(b.pins, c.pins) << snap;
        EXPECT_EQ(memcmp(b.mem, c.mem, sizeof b.mem), 0) << snap;
    }
}

TEST(Z80State, SetupAndDamagedStep)
{
    z80_state c;
    memset(&c, 0x5A, sizeof c);
    z80_setup(&c);
    EXPECT_EQ(c.step, 0);
    EXPECT_EQ(c.pc, 0);
    EXPECT_EQ(c.ir, 0);
    EXPECT_EQ(c.af, 0xFFFF);
    EXPECT_EQ(c.sp, 0xFFFF);
    EXPECT_EQ(c.hl2, 0xFFFF);
    EXPECT_EQ(c.iff1 | c.iff2 | c.im, 0);
    EXPECT_EQ(c.pending, 0u);
    // A step number from a damaged state goes back to a fetch or into the map.
    for (uint16_t bad : {(uint16_t)Z80_STEP_COUNT, (uint16_t)2047, (uint16_t)3000, (uint16_t)0xFFFF}) {
        z80_setup(&c);
        c.step = bad;
        uint64_t pins = 0;
        for (int i = 0; i < 30; i++) {
            pins = z80_cycle(&c, pins);
            EXPECT_LT(c.step, Z80_STEP_COUNT) << bad;
        }
    }
}

}  // namespace
