// The cost of the sound per emulated second on a 128K playing tones, noise
// and an envelope on both AY chips: the audio step alone (beeper and mix
// included) for each AY engine, then the whole machine's speed with each.
// Target: the accurate core with TurboSound keeps the machine above 20x real
// time.
#include <stdio.h>

#include "host/audio.h"
#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/audio.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"

static void ay_music(void)
{
    static const int regs[][2] = {{0, 0x40}, {1, 1}, {2, 0x90}, {3, 0}, {4, 0x22}, {5, 2}, {6, 9},
                                  {7, 0x30}, {8, 15}, {9, 0x10}, {10, 12}, {11, 0x80}, {12, 2}, {13, 14}};
    for (int chip = 0; chip < 2; chip++) {
        machine_port_out(0xFFFD, chip ? 0xFE : 0xFF);
        for (auto r : regs) {
            machine_port_out(0xFFFD, (uint8_t)r[0]);
            machine_port_out(0xBFFD, (uint8_t)r[1]);
        }
    }
    machine_port_out(0xFFFD, 0xFF);
}

struct engine {
    const char *name;
    int ay, turbo;
};

int main(void)
{
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    ZX_TURBOSOUND = 1;
    if (!machine_set_model(128, 0)) return 1;
    // Without an output layer the ring fills and drops: a capture layer takes
    // the frames as a device would.
    audio_capture_start(1 << 16);
    for (int i = 0; i < 150; i++) machine_frame(1, 1);
    ay_music();
    const engine engines[] = {{"no AY", 0, 0}, {"fast core", 1, 0}, {"fast core, TurboSound", 1, 1},
                              {"accurate core", 2, 0}, {"accurate core, TurboSound", 2, 1}};
    // Each figure is the best of three runs, so other load on the host counts less.
    printf("audio step per emulated second (beeper, AY, mix, ring), best of 3:\n");
    for (const engine &e : engines) {
        ZX_AY = e.ay;
        ZX_TURBOSOUND = e.turbo;
        machine_audio_run(machine_clock_hz / 10);
        double best = 1e9;
        for (int rep = 0; rep < 3; rep++) {
            int64_t start = time_ns();
            // In slices like the frame loop's, an I/O access or a line apart.
            for (int done = 0; done < machine_clock_hz; done += 228) machine_audio_run(228);
            double ms = (time_ns() - start) / 1e6;
            if (ms < best) best = ms;
            audio_capture_start(1 << 16);
        }
        printf("  %-28s %7.2f ms\n", e.name, best);
    }
    printf("whole machine (128K menu running, canvas drawn), best of 3:\n");
    const int frames = 500;
    for (const engine &e : engines) {
        ZX_AY = e.ay;
        ZX_TURBOSOUND = e.turbo;
        for (int i = 0; i < 20; i++) machine_frame(1, 1);
        double best = 1e9;
        for (int rep = 0; rep < 3; rep++) {
            int64_t start = time_ns();
            for (int i = 0; i < frames; i++) {
                machine_frame(1, 1);
                if (audio_capture_dropped()) audio_capture_start(1 << 16);
            }
            double s = (time_ns() - start) / 1e9;
            if (s < best) best = s;
        }
        double real = (double)machine_clock_hz / machine_frame_tstates;
        printf("  %-28s %7.1f x real time\n", e.name, frames / best / real);
    }
    audio_capture_stop();
    bitmap_free(app_screen);
    return 0;
}
