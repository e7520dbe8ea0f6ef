// The AY cores on their own: the 16 envelope shapes against the chip's
// description, the noise generator's period, an envelope restart at once, a
// lowered period taking effect at once, register masks, pans, band limiting
// and the configuration limits of the accurate core.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

#include "machine/ay_accurate.h"
#include "machine/ay_fast.h"
#include "machine/z80.h"

namespace {

// The envelope level at step k of a shape with `levels` steps per ramp, from
// the chip's description: bit 3 continue, bit 2 attack, bit 1 alternate,
// bit 0 hold; without continue the first ramp ends at 0 and holds.
int envelope_level(int shape, int k, int levels)
{
    int top = levels - 1;
    int attack = (shape >> 2) & 1, alternate = (shape >> 1) & 1, hold = shape & 1;
    if (!(shape & 8)) {
        hold = 1;
        alternate = attack;
    }
    int cycle = k / levels, pos = k % levels;
    if (cycle == 0) return attack ? pos : top - pos;
    if (hold) return (attack ^ alternate) ? top : 0;
    int rising = attack ^ (alternate & cycle & 1);
    return rising ? pos : top - pos;
}

// The noise bit read once per shift (next_bit) over two periods of 2^17 - 1:
// it repeats after that many shifts and holds 2^16 ones in each period; the
// period being prime, it is exactly that long.
template <typename F>
void expect_noise_period(F next_bit)
{
    const int M = (1 << 17) - 1;
    std::vector<uint8_t> bits;
    while ((int)bits.size() < 2 * M) bits.push_back(next_bit());
    int ones = 0;
    for (int i = 0; i < M; i++) {
        ASSERT_EQ(bits[i], bits[i + M]) << i;
        ones += bits[i];
    }
    EXPECT_EQ(ones, 1 << 16);
}

// A fast core with one output sample per tick.
void fast_chip(ay_fast_state *c)
{
    ay_fast_setup(c, 44100, 44100, 1.0f);
}

void fast_write(ay_fast_state *c, int reg, int value)
{
    ay_fast_bus(c, pin_set_data(PIN_BDIR | PIN_BC1, (uint8_t)reg));
    ay_fast_bus(c, pin_set_data(PIN_BDIR, (uint8_t)value));
}

TEST(AyFast, EnvelopeShapesFollowTheirLevels)
{
    const int period = 3;
    for (int shape = 0; shape < 16; shape++) {
        ay_fast_state c;
        fast_chip(&c);
        fast_write(&c, 7, 0x3F);    // tone and noise off: the channel sounds its level
        fast_write(&c, 8, 0x10);
        fast_write(&c, 11, period);
        float out[3];
        ay_fast_run(&c, 37, out);   // start between two envelope clocks
        fast_write(&c, 13, shape);
        int first = 16 - (int)(c.tick & 15);
        for (int t = 1; t <= first + 3 * 16 * 16 * period; t++) {
            ASSERT_TRUE(ay_fast_cycle(&c, out));
            // Envelope clocks so far (one per 16-tick boundary); a step per `period` of them.
            int clocks = t < first ? 0 : (t - first) / 16 + 1;
            int k = clocks / period;
            ASSERT_EQ(out[0], ay_fast_volumes[envelope_level(shape, k, 16)]) << "shape " << shape << " tick " << t;
        }
    }
}

TEST(AyFast, R13WriteRestartsAtStepZeroAtOnce)
{
    ay_fast_state c;
    fast_chip(&c);
    fast_write(&c, 7, 0x3F);
    fast_write(&c, 8, 0x10);
    fast_write(&c, 11, 200);
    fast_write(&c, 13, 4);      // rising: level 0 at step 0
    float out[3];
    ay_fast_run(&c, 5000, out);
    ASSERT_GT(out[0], 0.0f);
    fast_write(&c, 13, 4);      // restart: back to 0 in the very next sample
    ay_fast_cycle(&c, out);
    EXPECT_EQ(out[0], 0.0f);
    fast_write(&c, 13, 0);      // falling: 15 at once
    ay_fast_cycle(&c, out);
    EXPECT_EQ(out[0], 1.0f);
}

// With a lowered period the counters turn over at their next step instead of
// running on through the whole count.
TEST(AyFast, LoweredPeriodsTakeEffectAtOnce)
{
    float out[3];
    {
        ay_fast_state c;
        fast_chip(&c);
        fast_write(&c, 7, 0x3E);
        fast_write(&c, 8, 15);
        fast_write(&c, 0, 0);
        fast_write(&c, 1, 8);   // period 2048
        ay_fast_run(&c, 8 * 1000, out);
        float before = out[0];
        fast_write(&c, 1, 0);
        fast_write(&c, 0, 10);
        ay_fast_run(&c, 8, out);
        EXPECT_NE(out[0], before) << "tone flips at the next tone step";
        std::vector<float> seq;
        for (int t = 0; t < 80 * 4; t++) {
            ay_fast_cycle(&c, out);
            seq.push_back(out[0]);
        }
        int flips = 0;
        for (size_t i = 1; i < seq.size(); i++) flips += seq[i] != seq[i - 1];
        EXPECT_EQ(flips, 4);
    }
    {
        ay_fast_state c;
        fast_chip(&c);
        fast_write(&c, 7, 0x3F);
        fast_write(&c, 8, 0x10);
        fast_write(&c, 12, 1);      // envelope period 256 ...
        fast_write(&c, 13, 8);
        ay_fast_run(&c, 16 * 100, out);
        fast_write(&c, 12, 0);      // ... lowered to 1 without a restart
        fast_write(&c, 11, 1);
        ay_fast_run(&c, 16, out);
        float a = out[0];
        ay_fast_run(&c, 16, out);
        EXPECT_NE(out[0], a) << "the envelope steps every 16 ticks at once";
    }
}

TEST(AyFast, NoisePeriodIsTwoToTheSeventeenMinusOne)
{
    ay_fast_state c;
    // One output sample per noise shift: the shift comes every 2 x 31 x 8 ticks.
    ay_fast_setup(&c, 496 * 1000, 1000, 1.0f);
    fast_write(&c, 7, 0x37);        // channel A: noise only
    fast_write(&c, 8, 15);
    fast_write(&c, 6, 31);
    float out[3];
    expect_noise_period([&] {
        ay_fast_run(&c, 496, out);
        return out[0] > 0;
    });
}

// A run of ticks steps from sample to sample; it must leave the chip exactly
// where single ticks do, for every run length, also right after periods were
// lowered below their counters.
TEST(AyFast, RunsOfTicksMatchSingleTicks)
{
    struct {
        int mixer, volume_a, volume_b;
    } setups[] = {{0x3F, 0, 0}, {0x38, 0, 0}, {0x00, 0, 0}, {0x36, 9, 0}, {0x3F, 0x10, 0}, {0x00, 5, 0x10}};
    for (auto su : setups)
        for (int shape : {8, 9, 10, 11, 13, 15})
            for (int n = 1; n <= 700; n += (n < 80 ? 1 : 5)) {
                ay_fast_state a, b;
                ay_fast_setup(&a, 1773447, 44100, 1.0f);
                const int regs[][2] = {{0, 0x40}, {1, 1}, {2, 200}, {4, 77}, {6, 31}, {11, 90}, {13, shape}};
                for (auto r : regs) ay_fast_write(&a, r[0], (uint8_t)r[1]);
                float out_a[3] = {}, out_b[3] = {};
                ay_fast_run(&a, 3000, out_a);
                // Lowered periods, and the set-up under test.
                const int later[][2] = {{0, 1}, {1, 0}, {2, 2}, {4, 1}, {6, 1}, {11, 1}, {7, su.mixer}, {8, su.volume_a}, {9, su.volume_b}};
                for (auto r : later) ay_fast_write(&a, r[0], (uint8_t)r[1]);
                memcpy(&b, &a, sizeof a);
                memcpy(out_b, out_a, sizeof out_a);
                bool made_a = ay_fast_run(&a, n, out_a), made_b = false;
                for (int i = 0; i < n; i++) made_b |= ay_fast_cycle(&b, out_b);
                ASSERT_EQ(made_a, made_b);
                ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << "mixer " << su.mixer << " shape " << shape << " run " << n;
                ASSERT_EQ(memcmp(out_a, out_b, sizeof out_a), 0);
            }
}

TEST(AyFast, RegisterMasksAndToneZero)
{
    ay_fast_state c;
    fast_chip(&c);
    fast_write(&c, 1, 0xFF);
    fast_write(&c, 8, 0xFF);
    fast_write(&c, 13, 0xFF);
    EXPECT_EQ(c.regs[1], 0x0F);
    EXPECT_EQ(c.regs[8], 0x1F);
    EXPECT_EQ(c.regs[13], 0x0F);
    // Period 0 plays as 1: the tone bit flips every 8 ticks.
    fast_write(&c, 0, 0);
    fast_write(&c, 1, 0);
    fast_write(&c, 7, 0x3E);
    fast_write(&c, 8, 15);
    float out[3];
    ay_fast_run(&c, 8 - (c.tick & 7), out);
    for (int k = 0; k < 10; k++) {
        float v = out[0];
        ay_fast_run(&c, 7, out);
        ASSERT_EQ(out[0], v);
        ay_fast_run(&c, 1, out);
        ASSERT_NE(out[0], v);
    }
    // Both disabled: the channel holds its volume, which the 512-sample mean removes.
    fast_write(&c, 7, 0x3F);
    ay_fast_run(&c, 2000, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(c.sample, 0.0f, 1e-4f);
}

// --- accurate core ------------------------------------------------------------------------

void accurate_chip(ayumi_state *s)
{
    ASSERT_TRUE(ayumi_configure(s, 1, 352800, 44100));
    ayumi_pan(s, 0, 0.1, 1);
    ayumi_pan(s, 1, 0.5, 1);
    ayumi_pan(s, 2, 0.9, 1);
}

TEST(AyAccurate, EnvelopeShapesFollowTheirLevels)
{
    const int period = 2;
    for (int shape = 0; shape < 16; shape++) {
        static ayumi_state s;
        accurate_chip(&s);
        ayumi_mixer(&s, 0, 1, 1, 1);
        ayumi_envelope_period(&s, period);
        float out[3];
        for (int i = 0; i < 33; i++) ayumi_run_accurate(&s, out);
        ayumi_envelope_shape(&s, shape);
        // Frame j after the restart shows step j / period (32 levels per ramp).
        for (int j = 1; j <= 3 * 32 * period; j++) {
            ayumi_run_accurate(&s, out);
            ASSERT_EQ(out[0], ayumi_ym_levels[envelope_level(shape, j / period, 32)]) << "shape " << shape << " frame " << j;
        }
    }
}

TEST(AyAccurate, NoisePeriodAndRestartLevels)
{
    static ayumi_state s;
    accurate_chip(&s);
    ayumi_mixer(&s, 0, 1, 0, 0);
    ayumi_volume(&s, 0, 15);
    ayumi_noise_period(&s, 0);  // 0 plays as 1: a shift every 2 frames
    float out[3];
    expect_noise_period([&] {
        ayumi_run_accurate(&s, out);
        ayumi_run_accurate(&s, out);
        return out[0] > 0;
    });

    // A restart begins at level 31 for shapes 0-3 and 8-11, else at 0; R13 =
    // 255 in a register load leaves the envelope running.
    ayumi_mixer(&s, 0, 1, 1, 1);
    ayumi_envelope_period(&s, 1000);
    for (int shape = 0; shape < 16; shape++) {
        ayumi_envelope_shape(&s, shape);
        ayumi_run_accurate(&s, out);
        bool high = shape < 4 || (shape >= 8 && shape < 12);
        ASSERT_EQ(out[0], high ? 1.0f : 0.0f) << shape;
    }
    int regs[14] = {0};
    regs[7] = 0x3F;
    regs[8] = 0x10;
    regs[11] = 0xE8;
    regs[12] = 0x03;
    regs[13] = 255;
    for (int i = 0; i < 5000; i++) ayumi_run_accurate(&s, out);
    float running = out[0];
    ayumi_load_regs(&s, regs);
    ayumi_run_accurate(&s, out);
    EXPECT_EQ(out[0], running);
    regs[13] = 0;
    ayumi_load_regs(&s, regs);
    ayumi_run_accurate(&s, out);
    EXPECT_EQ(out[0], 1.0f);
}

// RMS of the DC-free output over a second of frames, one sample every 5.
void accurate_rms(ayumi_state *s, double *left, double *right)
{
    float out[3];
    double l = 0, r = 0;
    int n = 0;
    for (int f = 0; f < 221681; f++) {
        ayumi_run_accurate(s, out);
        if (f % 5 == 0) {
            ayumi_dc_filter(s);
            if (f > 20000) {
                l += s->left * s->left;
                r += s->right * s->right;
                n++;
            }
        }
    }
    *left = sqrt(l / n);
    *right = sqrt(r / n);
}

TEST(AyAccurate, EqualPowerPansAndBandLimit)
{
    const double gains[3][2] = {{sqrt(0.9), sqrt(0.1)}, {sqrt(0.5), sqrt(0.5)}, {sqrt(0.1), sqrt(0.9)}};
    double reference = 0;
    for (int n = 0; n < 3; n++) {
        static ayumi_state s;
        accurate_chip(&s);
        for (int k = 0; k < 3; k++) ayumi_mixer(&s, k, k != n, 1, 0);
        ayumi_volume(&s, n, 15);
        ayumi_tone_period(&s, n, 100);     // about 1.1 kHz
        double l, r;
        accurate_rms(&s, &l, &r);
        EXPECT_NEAR(l / r, gains[n][0] / gains[n][1], 0.01) << "channel " << n;
        // A square wave of amplitude 1/2 around its mean, through the gain.
        EXPECT_NEAR(l, 0.5 * gains[n][0], 0.02) << "channel " << n;
        if (n == 0) reference = l;
    }
    // Tones above the output band come out (nearly) silent instead of aliased.
    for (int period : {1, 2, 4}) {
        static ayumi_state s;
        accurate_chip(&s);
        ayumi_mixer(&s, 0, 0, 1, 0);
        ayumi_volume(&s, 0, 15);
        ayumi_tone_period(&s, 0, period);
        double l, r;
        accurate_rms(&s, &l, &r);
        EXPECT_LT(l, reference * 0.01) << "period " << period;
    }
}

// A run of frames skips ahead over counters that nobody hears; it must leave
// the chip exactly where single frames do, for every run length.
TEST(AyAccurate, RunsOfFramesMatchSingleFrames)
{
    struct {
        int mixer, volume_a, env_a;
    } setups[] = {{0x3F, 0, 0}, {0x38, 0, 0}, {0x00, 0, 0}, {0x36, 9, 0}, {0x3F, 0, 1}};
    for (auto su : setups)
        for (int shape : {8, 9, 10, 11, 13, 15})
            for (int n = 1; n <= 140; n++) {
                static ayumi_state a, b;
                accurate_chip(&a);
                int regs[14] = {1, 0, 2, 0, 3, 0, 1, su.mixer, su.volume_a | (su.env_a << 4), 0, 0, 1, 0, shape};
                ayumi_load_regs(&a, regs);
                float out_a[3], out_b[3];
                for (int i = 0; i < 7; i++) ayumi_run_accurate(&a, out_a);
                memcpy(&b, &a, sizeof a);
                ayumi_run_frames(&a, n, out_a);
                for (int i = 0; i < n; i++) ayumi_run_accurate(&b, out_b);
                ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << "mixer " << su.mixer << " shape " << shape << " run " << n;
                ASSERT_EQ(memcmp(out_a, out_b, sizeof out_a), 0);
            }
}

TEST(AyAccurate, ConfigureRefusesAStepOfOneOrMore)
{
    static ayumi_state s;
    EXPECT_TRUE(ayumi_configure(&s, 1, 352800, 44100));
    EXPECT_TRUE(ayumi_configure(&s, 1, 44100 * 64 - 1, 44100));
    EXPECT_FALSE(ayumi_configure(&s, 1, 44100 * 64, 44100));
    EXPECT_FALSE(ayumi_configure(&s, 1, 1000000, 0));
    // A fractional step keeps the tone's frequency: half a tick per frame halves it.
    ASSERT_TRUE(ayumi_configure(&s, 0, 176400, 44100));
    ayumi_mixer(&s, 0, 0, 1, 0);
    ayumi_volume(&s, 0, 15);
    ayumi_tone_period(&s, 0, 10);
    float out[3];
    int flips = 0;
    float last = -1;
    for (int f = 0; f < 4000; f++) {
        ayumi_run_accurate(&s, out);
        if (out[0] == 0.0f || out[0] == 1.0f) {
            if (last >= 0 && out[0] != last) flips++;
            last = out[0];
        }
    }
    EXPECT_EQ(flips, 4000 / 2 / 10);
}

}  // namespace
