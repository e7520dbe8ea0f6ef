// The triangle: SNA files of a known state written here, converted by an
// independent tool (snapconv) to .z80 and SZX; all three load to the same
// registers and RAM (except the two stack bytes the SNA reader clears), and
// the independent dump tool (snapdump) reads the same registers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "host/alert.h"
#include "host/file.h"
#include "media/model_guess.h"
#include "media/snapshot.h"
#include "run_program.h"
#include "snapshot_fixture.h"

namespace {

// Tries the PATH entries in order and returns the first candidate the process may execute. An
// empty string means not found, which SetUp turns into a skipped test.
std::string find_program(const char *name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    size_t start = 0;
    // The <= lets an empty last entry be tried too, and the loop still ends because start moves
    // past the final separator. With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// "NAME: 0xVALUE" and "NAME: VALUE" lines of a snapdump listing.
std::map<std::string, unsigned> dump_registers(const std::string &listing)
{
    std::map<std::string, unsigned> regs;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string value = line.substr(colon + 1);
        char *stop = nullptr;
        // Base 0 reads "0x1F" as hex and "31" as decimal, and strtoul skips the space after the
        // colon. When no digits follow, stop stays at the start and the line is dropped.
        unsigned long v = strtoul(value.c_str(), &stop, 0);
        if (stop == value.c_str()) continue;
        regs[line.substr(0, colon)] = (unsigned)v;
    }
    return regs;
}

// The registers of the CPU record under snapdump's names.
std::map<std::string, unsigned> cpu_registers(void)
{
    const z80_state &c = machine_cpu;
    return {{"PC", c.pc},   {"SP", c.sp},    {"AF", c.af},    {"AF'", c.af2},     {"BC", c.bc},
            {"BC'", c.bc2}, {"DE", c.de},    {"DE'", c.de2},  {"HL", c.hl},       {"HL'", c.hl2},
            {"IX", c.ix},   {"IY", c.iy},    {"I", (unsigned)(c.ir >> 8)}, {"R", (unsigned)(c.ir & 0xFF)},
            {"IFF1", c.iff1}, {"IFF2", c.iff2}, {"IM", c.im}};
}

// A copy of the machine after one load. It has to be a copy because the next load overwrites
// machine_cpu and machine_ram.
struct loaded {
    std::string cpu;
    bytes ram;   // banks 0 to 7
    int model;
    std::map<std::string, unsigned> regs;
};

int alert_quiet(const char *, const char *) { return 1; }

class Triangle : public ::testing::Test {
protected:
    std::string snapconv, snapdump, folder;
    void SetUp() override
    {
        snapconv = find_program("snapconv");
        snapdump = find_program("snapdump");
        // The skip comes before the folder is made. TearDown still runs after a skip, and an empty
        // folder name tells it there is nothing to delete.
        if (snapconv.empty() || snapdump.empty())
            GTEST_SKIP() << "snapconv and snapdump (Debian package fuse-emulator-utils) are not installed";
        char pattern[] = "/tmp/vorlunex-triangle-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to folder only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        alert_hook = alert_quiet;
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        if (folder.empty()) return;
        // rmdir removes only an empty folder, so every file name a test writes there must be in
        // this list. Unlinking a file that was not created just fails and is ignored.
        for (const char *name : {"s.sna", "s.z80", "s.szx"}) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    loaded load(const std::string &path)
    {
        loaded result;
        size_t size = 0;
        char *data = file_read(path.c_str(), &size);
        EXPECT_NE(data, nullptr) << path;
        if (!data) return result;
        const uint8_t *bytes_in = (const uint8_t *)data;
        result.model = media_guess_model(bytes_in, size);
        EXPECT_TRUE(snapshot_test_model(result.model)) << path << " model " << result.model;
        // Overwrites what the previous load left in RAM, so that a bank the loader fails to write
        // cannot match by accident.
        fill_banks(0xEE);
        EXPECT_NE(snapshot_load_any(bytes_in, size), nullptr) << path;
        free(data);
        result.cpu = cpu_text(machine_cpu);
        result.ram.assign(machine_ram, machine_ram + 8 * MACHINE_BANK);
        result.regs = cpu_registers();
        return result;
    }

    // Writes the SNA, converts it, and compares the three loads and dumps.
    void triangle(const bytes &sna, int banks_compared, size_t stack_offset)
    {
        std::string sna_path = folder + "/s.sna";
        ASSERT_EQ(file_write(sna_path.c_str(), sna.data(), sna.size()), 1);
        loaded reference = load(sna_path);
        for (const char *ext : {"z80", "szx"}) {
            SCOPED_TRACE(ext);
            std::string path = folder + "/s." + ext;
            int status;
            run_program({snapconv, sna_path, path}, &status);
            ASSERT_EQ(status, 0) << "snapconv to " << ext;
            loaded other = load(path);
            EXPECT_EQ(other.cpu, reference.cpu);
            // The guessed models need only fall on the same side of 128: 16 and 48 would agree, 48
            // and 128 would not.
            EXPECT_EQ(other.model >= 128, reference.model >= 128);
            for (int b = 0; b < banks_compared; b++) {
                // For a 48K file only the banks seen at 0x4000, 0x8000 and 0xC000 count, which are
                // 5, 2 and 0. Otherwise b is the bank number itself.
                int bank = banks_compared == 3 ? (b == 0 ? 5 : b == 1 ? 2 : 0) : b;
                const uint8_t *x = &other.ram[(size_t)bank * MACHINE_BANK];
                const uint8_t *y = &reference.ram[(size_t)bank * MACHINE_BANK];
                for (size_t i = 0; i < MACHINE_BANK; i++) {
                    size_t at = (size_t)bank * MACHINE_BANK + i;
                    // stack_offset counts from the start of bank 0, and (size_t)-1 means no bytes
                    // are exempt. At the two exempt bytes only the SNA side is checked, since the
                    // converted file may keep the old stack contents.
                    if (stack_offset != (size_t)-1 && (at == stack_offset || at == stack_offset + 1)) {
                        EXPECT_EQ(y[i], 0) << "the SNA reader clears the stack bytes";
                        continue;
                    }
                    if (x[i] != y[i]) {
                        ADD_FAILURE() << "bank " << bank << " offset " << i;
                        // One failure per bank is enough; going on could report thousands of
                        // bytes.
                        break;
                    }
                }
            }
            auto dumped = dump_registers(run_program({snapdump, path}, &status));
            ASSERT_EQ(status, 0) << "snapdump " << ext;
            // Walks the reference's names, so other numeric lines in the listing are ignored.
            for (auto &r : reference.regs) EXPECT_EQ(dumped[r.first], r.second) << "register " << r.first;
        }
        int status;
        auto dumped = dump_registers(run_program({snapdump, sna_path}, &status));
        ASSERT_EQ(status, 0) << "snapdump sna";
        for (auto &r : reference.regs) EXPECT_EQ(dumped[r.first], r.second) << "SNA register " << r.first;
    }
};

// A linear congruential generator that wraps at 32 bits, so a seed gives the same bytes on each
// run. The top byte is used because the low bits of such a generator repeat quickly.
void pattern(uint8_t *p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = (uint8_t)(seed >> 24);
    }
}

TEST_F(Triangle, Sna48k)
{
    bytes sna(SNA_48K_SIZE);
    bytes h = sna_header(0x8000, 4);
    std::copy(h.begin(), h.end(), sna.begin());
    pattern(sna.data() + 27, 3 * MACHINE_BANK, 48);
    // Must follow the pattern fill, which would overwrite it. The RAM image starts at 0x4000 after
    // the 27-byte header, so address 0x8000 is 0x4000 bytes in; the low byte comes first.
    sna[27 + 0x4000] = 0x34;   // PC 0x9234 on the stack at 0x8000
    sna[27 + 0x4001] = 0x92;
    // The stack bytes are at 0x8000: bank 2, offset 0.
    triangle(sna, 3, 2 * (size_t)MACHINE_BANK);
    // The machine still holds the last file loaded, the SZX. PC was popped from the stack, which
    // moved SP from 0x8000 to 0x8002.
    EXPECT_EQ(machine_cpu.pc, 0x9234);
    EXPECT_EQ(machine_cpu.sp, 0x8002);
}

TEST_F(Triangle, Sna128k)
{
    bytes sna(SNA_128K_SIZE);
    bytes h = sna_header(0x7F00, 1);
    h[25] = 2;   // IM 2
    std::copy(h.begin(), h.end(), sna.begin());
    pattern(sna.data() + 27, 3 * MACHINE_BANK, 128);
    size_t tail = 27 + 3 * (size_t)MACHINE_BANK;
    // A 128K SNA stores PC here, after the first three banks, instead of on the stack. No stack
    // bytes are cleared, so the comparison below exempts none.
    put16(sna, tail, 0x6123);
    sna[tail + 2] = 0x13;   // bank 3, ROM 1
    sna[tail + 3] = 0;
    // The first three banks in the file are 5, 2 and the paged one, here 3. These five are the
    // rest: 0, 1, 4, 6 and 7.
    pattern(sna.data() + tail + 4, 5 * MACHINE_BANK, 129);
    triangle(sna, 8, (size_t)-1);
    EXPECT_EQ(machine_cpu.pc, 0x6123);
    EXPECT_EQ(machine_7ffd, 0x13);
}

}  // namespace
