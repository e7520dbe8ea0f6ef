// Contention against the hardware's published timing.
//
// Oracle: the classic per-instruction cases (tests.in) list in tests.expected
// every contention check of each instruction (MC lines: nominal T-state and
// address; PC lines: an I/O cycle at a port). Each case runs on the machine
// starting at each of the 8 phases of a contended line, and the time until
// the next instruction is served must equal the nominal length plus the waits
// of all checks, each check shifted by the waits before it, including the
// next instruction's own opcode-fetch check. The waits follow the published
// pattern (6,5,4,3,2,1,0,0 from 14,335 on the 48K, from 14,361 on the 128K;
// 1,0,7,6,5,4,3,2 from 14,365 on the +2A/+3, memory cycles only) and the I/O
// rules N:4, N:1 C:3, C:1 C:1 C:1 C:1, C:1 C:3. Two memory maps: the
// machine's own contended slots, and every slot contended.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

struct fuse_event {
    int time;
    char kind[3];   // MC, MR, MW, PC, PR, PW
    uint16_t addr;
    bool cycle_start;  // an MC that begins a memory cycle (not an internal T-state)
};

struct fuse_case {
    std::string name;
    uint16_t regs[13];  // AF BC DE HL AF' BC' DE' HL' IX IY SP PC MEMPTR
    int i, r, iff1, iff2, im, halted, tstates;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> memory;
    std::vector<fuse_event> events;
    uint16_t final_pc;
    int final_tstates;
};

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return lines;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        size_t n = strlen(buf);
        while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
        lines.push_back(buf);
    }
    fclose(f);
    return lines;
}

bool load_cases(std::vector<fuse_case> &cases)
{
    std::string dir = std::string(VORLUNEX_SHARED_DIR) + "/z80tests/fuse/";
    std::vector<std::string> in = read_lines(dir + "tests.in"), ex = read_lines(dir + "tests.expected");
    if (in.empty() || ex.empty()) return false;
    size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && in[i].empty()) i++;
        if (i >= in.size()) break;
        fuse_case c;
        c.name = in[i++];
        if (c.name == "-1") break;
        const char *p = in[i++].c_str();
        for (int k = 0; k < 13; k++) c.regs[k] = (uint16_t)strtoul(p, (char **)&p, 16);
        sscanf(in[i++].c_str(), "%x %x %d %d %d %d %d", &c.i, &c.r, &c.iff1, &c.iff2, &c.im, &c.halted, &c.tstates);
        while (i < in.size() && in[i] != "-1") {
            const char *q = in[i++].c_str();
            uint16_t addr = (uint16_t)strtoul(q, (char **)&q, 16);
            std::vector<uint8_t> bytes;
            for (;;) {
                long v = strtol(q, (char **)&q, 16);
                if (v < 0) break;
                bytes.push_back((uint8_t)v);
            }
            c.memory.push_back({addr, bytes});
        }
        i++;
        cases.push_back(c);
    }
    // tests.expected, in the same order: name, events, two register lines, memory, blank.
    size_t j = 0;
    for (fuse_case &c : cases) {
        while (j < ex.size() && ex[j].empty()) j++;
        if (j >= ex.size() || ex[j] != c.name) return false;
        j++;
        while (j < ex.size() && !ex[j].empty() && ex[j][0] == ' ') {
            fuse_event e;
            unsigned addr;
            if (sscanf(ex[j].c_str(), "%d %2s %x", &e.time, e.kind, &addr) != 3) return false;
            e.addr = (uint16_t)addr;
            e.cycle_start = false;
            c.events.push_back(e);
            j++;
        }
        uint16_t regs[13];
        const char *p = ex[j++].c_str();
        for (int k = 0; k < 13; k++) regs[k] = (uint16_t)strtoul(p, (char **)&p, 16);
        c.final_pc = regs[11];
        int fi, fr, f1, f2, fim, fh;
        sscanf(ex[j++].c_str(), "%x %x %d %d %d %d %d", &fi, &fr, &f1, &f2, &fim, &fh, &c.final_tstates);
        while (j < ex.size() && !ex[j].empty()) j++;
        // An MR/MW ends the memory cycle that its MC 3 (or, for a fetch, 4) T-states earlier began.
        for (size_t k = 0; k < c.events.size(); k++) {
            const fuse_event &e = c.events[k];
            if (strcmp(e.kind, "MR") && strcmp(e.kind, "MW")) continue;
            for (int back : {3, 4}) {
                bool found = false;
                for (fuse_event &m : c.events)
                    if (!strcmp(m.kind, "MC") && m.addr == e.addr && m.time == e.time - back && !m.cycle_start) {
                        m.cycle_start = found = true;
                        break;
                    }
                if (found) break;
            }
        }
        // A read whose byte the instruction does not use (the operand of a
        // jump not taken) has no MR line: an unmatched MC is still a cycle
        // start when the next cycle (or the end) follows it 3 T-states later.
        for (size_t k = 0; k < c.events.size(); k++) {
            fuse_event &m = c.events[k];
            if (strcmp(m.kind, "MC") || m.cycle_start) continue;
            int next = c.final_tstates;
            for (size_t n = k + 1; n < c.events.size(); n++) {
                const fuse_event &e = c.events[n];
                if (!strcmp(e.kind, "MC")) {
                    next = e.time;
                    break;
                }
                if (!strcmp(e.kind, "PR") || !strcmp(e.kind, "PW")) {
                    next = e.time - 1;
                    break;
                }
            }
            if (next == m.time + 3) m.cycle_start = true;
        }
    }
    return true;
}

