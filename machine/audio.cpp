// The audio step: beeper, AY cores and the per-sample mix.
#include "machine/audio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/state.h"
#include "machine/z80.h"

beeper_state machine_beeper;
ay_fast_state machine_ay_fast[2];
ayumi_state machine_ayumi[2];
uint8_t machine_ay_divider = 255;
float audio_levels[AUDIO_LEVELS];

// The accurate core's clock rate for a step of 0.125: one frame (16 T-states,
// 8 chip clocks) is one tone tick on every model.
static const double AYUMI_CLOCK_RATE = 352800.0;

static void sfx_from_machine(uint32_t id, int repeats) { sfx_play(id, repeats); }

// The machine calls the sound set-up through its hooks; filling them when the
// program starts gives every program that links the machine its sound.
static int machine_sound_hooked = [] {
    machine_sound_configure = machine_sound_setup;
    machine_sound_reset = machine_sound_clear;
    machine_ay_latch = machine_sound_latch;
    machine_ay_write = machine_sound_write;
    machine_sfx_play = sfx_from_machine;
    // The chips' records are registered by the state module; the levels the
    // cores last wrote travel with them.
    state_register("audio.levels", audio_levels, sizeof audio_levels, NULL);
    return 1;
}();

void machine_sound_setup(void)
{
    (void)machine_sound_hooked;
    beeper_setup(&machine_beeper, machine_clock_hz, AUDIO_RATE, 0.25f);
    for (int i = 0; i < 2; i++) ay_fast_setup(&machine_ay_fast[i], machine_clock_hz / 2, AUDIO_RATE, 1.0f);
    if (!ayumi_configure(&machine_ayumi[0], 1, AYUMI_CLOCK_RATE, AUDIO_RATE)) {
        fprintf(stderr, "%s\n", AYUMI_CONFIGURE_ERROR);
        alert("Warning", AYUMI_CONFIGURE_ERROR);
        exit(-1);
    }
    static const double pans[3] = {0.1, 0.5, 0.9};
    for (int n = 0; n < 3; n++) ayumi_pan(&machine_ayumi[0], n, pans[n], 1);
    machine_ayumi[1] = machine_ayumi[0];
    machine_ay_divider = 255;
    memset(audio_levels, 0, sizeof audio_levels);
}

void machine_sound_clear(void)
{
    beeper_clear(&machine_beeper);
    static const int zero[14] = {0};
    for (int i = 0; i < 2; i++) {
        ayumi_load_regs(&machine_ayumi[i], zero);
        ay_fast_clear(&machine_ay_fast[i]);
    }
    memset(audio_levels, 0, sizeof audio_levels);
    sfx_reset();
    audio_reset();
}

void machine_sound_latch(int chip, int reg)
{
    ay_fast_bus(&machine_ay_fast[chip & 1], pin_set_data(PIN_BDIR | PIN_BC1, (uint8_t)reg));
}

void machine_sound_write(int chip, int reg, uint8_t value)
{
    chip &= 1;
    ay_fast_write(&machine_ay_fast[chip], reg, value);
    ayumi_write(&machine_ayumi[chip], ay_regs[chip], reg);
}

// The AY chips over m T-states: the fast core ticks on even divider values,
// the accurate core makes a frame when the low four bits are all 1.
static void ay_advance(int m)
{
    int d = machine_ay_divider;
    machine_ay_divider = (uint8_t)(d + m);
    if (ZX < 128) return;
    int turbo = ZX_TURBOSOUND != 0;
    if (ZX_AY == 1) {
        int ticks = (d & 1) ? m / 2 : (m + 1) / 2;
        if (ticks <= 0) return;
        ay_fast_run(&machine_ay_fast[0], ticks, &audio_levels[1]);
        if (turbo) ay_fast_run(&machine_ay_fast[1], ticks, &audio_levels[4]);
    } else if (ZX_AY == 2) {
        int frames = (d + m) / 16 - d / 16;
        if (frames <= 0) return;
        ayumi_run_frames(&machine_ayumi[0], frames, &audio_levels[1]);
        if (turbo) ayumi_run_frames(&machine_ayumi[1], frames, &audio_levels[4]);
    }
}

static inline float ayumi_mono(ayumi_state *s)
{
    ayumi_dc_filter(s);
    return s->left + s->right;
}

// The AY term of the mix; chip 1 counts twice without TurboSound. Made at
// every sample, pushed or not, so the filters advance in hidden frames too.
static float ay_term(void)
{
    if (ZX < 128) return 0;
    int turbo = ZX_TURBOSOUND != 0;
    if (ZX_AY == 1) {
        float a = machine_ay_fast[0].sample;
        return (a + (turbo ? machine_ay_fast[1].sample : a)) / 2;
    }
    if (ZX_AY == 2) {
        float a = ayumi_mono(&machine_ayumi[0]);
        return (a + (turbo ? ayumi_mono(&machine_ayumi[1]) : a)) / 2;
    }
    return 0;
}

static void sample_due(void)
{
    int ear = (machine_fe >> 4) & 1, mic = (machine_fe >> 3) & 1, tape = machine_ear_in != 0;
    beeper_sample(&machine_beeper, ear, mic ^ tape);
    float ay = ay_term();
    if (!app_frame_visible) return;
    if (ZX < 128 || !ZX_TURBOSOUND || (ZX_AY != 1 && ZX_AY != 2)) audio_levels[4] = audio_levels[5] = audio_levels[6] = 0;
    if (ZX < 128 || (ZX_AY != 1 && ZX_AY != 2)) audio_levels[1] = audio_levels[2] = audio_levels[3] = 0;
    float sample = machine_beeper.sample;
    audio_levels[0] = sample;
    float mono = ZX_AY ? (sample * 0.75f + ay * 0.25f) * 0.98f : 0.0f;
    audio_push(mono, audio_levels, 1);
}

void machine_audio_run(int n)
{
    while (n > 0) {
        int k = beeper_until_sample(&machine_beeper);
        if (k > n) {
            ay_advance(n);
            beeper_skip(&machine_beeper, n);
            return;
        }
        ay_advance(k);
        beeper_skip(&machine_beeper, k - 1);
        sample_due();
        n -= k;
    }
}

void machine_audio_step(void) { machine_audio_run(1); }
