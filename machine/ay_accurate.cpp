// The accurate AY core.
#include "machine/ay_accurate.h"

#include <math.h>
#include <string.h>

// YM2149: 32 levels 1.5 dB apart, level 0 silent (from the chip's data sheet).
// AY-3-8910: 16 levels, each held for two of the 32 envelope levels.
const float ayumi_ym_levels[32] = {
    0.0f,        0.00562341f, 0.00668344f, 0.00794328f, 0.00944061f, 0.01122018f, 0.01333521f, 0.01584893f,
    0.01883649f, 0.02238721f, 0.02660725f, 0.03162278f, 0.03758374f, 0.04466836f, 0.05308844f, 0.06309573f,
    0.07498942f, 0.08912509f, 0.10592537f, 0.12589254f, 0.14962357f, 0.17782794f, 0.21134890f, 0.25118864f,
    0.29853826f, 0.35481339f, 0.42169650f, 0.50118723f, 0.59566214f, 0.70794578f, 0.84139514f, 1.0f,
};
const float ayumi_ay_levels[32] = {
    0.0f,      0.0f,      0.009995f, 0.009995f, 0.01445f,  0.01445f,  0.021057f, 0.021057f,
    0.030701f, 0.030701f, 0.045548f, 0.045548f, 0.0645f,   0.0645f,   0.107362f, 0.107362f,
    0.126589f, 0.126589f, 0.20499f,  0.20499f,  0.29221f,  0.29221f,  0.372839f, 0.372839f,
    0.492531f, 0.492531f, 0.635325f, 0.635325f, 0.805585f, 0.805585f, 1.0f,      1.0f,
};

// Envelope level of each of the 64 steps of the 16 shapes: two halves of 32,
// falling, rising, all 0 or all 31; the shapes that do not repeat hold step 63.
static uint8_t ayumi_envelopes[16][64];
static float ayumi_fir[AYUMI_FIR_TAPS];
static int ayumi_tables_made = 0;

static double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 40; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

static void ayumi_make_tables(void)
{
    if (ayumi_tables_made) return;
    enum { FALL, RISE, LOW, HIGH };
    static const uint8_t halves[16][2] = {
        {FALL, LOW}, {FALL, LOW}, {FALL, LOW}, {FALL, LOW}, {RISE, LOW}, {RISE, LOW}, {RISE, LOW}, {RISE, LOW},
        {FALL, FALL}, {FALL, LOW}, {FALL, RISE}, {FALL, HIGH}, {RISE, RISE}, {RISE, HIGH}, {RISE, FALL}, {RISE, LOW},
    };
    for (int shape = 0; shape < 16; shape++)
        for (int step = 0; step < 64; step++) {
            int k = step & 31, kind = halves[shape][step >> 5];
            ayumi_envelopes[shape][step] = (uint8_t)(kind == FALL ? 31 - k : kind == RISE ? k : kind == LOW ? 0 : 31);
        }
    // Kaiser-windowed sinc, cut at 21 kHz of a 221,681 Hz frame rate, unity gain at DC.
    const double cut = 21000.0 / 221681.0, beta = 8.0, mid = (AYUMI_FIR_TAPS - 1) / 2.0;
    double total = 0, h[AYUMI_FIR_TAPS];
    for (int i = 0; i < AYUMI_FIR_TAPS; i++) {
        double t = i - mid, r = t / mid;
        double sinc = 2 * cut * (t == 0 ? 1.0 : sin(2 * M_PI * cut * t) / (2 * M_PI * cut * t));
        h[i] = sinc * bessel_i0(beta * sqrt(fmax(0.0, 1 - r * r))) / bessel_i0(beta);
        total += h[i];
    }
    for (int i = 0; i < AYUMI_FIR_TAPS; i++) ayumi_fir[i] = (float)(h[i] / total);
    ayumi_tables_made = 1;
}

int ayumi_configure(ayumi_state *s, int ym, double clock_rate, int sample_rate)
{
    ayumi_make_tables();
    memset(s, 0, sizeof *s);
    if (!(clock_rate > 0) || sample_rate <= 0) return 0;
    double step = clock_rate / ((double)sample_rate * 64);
    if (step >= 1) return 0;
    s->ym = ym ? 1 : 0;
    s->stale = 1;
    s->ticks_per_frame = step * 8;
    s->noise_shift = 1;
    s->noise_period = 1;
    s->env_period = 1;
    for (int n = 0; n < 3; n++) {
        s->ch[n].tone_period = 1;
        ayumi_pan(s, n, 0.5, 1);
    }
    return 1;
}

