// The accurate AY-3-8910 / YM2149 core: the chip stepped on its tone clock
// (chip clock / 8), the channels panned with equal-power gains, the output
// band-limited by a 192-tap low-pass FIR that is evaluated only when the mix
// takes a sample (decimation), and DC removed from those samples by their
// running means over the last 1,024 (about 23 ms).
//
// The machine runs one output frame every 16 T-states, which is 8 chip
// clocks (the chip runs at half the CPU clock), so one frame is one tone
// tick on every model. Frames thus come at CPU clock / 16 (about 220 kHz);
// the FIR passes up to about 18 kHz and stops from about 24 kHz, so the
// 44,100 Hz samples the mix takes from it do not alias.
#pragma once
#include <stdint.h>

enum { AYUMI_FIR_TAPS = 192, AYUMI_DC_SAMPLES = 1024 };

typedef struct ayumi_channel {
    int tone_period;        // 1-4095
    int tone_counter;
    int tone_bit;
    int tone_off, noise_off, env_on;
    int volume;             // 0-15
    float pan_left, pan_right;
} ayumi_channel;

typedef struct ayumi_state {
    ayumi_channel ch[3];
    int noise_period;       // 1-31
    int noise_counter;
    int noise_toggle;
    uint32_t noise_shift;   // 17 bits
    int env_period;         // 1-65535
    int env_counter;
    int env_shape;          // 0-15
    int env_step;           // 0-63 (two halves of 32 levels)
    int env_holding;
    int ym;                 // 1: YM2149 output table (32 levels), 0: AY (16)
    double ticks_per_frame; // tone ticks per output frame (1 in the machine)
    double until_tick;      // frames to the next tick
    int stale;              // a setter ran: the frame values need recomputing
    float frame_levels[3];  // the last frame's channel values
    float frame_left, frame_right;
    float left, right;      // the last output sample, DC removed
    double dc_sum[2];
    int dc_pos;
    float dc_ring[2][AYUMI_DC_SAMPLES];
    // Filter input: the frames' panned left and right.
    int fir_pos;
    float fir_hist[2][2 * AYUMI_FIR_TAPS];
} ayumi_state;

// Output levels of the 32 envelope levels; a fixed volume v > 0 plays level
// 2v + 1, volume 0 is silent.
extern const float ayumi_ym_levels[32];
extern const float ayumi_ay_levels[32];

// Zeroes the record and sets it up; the step, clock / (rate x 64), must be
// below 1 (one frame then advances step x 8 tone ticks). 0 on failure.
int ayumi_configure(ayumi_state *s, int ym, double clock_rate, int sample_rate);
// Channel 0-2: left gain sqrt(1 - pan), right sqrt(pan) with equal power,
// else 1 - pan and pan.
void ayumi_pan(ayumi_state *s, int channel, double pan, int equal_power);
void ayumi_tone_period(ayumi_state *s, int channel, int period);
void ayumi_noise_period(ayumi_state *s, int period);
void ayumi_mixer(ayumi_state *s, int channel, int tone_off, int noise_off, int env_on);
void ayumi_volume(ayumi_state *s, int channel, int volume);
void ayumi_envelope_period(ayumi_state *s, int period);
// Restarts the envelope: at level 31 for shapes 0-3 and 8-11, else at 0.
void ayumi_envelope_shape(ayumi_state *s, int shape);
// All setters from R0-R13; R13 = 255 leaves the envelope alone.
void ayumi_load_regs(ayumi_state *s, const int regs[14]);
// Follows one register write of the chip (the whole register file given).
void ayumi_write(ayumi_state *s, const int regs[16], int reg);
// One output frame: the chip's tick, the channels' output-table values in
// out, their panned left and right into the output filter.
void ayumi_run_accurate(ayumi_state *s, float out[3]);
// `frames` frames, exactly as that many ayumi_run_accurate calls.
void ayumi_run_frames(ayumi_state *s, int frames, float out[3]);
// One output sample: the filter's band-limited left and right at the latest
// frame, each minus its mean over the last 1,024 samples, into left and right.
// The mix calls it once per 44,100 Hz sample.
void ayumi_dc_filter(ayumi_state *s);
