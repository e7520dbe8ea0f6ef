// Pacing, the flash phase and run-ahead: the part of a pass that the tests
// and benchmarks run without a window.
#include "app/frame.h"

#include <string.h>

#include "host/audio.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/state.h"
#include "machine/ula.h"
#include "media/tap.h"
#include "media/tape.h"
#include "media/tape_auto.h"

float app_frame_dt;
uint8_t app_frame_count;


static int pace_started;        // a stamp was taken
static int64_t pace_stamp;      // end of the previous pass (ns)
static int64_t pace_deadline;   // end of the previous pass on the grid (ns)
static int pace_on_grid;        // the previous pass was paced
static float pace_unpaced;      // seconds of unpaced passes since the last flash flip

double app_model_rate(void)
{
    if (machine_clock_hz <= 0 || machine_frame_tstates <= 0) return 50.0;
    return (double)machine_clock_hz / (double)machine_frame_tstates;
}

double app_pace_target(int browser)
{
    int percent = ZX_FPSMUL;
    if (browser && percent <= 0) percent = 100;
    // At normal speed the rate follows the sound output, so its queue neither
    // grows (latency, dropped samples) nor runs dry.
    double trim = percent == 100 ? audio_rate_trim() : 1.0;
    return app_model_rate() * (double)percent / 100.0 * trim;
}

double app_present_interval = 1.0 / 60;
long long app_present_count;
static int present_next = 1;     // the next pass presents
static int present_started;      // a picture was shown at present_last
static int64_t present_last;     // time of the last shown picture (ns)

void app_present_rate(int hz)
{
    app_present_interval = 1.0 / (hz > 0 && hz < 60 ? hz : 60);
}

int app_frame_shown(int paced, int64_t now)
{
    int shown = paced || !present_started || now - present_last >= (int64_t)(app_present_interval * 1e9);
    if (shown) {
        present_last = now;
        present_started = 1;
    }
    present_next = shown;
    return shown;
}

int app_frame_is_shown(void) { return present_next; }

int app_present_due(void)
{
    if (present_next) app_present_count++;
    return present_next;
}

void app_pace_reset(void)
{
    present_next = 1;
    pace_started = 0;
    pace_on_grid = 0;
    pace_unpaced = 0;
}

void app_pace(int paced, int browser)
{
    int64_t now = time_ns();
    if (!pace_started) {
        pace_started = 1;
        pace_stamp = now;
        pace_on_grid = 0;
    }
    if (paced) {
        double target = app_pace_target(browser);
        int64_t period = (int64_t)(1e9 / (target > 0 ? target : 1.0));
        // The grid continues from the previous paced pass; a pass that follows
        // unpaced ones, or one that fell too far behind, starts it afresh.
        int64_t deadline = pace_on_grid ? pace_deadline + period : pace_stamp + period;
        if (now - deadline > (int64_t)(APP_PACE_RESYNC * 1e9)) deadline = now;
        // A late pass goes straight on: yielding here would hand the
        // processor to whoever is busy and make it later still.
        int64_t wait = deadline - now;
        if (wait > 0) time_sleep((double)wait / 1e9);
        pace_deadline = deadline;
        pace_on_grid = 1;
        now = time_ns();
    } else {
        pace_on_grid = 0;
    }
    double elapsed = (double)(now - pace_stamp) / 1e9;
    pace_stamp = now;
    app_frame_dt = (float)elapsed;
    if (!paced) {
        // FLASH keeps a real-time rhythm while the passes run unpaced.
        pace_unpaced += (float)elapsed;
        if (pace_unpaced >= 0.32f) {
            pace_unpaced = 0;
            app_flash_phase ^= 1;
        }
    }
}

void app_flash_tick(int fast)
{
    app_frame_count++;
    if (!(app_frame_count & 15) && !fast) app_flash_phase ^= 1;
}

void app_emulate(int level, int run) { app_emulate_shown(level, run, 1); }

void app_emulate_shown(int level, int run, int shown)
{
    // Hidden frames would use up a recording's frames (slot 10 does not take
    // its reader back), and would record frames that are then taken back.
    if (machine_rzx_playing || machine_rzx_recording) level = 0;
    int draw = shown || !run ? 1 : -1;
    // Without running, every frame would redraw the same picture.
    if (level <= 0 || !run) {
        app_frame_visible = 1;
        machine_frame(draw, run);
        return;
    }
    app_frame_visible = 0;
    machine_frame(-1, run);
    // The slot carries the tape deck and its automation, so a playing tape
    // does not run on through the frames that are taken back.
    machine_slot_save(10);
    if (level >= 2) machine_frame(-1, run);
    app_frame_visible = 1;
    machine_frame(draw, run);
    machine_slot_load(10);
}

int app_fast_forward(const app_fast_inputs *in)
{
    if (in->browser) return 0;
    if (in->max_speed || (!in->embedded && in->focused && in->right_shift)) return 1;
    // A pulse tape resting on a stop record waits for the user.
    if (!in->flash && in->pulse_records > 100 && in->at_stop) return 0;
    if (in->fast_tape && in->tape_playing && ((in->pc >= 0x0500 && in->pc <= 0x05FF) || in->fe_rate >= 41)) return 1;
    return in->fast_tape && in->disk_busy;
}

static const char *frame_base(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/') base = p + 1;
    return base;
}

int app_keep_running(const char *r, const char *title)
{
    if (!r || !title || !strcmp(r, title)) return 0;
    const char *a = frame_base(r), *b = frame_base(title);
    size_t n = strlen(a);
    if (n < 9 || n != strlen(b)) return 0;
    int sum = 0;
    for (size_t i = 0; i < n; i++) sum += (int8_t)a[i] - (int8_t)b[i];
    return sum == 1 || sum == -1;
}

void app_keyboard_release(void)
{
    for (int row = 1; row <= 4; row++)
        for (int half = 1; half <= 2; half++) machine_keyboard[row][half] = 0xFF;
}

int app_loader_fe_rate(void) { return loader_fe_rate; }

void app_tape_read(app_tape_view *t)
{
    memset(t, 0, sizeof *t);
    t->inserted = tape_inserted();
    t->playing = tape_is_playing();
    t->flash = tape_flash_mode();
    t->pulse_records = t->flash ? 0 : tape_deck.count;
    t->index = tape_deck.index;
    t->kind = tape_current_kind();
    t->ear_high = tape_ear_level();
}

void app_tape_restore(long long index)
{
    if (index < 0 || index >= tape_deck.count || tape_flash_mode()) return;
    tape_seek((int)index);
}

void app_turbo_rom(void)
{
    if (ZX_TURBOROM && !(machine_rom_patches & 1)) tape_turbo_rom_patch();
}
