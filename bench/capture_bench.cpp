// capture_bench: what video recording costs the main loop. The built-in
// MPEG-1 writer encodes on the main thread: milliseconds per frame of the
// canvas (the 48K's start screen after 150 frames) and of a 1920 x 1080
// window (the canvas scaled up), as a share of the 20 ms frame (the fastest
// of five rounds). The external
// encoder gets its frames through a queue: the main thread's cost of handing
// one canvas frame over (measured with an encoder that only reads, at the
// frame rate's pace), and how fast ffmpeg itself takes 500 canvas frames.
// Targets: canvas <= 1 ms (5 %), 1920 x 1080 < 20 ms, hand-over <= 0.2 ms,
// ffmpeg >= 100 frames/s.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/mpeg1.h"
#include "app/videorec.h"
#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ula.h"

static double ms_since(int64_t t0) { return (double)(time_ns() - t0) * 1e-6; }

static void bench_mpeg1(const uint8_t *pixels, int w, int h, int frames)
{
    FILE *sink = fopen("/dev/null", "wb");
    if (!sink) return;
    mpeg1_write_frame(sink, pixels, w, h, 50);   // warm up
    // The fastest of five rounds: on a busy machine the slower ones measure
    // the other programs.
    double ms = 1e30;
    for (int round = 0; round < 5; round++) {
        int64_t t0 = time_ns();
        for (int i = 0; i < frames; i++) mpeg1_write_frame(sink, pixels, w, h, 50);
        double t = ms_since(t0) / frames;
        if (t < ms) ms = t;
    }
    fclose(sink);
    printf("mpeg1 %dx%d %.2f ms/frame (%.1f %% of 20 ms)\n", w, h, ms, ms / 20.0 * 100.0);
}

// Records `frames` canvas frames through whatever ffmpeg PATH finds, the
// main thread sleeping `pace_us` between frames; the main thread's time
// per frame and the whole run's frames per second (stop included).
static int bench_encoder(const char *path, int frames, int pace_us, double *handover_ms, double *fps)
{
    if (videorec_start(path, app_screen->w, app_screen->h, 50) != VIDEOREC_ENCODER) return 0;
    double spent = 0;
    int64_t t0 = time_ns();
    for (int i = 0; i < frames; i++) {
        int64_t f0 = time_ns();
        videorec_frame(app_screen->pix, app_screen->w, app_screen->h);
        spent += ms_since(f0);
        if (pace_us) usleep((useconds_t)pace_us);
    }
    int ok = videorec_active() && videorec_stop();
    *handover_ms = spent / frames;
    *fps = frames / (ms_since(t0) / 1000.0);
    return ok;
}

int main(void)
{
    // The canvas of a started 48K.
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    ZX = 48;
    machine_configure(0);
    for (int i = 0; i < 150; i++) machine_frame(1, 1);
    const int w = app_screen->w, h = app_screen->h;
    bench_mpeg1((const uint8_t *)app_screen->pix, w, h, 100);

    // A 1920 x 1080 window: the canvas scaled by 5, cut to 1,080 rows.
    const int W = 1920, H = 1080;
    std::vector<TPixel> big((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) big[(size_t)y * W + x] = app_screen->pix[(size_t)(y / 5) * w + x / 5];
    bench_mpeg1((const uint8_t *)big.data(), W, H, 10);

    // The hand-over, with an encoder that reads everything at once.
    char folder[] = "/tmp/capture-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string fake = std::string(folder) + "/ffmpeg";
    FILE *script = fopen(fake.c_str(), "w");
    if (!script) return 1;
    fputs("#!/bin/sh\nexec /bin/cat > /dev/null\n", script);
    fclose(script);
    chmod(fake.c_str(), 0755);
    const char *old_path = getenv("PATH");
    std::string saved = old_path ? old_path : "";
    setenv("PATH", folder, 1);
    double handover = 0, fps = 0;
    std::string out = std::string(folder) + "/v.mp4";
    if (bench_encoder(out.c_str(), 200, 2000, &handover, &fps))
        printf("hand-over %dx%d %.3f ms/frame (main thread, to the encoder queue)\n", w, h, handover);
    else
        printf("hand-over: the stand-in encoder did not run\n");

    // ffmpeg itself.
    setenv("PATH", saved.c_str(), 1);
    if (videorec_has_encoder()) {
        if (bench_encoder(out.c_str(), 500, 0, &handover, &fps))
            printf("ffmpeg 500 frames %dx%d %.0f frames/s (main thread %.3f ms/frame, waits included)\n", w, h, fps,
                   handover);
        else
            printf("ffmpeg: the recording failed\n");
    } else {
        printf("ffmpeg: not on PATH\n");
    }
    unlink(out.c_str());
    unlink(fake.c_str());
    rmdir(folder);
    bitmap_free(app_screen);
    return 0;
}