void ayumi_pan(ayumi_state *s, int n, double pan, int equal_power)
{
    if (n < 0 || n > 2) return;
    if (pan < 0) pan = 0;
    if (pan > 1) pan = 1;
    s->ch[n].pan_left = (float)(equal_power ? sqrt(1 - pan) : 1 - pan);
    s->ch[n].pan_right = (float)(equal_power ? sqrt(pan) : pan);
    s->stale = 1;
}

void ayumi_tone_period(ayumi_state *s, int n, int period)
{
    if (n < 0 || n > 2) return;
    period &= 0xFFF;
    s->ch[n].tone_period = period ? period : 1;
    s->stale = 1;
}

void ayumi_noise_period(ayumi_state *s, int period)
{
    period &= 31;
    s->noise_period = period ? period : 1;
    s->stale = 1;
}

void ayumi_mixer(ayumi_state *s, int n, int tone_off, int noise_off, int env_on)
{
    if (n < 0 || n > 2) return;
    s->ch[n].tone_off = tone_off & 1;
    s->ch[n].noise_off = noise_off & 1;
    s->ch[n].env_on = env_on & 1;
    s->stale = 1;
}

void ayumi_volume(ayumi_state *s, int n, int volume)
{
    if (n < 0 || n > 2) return;
    s->ch[n].volume = volume & 15;
    s->stale = 1;
}

void ayumi_envelope_period(ayumi_state *s, int period)
{
    period &= 0xFFFF;
    s->env_period = period ? period : 1;
    s->stale = 1;
}

void ayumi_envelope_shape(ayumi_state *s, int shape)
{
    s->env_shape = shape & 15;
    s->env_step = 0;
    s->env_counter = 0;
    s->env_holding = 0;
    s->stale = 1;
}

void ayumi_write(ayumi_state *s, const int R[16], int reg)
{
    switch (reg & 15) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        int n = (reg & 15) >> 1;
        ayumi_tone_period(s, n, (R[2 * n + 1] & 15) << 8 | (R[2 * n] & 255));
        break;
    }
    case 6:
        ayumi_noise_period(s, R[6]);
        break;
    case 7: case 8: case 9: case 10:
        for (int n = 0; n < 3; n++) {
            ayumi_mixer(s, n, R[7] >> n, R[7] >> (n + 3), R[8 + n] >> 4);
            ayumi_volume(s, n, R[8 + n]);
        }
        break;
    case 11: case 12:
        ayumi_envelope_period(s, (R[12] & 255) << 8 | (R[11] & 255));
        break;
    case 13:
        ayumi_envelope_shape(s, R[13]);
        break;
    default:
        break;
    }
}

void ayumi_load_regs(ayumi_state *s, const int regs[14])
{
    int R[16] = {0};
    for (int i = 0; i < 14; i++) R[i] = regs[i];
    static const int groups[] = {0, 2, 4, 6, 7, 11};    // one write sets each group
    for (int r : groups) ayumi_write(s, R, r);
    if (regs[13] != 255) ayumi_write(s, R, 13);
}

// One tone tick; non-zero when an output may have changed.
static inline int ayumi_tick(ayumi_state *s)
{
    int changed = 0;
    for (int n = 0; n < 3; n++) {
        ayumi_channel *ch = &s->ch[n];
        if (++ch->tone_counter >= ch->tone_period) {
            ch->tone_counter = 0;
            ch->tone_bit ^= 1;
            changed = 1;
        }
    }
    if (++s->noise_counter >= s->noise_period) {
        s->noise_counter = 0;
        if (s->noise_toggle == 0) {
            uint32_t r = s->noise_shift;
            s->noise_shift = (r ^ (((r ^ (r >> 3)) & 1) << 17)) >> 1;
            changed |= !(s->ch[0].noise_off & s->ch[1].noise_off & s->ch[2].noise_off);
        }
        s->noise_toggle ^= 1;
    }
    if (++s->env_counter >= s->env_period) {
        s->env_counter = 0;
        if (!s->env_holding) {
            s->env_step = (s->env_step + 1) & 63;
            if (s->env_step == 63 && (s->env_shape & 9) != 8) s->env_holding = 1;
            changed |= s->ch[0].env_on | s->ch[1].env_on | s->ch[2].env_on;
        }
    }
    return changed;
}

