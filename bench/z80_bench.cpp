// z80_bench: runs zexdoc on this Z80 core and on libz80ex (an outside
// reference core, linked only here) for the same number of T-states and
// prints both speeds and "ratio R" (ours / libz80ex).
//
//   z80_bench [T-STATES [ROUNDS]]   (default 2,000,000,000 T-states, 3 rounds;
//                                    0 T-states runs zexdoc to its end)
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#ifndef VORLUNEX_NO_Z80EX
#include <z80ex/z80ex.h>
#endif

#include "tools/cpm_shim.h"

static cpm_machine bench_machine;
static cpm_machine ref_machine;

static double bench_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

#ifndef VORLUNEX_NO_Z80EX
// --- libz80ex side: the same CP/M shim through its callbacks. The opcode
// fetch callback spots BDOS calls and the end, as this core's loop does.
static int ref_done;

static Z80EX_BYTE ref_mread(Z80EX_CONTEXT *cpu, Z80EX_WORD addr, int m1_state, void *user)
{
    cpm_machine *m = (cpm_machine *)user;
    if (__builtin_expect(addr <= CPM_BDOS, 0) && m1_state) {
        if (addr == 0) ref_done = 1;
        if (addr == CPM_BDOS) {
            z80_state regs;
            regs.bc = z80ex_get_reg(cpu, regBC);
            regs.de = z80ex_get_reg(cpu, regDE);
            cpm_bdos(m, &regs);
        }
    }
    return m->mem[addr];
}
static void ref_mwrite(Z80EX_CONTEXT *cpu, Z80EX_WORD addr, Z80EX_BYTE value, void *user)
{
    ((cpm_machine *)user)->mem[addr] = value;
}
static Z80EX_BYTE ref_pread(Z80EX_CONTEXT *cpu, Z80EX_WORD port, void *user) { return 0xFF; }
static void ref_pwrite(Z80EX_CONTEXT *cpu, Z80EX_WORD port, Z80EX_BYTE value, void *user) {}
static Z80EX_BYTE ref_intread(Z80EX_CONTEXT *cpu, void *user) { return 0xFF; }

static uint64_t ref_run(cpm_machine *m, uint64_t max_tstates, int *finished)
{
    Z80EX_CONTEXT *cpu = z80ex_create(ref_mread, m, ref_mwrite, m, ref_pread, m, ref_pwrite, m, ref_intread, m);
    if (!cpu) return 0;
    z80ex_set_reg(cpu, regPC, CPM_LOAD);
    z80ex_set_reg(cpu, regSP, 0xFFFF);
    uint64_t t = 0, limit = max_tstates ? max_tstates : ~0ull;
    ref_done = 0;
    while (t < limit && !ref_done) t += (uint64_t)z80ex_step(cpu);
    *finished = ref_done;
    z80ex_destroy(cpu);
    return t;
}
#else
static uint64_t ref_run(cpm_machine *m, uint64_t max_tstates, int *finished)
{
    *finished = 0;
    return 0;
}
#endif

int main(int argc, char **argv)
{
    uint64_t budget = argc > 1 ? strtoull(argv[1], NULL, 10) : 2000000000ull;
    int rounds = argc > 2 ? atoi(argv[2]) : 3;
    if (rounds < 1) rounds = 1;
    const char *path = VORLUNEX_SHARED_DIR "/z80tests/zex/zexdoc.com";
    // The two cores run in turns; each keeps its best round, which filters
    // out the noise of a shared machine.
    double best_ours = 0, best_ref = 0;
    uint64_t ours = 0, ref = 0;
    int done_ours = 0, done_ref = 0;
    for (int round = 0; round < rounds; round++) {
        z80_state cpu;
        if (!cpm_load(&bench_machine, path) || !cpm_load(&ref_machine, path)) {
            printf("z80_bench: cannot load %s\n", path);
            return 1;
        }
        double t0 = bench_now();
        ours = cpm_run(&bench_machine, &cpu, budget, &done_ours);
        double t1 = bench_now();
        ref = ref_run(&ref_machine, budget, &done_ref);
        double t2 = bench_now();
        double mhz_ours = (double)ours / (t1 - t0) / 1e6;
        double mhz_ref = t2 > t1 ? (double)ref / (t2 - t1) / 1e6 : 0;
        printf("round %d: vorlunex z80 %.1f MHz, libz80ex %.1f MHz\n", round + 1, mhz_ours, mhz_ref);
        if (mhz_ours > best_ours) best_ours = mhz_ours;
        if (mhz_ref > best_ref) best_ref = mhz_ref;
    }
    printf("zexdoc, %llu T-states per round%s, best of %d rounds\n", (unsigned long long)ours,
           done_ours ? " (to the end)" : "", rounds);
    printf("vorlunex z80: %.1f MHz\n", best_ours);
    printf("libz80ex:     %.1f MHz\n", best_ref);
    printf("ratio %.2f\n", best_ref > 0 ? best_ours / best_ref : 0.0);
    return 0;
}
