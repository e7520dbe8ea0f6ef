// Truncated and bit-flipped tape files of every format: each reader, the
// playback and the flash-load trap run on them without a fault (this file is
// built with the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "media/csw.h"
#include "media/pzx.h"
#include "media/tap.h"
#include "media/tzx.h"
#include "tape_fixture.h"

static int quiet_alert(const char *, const char *) { return 1; }

// Seeds: one valid file per format, touching every kind of block.
static bytes seed_tap(void)
{
    bytes t = code_tap(40);
    append(t, tap_block(0x42, bytes{1, 2, 3, 4, 5}));
    return t;
}

static bytes seed_tzx(void)
{
    bytes b;
    auto add = [&](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
    bytes hb = {0};
    append(hb, header_payload(0, "prog", 3, 0, 3));
    hb.push_back(0);
    b.push_back(0x10), put16(b, 100), put16(b, (uint32_t)hb.size()), append(b, hb);
    add({0x11, 0x78, 0x08, 0x9B, 0x02, 0xDF, 0x02, 0x57, 0x03, 0xAE, 0x06, 0x10, 0x00, 0x06, 0x05, 0x00, 3, 0, 0,
         0xFF, 0x12, 0x34});
    add({0x12, 0x78, 0x08, 0x10, 0x00});
    add({0x13, 2, 0x9B, 0x02, 0xDF, 0x02});
    add({0x14, 0x57, 0x03, 0xAE, 0x06, 5, 1, 0, 2, 0, 0, 0xAA, 0xF0});
    add({0x15, 79, 0, 1, 0, 6, 2, 0, 0, 0xF0, 0x0F});
    add({0x19, 27, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 1, 2, 0, 0, 0, 1, 2, 0, 0x10, 0x00, 0, 4, 0, 0, 0x20, 0x00, 0xA0});
    add({0x20, 5, 0});
    add({0x21, 3, 'g', 'r', 'p'});
    add({0x22});
    add({0x23, 2, 0});
    add({0x24, 3, 0, 0x12, 10, 0, 2, 0, 0x25});
    add({0x26, 1, 0, 1, 0});
    add({0x27});
    add({0x28, 3, 0, 1, 0, 0});
    add({0x2A, 0, 0, 0, 0});
    add({0x2B, 1, 0, 0, 0, 1});
    add({0x30, 6, 'S', 'i', 'd', 'e', ' ', 'B'});
    add({0x31, 1, 2, 'h', 'i'});
    add({0x32, 3, 0, 1, 0, 0});
    add({0x33, 1, 0, 0, 0});
    add({0x34, 0, 0, 0, 0, 0, 0, 0, 0});
    add({0x35, 'c', 'u', 's', 't', 'o', 'm', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0, 9});
    add({0x40, 0, 1, 0, 0, 7});
    add({0x16, 1, 0, 0, 0, 0});
    add({0x18, 1, 0, 0, 0, 0});
    add({0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    add({0x20, 0, 0});
    return tzx_file(b);
}

static bytes seed_pzx(void)
{
    auto block = [](const char *tag, const bytes &d) {
        bytes b(tag, tag + 4);
        put32(b, (uint32_t)d.size());
        append(b, d);
        return b;
    };
    bytes f = block("PZXT", bytes{1, 0, 'T', 0, 'x'});
    bytes p;
    put16(p, 0x8000 | 100), put16(p, 2168), put16(p, 667), put16(p, 0x8001), put16(p, 0x8002), put16(p, 1);
    append(f, block("PULS", p));
    bytes d;
    put32(d, 20 | 0x80000000u), put16(d, 945), d.push_back(3), d.push_back(2);
    put16(d, 855), put16(d, 0), put16(d, 855), put16(d, 1710), put16(d, 1710);
    d.push_back(0xA5), d.push_back(0x5A), d.push_back(0xF0);
    append(f, block("DATA", d));
    bytes q;
    put32(q, 7000 | 0x80000000u);
    append(f, block("PAUS", q));
    append(f, block("BRWS", bytes{'b', 'r'}));
    append(f, block("STOP", bytes{1, 0}));
    append(f, block("XXXX", bytes{1, 2, 3}));
    return f;
}

static bytes seed_csw(int version)
{
    const char *sig = "Compressed Square Wave\x1A";
    bytes rle = {10, 20, 0, 0x20, 0x4E, 0, 0, 5, 255, 1, 0, 1, 0, 0, 0, 3};
    bytes b(sig, sig + 23);
    if (version == 1) {
        b.push_back(1), b.push_back(1), put16(b, 44100), b.push_back(1), b.push_back(1);
        b.resize(32, 0);
        append(b, rle);
    } else {
        b.push_back(2), b.push_back(0), put32(b, 44100), put32(b, 6);
        b.push_back(2), b.push_back(0), b.push_back(0);
        b.resize(52, 0);
        uLongf n = compressBound((uLong)rle.size());
        bytes z(n);
        compress(z.data(), &n, rle.data(), (uLong)rle.size());
        z.resize(n);
        append(b, z);
    }
    return b;
}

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
    if (reader == tape_load_tap && tape_deck.tap_begin) {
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
    }
    void TearDown() override { alert_hook = alert_stderr; }
};

static format_case format_of(int i)
{
    switch (i) {
    case 0: return {"tap", seed_tap(), tape_load_tap};
    case 1: return {"tzx", seed_tzx(), tape_load_tzx};
    case 2: return {"pzx", seed_pzx(), tape_load_pzx};
    case 3: return {"csw1", seed_csw(1), tape_load_csw};
    default: return {"csw2", seed_csw(2), tape_load_csw};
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

INSTANTIATE_TEST_SUITE_P(Formats, TapeHostile, ::testing::Range(0, 5));
