// fastload_bench: the program's own main loop in a real window while a
// standard-speed TZX (a 24,000-byte program) loads on the 48K with fast tape
// loading: emulated frames per wall-clock second, the presents made, and the
// time to the end of the tape. Target: at least 20x real time (1,000 frames
// a second) on software OpenGL (Xvfb + Mesa llvmpipe). Without a display it
// says so and ends.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "host/window.h"
#include "machine/machine.h"
#include "media/loader.h"
#include "media/tape.h"

enum { BENCH_DATA = 24000 };

static void put16(std::vector<uint8_t> &v, unsigned x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

// A standard-speed data block (TZX block 0x10): flag, bytes, parity.
static void tzx_block(std::vector<uint8_t> &tzx, uint8_t flag, const std::vector<uint8_t> &data, unsigned pause)
{
    tzx.push_back(0x10);
    put16(tzx, pause);
    put16(tzx, (unsigned)data.size() + 2);
    uint8_t parity = flag;
    tzx.push_back(flag);
    for (uint8_t b : data) {
        tzx.push_back(b);
        parity ^= b;
    }
    tzx.push_back(parity);
}

// A program header (no auto-start) and its body.
static std::vector<uint8_t> bench_tape(std::vector<uint8_t> &body)
{
    std::vector<uint8_t> tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    body.resize(BENCH_DATA);
    for (size_t i = 0; i < body.size(); i++) body[i] = (uint8_t)(i * 7 + 3);
    std::vector<uint8_t> header = {0};
    for (const char *p = "fastload  "; *p; p++) header.push_back((uint8_t)*p);
    put16(header, BENCH_DATA);
    put16(header, 32768);
    put16(header, BENCH_DATA);
    tzx_block(tzx, 0x00, header, 1000);
    tzx_block(tzx, 0xFF, body, 1000);
    return tzx;
}

int main(void)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!window_display_available()) {
        printf("fastload_bench: skipped: no display can be opened (run it under X or Xvfb)\n");
        return 0;
    }
    settings_defaults();
    ZX = 48;
    ZX_RESUME = 0;
    ZX_PAUSE = 0;
    ZX_FASTTAPE = 1;
    ZX_ZOOM = 2;

    std::vector<uint8_t> body;
    std::vector<uint8_t> tzx = bench_tape(body);
    char path[] = "/tmp/vorlunex-fastload-XXXXXX.tzx";
    int fd = mkstemps(path, 4);
    if (fd < 0 || write(fd, tzx.data(), tzx.size()) != (ssize_t)tzx.size()) {
        printf("fastload_bench: cannot write %s\n", path);
        return 1;
    }
    close(fd);

    app_install_services();
    app_open_display("Vorlunex fastload bench");
    if (!machine_set_model(48, 0)) {
        printf("fastload_bench: skipped: no 48K ROM image\n");
        unlink(path);
        return 0;
    }
    int opened = media_open(path, 0);
    unlink(path);
    if (!opened || !tape_inserted()) {
        printf("fastload_bench: the tape did not load\n");
        return 1;
    }

    // Passes until the deck has played its last record, or stopped by itself
    // near the end of the tape (at most ten minutes).
    long long frames = 0;
    int64_t start = time_ns(), last_report = start;
    long long frames_at_report = 0, presents_at_report = 0;
    double emulated_per_frame = 1.0 / app_model_rate();
    while (tape_deck.index < tape_deck.count && !(tape_progress() > 0.95 && !tape_is_playing()) &&
           time_ns() - start < 600 * (int64_t)1000000000) {
        app_frame();
        frames++;
        int64_t now = time_ns();
        if (now - last_report >= 5 * (int64_t)1000000000) {
            double span = (now - last_report) / 1e9;
            printf("  %5.1f s: %.0f frames and %.0f presents a second, tape at %.0f %%\n", (now - start) / 1e9,
                   (frames - frames_at_report) / span, (app_present_count - presents_at_report) / span,
                   100.0 * tape_progress());
            fflush(stdout);
            last_report = now;
            frames_at_report = frames;
            presents_at_report = app_present_count;
        }
    }
    double wall = (time_ns() - start) / 1e9;
    double emulated = frames * emulated_per_frame;
    int loaded = memcmp(machine_read_page[1] + (23755 - 0x4000), body.data(), 64) == 0;
    printf("fastload_bench: %lld frames (%.1f s emulated) in %.2f s: %.0f frames a second, %.1fx real time\n", frames,
           emulated, wall, frames / wall, emulated / wall);
    printf("fastload_bench: end of the tape after %.2f s; program %s\n", wall, loaded ? "loaded" : "NOT LOADED");
    printf("fastload_bench: %s (target at least 1,000 frames a second)\n",
           frames / wall >= 1000 ? "within target" : "BELOW TARGET");
    if (app_window) bitmap_free(app_window);
    return 0;
}
