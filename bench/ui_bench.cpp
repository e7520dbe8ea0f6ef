// ui_bench: what one ui_compose costs (with the UI layer's clear that the main
// loop makes before it), at three window sizes, idle (panels out, no menu)
// and busy (panels in, a tooltip, the model menu open, a tape playing, the
// state strip filled), in microseconds, as a share of the 19.97 ms frame and
// against one emulated 48K frame timed in the same run, and the heap
// allocations per call. Targets at 960 x 540: idle <= 1 %, busy <= 5 %, no
// allocation.
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "app/frame.h"
#include "app/ui_compose.h"
#include "host/bitmap.h"
#include "host/font.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "media/tape.h"

// --- counting allocations -------------------------------------------------------
// The program's allocator calls pass through here; while counting is on each
// one is counted.

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void __libc_free(void *p);

static int bench_counting;
static long bench_allocations;

extern "C" void *malloc(size_t size)
{
    if (bench_counting) bench_allocations++;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size)
{
    if (bench_counting) bench_allocations++;
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size)
{
    if (bench_counting) bench_allocations++;
    return __libc_realloc(p, size);
}
extern "C" void free(void *p) { __libc_free(p); }

// --- the states ----------------------------------------------------------------

static const double FRAME_US = 19970.0;

static std::vector<uint32_t> bench_picture;

// The picture the loop leaves in the window: a copied screen over black.
static void bench_window(int w, int h)
{
    bitmap_free(app_window);
    app_window = tigrBitmap(w, h);
    bench_picture.assign((size_t)w * h, 0xFF000000u);
    for (int y = 0; y < APP_SCREEN_H && y < h; y++)
        for (int x = 0; x < APP_SCREEN_W && x < w; x++)
            bench_picture[(size_t)y * w + x] = tigr_to_u32(app_screen->pix[(size_t)y * APP_SCREEN_W + x]);
    ui_layers_create();
}

static void bench_pointer(int x, int y)
{
    ui.mouse_x = x;
    ui.mouse_y = y;
    ui.left = ui.right = ui.click = ui.buttons = 0;
    ui_prev_buttons = 0;
}

// The layer's clear of the main loop and the composition; the picture is put
// back first (not timed).
static double bench_passes(int passes)
{
    int64_t total = 0;
    for (int i = 0; i < passes; i++) {
        memcpy(app_window->pix, bench_picture.data(), bench_picture.size() * 4);
        int64_t t0 = time_ns();
        bitmap_clear_dirty(ui_layer);
        ui_compose("");
        total += time_ns() - t0;
    }
    return (double)total / passes / 1e3;
}

// The deck's model menu as it opens.
static void bench_model_menu(void)
{
    static int model = 1, speed = 2, ahead = 0;
    menu_clear("- Toggle Model -");
    menu_add(1, "<\x17 ", "-Change 48K ROM-\n(Click, then cancel dialog to use default ROM)", NULL, "3");
    menu_add_choice(0,
                    "<  ZX Spectrum \x05" "16K|  ZX Spectrum \x05" "48K|  ZX Spectrum \x05" "128K|  ZX Spectrum \x05+2|"
                    "  ZX Spectrum \x05+2A|  ZX Spectrum \x05+3|  ZX \x05Pentagon",
                    NULL, &model, 0, 6);
    menu_add_spacer();
    menu_add_spacer();
    menu_add_choice(0,
                    "<CPU speed \x05" "50%%|CPU speed \x05" "60%%|CPU speed \x05" "100%%|CPU speed \x05" "120%%|"
                    "CPU speed \x05" "150%%|CPU speed \x05" "200%%|CPU speed \x05" "400%%",
                    NULL, &speed, 0, 6);
    menu_add_spacer();
    menu_add_spacer();
    menu_add_choice(0, "<Run-Ahead \x05x1|Run-Ahead \x05x2|Run-Ahead \x05x3", NULL, &ahead, 0, 2);
    menu_add_spacer();
    menu_add_spacer();
    menu_add(1, "OK\n", NULL, NULL, NULL);
}

