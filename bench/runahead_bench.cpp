// runahead_bench: the cost of one main-loop pass at run-ahead 2 (two hidden
// frames, slot 10 saved and restored, one shown frame) in multiples of one
// plain drawn frame. Target: below 3.3.
#include <stdio.h>

#include "app/frame.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "machine/ula.h"

static double seconds_per_pass(int level, int passes)
{
    int64_t t0 = time_ns();
    for (int i = 0; i < passes; i++) app_emulate(level, 1);
    return (double)(time_ns() - t0) / 1e9 / passes;
}

int main(void)
{
    const int models[] = {48, 128, 129};
    const int batch = 50, rounds = 40;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    ZX_RF = 0;
    int worst_ok = 1;
    for (int model : models) {
        if (!machine_set_model(model, 0)) continue;
        for (int i = 0; i < 200; i++) machine_frame(-1, 1);  // past the boot
        seconds_per_pass(2, 50);                               // warm the slot
        // Short interleaved batches, the fastest of each kind: the other
        // load of the host hits both kinds alike.
        double best_plain = 1e9, best_ahead = 1e9, best_hidden = 1e9, best_slots = 1e9;
        for (int round = 0; round < rounds; round++) {
            double plain = seconds_per_pass(0, batch);
            double ahead = seconds_per_pass(2, batch);
            int64_t t0 = time_ns();
            for (int i = 0; i < batch; i++) machine_frame(-1, 1);
            double hidden = (double)(time_ns() - t0) / 1e9 / batch;
            t0 = time_ns();
            for (int i = 0; i < batch; i++) {
                machine_slot_save(10);
                machine_slot_load(10);
            }
            double slots = (double)(time_ns() - t0) / 1e9 / batch;
            if (plain < best_plain) best_plain = plain;
            if (ahead < best_ahead) best_ahead = ahead;
            if (hidden < best_hidden) best_hidden = hidden;
            if (slots < best_slots) best_slots = slots;
        }
        printf("model %3d: hidden frame %.3f ms, slot save + load %.3f ms\n", model, best_hidden * 1e3,
               best_slots * 1e3);
        double ratio = best_ahead / best_plain;
        if (ratio >= 3.3) worst_ok = 0;
        printf("model %3d: plain frame %.3f ms, run-ahead 2 pass %.3f ms = %.2f plain frames (target < 3.3)\n", model,
               best_plain * 1e3, best_ahead * 1e3, ratio);
    }
    printf("runahead_bench: %s\n", worst_ok ? "within target" : "ABOVE TARGET");
    return 0;
}
