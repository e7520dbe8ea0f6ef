// The media loader under the sanitizer build: truncated and bit-flipped
// containers nested inside each other, a deep self-similar nest, damaged
// TR-DOS catalogues for the boot patch, and files their readers refuse
// opened while a program runs. No fault, no leak, no hang.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#include "archive_fixtures.h"
#include "disk_fixture.h"
#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/machine.h"
#include "media/loader.h"
#include "media/tape.h"
#include "media/tzx.h"
#include "media/zip.h"
#include "refusal_fixture.h"
#include "rom_guard.h"

static int quiet_alert(const char *, const char *) { return 1; }

static bytes small_tap()
{
    bytes tap;
    auto block = [&](uint8_t flag, const bytes &payload) {
        out16(tap, (uint32_t)payload.size() + 2);
        tap.push_back(flag);
        uint8_t parity = flag;
        for (uint8_t v : payload) tap.push_back(v), parity ^= v;
        tap.push_back(parity);
    };
    bytes header = {0, 'p', 'r', 'o', 'g', ' ', ' ', ' ', ' ', ' ', ' ', 4, 0, 10, 0, 4, 0};
    block(0, header);
    block(0xFF, bytes{0, 10, 0, 0});
    return tap;
}

static bytes zip_of(const std::string &name, const bytes &data, const std::string &scratch)
{
    return zip_members({{name, data}}, scratch);
}

static bytes gzip_of(const bytes &data) { return gzip_member(data, "in.zip"); }

struct LoaderHostile : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        alert_hook = quiet_alert;
        tape_install_hooks();
        media_install_hooks();
        ASSERT_TRUE(machine_set_model(48, 0));
    }
    void TearDown() override { alert_hook = alert_stderr; }
    void load(const bytes &b)
    {
        std::string path = dir + "case.bin";
        write_bytes(path, b);
        media_load_file(path.c_str());
        if (media_store.name) {
            ASSERT_EQ(media_store.data[media_store.size], 0);
            media_insert(media_store.name, media_store.data, media_store.size, 1);
        }
    }
};

TEST_F(LoaderHostile, DamagedNestedContainers)
{
    bytes tap = small_tap();
    std::vector<bytes> seeds = {
        zip_of("in.tap.gz", gzip_of(tap), dir + "s.zip"),
        rar5_stored({{"x.txt", bytes(20, 'x')}, {"in.zip", zip_of("game.tap", tap, dir + "s.zip")}}),
        gzip_of(rar4_stored({{"d", {}, true}, {"d\\game.tap", tap}})),
    };
    std::mt19937 rng(77);
    for (const bytes &seed : seeds) {
        load(seed);
        ASSERT_NE(media_store.name, nullptr);  // the undamaged seed loads
        for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 150) load(bytes(seed.begin(), seed.begin() + cut));
        for (int round = 0; round < 300; round++) {
            bytes b = seed;
            for (int f = 1 + rng() % 4; f > 0; f--) {
                size_t at = rng() % b.size();
                if (rng() % 2) b[at] = (uint8_t)rng();
                else b[at] ^= (uint8_t)(1u << (rng() % 8));
            }
            load(b);
        }
    }
}

TEST_F(LoaderHostile, DeepNestIsRefused)
{
    // Forty zips each holding the one before under the same name: the
    // loader gives up after eight.
    bytes layer = small_tap();
    for (int i = 0; i < 40; i++) layer = zip_of("nest.zip", layer, dir + "n.zip");
    load(layer);
    EXPECT_EQ(media_store.name, nullptr);
}

TEST_F(LoaderHostile, DamagedDiskCatalogues)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; round++) {
        size_t n = rng() % 3000;
        uint8_t *d = (uint8_t *)malloc(n ? n : 1);  // exactly n bytes: the sanitizer sees any overrun
        for (size_t i = 0; i < n; i++) d[i] = (uint8_t)rng();
        if (round % 2 && n >= 9) memcpy(d, "SINCLAIR", 8);
        if (n > 8 && rng() % 4 == 0) d[8] = (uint8_t)(rng() % 3 == 0 ? 'B' : 0);
        media_boot_patch(d, n, round % 3 == 0);
        free(d);
    }
}

