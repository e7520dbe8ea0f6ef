// The +3 disk drive end to end on a disk made with the independent tools
// (dskform and dsktrans of libdsk-utils, cpmcp of cpmtools, zmakebas,
// pasmo): the standard and extended twins hold the same sectors; the disk
// boots from the menu's Loader and runs its BASIC and machine code; +3 BASIC
// lists it and cannot write to it; run-ahead does not change what a boot
// shows; and without a disk the +3 still loads tapes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "disk_fixture.h"
#include "host/alert.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "media/dsk.h"
#include "media/loader.h"
#include "media/tape.h"
#include "rom_guard.h"

namespace {

const game_disk &game(void)
{
    static game_disk g = make_game_disk(fresh_folder("plus3_game_disk"));
    return g;
}

#define NEED_GAME_DISK()                                  \
    do {                                                  \
        if (!game().why.empty()) GTEST_SKIP() << game().why; \
    } while (0)

// Every sector of the disk in drive A: its ID, status and data.
bytes all_sectors(void)
{
    bytes out;
    for (int t = 0; t < UPD765_TRACKS; t++) {
        const upd765_track *tr = &upd765_drive_a.tracks[t];
        for (int k = 0; k < tr->sector_count; k++) {
            const upd765_sector *s = &tr->sectors[k];
            out.insert(out.end(), {(uint8_t)t, s->c, s->h, s->r, s->n, s->st1, s->st2});
            const uint8_t *p = upd765_sector_data(&upd765_drive_a, tr, s);
            if (p) out.insert(out.end(), p, p + s->length);
        }
    }
    return out;
}

TEST(Plus3Disk, TwinsHoldTheSameSectors)
{
    NEED_GAME_DISK();
    bytes ext = file_bytes(game().extended), std2 = file_bytes(game().standard);
    ASSERT_EQ(memcmp(ext.data(), "EXTENDED", 8), 0);
    ASSERT_EQ(memcmp(std2.data(), "MV - CPC", 8), 0);
    ASSERT_EQ(dsk_load(ext.data(), ext.size()), DSK_OK);
    EXPECT_EQ(upd765_drive_a.cylinders, 40);
    EXPECT_EQ(upd765_drive_a.tracks[0].sector_count, 9);
    bytes a = all_sectors();
    ASSERT_EQ(dsk_load(std2.data(), std2.size()), DSK_OK);
    bytes b = all_sectors();
    EXPECT_EQ(a.size(), (size_t)40 * 9 * (7 + 512));
    EXPECT_TRUE(a == b);
    upd765_clear();
}

// zxheadless with its arguments; its standard output.
std::string headless(const std::vector<std::string> &args)
{
    std::string out = game().extended + ".out";
    std::vector<std::string> argv = {std::string(VORLUNEX_BUILD_DIR) + "/tools/zxheadless"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run_tool(argv, nullptr, out.c_str()), 0);
    bytes text = file_bytes(out);
    return std::string(text.begin(), text.end());
}

TEST(Plus3Disk, BootsFromTheLoader)
{
    ROM_GUARD_REAL(300);
    NEED_GAME_DISK();
    for (const std::string &path : {game().extended, game().standard}) {
        std::string out = headless({"--load", path, "--frames", "500", "--screen-text"});
        EXPECT_EQ(out.rfind("load 3 model 300\nDISK BOOT OK\nCODE RAN OK\n", 0), 0u) << path << ":\n" << out;
    }
}

TEST(Plus3Disk, CatListsTheDiskAndSaveIsRefused)
{
    ROM_GUARD_REAL(300);
    NEED_GAME_DISK();
    bytes before = file_bytes(game().extended);
    // The menu's second entry is +3 BASIC.
    std::vector<std::string> menu = {"--model", "300", "--frames", "200", "--type", "\\d\\n", "--frames", "100",
                                     "--autoload", "0", "--load", game().extended};
    std::vector<std::string> cat = menu;
    cat.insert(cat.end(), {"--type", "cat\\n", "--frames", "300", "--screen-text"});
    std::string out = headless(cat);
    EXPECT_NE(out.find("\nCODE    .      1K\nDISK    .      1K\n\n171K free\n"), std::string::npos) << out;

    std::vector<std::string> save = menu;
    save.insert(save.end(), {"--type", "save \"x\"\\n", "--frames", "400", "--screen-text", "--disk-info"});
    out = headless(save);
    EXPECT_NE(out.find("Disk is write protected"), std::string::npos) << out;
    EXPECT_NE(out.find("disk plus3 A cylinders 40 sides 1 protected 1 modified 0\n"), std::string::npos) << out;
    EXPECT_TRUE(file_bytes(game().extended) == before);
}

// In-process, through the media loader with automatic loading.
class Plus3Boot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ROM_GUARD_REAL(300);
        if (IsSkipped()) return;
        if (!game().why.empty()) GTEST_SKIP() << game().why;
        disk_hooks_install();
        ZX_AUTOLOAD = 1;
        ZX_RF = 0;
        ZX_RUNAHEAD = 0;
        load_resets = 1;
        if (!app_screen) app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
        ASSERT_TRUE(machine_set_model(48, 0));
    }
    void TearDown() override
    {
        media_eject(1);
        disk_hooks_remove();
    }
    std::string screen(void)
    {
        char rows[24][33];
        screen_text(rows);
        std::string s;
        for (auto &row : rows) s += std::string(row) + "\n";
        return s;
    }
};

