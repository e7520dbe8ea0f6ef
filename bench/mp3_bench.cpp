// A 3-minute stereo 44,100 Hz track (made with sox and lame) chosen as MP3P
// does: decoded on the worker while the main thread runs 48K frames and the
// per-pass poll. Prints how many times faster than real time the decode ran,
// the longest main-loop pass while it ran, and the memory it took.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "app/mp3.h"
#include "host/bitmap.h"
#include "host/file.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "tests/mp3_fixture.h"

static double max_rss_mb(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

int main(void)
{
    std::string why = mp3_fixture_missing();
    if (!why.empty()) {
        printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const double seconds = 180;
    std::string path = mp3_sine("three_minutes", 44100, 2, seconds);
    size_t size = 0;
    uint8_t *data = path.empty() ? NULL : (uint8_t *)file_read(path.c_str(), &size);
    if (!data) {
        printf("could not make the track\n");
        return 1;
    }
    ZX_RF = 0;
    ZX_GRAIN = 0;
    ZX_AY = 1;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    if (!machine_set_model(48, 0)) return 1;
    for (int i = 0; i < 50; i++) machine_frame(1, 1);

    mp3_menu_from(data, size, path.c_str());
    double rss_before = max_rss_mb();
    int64_t start = time_ns(), longest = 0, longest_poll = 0;
    int passes = 0;
    mp3_play(mp3_row_argument(0));
    // Main-loop passes, unpaced, until the decode has come back and plays.
    while (mp3_result.status == MP3_NONE) {
        int64_t t = time_ns();
        machine_frame(1, 1);
        int64_t polled = time_ns();
        mp3_poll();
        int64_t end = time_ns(), pass = end - t;
        if (pass > longest) longest = pass;
        if (end - polled > longest_poll) longest_poll = end - polled;
        passes++;
    }
    double elapsed = (double)(time_ns() - start) / 1e9;
    const sfx_voice *v = sfx_find(SFX_MP3);
    if (mp3_result.status != MP3_PLAYING || !v) {
        printf("the track did not play (status %d)\n", mp3_result.status);
        return 1;
    }
    printf("%.0f s stereo 44,100 Hz MP3 (%zu bytes) to %d samples at 22,050 Hz in %.3f s\n", seconds, size, v->count,
           elapsed);
    printf("decode %.1f x real time\n", seconds / elapsed);
    printf("longest main-loop pass while it decodes %.2f ms (%d passes; the longest poll %.3f ms)\n", longest / 1e6,
           passes, longest_poll / 1e6);
    printf("peak memory grew %.1f MB (the 22,050 Hz result is %.1f MB)\n", max_rss_mb() - rss_before,
           v->count * sizeof(float) / 1048576.0);
    mp3_reset();
    bitmap_free(app_screen);
    return 0;
}
