// Commands meeting AY music and input recordings: BOOT's player check brings
// the ROM back after an AY song; NMI and WIPE end a playing recording and
// zero its counters.
#include <gtest/gtest.h>

#include <string.h>

#include "app/commands.h"
#include "app/settings.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/menu.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/roms.h"
#include "media/loader.h"
#include "media/rzx.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "machine_fixture.h"
#include "rzx_fixture.h"
#include "snapshot_fixture.h"

namespace {

void run(const char *word, const char *arg)
{
    command_post(command_word(word), arg);
    app_dispatch();
}

int quiet(const char *, const char *) { return 1; }

// A 48K going round IN A,(0xFE); HALT; JR back, under IM 2 with EI; RET as
// its interrupt routine, as a recording of a few frames.
bytes halt_recording(void)
{
    use_model(48);
    const uint8_t loop[] = {0xDB, 0xFE, 0x76, 0x18, 0xFB};
    for (size_t i = 0; i < sizeof loop; i++) poke((uint16_t)(0x8000 + i), loop[i]);
    for (int i = 0; i <= 0x100; i++) poke((uint16_t)(0x9000 + i), 0x91);
    poke(0x9191, 0xFB), poke(0x9192, 0xC9);
    machine_cpu.pc = 0x8000, machine_cpu.sp = 0xFF00, machine_cpu.ir = 0x9000;
    machine_cpu.im = 2, machine_cpu.iff1 = machine_cpu.iff2 = 1;
    bytes snap = snapshot_running_z80();
    std::vector<rzx_test_frame> frames(8, {100, bytes{7}});
    return rzx_file({rzx_snapshot_block(snap, "z80", true), rzx_input_block(frames, true)});
}

}  // namespace

TEST(PlaybackCommands, BootBringsTheRomBackAfterAnAySong)
{
    synthetic_roms roms;
    settings_defaults();
    alert_hook = quiet;
    tape_install_hooks();
    media_install_hooks();
    use_model(48);
    ay_test_song s;
    s.init = 0x8000;
    s.blocks = {{0x8000, bytes{0xC9}}};
    bytes f = ay_file({s});
    ASSERT_EQ(media_load_data_retry(f.data(), f.size(), 1), MEDIA_MUSIC);
    ASSERT_EQ(machine_rom[0x38], 0xFB);
    for (int i = 0; i < 3; i++) machine_frame(-1, 1);
    run("BOOT", NULL);
    EXPECT_EQ(machine_model_code(), 128);
    EXPECT_EQ(memcmp(machine_rom, rom_images[ROM_128].current, 0x4000), 0) << "the 128K's ROM 0 again";
    alert_hook = alert_stderr;
}

TEST(PlaybackCommands, NmiAndWipeEndPlayback)
{
    synthetic_roms roms;
    settings_defaults();
    alert_hook = quiet;
    tape_install_hooks();
    media_install_hooks();
    bytes file = halt_recording();
    for (const char *word : {"NMI", "WIPE"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(rzx_play_buffer(file.data(), file.size()), 1);
        for (int i = 0; i < 3; i++) machine_frame(-1, 1);
        EXPECT_EQ(rzx_frame_no, 3);
        EXPECT_EQ(rzx_last_in, 7);
        run(word, NULL);
        EXPECT_EQ(machine_rzx_playing, 0);
        EXPECT_EQ(rzx_frame_no, 0);
        EXPECT_EQ(rzx_last_in, 0);
        EXPECT_EQ(rzx_last_icounter, 0u);
        // The machine runs on by itself.
        machine_frame(-1, 1);
        EXPECT_EQ(rzx_frame_no, 0);
    }
    alert_hook = alert_stderr;
}