// Two frames of run-ahead show the same boot as none: the machine advances
// one frame per pass either way, the controller included.
TEST_F(Plus3Boot, RunAheadShowsTheSameBoot)
{
    std::string shown[2];
    uint64_t hashes[2];
    int levels[2] = {0, 2};
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(machine_set_model(48, 0));
        ASSERT_EQ(media_open(game().extended.c_str(), 0), 3);
        for (int pass = 0; pass < 450; pass++) app_emulate(levels[i], 1);
        hashes[i] = machine_state_hash();
        app_emulate(0, 1);
        shown[i] = screen();
    }
    EXPECT_NE(shown[0].find("DISK BOOT OK\nCODE RAN OK\n"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(hashes[1], hashes[0]);
}

// Slots around a disk change: saved mid-boot, the disk ejected and another
// loaded, the slot restored: the new disk stays in, the controller idles,
// and the machine runs on.
TEST_F(Plus3Boot, SlotAcrossADiskChange)
{
    ASSERT_EQ(media_open(game().extended.c_str(), 0), 3);
    for (int pass = 0; pass < 60; pass++) app_emulate(0, 1);
    ASSERT_NE(machine_slot_save(2), nullptr);
    media_eject(0);
    bytes other = dsk_extended(40, 1, plain_tracks(40));
    ASSERT_EQ(media_load_data(other.data(), other.size(), 0), 3);
    ASSERT_NE(machine_slot_load(2), nullptr);
    EXPECT_EQ(upd765_phase, 0);
    EXPECT_EQ(machine_disk_tick, nullptr);
    const upd765_track *t = &upd765_drive_a.tracks[0];
    const uint8_t *first = upd765_sector_data(&upd765_drive_a, t, &t->sectors[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(bytes(first, first + 512) == sector_pattern(0, 0, 1, 512));
    for (int pass = 0; pass < 300; pass++) app_emulate(0, 1);
    EXPECT_EQ(upd765_drive_a.cylinders, 40);
}

// A resumed session reloads the disk and then the state: the machine set-up
// of the state keeps the disk in the drive, and +3 BASIC reads it on.
TEST_F(Plus3Boot, ResumedSessionKeepsTheDisk)
{
    ASSERT_TRUE(machine_set_model(300, 0));
    for (int i = 0; i < 200; i++) machine_frame(-1, 1);
    typing_start("\\d\\n");     // the menu's +3 BASIC
    typing_run(100);
    for (int i = 0; i < 100; i++) machine_frame(-1, 1);
    ZX_AUTOLOAD = 0;
    ASSERT_EQ(media_open(game().extended.c_str(), 0), 3);
    ZX_AUTOLOAD = 1;
    typing_start("load \"disk\"\\n");
    typing_run(200);
    for (int i = 0; i < 300; i++) machine_frame(-1, 1);
    ASSERT_NE(screen().find("CODE RAN OK"), std::string::npos) << screen();
    size_t size = 0;
    uint8_t *state = export_state_data(&size);
    ASSERT_NE(state, nullptr);

    ASSERT_TRUE(machine_set_model(48, 0));
    ASSERT_EQ(media_open(game().extended.c_str(), 300), 3);
    EXPECT_EQ(import_state_data(state, size, 1), 300);
    free(state);
    EXPECT_EQ(upd765_drive_a.cylinders, 40);
    EXPECT_EQ(upd765_drive_a.write_protected, 1);
    typing_start(" ");      // past the report
    typing_run(100);
    for (int i = 0; i < 50; i++) machine_frame(-1, 1);
    typing_start("cat\\n");
    typing_run(100);
    for (int i = 0; i < 300; i++) machine_frame(-1, 1);
    EXPECT_NE(screen().find("DISK    .      1K"), std::string::npos) << screen();
}

// With no disk in the drive the +3's loader gives up on the disk and loads
// the tape: a program made by pasmo runs from the menu's Loader.
TEST_F(Plus3Boot, TapeLoadsWithoutADisk)
{
    std::string dir = fresh_folder("plus3_tape");
    // The game disk's machine code, started by the tape's BASIC loader.
    std::string marker = std::string(GAME_CODE) + "        end 32768\n";
    write_bytes(dir + "m.asm", bytes(marker.begin(), marker.end()));
    ASSERT_EQ(run_tool({"pasmo", "--tapbas", "m.asm", "m.tap"}, nullptr, nullptr, dir.c_str()), 0);
    // Real-time loading: the loader itself reads the tape.
    int flash = ZX_FLASHLOAD;
    ZX_FLASHLOAD = 0;
    ASSERT_EQ(media_open((dir + "m.tap").c_str(), 300), MEDIA_TAPE);
    ZX_FLASHLOAD = flash;
    EXPECT_EQ(machine_model_code(), 300);
    bool shown = false;
    for (int frame = 0; frame < 3000 && !shown; frame++) {
        machine_frame(-1, 1);
        if (frame % 50 == 0) shown = screen().find("CODE RAN OK") != std::string::npos;
    }
    EXPECT_TRUE(shown) << screen();
}

}  // namespace
