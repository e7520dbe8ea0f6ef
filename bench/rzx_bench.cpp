// Frames of an input recording: a 48K running a BASIC loop, 1,000 frames run
// plainly, the same recorded (frames counted in fetches, T-state by T-state)
// and replayed; prints each as times faster than the real machine.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "media/loader.h"
#include "media/rzx.h"
#include "media/tape.h"
#include "host/file.h"

// Runs frames (while playback lasts, when playing); prints the speed.
static double run(int frames, const char *label, int playing)
{
    uint64_t start = time_ns();
    int n = 0;
    for (; n < frames && (!playing || machine_rzx_playing); n++) machine_frame(1, 1);
    double seconds = (double)(time_ns() - start) / 1e9;
    double real = n / ((double)machine_clock_hz / machine_frame_tstates);
    printf("%-10s %d frames in %.3f s: %.1f x real time\n", label, n, seconds, real / seconds);
    return seconds;
}

int main(void)
{
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    tape_install_hooks();
    media_install_hooks();
    if (!machine_set_model(48, 0)) return 1;
    for (int i = 0; i < 120; i++) machine_frame(1, 1);
    typing_start("10li=0\n20li=i+1:g20\nr\n");
    typing_run(1000);
    const int frames = 1000;
    run(frames, "plain", 0);
    char path[] = "/tmp/vorlunex-rzx-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    rzx_record_start(path);
    run(frames, "recording", 0);
    int written = 0;
    if (!rzx_record_stop(&written)) return 1;
    size_t size = 0;
    char *file = file_read(path, &size);
    unlink(path);
    if (!file || !rzx_play_buffer((const uint8_t *)file, size)) return 1;
    free(file);
    run(frames + 10, "playback", 1);
    bitmap_free(app_screen);
    return 0;
}