// The channels' output-table values at the current tick.
static inline void ayumi_levels(const ayumi_state *s, float v[3])
{
    const float *table = s->ym ? ayumi_ym_levels : ayumi_ay_levels;
    int noise = s->noise_shift & 1;
    int env = ayumi_envelopes[s->env_shape][s->env_step];
    for (int n = 0; n < 3; n++) {
        const ayumi_channel *ch = &s->ch[n];
        int sounds = (ch->tone_bit | ch->tone_off) & (noise | ch->noise_off);
        int level = ch->env_on ? env : ch->volume ? 2 * ch->volume + 1 : 0;
        v[n] = sounds ? table[level] : 0.0f;
    }
}

// The frame's channel values and their panned left and right.
static inline void ayumi_set_frame(ayumi_state *s, const float v[3])
{
    float l = 0, r = 0;
    for (int n = 0; n < 3; n++) {
        s->frame_levels[n] = v[n];
        l += v[n] * s->ch[n].pan_left;
        r += v[n] * s->ch[n].pan_right;
    }
    s->frame_left = l;
    s->frame_right = r;
    s->stale = 0;
}

// Appends `count` frames of the current values to the filter's input.
static inline void ayumi_hold(ayumi_state *s, int count)
{
    float l = s->frame_left, r = s->frame_right;
    int f = s->fir_pos;
    for (int i = 0; i < count; i++) {
        s->fir_hist[0][f] = s->fir_hist[0][f + AYUMI_FIR_TAPS] = l;
        s->fir_hist[1][f] = s->fir_hist[1][f + AYUMI_FIR_TAPS] = r;
        f = f + 1 == AYUMI_FIR_TAPS ? 0 : f + 1;
    }
    s->fir_pos = f;
}

// Ticks until a counter turns over (at least 1: a lowered period turns over
// at the next tick).
static inline int ayumi_until(int counter, int period) { return counter + 1 >= period ? 1 : period - counter; }

// A counter over `ticks` ticks in which nobody hears it turn over: it is
// left where single ticks would leave it; the number of turnovers.
static inline int ayumi_counter_run(int *counter, int period, int ticks)
{
    int u = ayumi_until(*counter, period);
    if (ticks < u) {
        *counter += ticks;
        return 0;
    }
    *counter = (ticks - u) % period;
    return 1 + (ticks - u) / period;
}

static void ayumi_noise_run(ayumi_state *s, int ticks)
{
    int turns = ayumi_counter_run(&s->noise_counter, s->noise_period, ticks);
    // The register moves on the turnovers that start from toggle 0.
    int shifts = (turns + (s->noise_toggle == 0)) / 2;
    s->noise_toggle ^= turns & 1;
    uint32_t r = s->noise_shift;
    for (int i = 0; i < shifts; i++) r = (r ^ (((r ^ (r >> 3)) & 1) << 17)) >> 1;
    s->noise_shift = r;
}

static void ayumi_envelope_run(ayumi_state *s, int ticks)
{
    int turns = ayumi_counter_run(&s->env_counter, s->env_period, ticks);
    if (turns == 0 || s->env_holding) return;
    if ((s->env_shape & 9) == 8) {
        s->env_step = (s->env_step + turns) & 63;
    } else if (turns >= 63 - s->env_step) {
        s->env_step = 63;
        s->env_holding = 1;
    } else {
        s->env_step += turns;
    }
}