// The published timing, written out independently of the machine's tables.
struct model_timing {
    int code;
    int first, line;
    int pattern[8];
    bool internal_checks, io;
    int top_bank;  // bank at 0xC000 in the machine's own map
};
const model_timing timing_48 = {48, 14335, 224, {6, 5, 4, 3, 2, 1, 0, 0}, true, true, 3};
const model_timing timing_128 = {128, 14361, 228, {6, 5, 4, 3, 2, 1, 0, 0}, true, true, 3};
const model_timing timing_plus3 = {300, 14365, 228, {1, 0, 7, 6, 5, 4, 3, 2}, false, false, 4};

int published_wait(const model_timing &m, int t)
{
    int d = t - m.first;
    if (d < 0 || d / m.line >= 192 || d % m.line >= 128) return 0;
    return m.pattern[(d % m.line) % 8];
}

bool published_contended(const model_timing &m, bool all, uint16_t a)
{
    if (all) return true;
    if (a >= 0x4000 && a < 0x8000) return true;
    return a >= 0xC000 && m.code != 48;  // an odd bank (128K) or bank 4 (+3) at 0xC000
}

// The I/O checks of a cycle at port p: offsets from the cycle's first T-state.
std::vector<int> io_checks(const model_timing &m, bool all, uint16_t port)
{
    if (!m.io) return {};
    bool high = published_contended(m, all, port), low = !(port & 1);
    if (high && !low) return {0, 1, 2, 3};    // C:1, C:1, C:1, C:1
    if (high) return {0, 1};                  // C:1, C:3
    if (low) return {1};                      // N:1, C:3
    return {};                                // N:4
}

// Expected T-states from the start to the service of the next opcode fetch.
// The I/O cycle of a PR/PW line began one T-state before it; its checks come
// from the rules above (the file's PC lines are the same rules applied to the
// 48K's own map, which the 48K run checks).
int expected_length(const fuse_case &c, const model_timing &m, bool all, int start)
{
    int shift = 0;
    for (size_t k = 0; k < c.events.size(); k++) {
        const fuse_event &e = c.events[k];
        if (!strcmp(e.kind, "MC")) {
            if ((e.cycle_start || m.internal_checks) && published_contended(m, all, e.addr))
                shift += published_wait(m, start + e.time + shift);
        } else if (!strcmp(e.kind, "PR") || !strcmp(e.kind, "PW")) {
            int s = e.time - 1;
            std::vector<int> checks = io_checks(m, all, e.addr);
            if (m.code == 48 && !all) {
                std::vector<int> listed;
                for (const fuse_event &p : c.events)
                    if (!strcmp(p.kind, "PC") && p.addr == e.addr && p.time >= s && p.time <= s + 3) listed.push_back(p.time - s);
                EXPECT_EQ(listed, checks) << c.name << ": the I/O rules differ from the listed checks";
            }
            for (int o : checks) shift += published_wait(m, start + s + o + shift);
        }
    }
    if (published_contended(m, all, c.final_pc)) shift += published_wait(m, start + c.final_tstates + shift);
    return c.final_tstates + shift;
}

