// A 48K running a BASIC loop headless for 2,000 frames: prints the frames per
// second and, last, how many times faster than the real machine that is.
#include <stdio.h>

#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine/ula.h"

int main(void)
{
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    if (!machine_set_model(48, 0)) return 1;
    for (int i = 0; i < 120; i++) machine_frame(1, 1);
    // 10 LET I=0, 20 LET I=I+1: GO TO 20, then RUN.
    typing_start("10li=0\n20li=i+1:g20\nr\n");
    typing_run(1000);
    const int frames = 2000;
    uint64_t start = time_ns();
    for (int i = 0; i < frames; i++) machine_frame(1, 1);
    double seconds = (double)(time_ns() - start) / 1e9;
    double fps = frames / seconds;
    double real = (double)machine_clock_hz / machine_frame_tstates;
    printf("48K BASIC loop, %d frames in %.3f s\n", frames, seconds);
    printf("%.1f frames per second\n", fps);
    printf("%.1f x real time\n", fps / real);
    bitmap_free(app_screen);
    return 0;
}