// Damaged files of every kind the loader tells by content, under names
// that steer it: media_insert never takes data that media_can_load refused
// (the loader refuses such data before it changes anything).
TEST_F(LoaderHostile, WhatLoadsPassesThePrecheck)
{
    bytes tap = small_tap();
    bytes headerless = tap;
    headerless.erase(headerless.begin(), headerless.begin() + 21);  // the data block first
    headerless.insert(headerless.end(), tap.begin() + 21, tap.end());
    bytes z80(32 + 54, 0);
    z80[30] = 54, z80[34] = 4, z80[32] = 0x00, z80[33] = 0x80;
    z80.insert(z80.end(), {0xFF, 0xFF, 8});
    z80.resize(z80.size() + 16384, 0x3C);
    bytes v1(30, 0);
    v1[6] = 0x00, v1[7] = 0x80, v1[12] = 0x20;
    for (int i = 0; i < 192; i++) v1.insert(v1.end(), {0xED, 0xED, 0xFF, (uint8_t)i});
    v1.insert(v1.end(), {0xED, 0xED, 0xC0, 0x11, 0x00, 0xED, 0xED, 0x00});
    struct named {
        const char *name;
        bytes data;
    } seeds[] = {{"game.tap", tap}, {"loader.tap", headerless}, {"snap.z80", z80}, {"old.z80", v1}};
    ZX_FLASHLOAD = 0;
    std::mt19937 rng(18);
    for (const named &seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_NE(media_insert(seed.name, seed.data.data(), seed.data.size(), 0), 0) << "the seed loads";
        for (int round = 0; round < 400; round++) {
            bytes b = seed.data;
            for (int f = 1 + rng() % 3; f > 0; f--) b[rng() % b.size()] ^= (uint8_t)(1u << (rng() % 8));
            if (round % 4 == 0) b.resize(rng() % b.size() + 1);
            const char *name = round % 3 ? seed.name : "noname";
            int can = media_can_load(name, b.data(), b.size());
            int r = media_insert(name, b.data(), b.size(), 0);
            ASSERT_FALSE(r && !can) << "round " << round << ": result " << r;
            ASSERT_FALSE(can && !r) << "round " << round << ": passed the precheck, refused by the reader";
        }
    }
}

// Damaged files of the formats told by their signature (+3 images with the
// drive's own hooks): the precheck takes
// exactly what the readers then load, so a refusal is always made before
// anything changes.
TEST_F(LoaderHostile, ThePrecheckTakesWhatTheReadersLoad)
{
    std::vector<rzx_test_frame> frames = {{100, {0xBF}}, {200, {}, 65535}};
    bytes z80 = refusal_z80_48k();
    bytes szx = {'Z', 'X', 'S', 'T', 1, 4, 1, 0, 'R', 'A', 'M', 'P'};
    bytes page(16384, 0x21), packed(compressBound(16384));
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, page.data(), page.size());
    put32(szx, 3 + (uint32_t)packed_size);
    szx.insert(szx.end(), {1, 0, 5});
    szx.insert(szx.end(), packed.begin(), packed.begin() + packed_size);
    const char pok[] = "NLives\nM 8 30000 0 0\nZ 8 30001 1 0\nY\n";
    struct named {
        const char *name;
        bytes data;
    } seeds[] = {
        {"game.tzx", tape_seed_tzx()},
        {"flow.tzx", tape_seed_tzx_flow()},
        {"game.pzx", tape_seed_pzx()},
        {"game.csw", tape_seed_csw(2)},
        {"snap.szx", szx},
        {"run.rzx", rzx_file({rzx_creator_block("Test", 1, 0), rzx_snapshot_block(z80, "z80", true),
                              rzx_input_block(frames, true)})},
        {"tune.ay", ay_file({ay_test_song()})},
        {"cheats.pok", bytes(pok, pok + sizeof pok - 1)},
        {"game.dsk", dsk_extended(2, 1, plain_tracks(2, 2))},
        {"plain.dsk", dsk_standard(2, 1, plain_tracks(2, 3))},
    };
    disk_hooks_install();
    ZX_FLASHLOAD = 0;
    tape_tzx_set_budget(1 << 20);
    std::mt19937 rng(181);
    for (const named &seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_TRUE(media_can_load(seed.name, seed.data.data(), seed.data.size())) << "the seed passes";
        for (int round = 0; round < 300; round++) {
            bytes b = seed.data;
            for (int f = 1 + rng() % 3; f > 0; f--) b[rng() % b.size()] ^= (uint8_t)(1u << (rng() % 8));
            if (round % 4 == 0) b.resize(rng() % b.size() + 1);
            int can = media_can_load(seed.name, b.data(), b.size());
            int r = media_insert(seed.name, b.data(), b.size(), 0);
            EXPECT_EQ(can, r != 0) << "round " << round << ": result " << r;
            if (machine_rzx_playing) media_rzx_stop();
        }
    }
    tape_tzx_set_budget(0);
    disk_hooks_remove();
}


// Files their readers refuse after the signature test, opened while a
// program runs from a tape: the trial reads and checks leave everything as
// it was, with one warning each (the TZX work budget made small, so the
// runaway tape is refused sooner).
TEST_F(LoaderHostile, RefusedFilesLeaveTheRunningProgram)
{
    ROM_GUARD_REAL(48);
    ZX_AUTOLOAD = 1;
    ZX_FLASHLOAD = 0;
    tape_tzx_set_budget(1 << 20);
    refusal_start_program(dir + "forever.tap");
    if (!HasFatalFailure()) refusal_open_all(dir);
    tape_tzx_set_budget(0);
    settings_set_string(&ZX_MEDIA, NULL);
}