void load_case(const fuse_case &c, const model_timing &m, bool all)
{
    static const int banks[4] = {0, 5, 2, 0};
    for (int s = 0; s < 4; s++) {
        int b = s == 3 ? m.top_bank : banks[s];
        machine_read_page[s] = machine_write_page[s] = machine_ram + b * MACHINE_BANK;
    }
    machine_7ffd = 0x20;    // paging locked: the cases' OUTs must not move the map
    if (all) machine_contended_banks = 0xFFFF;
    memset(machine_ram, 0, sizeof machine_ram);
    for (const auto &block : c.memory)
        for (size_t k = 0; k < block.second.size(); k++) poke((uint16_t)(block.first + k), block.second[k]);
    z80_state &cpu = machine_cpu;
    memset(&cpu, 0, sizeof cpu);
    cpu.af = c.regs[0], cpu.bc = c.regs[1], cpu.de = c.regs[2], cpu.hl = c.regs[3];
    cpu.af2 = c.regs[4], cpu.bc2 = c.regs[5], cpu.de2 = c.regs[6], cpu.hl2 = c.regs[7];
    cpu.ix = c.regs[8], cpu.iy = c.regs[9], cpu.sp = c.regs[10], cpu.pc = c.regs[11], cpu.wz = c.regs[12];
    cpu.ir = (uint16_t)(c.i << 8 | c.r);
    cpu.iff1 = (uint8_t)c.iff1, cpu.iff2 = (uint8_t)c.iff2, cpu.im = (uint8_t)c.im;
    cpu.step = 0;
    machine_pins = 0;
}

// Runs from frame T-state start; returns the T-states until the next
// instruction's fetch is served (end_boundaries instructions later), or -1.
int run_case(int start, uint64_t boundaries)
{
    ula_reset();
    machine_frame_t = start;
    uint64_t first = machine_cpu.fetch_count;
    for (int guard = 0; guard < 100000; guard++) {
        uint16_t step = machine_cpu.step;
        uint64_t count = machine_cpu.fetch_count;
        int t = machine_frame_t;
        machine_run_tstates(1);
        if (count - first > boundaries && machine_cpu.step != step) return t - 1 - start;
    }
    return -1;
}

// Instruction boundaries the case runs through (on a machine without waits).
uint64_t count_boundaries(const fuse_case &c, const model_timing &m)
{
    load_case(c, m, false);
    machine_contended_banks = 0;
    ula_reset();
    machine_frame_t = 1000;
    uint64_t first = machine_cpu.fetch_count;
    for (int t = 0; t <= c.final_tstates + 1000; t++) {
        uint64_t count = machine_cpu.fetch_count;
        machine_run_tstates(1);
        if (machine_cpu.fetch_count != count && t == c.final_tstates) return machine_cpu.fetch_count - first - 1;
    }
    return 0;
}

void run_model(const model_timing &m)
{
    std::vector<fuse_case> cases;
    if (!load_cases(cases)) GTEST_SKIP() << "no fuse test data in " << VORLUNEX_SHARED_DIR;
    synthetic_roms roms;
    use_model(m.code);
    uint16_t natural_banks = machine_contended_banks;
    int failures = 0, runs = 0;
    for (const fuse_case &c : cases) {
        if (c.halted) continue;
        uint64_t boundaries = count_boundaries(c, m);
        ASSERT_GT(boundaries, 0u) << c.name << ": the uncontended run does not end at " << c.final_tstates;
        for (int all = 0; all < 2; all++)
            for (int phase = 0; phase < 8; phase++) {
                int start = m.first + 10 * m.line + phase;
                load_case(c, m, all);
                if (!all) machine_contended_banks = natural_banks;
                int expected = expected_length(c, m, all, start);
                int got = run_case(start, boundaries);
                runs++;
                if (got != expected && ++failures <= 20)
                    ADD_FAILURE() << "model " << m.code << " case " << c.name << (all ? " all-contended" : "")
                                  << " phase " << phase << ": " << got << " T-states, expected " << expected;
            }
    }
    EXPECT_EQ(failures, 0) << "of " << runs << " runs";
    EXPECT_GT(runs, 10000);
}

TEST(Contention, Oracle48K) { run_model(timing_48); }
TEST(Contention, Oracle128K) { run_model(timing_128); }
TEST(Contention, OraclePlus3MemoryChecks) { run_model(timing_plus3); }

}  // namespace
