// The fast AY core.
#include "machine/ay_fast.h"

#include <string.h>

#include "machine/ports.h"
#include "machine/z80.h"

// Turns register writes into three channel levels and a mono sample, counting whole ticks. A bus
// write reaches ay_fast_write, which refreshes the periods and mixer bits; ay_fast_cycle or
// ay_fast_run then moves the counters and calls ay_fast_output when a sample is due. Both advance
// the same tick and sample_counter, so their calls can be mixed. ay_fast_setup has to come first,
// since ay_fast_clear leaves the sample timing and noise register as they are.
const float ay_fast_volumes[16] = {
    0.0f,      0.009995f, 0.01445f,  0.021057f, 0.030701f, 0.045548f, 0.0645f,   0.107362f,
    0.126589f, 0.20499f,  0.29221f,  0.372839f, 0.492531f, 0.635325f, 0.805585f, 1.0f,
};

// Each shape is two halves of 16 steps: falling (F), rising (R), all 0 (L)
// or all 15 (H).
#define F 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0
#define R 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
#define L 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define H 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15
// Rows are R13, columns env_step. Step 31 is the level a holding shape keeps: shape 11 falls to 0,
// jumps to 15 and stays there, while shape 9 stays at 0.
const uint8_t ay_fast_envelopes[16][32] = {
    {F, L}, {F, L}, {F, L}, {F, L}, {R, L}, {R, L}, {R, L}, {R, L},
    {F, F}, {F, L}, {F, R}, {F, H}, {R, R}, {R, H}, {R, F}, {R, L},
};
#undef F
#undef R
#undef L
#undef H

static void ay_fast_defaults(ay_fast_state *c)
{
    for (int n = 0; n < 3; n++) c->ch[n].tone_period = 1;
    c->noise_period = 1;
    c->env_period = 1;
    c->env_hold_end = 1;
    c->env_step = 0;
}

void ay_fast_setup(ay_fast_state *c, int clock, int rate, float magnitude)
{
    memset(c, 0, sizeof *c);
    c->noise_shift = 1;
    ay_fast_defaults(c);
    c->sample_period = rate > 0 ? (int)((long long)clock * 16 / rate) : 16;
    // A tick makes at most one sample and uses up 16, so with a shorter period the counter would
    // sink without end.
    if (c->sample_period < 16) c->sample_period = 16;
    c->sample_counter = c->sample_period;
    c->magnitude = magnitude;
}

void ay_fast_clear(ay_fast_state *c)
{
    c->tick = 0;
    c->latch = 0;
    memset(c->regs, 0, sizeof c->regs);
    memset(c->ch, 0, sizeof c->ch);
    c->noise_counter = 0;
    c->noise_toggle = 0;
    c->env_counter = 0;
    c->env_holding = 0;
    c->env_volume = 0;
    ay_fast_defaults(c);
}

void ay_fast_write(ay_fast_state *c, int r, uint8_t value)
{
    r &= 15;
    c->regs[r] = value & ay_reg_masks[r];
    const uint8_t *R = c->regs;
    for (int n = 0; n < 3; n++) {
        uint16_t p = (uint16_t)(R[2 * n + 1] << 8 | R[2 * n]);
        c->ch[n].tone_period = p ? p : 1;
        c->ch[n].tone_off = (R[7] >> n) & 1;
        c->ch[n].noise_off = (R[7] >> (n + 3)) & 1;
    }
    c->noise_period = R[6] ? R[6] : 1;
    uint16_t e = (uint16_t)(R[12] << 8 | R[11]);
    c->env_period = e ? e : 1;
    // Only a write to R13 restarts the envelope, even with the value it already holds; a new
    // period leaves the running counters alone.
    if (r == 13) {
        // The chip restarts the envelope at once: step 0 sounds right away.
        c->env_holding = 0;
        c->env_step = 0;
        c->env_counter = 0;
        c->env_hold_end = (R[13] & 9) != 8;
        c->env_volume = ay_fast_envelopes[R[13]][0];
    }
}

uint64_t ay_fast_bus(ay_fast_state *c, uint64_t pins)
{
    if (!(pins & PIN_BDIR)) return pins;
    uint8_t data = pin_data(pins);
    if (pins & PIN_BC1) {
        c->latch = data;
    } else {
        ay_fast_write(c, c->latch & 15, data);
    }
    return pins;
}