// Three long blocks, playing, with the counter on.
static void bench_tape(void)
{
    static uint8_t block[6914];
    block[0] = 0xFF;
    tape_clear();
    for (int i = 0; i < 3; i++) tape_add_rom_block(block, sizeof block, 3223);
    tape_finish();
    tape_play(1);
    ZX_TAPECOUNTER = 1;
}

struct figures {
    double us;
    double allocations;
};

static figures bench_state(int busy)
{
    menu_clear(NULL);
    if (busy) {
        bench_tape();
        for (int k = 0; k < 10; k++) machine_slot_save(k);
        bench_pointer(5, 5);   // over the browser button: panels in, its tooltip up
        bench_model_menu();
    } else {
        tape_clear();
        bench_pointer(app_window->w / 2, app_window->h / 2);
    }
    // Settle: panels, the menu's fade, ring strings, thumbnails; idle waits
    // out the last tooltip too.
    int64_t settle = time_ns();
    do bench_passes(10);
    while (!busy && time_ns() - settle < 300000000);
    // Enough passes that every string of the ring of formatted texts has
    // been made once (its first use allocates).
    bench_passes(400);
    bench_allocations = 0;
    bench_counting = 1;
    const int passes = 40;
    double best = 1e30;
    for (int round = 0; round < 8; round++) {
        double us = bench_passes(passes);
        if (us < best) best = us;
    }
    bench_counting = 0;
    figures f = {best, (double)bench_allocations / (8 * passes)};
    if (busy) bench_model_menu();   // a click may have closed it; reopened for the next size
    return f;
}

int main(void)
{
    ZX_RF = 0;
    ZX_WAVES = 0;
    ZX_BROWSER = 1;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    if (!machine_set_model(48, 0)) {
        printf("ui_bench: the 48K cannot start\n");
        return 1;
    }
    for (int i = 0; i < 200; i++) app_emulate(0, 1);   // past the boot

    double best_frame = 1e30;
    for (int round = 0; round < 10; round++) {
        int64_t t0 = time_ns();
        for (int i = 0; i < 20; i++) app_emulate(0, 1);
        double us = (double)(time_ns() - t0) / 20 / 1e3;
        if (us < best_frame) best_frame = us;
    }
    printf("ui_bench: one emulated 48K frame %.1f us\n", best_frame);

    // The counting itself: opening a menu allocates its rows.
    bench_counting = 1;
    bench_model_menu();
    bench_counting = 0;
    if (!bench_allocations) {
        printf("ui_bench: allocations are not seen by the counter\n");
        return 1;
    }

    const int sizes[][2] = {{384, 303}, {960, 540}, {1920, 1080}};
    int ok = 1;
    for (const auto &size : sizes) {
        bench_window(size[0], size[1]);
        for (int busy = 0; busy < 2; busy++) {
            figures f = bench_state(busy);
            double share = f.us / FRAME_US * 100;
            printf("ui_bench: %4d x %4d %-4s %8.1f us per ui_compose = %5.2f %% of the 19.97 ms frame, %6.1f %% of "
                   "an emulated frame, %.2f allocations per call\n",
                   size[0], size[1], busy ? "busy" : "idle", f.us, share, f.us / best_frame * 100, f.allocations);
            if (size[0] == 960) {
                double limit = busy ? 5.0 : 1.0;
                if (share > limit || f.allocations > 0) ok = 0;
                printf("ui_bench: target at 960 x 540 %s: <= %.0f %% and no allocation: %s\n", busy ? "busy" : "idle",
                       limit, share <= limit && f.allocations == 0 ? "met" : "MISSED");
            }
        }
    }
    printf("ui_bench: %s\n", ok ? "within targets" : "ABOVE TARGET");
    return 0;
}
