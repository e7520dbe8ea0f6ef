// Truncated and bit-flipped tape files of every format (TZX flow blocks and
// TAP files taken by their name among them): each reader, the playback and
// the flash-load trap run on them without a fault (this file is built with
// the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>
#include <functional>

#include "media/csw.h"
#include "media/pzx.h"
#include "media/tap.h"
#include "media/tzx.h"
#include "tape_fixture.h"

static int quiet_alert(const char *, const char *) { return 1; }
static int load_tap_named(const uint8_t *data, size_t size) { return tape_load_tap_named(data, size, 1); }

// Loads the file, plays the tape a while and, for TAP, runs the trap over
// every block. Each case gets its own heap copy, exactly its size, so that
// the sanitizer sees any read past the end.
static void exercise(const bytes &file, int (*reader)(const uint8_t *, size_t))
{
    uint8_t *copy = (uint8_t *)malloc(file.size() ? file.size() : 1);
    if (!file.empty()) memcpy(copy, file.data(), file.size());
    reader(copy, file.size());
    if (tape_deck.count > 0) {
        tape_rewind();
        play_edges(200000, 97);
        tape_next_block();
        tape_prev_block();
        tape_seek_fraction(0.5);
    }
    if ((reader == tape_load_tap || reader == load_tap_named) && tape_deck.tap_begin) {
        for (int i = 0; i < 6; i++) {
            machine_cpu.af2 = (uint16_t)((i & 1 ? 0xFF : 0x00) << 8 | 1);
            machine_cpu.ix = 0x8000;
            machine_cpu.de = (uint16_t)(i * 40);
            machine_cpu.pc = 0x056D;
            tape_flashload_trap();
        }
    }
    tape_clear();  // the flash-load view must not outlive the copy
    free(copy);
}

struct format_case {
    const char *name;
    bytes seed;
    int (*reader)(const uint8_t *, size_t);
};

class TapeHostile : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        tape_test_reset();
        ZX_FLASHLOAD = 1;
        ZX = 48;
        alert_hook = quiet_alert;
        machine_write_page[2] = machine_write_page[3] = machine_ram;  // trap writes land in RAM
        machine_write_page[0] = machine_write_page[1] = machine_ram + 0x8000;
        // Flipped jump offsets make endless loops by the hundred: a small
        // budget ends each soon, by the same rule.
        tape_tzx_set_budget(1 << 16);
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        tape_tzx_set_budget(0);
    }
};

static format_case format_of(int i)
{
    switch (i) {
    case 0: return {"tap", tape_seed_tap(), tape_load_tap};
    case 1: return {"tzx", tape_seed_tzx(), tape_load_tzx};
    case 2: return {"pzx", tape_seed_pzx(), tape_load_pzx};
    case 3: return {"csw1", tape_seed_csw(1), tape_load_csw};
    case 4: return {"csw2", tape_seed_csw(2), tape_load_csw};
    case 5: return {"tzx flow", tape_seed_tzx_flow(), tape_load_tzx};
    default: return {"tap by name", tape_seed_tap_headerless(), load_tap_named};
    }
}

TEST_P(TapeHostile, SeedLoads)
{
    format_case f = format_of(GetParam());
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.reader(f.seed.data(), f.seed.size()), 1);
    EXPECT_TRUE(tape_inserted() || tape_deck.count > TAPE_LEAD_UNITS);
}

TEST_P(TapeHostile, TruncatedAtEveryLength)
{
    format_case f = format_of(GetParam());
    SCOPED_TRACE(f.name);
    for (size_t n = 0; n <= f.seed.size(); n++) exercise(bytes(f.seed.begin(), f.seed.begin() + n), f.reader);
}

TEST_P(TapeHostile, BitFlips)
{
    format_case f = format_of(GetParam());
    SCOPED_TRACE(f.name);
    uint32_t rng = 12345u + (uint32_t)GetParam();
    auto next = [&rng] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    for (int round = 0; round < 1500; round++) {
        bytes b = f.seed;
        int flips = 1 + (int)(next() % 4);
        for (int k = 0; k < flips; k++) {
            size_t at = next() % b.size();
            // Keep the signature most of the time so the reader gets past it.
            if (at < 8 && round % 8) continue;
            b[at] ^= (uint8_t)(1u << (next() % 8));
        }
        if (round % 5 == 0) b.resize(next() % b.size());
        exercise(b, f.reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TapeHostile, ::testing::Range(0, 7));