// The counters that move every 8 ticks (tone, noise) and every 16 (envelope).
static inline void ay_fast_tone_step(ay_fast_state *c)
{
    for (int n = 0; n < 3; n++) {
        ay_fast_channel *ch = &c->ch[n];
        // With >= a period lowered below the count turns over at the next step. A turnover is half
        // a wave: period 100 gives a cycle of 2 x 100 x 8 = 1,600 ticks.
        if (++ch->tone_counter >= ch->tone_period) {
            ch->tone_counter = 0;
            ch->tone_bit ^= 1;
        }
    }
    if (++c->noise_counter >= c->noise_period) {
        c->noise_counter = 0;
        if (c->noise_toggle == 0) {
            uint32_t r = c->noise_shift;
            // Bit 0 XOR bit 3 enters at bit 16, so 1 becomes 0x10000. Zero would stay zero, hence
            // the 1 from setup.
            c->noise_shift = (r ^ (((r ^ (r >> 3)) & 1) << 17)) >> 1;
        }
        c->noise_toggle ^= 1;
    }
}

static inline void ay_fast_envelope_step(ay_fast_state *c)
{
    if (++c->env_counter >= c->env_period) {
        c->env_counter = 0;
        if (!c->env_holding) {
            c->env_step = (c->env_step + 1) & 31;
            if (c->env_step == 31 && c->env_hold_end) c->env_holding = 1;
        }
    }
    c->env_volume = ay_fast_envelopes[c->regs[13] & 15][c->env_step];
}

static inline void ay_fast_output(ay_fast_state *c, float out[3])
{
    float s = 0;
    int noise = c->noise_shift & 1;
    for (int n = 0; n < 3; n++) {
        const ay_fast_channel *ch = &c->ch[n];
        uint8_t v = c->regs[8 + n];
        int level = (v & 0x10) ? c->env_volume : (v & 15);
        // An off bit forces its input to 1, so a channel with tone and noise both off plays its
        // level steadily.
        int sounds = (ch->tone_bit | ch->tone_off) & (noise | ch->noise_off);
        out[n] = sounds ? ay_fast_volumes[level] : 0.0f;
        s += out[n];
    }
    // The new value replaces the oldest before the mean is taken: after setup, a first s of 1
    // gives (1 - 1/512) x magnitude.
    c->sum += s - c->ring[c->ring_pos];
    c->ring[c->ring_pos] = s;
    c->ring_pos = (c->ring_pos + 1) & (AY_FAST_RING - 1);
    c->sample = (s - c->sum / (float)AY_FAST_RING) * c->magnitude;
}

bool ay_fast_cycle(ay_fast_state *c, float out[3])
{
    c->tick++;
    if ((c->tick & 7) == 0) {
        ay_fast_tone_step(c);
        if ((c->tick & 15) == 0) ay_fast_envelope_step(c);
    }
    int due = c->sample_counter <= 16;
    c->sample_counter -= 16;
    if (!due) return false;
    c->sample_counter += c->sample_period;
    ay_fast_output(c, out);
    return true;
}

bool ay_fast_run(ay_fast_state *c, int ticks, float out[3])
{
    bool made = false;
    while (ticks > 0) {
        // Up to the next sample: the tone steps on the multiples of 8 ticks
        // (the envelope on those of 16), then the sample when it is due.
        int to_sample = c->sample_counter > 16 ? (int)((unsigned)(c->sample_counter + 15) >> 4) : 1;
        int n = to_sample < ticks ? to_sample : ticks;
        uint32_t t0 = c->tick;
        // The first multiple of 8 after t0: from tick 5, k = 3 reaches 8 and k = 11 reaches 16,
        // where the envelope moves too. Steps on the sample's own tick come before its output, as
        // in ay_fast_cycle.
        for (int k = 8 - (int)(t0 & 7); k <= n; k += 8) {
            ay_fast_tone_step(c);
            if (((t0 + (uint32_t)k) & 15) == 0) ay_fast_envelope_step(c);
        }
        c->tick = t0 + (uint32_t)n;
        c->sample_counter -= 16 * n;
        ticks -= n;
        if (n == to_sample) {
            // Adding the period keeps the overshoot: a counter of 634 takes 40 ticks, ends at -6
            // and restarts at 628.
            c->sample_counter += c->sample_period;
            ay_fast_output(c, out);
            made = true;
        }
    }
    return made;
}