void ayumi_run_frames(ayumi_state *s, int frames, float out[3])
{
    if (s->ticks_per_frame != 1.0) {
        for (int i = 0; i < frames; i++) ayumi_run_accurate(s, out);
        return;
    }
    if (s->stale) {
        float v[3];
        ayumi_levels(s, v);
        ayumi_set_frame(s, v);
    }
    // What can change the output: the tones of channels that sound, the
    // noise when such a channel takes it, the envelope when one follows it.
    int tone_heard[3], noise_heard = 0, env_heard = 0;
    for (int n = 0; n < 3; n++) {
        const ayumi_channel *ch = &s->ch[n];
        int audible = ch->env_on || ch->volume > 0;
        tone_heard[n] = audible && !ch->tone_off;
        noise_heard |= audible && !ch->noise_off;
        env_heard |= ch->env_on;
    }
    while (frames > 0) {
        // Up to the next tick at which a heard counter turns over nothing changes.
        int k = frames;
        for (int n = 0; n < 3; n++)
            if (tone_heard[n]) {
                int u = ayumi_until(s->ch[n].tone_counter, s->ch[n].tone_period);
                if (u < k) k = u;
            }
        if (noise_heard) {
            int u = ayumi_until(s->noise_counter, s->noise_period);
            if (u < k) k = u;
        }
        if (env_heard) {
            int u = ayumi_until(s->env_counter, s->env_period);
            if (u < k) k = u;
        }
        if (k > 1) {
            for (int n = 0; n < 3; n++) {
                ayumi_channel *ch = &s->ch[n];
                ch->tone_bit ^= ayumi_counter_run(&ch->tone_counter, ch->tone_period, k - 1) & 1;
            }
            ayumi_noise_run(s, k - 1);
            ayumi_envelope_run(s, k - 1);
            ayumi_hold(s, k - 1);
        }
        if (ayumi_tick(s)) {
            float v[3];
            ayumi_levels(s, v);
            ayumi_set_frame(s, v);
        }
        ayumi_hold(s, 1);
        frames -= k;
    }
    for (int n = 0; n < 3; n++) out[n] = s->frame_levels[n];
}

void ayumi_run_accurate(ayumi_state *s, float out[3])
{
    if (s->ticks_per_frame == 1.0) {
        ayumi_run_frames(s, 1, out);
        return;
    }
    // Ticks at fractions of the frame: the frame holds the mean level.
    float v[3], now[3];
    double left = 1.0;
    ayumi_levels(s, now);
    v[0] = v[1] = v[2] = 0;
    while (s->until_tick < left) {
        for (int n = 0; n < 3; n++) v[n] += now[n] * (float)s->until_tick;
        left -= s->until_tick;
        ayumi_tick(s);
        ayumi_levels(s, now);
        s->until_tick = 1.0 / s->ticks_per_frame;
    }
    for (int n = 0; n < 3; n++) v[n] += now[n] * (float)left;
    s->until_tick -= left;
    ayumi_set_frame(s, v);
    for (int n = 0; n < 3; n++) out[n] = s->frame_levels[n];
    ayumi_hold(s, 1);
}

typedef float ayumi_v4 __attribute__((vector_size(16)));

// Built for AVX2 with FMA as well where the processor has them. The choice
// is made by a resolver that runs while the program is being loaded, before
// ThreadSanitizer's runtime is up (it crashes there), so a TSan build keeps
// the plain version.
#if defined(__SANITIZE_THREAD__)
#define AYUMI_CLONES
#else
#define AYUMI_CLONES __attribute__((target_clones("arch=haswell", "default")))
#endif
AYUMI_CLONES static void ayumi_fir_output(const ayumi_state *s, float *left, float *right)
{
    // The window starts at the oldest frame; the filter is symmetric.
    const float *hl = s->fir_hist[0] + s->fir_pos, *hr = s->fir_hist[1] + s->fir_pos;
    ayumi_v4 al = {0, 0, 0, 0}, ar = {0, 0, 0, 0}, bl = al, br = al;
    for (int i = 0; i < AYUMI_FIR_TAPS; i += 8) {
        ayumi_v4 c0, c1, x0, x1, y0, y1;
        memcpy(&c0, ayumi_fir + i, 16);
        memcpy(&c1, ayumi_fir + i + 4, 16);
        memcpy(&x0, hl + i, 16);
        memcpy(&x1, hl + i + 4, 16);
        memcpy(&y0, hr + i, 16);
        memcpy(&y1, hr + i + 4, 16);
        al += c0 * x0;
        bl += c1 * x1;
        ar += c0 * y0;
        br += c1 * y1;
    }
    al += bl;
    ar += br;
    *left = al[0] + al[1] + al[2] + al[3];
    *right = ar[0] + ar[1] + ar[2] + ar[3];
}

void ayumi_dc_filter(ayumi_state *s)
{
    float x[2];
    ayumi_fir_output(s, &x[0], &x[1]);
    int p = s->dc_pos;
    for (int c = 0; c < 2; c++) {
        s->dc_sum[c] += x[c] - s->dc_ring[c][p];
        s->dc_ring[c][p] = x[c];
        x[c] -= (float)(s->dc_sum[c] / (double)AYUMI_DC_SAMPLES);
    }
    s->dc_pos = (p + 1) & (AYUMI_DC_SAMPLES - 1);
    s->left = x[0];
    s->right = x[1];
}
